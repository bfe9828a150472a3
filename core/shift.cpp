// Shift operator: the position-only terms of the split. In canonical
// bodycentric coordinates every body moves by the central body's share of
// the total momentum; the user shift callback adds its own increments.
#include "core/internal.h"
#include "kepler/kepler.h"

void central_shift(double* dx, const double* v, zrv_system* sys, double t)
{
    central_shift_listed(dx, v, nullptr, sys, t);
}

// One body's share of the shift.
static inline void shift_body(double* dx, const double* v, int i, const double* P, double f,
                              bool modified, const double* m)
{
    if (!modified) {
        for (int d = 0; d < 3; d++)
            dx[3 * i + d] += f * P[d];
    } else {
        // The modified split leaves the body's own momentum out.
        double fm = f * m[i];
        for (int d = 0; d < 3; d++)
            dx[3 * i + d] += f * P[d] - fm * v[3 * i + d];
    }
}

void central_shift_listed(double* dx, const double* v, const int32_t* bodies,
                          zrv_system* sys, double t)
{
    // A fixed field holds the central body still: it takes up no momentum,
    // and the canonical velocities are its own frame's.
    if (sys->fixH)
        return;
    const int NM = sys->NM;
    const double* m = sys->m;
    double P[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i < NM; i++)
        for (int d = 0; d < 3; d++)
            P[d] += m[i] * v[3 * i + d];
    const double f = t / sys->m[0];
    const bool modified = modified_split(sys);
    const int moving = first_moving(sys);
    if (!bodies) {
        for (int i = moving; i < NM; i++)
            shift_body(dx, v, i, P, f, modified, m);
        return;
    }
    for (int a = 1; a <= bodies[0]; a++)
        if (bodies[a] >= moving)
            shift_body(dx, v, bodies[a], P, f, modified, m);
}

void symp_shift(zrv_system* sys, double t)
{
    zrv_state* st = &sys->state[sys->cur];
    const int NM = sys->NM;
    const uint32_t coords = sys->hopts & ZRV_HOPT_COORDS;
    // With encounters and the terms taken around the encounter drift, the
    // encounter drift performs the central shift itself.
    const bool central = coords == ZRV_HOPT_BODYCENTRIC && !sys->fixH &&
                         !(sys->enc && (sys->hopts & ZRV_HOPT_ENC_TERMS));
    bool changed = false;

    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    const double c2 = sys->c * sys->c;
    if (pn) {
        pn_shift_drift(st->x_err, st->v, sys->m, NM, t, sys->G, c2, split_hopts(sys));
        changed = true;
    }

    if (central) {
        central_shift(st->x_err, st->v, sys, t);
        changed = true;
    }
    if (sys->hookS) {
        double* w = zrv_newvec(sys);
        for (int k = 0; k < 3 * NM; k++)
            w[k] = st->v[k];
        // The callback sees true velocities, in both coordinate choices.
        if (pn)
            postn_pseudo2jacobi(w, st->x, w, sys->inv_eta, sys->imap, NM, sys->G, c2);
        if (coords == ZRV_HOPT_JACOBI) {
            kepler_jac2body(w, nullptr, w, sys->m, sys->inv_eta, sys->imap, NM);
            kepler_djac2dbody(st->x_err, st->x_err, sys->m, sys->inv_eta, sys->imap, NM);
        } else {
            kepler_bary2body(w, w, sys->m, NM);
        }
        sys->hookS(st->x_err, sys->t0 + sys->elapsed[sys->cur], w, sys->m, NM, NM, t, sys);
        if (coords == ZRV_HOPT_JACOBI)
            kepler_dbody2djac(st->x_err, st->x_err, sys->m, sys->inv_eta, sys->imap, NM);
        zrv_delvec(w, sys);
        changed = true;
    }
    if (changed) {
        // The post-Newtonian shift and the callback reach every massive body.
        keep_fixed_still(st->x_err, sys);
        kahan_vec_add(st->x, st->x_err, NM);
    }
}
