// Post-Newtonian terms: the velocity transforms and their inverses, the
// Newtonian limit of every piece, the perihelion advance of Mercury, and
// conservation of the post-Newtonian energy in a planetary system.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

const double G = 0.0002959122082855911;
const double C_AU_DAY = 173.1446326846569;
const double PI = 3.141592653589793;

struct Bodies {
    std::vector<double> x = {0, 0, 0, 0.4, 0.1, 0.01, -1.0, 0.3, 0.0, 0.2, 5.0, -0.1};
    std::vector<double> v = {0, 0, 0, -0.005, 0.025, 0.0, -0.003, -0.016, 0.001, -0.007, 0.0, 0.0002};
    std::vector<double> m = {1.0, 1.7e-7, 3e-6, 9.5e-4};
    std::vector<double> inv_eta;
    Bodies()
    {
        inv_eta.assign(4, 0.0);
        inv_eta[0] = 1 / m[0];
        kepler_jacmasses(nullptr, inv_eta.data(), nullptr, m.data(), nullptr, 4);
    }
};

TEST(PostNewton, TransformsRoundTrip)
{
    Bodies b;
    const double c2 = C_AU_DAY * C_AU_DAY;
    std::vector<double> p(12), back(12);
    postn_bary2pseudo(p.data(), b.x.data(), b.v.data(), b.m.data(), 4, G, c2);
    postn_pseudo2bary(back.data(), b.x.data(), p.data(), b.m.data(), 4, G, c2);
    for (int i = 3; i < 12; i++)
        EXPECT_NEAR(back[i], b.v[i], 1e-10 * 0.025);
    double rel = std::fabs(p[4] / b.v[4] - 1);
    EXPECT_GT(rel, 1e-9);  // the transform does something at this c
    // The central body balances the others' momentum.
    for (int d = 0; d < 3; d++) {
        double P = b.m[0] * back[d];
        for (int k = 1; k < 4; k++)
            P += b.m[k] * back[3 * k + d];
        EXPECT_NEAR(P, 0.0, 1e-20);
    }
    // Jacobi: in place, and through a separate increment array.
    std::vector<double> vj = b.v, inc(12, 0.0), vj2 = b.v;
    postn_jacobi2pseudo(vj.data(), b.x.data(), vj.data(), b.inv_eta.data(), nullptr, 4, G, c2);
    postn_jacobi2pseudo(inc.data(), b.x.data(), vj2.data(), b.inv_eta.data(), nullptr, 4, G, c2);
    for (int i = 3; i < 12; i++) {
        EXPECT_NEAR(vj2[i], vj[i], 1e-18);
        EXPECT_LT(std::fabs(inc[i]), 1e-18);  // only the residue stays behind
    }
    postn_pseudo2jacobi(vj.data(), b.x.data(), vj.data(), b.inv_eta.data(), nullptr, 4, G, c2);
    for (int i = 3; i < 12; i++)
        EXPECT_NEAR(vj[i], b.v[i], 1e-10 * 0.025);
    // A body at rest stays at rest.
    std::vector<double> rest(12, 0.0), out(12, 1.0);
    postn_bary2pseudo(out.data(), b.x.data(), rest.data(), b.m.data(), 4, G, c2);
    EXPECT_EQ(out[3], 0.0);
    // One body: the central body's velocity is zero.
    postn_pseudo2bary(out.data(), b.x.data(), b.v.data(), b.m.data(), 1, G, c2);
    EXPECT_EQ(out[0], 0.0);
}

TEST(PostNewton, NewtonianLimit)
{
    Bodies b;
    const double c2 = 1e40;
    std::vector<double> p(12);
    postn_bary2pseudo(p.data(), b.x.data(), b.v.data(), b.m.data(), 4, G, c2);
    for (int i = 3; i < 12; i++)
        EXPECT_EQ(p[i], b.v[i]);
    std::vector<double> dx(12, 0.0), dv(12, 0.0);
    pn_shift_drift(dx.data(), b.v.data(), b.m.data(), 4, 3.0, G, c2, ZRV_HOPT_BODYCENTRIC);
    EXPECT_NEAR(dx[3], 0.0, 1e-30);
    pn_kick(dv.data(), b.x.data(), b.m.data(), b.inv_eta.data(), nullptr, 4, 3.0, G, c2,
            ZRV_HOPT_BODYCENTRIC);
    double r = std::sqrt(0.4 * 0.4 + 0.1 * 0.1 + 0.01 * 0.01);
    EXPECT_DOUBLE_EQ(dv[3], G * b.m[1] * 3.0 * 0.4 / (r * r * r));
    std::vector<double> dj(12, 0.0);
    pn_kick(dj.data(), b.x.data(), b.m.data(), b.inv_eta.data(), nullptr, 4, 3.0, G, c2,
            ZRV_HOPT_JACOBI | ZRV_HOPT_MODIFIED);  // Jacobi form whatever the Modified bit
    EXPECT_NEAR(dj[3], 0.0, 1e-30);
}

TEST(PostNewton, ShiftOfATestBodyIgnoresTheModifiedBit)
{
    Bodies b;
    b.m[2] = 0.0;
    const double c2 = C_AU_DAY * C_AU_DAY;
    std::vector<double> plain(12, 0.0), modified(12, 0.0);
    pn_shift_drift(plain.data(), b.v.data(), b.m.data(), 4, 2.0, G, c2, ZRV_HOPT_BODYCENTRIC);
    pn_shift_drift(modified.data(), b.v.data(), b.m.data(), 4, 2.0, G, c2,
                   ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED);
    EXPECT_EQ(modified[6], plain[6]);
    EXPECT_NE(modified[3], plain[3]);
    EXPECT_NEAR(plain[6], -(4.0 / c2) * (0.003 * 0.003 + 0.016 * 0.016 + 1e-6) * -0.003, 1e-25);
}

// Mercury's perihelion advances by 6 pi G M / (c^2 a (1 - e^2)) per orbit.
TEST(PostNewton, PerihelionAdvanceOfMercury)
{
    const double a = 0.387098, e = 0.205630, M0 = 1.0;
    const double mm = 1.66e-7;
    double x[6] = {0, 0, 0, 0, 0, 0}, v[6] = {0, 0, 0, 0, 0, 0};
    kepler_mean_xv(x + 3, v + 3, 0.3, a, e, nullptr, G * (M0 + mm));
    std::vector<double> m = {M0, mm};
    const double period = 2 * PI * std::sqrt(a * a * a / (G * (M0 + mm)));
    const double span = 100 * 365.25;
    const double expected = 6 * PI * G * (M0 + mm) / (C_AU_DAY * C_AU_DAY * a * (1 - e * e)) *
                            (span / period);
    struct Case { uint32_t word; int integ; double dz; };
    const Case cases[] = {{1, 0, 0.25}, {2, 0, 0.25}, {5, 0, 0.25}, {1, 1, 2.0}, {1, 2, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word + 100 * c.integ);
        InitParams p;
        p.x = x;
        p.v = v;
        p.m = m.data();
        p.NH = 2;
        p.G = G;
        p.c = C_AU_DAY;
        p.dzH = p.dzZ = c.dz;
        p.accuracy = 1e-13;
        p.integ = c.integ;
        p.hopts = c.word | ZRV_HOPT_PN;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        auto omega = [&]() {
            double *xs, *vs;
            zrv_energy(nullptr, &xs, &vs, sys);
            double rel[3], vel[3];
            for (int d = 0; d < 3; d++) {
                rel[d] = xs[3 + d] - xs[d];
                vel[d] = vs[3 + d] - vs[d];
            }
            kepler_elems el;
            kepler_xv_elems(&el, rel, vel, G * (M0 + mm), 0);
            return el.el[KEPLER_VARPI];
        };
        double w0 = omega();
        long steps = std::lround(span / c.dz);
        for (long k = 0; k < steps; k++)
            zrv_step(sys);
        double advance = std::remainder(omega() - w0, 2 * PI);
        EXPECT_NEAR(advance, expected, 0.01 * expected);
        zrv_free(sys);
    }
}

// With a speed of light of 2 AU/day the post-Newtonian terms are some 1e-5
// of the energy, far above the map's own error: the post-Newtonian energy
// must still be kept as well as the Newtonian one is in a Newtonian run.
TEST(PostNewton, EnergyAndAngularMomentumAreConserved)
{
    OuterSolar sol;
    auto errors = [&](uint32_t word, double c) {
        InitParams p = sol.params();
        p.c = c;
        p.dzH = p.dzZ = 10.0;
        p.hopts = word;
        zrv_system* sys = init_system(p);
        double *x, *v, L0[3], L[3];
        double E0 = zrv_energy(nullptr, &x, &v, sys);
        zrv_angmom(L0, x, v, sys);
        double worst = 0, worstL = 0;
        for (int k = 0; k < 20000; k++) {
            zrv_step(sys);
            if (k % 20)
                continue;
            double E = zrv_energy(nullptr, &x, &v, sys);
            zrv_angmom(L, x, v, sys);
            worst = std::fmax(worst, std::fabs((E - E0) / E0));
            worstL = std::fmax(worstL, std::fabs(L[2] - L0[2]) / std::fabs(L0[2]));
        }
        zrv_free(sys);
        return std::make_pair(worst, worstL);
    };
    for (uint32_t word : {1u, 2u, 5u}) {
        SCOPED_TRACE(word);
        auto newton = errors(word, 2.0);
        auto pn = errors(word | ZRV_HOPT_PN, 2.0);
        EXPECT_LT(pn.first, 3 * newton.first);
        // The angular momentum is measured with the Jacobi pseudo-velocity
        // relation in every formulation, which is exact only to first order
        // in the planets' masses: at the true speed of light that leaves a
        // few 1e-13.
        auto real = errors(word | ZRV_HOPT_PN, C_AU_DAY);
        EXPECT_LT(real.second, 1e-11);
    }
}

}  // namespace
