// Helpers shared between the modules of the Kepler drift; not for callers
// outside kepler/.
#ifndef ZORAVY_KEPLER_INTERNAL_H
#define ZORAVY_KEPLER_INTERNAL_H

#include "kepler/kepler.h"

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

// kepler_drift_block in lanes of at most `width` (4, 2, or 1 for the
// single-body code alone), for comparing the paths.
void drift_block_width(int width, double* x, double* dx, double* v, double* dv, int n,
                       const double* gm, const double* pn, const double* step);

#endif
