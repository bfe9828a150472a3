// ODE integration of whole systems: the outer solar system by both ODE
// integrators against a symplectic run at a small step, with energy and
// angular momentum kept; two-body problems against the Kepler drift; the
// output state at the start against the input.
#include "core/core.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

double norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

TEST(OdeAccuracy, OuterSolarSystemAgreesWithTheSymplecticMap)
{
    // 1e5 days (about 8 orbits of Jupiter) in steps of 100 days. The
    // reference is the corrected Jacobi map at a step of 2 days, whose own
    // position error is about 2e-10 AU.
    const double span = 1e5, dz = 100.0;
    OuterSolar sol;
    zrv_system* ref = sol.make(ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE, 2.0);
    ASSERT_NE(ref, nullptr);
    for (long k = 0; k < std::lround(span / 2.0); k++)
        zrv_step(ref);
    double *xr, *vr;
    zrv_energy(nullptr, &xr, &vr, ref);

    struct Case { const char* name; int integ; double energy, angmom, position; };
    const Case cases[] = {
        {"Bulirsch-Stoer", 1, 1e-12, 1e-12, 1e-9},
        {"Runge-Kutta", 2, 2e-9, 1e-9, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = sol.make_ode(c.integ, dz, 1e-12);
        ASSERT_NE(sys, nullptr);
        double t, *x, *v, L0[3], L[3];
        const double E0 = zrv_energy(nullptr, &x, &v, sys);
        zrv_angmom(L0, x, v, sys);
        double worst_E = 0, worst_L = 0;
        for (long k = 1; k <= std::lround(span / dz); k++) {
            zrv_step(sys);
            double E = zrv_energy(&t, &x, &v, sys);
            zrv_angmom(L, x, v, sys);
            double dL[3] = {L[0] - L0[0], L[1] - L0[1], L[2] - L0[2]};
            worst_E = std::fmax(worst_E, std::fabs((E - E0) / E0));
            worst_L = std::fmax(worst_L, norm3(dL) / norm3(L0));
        }
        EXPECT_NEAR(t, span, 1e-9);
        EXPECT_LT(worst_E, c.energy);
        EXPECT_LT(worst_L, c.angmom);
        for (int i = 0; i < 3 * sol.N; i++)
            EXPECT_NEAR(x[i], xr[i], c.position) << "component " << i;
        zrv_free(sys);
    }
    zrv_free(ref);
}

TEST(OdeAccuracy, TwoBodyProblemsFollowTheKeplerDrift)
{
    // A planet about the star moves about it on a Kepler orbit of G (m0 + m1);
    // a ZWP alone with the star on one of G m0.
    struct Case { const char* name; int NH, NZ; double m1; };
    const Case cases[] = {{"HWP", 2, 0, 1e-3}, {"ZWP", 1, 1, 0.0}};
    const double G = 1.0, m0 = 1.0, span = 40.0;
    for (int integ : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (integ == 1 ? " Bulirsch-Stoer" : " Runge-Kutta"));
            std::vector<double> x = {0.1, 0.2, -0.3, 1.2, 0.1, 0.0};
            std::vector<double> v = {0.01, 0.0, 0.02, 0.0, 0.8, 0.3};
            std::vector<double> m = {m0, c.m1};
            InitParams p;
            p.x = x.data();
            p.v = v.data();
            p.m = m.data();
            p.NH = c.NH;
            p.NZ = c.NZ;
            p.G = G;
            p.dzH = p.dzZ = 5.0;
            p.accuracy = 1e-13;
            p.integ = integ;
            p.zopts = ZRV_ZOPT_BODYCENTRIC;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            for (int k = 0; k < 8; k++)
                zrv_step(sys);
            double *xo, *vo;
            zrv_energy(nullptr, &xo, &vo, sys);  // bodycentric output (zopts 1)
            double xr[3] = {x[3] - x[0], x[4] - x[1], x[5] - x[2]};
            double vr[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
            kepler_raw_dstep(xr, vr, G * (m0 + c.m1), span);
            for (int d = 0; d < 3; d++) {
                EXPECT_NEAR(xo[3 + d], xr[d], 1e-9);
                EXPECT_NEAR(vo[3 + d], vr[d], 1e-9);
            }
            zrv_free(sys);
        }
    }
}

TEST(OdeAccuracy, OutputAtTheStartIsTheInputMadeBarycentric)
{
    // The bodies given in an inertial frame that moves against the
    // barycentre: the output is the same state about the barycentre.
    OuterSolar sol;
    const double shift_x[3] = {3.0, -1.0, 0.5}, shift_v[3] = {1e-3, 2e-3, -1e-3};
    std::vector<double> x = sol.x, v = sol.v;
    for (int i = 0; i < sol.N; i++)
        for (int d = 0; d < 3; d++) {
            x[3 * i + d] += shift_x[d];
            v[3 * i + d] += shift_v[d];
        }
    std::vector<double> xb(3 * sol.N), vb(3 * sol.N);
    kepler_inert2bary(xb.data(), sol.x.data(), sol.m.data(), sol.N, sol.N);
    kepler_inert2bary(vb.data(), sol.v.data(), sol.m.data(), sol.N, sol.N);
    // Energy of the barycentric state, pair by pair.
    double E = 0;
    for (int i = 0; i < sol.N; i++) {
        E += 0.5 * sol.m[i] * (vb[3 * i] * vb[3 * i] + vb[3 * i + 1] * vb[3 * i + 1] +
                               vb[3 * i + 2] * vb[3 * i + 2]);
        for (int j = 0; j < i; j++) {
            double d[3] = {xb[3 * i] - xb[3 * j], xb[3 * i + 1] - xb[3 * j + 1],
                           xb[3 * i + 2] - xb[3 * j + 2]};
            E -= sol.G * sol.m[i] * sol.m[j] / norm3(d);
        }
    }

    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC}) {
        SCOPED_TRACE(zopts);
        InitParams p = sol.params();
        p.x = x.data();
        p.v = v.data();
        p.dzH = p.dzZ = 10.0;
        p.accuracy = 1e-12;
        p.integ = 2;
        p.zopts = zopts;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        double t, *xo, *vo;
        EXPECT_NEAR(zrv_energy(&t, &xo, &vo, sys), E, 1e-14 * std::fabs(E));
        EXPECT_EQ(t, 0.0);
        for (int i = 0; i < sol.N; i++)
            for (int d = 0; d < 3; d++) {
                // Bodycentric output: relative to the central body, and
                // element 0 the barycentre seen from it.
                double xe = xb[3 * i + d], ve = vb[3 * i + d];
                if (zopts) {
                    xe = i == 0 ? -xb[d] : xe - xb[d];
                    ve = i == 0 ? -vb[d] : ve - vb[d];
                }
                EXPECT_NEAR(xo[3 * i + d], xe, 1e-13) << i << " " << d;
                EXPECT_NEAR(vo[3 * i + d], ve, 1e-16) << i << " " << d;
            }
        zrv_free(sys);
    }
}

}  // namespace
