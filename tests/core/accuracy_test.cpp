// Accuracy of the symplectic map on the outer solar system: the energy error
// scales with the order of the map, the corrector lowers it, it stays
// bounded, angular momentum is kept, and the map is reversible.
#include "core/core.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "map_words.h"
#include "outer_solar.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The sanitizer build runs the same checks over a tenth of the time.
#if defined(__SANITIZE_ADDRESS__)
const double SPAN = 1e5;
#else
const double SPAN = 1e6;
#endif

struct ErrorStats {
    double energy = 0;   // max relative energy error
    double angmom = 0;   // max relative angular-momentum error
};

// Integrates for span days with step dz, sampling the errors every
// `every` steps; the planets' masses are scaled by mass_scale.
ErrorStats run(uint32_t hopts, double dz, double span, int every = 7, double mass_scale = 1.0)
{
    OuterSolar sol;
    for (int i = 1; i < sol.N; i++)
        sol.m[i] *= mass_scale;
    zrv_system* sys = sol.make(hopts, dz);
    EXPECT_NE(sys, nullptr);
    ErrorStats st;
    if (!sys)
        return st;
    double *x, *v, L0[3], L[3];
    double E0 = zrv_energy(nullptr, &x, &v, sys);
    zrv_angmom(L0, x, v, sys);
    double L0n = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    long steps = std::lround(span / dz);
    for (long k = 1; k <= steps; k++) {
        zrv_step(sys);
        if (k % every)
            continue;
        double E = zrv_energy(nullptr, &x, &v, sys);
        zrv_angmom(L, x, v, sys);
        st.energy = std::fmax(st.energy, std::fabs((E - E0) / E0));
        double dL = std::sqrt((L[0] - L0[0]) * (L[0] - L0[0]) + (L[1] - L0[1]) * (L[1] - L0[1]) +
                              (L[2] - L0[2]) * (L[2] - L0[2]));
        st.angmom = std::fmax(st.angmom, dL / L0n);
    }
    zrv_free(sys);
    return st;
}

TEST(Accuracy, SecondOrderErrorFallsByFourPerHalving)
{
    for (uint32_t word : map_words(ZRV_HOPT_ORDER2)) {
        SCOPED_TRACE(word);
        double prev = run(word, 40.0, SPAN).energy;
        for (double dz : {20.0, 10.0, 5.0}) {
            ErrorStats st = run(word, dz, SPAN);
            double ratio = prev / st.energy;
            EXPECT_GT(ratio, 3.0) << "step " << dz;
            EXPECT_LT(ratio, 5.3) << "step " << dz;
            EXPECT_LT(st.angmom, 1e-13);
            prev = st.energy;
        }
    }
}

TEST(Accuracy, FourthOrderErrorFallsBySixteenPerHalving)
{
    for (uint32_t word : map_words(ZRV_HOPT_ORDER4)) {
        SCOPED_TRACE(word);
        double prev = run(word, 40.0, SPAN).energy;
        for (double dz : {20.0, 10.0}) {
            ErrorStats st = run(word, dz, SPAN);
            double ratio = prev / st.energy;
            EXPECT_GT(ratio, 11.0) << "step " << dz;
            EXPECT_LT(ratio, 22.0) << "step " << dz;
            prev = st.energy;
        }
    }
}

TEST(Accuracy, CorrectorLowersTheError)
{
    const uint32_t words[] = {ZRV_HOPT_JACOBI, ZRV_HOPT_JACOBI | ZRV_HOPT_DRIFT_KICK};
    for (uint32_t word : words) {
        SCOPED_TRACE(word);
        double plain = run(word, 10.0, SPAN).energy;
        double corrected = run(word | ZRV_HOPT_CORR_TRUE, 10.0, SPAN).energy;
        EXPECT_GT(plain / corrected, 300.0) << plain << " " << corrected;
    }
}

// Planets of a hundredth of their masses make the map's energy error almost
// purely first order in the masses, which is what every corrector exists to
// cancel; what is left is of higher order in the step (or second order in
// the masses). A coefficient of its table off by a thousandth leaves about a
// thousandth of the error, which these bounds do not allow.
TEST(Accuracy, EveryCorrectorCancelsTheMapsFirstOrderError)
{
    struct Case { uint32_t map; double step; double least_gain; };
    const Case maps[] = {
        {ZRV_HOPT_JACOBI | ZRV_HOPT_KICK_DRIFT, 5.0, 3000.0},
        {ZRV_HOPT_JACOBI | ZRV_HOPT_DRIFT_KICK, 5.0, 3000.0},
        // The fourth-order map's own error is smaller; a longer step keeps
        // it well above rounding.
        {ZRV_HOPT_JACOBI | ZRV_HOPT_KICK_DRIFT | ZRV_HOPT_ORDER4, 40.0, 30.0},
        {ZRV_HOPT_JACOBI | ZRV_HOPT_DRIFT_KICK | ZRV_HOPT_ORDER4, 40.0, 30.0},
    };
    const double span = 1e5;
    for (const Case& c : maps) {
        const double plain = run(c.map, c.step, span, 7, 0.01).energy;
        const bool order4 = (c.map & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4;
        // With the fourth-order map the reversed stages leave the error
        // where it is, so only the forward order is held to a bound there.
        for (uint32_t reverse : {0u, (uint32_t)ZRV_HOPT_REVERSE}) {
            if (order4 && reverse)
                continue;
            for (uint32_t kind : {ZRV_HOPT_CORR2, ZRV_HOPT_CORR4, ZRV_HOPT_CORR6,
                                  ZRV_HOPT_CORR_TRUE}) {
                const uint32_t word = c.map | kind | reverse;
                SCOPED_TRACE(word);
                const double corrected = run(word, c.step, span, 7, 0.01).energy;
                EXPECT_GT(plain / corrected, c.least_gain) << plain << " " << corrected;
            }
        }
    }
}

// A ring of 150 planets, enough for the pair sums, the Jacobi term and the
// drift to go through many blocks of their vector lanes: Jacobi and
// bodycentric coordinates split the same motion differently, and their
// second-order maps agree to the square of the step times the masses. A
// misplaced body in any block would leave a force of the masses' order out.
TEST(Accuracy, ManyBodiesMoveAlikeInEitherCoordinates)
{
    const int N = 150;
    const double G = OuterSolar::G;
    std::vector<double> x(3 * N, 0.0), v(3 * N, 0.0), m(N, 1e-6);
    m[0] = 1.0;
    for (int i = 1; i < N; i++) {
        const double a = 1.0 + 4.0 * i / N, phase = 2.399963 * i, inc = 0.01 * std::sin(i);
        const double speed = std::sqrt(G / a);
        x[3 * i] = a * std::cos(phase);
        x[3 * i + 1] = a * std::sin(phase) * std::cos(inc);
        x[3 * i + 2] = a * std::sin(phase) * std::sin(inc);
        v[3 * i] = -speed * std::sin(phase);
        v[3 * i + 1] = speed * std::cos(phase) * std::cos(inc);
        v[3 * i + 2] = speed * std::cos(phase) * std::sin(inc);
    }
    std::vector<double> ends[2];
    const uint32_t words[2] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI};
    for (int w = 0; w < 2; w++) {
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = N;
        p.G = G;
        p.dzH = p.dzZ = 2.0;
        p.hopts = words[w];
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        for (int k = 0; k < 200; k++)
            zrv_step(sys);
        double *xe, *ve;
        zrv_energy(nullptr, &xe, &ve, sys);
        ends[w].assign(xe, xe + 3 * N);
        zrv_free(sys);
    }
    double worst = 0;
    for (int k = 3; k < 3 * N; k++)
        worst = std::fmax(worst, std::fabs(ends[0][k] - ends[1][k]));
    EXPECT_LT(worst, 1e-8);
}

TEST(Accuracy, EnergyErrorStaysBounded)
{
    double shorter = run(ZRV_HOPT_JACOBI, 10.0, SPAN, 3).energy;
    double longer = run(ZRV_HOPT_JACOBI, 10.0, 10 * SPAN, 3).energy;
    EXPECT_LE(longer, shorter * 1.05);
}

TEST(Accuracy, ForwardThenBackwardReturnsToTheStart)
{
    // The map itself is time-symmetric, so only rounding separates the two
    // ends. The corrected output approximates the true flow instead, so its
    // reversal error is the corrected map's (tiny) truncation error.
    struct Case { uint32_t word; double tolerance; };
    const Case cases[] = {
        {ZRV_HOPT_BODYCENTRIC, 2e-14},
        {ZRV_HOPT_JACOBI, 2e-14},
        {ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK, 2e-14},
        {ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_SHIFT_DRIFT, 2e-14},
        {ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4, 2e-14},
        {ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE, 5e-13},
    };
    for (const Case& c : cases) {
        const uint32_t word = c.word;
        SCOPED_TRACE(word);
        OuterSolar sol;
        zrv_system* fwd = sol.make(word, 10.0);
        double *x0, *v0;
        zrv_energy(nullptr, &x0, &v0, fwd);
        std::vector<double> xs(x0, x0 + 3 * sol.N), vs(v0, v0 + 3 * sol.N);
        for (int k = 0; k < 1000; k++)
            zrv_step(fwd);
        double t, *x, *v;
        zrv_energy(&t, &x, &v, fwd);
        InitParams p = sol.params();
        p.t0 = t;
        p.x = x;
        p.v = v;
        p.dzH = p.dzZ = -10.0;
        p.hopts = word;
        zrv_system* back = init_system(p);
        ASSERT_NE(back, nullptr);
        for (int k = 0; k < 1000; k++)
            zrv_step(back);
        zrv_energy(&t, &x, &v, back);
        EXPECT_NEAR(t, 0.0, 1e-9);
        double worst = 0;
        for (int i = 3; i < 3 * sol.N; i++) {
            worst = std::fmax(worst, std::fabs(x[i] - xs[i]) / 30.0);
            worst = std::fmax(worst, std::fabs(v[i] - vs[i]) / 0.007);
        }
        EXPECT_LT(worst, c.tolerance);
        zrv_free(back);
        zrv_free(fwd);
    }
}

TEST(Accuracy, CompensatedClock)
{
    OuterSolar sol;
    zrv_system* sys = sol.make(ZRV_HOPT_BODYCENTRIC, 0.1);
    for (int k = 0; k < 1000000; k++)
        single_drift(sys, 0.1, 1);
    EXPECT_NEAR(sys->elapsed[1], 1e5, 4 * 1.4551915228366852e-11);  // 4 ulp of 1e5
    zrv_free(sys);
}

}  // namespace
