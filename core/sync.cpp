// Start and synchronisation of the symplectic integration: the start puts
// set 0 into the staggered form the step expects; the synchronisation makes
// a corrector-free copy of the massive bodies in set 1 at a requested time,
// in the coordinates of the ZWPs and of the output.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <algorithm>
#include <cmath>
#include <limits>

static void copy_set(zrv_system* sys, int from, int to, int nvals)
{
    zrv_state* a = &sys->state[from];
    zrv_state* b = &sys->state[to];
    for (int k = 0; k < nvals; k++) {
        b->x[k] = a->x[k];
        b->x_err[k] = a->x_err[k];
        b->v[k] = a->v[k];
        b->v_err[k] = a->v_err[k];
    }
}

void hcoord_to_zcoord(double* x, double* v, zrv_system* sys)
{
    const int NM = sys->NM;
    const double* m = sys->m;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_BODYCENTRIC) {
        // Element 0 receives the barycentre relative to the central body.
        const int K = sys->fixH > 0 ? sys->NH : NM;
        double M = m[0];
        double Sx[3] = {0.0, 0.0, 0.0}, Sv[3] = {0.0, 0.0, 0.0};
        for (int i = 1; i < K; i++) {
            M += m[i];
            for (int d = 0; d < 3; d++) {
                Sx[d] += m[i] * x[3 * i + d];
                Sv[d] += m[i] * v[3 * i + d];
            }
        }
        for (int d = 0; d < 3; d++) {
            v[d] = Sv[d] / m[0];
            x[d] = Sx[d] / M;
        }
        if (sys->hopts & ZRV_HOPT_PN) {
            postn_pseudo2bary(v, x, v, m, NM, sys->G, sys->c * sys->c);
            // The barycentre of the bodies held still does not move.
            for (int d = 0; d < 3; d++)
                v[d] = sys->fixH ? 0.0 : -v[d];
        }
    } else {
        if (sys->fixH && sys->NH == NM) {
            kepler_jac2body(x, nullptr, x, m, sys->inv_eta, sys->imap, NM);
        } else {
            if (sys->hopts & ZRV_HOPT_PN)
                postn_pseudo2jacobi(sys->state[1].v_err, x, v, sys->inv_eta, sys->imap, NM,
                                    sys->G, sys->c * sys->c);
            kepler_jac2canbody(x, v, m, sys->inv_eta, sys->imap, NM);
        }
    }
    if (zwp_bodycentric(sys))
        return;
    // Barycentric ZWP coordinates: element 0 becomes the central body's own
    // barycentric position and velocity.
    for (int i = 1; i < NM; i++)
        for (int d = 0; d < 3; d++)
            x[3 * i + d] -= x[d];
    for (int d = 0; d < 3; d++) {
        x[d] = -x[d];
        v[d] = -v[d];
    }
}

// Whether set 1, at elapsed[1], must still be carried to the time t by a
// partial step: not when the two differ by less than 1e-8 of a step, nor
// when they differ only by the rounding of the times (a clock that has
// counted many steps, and a time formed from it, round in different ways).
static bool partial_step_needed(const zrv_system* sys, double t)
{
    const double eps = std::numeric_limits<double>::epsilon();
    const double d = std::fabs(t - sys->elapsed[1]);
    return d > 1e-8 * sys->tab_tol * std::fabs(sys->dzH) &&
           d > 4 * eps * std::max(std::fabs(t), std::fabs(sys->elapsed[1]));
}

// The clocks of a system whose massive bodies are all held still. ZWPs on
// the common step keep the run's time in tZ, which both sets take. Otherwise
// set 0 keeps its own clock, and set 1 takes the time t as a moving system's
// synchronisation gives it: set 0's clock, less the half drift that keeps a
// Drift-Kick set 0 ahead, and a partial step to t.
static void fixed_sync_clock(zrv_system* sys, double t)
{
    if (sys->N > sys->NM && !(sys->zopts & ZRV_ZOPT_REGULARISED)) {
        sys->elapsed[0] = sys->elapsed[1] = sys->tZ;
        sys->elapsed_err[0] = sys->elapsed_err[1] = sys->tZ_err;
        return;
    }
    sys->elapsed[1] = sys->elapsed[0];
    sys->elapsed_err[1] = sys->elapsed_err[0];
    const double lag = hwp_sync_lag(sys);
    if (lag != 0.0)
        advance_clock(sys, 1, -lag);
    if (partial_step_needed(sys, t))
        advance_clock(sys, 1, (t - sys->elapsed[1]) / sys->tab_tol);
}

void hwp_advance(zrv_system* sys, double t)
{
    const int NM = sys->NM;
    zrv_state* s0 = &sys->state[0];
    zrv_state* s1 = &sys->state[1];

    if (sys->fixH && sys->NH == NM) {
        for (int k = 0; k < 3 * NM; k++) {
            s1->x[k] = s0->x[k];
            s1->x_err[k] = 0.0;
            s1->v[k] = 0.0;
            s1->v_err[k] = 0.0;
        }
        fixed_sync_clock(sys, t);
        hcoord_to_zcoord(s1->x, s1->v, sys);
        return;
    }

    const double dzH = sys->dzH;
    const double sgn = dzH < 0 ? -1.0 : 1.0;
    while (sgn * (t - sys->elapsed[0]) > 0.501 * sys->tab_tol * std::fabs(dzH))
        symp_step(sys, 0, dzH);

    sys->elapsed[1] = sys->elapsed[0];
    sys->elapsed_err[1] = sys->elapsed_err[0];
    copy_set(sys, 0, 1, 3 * NM);
    symp_step(sys, 0, 0.5 * dzH);  // synchronising form: completes set 1
    symp_corrector(sys, 1, -1, dzH);

    if (partial_step_needed(sys, t)) {
        double tau = (t - sys->elapsed[1]) / sys->tab_tol;
        symp_corrector(sys, 1, +1, tau);
        symp_step(sys, 1, tau);
        symp_corrector(sys, 1, -1, tau);
    }
    hcoord_to_zcoord(s1->x, s1->v, sys);
}

void symp_open_staggered(zrv_system* sys)
{
    const uint32_t split = sys->hopts & ZRV_HOPT_SPLIT;
    const bool order4 = (sys->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4;
    symp_corrector(sys, 0, +1, sys->dzH);
    sys->cur = 0;
    double tau = order4 ? sys->dzH * W1_ORDER4 : sys->dzH;
    // Inverse opening half-operators: with the first step's prologue
    // they make the correct opening half of that step.
    if (split == ZRV_HOPT_DRIFT_KICK) {
        symp_central_drift(sys, tau * 0.5);
    } else if (split == ZRV_HOPT_KICK_DRIFT) {
        symp_kick(sys, tau * (-0.5));
        symp_shift(sys, tau * (-0.5));
    } else {
        symp_shift(sys, tau * (-0.5));
        symp_kick(sys, tau * (-0.5));
    }
}

double hwp_sync_lag(const zrv_system* sys)
{
    // Drift-Kick keeps set 0 half a step ahead of its synchronised time.
    double g = 0.0;
    if ((sys->hopts & ZRV_HOPT_SPLIT) == ZRV_HOPT_DRIFT_KICK)
        g = (sys->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4 ? 0.5 * W1_ORDER4 : 0.5;
    return g * sys->dzH;
}

double hwp_sync_time(const zrv_system* sys)
{
    return sys->elapsed[0] - hwp_sync_lag(sys);
}

void symp_start_sync(zrv_system* sys, int start)
{
    if (start) {
        copy_set(sys, 0, 1, 3 * sys->N);
        hcoord_to_zcoord(sys->state[1].x, sys->state[1].v, sys);
        // The ZWPs take their opening half kick from the bodies as given,
        // before the massive bodies' opening operators: a removal then
        // always finds the ZWPs in their staggered form.
        zwp_kick(sys, 1);
        // Drift-Kick opens with a drift from the initial time, at whose
        // start the bodies are tested: here, once, on the state as given,
        // before anything has acted. The corrector's stages and the opening
        // operators are no moments of the run and prune nothing (the other
        // splittings test first in the first step's drift, also at the
        // initial time).
        if (sys->prune && (sys->hopts & ZRV_HOPT_SPLIT) == ZRV_HOPT_DRIFT_KICK)
            prune_at_start(sys);
        symp_open_staggered(sys);
        return;
    }

    if (sys->N == sys->NM || (sys->zopts & ZRV_ZOPT_REGULARISED))
        hwp_advance(sys, hwp_sync_time(sys));
    else
        hwp_advance(sys, sys->tZ);
}
