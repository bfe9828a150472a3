// Stumpff functions c0..c5 of one argument, the building blocks of the
// universal-variable Kepler drift: a short series at a quartered argument,
// then the duplication formulas back to the argument given.
#include "kepler/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <limits>

void kepler_stumpff(double* c0, double* c1, double* c2, double* c3, double* c4,
                    double* c5, double z)
{
    // Quartering never shrinks an infinity, and a NaN has no value to give.
    if (!std::isfinite(z)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        *c0 = *c1 = *c2 = *c3 = *c4 = *c5 = nan;
        return;
    }

    int n = 0;
    while (std::fabs(z) > REDUCE_LIMIT) {
        z *= 0.25;
        n++;
    }

    double s5 = INV5 - z * (INV7 - z * (INV9 - z * (INV11 - z * INV13)));
    double s4 = INV4 - z * (INV6 - z * (INV8 - z * (INV10 - z * (INV12 - z * INV14))));

    // c_k(4z) from c_k(z): the duplication formulas of the Stumpff functions.
    for (; n > 0; n--) {
        double s3 = 1.0 / 6.0 - z * s5;
        double s2 = 0.5 - z * s4;
        s5 = (s5 + s4 + s3 * s2) / 16.0;
        s4 = s3 * (2.0 - z * s3) / 8.0;
        z = 4.0 * z;
    }

    double s3 = 1.0 / 6.0 - z * s5;
    double s2 = 0.5 - z * s4;
    *c5 = s5;
    *c4 = s4;
    *c3 = s3;
    *c2 = s2;
    *c1 = 1.0 - z * s3;
    *c0 = 1.0 - z * s2;
}
