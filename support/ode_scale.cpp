// Error scales of the ODE steppers: the size against which each component's
// local error is measured. The default works per component; the vector scale
// gives the three components of one position or velocity a common size, so
// that a coordinate passing through zero is not held to an absolute error.
#include "support/support.h"

#include <cmath>

void ku_scale_default(double* s, const double* y, const double* dy,
                      const double* dydt, double h, int32_t mode, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        if (mode > 0) {
            s[i] = mode;
            continue;
        }
        double si = std::fabs(dy[i]);
        if (mode == 0)
            si = std::fabs(y[i] + dy[i] / 2) + si;
        if (si == 0)
            si = std::fabs(h * dydt[i]);
        if (si == 0)
            si = 1.0;
        s[i] = si;
    }
}

void ku_scale_vector(double* s, const double* y, const double* dy,
                     const double* dydt, double h, int32_t mode, int32_t n)
{
    for (int32_t i = 0; i < n; i += 3) {
        const int32_t g = n - i < 3 ? n - i : 3;
        double si;
        if (mode > 0) {
            si = mode;
        } else {
            si = 0.0;
            if (mode == 0) {
                // The size of the midpoint state.
                for (int32_t d = 0; d < g; d++)
                    si += std::fabs(2 * y[i + d] + dy[i + d]);
                si /= 2;
            }
            if (si == 0)
                for (int32_t d = 0; d < g; d++)
                    si += std::fabs(dy[i + d]);
            if (si == 0) {
                double rate = 0.0;
                for (int32_t d = 0; d < g; d++)
                    rate += std::fabs(dydt[i + d]);
                si = std::fabs(h) * rate;
            }
            if (si == 0)
                si = 1.0;
        }
        for (int32_t d = 0; d < g; d++)
            s[i + d] = si;
    }
}
