// The entry points the run executive drives a system through: the energy
// takes the extra-energy callback's term, and a sync hook replaces the
// output synchronisation.
#include "core/core.h"
#include "outer_solar.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

int g_energy_calls = 0;
double extra(double, const double*, const double*, const double*, int32_t nm, zrv_system*)
{
    g_energy_calls++;
    return 1e-7 * nm;  // 6e-7 for the outer solar system
}

TEST(Dispatch, EnergyAddsTheExtraEnergy)
{
    OuterSolar sol;
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts);
        zrv_system* plain = sol.make(hopts, 10.0);
        zrv_system* with = sol.make(hopts, 10.0);
        with->extra_energy = extra;
        g_energy_calls = 0;
        double E = zrv_energy(nullptr, nullptr, nullptr, plain);
        double Ex = zrv_energy(nullptr, nullptr, nullptr, with);
        EXPECT_EQ(g_energy_calls, 1);
        EXPECT_NEAR(Ex - E, 6e-7, 1e-20);
        zrv_free(with);
        zrv_free(plain);
    }
}

// A sync hook takes the place of the synchronisation: the energy and the
// output come from set 1 as the hook leaves it.
int g_sync_calls = 0;
int sync_to_rest(zrv_system* sys)
{
    g_sync_calls++;
    zrv_state* s1 = &sys->state[1];
    for (int k = 0; k < 3 * sys->N; k++) {
        s1->x[k] = k % 3 == 0 ? 1.0 + k : 0.0;
        s1->v[k] = 0.0;
    }
    sys->elapsed[1] = 42.0;
    return 0;
}

TEST(Dispatch, SyncHookReplacesTheSynchronisation)
{
    OuterSolar sol;
    zrv_system* sys = sol.make(ZRV_HOPT_BODYCENTRIC, 10.0);
    zrv_step(sys);
    sync_hook = sync_to_rest;
    double t, *x, *v;
    double E = zrv_energy(&t, &x, &v, sys);
    sync_hook = nullptr;
    EXPECT_EQ(g_sync_calls, 1);
    EXPECT_EQ(t, 42.0);
    EXPECT_EQ(x[3], 4.0);
    EXPECT_EQ(v[3], 0.0);
    EXPECT_LT(E, 0.0);  // bodies at rest: potential energy alone
    zrv_free(sys);
}

}  // namespace
