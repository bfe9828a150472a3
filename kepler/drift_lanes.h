// The Kepler drift of L bodies side by side in vector lanes, written once
// and compiled per instruction set: drift_lanes.cpp takes it with the
// baseline instructions, drift_lanes_avx.cpp and drift_lanes_avx512.cpp
// under a target pragma placed before this header, so that every template
// below is compiled for their instructions. (A template compiled for the
// baseline and only then inlined into a wider function has its vector
// comparisons split lane by lane.) Each lane runs the operations of the
// single-body drift (kepler_step_general on the short-step path of the
// universal solver) in the same order; sums, products, quotients and
// square roots round in a lane exactly as alone, so every lane ends with
// the bits the single-body drift gives. A lane that leaves that path (a
// long step, an unconverged iteration, a value that is not finite) is left
// untouched and reported back.
#ifndef ZORAVY_KEPLER_DRIFT_LANES_H
#define ZORAVY_KEPLER_DRIFT_LANES_H

#include "kepler/internal.h"
#include "support/vector_lanes.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Divisions by 2, 8 and 16 are written as products with their exact
// reciprocals, which round identically.

// c0, c1, c2, c3 of the Stumpff series at z, as kepler_stumpff forms them.
template <int L>
inline __attribute__((always_inline)) void stumpff_lanes(
    typename lanes<L>::V z, typename lanes<L>::V* c0, typename lanes<L>::V* c1,
    typename lanes<L>::V* c2, typename lanes<L>::V* c3)
{
    typedef typename lanes<L>::V V;
    typedef typename lanes<L>::M M;
    // Quarterings taken, per lane. An infinite z (a lane the caller drops)
    // is left as it is rather than quartered for ever.
    const V inf = V{} + INFINITY;
    M n = {};
    for (M big = magnitude<L>(z) > REDUCE_LIMIT && magnitude<L>(z) < inf; any<L>(big);
         big = magnitude<L>(z) > REDUCE_LIMIT && magnitude<L>(z) < inf) {
        z = big ? z * 0.25 : z;
        n -= big;
    }
    V s5 = INV5 - z * (INV7 - z * (INV9 - z * (INV11 - z * INV13)));
    V s4 = INV4 - z * (INV6 - z * (INV8 - z * (INV10 - z * (INV12 - z * INV14))));
    for (M left = n > 0; any<L>(left); left = n > 0) {
        V s3 = 1.0 / 6.0 - z * s5;
        V s2 = 0.5 - z * s4;
        V s5n = (s5 + s4 + s3 * s2) * 0.0625;
        V s4n = s3 * (2.0 - z * s3) * 0.125;
        s5 = left ? s5n : s5;
        s4 = left ? s4n : s4;
        z = left ? 4.0 * z : z;
        n += left;
    }
    V s3 = 1.0 / 6.0 - z * s5;
    V s2 = 0.5 - z * s4;
    *c3 = s3;
    *c2 = s2;
    *c1 = 1.0 - z * s3;
    *c0 = 1.0 - z * s2;
}

// c0 and G1, G2, G3 at the universal anomaly s (universal_g).
template <int L>
inline __attribute__((always_inline)) void universal_g_lanes(
    typename lanes<L>::V s, typename lanes<L>::V beta, typename lanes<L>::V* c0,
    typename lanes<L>::V* G1, typename lanes<L>::V* G2, typename lanes<L>::V* G3)
{
    typename lanes<L>::V c1, c2, c3;
    stumpff_lanes<L>(beta * (s * s), c0, &c1, &c2, &c3);
    *G1 = s * c1;
    *G2 = (s * s) * c2;
    *G3 = (s * s * s) * c3;
}

// Drifts `count` bodies (1 to L; body l at x + 3l, ...) with their own gm,
// pn and step; the lanes beyond them hold zeros, are handed back and are
// never written. Returns a bit per lane that the lanes did not drift; those
// bodies keep their values. With dx null, as the raw drifts: the compensation
// starts at zero and its residue is dropped.
template <int L>
inline __attribute__((always_inline)) unsigned drift_lanes(double* x, double* dx, double* v,
                                                           double* dv, const double* gm_in,
                                                           const double* pn_in,
                                                           const double* step_in, int count)
{
    typedef typename lanes<L>::V V;
    typedef typename lanes<L>::M M;
    V X[3], DX[3] = {}, W[3], DW[3] = {}, gm, pn, step;
    load_triples(X, x, count);
    load_triples(W, v, count);
    if (dx) {
        load_triples(DX, dx, count);
        load_triples(DW, dv, count);
    }
    load_values(&gm, gm_in, count);
    load_values(&pn, pn_in, count);
    load_values(&step, step_in, count);
    M lane;
    for (int l = 0; l < L; l++)
        lane[l] = l;
    const M beyond = lane >= (int64_t)count;

    const V r2 = X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
    const V r = root(r2);
    const V vsq = W[0] * W[0] + W[1] * W[1] + W[2] * W[2];
    const V eta0 = X[0] * W[0] + X[1] * W[1] + X[2] * W[2];
    const V beta = (2.0 * gm - r * vsq) / r;
    const V dt = step * (1.0 - 1.5 * pn * beta);

    // Lanes the short-step path cannot take: no finite problem, a central
    // mass of zero (the energy form), no motion, a step beyond a period.
    const V inf = V{} + INFINITY;
    M out = !(magnitude<L>(dt) < inf && magnitude<L>(gm) < inf && magnitude<L>(vsq) < inf &&
              magnitude<L>(beta) < inf && magnitude<L>(eta0) < inf && magnitude<L>(r) < inf &&
              r > 0.0);
    out |= gm == 0.0;
    out |= dt == 0.0;
    out |= beyond;
    const V zeta0 = gm - beta * r;
    const M bound = beta > 0.0;
    const V period =
        bound ? KEPLER_TWO_PI * gm / (beta * root(bound ? beta : 1.0)) : DBL_MAX;
    out |= magnitude<L>(dt) > period;
    V s = dt / r;
    const M quick = QUICK_FACTOR * ((gm * s) * (gm * s)) < (r * r) * vsq - eta0 * eta0 ||
                    (bound && zeta0 < 0.0 && magnitude<L>(dt) < QUICK_PERIOD_FRACTION * period);
    out |= !quick;
    if (!any<L>(~out))
        return (1u << L) - 1;

    // The third-order iteration of the short-step path; lanes that have
    // converged keep their value while the others go on.
    {
        const V A = -eta0 / (2.0 * r);
        const V B = zeta0 / (6.0 * r);
        const V s0 = s;
        V s1 = s0 * (1.0 + s0 * (A + s0 * (2.0 * A * A - B)));
        M done = out;
        for (int i = 0; i < QUICK_ITERATIONS && any<L>(~done); i++) {
            V c0, G1, G2, G3;
            universal_g_lanes<L>(done ? 0.0 : s1, beta, &c0, &G1, &G2, &G3);
            V rr = r * c0 + eta0 * G1 + gm * G2;
            V t = r * G1 + eta0 * G2 + gm * G3;
            V rp = eta0 * c0 + zeta0 * G1;
            V rpp = zeta0 * c0 - beta * eta0 * G1;
            V F = dt - t;
            V D = rr * rr - F * rp * 0.5;
            V r3 = rp * (rr * F * 0.5) + rr * D;
            V ds = F * (D * D) / (D * r3 + (rr * rr) * (F * F) * rpp / 6.0);
            V next = s1 + ds;
            s1 = done ? s1 : next;
            done |= magnitude<L>(ds) <= QUICK_TOLERANCE * magnitude<L>(next);
        }
        out |= !done;
        out |= !(magnitude<L>(s1) < inf);
        s = s1;
    }
    if (!any<L>(~out))
        return (1u << L) - 1;

    V c0, G1, G2, G3;
    universal_g_lanes<L>(out ? 0.0 : s, beta, &c0, &G1, &G2, &G3);
    const V rn = r * c0 + eta0 * G1 + gm * G2;
    const V fm1 = -gm * G2 / r;
    const V g = r * G1 + eta0 * G2;
    const V fdot = -gm * G1 / (r * rn);
    const M near_one = magnitude<L>(fm1) <= 0.5 || magnitude<L>(1.0 + fm1) < 0.25;
    const V gdm1 = near_one ? -gm * G2 / rn : (g * fdot - fm1) / (1.0 + fm1);

    // A lane handed back keeps the values it came with.
    V SX[3], SV[3], EX[3], EV[3];
    for (int d = 0; d < 3; d++) {
        V ex = DX[d] + (fm1 * X[d] + g * W[d]);
        V ev = DW[d] + (fdot * X[d] + gdm1 * W[d]);
        V sx = X[d] + ex;
        V sv = W[d] + ev;
        ex = ex - (sx - X[d]);
        ev = ev - (sv - W[d]);
        SX[d] = out ? X[d] : sx;
        SV[d] = out ? W[d] : sv;
        EX[d] = out ? DX[d] : ex;
        EV[d] = out ? DW[d] : ev;
    }
    store_triples(x, SX, count);
    store_triples(v, SV, count);
    if (dx) {
        store_triples(dx, EX, count);
        store_triples(dv, EV, count);
    }
    unsigned left = 0;
    for (int l = 0; l < L; l++)
        if (out[l])
            left |= 1u << l;
    return left;
}

}  // namespace

#endif
