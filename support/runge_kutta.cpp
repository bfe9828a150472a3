// Adaptive Runge-Kutta stepper: the embedded 4(5) pair of Cash and Karp. The
// difference between the fifth- and fourth-order solutions estimates the local
// error, which sets whether a step is accepted and the size of the next one.
#include "support/internal.h"

#include <cmath>

namespace {

// Cash-Karp tableau: nodes a, stage weights b, fifth-order weights c and the
// differences dc between the fifth- and fourth-order weights.
const double A2 = 0.2, A3 = 0.3, A4 = 0.6, A5 = 1.0, A6 = 0.875;
// Each row of stage weights sums to the node of its stage: B31 + B32 = 3/40 + 9/40 = 0.3 = A3, and
// B41 + B42 + B43 = 0.3 - 0.9 + 1.2 = 0.6 = A4.
const double B21 = 0.2;
const double B31 = 3.0 / 40.0, B32 = 9.0 / 40.0;
const double B41 = 0.3, B42 = -0.9, B43 = 1.2;
const double B51 = -11.0 / 54.0, B52 = 2.5, B53 = -70.0 / 27.0, B54 = 35.0 / 27.0;
const double B61 = 1631.0 / 55296.0, B62 = 175.0 / 512.0, B63 = 575.0 / 13824.0,
             B64 = 44275.0 / 110592.0, B65 = 253.0 / 4096.0;
const double C1 = 37.0 / 378.0, C3 = 250.0 / 621.0, C4 = 125.0 / 594.0,
             C6 = 512.0 / 1771.0;
// The subtracted fractions are the fourth-order weights; stage 5 has no fifth-order weight, so DC5
// is minus its fourth-order weight alone.
const double DC1 = C1 - 2825.0 / 27648.0, DC3 = C3 - 18575.0 / 48384.0,
             DC4 = C4 - 13525.0 / 55296.0, DC5 = -277.0 / 14336.0, DC6 = C6 - 0.25;

// Six trial vectors: the stage derivatives k2 to k6 and the stage state ys. The stepper adds dydt,
// dy, err and s after them, ten in all.
const int32_t TRIAL_VECTORS = 6;
const int32_t STEPPER_VECTORS = 10;

// The next step is set a tenth short of the size the error estimate predicts. One rejection
// shrinks it to no less than a tenth, and one acceptance grows it at most fivefold.
const double SAFETY = 0.9;
const double SHRINK_LIMIT = 0.1;
const double GROW_LIMIT = 5.0;

}  // namespace

int32_t ode_cash_karp_step(double* dy, double* err, double t, const double* y,
                           const double* dydt, int32_t n, double h, double* work,
                           void* user, ode_derivs_fn derivs)
{
    // With y null the call only reports its workspace count, which ode_drive asks for before it
    // allocates.
    if (!y)
        return TRIAL_VECTORS;
    ode_workspace ws(work, (size_t)TRIAL_VECTORS * (size_t)n);
    if (!ws.get())
        return 12;
    double* k2 = ws.get();
    double* k3 = k2 + n;
    double* k4 = k3 + n;
    double* k5 = k4 + n;
    double* k6 = k5 + n;
    double* ys = k6 + n;
    // k1 is the caller's derivative at (t, y), so the first stage costs no call of derivs here.
    const double* k1 = dydt;
    int32_t r;

    for (int32_t i = 0; i < n; i++)
        ys[i] = y[i] + h * (B21 * k1[i]);
    if ((r = derivs(k2, t + A2 * h, ys, user)) != 0)
        return r;
    for (int32_t i = 0; i < n; i++)
        ys[i] = y[i] + h * (B31 * k1[i] + B32 * k2[i]);
    if ((r = derivs(k3, t + A3 * h, ys, user)) != 0)
        return r;
    for (int32_t i = 0; i < n; i++)
        ys[i] = y[i] + h * (B41 * k1[i] + B42 * k2[i] + B43 * k3[i]);
    if ((r = derivs(k4, t + A4 * h, ys, user)) != 0)
        return r;
    for (int32_t i = 0; i < n; i++)
        ys[i] = y[i] + h * (B51 * k1[i] + B52 * k2[i] + B53 * k3[i] + B54 * k4[i]);
    if ((r = derivs(k5, t + A5 * h, ys, user)) != 0)
        return r;
    for (int32_t i = 0; i < n; i++)
        ys[i] = y[i] + h * (B61 * k1[i] + B62 * k2[i] + B63 * k3[i] + B64 * k4[i] + B65 * k5[i]);
    if ((r = derivs(k6, t + A6 * h, ys, user)) != 0)
        return r;

    // The fifth-order weights of stages 2 and 5 are zero, so k2 and k5 are left out.
    for (int32_t i = 0; i < n; i++)
        dy[i] = h * (C1 * k1[i] + C3 * k3[i] + C4 * k4[i] + C6 * k6[i]);
    if (err)
        for (int32_t i = 0; i < n; i++)
            err[i] = h * (DC1 * k1[i] + DC3 * k3[i] + DC4 * k4[i] + DC5 * k5[i] + DC6 * k6[i]);
    return 0;
}

int32_t ode_adaptive_rk_step(double* t, double* y, double* yc, int32_t n,
                             double* h, double p, double eps, double* work,
                             void* user, int32_t first, ode_scale_fn scale,
                             ode_derivs_fn derivs)
{
    (void)first;  // the stepper keeps no history
    if (!y)
        return STEPPER_VECTORS;
    // No step can meet a negative tolerance (0 turns the control off).
    if (!(eps >= 0))
        return ODE_STEP_UNDERFLOW;
    ode_workspace ws(work, (size_t)STEPPER_VECTORS * (size_t)n);
    if (!ws.get())
        return 12;
    double* trial = ws.get();
    // Layout: the trial step's six vectors first, then dydt, dy, err and s, each n doubles.
    double* dydt = trial + (size_t)TRIAL_VECTORS * n;
    double* dy = dydt + n;
    double* err = dy + n;
    double* s = err + n;
    if (!scale)
        scale = ku_scale_default;
    // A negative p gives scale mode 1, a scale of 1 for every component, and turns the exponent
    // from -0.2 into -0.25.
    const int32_t q = p < 0 ? 1 : 0;
    const double expo = -0.2 - 0.05 * q;

    int32_t r = derivs(dydt, *t, y, user);
    if (r != 0)
        return r;

    double step = *h;
    // An uncontrolled step leaves *h as given, so the next step is the same size.
    if (eps == 0) {
        r = ode_cash_karp_step(dy, nullptr, *t, y, dydt, n, step, trial, user, derivs);
        if (r != 0)
            return r;
        ode_add_increment(y, yc, dy, n);
        *t += step;
        return 0;
    }

    double errmax;
    for (;;) {
        r = ode_cash_karp_step(dy, err, *t, y, dydt, n, step, trial, user, derivs);
        if (r != 0)
            return r;
        // Each trial is judged against a scale built from the state before the step and this
        // trial's increment.
        scale(s, y, dy, dydt, step, q, n);
        errmax = ode_error_ratio(err, s, n);
        if (errmax <= eps)
            break;
        // A not-a-number ratio shrinks by the full tenth.
        step = step * std::fmax(SAFETY * std::pow(errmax / eps, expo), SHRINK_LIMIT);
        if (ode_step_underflowed(*t, step))
            return ODE_STEP_UNDERFLOW;
    }
    ode_add_increment(y, yc, dy, n);
    *t += step;
    *h = step * std::fmin(SAFETY * std::pow(errmax / eps, expo), GROW_LIMIT);
    return 0;
}
