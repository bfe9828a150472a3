// Steps allocate nothing: once its first steps have filled the pool and
// grown the tables, a run of any kind steps and gives its energy and angular
// momentum without one call of the allocator.
#include "alloc_counter.h"
#include "core/core.h"
#include "outer_solar.h"
#include "restricted.h"

#include <gtest/gtest.h>

namespace {

// Allocations of 100 steps, each with its output, after `first` steps with
// their output.
long long allocations_of_steps(zrv_system* sys, int first)
{
    double *x, *v, L[3];
    for (int k = 0; k < first; k++) {
        zrv_step(sys);
        zrv_energy(nullptr, &x, &v, sys);
    }
    long long before = alloc_count();
    for (int k = 0; k < 100; k++) {
        zrv_step(sys);
        zrv_energy(nullptr, &x, &v, sys);
        zrv_angmom(L, x, v, sys);
    }
    return alloc_count() - before;
}

// The restricted problem with two regularised ZWPs, the first of them with
// an encounter radius.
zrv_system* regularised_zwps(int enc)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    rp.add_particle(4.0, 8.0, 0.05, 0.1);
    const double renc[4] = {0, 0.3, 0, 0};
    return rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.01, enc, renc);
}

TEST(Steps, AllocateNothing)
{
    if (alloc_count() < 0)
        GTEST_SKIP() << "allocator owned by the sanitizers";
    struct Case {
        const char* name;
        zrv_system* (*make)();
        int first;  // steps that fill the pool and grow the tables
    };
    const Case cases[] = {
        {"bodycentric", [] { return OuterSolar().make(ZRV_HOPT_BODYCENTRIC, 10.0, 1); }, 1},
        {"Jacobi with corrector", [] { return OuterSolar().make(ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE, 10.0, 1); }, 1},
        {"Jacobi fourth order", [] { return OuterSolar().make(ZRV_HOPT_JACOBI | ZRV_HOPT_ORDER4, 10.0, 1); }, 1},
        {"modified Shift-Drift fourth order", [] { return OuterSolar().make(ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED | ZRV_HOPT_SHIFT_DRIFT | ZRV_HOPT_ORDER4, 10.0, 1); }, 1},
        {"Bulirsch-Stoer", [] { return OuterSolar().make_ode(1, 50.0, 1e-12); }, 1},
        {"Runge-Kutta", [] { return OuterSolar().make_ode(2, 50.0, 1e-12); }, 1},
        {"regularised ZWPs", [] { return regularised_zwps(0); }, 300},
        {"regularised ZWPs with encounters", [] { return regularised_zwps(1); }, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = c.make();
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(allocations_of_steps(sys, c.first), 0);
        zrv_free(sys);
    }
}

}  // namespace
