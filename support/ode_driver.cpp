// ODE driver: integrates n equations from t1 to t2 by repeated adaptive steps
// of a stepper, keeping the step-size bookkeeping, landing exactly on t2 and
// providing the workspace when the caller gives none.
#include "support/internal.h"

#include <cmath>

int32_t ode_drive(double* y, double* yc, int32_t n, double t1, double t2,
                  double* h, double hmin, double p, double eps, double* work,
                  void* user, ode_scale_fn scale, ode_prestep_fn prestep,
                  ode_derivs_fn derivs, ode_stepper_fn stepper)
{
    double t = t1;
    if (!y)
        return stepper(&t, nullptr, nullptr, n, h, p, eps, nullptr, user, 1, scale, derivs);

    size_t count = 0;
    if (!work) {
        const int32_t k = stepper(&t, nullptr, nullptr, n, h, p, eps, nullptr, user, 1, scale, derivs);
        count = (size_t)k * (size_t)(n > 0 ? n : 0);
    }
    ode_workspace ws(work, count);
    if (!ws.get())
        return 12;

    double step = t1 < t2 ? std::fabs(*h) : -std::fabs(*h);
    int32_t first = 1;
    for (;;) {
        *h = step;
        // Shorten a step that would reach or pass t2 so that it lands there;
        // a step that is not a number is replaced the same way.
        if (!((t + step - t2) * (t + step - t1) < 0)) {
            step = t2 - t;
            first = 1;
        }
        if (prestep)
            prestep(t, y, n, user);
        const double t_before = t;
        int32_t r = stepper(&t, y, yc, n, &step, p, eps, ws.get(), user, first, scale, derivs);
        if (r != 0)
            return r;
        first = 0;
        if (!((t - t2) * (t2 - t1) < 0))
            return 0;
        if (std::fabs(step) < std::fabs(hmin))
            return ODE_STEP_UNDERFLOW;
        // An accepted step too small to move t would repeat for ever.
        if (t == t_before)
            return ODE_STEP_UNDERFLOW;
    }
}
