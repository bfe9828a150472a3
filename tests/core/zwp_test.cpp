// ZWPs on their own step: in the circular restricted three-body problem a
// test particle keeps its Jacobi integral, in barycentric and bodycentric
// ZWP coordinates and with ZWP steps longer than the HWP step; a ZWP moves
// like a massless LWP; and an unknown ZWP mode ends the run.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "kepler/kepler.h"
#include "restricted.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The Sun and Jupiter with two test particles: at 3 AU (e = 0.1), pushed out
// of the plane, and at 8 AU, lifted out of it.
Restricted3 two_particles()
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    rp.add_particle(4.0, 8.0, 0.05, 0.1, 0.0);
    return rp;
}

TEST(Zwp, JacobiIntegralIsKept)
{
    const Restricted3 rp = two_particles();
    struct Case { const char* name; uint32_t zopts; double dzH, dzZ; double tolerance; };
    const Case cases[] = {
        {"barycentric", ZRV_ZOPT_BARYCENTRIC, 5.0, 5.0, 2e-7},
        {"bodycentric", ZRV_ZOPT_BODYCENTRIC, 5.0, 5.0, 2e-7},
        {"barycentric, long ZWP step", ZRV_ZOPT_BARYCENTRIC, 5.0, 20.0, 3e-6},
        {"bodycentric, long ZWP step", ZRV_ZOPT_BODYCENTRIC, 5.0, 20.0, 3e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, c.zopts, c.dzH, c.dzZ);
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
            if (c.zopts == ZRV_ZOPT_BODYCENTRIC) {  // bodycentric output: back to barycentric
                kepler_body2bary(bx.data(), X, nullptr, 4);
                kepler_body2bary(bv.data(), V, nullptr, 4);
            }
            for (int j = 2; j < 4; j++)
                worst = std::fmax(worst, std::fabs(rp.jacobi(bx.data(), bv.data(), j) / J0[j - 2] - 1));
        }
        zrv_energy(&t, nullptr, nullptr, sys);
        EXPECT_NEAR(t, 5000 * c.dzZ, 1e-9);
        EXPECT_LT(worst, c.tolerance);
        zrv_free(sys);
    }
}

// DeltaM moves central mass from the ZWPs' kick into their drift: with
// barycentric ZWPs the force on them stays the same, so the Jacobi integral
// holds and the particles follow the paths of a run without it (to the
// splitting's error), whether DeltaM is the HWPs' mass (given as negative)
// or a value of its own.
TEST(Zwp, DeltaMWithBarycentricZwpsLeavesTheForce)
{
    const Restricted3 rp = two_particles();
    const double J0[2] = {rp.jacobi(rp.x.data(), rp.v.data(), 2),
                          rp.jacobi(rp.x.data(), rp.v.data(), 3)};
    auto run = [&](double DeltaM, std::vector<double>* x, double* worst) {
        InitParams p = rp.params();
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = ZRV_ZOPT_BARYCENTRIC;
        p.dzH = p.dzZ = 5.0;
        p.DeltaM = DeltaM;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        *worst = 0;
        double *X, *V;
        for (int k = 0; k < 2000; k++) {
            zrv_step(sys);
            zrv_energy(nullptr, &X, &V, sys);
            for (int j = 2; j < 4; j++)
                *worst = std::fmax(*worst, std::fabs(rp.jacobi(X, V, j) / J0[j - 2] - 1));
        }
        x->assign(X + 6, X + 12);
        zrv_free(sys);
    };
    std::vector<double> plain, with;
    double worst_plain = 0, worst = 0;
    run(0.0, &plain, &worst_plain);
    for (double DeltaM : {-1.0, 2e-3}) {
        SCOPED_TRACE(DeltaM);
        run(DeltaM, &with, &worst);
        EXPECT_LT(worst, 2e-7);
        for (int k = 0; k < 6; k++)
            EXPECT_NEAR(with[k], plain[k], 1e-5);
    }
}

// A ZWP and a massless LWP with the same start move alike.
TEST(Zwp, MovesLikeAMasslessLwp)
{
    const Restricted3 rp = two_particles();
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC}) {
        SCOPED_TRACE(zopts);
        zrv_system* zs = rp.make(ZRV_HOPT_BODYCENTRIC, zopts, 2.0, 2.0);
        zrv_system* ls = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_BARYCENTRIC, 2.0, 2.0, 0, nullptr, 1);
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
        if (zopts == ZRV_ZOPT_BODYCENTRIC)
            kepler_body2bary(bz.data(), xz, nullptr, 4);
        for (int i = 6; i < 12; i++)
            EXPECT_NEAR(bz[i], xl[i], 2e-6 * 8);
        zrv_free(ls);
        zrv_free(zs);
    }
}

TEST(Zwp, UnknownModeEndsTheRun)
{
    const Restricted3 rp = two_particles();
    ChildResult r = run_in_child([&] {
        zrv_system* sys = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_BARYCENTRIC, 2.0, 2.0);
        sys->zopts = 2;  // no ZWP mode has this value
        zrv_step(sys);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unexpected itZ in zwp_step()\n");
}

}  // namespace
