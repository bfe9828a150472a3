// Coordinate changes: round trips, element 0 conventions, order maps, and
// closed forms for two bodies.
#include "kepler/kepler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Sys {
    int n;
    std::vector<double> m, x, v, inv_eta;
    std::vector<int32_t> imap;
};

// Five bodies with unequal masses and an order map that is not the identity.
Sys make_system(bool with_map)
{
    Sys s;
    s.n = 5;
    s.m = {1.0, 1e-3, 3e-4, 4.4e-5, 5.2e-5};
    s.x = {0.1, -0.2, 0.05, 5.2, 0.1, -0.1, -9.5, 1.0, 0.3, 19.1, -2.0, 0.2, -3.0, 30.0, 1.0};
    s.v = {0.0, 0.0, 0.0, -0.01, 0.4, 0.01, 0.02, -0.3, 0.0, 0.05, 0.2, -0.01, -0.18, -0.02, 0.0};
    if (with_map)
        s.imap = {0, 3, 1, 4, 2};
    s.inv_eta.assign(s.n, 0.0);
    s.inv_eta[0] = 1.0 / s.m[0];
    kepler_jacmasses(nullptr, s.inv_eta.data(), nullptr, s.m.data(),
                     with_map ? s.imap.data() : nullptr, s.n);
    return s;
}

double maxdiff(const std::vector<double>& a, const std::vector<double>& b, int from)
{
    double worst = 0.0;
    for (size_t i = 3 * from; i < a.size(); i++)
        worst = std::fmax(worst, std::fabs(a[i] - b[i]) / (std::fabs(b[i]) + 1.0));
    return worst;
}

TEST(Coords, JacobiRoundTripWithAndWithoutMap)
{
    for (bool with_map : {false, true}) {
        SCOPED_TRACE(with_map ? "order map 0 3 1 4 2" : "index order");
        Sys s = make_system(with_map);
        const int32_t* map = with_map ? s.imap.data() : nullptr;
        std::vector<double> jac(3 * s.n), back(3 * s.n), aux(3 * s.n);
        kepler_body2jac(jac.data(), s.x.data(), s.m.data(), s.inv_eta.data(), map, s.n);
        kepler_jac2body(back.data(), aux.data(), jac.data(), s.m.data(), s.inv_eta.data(), map, s.n);
        EXPECT_LT(maxdiff(back, s.x, 1), 1e-15);
        // Both leave the barycentre relative to body 0 in element 0.
        double mtot = 0, R[3] = {0, 0, 0};
        for (int k = 0; k < s.n; k++) {
            mtot += s.m[k];
            for (int d = 0; d < 3; d++)
                R[d] += s.m[k] * (k ? s.x[3 * k + d] : 0.0);
        }
        for (int d = 0; d < 3; d++) {
            EXPECT_NEAR(jac[d], R[d] / mtot, 1e-16);
            EXPECT_NEAR(back[d], R[d] / mtot, 1e-16);
        }
        // In place gives the same numbers.
        std::vector<double> inplace = s.x;
        kepler_body2jac(inplace.data(), inplace.data(), s.m.data(), s.inv_eta.data(), map, s.n);
        for (int i = 3; i < 3 * s.n; i++)
            EXPECT_EQ(inplace[i], jac[i]);
        kepler_jac2body(inplace.data(), nullptr, inplace.data(), s.m.data(), s.inv_eta.data(), map, s.n);
        for (int i = 0; i < 3 * s.n; i++)
            EXPECT_EQ(inplace[i], back[i]);
    }
}

// The map 0 3 1 4 2 is the same as renumbering the bodies into that order.
TEST(Coords, OrderMapEqualsRenumbering)
{
    Sys s = make_system(true);
    std::vector<double> jac(3 * s.n);
    kepler_body2jac(jac.data(), s.x.data(), s.m.data(), s.inv_eta.data(), s.imap.data(), s.n);

    Sys r = s;
    for (int k = 0; k < s.n; k++) {
        r.m[k] = s.m[s.imap[k]];
        for (int d = 0; d < 3; d++)
            r.x[3 * k + d] = s.x[3 * s.imap[k] + d];
    }
    r.inv_eta[0] = 1.0 / r.m[0];
    kepler_jacmasses(nullptr, r.inv_eta.data(), nullptr, r.m.data(), nullptr, r.n);
    std::vector<double> rjac(3 * s.n);
    kepler_body2jac(rjac.data(), r.x.data(), r.m.data(), r.inv_eta.data(), nullptr, r.n);
    for (int k = 1; k < s.n; k++)
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(jac[3 * s.imap[k] + d], rjac[3 * k + d]);
}

TEST(Coords, TwoBodiesClosedForm)
{
    double m[2] = {2.0, 0.5};
    double inv_eta[2] = {0.5, 1.0 / 2.5};
    double in[6] = {9, 9, 9, 1.0, -2.0, 4.0};
    double out[6], aux[6];
    kepler_jac2body(out, aux, in, m, inv_eta, nullptr, 2);
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(out[3 + d], in[3 + d]);
        EXPECT_DOUBLE_EQ(out[d], in[3 + d] * 0.5 / 2.5);
        EXPECT_EQ(aux[3 + d], 0.0);
    }
}

// The central body alone (a star with only test particles after it): both
// directions leave element 0, the barycentre relative to the star, at zero
// and touch nothing beyond it.
TEST(Coords, LoneCentralBodyIsItsOwnBarycentre)
{
    double m[2] = {1.0, 0.0};
    double inv_eta[2] = {1.0, 1.0};
    int32_t imap[1] = {0};
    for (int dir = 0; dir < 2; dir++) {
        double a[6] = {5, 6, 7, 1.5, -2.5, 3.5};
        if (dir == 0)
            kepler_body2jac(a, a, m, inv_eta, imap, 1);
        else
            kepler_jac2body(a, nullptr, a, m, inv_eta, imap, 1);
        const double expected[6] = {0, 0, 0, 1.5, -2.5, 3.5};
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(a[k], expected[k]) << dir << " " << k;
    }
}

TEST(Coords, VelocityJacobiRoundTripLeavesElementZero)
{
    Sys s = make_system(true);
    std::vector<double> v = s.v;
    kepler_inert2bary(v.data(), v.data(), s.m.data(), s.n, s.n);  // zero momentum
    v[0] = 123.0;
    v[1] = -4.0;
    v[2] = 5.0;
    std::vector<double> jac(3 * s.n, 77.0), back(3 * s.n, 88.0);
    kepler_dbody2djac(jac.data(), v.data(), s.m.data(), s.inv_eta.data(), s.imap.data(), s.n);
    kepler_djac2dbody(back.data(), jac.data(), s.m.data(), s.inv_eta.data(), s.imap.data(), s.n);
    EXPECT_LT(maxdiff(back, v, 1), 1e-15);
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(jac[d], 77.0);
        EXPECT_EQ(back[d], 88.0);
    }
}

TEST(Coords, CanonicalRoundTrip)
{
    Sys s = make_system(true);
    std::vector<double> xb = s.x, vb = s.v;
    kepler_inert2bary(xb.data(), xb.data(), s.m.data(), s.n, s.n);
    kepler_inert2bary(vb.data(), vb.data(), s.m.data(), s.n, s.n);
    std::vector<double> x(3 * s.n), v = vb;
    kepler_bary2body(x.data(), xb.data(), s.m.data(), s.n);  // bodycentric positions
    std::vector<double> x0 = x;
    kepler_canbody2jac(x.data(), v.data(), s.m.data(), s.inv_eta.data(), s.imap.data(), s.n);
    kepler_jac2canbody(x.data(), v.data(), s.m.data(), s.inv_eta.data(), s.imap.data(), s.n);
    EXPECT_LT(maxdiff(x, x0, 1), 1e-15);
    EXPECT_LT(maxdiff(v, vb, 1), 1e-15);
    // v[0] is the barycentre velocity relative to body 0, i.e. minus the
    // central body's barycentric velocity.
    for (int d = 0; d < 3; d++)
        EXPECT_NEAR(v[d], -vb[d], 1e-17);
}

TEST(Coords, BarycentreShifts)
{
    Sys s = make_system(false);
    // Equal masses: plain mean subtracted.
    double eq[3] = {1.0, 1.0, 1.0};
    double pts[9] = {1, 2, 3, 4, 5, 6, 7, 8, 12};
    double out[9];
    kepler_inert2bary(out, pts, eq, 3, 3);
    EXPECT_DOUBLE_EQ(out[0], 1 - 4.0);
    EXPECT_DOUBLE_EQ(out[8], 12 - 7.0);
    // n = 0 leaves everything untouched.
    double keep[3] = {9, 9, 9};
    kepler_inert2bary(keep, pts, eq, 0, 0);
    EXPECT_EQ(keep[0], 9.0);

    // Null-mass forms invert each other through element 0.
    std::vector<double> body(3 * s.n), bary(3 * s.n), again(3 * s.n);
    kepler_inert2bary(bary.data(), s.x.data(), s.m.data(), s.n, s.n);
    kepler_bary2body(body.data(), bary.data(), nullptr, s.n);
    kepler_body2bary(again.data(), body.data(), nullptr, s.n);
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(again[d], bary[d]);
    EXPECT_LT(maxdiff(again, bary, 1), 1e-15);
    // Mass forms agree with the null-mass forms for a barycentric state.
    std::vector<double> body_m(3 * s.n), bary_m(3 * s.n);
    kepler_bary2body(body_m.data(), bary.data(), s.m.data(), s.n);
    EXPECT_LT(maxdiff(body_m, body, 0), 1e-15);
    kepler_body2bary(bary_m.data(), body_m.data(), s.m.data(), s.n);
    EXPECT_LT(maxdiff(bary_m, bary, 0), 1e-15);
}

TEST(Coords, MasslessBodyShiftsNoBarycentre)
{
    Sys s = make_system(false);
    std::vector<double> a(3 * s.n), b(3 * s.n);
    kepler_body2jac(a.data(), s.x.data(), s.m.data(), s.inv_eta.data(), nullptr, s.n);
    Sys t = s;
    t.m.push_back(0.0);
    t.n = 6;
    t.x.insert(t.x.end(), {3.0, 3.0, 3.0});
    t.inv_eta.assign(6, 0.0);
    t.inv_eta[0] = 1.0;
    kepler_jacmasses(nullptr, t.inv_eta.data(), nullptr, t.m.data(), nullptr, 6);
    std::vector<double> c(18);
    kepler_body2jac(c.data(), t.x.data(), t.m.data(), t.inv_eta.data(), nullptr, 6);
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(c[d], a[d]);
}

}  // namespace
