// Helpers shared between the modules of the Kepler drift; not for callers
// outside kepler/.
#ifndef ZORAVY_KEPLER_INTERNAL_H
#define ZORAVY_KEPLER_INTERNAL_H

#include "kepler/kepler.h"

// The short-step path of the universal Kepler solver (universal.cpp), which
// the drift lanes (drift_lanes.cpp) repeat lane by lane: taken when the step
// is short against the angular momentum (QUICK_FACTOR·(gm·s)² below h²), or
// on the outer half of a bound orbit for steps under QUICK_PERIOD_FRACTION of
// a period; at most QUICK_ITERATIONS of a third-order method, stopping once a
// correction is at most QUICK_TOLERANCE of s.
constexpr double KEPLER_TWO_PI = 6.283185307179586476925286766559;
constexpr double QUICK_FACTOR = 10.0;
constexpr double QUICK_PERIOD_FRACTION = 0.05;
constexpr int QUICK_ITERATIONS = 8;
constexpr double QUICK_TOLERANCE = 1e-5;

// The Stumpff series (stumpff.cpp, and again in the drift lanes): arguments
// above REDUCE_LIMIT are quartered before the series is summed (the test is
// strict, so |z| = 0.2 itself goes straight to the series); INVk = 1/k!.
constexpr double REDUCE_LIMIT = 0.2;
constexpr double INV4 = 1.0 / 24.0;
constexpr double INV5 = 1.0 / 120.0;
constexpr double INV6 = 1.0 / 720.0;
constexpr double INV7 = 1.0 / 5040.0;
constexpr double INV8 = 1.0 / 40320.0;
constexpr double INV9 = 1.0 / 362880.0;
constexpr double INV10 = 1.0 / 3628800.0;
constexpr double INV11 = 1.0 / 39916800.0;
constexpr double INV12 = 1.0 / 479001600.0;
constexpr double INV13 = 1.0 / 6227020800.0;
constexpr double INV14 = 1.0 / 87178291200.0;

// c0 and G1 = s·c1, G2 = s²·c2, G3 = s³·c3 at the universal anomaly s of an
// orbit with the given beta (the Stumpff functions at beta·s²).
inline void universal_g(double s, double beta, double* c0, double* G1,
                        double* G2, double* G3)
{
    double c1, c2, c3, c4, c5;
    kepler_stumpff(c0, &c1, &c2, &c3, &c4, &c5, beta * (s * s));
    *G1 = s * c1;
    *G2 = (s * s) * c2;
    *G3 = (s * s * s) * c3;
}

// 1/sqrt(r2) from the square-root estimate, refined by the series of
// (1 + eps)^(-1/2).
double rsqrt_refined(double r2);

// beta = 2·gm/r - v² of the compensated state (x + dx, v + dv) as an
// unevaluated sum hi + lo, with the two parts of 2·gm/r that enter it.
struct two_part_beta {
    double hi, lo;
    double twogm_r_hi, twogm_r_lo;
};

void tiptoe_beta(two_part_beta* out, const double* x, const double* dx,
                 const double* v, const double* dv, double gm);

// The drift lanes for AVX (four bodies) and AVX-512 (eight), each in its
// own file compiled for those instructions (drift_lanes_avx.cpp,
// drift_lanes_avx512.cpp); to be called only where the processor has them.
// `count` bodies (1 to L) at x, dx, v, dv, with their own gm, pn and step;
// returns a bit per body that the lanes left untouched.
unsigned drift4_avx(double* x, double* dx, double* v, double* dv, const double* gm,
                    const double* pn, const double* step, int count);
unsigned drift8_avx512(double* x, double* dx, double* v, double* dv, const double* gm,
                       const double* pn, const double* step, int count);

// kepler_drift_block in lanes of at most `width` (8, 4, 2, or 1 for the
// single-body code alone), for comparing the paths.
void drift_block_width(int width, double* x, double* dx, double* v, double* dv, int n,
                       const double* gm, const double* pn, const double* step);

#endif
