// Symplectic step of the massive bodies: composes the shift S, kick K and
// drift D operators in the order and with the sub-step lengths that the
// splitting and order bits of hopts select. Set 0 is kept in a staggered
// form between steps; set 1 takes complete or synchronising steps.
#include "core/internal.h"

// Coefficients of the fourth-order composition: ca = 1 - 2^(1/3),
// cb = -2^(1/3), so that h'·ca = (w1 + w0)·dt/2 and dt'·cb = w0·dt.
static const double CA = -0.2599210498948732;
static const double CB = -1.2599210498948732;

void symp_central_drift(zrv_system* sys, double t)
{
    if (!sys->enc)
        symp_drift(sys, t);
    else if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
        Jacobi_enc_step(sys, 0, sys->cur, t);
    else
        enc_step(sys, 0, sys->cur, t);
}

// A drift within a step. When set 0 is stepped, pruning runs at its start,
// where the kick and shift of that moment have been applied; share is their
// part that belongs to the time after it (see prune_in_step). The drifts of
// the fourth-order steps are plain drifts (central false).
static void step_drift(zrv_system* sys, double t, double share, bool central = false)
{
    if (sys->prune && sys->cur == 0)
        prune_in_step(sys, share);
    if (central)
        symp_central_drift(sys, t);
    else
        symp_drift(sys, t);
}

double step_end_share(const zrv_system* sys)
{
    const bool order4 = (sys->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4;
    const double h = 0.5 * sys->dzH;
    return -(order4 ? h * W1_ORDER4 : h);
}

void symp_step(zrv_system* sys, int set, double dt)
{
    const uint32_t split = sys->hopts & ZRV_HOPT_SPLIT;
    const bool order4 = (sys->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4;
    const double h = 0.5 * dt;
    const double dtp = order4 ? dt * W1_ORDER4 : dt;
    const double hp = order4 ? h * W1_ORDER4 : h;

    // Nothing moves: only the clock advances, by the step as passed, with
    // the compensated sum of the drifts, so that the clock of a run whose
    // massive bodies are all fixed reads the times that the drifts give.
    if (dtp == 0.0 || (sys->fixH && sys->NH == sys->NM)) {
        if (dtp != 0.0)
            advance_clock(sys, dt == sys->dzH ? 0 : 1, dt);
        return;
    }

    sys->cur = set;
    if (user_step_hook) {
        zrv_state* st = &sys->state[set];
        user_step_hook(sys->t0 + sys->elapsed[set], st->x, st->v, sys->NM, sys);
    }

    if (set == 0 && dt == sys->dzH) {
        // Closing half-operators of the previous step merged with the
        // opening ones of this step.
        if (split == ZRV_HOPT_SHIFT_DRIFT) {
            symp_kick(sys, hp);
            symp_shift(sys, dtp);
            symp_kick(sys, hp);
        } else {
            symp_shift(sys, hp);
            symp_kick(sys, dtp);
            symp_shift(sys, hp);
        }
    } else if (set == 0) {
        // Synchronising form: the caller has copied set 0 into set 1 and
        // passes half a step; apply the closing half-operators to set 1.
        sys->cur = 1;
        if (split == ZRV_HOPT_KICK_DRIFT) {
            symp_shift(sys, dtp);
            symp_kick(sys, dtp);
        } else if (split == ZRV_HOPT_DRIFT_KICK) {
            symp_central_drift(sys, -dtp);
        } else {
            symp_kick(sys, dtp);
            symp_shift(sys, dtp);
        }
        return;
    } else {
        // A complete step of the synchronised set 1.
        if (split == ZRV_HOPT_KICK_DRIFT) {
            symp_shift(sys, hp);
            symp_kick(sys, hp);
        } else if (split == ZRV_HOPT_DRIFT_KICK) {
            symp_central_drift(sys, hp);
            symp_shift(sys, hp);
            symp_kick(sys, dtp);
            symp_shift(sys, hp);
        } else {
            symp_kick(sys, hp);
            symp_shift(sys, hp);
        }
    }

    if (!order4) {
        // A complete Drift-Kick step of set 1 drifts half a step here.
        step_drift(sys, (split == ZRV_HOPT_DRIFT_KICK && set != 0) ? hp : dtp, hp, true);
        if (split == ZRV_HOPT_DRIFT_KICK)
            return;
    } else if (split == ZRV_HOPT_KICK_DRIFT) {
        step_drift(sys, dtp, hp);
        symp_shift(sys, hp);
        symp_kick(sys, hp * CA);
        symp_shift(sys, hp * CB);
        step_drift(sys, dtp * CB, hp * CB);
        symp_shift(sys, hp * CB);
        symp_kick(sys, hp * CA);
        symp_shift(sys, hp);
        step_drift(sys, dtp, hp);
    } else if (split == ZRV_HOPT_DRIFT_KICK) {
        step_drift(sys, hp * CA, hp);
        symp_shift(sys, hp * CB);
        symp_kick(sys, dtp * CB);
        symp_shift(sys, hp * CB);
        step_drift(sys, hp * CA, hp * CB);
        symp_shift(sys, hp);
        symp_kick(sys, dtp);
        symp_shift(sys, hp);
        step_drift(sys, set == 0 ? dtp : hp, hp);
    } else {
        step_drift(sys, dtp, hp);
        symp_kick(sys, hp);
        symp_shift(sys, hp * CA);
        symp_kick(sys, hp * CB);
        step_drift(sys, dtp * CB, hp * CB);
        symp_kick(sys, hp * CB);
        symp_shift(sys, hp * CA);
        symp_kick(sys, hp);
        step_drift(sys, dtp, hp);
    }

    if (set == 0)
        return;
    const double q = dtp * 0.5;
    if (split == ZRV_HOPT_SHIFT_DRIFT) {
        symp_kick(sys, q);
        symp_shift(sys, q);
    } else if (split == ZRV_HOPT_KICK_DRIFT) {
        symp_shift(sys, q);
        symp_kick(sys, q);
    }
}
