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

// The parameters of a star and one planet (x, v, m of two bodies).
InitParams two_bodies(const double* x, const double* v, const double* m, double Gc, double c,
                      double dz)
{
    InitParams p;
    p.x = x;
    p.v = v;
    p.m = m;
    p.NH = 2;
    p.G = Gc;
    p.c = c;
    p.dzH = p.dzZ = dz;
    return p;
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
        InitParams p = two_bodies(x, v, m.data(), G, C_AU_DAY, c.dz);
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

// In Jacobi coordinates each body takes the post-Newtonian terms of a test
// body about its interior mass M = m0 + eta: per unit of its reduced mass
//   H = u^2/2 - GM/r + (-u^4/8 - 1.5 u^2 GM/r + (GM/r)^2/2)/c^2,
// with the velocity v = dx/dt = u (1 - (u^2/2 + 3GM/r)/c^2). One planet of a
// thousandth of the star's mass, v/c about 1e-2, over ten orbits: the
// fourth-order Jacobi map converges on these equations, integrated here by
// the classical Runge-Kutta method, by 16 per halving of its step. The
// canonical bodycentric map, whose terms are those of the planet's own
// two-body problem with barycentric momenta, ends away from them by about
// the mass ratio times what the terms move the planet.
struct Relative { double x[3], u[3]; };

void jacobi_pn_rates(const Relative& s, double gm, double c2, Relative* d)
{
    const double r = std::sqrt(s.x[0] * s.x[0] + s.x[1] * s.x[1] + s.x[2] * s.x[2]);
    const double u2 = s.u[0] * s.u[0] + s.u[1] * s.u[1] + s.u[2] * s.u[2];
    const double A = u2 / 2 + 3 * gm / r;
    const double pull = -gm / (r * r * r) + gm / (c2 * r * r * r) * (gm / r - 1.5 * u2);
    for (int k = 0; k < 3; k++) {
        d->x[k] = s.u[k] * (1 - A / c2);
        d->u[k] = pull * s.x[k];
    }
}

TEST(PostNewton, JacobiRunsFollowTheTermsOfTheInteriorMass)
{
    const double m0 = 1.0, m1 = 1e-3, Gu = 1.0, c = 100.0, c2 = c * c;
    const double gm = Gu * (m0 + m1), a = 1.0, e = 0.3;
    const double period = 2 * PI * std::sqrt(a * a * a / gm), span = 10 * period;
    double x[6] = {0, 0, 0, 0, 0, 0}, v[6] = {0, 0, 0, 0, 0, 0};
    kepler_mean_xv(x + 3, v + 3, 0.4, a, e, nullptr, gm);
    // The central body at rest: the relative velocity is the planet's.
    Relative s;
    for (int k = 0; k < 3; k++)
        s.x[k] = x[3 + k];
    // Pseudo-velocity from the velocity: u = v / (1 - A(|u|)/c^2), iterated.
    const double speed = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
    const double r0 = std::sqrt(x[3] * x[3] + x[4] * x[4] + x[5] * x[5]);
    double u = speed;
    for (int it = 0; it < 60; it++)
        u = speed / (1 - (u * u / 2 + 3 * gm / r0) / c2);
    for (int k = 0; k < 3; k++)
        s.u[k] = v[3 + k] * (u / speed);
    const long rk_steps = 200000;
    const double h = span / rk_steps;
    for (long n = 0; n < rk_steps; n++) {
        Relative k1, k2, k3, k4, t;
        auto at = [&](const Relative& d, double f) {
            for (int k = 0; k < 3; k++) {
                t.x[k] = s.x[k] + f * d.x[k];
                t.u[k] = s.u[k] + f * d.u[k];
            }
            return t;
        };
        jacobi_pn_rates(s, gm, c2, &k1);
        jacobi_pn_rates(at(k1, h / 2), gm, c2, &k2);
        jacobi_pn_rates(at(k2, h / 2), gm, c2, &k3);
        jacobi_pn_rates(at(k3, h), gm, c2, &k4);
        for (int k = 0; k < 3; k++) {
            s.x[k] += h / 6 * (k1.x[k] + 2 * k2.x[k] + 2 * k3.x[k] + k4.x[k]);
            s.u[k] += h / 6 * (k1.u[k] + 2 * k2.u[k] + 2 * k3.u[k] + k4.u[k]);
        }
    }
    std::vector<double> m = {m0, m1};
    // The planet's position relative to the star after span.
    auto planet = [&](uint32_t word, double dz, bool pn) {
        InitParams p = two_bodies(x, v, m.data(), Gu, c, dz);
        p.hopts = word | ZRV_HOPT_ORDER4 | (pn ? ZRV_HOPT_PN : 0u);
        zrv_system* sys = init_system(p);
        EXPECT_NE(sys, nullptr);
        std::vector<double> out(3, 0.0);
        if (!sys)
            return out;
        for (long k = 0; k < std::lround(span / dz); k++)
            zrv_step(sys);
        double *xs, *vs;
        zrv_energy(nullptr, &xs, &vs, sys);
        for (int d = 0; d < 3; d++)
            out[d] = xs[3 + d] - xs[d];
        zrv_free(sys);
        return out;
    };
    auto off = [&](const std::vector<double>& q) {
        double d[3] = {q[0] - s.x[0], q[1] - s.x[1], q[2] - s.x[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    double prev = 0;
    for (double per_orbit : {25.0, 50.0, 100.0}) {
        const double error = off(planet(ZRV_HOPT_JACOBI, period / per_orbit, true));
        SCOPED_TRACE(per_orbit);
        if (prev > 0) {
            EXPECT_GT(prev / error, 12.0);
            EXPECT_LT(prev / error, 20.0);
        }
        prev = error;
    }
    const double moved = off(planet(ZRV_HOPT_JACOBI, period / 100, false));
    const double bodycentric = off(planet(ZRV_HOPT_BODYCENTRIC, period / 100, true));
    EXPECT_GT(bodycentric, 100 * prev);
    EXPECT_GT(bodycentric, 0.1 * (m1 / m0) * moved);
    EXPECT_LT(bodycentric, 3 * (m1 / m0) * moved);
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
