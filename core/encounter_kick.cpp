// Changeover-weighted pair kicks of the close-encounter levels. Each pair is
// shared between neighbouring levels by a changeover function of its
// distance, so that the weights of all levels add up to one.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>

// Polynomial changeover: 0 at x = 0, 1 at x = y, K(x) + K(y - x) = 1.
double changeover_poly(double x, double y)
{
    double u = x / y;
    return u * u * u * (10.0 - u * (15.0 - 6.0 * u));
}

// Smooth (infinitely differentiable) changeover with the same symmetry.
double changeover_exp(double x, double y)
{
    return 1.0 / (1.0 + std::exp(y * (y - 2.0 * x) / (1.5 * x * (y - x))));
}

// Weight of a pair at distance r with encounter radius R at this level:
// full at R·0.7^level, fading to nothing at the neighbouring shells, so that
// the weights of all levels add up to one. The deepest level, below which
// nothing refines, keeps the full weight for every closer pair.
static double level_weight(double r, double R, int level, double (*K)(double, double))
{
    if (r >= R)
        return level == 0 ? 1.0 : 0.0;
    // Find the shell n >= 1 with R_n <= r < R_(n-1). Only shells level and
    // level + 1 carry weight, so the search stops there (which also ends it
    // for r = 0 or NaN).
    const bool deepest = level >= ENC_MAX_LEVEL;
    double outer = R;
    for (int n = 1; n <= level + 1; n++) {
        double inner = outer * ENC_SHRINK;
        if (r >= inner) {
            if (n == level)
                return K(outer - r, outer - inner);
            if (n == level + 1)
                return deepest ? 1.0 : K(r - inner, outer - inner);
            return 0.0;
        }
        outer = inner;
    }
    return deepest ? 1.0 : 0.0;
}

void enc_pair_accel_listed(const double* x, double* v, const int32_t* bodies, int level,
                           zrv_system* sys, double t)
{
    const int NM = sys->NM, NH = sys->NH;
    const double* m = sys->m;
    const double* renc = sys->renc;
    const double g = sys->G * t;
    double (*K)(double, double) =
        (sys->hopts & ZRV_HOPT_EXP_CHANGEOVER) ? changeover_exp : changeover_poly;
    const int n = bodies[0];
    const int32_t* b = bodies + 1;
    // In Jacobi coordinates a pair kick changes the velocities of every body
    // between the pair; in bodycentric ones only the listed bodies move.
    const bool jacobi = (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI;

    double* dv = zrv_newvec(sys);
    if (jacobi) {
        for (int k = 0; k < 3 * NM; k++)
            dv[k] = 0.0;
    } else {
        for (int a = 0; a < n; a++)
            for (int k = 3 * b[a]; k < 3 * b[a] + 3; k++)
                dv[k] = 0.0;
    }

    int first = sys->fixH ? NH : 2;
    for (int a = 0; a < n; a++) {
        const int i = b[a];
        if (i < first)
            continue;
        const int jend = i < NH ? i : NH;
        const double* xi = x + 3 * i;
        for (int c = 0; c < a && b[c] < jend; c++) {
            const int j = b[c];
            const double* xj = x + 3 * j;
            double d0 = xj[0] - xi[0], d1 = xj[1] - xi[1], d2 = xj[2] - xi[2];
            double r2 = d0 * d0 + d1 * d1 + d2 * d2;
            double r = std::sqrt(r2);
            double w = level_weight(r, renc[i] + renc[j], level, K);
            if (w == 0.0)
                continue;
            double s = w * g / (r2 * r);
            double si = s * m[j], sj = s * m[i];
            dv[3 * i] += si * d0;
            dv[3 * i + 1] += si * d1;
            dv[3 * i + 2] += si * d2;
            dv[3 * j] -= sj * d0;
            dv[3 * j + 1] -= sj * d1;
            dv[3 * j + 2] -= sj * d2;
        }
    }

    if (jacobi) {
        // Jacobi runs apply the level-0 pair kicks too: nothing else carries
        // the attraction of pairs outside their encounter radius.
        kepler_dbody2djac(dv, dv, m, sys->inv_eta, sys->imap, NM);
        // Fixed HWPs keep their velocities, as in the unweighted kick.
        if (sys->fixH)
            for (int k = 0; k < 3 * NH; k++)
                dv[k] = 0.0;
        for (int k = 3; k < 3 * NM; k++)
            v[k] += dv[k];
    } else {
        for (int a = 0; a < n; a++) {
            const int i = b[a];
            if (sys->fixH && i < NH)
                continue;
            for (int k = 3 * i; k < 3 * i + 3; k++)
                v[k] += dv[k];
        }
    }
    zrv_delvec(dv, sys);
}

void enc_pair_accel(const double* x, double* v, const uint8_t* flags, int level,
                    zrv_system* sys, double t)
{
    // Row 0 of the lists is free for this: the finer levels use rows 1 on.
    int32_t* bodies = sys->enc_list;
    int n = 0;
    for (int i = 1; i < sys->NM; i++)
        if (flags[i])
            bodies[1 + n++] = i;
    bodies[0] = n;
    enc_pair_accel_listed(x, v, bodies, level, sys, t);
}
