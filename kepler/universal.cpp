// Universal Kepler solver: the universal anomaly s whose elapsed time
// t(s) = r0·G1 + eta0·G2 + gm·G3 equals a given interval, for every conic.
// Short steps take a third-order iteration from an inverted series; the rest
// take Newton's method inside a bracket that is widened until it holds the root.
#include "kepler/internal.h"
#include "kepler/kepler.h"

#include <cfloat>
#include <cmath>
#include <limits>

// Start value of an unbound orbit: for a large mean anomaly y = n·dt, Kepler's
// equation y = e·sinh(H0 + psi) - e·sinh(H0) - psi gives
// psi ≈ ln(2|y| / (e·exp(sigma·H0))), sigma the sign of y, and
// e·exp(sigma·H0) = e·cosh(H0) + sigma·e·sinh(H0); 1.8e in the numerator
// keeps the value sensible when |y| is small.
static constexpr double HYPERBOLIC_Y_WEIGHT = 2.0;
static constexpr double HYPERBOLIC_E_WEIGHT = 1.8;

// Bracketed Newton iteration: the first bracket is 100·(s ± 1) wide; after 10
// iterations a Newton step that covers less than half of the way to the
// bound is replaced by a bisection; at most 1000 iterations; converged when a
// step is below 2^-51·(|s| + 1).
static constexpr double BRACKET_SCALE = 100.0;
static constexpr int BISECT_AFTER = 10;
static constexpr int MAX_ITERATIONS = 1000;
static constexpr double STEP_TOLERANCE = 4.440892098500626e-16;  // 2^-51

// Doublings of the bracket: enough to go from the smallest to the largest
// double, so the widening ends by overflow at the latest.
static constexpr int MAX_WIDENINGS = 2100;

// Elapsed time t(s) of the orbit, and the distance r(s) = dt/ds when r is given.
static inline double elapsed_time(double s, double gm, double r0, double beta,
                                  double eta0, double* r)
{
    double c0, G1, G2, G3;
    universal_g(s, beta, &c0, &G1, &G2, &G3);
    if (r)
        *r = r0 * c0 + eta0 * G1 + gm * G2;
    return r0 * G1 + eta0 * G2 + gm * G3;
}

// Third-order iteration from the inverted series of t(s); returns 1 and the
// root in *s when it converges within its iteration count.
static int quick_solve(double* s, double dt, double gm, double r0, double beta,
                       double eta0, double zeta0)
{
    double A = -eta0 / (2.0 * r0);
    double B = zeta0 / (6.0 * r0);
    double s0 = *s;
    double s1 = s0 * (1.0 + s0 * (A + s0 * (2.0 * A * A - B)));
    for (int i = 0; i < QUICK_ITERATIONS; i++) {
        double c0, G1, G2, G3;
        universal_g(s1, beta, &c0, &G1, &G2, &G3);
        double r = r0 * c0 + eta0 * G1 + gm * G2;
        double t = r0 * G1 + eta0 * G2 + gm * G3;
        double rp = eta0 * c0 + zeta0 * G1;           // dr/ds
        double rpp = zeta0 * c0 - beta * eta0 * G1;   // d²r/ds²
        double F = dt - t;
        double D = r * r - F * rp / 2.0;
        double r3 = rp * (r * F / 2.0) + r * D;
        double ds = F * (D * D) / (D * r3 + (r * r) * (F * F) * rpp / 6.0);
        s1 = s1 + ds;
        if (std::fabs(ds) <= QUICK_TOLERANCE * std::fabs(s1)) {
            *s = s1;
            return 1;
        }
    }
    return 0;
}

// Doubles the far end of the bracket (upper for dt > 0, lower otherwise)
// until t there reaches dt; each end passed on the way becomes the near end.
static void widen_upper(double* lower, double* upper, double dt, double gm,
                        double r0, double beta, double eta0)
{
    for (int k = 0; k < MAX_WIDENINGS && elapsed_time(*upper, gm, r0, beta, eta0, nullptr) < dt; k++) {
        *lower = *upper;
        *upper *= 2.0;
    }
}

static void widen_lower(double* lower, double* upper, double dt, double gm,
                        double r0, double beta, double eta0)
{
    for (int k = 0; k < MAX_WIDENINGS && elapsed_time(*lower, gm, r0, beta, eta0, nullptr) > dt; k++) {
        *upper = *lower;
        *lower *= 2.0;
    }
}

// Start value of the bracketed iteration, by the kind of orbit.
static double safeguarded_start(double dt, double gm, double r0, double beta,
                                double eta0)
{
    double s = dt / r0;
    if (beta > 0) {
        // No more than one period of s.
        return std::copysign(std::fmin(std::fabs(s), KEPLER_TWO_PI / std::sqrt(beta)), s);
    }
    if (beta < 0) {
        double sqrt_mb = std::sqrt(-beta);
        double y = dt * sqrt_mb * -beta / gm;   // mean anomaly swept, n·dt
        double sigma = y > 0 ? 1.0 : (y < 0 ? -1.0 : 0.0);
        double ecH = 1.0 - r0 * beta / gm;      // e·cosh H0
        double esH = eta0 * sqrt_mb / gm;       // e·sinh H0
        double e2 = ecH * ecH - esH * esH;
        double e = e2 > 0 ? std::sqrt(e2) : 0.0;
        double arg = (HYPERBOLIC_Y_WEIGHT * std::fabs(y) + HYPERBOLIC_E_WEIGHT * e) /
                     (ecH + sigma * esH);
        // ecH + sigma·esH = e·exp(sigma·H0) > 0, but rounding can cancel it for
        // a near-radial body moving towards the centre; the asymptotic form can
        // also undershoot for small steps. Then dt/r0 serves as the start.
        double s_log = sigma * std::log(arg) / sqrt_mb;
        if (std::isfinite(s_log) && s_log * dt > 0)
            return s_log;
    }
    return s;
}

double kepler_universal_solve(double dt, double gm, double r0, double vsq,
                              double beta, double eta0)
{
    if (!(std::isfinite(dt) && std::isfinite(gm) && std::isfinite(vsq) &&
          std::isfinite(beta) && std::isfinite(eta0) && std::isfinite(r0) && r0 > 0))
        return std::numeric_limits<double>::quiet_NaN();

    double zeta0 = gm - beta * r0;
    double period = DBL_MAX;
    if (beta > 0)
        period = KEPLER_TWO_PI * gm / (beta * std::sqrt(beta));
    if (std::fabs(dt) > period)
        dt = std::fmod(dt, period);
    // t(0) = 0 exactly: no motion, or a whole number of periods.
    if (dt == 0)
        return 0.0;

    double s = dt / r0;
    if (QUICK_FACTOR * ((gm * s) * (gm * s)) < (r0 * r0) * vsq - eta0 * eta0 ||
        (beta > 0 && zeta0 < 0 && std::fabs(dt) < QUICK_PERIOD_FRACTION * period)) {
        if (quick_solve(&s, dt, gm, r0, beta, eta0, zeta0))
            return s;
    }

    s = safeguarded_start(dt, gm, r0, beta, eta0);

    // Bracket [lower, upper]; t(s) increases with s. The end at 0 holds
    // (t(0) = 0); the far end is a guess, and s has units of time over length,
    // so no fixed size holds every step in every set of units. The first time
    // the iteration would bisect towards the far end, that end is checked and
    // doubled until it lies beyond the root. An end where t overflows lies
    // beyond any finite dt.
    double lower, upper;
    if (dt > 0) {
        if (!(s > 0))
            s = 1.0;
        lower = 0.0;
        upper = BRACKET_SCALE * (s + 1.0);
    } else {
        if (!(s < 0)) {
            s = -1.0;
            lower = -2.0 * BRACKET_SCALE;
        } else {
            lower = BRACKET_SCALE * (s - 1.0);
        }
        upper = 0.0;
    }
    bool far_end_holds = false;

    for (int count = 1;; count++) {
        double r;
        double t = elapsed_time(s, gm, r0, beta, eta0, &r);
        double ds = (dt - t) / r;
        if (ds == 0)
            return s;
        double s_next = s + ds;
        double step;
        // t(s) overflowed: s is far beyond the root, on its own side of zero.
        bool overflow = !std::isfinite(ds);
        if (overflow ? s > 0 : ds < 0) {
            upper = s;
            if (dt > 0)
                far_end_holds = true;
            if (overflow || s_next <= lower || (count > BISECT_AFTER && ds > (lower - s) / 2.0)) {
                if (!far_end_holds) {
                    widen_lower(&lower, &upper, dt, gm, r0, beta, eta0);
                    far_end_holds = true;
                }
                s_next = (lower + s) / 2.0;
                step = (lower - s) / 2.0;
            } else {
                step = ds;
            }
        } else {
            lower = s;
            if (dt <= 0)
                far_end_holds = true;
            if (overflow || s_next >= upper || (count > BISECT_AFTER && ds < (upper - s) / 2.0)) {
                if (!far_end_holds) {
                    widen_upper(&lower, &upper, dt, gm, r0, beta, eta0);
                    far_end_holds = true;
                }
                s_next = (s + upper) / 2.0;
                step = (upper - s) / 2.0;
            } else {
                step = ds;
            }
        }
        s = s_next;
        if (count >= MAX_ITERATIONS)
            return s;
        if (std::fabs(step) <= (std::fabs(s) + 1.0) * STEP_TOLERANCE)
            return s;
    }
}
