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

TEST(Sequences, StepsStartsSynchronisationAndCorrector)
{
    const double dt = 8.0, h = 4.0;
    const double w1 = 1.3512071919596575, ca = -0.2599210498948732, cb = -1.2599210498948732;
    const double dtp = dt * w1, hp = h * w1;
    const double B2a = -0.020833333333333332;

    const SeqCase cases[] = {
        {"Kick-Drift", 1, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Modified Kick-Drift", 5, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Jacobi Kick-Drift", 2, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Drift-Kick", 9, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Jacobi Drift-Kick", 10, STEP, {{'S', h}, {'K', dt}, {'S', h}, {'D', dt}}},
        {"Shift-Drift", 17, STEP, {{'K', h}, {'S', dt}, {'K', h}, {'D', dt}}},
        {"Jacobi Shift-Drift", 18, STEP, {{'K', h}, {'S', dt}, {'K', h}, {'D', dt}}},
        {"Order4 Kick-Drift", 33, STEP,
         {{'S', hp}, {'K', dtp}, {'S', hp}, {'D', dtp}, {'S', hp}, {'K', hp * ca},
          {'S', hp * cb}, {'D', dtp * cb}, {'S', hp * cb}, {'K', hp * ca}, {'S', hp},
          {'D', dtp}}},
        {"Order4 Drift-Kick", 42, STEP,
         {{'S', hp}, {'K', dtp}, {'S', hp}, {'D', hp * ca}, {'S', hp * cb},
          {'K', dtp * cb}, {'S', hp * cb}, {'D', hp * ca}, {'S', hp}, {'K', dtp},
          {'S', hp}, {'D', dtp}}},
        {"Order4 Shift-Drift", 53, STEP,
         {{'K', hp}, {'S', dtp}, {'K', hp}, {'D', dtp}, {'K', hp}, {'S', hp * ca},
          {'K', hp * cb}, {'D', dtp * cb}, {'K', hp * cb}, {'S', hp * ca}, {'K', hp},
          {'D', dtp}}},
        {"start Kick-Drift", 1, INIT, {{'K', -h}, {'S', -h}}},
        {"start Drift-Kick", 9, INIT, {{'D', h}}},
        {"start Shift-Drift", 17, INIT, {{'S', -h}, {'K', -h}}},
        {"start Order4 Drift-Kick", 41, INIT, {{'D', dtp * 0.5}}},
        {"start with Order2 corrector", 1 | 0x80, INIT,
         {{'D', dt}, {'K', -(2 * dt * B2a)}, {'D', -2 * dt}, {'K', 2 * dt * B2a},
          {'D', dt}, {'K', -h}, {'S', -h}}},
        {"sync Kick-Drift", 1, SYNC, {{'S', h}, {'K', h}}},
        {"sync Drift-Kick", 9, SYNC, {{'D', -h}}},
        {"sync Shift-Drift", 17, SYNC, {{'K', h}, {'S', h}}},
        {"set 1 Kick-Drift", 1, SET1_STEP,
         {{'S', h}, {'K', h}, {'D', dt}, {'S', h}, {'K', h}}},
        {"set 1 Drift-Kick", 9, SET1_STEP,
         {{'D', h}, {'S', h}, {'K', dt}, {'S', h}, {'D', h}}},
        {"set 1 Shift-Drift", 17, SET1_STEP,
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
    zrv_system* sys = make_recorded(1, 2.0);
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
    zrv_system* sys = make_recorded(1, 2.0);
    g_ops.clear();
    double before0 = sys->elapsed[0], before1 = sys->elapsed[1];
    symp_step(sys, 0, 0.0);
    EXPECT_TRUE(g_ops.empty());
    EXPECT_EQ(sys->elapsed[0], before0);
    EXPECT_EQ(sys->elapsed[1], before1);
    zrv_free(sys);

    // Fixed HWPs and no LWPs: every step only advances the clock by dzH.
    for (uint32_t word : {1u, 33u}) {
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

}  // namespace
