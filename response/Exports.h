// Files made from a measurement for other programs:
//   FRD   "* " comment lines at the top only (the device, the delay removed,
//         the clock offset, the reference input, the smoothing), then "frequency_hz magnitude_db
//         phase_deg" a line, frequencies strictly increasing (rows without a
//         value are left out);
//   CSV   a "# smoothing: ..." comment line, the header frequency_hz,
//         magnitude_db,phase_deg,group_delay_ms,thd_db,h2_db,...,h9_db and one
//         row a frequency; a value that does not exist is an empty field;
//   WAV   the impulse response as 32-bit float, mono, at the measurement's rate.
// Numbers are written with 10 significant digits ('.' as the decimal point).
#pragma once

#include <string>
#include <vector>

#include "response/Curves.h"
#include "response/Measurement.h"

namespace resp {

std::string FrdText(const Measurement& m, const Curves& c);
std::string CsvText(const Measurement& m, const Curves& c);
std::string FloatWav(const std::vector<double>& samples, int rate);

}  // namespace resp
