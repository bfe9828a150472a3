// Problems with closed-form solutions for the ODE solver tests: the harmonic
// oscillator, exponential decay and a Kepler orbit, each a derivative function
// of the solvers' protocol.
#ifndef ZORAVY_TESTS_ODE_PROBLEMS_H
#define ZORAVY_TESTS_ODE_PROBLEMS_H

#include "support/support.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace odetest {

// x' = v, v' = -omega^2 x; user points at omega.
inline int32_t oscillator(double* dydt, double, const double* y, void* user)
{
    const double omega = *static_cast<double*>(user);
    dydt[0] = y[1];
    dydt[1] = -omega * omega * y[0];
    return 0;
}

// y' = -lambda y for every component; user points at lambda.
inline int32_t decay(double* dydt, double, const double* y, void* user)
{
    const double lambda = *static_cast<double*>(user);
    dydt[0] = -lambda * y[0];
    return 0;
}

// Two-body motion about a centre of parameter gm: y = (x, v), 6 components.
inline int32_t kepler(double* dydt, double, const double* y, void* user)
{
    const double gm = *static_cast<double*>(user);
    double r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
    double f = -gm / (r2 * std::sqrt(r2));
    for (int d = 0; d < 3; d++) {
        dydt[d] = y[3 + d];
        dydt[3 + d] = f * y[d];
    }
    return 0;
}

// y' = c, a constant; user points at c.
inline int32_t constant_rate(double* dydt, double, const double*, void* user)
{
    dydt[0] = *static_cast<double*>(user);
    return 0;
}

inline int32_t nan_rate(double* dydt, double, const double*, void*)
{
    dydt[0] = std::nan("");
    return 0;
}

// The decay problem failing with 5 on the call that brings calls_left to 0.
inline int32_t calls_left = 0;
inline int32_t decay_failing(double* dydt, double t, const double* y, void* user)
{
    if (--calls_left == 0)
        return 5;
    return decay(dydt, t, y, user);
}

struct Stepper {
    const char* name;
    ode_stepper_fn fn;
};
const Stepper steppers[] = {{"Bulirsch-Stoer", ode_bulirsch_stoer_step},
                            {"Runge-Kutta", ode_adaptive_rk_step}};

}  // namespace odetest

#endif
