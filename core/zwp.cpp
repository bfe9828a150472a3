// ZWPs (test particles) on their own step: a leapfrog of kicks by the
// perturbing bodies, Kepler drifts about the central mass and, in bodycentric
// ZWP coordinates, the centre shift. The massive bodies are brought to the
// ZWP time through the synchronised copy in state set 1. Regularised ZWPs on
// individual steps are handed on to their own modules.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

static inline int zwp_mode(const zrv_system* sys) { return (int)(sys->zopts & ZRV_ZOPT_MODE); }

// Attraction of the perturbing bodies 1..nx-1 at Y on a body at Xj, added to a.
static inline void perturbers(double* a, const double* Xj, const double* Y, const double* m,
                              int nx)
{
    for (int i = 1; i < nx; i++) {
        const double* Yi = Y + 3 * i;
        double d0 = Xj[0] - Yi[0], d1 = Xj[1] - Yi[1], d2 = Xj[2] - Yi[2];
        double d2s = d0 * d0 + d1 * d1 + d2 * d2;
        double s = -m[i] / (d2s * std::sqrt(d2s));
        a[0] += s * d0;
        a[1] += s * d1;
        a[2] += s * d2;
    }
}

// Oblateness on the ZWPs, positions Xz relative to the central body: the
// arrays are handed over from one row before the first ZWP, whose row the
// oblateness code neither reads nor writes without masses.
static void zwp_oblateness(zrv_system* sys, double* V, const double* Xz, double c)
{
    const int NM = sys->NM;
    oblate_accel(V + 3 * (NM - 1), Xz + 3 * (NM - 1), nullptr, sys->N - NM + 1, c * sys->dzZ, sys);
}

void zwp_kick_barycentric(zrv_system* sys, double c, int zset, int hset)
{
    const int NM = sys->NM, N = sys->N, nx = zwp_nx(sys);
    double* X = sys->state[zset].x;
    double* V = sys->state[zset].v;
    const double* Y = sys->state[hset].x;
    const double* m = sys->m;
    const double m0 = m[0];
    if (has_oblateness(sys)) {
        double* w = zrv_newvec(sys);
        for (int j = NM; j < N; j++)
            for (int d = 0; d < 3; d++)
                w[3 * j + d] = X[3 * j + d] - Y[d];
        zwp_oblateness(sys, V, w, c);
        zrv_delvec(w, sys);
    }
    const double g = sys->G * c * sys->dzZ;
    const double Y0sq = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
    for (int j = NM; j < N; j++) {
        const double* Xj = X + 3 * j;
        double r2 = Xj[0] * Xj[0] + Xj[1] * Xj[1] + Xj[2] * Xj[2];
        double r = std::sqrt(r2);
        // Central body's attraction minus the Kepler attraction of the
        // drift, in a form that keeps its digits: 1 + 2q = |Xj - Y0|²/r².
        double q = (Y0sq / 2 - (Y[0] * Xj[0] + Y[1] * Xj[1] + Y[2] * Xj[2])) / r2;
        double f = encke_f(q);
        double k = m0 / (r2 * r);
        double a[3];
        for (int d = 0; d < 3; d++)
            a[d] = k * ((f + sys->dM) * Xj[d] + (1 - f) * Y[d]);
        perturbers(a, Xj, Y, m, nx);
        for (int d = 0; d < 3; d++)
            V[3 * j + d] += g * a[d];
    }
}

void zwp_kick_bodycentric(zrv_system* sys, double c, int zset, int hset)
{
    const int NM = sys->NM, N = sys->N, nx = zwp_nx(sys);
    double* X = sys->state[zset].x;
    double* V = sys->state[zset].v;
    const double* Y = sys->state[hset].x;
    if (has_oblateness(sys))
        zwp_oblateness(sys, V, X, c);
    if (nx <= 1)
        return;
    const double g = sys->G * c * sys->dzZ;
    for (int j = NM; j < N; j++) {
        double a[3] = {0.0, 0.0, 0.0};
        perturbers(a, X + 3 * j, Y, sys->m, nx);
        for (int d = 0; d < 3; d++)
            V[3 * j + d] += g * a[d];
    }
}

bool zwp_centre_moves(const zrv_system* sys)
{
    return zwp_bodycentric(sys) && !sys->fixH;
}

// In bodycentric ZWP coordinates every ZWP moves with the barycentre's
// velocity relative to the central body (row 0 of the velocities).
void zwp_center_shift(zrv_system* sys, double c, int xset, int vset)
{
    if (!zwp_centre_moves(sys))
        return;
    const double k = c * sys->dzZ;
    const double* W = sys->state[vset].v;
    double* X = sys->state[xset].x;
    for (int j = sys->NM; j < sys->N; j++)
        for (int d = 0; d < 3; d++)
            X[3 * j + d] += k * W[d];
}

[[noreturn]] static void unexpected_mode(const char* where)
{
    std::fprintf(stderr, "Unexpected itZ in %s()\n", where);
    std::exit(1);
}

// The kick kernel of the run's ZWP mode.
static void zwp_kernel(zrv_system* sys, double c, int zset, int hset, const char* where)
{
    switch (zwp_mode(sys)) {
    case 0:
        zwp_kick_barycentric(sys, c, zset, hset);
        break;
    case 1:
        zwp_kick_bodycentric(sys, c, zset, hset);
        break;
    case 4:
        zwp_kick_regularised(sys, c, zset, hset);
        break;
    default:
        unexpected_mode(where);
    }
}

void zwp_step(zrv_system* sys)
{
    const int mode = zwp_mode(sys);
    if (mode == 4) {
        // Regularised ZWPs: the massive bodies advance with them; once every
        // ZWP has become an LWP the run goes on with plain steps.
        if (sys->NM < sys->N) {
            zwp_table_step(sys);
        } else {
            symp_step(sys, 0, sys->dzH);
            sys->tZ = sys->elapsed[0];
            sys->tZ_err = sys->elapsed_err[0];
        }
        if (sys->enc)
            lwp_to_zwp(sys);
        return;
    }
    if (mode != 0 && mode != 1)
        unexpected_mode("zwp_step");
    hwp_advance(sys, sys->tZ);
    zwp_center_shift(sys, 0.5, 0, 1);
    zwp_kernel(sys, 1.0, 0, 1, "zwp_step");
    zwp_center_shift(sys, 0.5, 0, 1);
    const double gm = sys->G * sys->m[0] * (sys->dM + 1.0);
    double* x = sys->state[0].x;
    double* v = sys->state[0].v;
    // The particles share one two-body problem.
    double gms[DRIFT_BLOCK], pns[DRIFT_BLOCK], steps[DRIFT_BLOCK];
    for (int b = 0; b < DRIFT_BLOCK; b++) {
        gms[b] = gm;
        pns[b] = 0.0;
        steps[b] = sys->dzZ;
    }
    for (int j = sys->NM; j < sys->N; j += DRIFT_BLOCK) {
        const int n = sys->N - j < DRIFT_BLOCK ? sys->N - j : DRIFT_BLOCK;
        kepler_drift_block(x + 3 * j, nullptr, v + 3 * j, nullptr, n, gms, pns, steps);
    }
    double y = sys->dzZ - sys->tZ_err;
    double s = sys->tZ + y;
    sys->tZ_err = (s - sys->tZ) - y;
    sys->tZ = s;
}

void zwp_kick(zrv_system* sys, int start)
{
    const int NM = sys->NM, N = sys->N;
    if (NM == N)
        return;
    if (start) {
        zwp_kernel(sys, -0.5, 0, 1, "zwp_kick");
        zwp_center_shift(sys, -0.5, 0, 1);
        if (sys->zopts & ZRV_ZOPT_REGULARISED) {
            // Each ZWP's last drift starts here, and the tables hold the
            // perturbers at time 0.
            const size_t n3 = 3 * (size_t)zwp_nx(sys);
            for (int k = 3 * NM; k < 3 * N; k++) {
                sys->zwp_saved_x[k] = sys->state[0].x[k];
                sys->zwp_saved_v[k] = sys->state[0].v[k];
            }
            for (int k = 0; k < N - NM; k++)
                sys->zwp_tprev[k] = sys->zwp_t[k];
            for (size_t e = 0; e < n3; e++) {
                sys->htab_x[e] = sys->state[1].x[e];
                sys->htab_v[e] = sys->state[1].v[e];
            }
            sys->tab_rows = 0;
            sys->tab_t0 = 0;
        }
        return;
    }
    if (sys->zopts & ZRV_ZOPT_REGULARISED) {
        zwp_sync_regularised(sys);
        return;
    }
    zrv_state* s0 = &sys->state[0];
    zrv_state* s1 = &sys->state[1];
    for (int k = 3 * NM; k < 3 * N; k++) {
        s1->x[k] = s0->x[k];
        s1->v[k] = s0->v[k];
    }
    sys->tZ_target = sys->tZ;
    zwp_center_shift(sys, 0.5, 1, 1);
    zwp_kernel(sys, 0.5, 1, 1, "zwp_kick");
}
