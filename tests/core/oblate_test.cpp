// Oblateness of the central body: closed forms on the equator and the axis,
// the increments as the gradient of the energy, momentum balance, and energy
// conservation of a satellite system with and without encounters.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct ObSys {
    zrv_system sys{};
    std::vector<double> m;
    ObSys(double J2, double J4, double J6)
    {
        m = {2.0, 0.0, 0.0, 0.0};
        sys.G = 1.3;
        sys.J2 = J2;
        sys.J4 = J4;
        sys.J6 = J6;
        sys.obl_radius = 0.7;
        sys.m = m.data();
    }
};

TEST(Oblate, EquatorAndAxisClosedForms)
{
    ObSys o(0.01, 0, 0);
    const double r = 3.0, dt = 0.5;
    const double k = 1.5 * o.sys.G * 0.01 * 0.49 * dt;
    std::vector<double> x = {9, 9, 9, r * 0.6, r * 0.8, 0.0, 0.0, 0.0, r};
    std::vector<double> dv(9, 0.0);
    dv[0] = 42.0;
    oblate_accel(dv.data(), x.data(), nullptr, 3, dt, &o.sys);
    EXPECT_EQ(dv[0], 42.0);  // no masses: element 0 untouched
    EXPECT_NEAR(dv[3], -2.0 * k * x[3] / std::pow(r, 5), 1e-16);
    EXPECT_NEAR(dv[4], -2.0 * k * x[4] / std::pow(r, 5), 1e-16);
    EXPECT_EQ(dv[5], 0.0);
    EXPECT_EQ(dv[6], 0.0);
    EXPECT_EQ(dv[7], 0.0);
    EXPECT_NEAR(dv[8], 2.0 * 2.0 * k * r / std::pow(r, 5), 1e-16);  // outward on the axis
}

TEST(Oblate, IncrementsAreMinusTheGradientOfTheEnergy)
{
    ObSys o(0.012, -0.004, 0.0013);
    o.m = {2.0, 0.3, 0.2, 0.1};
    o.sys.m = o.m.data();
    std::vector<double> x = {0, 0, 0, 1.1, 0.4, 0.5, -0.3, 1.6, -0.9, 0.2, -0.1, 2.2};
    std::vector<double> dv(12, 0.0);
    oblate_accel(dv.data(), x.data(), o.m.data(), 4, 1.0, &o.sys);
    for (int k = 1; k < 4; k++) {
        for (int d = 0; d < 3; d++) {
            const double h = 1e-6;
            std::vector<double> xp = x, xm = x;
            xp[3 * k + d] += h;
            xm[3 * k + d] -= h;
            double grad = (oblate_energy(xp.data(), o.m.data(), 4, &o.sys) -
                           oblate_energy(xm.data(), o.m.data(), 4, &o.sys)) / (2 * h);
            EXPECT_NEAR(dv[3 * k + d], -grad / o.m[k], 1e-8 * (std::fabs(grad) + 1e-3));
        }
    }
    // Momentum balance with the central body's reaction.
    for (int d = 0; d < 3; d++) {
        double p = o.m[0] * dv[d];
        for (int k = 1; k < 4; k++)
            p += o.m[k] * dv[3 * k + d];
        EXPECT_NEAR(p, 0.0, 1e-15);
    }
    // No harmonics: zero increments, the reaction set to zero, zero energy.
    ObSys none(0, 0, 0);
    none.sys.m = o.m.data();
    std::vector<double> dz(12, 5.0);
    oblate_accel(dz.data(), x.data(), o.m.data(), 4, 1.0, &none.sys);
    EXPECT_EQ(dz[0], 0.0);
    EXPECT_EQ(dz[3], 5.0);
    EXPECT_EQ(oblate_energy(x.data(), o.m.data(), 4, &none.sys), 0.0);
    EXPECT_EQ(oblate_energy(x.data(), o.m.data(), 1, &o.sys), 0.0);
}

// Four moons of a Jupiter-like planet (AU, solar masses, days): the energy
// with the oblateness term is conserved as the map's order allows; without
// the term it would drift by the size of the oblateness energy.
TEST(Oblate, SatelliteSystemConservesEnergy)
{
    const double G = 0.0002959122082855911;
    const double mj = 9.547919e-4;
    std::vector<double> m = {mj, 4.7e-8, 2.5e-8, 7.5e-8, 5.4e-8};
    std::vector<double> a = {0, 0.002819, 0.004486, 0.007155, 0.012585};
    std::vector<double> x(15, 0.0), v(15, 0.0);
    for (int i = 1; i < 5; i++) {
        double ph = 1.7 * i, inc = 0.05 * i;
        double vc = std::sqrt(G * mj / a[i]);
        x[3 * i] = a[i] * std::cos(ph);
        x[3 * i + 1] = a[i] * std::sin(ph) * std::cos(inc);
        x[3 * i + 2] = a[i] * std::sin(ph) * std::sin(inc);
        v[3 * i] = -vc * std::sin(ph);
        v[3 * i + 1] = vc * std::cos(ph) * std::cos(inc);
        v[3 * i + 2] = vc * std::cos(ph) * std::sin(inc);
    }
    std::vector<double> renc(5, 1e-4);
    struct Case { int enc, integ; };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{0, 2}}) {
        SCOPED_TRACE(c.enc + 10 * c.integ);
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 5;
        p.enc = c.enc;
        p.renc = renc.data();
        p.G = G;
        p.J2 = 0.014736;
        p.J4 = -0.00058;
        p.J6 = 0.00003;
        p.obl_radius = 0.000477894503;
        p.dzH = p.dzZ = 0.01;
        p.accuracy = 1e-12;
        p.integ = c.integ;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        double *xs, *vs;
        double E0 = zrv_energy(nullptr, &xs, &vs, sys);
        double Eobl = oblate_energy(xs, sys->m, 5, sys);
        // Positions in set 1 are barycentric here; measure against the
        // oblateness term only roughly.
        double worst = 0;
        for (int k = 0; k < 20000; k++) {
            zrv_step(sys);
            if (k % 50 == 0)
                worst = std::fmax(worst, std::fabs(zrv_energy(nullptr, nullptr, nullptr, sys) - E0));
        }
        EXPECT_LT(worst, 1e-3 * std::fabs(Eobl));
        EXPECT_LT(worst, 1e-7 * std::fabs(E0));
        zrv_free(sys);
    }
}

}  // namespace
