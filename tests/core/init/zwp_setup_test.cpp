// Set-up of regularised ZWPs at creation: the per-ZWP arrays in the block
// and its size, the first perturber states of the encounter check, the
// two-body quantities of a ZWP, and the sizing of the HWP tables.
#include "core/init_params.h"
#include "core/internal.h"
#include "core/restricted.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ZwpSetup, BlockLayoutAndStart)
{
    struct Case { const char* name; int enc, lwps, ltype, nx; };
    const Case cases[] = {
        {"without encounters", 0, 0, 0, 2},
        {"with encounters", 1, 0, 0, 2},
        {"LWPs perturbing the ZWPs", 0, 2, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restricted3 rp;
        for (int i = 0; i < c.lwps; i++)
            rp.add_particle(0.5 * i, 1.5 + i, 0.1);
        for (int i = 0; i < 3; i++)
            rp.add_particle(1.0 + i, 3.0 + i, 0.1);
        const int N = rp.bodies(), NZ = 3;
        std::vector<double> renc(N, 0.0);
        renc[1] = 0.3;
        InitParams p = rp.params();
        p.NL = c.lwps;
        p.NZ = NZ;
        p.Ltype = c.ltype;
        p.enc = c.enc;
        p.renc = renc.data();
        p.dzH = 5.0;
        p.dzZ = 0.01;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = ZRV_ZOPT_REGULARISED;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        ASSERT_EQ(zwp_nx(sys), c.nx);
        // (69 + 2e) N + (5 + 6 NX) NZ doubles, the ZWP arrays last.
        EXPECT_EQ(sys->zwp_dt, sys->inv_eta + N);
        EXPECT_EQ(sys->zwp_energy, sys->zwp_dt + NZ);
        EXPECT_EQ(sys->zwp_pot, sys->zwp_energy + NZ);
        EXPECT_EQ(sys->zwp_t, sys->zwp_pot + NZ);
        EXPECT_EQ(sys->zwp_tprev, sys->zwp_t + NZ);
        EXPECT_EQ(sys->zwp_hx, sys->zwp_tprev + NZ);
        EXPECT_EQ(sys->zwp_hv, sys->zwp_hx + 3 * c.nx * NZ);
        EXPECT_EQ(sys->zwp_hv + 3 * c.nx * NZ,
                  sys->block + (69 + 2 * c.enc) * N + (5 + 6 * c.nx) * NZ);
        EXPECT_EQ(zwp_hslot_size(sys), 3 * c.nx);
        // Every ZWP at time 0 with its last kick there; row 0 of the tables
        // holds the perturbers at time 0.
        for (int k = 0; k < NZ; k++) {
            EXPECT_EQ(sys->zwp_t[k], 0.0);
            EXPECT_EQ(sys->zwp_tprev[k], 0.0);
        }
        EXPECT_EQ(sys->tab_rows, 0);
        EXPECT_EQ(sys->tab_t0, 0.0);
        EXPECT_EQ(sys->tab_limit, 100);
        for (int e = 0; e < 3 * c.nx; e++)
            EXPECT_NEAR(sys->htab_x[e], rp.x[e], 1e-15);
        // With encounters each ZWP's perturber state starts as the initial
        // state of the HWPs.
        if (c.enc) {
            for (int k = 0; k < NZ; k++)
                for (int e = 0; e < 6; e++)
                    EXPECT_NEAR(zwp_hx_slot(sys, k)[e], rp.x[e], 1e-15);
        }
        zrv_free(sys);
    }
}

TEST(ZwpSetup, OrbitPeriod)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.05, 0.0002);
    // An extra central mass of 1e-3 for the Kepler problem of the drift.
    InitParams p = rp.params();
    p.DeltaM = 1e-3;
    p.dzH = 5.0;
    p.dzZ = 0.01;
    p.hopts = ZRV_HOPT_JACOBI;
    p.zopts = ZRV_ZOPT_REGULARISED;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    const double* x = rp.x.data() + 6;
    const double* v = rp.v.data() + 6;
    double E, U, dt;
    orbit_period(&E, &U, &dt, x, v, sys);
    typedef long double ld;
    const ld G = Restricted3::G, m0 = rp.m[0], mj = rp.m[1];
    const double* X = sys->state[1].x;
    auto dist = [](const double* a, const double* b) {
        return std::sqrt((ld)(a[0] - b[0]) * (a[0] - b[0]) + (ld)(a[1] - b[1]) * (a[1] - b[1]) +
                         (ld)(a[2] - b[2]) * (a[2] - b[2]));
    };
    const double zero[3] = {0, 0, 0};
    const ld r = dist(x, zero), vsq = (ld)v[0] * v[0] + (ld)v[1] * v[1] + (ld)v[2] * v[2];
    const ld Ee = G * m0 * (1 + (ld)sys->dM) / r - vsq / 2;
    EXPECT_DOUBLE_EQ(sys->dM, 1e-3);
    EXPECT_NEAR(E, (double)Ee, 1e-15 * std::fabs((double)Ee));
    // dzZ times the period over the semi-major axis: 2 pi dzZ / sqrt(2 E).
    EXPECT_NEAR(dt, (double)(2 * M_PI * 0.01 / std::sqrt(2 * Ee)), 1e-14 * dt);
    // The perturbing potential: the central body's less the Kepler
    // problem's, and Jupiter's.
    const ld Ue = G * m0 / dist(x, X) - G * m0 * (1 + (ld)sys->dM) / r + G * mj / dist(x, X + 3);
    EXPECT_NEAR(U, (double)Ue, 1e-14 * std::fabs((double)Ue));
    EXPECT_EQ(sys->zwp_pot[0], U);
    zrv_free(sys);
}

TEST(ZwpSetup, TableSizing)
{
    // A ZWP on a circle of radius 1 about a unit mass (G = 1): E = 1/2, so
    // its step in time is 2 pi dzZ, and dzZ times the period is that step.
    // The HWP step of 1/256 keeps dzZ a small fraction of an orbit and every
    // product exact: the rows are those of an HWP step of 1 and 256 times dzZ.
    const double two_pi = 6.283185307179586, scale = 1.0 / 256;
    struct Case { double rows; int capacity; };
    const Case cases[] = {{1.5, 2}, {2.5, 2}, {50.0, 50}, {101.0, 100}, {0.2, 2}};
    const double x[6] = {0, 0, 0, 1, 0, 0}, v[6] = {0, 0, 0, 0, 1, 0}, m[2] = {1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        InitParams p;
        p.x = x;
        p.v = v;
        p.m = m;
        p.NZ = 1;
        p.dzH = scale;
        p.dzZ = c.rows / two_pi * scale;
        p.zopts = ZRV_ZOPT_REGULARISED;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(sys->zwp_energy[0], 0.5);
        EXPECT_EQ(sys->tab_capacity, c.capacity);
        EXPECT_EQ(sys->tab_limit, 100);
        zrv_free(sys);
    }
}

}  // namespace
