// The measurement file: one measurement (settings, the captured input and the
// figures) kept whole, read back to the last bit. The format (version 2) is
// described in docs/response.md:
//
//   VANTOR RESPONSE MEASUREMENT\n         the first line, always
//   version 2\n                            the format's version
//   KEY VALUE\n ...                        text fields (UTF-8, \\ and \n escaped)
//   array NAME COUNT\n ...                 the arrays that follow, in order
//   data\n
//   the arrays' doubles, IEEE 754 binary64 little-endian, one array after another
//   8 bytes: FNV-1a 64 of everything before, little-endian
//
//   std::string bytes = resp::SaveMeasurement(m);
//   std::string why = resp::OpenMeasurement(bytes, m2);   // empty when read
//
// A file of version 1 (before the timing markers and the reference channel)
// is read with those figures as such a run had them: no clock offset, no
// reference, no fades. A file of another version, a damaged one (checksum,
// a missing or unknown field, a count that does not fit the file) is refused
// with the reason and nothing is read: a file is never misread.
#pragma once

#include <string>

#include "response/Measurement.h"

namespace resp {

constexpr int kMeasurementFileVersion = 2;
constexpr int kOldestMeasurementFileVersion = 1;  // still read
extern const char* const kMeasurementMagic;  // "VANTOR RESPONSE MEASUREMENT"

std::string SaveMeasurement(const Measurement& m);
std::string OpenMeasurement(const std::string& bytes, Measurement& out);

}  // namespace resp
