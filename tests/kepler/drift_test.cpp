// Kepler drift: round trips, agreement with an independent two-body solution
// and its invariants, the symplectic determinant, TipToe, the distance range,
// regularised steps with their elapsed time, the compensation transport of
// the simple kernel, and non-finite input.
#include "kepler/kepler.h"
#include "child_process.h"
#include "kepler/two_body_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ref::real;

const double EPS = std::numeric_limits<double>::epsilon();
const double GM_SUN = 0.0002959122082855911;  // AU^3/day^2

// A body with its compensation arrays; the true state is x + dx, v + dv.
struct Body {
    double x[3], dx[3], v[3], dv[3];
};

Body body(const double* x, const double* v)
{
    Body b = {{x[0], x[1], x[2]}, {0, 0, 0}, {v[0], v[1], v[2]}, {0, 0, 0}};
    return b;
}

real norm(const real* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// |(a + da) - want| / |want|, in long double.
double rel_diff(const double* a, const double* da, const real* want)
{
    real d[3];
    for (int i = 0; i < 3; i++)
        d[i] = ((real)a[i] + da[i]) - want[i];
    return (double)(norm(d) / norm(want));
}

const double ZERO[3] = {0, 0, 0};

void compensated(const double* a, const double* da, real* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = (real)a[i] + da[i];
}

// The starting states of the tables, about the Sun: conics given by their
// pericentre distance q (AU), eccentricity and true anomaly, and a
// near-radial escape from 1 AU at 0.03 AU/day.
struct Start {
    const char* name;
    double x[3], v[3];
};

std::vector<Start> starts()
{
    struct Conic {
        const char* name;
        double q, e, nu;
    };
    const Conic conics[] = {
        {"circle", 1.0, 0.0, 0.3},
        {"e 0.5", 0.5, 0.5, 2.0},
        {"e 0.99 near apocentre", 0.01, 0.99, 3.0},
        {"e 0.99 before pericentre", 0.01, 0.99, -0.3},
        {"parabola", 1.0, 1.0, -1.0},
        {"e 1.01", 0.5, 1.01, -1.0},
        {"e 2", 0.5, 2.0, -1.5},
        {"e 10", 0.5, 10.0, -1.0},
    };
    std::vector<Start> out;
    for (const Conic& c : conics) {
        Start st;
        st.name = c.name;
        ref::state_from_elements(GM_SUN, c.q, c.e, c.nu, st.x, st.v);
        out.push_back(st);
    }
    out.push_back(Start{"near-radial escape", {1.0, 0.0, 0.0}, {0.03, 0.001, 0.0}});
    return out;
}

real period_of(const double* x, const double* v, double gm)
{
    ref::Orbit o = ref::orbit_of(x, v, gm);
    return o.beta > 0 ? 2 * ref::PI_L * o.gm / (o.beta * std::sqrt(o.beta)) : 0;
}

// Largest over smallest distance along the reference path of a step: the
// conic's q and Q once a whole period is covered, else sampled in s.
real distance_ratio(const double* x, const double* v, double gm, real dt)
{
    ref::Orbit o = ref::orbit_of(x, v, gm);
    real hsq = o.r0 * o.r0 * o.vsq - o.eta0 * o.eta0;
    if (o.beta > 0 && std::fabs(dt) >= period_of(x, v, gm)) {
        real e = std::sqrt(std::fmax(0.0L, 1 - o.beta * hsq / (o.gm * o.gm)));
        return (1 + e) / (1 - e);
    }
    real s1 = ref::anomaly_of(o, dt), rmin = o.r0, rmax = o.r0;
    for (int k = 1; k <= 512; k++) {
        real r = ref::distance_of(o, s1 * k / 512);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
    }
    return rmax / rmin;
}

TEST(KeplerDrift, RoundTripRestoresTheState)
{
    // A drift by dt then by -dt. Each drift is exact to rounding in its
    // inputs, but the return leg starts from the rounded end state: over many
    // periods a change of the energy in the last place shifts the phase
    // (kappa = |v|·|dt|/|x|), and a leg that starts far out and ends near the
    // centre loses digits in the universal-variable sums in proportion to the
    // square of the distance ratio R. The tolerance is 16·eps·(1 + kappa + R²).
    const double bound_steps[] = {0.001, 0.1, 0.37, 10.7, 123.4};   // periods
    const double unbound_steps[] = {3.0, 300.0, 1e4, 1e5, 1e6};     // days
    for (const Start& st : starts()) {
        const double *x = st.x, *v = st.v;
        real period = period_of(x, v, GM_SUN);
        for (int k = 0; k < 5; k++) {
            double dt = period > 0 ? (double)(bound_steps[k] * period) : unbound_steps[k];
            SCOPED_TRACE(testing::Message() << st.name << ", dt = " << dt);
            Body b = body(x, v);
            kepler_delstep(b.x, b.dx, b.v, b.dv, GM_SUN, dt);
            real x1[3], v1[3];
            compensated(b.x, b.dx, x1);
            compensated(b.v, b.dv, v1);
            kepler_delstep(b.x, b.dx, b.v, b.dv, GM_SUN, -dt);
            real x0[3] = {x[0], x[1], x[2]}, v0[3] = {v[0], v[1], v[2]};
            real kappa = std::max(norm(v0) / norm(x0), norm(v1) / norm(x1)) * std::fabs(dt);
            real R = distance_ratio(x, v, GM_SUN, dt);
            double tol = (double)(16 * EPS * (1 + kappa + R * R));
            double ex = rel_diff(b.x, b.dx, x0), ev = rel_diff(b.v, b.dv, v0);
            EXPECT_LE(ex, tol);
            EXPECT_LE(ev, tol);
        }
    }
}

// Energy, angular momentum and Laplace-Runge-Lenz vector of a state, in long
// double, with the sizes of the terms they are made of: a state exact to
// rounding changes them by rounding of those sizes.
struct Invariants {
    real energy, energy_scale;
    real L[3], L_scale;
    real A[3], A_scale;
};

Invariants invariants(const real* x, const real* v, double gm)
{
    Invariants inv;
    real r = norm(x), vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    inv.energy = vsq / 2 - gm / r;
    inv.energy_scale = vsq / 2 + gm / r;
    inv.L[0] = x[1] * v[2] - x[2] * v[1];
    inv.L[1] = x[2] * v[0] - x[0] * v[2];
    inv.L[2] = x[0] * v[1] - x[1] * v[0];
    inv.L_scale = r * std::sqrt(vsq);
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        inv.A[i] = (v[j] * inv.L[k] - v[k] * inv.L[j]) - gm * x[i] / r;
    }
    inv.A_scale = std::max((real)gm, vsq * r);
    return inv;
}

real vector_change(const real* a, const real* b)
{
    real d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return norm(d);
}

TEST(KeplerDrift, MatchesAnIndependentSolution)
{
    // Steps where the end state is well conditioned: within a few periods of
    // a bound orbit, or leading outwards on an unbound one.
    struct Step {
        const char* start;
        double dt;
    };
    const Step steps[] = {
        {"circle", 3.0},           {"circle", 135.0},         {"circle", -3908.0},
        {"e 0.5", 0.3},            {"e 0.5", 135.0},          {"e 0.5", -3908.0},
        {"e 0.99 near apocentre", 36.5},                      {"e 0.99 near apocentre", 135.0},
        {"e 0.99 before pericentre", 0.36},                   {"e 0.99 before pericentre", 3.6},
        {"parabola", 3.0},         {"parabola", 1e4},         {"parabola", 1e5},
        {"e 1.01", 300.0},         {"e 1.01", 1e6},
        {"e 2", 3.0},              {"e 2", 1e4},              {"e 2", 1e6},
        {"e 10", 300.0},           {"e 10", 1e6},
        {"near-radial escape", 1e4}, {"near-radial escape", 1e6},
    };
    std::vector<Start> all = starts();
    for (const Step& step : steps) {
        const Start* st = nullptr;
        for (const Start& candidate : all)
            if (std::string(candidate.name) == step.start)
                st = &candidate;
        ASSERT_NE(st, nullptr) << step.start;
        SCOPED_TRACE(testing::Message() << st->name << ", dt = " << step.dt);
        Body b = body(st->x, st->v);
        kepler_delstep(b.x, b.dx, b.v, b.dv, GM_SUN, step.dt);
        real xr[3], vr[3];
        ref::drift(st->x, st->v, GM_SUN, step.dt, xr, vr);
        double ex = rel_diff(b.x, b.dx, xr), ev = rel_diff(b.v, b.dv, vr);
        EXPECT_LE(ex, 1e-13);
        EXPECT_LE(ev, 1e-13);

        real x0[3] = {st->x[0], st->x[1], st->x[2]}, v0[3] = {st->v[0], st->v[1], st->v[2]};
        real x1[3], v1[3];
        compensated(b.x, b.dx, x1);
        compensated(b.v, b.dv, v1);
        Invariants i0 = invariants(x0, v0, GM_SUN), i1 = invariants(x1, v1, GM_SUN);
        double dE = (double)(std::fabs(i1.energy - i0.energy) /
                             std::max(i0.energy_scale, i1.energy_scale));
        double dL = (double)(vector_change(i1.L, i0.L) / std::max(i0.L_scale, i1.L_scale));
        double dA = (double)(vector_change(i1.A, i0.A) / std::max(i0.A_scale, i1.A_scale));
        EXPECT_LE(dE, 5e-15);
        EXPECT_LE(dL, 5e-15);
        EXPECT_LE(dA, 5e-15);
    }
}

TEST(KeplerDrift, LagrangeDeterminantIsOne)
{
    // From x0 = (1, 0, 0), v0 = (0, w, 0) the new state is x1 = (f, g·w, 0),
    // v1 = (fdot, gdot·w, 0), so f·gdot - fdot·g is the z angular momentum of
    // the compensated new state over w. Steps cover both sides of
    // |f - 1| = 0.5. The bound is that of the Stumpff functions themselves,
    // whose duplication leaves up to about 10 eps towards a whole revolution.
    struct Case {
        const char* name;
        double gm, dt_max;
    };
    const Case cases[] = {
        {"circle", 1.0, 6.5},
        {"ellipse e = 1/3", 0.75, 12.0},
        {"ellipse e = 2/3", 0.6, 20.0},
        {"hyperbola e = 3", 0.25, 50.0},
    };
    const double w = 1.0;
    for (const Case& c : cases) {
        int below = 0, above = 0;
        for (int k = 1; k <= 400; k++) {
            double dt = c.dt_max * k / 400.0;
            SCOPED_TRACE(testing::Message() << c.name << ", dt = " << dt);
            double x0[3] = {1, 0, 0}, v0[3] = {0, w, 0};
            Body b = body(x0, v0);
            kepler_delstep(b.x, b.dx, b.v, b.dv, c.gm, dt);
            real x1[3], v1[3];
            compensated(b.x, b.dx, x1);
            compensated(b.v, b.dv, v1);
            real f = x1[0], g = x1[1] / w, fdot = v1[0], gdot = v1[1] / w;
            real det = f * gdot - fdot * g;
            real size = std::fabs(f * gdot) + std::fabs(fdot * g);
            EXPECT_LE((double)(std::fabs(det - 1) / size), 64 * EPS);
            (std::fabs(f - 1) <= 0.5 ? below : above)++;
        }
        EXPECT_GT(below, 0) << c.name;
        EXPECT_GT(above, 0) << c.name;
    }
}

TEST(KeplerDrift, VelocityStaysExactWhereFVanishes)
{
    // One and three quarter turns of a circle, f = cos(dt) of about 1e-8:
    // forming gdot from the determinant would divide by f.
    for (double turns : {0.25, 0.75}) {
        SCOPED_TRACE(turns);
        double x0[3] = {1, 0, 0}, v0[3] = {0, 1, 0};
        const double dt = 6.283185307179586 * turns * (1 + 1e-8);
        Body b = body(x0, v0);
        kepler_delstep(b.x, b.dx, b.v, b.dv, 1.0, dt);
        real xr[3], vr[3];
        ref::drift(x0, v0, 1.0, dt, xr, vr);
        EXPECT_LE(rel_diff(b.x, b.dx, xr), 64 * EPS);
        EXPECT_LE(rel_diff(b.v, b.dv, vr), 64 * EPS);
    }
}

// Two-part beta = 2·gm/|x + dx| - |v + dv|² of a compensated state, in
// long double.
real beta_of(const Body& b, double gm)
{
    real x[3], v[3];
    compensated(b.x, b.dx, x);
    compensated(b.v, b.dv, v);
    return 2 * gm / norm(x) - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Sets kepler_tiptoe for one test and clears it afterwards, whatever happens.
struct TipToe : ::testing::Test {
    void TearDown() override { kepler_tiptoe = 0; }
};

TEST_F(TipToe, KeepsTheTwoPartBetaOverManyDrifts)
{
    // An e = 0.9 orbit drifted 200 times by 1/37.3 of its period, through
    // pericentre several times. Without TipToe beta wanders by rounding of
    // each drift (order 1e-13 after 200); with it, each drift restores it.
    double x[3], v[3];
    ref::state_from_elements(GM_SUN, 0.1, 0.9, 2.5, x, v);
    double dt = (double)(period_of(x, v, GM_SUN) / 37.3);
    real change[2];
    for (int tiptoe = 0; tiptoe < 2; tiptoe++) {
        kepler_tiptoe = tiptoe;
        Body b = body(x, v);
        real beta0 = beta_of(b, GM_SUN);
        for (int k = 0; k < 200; k++)
            kepler_delstep(b.x, b.dx, b.v, b.dv, GM_SUN, dt);
        change[tiptoe] = std::fabs(beta_of(b, GM_SUN) / beta0 - 1);
    }
    EXPECT_LE(change[1], 1e-15);
    EXPECT_GT(change[0], 1e-15);
}

TEST_F(TipToe, SimpleKernelKeepsTheTwoPartBetaToo)
{
    double x[3], v[3];
    ref::state_from_elements(GM_SUN, 0.1, 0.9, 2.5, x, v);
    double dt = (double)(period_of(x, v, GM_SUN) / 37.3);
    kepler_tiptoe = 1;
    Body b = body(x, v);
    real beta0 = beta_of(b, GM_SUN);
    for (int k = 0; k < 200; k++)
        kepler_dstep(b.x, b.v, b.dx, b.dv, GM_SUN, dt);
    EXPECT_LE(std::fabs(beta_of(b, GM_SUN) / beta0 - 1), 1e-15);
}

TEST(KeplerDrift, DistanceRange)
{
    // Turning-point distances from the state in long double: q = h²/(gm·(1 + e)),
    // Q = 2a - q.
    struct Case {
        const char* name;
        double gm;
        double x[3], v[3];
        double dt;
        char expect;  // 'q': pericentre passed, 'Q': apocentre passed, 'e': end distances
    };
    double e5_before[3], e5_before_v[3], e5_after[3], e5_after_v[3], h2[3], h2_v[3];
    ref::state_from_elements(GM_SUN, 0.5, 0.5, -0.5, e5_before, e5_before_v);
    ref::state_from_elements(GM_SUN, 0.5, 0.5, 2.5, e5_after, e5_after_v);
    ref::state_from_elements(GM_SUN, 0.5, 2.0, -0.8, h2, h2_v);
#define STATE(n) {n[0], n[1], n[2]}, {n##_v[0], n##_v[1], n##_v[2]}
    const Case cases[] = {
        {"ellipse through pericentre", GM_SUN, STATE(e5_before), 60.0, 'q'},
        {"ellipse through apocentre", GM_SUN, STATE(e5_after), 200.0, 'Q'},
        {"ellipse back through pericentre", GM_SUN, STATE(e5_after), -150.0, 'q'},
        {"ellipse, no turning point", GM_SUN, STATE(e5_before), 5.0, 'e'},
        {"hyperbola through pericentre", GM_SUN, STATE(h2), 100.0, 'q'},
        {"parabola through pericentre", 1.0, {1, 0, 0}, {-1, 0, 1}, 2.0, 'q'},
        // Starting at pericentre, x·v = 0: the start itself is the nearest
        // point and the end the farthest.
        {"ellipse from pericentre", 1.0, {1, 0, 0}, {0, 1.25, 0}, 0.5, 'e'},
        {"hyperbola from pericentre", 1.0, {1, 0, 0}, {0, 2, 0}, 3.0, 'e'},
    };
#undef STATE
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ref::Orbit o = ref::orbit_of(c.x, c.v, c.gm);
        real hsq = o.r0 * o.r0 * o.vsq - o.eta0 * o.eta0;
        real e = std::sqrt(std::fmax(0.0L, 1 - o.beta * hsq / (o.gm * o.gm)));
        real q = hsq / (o.gm * (1 + e)), Q = 2 * o.gm / o.beta - q;
        real xr[3], vr[3];
        ref::drift(c.x, c.v, c.gm, c.dt, xr, vr);
        real r0 = o.r0, r1 = norm(xr);
        real want_min = std::min(r0, r1), want_max = std::max(r0, r1);
        if (c.expect == 'q')
            want_min = q;
        if (c.expect == 'Q')
            want_max = Q;

        Body b = body(c.x, c.v);
        double rmin = -1, rmax = -1;
        kepler_delmmstep(b.x, b.v, b.dx, b.dv, &rmin, &rmax, c.gm, c.dt);
        EXPECT_LE(std::fabs(rmin / want_min - 1), 1e-14) << rmin << " vs " << (double)want_min;
        EXPECT_LE(std::fabs(rmax / want_max - 1), 1e-14) << rmax << " vs " << (double)want_max;

        // The raw form gives the same range and the same state.
        double x[3] = {c.x[0], c.x[1], c.x[2]}, v[3] = {c.v[0], c.v[1], c.v[2]};
        double raw_min = -1, raw_max = -1;
        kepler_raw_mmstep(x, v, &raw_min, &raw_max, c.gm, c.dt);
        EXPECT_EQ(raw_min, rmin);
        EXPECT_EQ(raw_max, rmax);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(x[i], b.x[i]);
            EXPECT_EQ(v[i], b.v[i]);
        }
    }
}

TEST(KeplerDrift, OrbitTypeIsThatOfTheStart)
{
    struct Case {
        const char* name;
        double gm, vy;
        int type;
    };
    const Case cases[] = {
        {"bound", 1.0, 1.0, 1},
        {"parabolic, beta exactly 0", 0.5, 1.0, 0},
        {"unbound", 0.25, 1.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x[3] = {1, 0, 0}, v[3] = {0, c.vy, 0}, dx[3] = {0, 0, 0}, dv[3] = {0, 0, 0};
        EXPECT_EQ(kepler_delstep(x, dx, v, dv, c.gm, 0.7), c.type);
        EXPECT_EQ(kepler_raw_dstep(x, v, c.gm, -0.7), c.type);
        EXPECT_EQ(kepler_dstep(x, v, dx, dv, c.gm, 0.3), c.type);
    }
}

TEST(KeplerDrift, RegularisedStepsReportTheirElapsedTime)
{
    // A step of the universal anomaly s: the state moves to the reference
    // state at s, and the elapsed time is t(s) of the reference.
    double x0[3], v0[3];
    ref::state_from_elements(GM_SUN, 0.3, 0.6, 1.0, x0, v0);
    const double ds = 7.5;
    real xr[3], vr[3], xl[3] = {x0[0], x0[1], x0[2]}, vl[3] = {v0[0], v0[1], v0[2]};
    ref::move(xl, vl, GM_SUN, ds, xr, vr);
    real want_t = ref::time_of(ref::orbit_of(x0, v0, GM_SUN), ds);

    double x[3] = {x0[0], x0[1], x0[2]}, v[3] = {v0[0], v0[1], v0[2]}, t = -1;
    EXPECT_EQ(kepler_regstep_raw(x, v, &t, GM_SUN, ds), 1);
    EXPECT_LE(std::fabs(t / want_t - 1), 4 * EPS);
    EXPECT_LE(rel_diff(x, ZERO, xr), 8 * EPS);

    Body b = body(x0, v0);
    t = -1;
    EXPECT_EQ(kepler_dregstep(b.x, b.v, b.dx, b.dv, &t, GM_SUN, ds), 1);
    EXPECT_LE(std::fabs(t / want_t - 1), 4 * EPS);
    EXPECT_LE(rel_diff(b.x, b.dx, xr), 8 * EPS);
    EXPECT_LE(rel_diff(b.v, b.dv, vr), 8 * EPS);

    // The time may be left out.
    EXPECT_EQ(kepler_regstep_raw(x, v, nullptr, GM_SUN, ds), 1);
    EXPECT_EQ(kepler_dregstep(b.x, b.v, b.dx, b.dv, nullptr, GM_SUN, ds), 1);
}

TEST(KeplerDrift, EregstepKeepsTheEllipseOfItsBindingEnergy)
{
    // With the binding energy Eb the orbit through the state has
    // gm = r·(v²/2 + Eb); the step keeps that gm and Eb, moves along that
    // ellipse and adds the elapsed time to *t.
    double x[3] = {0.8, -0.3, 0.2}, v[3] = {0.004, 0.015, -0.002};
    const double Eb = 2e-4, ds = 30.0;
    ref::Orbit o = ref::orbit_of(x, v, 1.0);
    real gm = o.r0 * (o.vsq / 2 + Eb);
    real xl[3] = {x[0], x[1], x[2]}, vl[3] = {v[0], v[1], v[2]}, xr[3], vr[3];
    ref::move(xl, vl, gm, ds, xr, vr);
    real want_t = ref::time_of(ref::orbit_of(xl, vl, gm), ds);

    double t = 100.0;
    EXPECT_EQ(kepler_Eregstep(x, v, &t, Eb, ds), 1);
    EXPECT_LE(std::fabs((t - 100.0) / want_t - 1), 1e-14);
    EXPECT_LE(rel_diff(x, ZERO, xr), 8 * EPS);
    EXPECT_LE(rel_diff(v, ZERO, vr), 8 * EPS);
    real x1[3] = {x[0], x[1], x[2]}, v1[3] = {v[0], v[1], v[2]};
    ref::Orbit o1 = ref::orbit_of(x1, v1, 1.0);
    EXPECT_LE(std::fabs((gm / o1.r0 - o1.vsq / 2) / Eb - 1), 1e-13);

    // Unbound and parabolic binding energies give their orbit types.
    EXPECT_EQ(kepler_Eregstep(x, v, &t, -Eb, 1.0), -1);
    EXPECT_EQ(kepler_Eregstep(x, v, &t, 0.0, 1.0), 0);
}

TEST(KeplerDrift, PostNewtonianFactorScalesTheStep)
{
    // h = step·(1 - 1.5·pn·beta), for the motion and for the elapsed time.
    double x0[3], v0[3];
    ref::state_from_elements(GM_SUN, 0.3, 0.2, 1.0, x0, v0);
    ref::Orbit o = ref::orbit_of(x0, v0, GM_SUN);
    const double pn = 1e-3, step = 20.0;
    real h = step * (1 - 1.5L * pn * o.beta);
    real xr[3], vr[3];
    ref::drift(x0, v0, GM_SUN, h, xr, vr);
    Body b = body(x0, v0);
    kepler_delpnstep(b.x, b.dx, b.v, b.dv, GM_SUN, pn, step);
    EXPECT_LE(rel_diff(b.x, b.dx, xr), 8 * EPS);
    EXPECT_LE(rel_diff(b.v, b.dv, vr), 8 * EPS);
    double x[3] = {x0[0], x0[1], x0[2]}, v[3] = {v0[0], v0[1], v0[2]};
    kepler_raw_pnstep(x, v, GM_SUN, pn, step);
    EXPECT_LE(rel_diff(x, ZERO, xr), 8 * EPS);

    // Regularised: s = step·(1 - 1.5·pn·beta) moves the body and times it.
    real sl = step / 50.0 * (1 - 1.5L * pn * o.beta);
    real xl[3] = {x0[0], x0[1], x0[2]}, vl[3] = {v0[0], v0[1], v0[2]};
    ref::move(xl, vl, GM_SUN, sl, xr, vr);
    b = body(x0, v0);
    double t = 0;
    kepler_step_general(b.x, b.dx, b.v, b.dv, &t, nullptr, nullptr, GM_SUN, pn, 0.0, step / 50.0);
    EXPECT_LE(std::fabs(t / ref::time_of(o, sl) - 1), 4 * EPS);
    EXPECT_LE(rel_diff(b.x, b.dx, xr), 8 * EPS);
}

TEST(KeplerDrift, SimpleKernelCarriesTheCompensationThroughTheFlow)
{
    // x + dx and v + dv is the true state; dx, dv are made large (1e-9 of the
    // state) so that dropping or mistransporting them shows. After the step
    // x + dx must be the drift of the true state, to first order in dx.
    double x0[3], v0[3];
    ref::state_from_elements(GM_SUN, 0.4, 0.7, -2.0, x0, v0);
    for (double dt : {3.0, 200.0, -500.0}) {
        SCOPED_TRACE(dt);
        Body b = body(x0, v0);
        const double tilt_x[3] = {0.7e-9, -0.4e-9, 1.1e-9}, tilt_v[3] = {-0.9e-11, 0.5e-11, 0.3e-11};
        for (int i = 0; i < 3; i++) {
            b.dx[i] = tilt_x[i];
            b.dv[i] = tilt_v[i];
        }
        real xt[3], vt[3], xr[3], vr[3];
        compensated(b.x, b.dx, xt);
        compensated(b.v, b.dv, vt);
        ref::drift(xt, vt, GM_SUN, dt, xr, vr);
        kepler_dstep(b.x, b.v, b.dx, b.dv, GM_SUN, dt);
        EXPECT_LE(rel_diff(b.x, b.dx, xr), 1e-14);
        EXPECT_LE(rel_diff(b.v, b.dv, vr), 1e-14);
    }
}

TEST(KeplerDrift, NonFiniteInputGivesNaNWithoutHanging)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x0, dt;
        bool regularised;
    };
    const Case cases[] = {
        {"infinite step", 1.0, inf, false},
        {"NaN step", 1.0, nan, false},
        {"infinite position", inf, 1.0, false},
        {"NaN position", nan, 1.0, false},
        {"infinite regularised step", 1.0, inf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult res = run_in_child([&c] {
            alarm(5);
            double x[3] = {c.x0, 0.2, 0}, v[3] = {0.1, 1, 0}, dx[3] = {0, 0, 0}, dv[3] = {0, 0, 0};
            double t = 0;
            if (c.regularised)
                kepler_step_general(x, dx, v, dv, &t, nullptr, nullptr, 1.0, 0.0, 0.0, c.dt);
            else
                kepler_delstep(x, dx, v, dv, 1.0, c.dt);
            std::printf("%s", std::isnan(x[1]) && std::isnan(v[1]) ? "nan" : "number");
        });
        EXPECT_FALSE(res.signaled) << "signal " << res.signal;
        EXPECT_EQ(res.out, "nan");
    }
}

}  // namespace
