// ZWPs on their own step: in the circular restricted three-body problem a
// test particle keeps its Jacobi integral, in barycentric and bodycentric
// ZWP coordinates and with ZWP steps longer than the HWP step; a ZWP moves
// like a massless LWP; and an unknown ZWP mode ends the run.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

const double G = 0.0002959122082855911;

struct Restricted {
    std::vector<double> m = {1.0, 9.547919e-4, 0.0, 0.0};
    std::vector<double> x, v;
    double n = 0;  // mean motion of the primaries
    Restricted()
    {
        const double a = 5.2;
        double gm = G * (m[0] + m[1]);
        n = std::sqrt(gm / (a * a * a));
        double vj = n * a;
        // Barycentric circular orbit of the primaries.
        double f0 = m[1] / (m[0] + m[1]), f1 = m[0] / (m[0] + m[1]);
        x = {-f0 * a, 0, 0, f1 * a, 0, 0};
        v = {0, -f0 * vj, 0, 0, f1 * vj, 0};
        // Two test particles, at 3 AU (e = 0.1) and at 8 AU, inclined.
        double tx[3], tv[3];
        kepler_mean_xv(tx, tv, 1.0, 3.0, 0.1, nullptr, G * m[0]);
        for (double w : {tx[0], tx[1], tx[2]})
            x.push_back(w);
        for (double w : {tv[0], tv[1], tv[2] + 0.0005})
            v.push_back(w);
        kepler_mean_xv(tx, tv, 4.0, 8.0, 0.05, nullptr, G * m[0]);
        for (double w : {tx[0], tx[1], tx[2] + 0.1})
            x.push_back(w);
        for (double w : {tv[0], tv[1], tv[2]})
            v.push_back(w);
    }
    // Jacobi integral of body j from barycentric states.
    double jacobi(const double* X, const double* V, int j) const
    {
        const double* p = X + 3 * j;
        const double* u = V + 3 * j;
        double v2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        double pot = 0;
        for (int i = 0; i < 2; i++) {
            double d = std::hypot(p[0] - X[3 * i], std::hypot(p[1] - X[3 * i + 1], p[2] - X[3 * i + 2]));
            pot += G * m[i] / d;
        }
        return v2 / 2 - pot - n * (p[0] * u[1] - p[1] * u[0]);
    }
};

TEST(Zwp, JacobiIntegralIsKept)
{
    Restricted rp;
    struct Case { const char* name; uint32_t zopts; double dzH, dzZ; double tolerance; };
    const Case cases[] = {
        {"barycentric", 0, 5.0, 5.0, 2e-7},
        {"bodycentric", 1, 5.0, 5.0, 2e-7},
        {"barycentric, long ZWP step", 0, 5.0, 20.0, 3e-6},
        {"bodycentric, long ZWP step", 1, 5.0, 20.0, 3e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = zrv_init(0.0, rp.x.data(), rp.v.data(), rp.m.data(), nullptr, nullptr,
                                   2, 0, 2, 0, 0, 0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0,
                                   0, 0.0, c.dzH, c.dzZ, 0.0, 0, 2, c.zopts, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 1);
        ASSERT_NE(sys, nullptr);
        double *X, *V, t;
        double J0[2] = {rp.jacobi(rp.x.data(), rp.v.data(), 2), rp.jacobi(rp.x.data(), rp.v.data(), 3)};
        double worst = 0;
        for (int k = 0; k < 5000; k++) {
            zrv_step(sys);
            if (k % 10)
                continue;
            zrv_energy(&t, &X, &V, sys);
            std::vector<double> bx(X, X + 12), bv(V, V + 12);
            if (c.zopts == 1)
                kepler_body2bary(bx.data(), X, nullptr, 4), kepler_body2bary(bv.data(), V, nullptr, 4);
            for (int j = 2; j < 4; j++)
                worst = std::fmax(worst, std::fabs(rp.jacobi(bx.data(), bv.data(), j) / J0[j - 2] - 1));
        }
        zrv_energy(&t, nullptr, nullptr, sys);
        EXPECT_NEAR(t, 5000 * c.dzZ, 1e-9);
        EXPECT_LT(worst, c.tolerance);
        zrv_free(sys);
    }
}

// A ZWP and a massless LWP with the same start move alike.
TEST(Zwp, MovesLikeAMasslessLwp)
{
    Restricted rp;
    for (uint32_t zopts : {0u, 1u}) {
        SCOPED_TRACE(zopts);
        zrv_system* zs = zrv_init(0.0, rp.x.data(), rp.v.data(), rp.m.data(), nullptr, nullptr, 2,
                                  0, 2, 0, 0, 0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0,
                                  0.0, 2.0, 2.0, 0.0, 0, 1, zopts, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 1);
        zrv_system* ls = zrv_init(0.0, rp.x.data(), rp.v.data(), rp.m.data(), nullptr, nullptr, 2,
                                  2, 0, 0, 0, 0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0, 0.0,
                                  2.0, 2.0, 0.0, 0, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 1);
        ASSERT_NE(zs, nullptr);
        ASSERT_NE(ls, nullptr);
        for (int k = 0; k < 2000; k++) {
            zrv_step(zs);
            zrv_step(ls);
        }
        double *xz, *vz, *xl, *vl;
        zrv_energy(nullptr, &xz, &vz, zs);
        zrv_energy(nullptr, &xl, &vl, ls);
        std::vector<double> bz(xz, xz + 12);
        if (zopts == 1)
            kepler_body2bary(bz.data(), xz, nullptr, 4);
        for (int i = 6; i < 12; i++)
            EXPECT_NEAR(bz[i], xl[i], 2e-6 * 8);
        zrv_free(ls);
        zrv_free(zs);
    }
}

TEST(Zwp, UnknownModeEndsTheRun)
{
    Restricted rp;
    ChildResult r = run_in_child([&] {
        zrv_system* sys = zrv_init(0.0, rp.x.data(), rp.v.data(), rp.m.data(), nullptr, nullptr, 2,
                                   0, 2, 0, 0, 0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0, 0.0,
                                   2.0, 2.0, 0.0, 0, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 1);
        sys->zopts = 2;
        zrv_step(sys);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unexpected itZ in zwp_step()\n");
}

}  // namespace
