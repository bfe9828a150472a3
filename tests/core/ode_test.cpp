// ODE integration of the system: the equations of motion against the pair
// rules of the three body weights, the extra force, the pre-step hook, the
// block of an ODE run, failures that end the process, and the library
// helpers on ODE runs.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "outer_solar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Three HWPs (the star included), two LWPs and two ZWPs; optionally more
// HWPs and LWPs, enough for the pairs to fill several of the equations'
// blocks.
struct Mixed {
    int NH = 3, NL = 2, NZ = 2, N = 7, NM = 5;
    static constexpr double G = 1.3;
    std::vector<double> m = {1.1, 2e-3, 3e-3, 4e-4, 5e-4, 0, 0};
    // Bodycentric state: positions then velocities, the solver's vector.
    std::vector<double> y = {
        0, 0, 0,  1.0, 0.2, -0.1,  -1.5, 0.3, 0.2,  0.4, -2.0, 0.1,
        2.2, 1.1, -0.4,  -0.7, -0.9, 0.6,  3.0, 0.5, 0.5,
        0, 0, 0,  0.1, 0.9, 0.0,  -0.2, -0.6, 0.1,  0.7, 0.2, -0.1,
        -0.3, 0.5, 0.2,  0.4, -0.4, 0.0,  0.0, 0.6, -0.1};

    Mixed() = default;
    Mixed(int more_hwps, int more_lwps)
    {
        std::vector<double> x(y.begin(), y.begin() + 3 * N), v(y.begin() + 3 * N, y.end());
        auto insert = [&](int at, int k, double mass) {
            const double px[3] = {4.0 + 0.37 * k, std::sin(1.7 * k), 0.3 * std::cos(k)};
            const double pv[3] = {0.1 * std::cos(k), 0.4, -0.05 * std::sin(k)};
            x.insert(x.begin() + 3 * at, px, px + 3);
            v.insert(v.begin() + 3 * at, pv, pv + 3);
            m.insert(m.begin() + at, mass);
        };
        for (int k = 0; k < more_hwps; k++)
            insert(NH + k, k, 1e-3 * (1 + k % 3));
        NH += more_hwps;
        for (int k = 0; k < more_lwps; k++)
            insert(NH + NL + k, more_hwps + k, 1e-5 * (1 + k % 4));
        NL += more_lwps;
        NM = NH + NL;
        N = NM + NZ;
        y = x;
        y.insert(y.end(), v.begin(), v.end());
    }

    zrv_system* make(int Ltype, zrv_extra_force force = nullptr, double c = 1e4,
                     uint32_t hopts = ZRV_HOPT_BODYCENTRIC) const
    {
        // zrv_init starts from inertial coordinates; any state does here,
        // since the derivatives are taken at y.
        InitParams p;
        p.x = y.data();
        p.v = y.data() + 3 * N;
        p.m = m.data();
        p.NH = NH;
        p.NL = NL;
        p.NZ = NZ;
        p.Ltype = Ltype;
        p.G = G;
        p.accuracy = 1e-12;
        p.integ = 1;
        p.extra_force = force;
        p.c = c;
        p.hopts = hopts;
        return init_system(p);
    }

    // The accelerations in bodycentric coordinates, term by term: the
    // central body, the pairs that act (any pair with an HWP; ZWPs feel
    // bodies 1 .. NX-1 and act on nothing), and the indirect term, the
    // central body's own acceleration by every massive body.
    std::vector<double> accelerations(int Ltype) const
    {
        const int NX = Ltype == 1 ? NM : NH;
        const double* x = y.data();
        auto r3 = [](const double* d) {
            double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            return r * r * r;
        };
        std::vector<double> a(3 * N, 0.0);
        for (int k = 1; k < N; k++) {
            const bool zwp = k >= NM;
            double* ak = &a[3 * k];
            for (int c = 0; c < 3; c++)
                ak[c] = -G * (m[0] + m[k]) * x[3 * k + c] / r3(x + 3 * k);
            for (int j = 1; j < NM; j++) {
                if (j == k)
                    continue;
                const bool acts = zwp ? j < NX : (j < NH || k < NH);
                double d[3] = {x[3 * j] - x[3 * k], x[3 * j + 1] - x[3 * k + 1],
                               x[3 * j + 2] - x[3 * k + 2]};
                for (int c = 0; c < 3; c++) {
                    if (acts)
                        ak[c] += G * m[j] * d[c] / r3(d);
                    ak[c] -= G * m[j] * x[3 * j + c] / r3(x + 3 * j);
                }
            }
        }
        return a;
    }
};

TEST(OdeDerivs, PairRulesOfTheThreeWeights)
{
    for (const Mixed& mx : {Mixed(), Mixed(12, 30)}) {
        for (int Ltype : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << mx.N << " bodies, Ltype " << Ltype);
            zrv_system* sys = mx.make(Ltype);
            ASSERT_NE(sys, nullptr);
            std::vector<double> dydt(6 * mx.N, -7.0);
            ASSERT_EQ(ode_derivs(dydt.data(), 0.5, mx.y.data(), sys), 0);
            const std::vector<double> a = mx.accelerations(Ltype);
            for (int k = 0; k < 3 * mx.N; k++) {
                EXPECT_EQ(dydt[k], mx.y[3 * mx.N + k]) << "dx/dt " << k;
                EXPECT_NEAR(dydt[3 * mx.N + k], a[k], 1e-14 * (1 + std::fabs(a[k])))
                    << "dv/dt " << k;
            }
            zrv_free(sys);
        }
    }
}

// With post-Newtonian terms, where they matter (v/c about 1e-2): the
// velocities of the massive bodies are barycentric pseudo-velocities p,
// which move each body at the barycentric velocity the transform gives it
// (p (1 - A/c^2), A with its term in p^4) less the central body's
// barycentric velocity, -(sum of m_j p_j)/m0; ZWPs move at their plain
// velocities less the same. Accelerations are barycentric: the central body
// pulls with G m0 alone, no indirect term, and each massive body feels the
// post-Newtonian term G (m0 + m_i)/(c^2 r^3) (G m0/r - 3/2 p^2) x.
TEST(OdeDerivs, PostNewtonianTermsWhereTheyMatter)
{
    const double c = 100.0, c2 = c * c;
    for (const Mixed& mx : {Mixed(), Mixed(12, 30)}) {
        for (int Ltype : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << mx.N << " bodies, Ltype " << Ltype);
            zrv_system* sys = mx.make(Ltype, nullptr, c, ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN);
            ASSERT_NE(sys, nullptr);
            const int N = mx.N, NM = mx.NM, NX = Ltype == 1 ? NM : mx.NH;
            const double G = Mixed::G, m0 = mx.m[0];
            const double* x = mx.y.data();
            const double* p = x + 3 * N;
            std::vector<double> dydt(6 * N, -7.0);
            ASSERT_EQ(ode_derivs(dydt.data(), 0.5, x, sys), 0);
            std::vector<double> bary(3 * NM);
            postn_pseudo2bary(bary.data(), x, p, mx.m.data(), NM, G, c2);
            double P[3] = {0, 0, 0};
            for (int j = 1; j < NM; j++)
                for (int d = 0; d < 3; d++)
                    P[d] += mx.m[j] / m0 * p[3 * j + d];
            for (int k = 1; k < N; k++) {
                const double* xk = x + 3 * k;
                const double r = std::sqrt(xk[0] * xk[0] + xk[1] * xk[1] + xk[2] * xk[2]);
                const double* pk = p + 3 * k;
                const double p2 = pk[0] * pk[0] + pk[1] * pk[1] + pk[2] * pk[2];
                double a[3];
                for (int d = 0; d < 3; d++)
                    a[d] = -G * m0 * xk[d] / (r * r * r);
                for (int j = 1; j < NM; j++) {
                    const bool acts = k >= NM ? j < NX : (j != k && (j < mx.NH || k < mx.NH));
                    if (!acts)
                        continue;
                    double dj[3] = {x[3 * j] - xk[0], x[3 * j + 1] - xk[1], x[3 * j + 2] - xk[2]};
                    const double rj = std::sqrt(dj[0] * dj[0] + dj[1] * dj[1] + dj[2] * dj[2]);
                    for (int d = 0; d < 3; d++)
                        a[d] += G * mx.m[j] * dj[d] / (rj * rj * rj);
                }
                if (k < NM) {
                    const double f =
                        G * (m0 + mx.m[k]) / (c2 * r * r * r) * (G * m0 / r - 1.5 * p2);
                    for (int d = 0; d < 3; d++)
                        a[d] += f * xk[d];
                }
                for (int d = 0; d < 3; d++) {
                    const double rate = (k < NM ? bary[3 * k + d] : pk[d]) + P[d];
                    EXPECT_NEAR(dydt[3 * k + d], rate, 1e-15 * (1 + std::fabs(rate)))
                        << "dx/dt " << 3 * k + d;
                    EXPECT_NEAR(dydt[3 * N + 3 * k + d], a[d], 1e-14 * (1 + std::fabs(a[d])))
                        << "dv/dt " << 3 * k + d;
                }
            }
            zrv_free(sys);
        }
    }
}

// The callback's view, kept for the checks.
struct ForceSeen {
    double t;
    const double *x, *v, *m;
    int nm, n;
} seen;

int32_t push_body_1_and_star(double* dxdt, double* dvdt, double t, const double* x,
                             const double* v, const double* m, int32_t nm, int32_t n,
                             zrv_system*)
{
    seen = {t, x, v, m, nm, n};
    (void)dxdt;
    dvdt[3] += 0.5;   // body 1
    dvdt[1] += 0.25;  // the central body
    return 0;
}

// The equations of motion of massive bodies (no ZWPs, oblateness or extra
// force) pair by pair in the order of the equations: for each body i, its
// partners j < i (HWPs only, none for fixed HWPs) with dv_j -= f m_i d and
// dv_i += f m_j d, f = G/r^3, d = x_j - x_i; then the central body,
// acc_i = -G m0 x_i/r^3 and the indirect term S += G m_i x_i/r^3 (or the
// post-Newtonian terms); finally dv_k = (dv_k - S) + acc_k. Every 1/r is
// the accurate inverse square root of that pair alone, and every product
// is taken in the order written: the bits that every path must give.
std::vector<double> pairs_one_by_one(const zrv_system* sys, const std::vector<double>& y)
{
    const int N = sys->N, NH = sys->NH;
    const double G = sys->G, c2 = sys->c * sys->c;
    const double* m = sys->m;
    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    const int first_moving = sys->fixH ? NH : 1;
    const double* x = y.data();
    const double* v = x + 3 * N;
    std::vector<double> out(6 * N, 0.0), acc(3 * N, 0.0);
    double* dx = out.data();
    double* dv = dx + 3 * N;
    for (int k = 0; k < 3 * N; k++)
        dx[k] = v[k];
    auto rinv_of = [](const double* d) {
        double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], rinv;
        rsqrt_accurate_portable(&rinv, &r2, 1);
        return rinv;
    };
    double S[3] = {0, 0, 0}, P[3] = {0, 0, 0};
    for (int i = 1; i < N; i++) {
        const double* xi = x + 3 * i;
        const int jend = i < first_moving ? 1 : std::min(i, NH);
        for (int j = 1; j < jend; j++) {
            const double d[3] = {x[3 * j] - xi[0], x[3 * j + 1] - xi[1], x[3 * j + 2] - xi[2]};
            const double rinv = rinv_of(d);
            const double f = G * (rinv * rinv * rinv);
            for (int c = 0; c < 3; c++) {
                dv[3 * j + c] -= f * m[i] * d[c];
                dv[3 * i + c] += f * m[j] * d[c];
            }
        }
        const double rinv = rinv_of(xi), y3 = rinv * rinv * rinv;
        for (int c = 0; c < 3; c++)
            acc[3 * i + c] = -G * m[0] * xi[c] * y3;
        if (!pn) {
            if (!sys->fixH)
                for (int c = 0; c < 3; c++)
                    S[c] += G * m[i] * xi[c] * y3;
            continue;
        }
        const double* p = v + 3 * i;
        const double p2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        const double gm = G * (m[0] + m[i]);
        const double A = 3 * gm * rinv + p2 / 2 - 3 * (p2 * p2) / (8 * c2);
        const double f = gm * y3 / c2 * (G * m[0] * rinv - 1.5 * p2);
        for (int c = 0; c < 3; c++) {
            dx[3 * i + c] = p[c] * (1 - A / c2);
            dv[3 * i + c] += f * xi[c];
            if (!sys->fixH)
                P[c] += (m[i] / m[0]) * p[c];
        }
    }
    for (int k = 1; k < N; k++)
        for (int c = 0; c < 3; c++) {
            dv[3 * k + c] = (dv[3 * k + c] - S[c]) + acc[3 * k + c];
            if (pn)
                dx[3 * k + c] += P[c];
        }
    for (int k = 0; k < 3 * first_moving; k++)
        dx[k] = dv[k] = 0.0;
    return out;
}

// Whatever the processor, the vector lanes of every width (8, 4, and 1 for
// the path every processor has) give the very bits of the pairs one by one:
// over many states, near pairs included, with and without post-Newtonian
// terms, and with the pairs in one buffer, exactly filling it, or over
// several, a buffer ending inside a body's partners, between its partners
// and its central pair, or inside one body's partners twice.
TEST(OdeDerivs, FusedAndPortableProductsGiveTheSameBits)
{
    struct Case { const char* name; int NH, NL, fixH; bool pn; int trials; };
    const Case cases[] = {
        {"outer solar system", 6, 0, 0, false, 200},
        {"outer solar system, post-Newtonian", 6, 0, 0, true, 200},
        {"one body", 1, 0, 0, false, 3},
        {"LWPs alone", 1, 6, 0, false, 20},
        {"31 bodies", 32, 0, 0, false, 40},
        {"32 bodies, every pair in one buffer", 33, 0, 0, false, 40},
        {"33 bodies, a second buffer", 34, 0, 0, false, 40},
        {"a buffer ends inside an LWP's partners", 20, 30, 0, false, 20},
        {"the same, post-Newtonian", 20, 30, 0, true, 20},
        {"a buffer ends before an LWP's central pair", 7, 70, 0, false, 20},
        {"the same, post-Newtonian", 7, 70, 0, true, 20},
        {"fixed HWPs", 4, 12, 1, false, 20},
        {"fixed HWPs, post-Newtonian", 4, 12, 1, true, 20},
        {"a body with more partners than a buffer holds", 1100, 0, 0, false, 2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const int N = cs.NH + cs.NL;
        std::vector<double> x(3 * N, 0.0), v(3 * N, 0.0), m(N);
        m[0] = 1.00000597682;
        for (int k = 1; k < N; k++) {
            const double a = 1.0 + 0.6 * k, phase = 2.1 * k;
            x[3 * k] = a * std::cos(phase);
            x[3 * k + 1] = a * std::sin(phase);
            x[3 * k + 2] = 0.05 * a * std::sin(3.0 * k);
            v[3 * k] = -std::sin(phase) / std::sqrt(a) / 58.0;
            v[3 * k + 1] = std::cos(phase) / std::sqrt(a) / 58.0;
            v[3 * k + 2] = 0.001 * std::cos(k);
            m[k] = k < cs.NH ? 1e-4 * (1 + k % 5) : 1e-9 * (1 + k % 3);
        }
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = cs.NH;
        p.NL = cs.NL;
        p.fixH = cs.fixH;
        p.G = OuterSolar::G;
        p.integ = 1;
        p.accuracy = 1e-12;
        // A speed of light at which the terms are large.
        p.c = cs.pn ? 10.0 : OuterSolar::C;
        p.hopts = cs.pn ? (uint32_t)ZRV_HOPT_PN : 1u;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        const int n = 6 * N;
        std::vector<double> y(n), got(n);
        std::copy(x.begin(), x.end(), y.begin());
        std::copy(v.begin(), v.end(), y.begin() + 3 * N);
        for (int trial = 0; trial < cs.trials; trial++) {
            SCOPED_TRACE(trial);
            // Positions spread over scales; a body near its neighbour, down
            // to near coincidence.
            for (int k = 3; k < 3 * N; k++)
                y[k] = x[k] * (1.0 + 0.37 * std::sin(1.3 * trial + k)) +
                       std::ldexp(1.0, -(trial % 40)) * std::cos(trial * k);
            if (N > 2)
                for (int c = 0; c < 3; c++)
                    y[6 + c] = y[3 + c] + std::ldexp(std::cos(trial + c), -(trial % 45));
            const std::vector<double> want = pairs_one_by_one(sys, y);
            std::fill(got.begin(), got.end(), -7.0);
            ASSERT_EQ(ode_derivs(got.data(), 0.0, y.data(), sys), 0);
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * n), 0);
            for (int width : {8, 4, 1}) {
                SCOPED_TRACE(width);
                std::fill(got.begin(), got.end(), -7.0);
                ASSERT_EQ(ode_derivs_width(width, got.data(), 0.0, y.data(), sys), 0);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * n), 0);
            }
        }
        zrv_free(sys);
    }
}

TEST(OdeDerivs, ExtraForceOnTheStarActsAsAnIndirectTerm)
{
    Mixed mx;
    zrv_system* plain = mx.make(0);
    zrv_system* forced = mx.make(0, push_body_1_and_star);
    ASSERT_NE(forced, nullptr);
    forced->t0 = 100.0;
    forced->elapsed[0] = 20.0;
    const int N = mx.N;
    std::vector<double> a(6 * N), b(6 * N);
    ASSERT_EQ(ode_derivs(a.data(), 0.5, mx.y.data(), plain), 0);
    ASSERT_EQ(ode_derivs(b.data(), 0.5, mx.y.data(), forced), 0);
    EXPECT_EQ(seen.t, 120.5);
    EXPECT_EQ(seen.x, mx.y.data());
    EXPECT_EQ(seen.v, mx.y.data() + 3 * N);
    EXPECT_EQ(seen.m, forced->m);
    EXPECT_EQ(seen.nm, mx.NM);
    EXPECT_EQ(seen.n, N);
    // Element 0, the central body at the origin, stays where it is.
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(b[c], 0.0);
        EXPECT_EQ(b[3 * N + c], 0.0);
    }
    for (int k = 1; k < N; k++)
        for (int c = 0; c < 3; c++) {
            double push = (k == 1 && c == 0 ? 0.5 : 0.0) - (c == 1 ? 0.25 : 0.0);
            EXPECT_DOUBLE_EQ(b[3 * N + 3 * k + c], a[3 * N + 3 * k + c] + push) << k << " " << c;
        }
    zrv_free(forced);
    zrv_free(plain);
}

int32_t push_jupiter_and_sun(double*, double* dvdt, double, const double*, const double*,
                             const double*, int32_t, int32_t, zrv_system*)
{
    dvdt[3] += 2e-7;  // Jupiter
    dvdt[1] += 3e-7;  // the Sun
    return 0;
}

// The extra force moves the bodies relative to the central body alike with
// barycentric pseudo-velocities and with bodycentric velocities: with a
// speed of light so high that the post-Newtonian terms vanish, the two runs
// of the outer solar system, pushed on Jupiter and on the Sun, agree.
TEST(OdeDerivs, ExtraForceMovesPostNewtonianRunsAsOthers)
{
    OuterSolar sol;
    std::vector<double> x[2];
    for (bool pn : {false, true}) {
        InitParams p = sol.params();
        p.c = 1e6;
        p.hopts = pn ? ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN : ZRV_HOPT_BODYCENTRIC;
        p.dzH = p.dzZ = 100.0;
        p.accuracy = 1e-13;
        p.integ = 1;
        p.zopts = ZRV_ZOPT_BODYCENTRIC;  // bodycentric output
        p.extra_force = push_jupiter_and_sun;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        for (int k = 0; k < 40; k++)
            zrv_step(sys);
        double *xo, *vo;
        zrv_energy(nullptr, &xo, &vo, sys);
        x[pn].assign(xo + 3, xo + 3 * sol.N);
        zrv_free(sys);
    }
    for (size_t k = 0; k < x[0].size(); k++)
        EXPECT_NEAR(x[1][k], x[0][k], 1e-12) << "component " << k;
}

struct HookSeen {
    std::vector<double> t;
    bool args_ok = true;
} hook_seen;

int record_step_hook(double t, double* x, double* v, int32_t n, zrv_system* sys)
{
    hook_seen.t.push_back(t);
    if (n != sys->N || v != x + 3 * sys->N)
        hook_seen.args_ok = false;
    return 1;  // ignored
}

TEST(OdeStep, StepHookBeforeEverySubStep)
{
    OuterSolar sol;
    zrv_system* sys = sol.make_ode(2, 100.0, 1e-12);
    ASSERT_NE(sys, nullptr);
    sys->t0 = 1000.0;
    hook_seen = HookSeen();
    user_step_hook = record_step_hook;
    zrv_step(sys);
    zrv_step(sys);
    user_step_hook = nullptr;
    EXPECT_TRUE(hook_seen.args_ok);
    ASSERT_GT(hook_seen.t.size(), 2u) << "the solver takes sub-steps";
    EXPECT_EQ(hook_seen.t.front(), 1000.0);
    for (size_t k = 1; k < hook_seen.t.size(); k++)
        EXPECT_GT(hook_seen.t[k], hook_seen.t[k - 1]);
    EXPECT_LT(hook_seen.t.back(), 1200.0);
    EXPECT_EQ(sys->elapsed[0], 200.0);
    zrv_free(sys);
}

TEST(OdeStep, BlockOfAnOdeRun)
{
    OuterSolar sol;
    struct Case { int integ; int k; };
    for (const Case& c : {Case{1, 15}, Case{2, 10}}) {
        SCOPED_TRACE(c.integ);
        zrv_system* sys = sol.make_ode(c.integ, 25.0, 1e-12);
        ASSERT_NE(sys, nullptr);
        const int N = sys->N;
        double* b = sys->block;
        EXPECT_EQ(sys->state[0].x, b);
        EXPECT_EQ(sys->state[0].v, b + 3 * N);
        EXPECT_EQ(sys->state[0].x_err, b + 6 * N);
        EXPECT_EQ(sys->state[0].v_err, b + 9 * N);
        EXPECT_EQ(sys->state[1].x, b + 12 * N);
        EXPECT_EQ(sys->state[1].v, b + 15 * N);
        EXPECT_EQ(sys->m, b + 18 * N);
        EXPECT_EQ(sys->eta, b + 19 * N);
        EXPECT_EQ(sys->inv_eta, b + 20 * N);
        EXPECT_EQ(sys->ode_work, b + 21 * N);
        EXPECT_EQ(sys->state[1].x_err, nullptr);
        EXPECT_EQ(sys->state[1].v_err, nullptr);
        EXPECT_EQ(sys->work[0], nullptr);
        EXPECT_EQ(sys->zwp_saved_x, nullptr);
        EXPECT_EQ(sys->ode_h, 25.0);
        // The last workspace double is the last of the block: writing the
        // whole workspace stays inside it (checked by the sanitizer build).
        std::memset(sys->ode_work, 0, sizeof(double) * 6 * c.k * N);
        zrv_free(sys);
    }
}

TEST(OdeStep, AcceptedParameterSets)
{
    struct Case { const char* name; uint32_t hopts; int enc, NZ; double dz; uint32_t expected_hopts; };
    const Case cases[] = {
        {"barycentric words become bodycentric", 0, 0, 0, 0.1, 1},
        {"splitting bits and encounters", 9, 1, 0, 0.1, 9},
        {"ZWPs", 1, 0, 2, 0.1, 1},
        {"zero step", 1, 0, 0, 0.0, 1},
        {"backward step", 1, 0, 0, -0.1, 1},
    };
    Mixed mx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitParams p;
        p.x = mx.y.data();
        p.v = mx.y.data() + 3 * mx.N;
        p.m = mx.m.data();
        p.NH = mx.N - c.NZ;
        p.NZ = c.NZ;
        p.enc = c.enc;
        p.dzH = p.dzZ = c.dz;
        p.accuracy = 1e-12;
        p.integ = 2;
        p.hopts = c.hopts;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(sys->hopts, c.expected_hopts);
        EXPECT_EQ(sys->rcapt, nullptr);
        EXPECT_EQ(sys->enc_flags, nullptr);
        zrv_step(sys);
        EXPECT_EQ(sys->elapsed[0], c.dz);
        zrv_free(sys);
    }
}

int32_t failing_force(double*, double*, double, const double*, const double*, const double*,
                      int32_t, int32_t, zrv_system*)
{
    return 5;
}

TEST(OdeStep, FailuresEndTheProcessWithTheirCode)
{
    const std::string underflow =
        "Zoravy Error: Step size underflow: the ODE step no longer advances the time in "
        "ode_step().\n";
    const std::string force = std::string("OS Error: ") + std::strerror(5) + " in ode_step().\n";
    struct Case { const char* name; int integ; bool collide; zrv_extra_force f; int status; const std::string* err; };
    const Case cases[] = {
        {"two bodies in one place, Bulirsch-Stoer", 1, true, nullptr, 33, &underflow},
        {"two bodies in one place, Runge-Kutta", 2, true, nullptr, 33, &underflow},
        {"extra force fails, Bulirsch-Stoer", 1, false, failing_force, 5, &force},
        {"extra force fails, Runge-Kutta", 2, false, failing_force, 5, &force},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = run_in_child([&] {
            OuterSolar sol;
            if (c.collide)
                for (int d = 0; d < 3; d++)
                    sol.x[6 + d] = sol.x[3 + d];
            zrv_system* sys = sol.make_ode(c.integ, 100.0, 1e-12, 0, c.f);
            zrv_step(sys);
            std::exit(3);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, *c.err);
    }
}

TEST(OdeStep, LibraryHelpersOnAnOdeRun)
{
    OuterSolar sol;
    zrv_system* sys = sol.make_ode(1, 100.0, 1e-12);
    for (int k = 0; k < 5; k++)
        zrv_step(sys);
    double *xo, *vo;
    zrv_energy(nullptr, &xo, &vo, sys);  // barycentric output
    const int N = sol.N;
    std::vector<double> x(3 * N), v(3 * N);
    calcCoord(x.data(), v.data(), 0, sys);
    for (int k = 0; k < 3 * N; k++) {
        EXPECT_NEAR(x[k], xo[k], 1e-14) << k;
        EXPECT_NEAR(v[k], vo[k], 1e-18) << k;
    }
    calcCoord(x.data(), v.data(), 1, sys);
    for (int k = 3; k < 3 * N; k++) {
        EXPECT_NEAR(x[k], xo[k] - xo[k % 3], 1e-14) << k;
        EXPECT_NEAR(v[k], vo[k] - vo[k % 3], 1e-18) << k;
    }

    copy_state_set(sys);
    EXPECT_EQ(sys->elapsed[1], sys->elapsed[0]);
    EXPECT_EQ(std::memcmp(sys->state[1].x, sys->state[0].x, sizeof(double) * 3 * N), 0);

    ChildResult r = run_in_child([&] { single_drift(sys, 1.0, 0); });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 22);
    EXPECT_EQ(r.err, "Zoravy Error: Symplectic operator in an ODE run in single_drift().\n");
    zrv_free(sys);
}

}  // namespace
