/*
 * Converts a left and right sample into the goniometer's side and mid coordinates.
 */
#include "analyzer/Goniometer.h"

#include <numbers>

namespace analyzer {

StereoPoint MidSide(double left, double right) {
    constexpr double k = 1 / std::numbers::sqrt2;
    return {(left - right) * k, (left + right) * k};
}

}  // namespace analyzer
