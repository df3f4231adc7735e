/*
 * Sums the power series, each term being the previous one times (x/2k)².
 */
#include "platform/BesselI0.h"

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}
