// Bulirsch-Stoer stepper: the modified midpoint rule over a step with a growing
// number of substeps, extrapolated polynomially to zero substep size until the
// extrapolation error meets the tolerance. The order and the next step follow
// Deuflhard's estimate of the work per unit step.
#include "support/internal.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const int32_t KMAXX = 8;                   // extrapolation columns at most
const int32_t NSEQ[KMAXX + 2] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18};  // n_1 .. n_9

const double SAFE1 = 0.25;
const double SAFE2 = 0.7;
const double REDMAX = 1e-4;  // smallest reduction factor
const double REDMIN = 0.7;   // largest reduction factor
const double SCALMX = 0.1;

const int32_t MIDPOINT_VECTORS = 3;
// dydt, the midpoint increment, the extrapolated increment, its error and
// the extrapolation table of KMAXX columns, then the midpoint rule's own.
const int32_t OWN_VECTORS = 4 + KMAXX;
const int32_t STEPPER_VECTORS = OWN_VECTORS + MIDPOINT_VECTORS;

// Kept between calls: the tables belong to the tolerance they were made
// for, and the order carries over from step to step.
double epsold = std::numeric_limits<double>::quiet_NaN();  // equals no tolerance
double work_A[KMAXX + 2];                                  // A_1 .. A_9
double alpha[KMAXX + 1][KMAXX + 1];                        // alpha(k, q), k < q
int32_t kmax;
int32_t kopt;

void init_tables(double eps)
{
    const double eps1 = SAFE1 * eps;
    work_A[1] = NSEQ[1] + 1;
    for (int32_t k = 1; k <= KMAXX; k++)
        work_A[k + 1] = work_A[k] + NSEQ[k + 1];
    for (int32_t q = 2; q <= KMAXX; q++)
        for (int32_t k = 1; k < q; k++)
            alpha[k][q] = std::pow(eps1, (work_A[k + 1] - work_A[q + 1]) /
                                             ((2 * k + 1) * (work_A[q + 1] - work_A[1] + 1)));
    epsold = eps;
    for (kopt = 2; kopt < KMAXX; kopt++)
        if (work_A[kopt + 1] > work_A[kopt] * alpha[kopt - 1][kopt])
            break;
    kmax = kopt;
}

// The modified midpoint rule in increments: inc = state at t + H minus y.
// Keeping the increments apart from y lets the accepted step be added to a
// compensated state without first being rounded to the precision of y.
int32_t midpoint_increment(double* inc, double t, const double* y, const double* dydt,
                           int32_t n, double H, int32_t nstep, double* work, void* user,
                           ode_derivs_fn derivs)
{
    double* um = work;
    double* un = um + n;
    double* ys = un + n;
    const double h = H / nstep;
    for (int32_t i = 0; i < n; i++) {
        um[i] = 0.0;
        un[i] = h * dydt[i];
        ys[i] = y[i] + un[i];
    }
    int32_t r = derivs(inc, t + h, ys, user);
    if (r != 0)
        return r;
    const double h2 = 2.0 * h;
    for (int32_t m = 2; m <= nstep; m++) {
        // The next increment replaces the one before last, and the two
        // vectors change names.
        for (int32_t i = 0; i < n; i++) {
            um[i] = um[i] + h2 * inc[i];
            ys[i] = y[i] + um[i];
        }
        std::swap(um, un);
        if ((r = derivs(inc, m == nstep ? t + H : t + m * h, ys, user)) != 0)
            return r;
    }
    // Final smoothing step.
    for (int32_t i = 0; i < n; i++)
        inc[i] = 0.5 * (um[i] + un[i] + h * inc[i]);
    return 0;
}

int32_t scale_mode(double p)
{
    double q = std::trunc(p);
    if (q > INT32_MAX)
        return INT32_MAX;
    if (q < INT32_MIN)
        return INT32_MIN;
    return q == q ? (int32_t)q : 0;
}

}  // namespace

int32_t ode_modified_midpoint(double* yout, double t, const double* y,
                              const double* dydt, int32_t n, double h,
                              int32_t nstep, double* work, void* user,
                              ode_derivs_fn derivs)
{
    if (!y)
        return MIDPOINT_VECTORS;
    if (nstep < 1)
        return 22;
    ode_workspace ws(work, (size_t)MIDPOINT_VECTORS * (size_t)n);
    if (!ws.get())
        return 12;
    int32_t r = midpoint_increment(yout, t, y, dydt, n, h, nstep, ws.get(), user, derivs);
    if (r != 0)
        return r;
    for (int32_t i = 0; i < n; i++)
        yout[i] = y[i] + yout[i];
    return 0;
}

void ode_poly_extrapolate(int32_t k, double x, const double* yest, double* yz,
                          double* err, int32_t n, double* table, double* xs)
{
    if (k < 1 || k > KMAXX)
        return;
    xs[k - 1] = x;
    if (k == 1) {
        for (int32_t j = 0; j < n; j++) {
            table[j] = yest[j];
            yz[j] = yest[j];
            err[j] = yest[j];
        }
        return;
    }
    // Neville-type weights of the columns, the same for every component.
    double f1[KMAXX], f2[KMAXX];
    for (int32_t k1 = 1; k1 < k; k1++) {
        double delta = 1.0 / (xs[k - 1 - k1] - x);
        f1[k1] = x * delta;
        f2[k1] = xs[k - 1 - k1] * delta;
    }
    for (int32_t j = 0; j < n; j++) {
        double c = yest[j];
        double d = yest[j];
        double z = yest[j];
        for (int32_t k1 = 1; k1 < k; k1++) {
            double* cell = table + (size_t)(k1 - 1) * n + j;
            double q = *cell;
            *cell = d;
            double delta = c - q;
            d = f1[k1] * delta;
            c = f2[k1] * delta;
            z += d;
        }
        table[(size_t)(k - 1) * n + j] = d;
        yz[j] = z;
        err[j] = d;
    }
}

int32_t ode_bulirsch_stoer_step(double* t, double* y, double* yc, int32_t n,
                                double* h, double p, double eps, double* work,
                                void* user, int32_t first, ode_scale_fn scale,
                                ode_derivs_fn derivs)
{
    if (!y)
        return STEPPER_VECTORS;
    // No step can meet a tolerance that is not positive.
    if (!(eps > 0))
        return ODE_STEP_UNDERFLOW;
    ode_workspace ws(work, (size_t)STEPPER_VECTORS * (size_t)n);
    if (!ws.get())
        return 12;
    double* dydt = ws.get();
    double* yseq = dydt + n;  // the midpoint increment, then the error scale
    double* dy = yseq + n;
    double* yerr = dy + n;
    double* table = yerr + n;
    double* mid = table + (size_t)KMAXX * n;
    if (!scale)
        scale = ku_scale_default;
    const int32_t mode = scale_mode(p);

    if (eps != epsold)
        init_tables(eps);
    int32_t r = derivs(dydt, *t, y, user);
    if (r != 0)
        return r;
    if (first)
        kopt = kmax;

    double xs[KMAXX];
    double err[KMAXX + 1];
    double step = *h;
    bool reduced = false;
    int32_t k = 0;
    for (;;) {
        bool converged = false;
        double red = REDMAX;
        for (k = 1; k <= kmax; k++) {
            r = midpoint_increment(yseq, *t, y, dydt, n, step, NSEQ[k], mid, user, derivs);
            if (r != 0)
                return r;
            double xest = (step / NSEQ[k]) * (step / NSEQ[k]);
            ode_poly_extrapolate(k, xest, yseq, dy, yerr, n, table, xs);
            if (k == 1)
                continue;
            scale(yseq, y, dy, dydt, step, mode, n);
            double errmax = ode_error_ratio(yerr, yseq, n) / eps;
            const int32_t km = k - 1;
            err[km] = std::pow(errmax / SAFE1, 1.0 / (2 * k - 1));
            if (k < kopt - 1 && !first)
                continue;
            if (errmax < 1) {
                converged = true;
                break;
            }
            if (k == kmax || k == kopt + 1) {
                red = SAFE2 / err[km];
                break;
            }
            if (k == kopt && alpha[kopt - 1][kopt] < err[km]) {
                red = 1.0 / err[km];
                break;
            }
            if (kopt == kmax && alpha[km][kmax - 1] < err[km]) {
                red = alpha[km][kmax - 1] * SAFE2 / err[km];
                break;
            }
            if (alpha[km][kopt] < err[km]) {
                red = alpha[km][kopt - 1] / err[km];
                break;
            }
        }
        if (converged)
            break;
        // An error that is not a number asks for the largest reduction.
        if (!(red >= REDMAX))
            red = REDMAX;
        if (red > REDMIN)
            red = REDMIN;
        step *= red;
        reduced = true;
        if (ode_step_underflowed(*t, step))
            return ODE_STEP_UNDERFLOW;
    }

    ode_add_increment(y, yc, dy, n);
    *t += step;

    // The column of least work per unit step sets the next order and step;
    // a column whose error is not a number is never the cheapest.
    double wrkmin = DBL_MAX;
    double scale_fact = 1.0;
    for (int32_t kk = 1; kk < k; kk++) {
        double fact = err[kk] < SCALMX ? SCALMX : err[kk];
        double w = fact * work_A[kk + 1];
        if (w < wrkmin) {
            scale_fact = fact;
            wrkmin = w;
            kopt = kk + 1;
        }
    }
    double next = step / scale_fact;
    if (kopt >= k && kopt != kmax && !reduced) {
        double fact = std::fmax(scale_fact / alpha[kopt - 1][kopt], SCALMX);
        if (work_A[kopt + 1] * fact <= wrkmin) {
            next = step / fact;
            kopt++;
        }
    }
    *h = next;
    return 0;
}
