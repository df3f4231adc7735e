// The modified Bessel function of the first kind, order 0, which shapes the
// Kaiser windows of the level meters and of the response measurement.
#pragma once

// I0(x) by its power series, summed until a term adds less than 1e-17 of
// the sum (within 60 terms: ample for the window shapes up to beta 20).
double BesselI0(double x);
