// The vector pool and the accessors of a hand-built system record.
#include "core/core.h"
#include "core/internal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

namespace {

struct PoolFixture : ::testing::Test {
    zrv_system sys{};
    void SetUp() override
    {
        sys.N = 5;
        sys.NM = 4;
        sys.NH = 2;
        ASSERT_EQ(pool_init(&sys), 1);
    }
    void TearDown() override { pool_free(&sys); }
};

TEST_F(PoolFixture, LastInFirstOut)
{
    double* a = zrv_newvec(&sys);
    double* b = zrv_newvec(&sys);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    zrv_delvec(a, &sys);
    zrv_delvec(b, &sys);
    EXPECT_EQ(sys.pool_count, 2);
    EXPECT_EQ(zrv_newvec(&sys), b);
    EXPECT_EQ(zrv_newvec(&sys), a);
    EXPECT_EQ(sys.pool_count, 0);
    // Taking and giving back leaves the count and returns the same vector.
    zrv_delvec(a, &sys);
    double* again = zrv_newvec_unlocked(&sys);
    EXPECT_EQ(again, a);
    zrv_delvec_unlocked(again, &sys);
    EXPECT_EQ(sys.pool_count, 1);
    zrv_delvec(b, &sys);
}

TEST_F(PoolFixture, VectorHolds3NDoubles)
{
    double* v = zrv_newvec(&sys);
    EXPECT_GE(malloc_usable_size(v), 3 * 5 * sizeof(double));
    for (int i = 0; i < 15; i++)
        v[i] = i;  // the sanitizer build catches a short vector
    zrv_delvec(v, &sys);
}

TEST_F(PoolFixture, CapacityDoublesWhenFull)
{
    EXPECT_EQ(sys.pool_capacity, 32);
    std::vector<double*> vecs;
    for (int i = 0; i < 33; i++)
        vecs.push_back(zrv_newvec(&sys));
    for (int i = 0; i < 32; i++)
        zrv_delvec(vecs[i], &sys);
    EXPECT_EQ(sys.pool_capacity, 32);
    zrv_delvec(vecs[32], &sys);
    EXPECT_EQ(sys.pool_capacity, 64);
    EXPECT_EQ(sys.pool_count, 33);
    EXPECT_EQ(zrv_newvec(&sys), vecs[32]);
    zrv_delvec(vecs[32], &sys);
}

TEST_F(PoolFixture, CountAccessorsFollowTheRecord)
{
    EXPECT_EQ(zrv_n(&sys), 5);
    EXPECT_EQ(zrv_nh(&sys), 2);
    EXPECT_EQ(zrv_nl(&sys), 2);
    EXPECT_EQ(zrv_nz(&sys), 1);
    // After a removal lowers the counts the accessors follow.
    sys.NM = 3;
    sys.N = 4;
    EXPECT_EQ(zrv_nl(&sys), 1);
    EXPECT_EQ(zrv_nz(&sys), 1);
}

TEST_F(PoolFixture, EffectiveStepSize)
{
    // With ZWPs on the common step every step advances the time by dzZ.
    struct Case { double dzH, dzZ; };
    for (const Case& c : {Case{2.0, 5.0}, Case{2.0, 1.0}, Case{-2.0, -1.0}, Case{0.0, 3.0}}) {
        sys.dzH = c.dzH;
        sys.dzZ = c.dzZ;
        EXPECT_EQ(zrv_eff_stepsize(&sys), c.dzZ) << c.dzH << " " << c.dzZ;
    }
    // An ODE step advances by dzH, ZWPs or not.
    sys.dzH = 2.0;
    sys.dzZ = 5.0;
    sys.integ = 1;
    EXPECT_EQ(zrv_eff_stepsize(&sys), 2.0);
    sys.integ = 0;
    // Regularised ZWPs step behind the HWPs, whose step sets the schedule.
    sys.dzH = 2.0;
    sys.zopts = ZRV_ZOPT_REGULARISED;
    EXPECT_EQ(zrv_eff_stepsize(&sys), 2.0);
    sys.zopts = ZRV_ZOPT_BARYCENTRIC;
    sys.N = sys.NM;                          // no ZWPs: dzH whatever dzZ is
    sys.dzZ = 100.0;
    EXPECT_EQ(zrv_eff_stepsize(&sys), 2.0);
}

}  // namespace
