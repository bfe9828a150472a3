// HWP tables: interpolation at and between rows against a closed-form
// motion, the lookup's diagnostics outside the tables, rows that agree with
// the synchronised state of the same system and with Jupiter's circular
// orbit, the row limit and the growth of the tables, and a restart that
// keeps the state and the clock.
#include "core/internal.h"
#include "init_params.h"
#include "restricted.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Two bodies on circles of radius 1 and 2 with angular rates w and -w/2;
// tables of nrows rows from t0 with step h.
struct Circles {
    double w = 0.7, t0 = 10.0, h = 0.5;
    int nrows = 5;
    std::vector<double> tx, tv;
    zrv_system sys{};

    void state(double t, double* x, double* v) const
    {
        const double r[2] = {1.0, 2.0}, rate[2] = {w, -w / 2};
        for (int i = 0; i < 2; i++) {
            double p = rate[i] * (t - 3.0);
            x[3 * i] = r[i] * std::cos(p);
            x[3 * i + 1] = r[i] * std::sin(p);
            x[3 * i + 2] = 0.25 * i;
            v[3 * i] = -r[i] * rate[i] * std::sin(p);
            v[3 * i + 1] = r[i] * rate[i] * std::cos(p);
            v[3 * i + 2] = 0.0;
        }
    }

    Circles()
    {
        tx.resize(6 * nrows);
        tv.resize(6 * nrows);
        for (int k = 0; k < nrows; k++)
            state(t0 + k * h, &tx[6 * k], &tv[6 * k]);
        sys.htab_x = tx.data();
        sys.htab_v = tv.data();
        sys.dzH = h;
        sys.tab_t0 = t0;
        sys.tab_rows = nrows - 1;
    }
};

TEST(HwpTables, LookupAtRowsAndBetween)
{
    Circles c;
    double x[6], v[6], xe[6], ve[6];
    // At a row time the row itself.
    for (int k = 0; k < c.nrows; k++) {
        hwp_table_lookup(x, v, c.t0 + k * c.h, 2, &c.sys);
        for (int e = 0; e < 6; e++) {
            EXPECT_EQ(x[e], c.tx[6 * k + e]);
            EXPECT_EQ(v[e], c.tv[6 * k + e]);
        }
    }
    // Between rows the cubic Hermite interpolant: its error is at most
    // h⁴/384 max|x''''| in position and (sqrt 3/216) h³ max|x''''| in
    // velocity (x'''' = r rate⁴ here), and far below that of a straight
    // line between the rows.
    double worst_x = 0, worst_v = 0;
    for (double t = c.t0; t < c.t0 + (c.nrows - 1) * c.h; t += 0.0371) {
        hwp_table_lookup(x, v, t, 2, &c.sys);
        c.state(t, xe, ve);
        for (int i = 0; i < 2; i++) {
            double r = i ? 2.0 : 1.0, rate = i ? c.w / 2 : c.w;
            double d4 = r * std::pow(rate, 4);
            for (int d = 0; d < 3; d++) {
                double ex = std::fabs(x[3 * i + d] - xe[3 * i + d]);
                double ev = std::fabs(v[3 * i + d] - ve[3 * i + d]);
                EXPECT_LE(ex, std::pow(c.h, 4) / 384 * d4 * (1 + 1e-9));
                EXPECT_LE(ev, std::sqrt(3.0) / 216 * std::pow(c.h, 3) * d4 * (1 + 1e-9));
                worst_x = std::fmax(worst_x, ex);
                worst_v = std::fmax(worst_v, ev);
            }
        }
    }
    EXPECT_GT(worst_x, 0.0);
    EXPECT_LT(worst_x, 1e-2 * std::pow(c.w * c.h, 2) / 8);
}

TEST(HwpTables, SingleRowAndOutsideTheTables)
{
    Circles c;
    double x[6], v[6];
    // Only row 0: every time reads it, silently.
    c.sys.tab_rows = 0;
    testing::internal::CaptureStderr();
    hwp_table_lookup(x, v, 1e6, 2, &c.sys);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int e = 0; e < 6; e++)
        EXPECT_EQ(x[e], c.tx[e]);

    // Before row 0 and beyond the last row: one line each, then row 0 or
    // the last row.
    c.sys.tab_rows = 4;
    struct Case { double t; const char* line; int row; };
    const Case cases[] = {
        {9.8, "itmax: 4 f: -0.4 t: 9.8 t0: 10\n", 0},
        {13.0, "itmax: 4 f: 6 t: 13 t0: 10\n", 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        testing::internal::CaptureStderr();
        hwp_table_lookup(x, v, k.t, 2, &c.sys);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.line);
        for (int e = 0; e < 6; e++) {
            EXPECT_EQ(x[e], c.tx[6 * k.row + e]);
            EXPECT_EQ(v[e], c.tv[6 * k.row + e]);
        }
    }

    // A run whose lookups keep falling outside writes 100 such lines and a
    // last one that says so, then none: standard error cannot fill a disk.
    testing::internal::CaptureStderr();
    for (int n = 0; n < 1000; n++)
        hwp_table_lookup(x, v, 13.0, 2, &c.sys);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int n = 2; n < 100; n++)
        expected += "itmax: 4 f: 6 t: 13 t0: 10\n";
    expected += "itmax: 100 lines written; further ones are not shown\n";
    EXPECT_EQ(err, expected);
    for (int e = 0; e < 6; e++)
        EXPECT_EQ(x[e], c.tx[6 * 4 + e]);  // the lookups still give the last row
}

// Table row r of the system against the synchronised state of a twin
// system at the same time, and against Jupiter's circular orbit.
void expect_rows_match(zrv_system* sys, zrv_system* twin, const Restricted3& rp, int rows,
                       double twin_tol)
{
    const int nx = 2;
    for (int r = 0; r <= rows; r++) {
        SCOPED_TRACE(r);
        double t = sys->tab_t0 + r * sys->dzH;
        hwp_advance(twin, t);
        double X[6], V[6];
        rp.primaries(t, X, V);
        const double* row_x = sys->htab_x + 3 * nx * r;
        const double* row_v = sys->htab_v + 3 * nx * r;
        for (int e = 0; e < 3 * nx; e++) {
            EXPECT_NEAR(row_x[e], twin->state[1].x[e], twin_tol);
            EXPECT_NEAR(row_v[e], twin->state[1].v[e], twin_tol * 1e-2);
            EXPECT_NEAR(row_x[e], X[e], 1e-4);
        }
    }
}

TEST(HwpTables, RowsAreTheSynchronisedStates)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    const uint32_t words[] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI,
                              ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK,
                              ZRV_HOPT_JACOBI | ZRV_HOPT_ORDER4,
                              ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE,
                              ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_SHIFT_DRIFT};
    for (uint32_t hopts : words) {
        SCOPED_TRACE(hopts);
        zrv_system* sys = rp.make(hopts, ZRV_ZOPT_REGULARISED, 5.0, 0.01);
        zrv_system* twin = rp.make(hopts, ZRV_ZOPT_REGULARISED, 5.0, 0.01);
        ASSERT_NE(sys, nullptr);
        ASSERT_NE(twin, nullptr);
        // At or before the current time only row 0 is written.
        EXPECT_EQ(filltab(sys, 0.0), 0);
        EXPECT_EQ(filltab(sys, -50.0), 0);
        EXPECT_EQ(sys->tab_t0, 0.0);
        // Rows up to 100 days: 20 steps of 5 days.
        EXPECT_EQ(filltab(sys, 100.0), 20);
        expect_rows_match(sys, twin, rp, 20, 1e-12);
        // The massive bodies of the system itself stay where they were.
        EXPECT_EQ(hwp_sync_time(sys), 0.0);
        zrv_free(twin);
        zrv_free(sys);
    }
}

TEST(HwpTables, RowLimitAndGrowth)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    // A ZWP step far below one HWP step: the tables start with 2 rows.
    zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 1e-4);
    zrv_system* twin = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 1e-4);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->tab_capacity, 2);
    EXPECT_EQ(sys->tab_limit, 100);
    testing::internal::CaptureStderr();
    // Far beyond what 100 rows reach: the last row index is the limit's.
    EXPECT_EQ(filltab(sys, 1e9), 99);
    std::string expected;
    for (int cap : {3, 5, 8, 12, 17, 24, 34, 48, 68, 96, 100})
        expected += "Extending tabs to " + std::to_string(cap) + " of 100\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(sys->tab_capacity, 100);
    // Rows written before each growth survived it.
    expect_rows_match(sys, twin, rp, 99, 1e-11);
    zrv_free(twin);
    zrv_free(sys);
}

TEST(HwpTables, RestartKeepsStateAndClock)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    // Post-Newtonian words with c = 1 make pseudo-velocities differ
    // visibly from velocities.
    const uint32_t words[] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI,
                              ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK,
                              ZRV_HOPT_PN | ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_PN | ZRV_HOPT_JACOBI,
                              ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4 | ZRV_HOPT_CORR4};
    for (uint32_t hopts : words) {
        SCOPED_TRACE(hopts);
        InitParams p = rp.params();
        p.c = 1.0;
        p.dzH = 5.0;
        p.dzZ = 0.01;
        p.hopts = hopts;
        p.zopts = ZRV_ZOPT_REGULARISED;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        for (int k = 0; k < 7; k++)
            symp_step(sys, 0, sys->dzH);
        const double T = hwp_sync_time(sys);
        const double label = sys->elapsed[0];
        hwp_advance(sys, T);
        std::vector<double> x1(sys->state[1].x, sys->state[1].x + 6);
        std::vector<double> v1(sys->state[1].v, sys->state[1].v + 6);
        kepler_inert2bary(sys->state[1].x, sys->state[1].x, sys->m, 2, 2);
        kepler_inert2bary(sys->state[1].v, sys->state[1].v, sys->m, 2, 2);
        hwp_table_restart(sys, 0);
        EXPECT_EQ(sys->elapsed[0], label);
        hwp_advance(sys, T);
        for (int e = 0; e < 6; e++) {
            EXPECT_NEAR(sys->state[1].x[e], x1[e], 1e-13);
            EXPECT_NEAR(sys->state[1].v[e], v1[e], 1e-15);
        }
        zrv_free(sys);
    }
}

}  // namespace
