// Operator sequences of the symplectic step, the start, the synchronisation
// and the corrector, observed through the kick, shift and drift callbacks.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "outer_solar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Op {
    char kind;      // 'K', 'S' or 'D'
    double length;  // time length of the operator
};

std::vector<Op> g_ops;
int g_pending_drift = 0;

void record_kick(double*, double, const double*, const double*, int32_t, int32_t,
                 double h, zrv_system*)
{
    g_ops.push_back({'K', h});
}
void record_shift(double*, double, const double*, const double*, int32_t, int32_t,
                  double h, zrv_system*)
{
    g_ops.push_back({'S', h});
}
// Called before and after every Kepler drift with half its length.
void record_drift(double*, double*, double, const double*, const double*,
                  const double*, int32_t, int32_t, double h, zrv_system*)
{
    if (g_pending_drift++ % 2 == 0)
        g_ops.push_back({'D', 2 * h});
}

std::string show(const std::vector<Op>& ops)
{
    std::string s;
    char buf[48];
    for (const Op& o : ops) {
        std::snprintf(buf, sizeof buf, "%c(%.17g) ", o.kind, o.length);
        s += buf;
    }
    return s;
}

zrv_system* make_recorded(uint32_t hopts, double dz, int fixH = 0)
{
    OuterSolar sol;
    InitParams p = sol.params();
    p.fixH = fixH;
    p.dzH = p.dzZ = dz;
    p.hopts = hopts;
    p.hookF = record_kick;
    p.hookS = record_shift;
    p.hookD = record_drift;
    return init_system(p);
}

enum Action { INIT, STEP, SYNC, SET1_STEP };

struct SeqCase {
    const char* name;
    uint32_t hopts;
    Action action;
    std::vector<Op> expected;
};

// The fourth-order map composes three second-order steps of lengths w1 dt,
// w0 dt and w1 dt, with the two conditions that define it: the lengths add
// up to the step, 2 w1 + w0 = 1, and the third-order errors cancel,
// 2 w1^3 + w0^3 = 0. The second gives w0 = -2^(1/3) w1, the first then w1.
struct Order4Weights {
    double w1, w0;
};

Order4Weights order4_weights()
{
    const double root = -std::cbrt(2.0);  // w0 / w1, the real root of 2 + r^3 = 0
    Order4Weights w;
    w.w1 = 1.0 / (2.0 + root);
    w.w0 = root * w.w1;
    return w;
}

TEST(Sequences, FourthOrderWeightsMeetTheirConditions)
{
    const Order4Weights w = order4_weights();
    EXPECT_NEAR(2 * w.w1 + w.w0, 1.0, 4e-16);
    EXPECT_NEAR(2 * w.w1 * w.w1 * w.w1 + w.w0 * w.w0 * w.w0, 0.0, 4e-15);
}

TEST(Sequences, StepsStartsSynchronisationAndCorrector)
{
    const double dt = 8.0, h = 4.0;
    // The outer steps are w1 dt long; the kick or shift between an outer and
    // the middle step spans half of each, (w1 + w0) dt / 2 = hp ca, and the
    // middle drift w0 dt = dtp cb.
    const Order4Weights w = order4_weights();
    const double dtp = dt * w.w1, hp = h * w.w1;
    const double ca = (w.w1 + w.w0) / w.w1, cb = w.w0 / w.w1;
    // The second-order corrector's first coefficient: -1/48.
    const double B2a = -1.0 / 48;
    const uint32_t BODY = ZRV_HOPT_BODYCENTRIC, JACOBI = ZRV_HOPT_JACOBI;
    const uint32_t DK = ZRV_HOPT_DRIFT_KICK, SD = ZRV_HOPT_SHIFT_DRIFT;
    const uint32_t ORDER4 = ZRV_HOPT_ORDER4, MODIFIED = ZRV_HOPT_MODIFIED;

    const SeqCase cases[] = {
        {"Kick-Drift", BODY, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Modified Kick-Drift", BODY | MODIFIED, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Jacobi Kick-Drift", JACOBI, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Drift-Kick", BODY | DK, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Jacobi Drift-Kick", JACOBI | DK, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Shift-Drift", BODY | SD, STEP, {{'K', h}, {'S', dt}, {'K', h}, {'D', dt}}},
        {"Jacobi Shift-Drift", JACOBI | SD, STEP, {{'K', h}, {'S', dt}, {'K', h}, {'D', dt}}},
        {"Order4 Kick-Drift", BODY | ORDER4, STEP,
         {{'S', hp}, {'K', dtp}, {'S', hp}, {'D', dtp}, {'S', hp}, {'K', hp * ca},
          {'S', hp * cb}, {'D', dtp * cb}, {'S', hp * cb}, {'K', hp * ca}, {'S', hp},
          {'D', dtp}}},
        {"Jacobi Order4 Drift-Kick", JACOBI | DK | ORDER4, STEP,
         {{'S', hp}, {'K', dtp}, {'S', hp}, {'D', hp * ca}, {'S', hp * cb},
          {'K', dtp * cb}, {'S', hp * cb}, {'D', hp * ca}, {'S', hp}, {'K', dtp},
          {'S', hp}, {'D', dtp}}},
        {"Modified Order4 Shift-Drift", BODY | MODIFIED | SD | ORDER4, STEP,
         {{'K', hp}, {'S', dtp}, {'K', hp}, {'D', dtp}, {'K', hp}, {'S', hp * ca},
          {'K', hp * cb}, {'D', dtp * cb}, {'K', hp * cb}, {'S', hp * ca}, {'K', hp},
          {'D', dtp}}},
        {"start Kick-Drift", BODY, INIT, {{'K', -h}, {'S', -h}}},
        {"start Drift-Kick", BODY | DK, INIT, {{'D', h}}},
        {"start Shift-Drift", BODY | SD, INIT, {{'S', -h}, {'K', -h}}},
        {"start Order4 Drift-Kick", BODY | DK | ORDER4, INIT, {{'D', dtp * 0.5}}},
        {"start with Order2 corrector", BODY | ZRV_HOPT_CORR2, INIT,
         {{'D', dt}, {'K', -(2 * dt * B2a)}, {'D', -2 * dt}, {'K', 2 * dt * B2a},
          {'D', dt}, {'K', -h}, {'S', -h}}},
        {"sync Kick-Drift", BODY, SYNC, {{'S', h}, {'K', h}}},
        {"sync Drift-Kick", BODY | DK, SYNC, {{'D', -h}}},
        {"sync Shift-Drift", BODY | SD, SYNC, {{'K', h}, {'S', h}}},
        {"set 1 Kick-Drift", BODY, SET1_STEP,
         {{'S', h}, {'K', h}, {'D', dt}, {'S', h}, {'K', h}}},
        {"set 1 Drift-Kick", BODY | DK, SET1_STEP,
         {{'D', h}, {'S', h}, {'K', dt}, {'S', h}, {'D', h}}},
        {"set 1 Shift-Drift", BODY | SD, SET1_STEP,
         {{'K', h}, {'S', h}, {'D', dt}, {'K', h}, {'S', h}}},
    };
    for (const SeqCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_ops.clear();
        g_pending_drift = 0;
        zrv_system* sys = make_recorded(c.hopts, dt);
        ASSERT_NE(sys, nullptr);
        if (c.action != INIT)
            g_ops.clear();
        if (c.action == STEP)
            zrv_step(sys);
        else if (c.action == SYNC)
            zrv_energy(nullptr, nullptr, nullptr, sys);
        else if (c.action == SET1_STEP)
            symp_step(sys, 1, dt);
        ASSERT_EQ(g_ops.size(), c.expected.size()) << show(g_ops);
        for (size_t k = 0; k < g_ops.size(); k++) {
            EXPECT_EQ(g_ops[k].kind, c.expected[k].kind) << show(g_ops);
            EXPECT_NEAR(g_ops[k].length, c.expected[k].length,
                        1e-15 * std::fabs(c.expected[k].length))
                << show(g_ops);
        }
        zrv_free(sys);
    }
}

TEST(Sequences, TwoKickDriftStepsRepeatThePattern)
{
    g_ops.clear();
    g_pending_drift = 0;
    zrv_system* sys = make_recorded(ZRV_HOPT_BODYCENTRIC, 2.0);
    g_ops.clear();
    zrv_step(sys);
    zrv_step(sys);
    EXPECT_EQ(show(g_ops), "S(1) K(2) S(1) D(2) S(1) K(2) S(1) D(2) ");
    zrv_free(sys);
}

TEST(Sequences, ZeroStepAndFixedHwpsRunNothing)
{
    g_ops.clear();
    g_pending_drift = 0;
    zrv_system* sys = make_recorded(ZRV_HOPT_BODYCENTRIC, 2.0);
    g_ops.clear();
    double before0 = sys->elapsed[0], before1 = sys->elapsed[1];
    symp_step(sys, 0, 0.0);
    EXPECT_TRUE(g_ops.empty());
    EXPECT_EQ(sys->elapsed[0], before0);
    EXPECT_EQ(sys->elapsed[1], before1);
    zrv_free(sys);

    // Fixed HWPs and no LWPs: every step only advances the clock by dzH.
    const uint32_t words[] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4};
    for (uint32_t word : words) {
        zrv_system* fixed = make_recorded(word, 2.0, 1);
        ASSERT_NE(fixed, nullptr);
        g_ops.clear();
        double start = fixed->elapsed[0];
        for (int k = 0; k < 3; k++)
            zrv_step(fixed);
        EXPECT_TRUE(g_ops.empty());
        EXPECT_EQ(fixed->elapsed[0], start + 6.0);
        zrv_free(fixed);
    }
}

TEST(Sequences, TheSynchronisationTakesNoPartialStepForTheRoundingOfTheTime)
{
    // A Drift-Kick clock after 9e7 steps of 1e-7 and the half step that
    // keeps set 0 ahead, summed with compensation: 9.000000049999999 with
    // -7.847849724166146e-16 still to come. The half step taken off in one
    // rounding gives the synchronised time 8.999999999999998, the
    // compensated clock 9: more than 1e-8 of a step apart, yet only the
    // rounding of the time. Set 1 takes the closing half drift and no
    // partial step, and keeps the compensated clock; held still, the bodies'
    // clock does the same. A time a millionth of a step on is a partial step.
    const double dz = 1e-7;
    for (int fixH : {0, 1}) {
        SCOPED_TRACE(fixH ? "held still" : "moving");
        g_ops.clear();
        g_pending_drift = 0;
        zrv_system* sys = make_recorded(ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK, dz, fixH);
        ASSERT_NE(sys, nullptr);
        sys->elapsed[0] = 9.000000049999999;
        sys->elapsed_err[0] = -7.847849724166146e-16;
        const double T = hwp_sync_time(sys);
        ASSERT_EQ(T, 8.999999999999998);
        g_ops.clear();
        hwp_advance(sys, T);
        EXPECT_EQ(show(g_ops), fixH ? "" : show({{'D', -dz / 2}}));
        EXPECT_EQ(sys->elapsed[1], 9.0);
        g_ops.clear();
        hwp_advance(sys, T + 1e-6 * dz);
        EXPECT_NE(sys->elapsed[1], 9.0);
        if (!fixH) {
            EXPECT_GT(g_ops.size(), 1u) << show(g_ops);
        }
        zrv_free(sys);
    }
}

}  // namespace
