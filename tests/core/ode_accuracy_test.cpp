// ODE integration of whole systems: the outer solar system by both ODE
// integrators against a symplectic run at a small step, with energy and
// angular momentum kept; a planet, an LWP and a ZWP by both integrators with
// and without post-Newtonian terms and oblateness against the map at two
// steps; two-body problems against the Kepler drift; the output state at the
// start against the input.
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

// A body at the perihelion of an orbit about gm of semi-major axis a and
// eccentricity e, its periapse at angle w (radians) in an orbital plane
// turned about the first axis by inc.
void add_at_perihelion(std::vector<double>* x, std::vector<double>* v, double gm, double a,
                       double e, double w, double inc)
{
    const double r = a * (1 - e), u = std::sqrt(gm * (1 + e) / r);
    const double cw = std::cos(w), sw = std::sin(w), ci = std::cos(inc), si = std::sin(inc);
    x->insert(x->end(), {r * cw, r * sw * ci, r * sw * si});
    v->insert(v->end(), {-u * sw, u * cw * ci, u * cw * si});
}

// Barycentric positions then velocities of every body after span.
std::vector<double> final_state(const InitParams& p, double span)
{
    zrv_system* sys = init_system(p);
    EXPECT_NE(sys, nullptr);
    if (!sys)
        return {};
    for (long k = 0; k < std::lround(span / p.dzH); k++)
        zrv_step(sys);
    double *x, *v;
    zrv_energy(nullptr, &x, &v, sys);
    std::vector<double> out(x, x + 3 * sys->N);
    out.insert(out.end(), v, v + 3 * sys->N);
    zrv_free(sys);
    return out;
}

// Distance of body k's position (part 0) or velocity (part 1) between two
// final states of n bodies.
double apart(const std::vector<double>& a, const std::vector<double>& b, int n, int part, int k)
{
    const size_t at = 3 * (size_t)(part * n + k);
    double d[3] = {a[at] - b[at], a[at + 1] - b[at + 1], a[at + 2] - b[at + 2]};
    return norm3(d);
}

TEST(OdeAccuracy, AgreesWithTheMapWithEveryTermAndWithZwps)
{
    // The Sun, an HWP of 3e-5 at 3.6 AU and an LWP at 2.14 AU, and in half
    // of the rows a ZWP at 1.2 AU (AU, solar masses, years), for 10 years;
    // the oblateness is that of a body of 0.2 AU with J2 = 1e-3. The map
    // (fourth order for the massive bodies, second order for the ZWP) at
    // steps h and h/2 shows its own error: each ODE run at a tight accuracy
    // must come as near to the run at h/2 as the run at h does, to within
    // what the ODE solvers themselves leave (about 3e-13 AU and 7e-13 AU/yr
    // here). The map is the canonical bodycentric one, whose post-Newtonian
    // terms are those of the ODE equations; in Jacobi coordinates they are
    // formed with the interior masses instead, which moves the planets by
    // about their mass ratio times the post-Newtonian displacement.
    const double G = 39.476926421373, c = OuterSolar::C * 365.25;
    const double span = 10.0, h = 0.005;
    const double margin_x = 1e-12, margin_v = 2e-12;
    struct Terms { const char* name; bool pn, oblate; };
    const Terms terms[] = {{"no terms", false, false},
                           {"post-Newtonian", true, false},
                           {"oblateness", false, true},
                           {"both", true, true}};
    struct Solver { const char* name; int integ; double accuracy; };
    const Solver solvers[] = {{"Bulirsch-Stoer", 1, 1e-15}, {"Runge-Kutta", 2, 1e-16}};
    for (bool zwp : {false, true}) {
        std::vector<double> x = {0, 0, 0}, v = {0, 0, 0}, m = {1.0, 3e-5, 1e-7};
        add_at_perihelion(&x, &v, G * (1 + m[1]), 3.6, 0.05, 0.5, 0.1);
        add_at_perihelion(&x, &v, G, 2.14, 0.1, 2.1, 0.2);
        if (zwp) {
            add_at_perihelion(&x, &v, G, 1.2, 0.2, 0.9, 0.3);
            m.push_back(0.0);
        }
        const int N = (int)m.size();
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 2;
        p.NL = 1;
        p.NZ = zwp ? 1 : 0;
        p.G = G;
        p.c = c;
        for (const Terms& t : terms) {
            SCOPED_TRACE(std::string(t.name) + (zwp ? ", with a ZWP" : ", HWPs and an LWP"));
            p.hopts = t.pn ? ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN : ZRV_HOPT_BODYCENTRIC;
            p.J2 = t.oblate ? 1e-3 : 0.0;
            p.obl_radius = t.oblate ? 0.2 : 0.0;
            p.integ = 0;
            p.hopts |= ZRV_HOPT_ORDER4;
            p.dzH = p.dzZ = h;
            const std::vector<double> coarse = final_state(p, span);
            p.dzH = p.dzZ = h / 2;
            const std::vector<double> fine = final_state(p, span);
            p.hopts &= ~(uint32_t)ZRV_HOPT_ORDER4;
            p.dzH = p.dzZ = 0.1;
            for (const Solver& s : solvers) {
                SCOPED_TRACE(s.name);
                p.integ = s.integ;
                p.accuracy = s.accuracy;
                const std::vector<double> ode = final_state(p, span);
                ASSERT_EQ(ode.size(), fine.size());
                for (int k = 0; k < N; k++) {
                    EXPECT_LE(apart(ode, fine, N, 0, k), apart(coarse, fine, N, 0, k) + margin_x)
                        << "position of body " << k;
                    EXPECT_LE(apart(ode, fine, N, 1, k), apart(coarse, fine, N, 1, k) + margin_v)
                        << "velocity of body " << k;
                }
            }
        }
    }
}

// Where the post-Newtonian terms matter: a speed of light of 400 AU/yr, v/c
// about 1e-2, so that over 3 years they move a Jupiter-mass HWP at 3.6 AU,
// an HWP of 3e-5 at 5.2 AU and an LWP at 2.14 AU by some 1e-3 to 4e-2 AU.
// Both ODE integrators must move each body as the map does, to within what
// the two leave apart by their different forms at the next order (about
// (v/c)^2 of the displacement).
TEST(OdeAccuracy, PostNewtonianTermsAreTheMapsWhereTheyMatter)
{
    const double G = 39.476926421373, c = 400.0, span = 3.0;
    std::vector<double> x = {0, 0, 0}, v = {0, 0, 0}, m = {1.0, 1e-3, 3e-5, 1e-7};
    add_at_perihelion(&x, &v, G * (1 + m[1]), 3.6, 0.05, 0.5, 0.1);
    add_at_perihelion(&x, &v, G * (1 + m[2]), 5.2, 0.15, 4.0, 0.3);
    add_at_perihelion(&x, &v, G, 2.14, 0.3, 2.1, 0.2);
    const int N = (int)m.size();
    InitParams p;
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NH = 3;
    p.NL = 1;
    p.G = G;
    p.c = c;
    p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4;
    p.dzH = p.dzZ = 0.004;
    const std::vector<double> newtonian = final_state(p, span);
    p.hopts |= ZRV_HOPT_PN;
    const std::vector<double> map = final_state(p, span);
    p.hopts &= ~(uint32_t)ZRV_HOPT_ORDER4;
    p.dzH = p.dzZ = 0.1;
    for (int integ : {1, 2}) {
        SCOPED_TRACE(integ == 1 ? "Bulirsch-Stoer" : "Runge-Kutta");
        p.integ = integ;
        p.accuracy = integ == 1 ? 1e-15 : 1e-16;
        const std::vector<double> ode = final_state(p, span);
        ASSERT_EQ(ode.size(), map.size());
        for (int k = 1; k < N; k++) {
            const double moved = apart(map, newtonian, N, 0, k);
            EXPECT_GT(moved, 1e-3) << k;
            EXPECT_LT(apart(ode, map, N, 0, k), 1e-4 * moved) << k;
            EXPECT_LT(apart(ode, map, N, 1, k), 1e-4 * apart(map, newtonian, N, 1, k)) << k;
        }
    }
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

    // With post-Newtonian terms too: the velocities that the equations take
    // as pseudo-velocities come back as they went in.
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC})
        for (bool pn : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ZWP coordinates " << zopts << ", post-Newtonian "
                                            << pn);
            InitParams p = sol.params();
            p.x = x.data();
            p.v = v.data();
            p.dzH = p.dzZ = 10.0;
            p.accuracy = 1e-12;
            p.integ = 2;
            p.zopts = zopts;
            if (pn)
                p.hopts |= ZRV_HOPT_PN;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            double t, *xo, *vo;
            // The post-Newtonian energy holds its terms besides, some 2e-12 of E.
            EXPECT_NEAR(zrv_energy(&t, &xo, &vo, sys), E, (pn ? 1e-11 : 1e-14) * std::fabs(E));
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
