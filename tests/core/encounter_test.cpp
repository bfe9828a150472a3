// Close encounters: the pair test, the level search, equivalence with the
// plain map when no pair comes close, and accuracy through a real encounter.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

TEST(Encounter, PairTest)
{
    struct Case {
        const char* name;
        double d0[3], w0[3], d1[3], w1[3];
        double R2;
        int expected;
    };
    const Case cases[] = {
        {"separating from inside", {0.5, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, 1.0, 1},
        {"separating from outside", {1.5, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, 1.0, 0},
        {"approaching, ends inside", {3, 0, 0}, {-1, 0, 0}, {0.5, 0, 0}, {-1, 0, 0}, 1.0, 1},
        {"approaching, ends outside", {5, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {-1, 0, 0}, 1.0, 0},
        {"passing through, chord within", {-2, 0.5, 0}, {1, 0, 0}, {2, 0.5, 0}, {1, 0, 0}, 1.0, 1},
        {"passing by, chord far", {-2, 3, 0}, {1, 0, 0}, {2, 3, 0}, {1, 0, 0}, 1.0, 0},
        {"no relative motion, inside", {0.5, 0, 0}, {0, 0, 0}, {0.5, 0, 0}, {0, 0, 0}, 1.0, 1},
        {"no relative motion, outside", {1.5, 0, 0}, {0, 0, 0}, {1.5, 0, 0}, {0, 0, 0}, 1.0, 0},
        // The chord passes at 1.2 but the relative orbit bends in to 0.7.
        {"curved path within", {-2, 1.2, 0}, {1, -0.5, 0}, {2, 1.2, 0}, {1, 0.5, 0}, 1.0, 1},
        // The bend brings the chord's closest point at 1.2 in to 1.1, where
        // min(p2, m2) - |p2 - m2| = 0.98 lies just inside.
        {"curved path just within", {-2, 1.2, 0}, {1, -0.1, 0}, {2, 1.2, 0}, {1, 0.1, 0}, 1.0, 1},
        // A short chord whose closest point, at 1.2, is nearer than its
        // start by less than half the margin to the radius (1.44 - 2 x 0.2025
        // > 1): refused before the bend, which would bring it in to 0.7.
        {"short chord far outside", {-0.45, 1.2, 0}, {0, -0.5, 0}, {0.45, 1.2, 0}, {0, 0.5, 0}, 1.0, 0},
        // Touching the radius is not coming within it.
        {"chord grazing the radius", {-2, 1, 0}, {1, 0, 0}, {2, 1, 0}, {1, 0, 0}, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enc_pair_test(c.d0, c.w0, c.d1, c.w1, c.R2, 4.0), c.expected);
    }
}

// A pair that starts inside its radius by the margin passes the pair test
// whatever it does over the step: separating, passing through, approaching
// almost to contact, crawling or flying off, with any bending.
TEST(Encounter, PairStartingWellInsidePassesWhateverItsEnd)
{
    std::mt19937_64 rng(2718);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto direction = [&](double* d) {
        double n2;
        do {
            for (int k = 0; k < 3; k++)
                d[k] = unit(rng);
            n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        } while (n2 > 1.0 || n2 < 1e-4);
        for (int k = 0; k < 3; k++)
            d[k] /= std::sqrt(n2);
    };
    for (double R2 : {1e-30, 1e-6, 1.0, 1e12})
        for (double move : {1e-14, 1e-3, 0.5, 1.0, 1.999, 2.0, 50.0, 1e8})
            for (int k = 0; k < 400; k++) {
                double d0[3], D[3], w0[3], w1[3], d1[3];
                direction(d0);
                direction(D);
                // Half of the motions point back along d0, so that the pair
                // approaches throughout or passes through.
                if (k % 2)
                    for (int c = 0; c < 3; c++)
                        D[c] = -d0[c] + 0.01 * D[c];
                direction(w0);
                direction(w1);
                const double r0 = std::sqrt(R2 - 2 * ENC_STAY_MARGIN * R2);
                for (int c = 0; c < 3; c++) {
                    d0[c] *= r0;
                    d1[c] = d0[c] + move * r0 * D[c];
                    w0[c] *= r0;
                    w1[c] *= 1e3 * r0;
                }
                ASSERT_EQ(enc_pair_test(d0, w0, d1, w1, R2, 1.0), 1)
                    << "R2 " << R2 << " move " << move << " case " << k;
            }
}

// The drift of a list of bodies gives each listed moving body the bits of
// its own raw Kepler drift (between two central shifts with the terms
// around the drift), whether the list fits one block of the lane drift or
// spans several, and leaves every other body as it was.
TEST(Encounter, ListedDriftIsEachBodysOwnDrift)
{
    const double G = 0.0002959122082855911;
    const int N = 41;
    std::vector<double> x(3 * N, 0.0), v(3 * N, 0.0), m(N, 1e-7);
    m[0] = 1.0;
    for (int i = 1; i < N; i++) {
        const double a = 1.0 + 0.1 * i, phase = 2.4 * i, speed = std::sqrt(G / a) * 1.05;
        x[3 * i] = a * std::cos(phase);
        x[3 * i + 1] = a * std::sin(phase);
        x[3 * i + 2] = 0.01 * a * std::sin(i);
        v[3 * i] = -speed * std::sin(phase);
        v[3 * i + 1] = speed * std::cos(phase);
    }
    std::vector<int32_t> thirds = {0}, all_but_five = {0};
    for (int i = 1; i < N; i++) {
        if (i % 3 == 1)
            thirds.push_back(i);
        if (i != 5)
            all_but_five.push_back(i);
    }
    thirds[0] = (int32_t)thirds.size() - 1;
    all_but_five[0] = (int32_t)all_but_five.size() - 1;
    struct Case {
        const char* name;
        uint32_t hopts;
        int fixH;
    };
    const Case cases[] = {{"bodycentric", ZRV_HOPT_BODYCENTRIC, 0},
                          {"post-Newtonian", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN, 0},
                          {"modified", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED, 0},
                          {"Jacobi", ZRV_HOPT_JACOBI, 0},
                          {"fixed HWPs", ZRV_HOPT_BODYCENTRIC, 1},
                          {"terms around the drift", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ENC_TERMS, 0}};
    const std::vector<int32_t>* lists[] = {&thirds, &all_but_five, nullptr};
    const double dt = 7.5;
    for (const Case& c : cases)
        for (const std::vector<int32_t>* list : lists) {
            SCOPED_TRACE(testing::Message() << c.name << ", list of "
                                            << (list ? (*list)[0] : N - 1));
            InitParams p;
            p.x = x.data();
            p.v = v.data();
            p.m = m.data();
            p.NH = 3;
            p.NL = N - 3;
            p.fixH = c.fixH;
            p.G = G;
            p.c = 173.1446326846569;
            p.hopts = c.hopts;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            std::vector<double> xs = x, vs = v, xe = x, ve = v;
            enc_drift(xs.data(), vs.data(), list ? list->data() : nullptr, sys, dt);
            std::vector<int> listed(N, list ? 0 : 1);
            if (list)
                for (int a = 1; a <= (*list)[0]; a++)
                    listed[(*list)[a]] = 1;
            // With the terms around the drift, the listed bodies move by
            // dt/2 times the momentum of all bodies over the central mass before
            // and after it.
            auto shift = [&]() {
                double P[3] = {0, 0, 0};
                for (int j = 1; j < N; j++)
                    for (int d = 0; d < 3; d++)
                        P[d] += m[j] * ve[3 * j + d];
                for (int i = 1; i < N; i++)
                    for (int d = 0; d < 3 && listed[i]; d++)
                        xe[3 * i + d] += dt / 2 / m[0] * P[d];
            };
            const bool around = (c.hopts & ZRV_HOPT_ENC_TERMS) != 0;
            if (around)
                shift();
            for (int i = c.fixH ? 3 : 1; i < N; i++) {
                if (!listed[i])
                    continue;
                double gm, pn, ti = dt;
                if ((c.hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
                    kepler_problem_jacobi(sys, i, &gm, &pn);
                else
                    kepler_problem_bodycentric(sys, i, dt, &gm, &pn, &ti);
                if (pn != 0.0)
                    kepler_raw_pnstep(&xe[3 * i], &ve[3 * i], gm, pn, ti);
                else
                    kepler_raw_dstep(&xe[3 * i], &ve[3 * i], gm, ti);
            }
            if (around)
                shift();
            for (int k = 0; k < 3 * N; k++) {
                ASSERT_EQ(xs[k], xe[k]) << "body " << k / 3;
                ASSERT_EQ(vs[k], ve[k]) << "body " << k / 3;
            }
            zrv_free(sys);
        }
}

TEST(Encounter, LevelSearch)
{
    // Bodies: 0 central, 1 and 2 HWPs, 3 and 4 LWPs close to each other.
    const int NH = 3, NM = 5;
    std::vector<double> xa = {0, 0, 0, 1, 0, 0, 1.08, 0, 0, 5, 0, 0, 5.001, 0, 0};
    std::vector<double> v(15, 0.0);
    std::vector<double> renc = {0, 0.05, 0.05, 0.05, 0.05};
    std::vector<uint8_t> row(NM, 1), next(NM, 7);
    // 1 and 2 at 0.08 = 0.8 R: flagged at level 0, not at level 1.
    EXPECT_EQ(enc_levels(next.data(), row.data(), xa.data(), v.data(), xa.data(), v.data(),
                         renc.data(), 1.0, 0, NH, NM), 1);
    EXPECT_EQ(next, (std::vector<uint8_t>{0, 1, 1, 0, 0}));  // LWP pair never tested
    EXPECT_EQ(enc_levels(next.data(), row.data(), xa.data(), v.data(), xa.data(), v.data(),
                         renc.data(), 1.0, 1, NH, NM), 0);
    EXPECT_EQ(next, (std::vector<uint8_t>(NM, 0)));
    // Two massive bodies only: nothing to test.
    EXPECT_EQ(enc_levels(next.data(), row.data(), xa.data(), v.data(), xa.data(), v.data(),
                         renc.data(), 1.0, 0, 2, 2), 0);
}

zrv_system* make_enc(const OuterSolar& sol, uint32_t hopts, double dz, int enc, double radius)
{
    std::vector<double> renc(sol.N, radius);
    InitParams p = sol.params();
    p.enc = enc;
    p.renc = renc.data();
    p.dzH = p.dzZ = dz;
    p.hopts = hopts;
    return init_system(p);
}

// With radii too small for any pair, the encounter map is the plain map.
TEST(Encounter, NoPairMeansThePlainMap)
{
    OuterSolar sol;
    for (uint32_t word : {1u, 2u, 5u, 2u | 0x380u}) {
        SCOPED_TRACE(word);
        zrv_system* plain = make_enc(sol, word, 10.0, 0, 0.0);
        zrv_system* enc = make_enc(sol, word, 10.0, 1, 1e-3);
        ASSERT_NE(enc, nullptr);
        for (int k = 0; k < 500; k++) {
            zrv_step(plain);
            zrv_step(enc);
        }
        double *xp, *vp, *xe, *ve;
        zrv_energy(nullptr, &xp, &vp, plain);
        zrv_energy(nullptr, &xe, &ve, enc);
        for (int i = 3; i < 3 * sol.N; i++) {
            EXPECT_NEAR(xe[i], xp[i], 1e-12 * 30);
            EXPECT_NEAR(ve[i], vp[i], 1e-12 * 0.007);
        }
        zrv_free(enc);
        zrv_free(plain);
    }
}

// Two planets on crossing orbits meet at a small fraction of an AU. The
// encounter integrator at a 10-day step must follow a fine-step plain
// integration through the encounter, which a plain 10-day step cannot.
TEST(Encounter, FollowsAFineIntegrationThroughAnEncounter)
{
    const double G = 0.0002959122082855911;
    // Two Earth-mass planets meet at t = 100 days, 0.005 AU apart, with a
    // relative speed of a fifth of the orbital speed; their initial states
    // are their heliocentric orbits taken back by 100 days.
    std::vector<double> m = {1.0, 3e-6, 3e-6};
    double vc = std::sqrt(G);
    double x1[3] = {1, 0, 0}, v1[3] = {0, vc, 0};
    double x2[3] = {1, 0, 0.005}, v2[3] = {0.2 * vc, 0.98 * vc, 0.0};
    kepler_raw_dstep(x1, v1, G, -100.0);
    kepler_raw_dstep(x2, v2, G, -100.0);
    std::vector<double> x = {0, 0, 0, x1[0], x1[1], x1[2], x2[0], x2[1], x2[2]};
    std::vector<double> v = {0, 0, 0, v1[0], v1[1], v1[2], v2[0], v2[1], v2[2]};
    auto run = [&](uint32_t hopts, double dz, int enc, double span) {
        std::vector<double> renc = {0, 0.05, 0.05};
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 3;
        p.enc = enc;
        p.renc = renc.data();
        p.G = G;
        p.dzH = p.dzZ = dz;
        p.hopts = hopts;
        zrv_system* sys = init_system(p);
        double *xs, *vs;
        double E0 = zrv_energy(nullptr, &xs, &vs, sys);
        double worst = 0, closest = 1e9;
        long steps = std::lround(span / dz);
        for (long k = 0; k < steps; k++) {
            zrv_step(sys);
            double E = zrv_energy(nullptr, &xs, &vs, sys);
            worst = std::fmax(worst, std::fabs((E - E0) / E0));
            double d = std::hypot(xs[3] - xs[6], std::hypot(xs[4] - xs[7], xs[5] - xs[8]));
            closest = std::fmin(closest, d);
        }
        std::vector<double> out(xs, xs + 9);
        zrv_free(sys);
        return std::make_pair(out, std::make_pair(worst, closest));
    };
    for (uint32_t word : {1u, 2u}) {
        SCOPED_TRACE(word);
        auto fine = run(word, 0.01, 0, 200.0);
        auto coarse = run(word, 10.0, 0, 200.0);
        auto enc = run(word, 10.0, 1, 200.0);
        ASSERT_LT(fine.second.second, 0.02);  // there is a close approach
        double err_enc = 0, err_coarse = 0;
        for (int i = 3; i < 9; i++) {
            err_enc = std::fmax(err_enc, std::fabs(enc.first[i] - fine.first[i]));
            err_coarse = std::fmax(err_coarse, std::fabs(coarse.first[i] - fine.first[i]));
        }
        EXPECT_LT(err_enc, 2e-4);
        EXPECT_LT(err_enc * 20, err_coarse);
        EXPECT_LT(enc.second.first * 20, coarse.second.first);
    }
}

// The deepest level refines no further; its kick carries pairs inside its
// radius in full, like the unweighted pair kick.
TEST(Encounter, DeepestLevelKeepsTheFullAttraction)
{
    OuterSolar sol;
    zrv_system* sys = make_enc(sol, 1, 10.0, 1, 1.0);
    ASSERT_NE(sys, nullptr);
    std::vector<double> x(3 * sol.N, 0.0), v(3 * sol.N, 0.0), vref(3 * sol.N, 0.0);
    for (int i = 1; i < sol.N; i++)
        x[3 * i] = 10.0 * i;
    const double r = std::ldexp(1.0, -20);  // exact: bodies far inside 0.7^27 of R = 2
    x[3 * 2] = x[3 * 1] + r;
    std::vector<uint8_t> flags(sol.N, 0);
    flags[1] = flags[2] = 1;
    enc_pair_accel(x.data(), v.data(), flags.data(), ENC_MAX_LEVEL, sys, 1.0);
    double expected = sol.G * sol.m[1] / (r * r);  // G m1 / r^2 over unit time
    EXPECT_NEAR(-v[3 * 2], expected, 1e-14 * expected);  // towards body 1
    zrv_free(sys);
}

// Both changeover functions rise from 0 to 1 and satisfy
// K(x, y) + K(y - x, y) = 1, on which the sharing between levels relies;
// their slopes at the midpoint are 30/16 (polynomial) and 2/(1.5 y)
// (exponential), from their closed forms.
TEST(Encounter, ChangeoverFunctions)
{
    struct Case {
        const char* name;
        double (*K)(double, double);
        double mid_slope;  // dK/dx at x = y/2, for y = 1
    };
    const Case cases[] = {
        {"polynomial", changeover_poly, 30.0 / 16.0},
        {"exponential", changeover_exp, 2.0 / 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double y : {1.0, 0.3, 7.5}) {
            EXPECT_EQ(c.K(0.0, y), 0.0);
            EXPECT_NEAR(c.K(y, y), 1.0, 1e-15);
            EXPECT_NEAR(c.K(0.5 * y, y), 0.5, 1e-15);
            for (double u : {0.01, 0.2, 0.37, 0.5, 0.81, 0.99})
                EXPECT_NEAR(c.K(u * y, y) + c.K(y - u * y, y), 1.0, 1e-14) << u;
        }
        const double e = 1e-6;
        double slope = (c.K(0.5 + e, 1.0) - c.K(0.5 - e, 1.0)) / (2 * e);
        EXPECT_NEAR(slope, c.mid_slope, 1e-8);
    }
}

// A pair inside its encounter radius is shared between the two levels whose
// shells enclose it, with weights that add up to one: at 0.85 R (halfway
// between R and 0.7 R) each of levels 0 and 1 carries exactly half, at
// 0.595 R (halfway between 0.7 R and 0.49 R) levels 1 and 2 do.
TEST(Encounter, ShellWeightsShareAPair)
{
    OuterSolar sol;
    zrv_system* sys = make_enc(sol, 1, 10.0, 1, 1.0);
    ASSERT_NE(sys, nullptr);
    const double R = 2.0;  // both radii 1
    std::vector<uint8_t> flags(sol.N, 0);
    flags[1] = flags[2] = 1;
    struct Case { double r; double weights[4]; };
    const Case cases[] = {
        {0.85 * R, {0.5, 0.5, 0.0, 0.0}},
        {0.595 * R, {0.0, 0.5, 0.5, 0.0}},
        {0.7 * R, {0.0, 1.0, 0.0, 0.0}},
        {1.2 * R, {1.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        std::vector<double> x(3 * sol.N, 0.0);
        for (int i = 1; i < sol.N; i++)
            x[3 * i] = 100.0 * i;
        x[3 * 2] = x[3 * 1] + c.r;
        const double full = sol.G * sol.m[1] / (c.r * c.r);  // over unit time
        for (int level = 0; level < 4; level++) {
            std::vector<double> v(3 * sol.N, 0.0);
            enc_pair_accel(x.data(), v.data(), flags.data(), level, sys, 1.0);
            EXPECT_NEAR(-v[3 * 2] / full, c.weights[level], 1e-12) << level;
        }
    }
    zrv_free(sys);
}

// The drift callback runs around every drift of an encounter step, at the
// drift's own start and end times, also on the finer levels: level L drifts
// in 2^L pieces of dt/2^L that tile the step. Two bodies 0.8 R apart are
// refined on level 1 only, at 0.6 R on levels 1 and 2.
struct HookCall {
    double t, half;
    bool operator<(const HookCall& o) const { return t < o.t || (t == o.t && half < o.half); }
};
std::vector<HookCall> hook_calls;
void record_drift(double*, double*, double t, const double*, const double*, const double*,
                  int32_t, int32_t, double half, zrv_system*)
{
    hook_calls.push_back({t, half});
}

TEST(Encounter, DriftCallbackAtEveryLevel)
{
    const double G = 0.0002959122082855911, vc = std::sqrt(G);
    std::vector<double> m = {1.0, 1e-6, 1e-6};
    std::vector<double> renc = {0, 0.05, 0.05};
    struct Case { double separation; int deepest; };
    for (const Case& c : {Case{0.08, 1}, Case{0.06, 2}})
        for (uint32_t coords : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.separation << " coordinates " << coords);
            std::vector<double> x = {0, 0, 0, 1, 0, 0, 1, c.separation, 0};
            std::vector<double> v = {0, 0, 0, 0, vc, 0, 0, vc, 0};
            const double t0 = 100.0, dt = 0.01;
            InitParams p;
            p.t0 = t0;
            p.x = x.data();
            p.v = v.data();
            p.m = m.data();
            p.NH = 3;
            p.enc = 1;
            p.renc = renc.data();
            p.G = G;
            p.dzH = p.dzZ = dt;
            p.hopts = coords;
            p.hookD = record_drift;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            hook_calls.clear();
            sys->cur = 0;
            const double ts = t0 + sys->elapsed[0];
            if (coords == 2)
                Jacobi_enc_step(sys, 0, 0, dt);
            else
                enc_step(sys, 0, 0, dt);
            std::vector<HookCall> expected;
            for (int level = 0; level <= c.deepest; level++) {
                const int pieces = 1 << level;
                const double piece = dt / pieces;
                for (int k = 0; k < pieces; k++) {
                    expected.push_back({ts + k * piece, piece / 2});
                    expected.push_back({ts + (k + 1) * piece, piece / 2});
                }
            }
            std::sort(expected.begin(), expected.end());
            std::sort(hook_calls.begin(), hook_calls.end());
            ASSERT_EQ(hook_calls.size(), expected.size());
            for (size_t k = 0; k < expected.size(); k++) {
                EXPECT_NEAR(hook_calls[k].t, expected[k].t, 1e-12) << k;
                EXPECT_EQ(hook_calls[k].half, expected[k].half) << k;
            }
            zrv_free(sys);
        }
}

}  // namespace
