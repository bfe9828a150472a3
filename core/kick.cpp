// Kick operator: the interaction part of the split Hamiltonian applied to the
// velocities of the massive bodies over a time length t. The central body's
// attraction lives in the Kepler drift, so body 0 takes part in no pair here;
// LWPs feel and attract the HWPs but not one another.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>

// 1 - (1 + 2q)^(-3/2) without cancellation for small q. s^3 is formed as
// (1 + 2q) s, one rounding fewer than s s s.
double encke_f(double q)
{
    double w = 1.0 + 2.0 * q;
    double s = std::sqrt(w);
    double s3 = w * s;
    return 2.0 * q * (3.0 + 6.0 * q + 4.0 * q * q) / (s3 * (1.0 + s3));
}

// A zeroed pool vector with the force callback's increments in it.
static double* start_increments(const double* x, zrv_system* sys, double t)
{
    const int NM = sys->NM;
    double* dv = zrv_newvec(sys);
    for (int k = 0; k < 3 * NM; k++)
        dv[k] = 0.0;
    if (sys->hookF)
        sys->hookF(dv, sys->t0 + sys->elapsed[sys->cur], x, sys->m, NM, NM, t, sys);
    return dv;
}

// Adds the oblateness, carries the bodycentric increments over to Jacobi
// velocities where needed, keeps fixed HWPs still and adds the increments to
// v_err; gives dv back to the pool.
static void finish_increments(double* v_err, double* dv, const double* x,
                              zrv_system* sys, double t)
{
    const int NM = sys->NM;
    if (has_oblateness(sys))
        oblate_accel(dv, x, sys->m, NM, t, sys);
    // Fixed HWPs take no increment, before the Jacobi velocities are formed
    // as well, so that none of theirs reaches the bodies outside them.
    if (sys->fixH)
        for (int k = 0; k < 3 * sys->NH; k++)
            dv[k] = 0.0;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
        kepler_dbody2djac(dv, dv, sys->m, sys->inv_eta, sys->imap, NM);
    if (sys->fixH)
        for (int k = 0; k < 3 * sys->NH; k++)
            dv[k] = 0.0;
    for (int k = 3; k < 3 * NM; k++)
        v_err[k] += dv[k];
    zrv_delvec(dv, sys);
}

void pair_accel(double* v_err, const double* x, zrv_system* sys, double t)
{
    double* dv = start_increments(x, sys, t);
    pair_sums(dv, x, sys, sys->G * t, 8);
    finish_increments(v_err, dv, x, sys, t);
}

// The same increments without the pairs: the force callback and the
// oblateness of encounter runs, whose pairs the weighted kicks carry.
void extra_accel(double* v_err, const double* x, zrv_system* sys, double t)
{
    if (!sys->hookF && !has_oblateness(sys))
        return;
    finish_increments(v_err, start_increments(x, sys, t), x, sys, t);
}

// The Jacobi term: the difference between the true attraction of the central
// body and the inner bodies and the Kepler attraction of the interior mass
// that the Jacobi drift already carries. A holds bodycentric positions, B the
// interior barycentre of each body (both relative to the central body).
void jacobi_term(double* v_err, const double* A, const double* B,
                 zrv_system* sys, double t)
{
    const int NM = sys->NM;
    const int32_t* imap = sys->imap;
    const double* m = sys->m;
    const double* eta = sys->eta;
    const double* inv_eta = sys->inv_eta;
    const double m0 = m[0];
    const double g0 = sys->G * t;
    double S[3] = {0.0, 0.0, 0.0};
    const bool fixed = sys->fixH != 0;

    // Bodies from the outermost inwards in Jacobi order, a block at a time:
    // first the factors of the whole block, then the sums, whose running
    // momentum S must go from the outside in.
    jacobi_lanes J;
    int body[PAIR_BLOCK], before[PAIR_BLOCK];
    for (int p0 = NM - 1; p0 >= 2; p0 -= PAIR_BLOCK) {
        const int n = p0 - 1 < PAIR_BLOCK ? p0 - 1 : PAIR_BLOCK;
        for (int k = 0; k < n; k++) {
            const int p = p0 - k;
            const int b = body[k] = imap ? imap[p] : p;
            const int a = before[k] = imap ? imap[p - 1] : p - 1;
            J.ax[k] = A[3 * b];
            J.ay[k] = A[3 * b + 1];
            J.az[k] = A[3 * b + 2];
            J.bx[k] = B[3 * b];
            J.by[k] = B[3 * b + 1];
            J.bz[k] = B[3 * b + 2];
            J.M[k] = m0 + eta[b];
            J.inner[k] = eta[a] * inv_eta[a];
            J.mb[k] = m[b];
        }
        jacobi_factors(&J, n, g0, m0);
        for (int k = 0; k < n; k++) {
            const int b = body[k];
            const double* Ab = A + 3 * b;
            const double* Bb = B + 3 * b;
            // A fixed field: the HWPs take no term, and the central body,
            // held still, carries no reaction S to the bodies inside.
            if (fixed) {
                if (b >= sys->NH)
                    for (int d = 0; d < 3; d++)
                        v_err[3 * b + d] += -(J.c1[k] * Ab[d] + J.c0[k] * Bb[d]);
                continue;
            }
            for (int d = 0; d < 3; d++) {
                v_err[3 * b + d] +=
                    -(J.c1[k] * Ab[d] + J.c0[k] * Bb[d]) - inv_eta[before[k]] * S[d];
                S[d] += J.gm[k] * Ab[d];
            }
        }
    }
    if (NM >= 2) {
        const int b1 = imap ? imap[1] : 1;
        for (int d = 0; d < 3; d++)
            v_err[3 * b1 + d] -= inv_eta[0] * S[d];
    }
}

void symp_kick(zrv_system* sys, double t)
{
    zrv_state* st = &sys->state[sys->cur];
    double* x = st->x;
    double* v = st->v;
    double* v_err = st->v_err;
    const int NM = sys->NM;

    if (sys->hopts & ZRV_HOPT_PN)
        pn_kick(v_err, x, sys->m, sys->inv_eta, sys->imap, NM, t, sys->G, sys->c * sys->c,
                split_hopts(sys));

    switch (sys->hopts & (ZRV_HOPT_COORDS | ZRV_HOPT_MODIFIED)) {
    case ZRV_HOPT_BODYCENTRIC:
    case ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED:
        if (sys->enc) {
            extra_accel(v_err, x, sys, t);
            enc_pair_accel(x, v, sys->enc_flags, 0, sys, t);
        } else {
            pair_accel(v_err, x, sys, t);
        }
        break;
    case ZRV_HOPT_JACOBI: {
        double* A = zrv_newvec(sys);
        double* B = zrv_newvec(sys);
        kepler_jac2body(A, B, x, sys->m, sys->inv_eta, sys->imap, NM);
        if (sys->enc) {
            if (!(sys->hopts & ZRV_HOPT_ENC_TERMS))
                jacobi_term(v_err, A, B, sys, t);
            extra_accel(v_err, A, sys, t);
            enc_pair_accel(A, v, sys->enc_flags, 0, sys, t);
        } else {
            jacobi_term(v_err, A, B, sys, t);
            pair_accel(v_err, A, sys, t);
        }
        zrv_delvec(B, sys);
        zrv_delvec(A, sys);
        break;
    }
    default:
        break;
    }
    // The post-Newtonian kick reaches every massive body.
    keep_fixed_still(v_err, sys);
    kahan_vec_add(v, v_err, NM);
}
