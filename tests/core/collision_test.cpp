// Collision search between Kepler arcs: the codes of the bounding tests on
// constructed arcs, an approach in mid-interval found by halving, the
// pericentre and apocentre of bound and unbound orbits, and a search that
// ends where its tests cannot decide.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// One body's arc: the start state and the state after a Kepler drift by dt.
struct Arc {
    double x0[3], v0[3], x1[3], v1[3];
    Arc(const double* x, const double* v, double GM, double dt)
    {
        for (int d = 0; d < 3; d++) {
            x0[d] = x1[d] = x[d];
            v0[d] = v1[d] = v[d];
        }
        kepler_raw_dstep(x1, v1, GM, dt);
    }
};

int arc_code(const Arc& a, const Arc& b, double GM, double dt, double R)
{
    return collision_search_arc(a.x0, a.x1, a.v0, a.v1, b.x0, b.x1, b.v0, b.v1, GM, dt, R);
}

int search(const Arc& a, const Arc& b, double GM, double dt, double R)
{
    return collision_search(a.x0, a.v0, a.x1, a.v1, b.x0, b.v0, b.x1, b.v1, R, GM, dt);
}

TEST(Collision, CodesOfConstructedArcs)
{
    const double s2 = std::sqrt(0.5);
    // Nearly straight motion: the central mass hardly bends these arcs.
    const double weak = 1e-8;
    struct Case {
        const char* name;
        double GM, dt, R;
        double ax[3], av[3], bx[3], bv[3];
        int code;
    };
    const double vA = std::sqrt(1.0 / 3.0);  // at the apocentre of q = 1, Q = 2
    const Case cases[] = {
        {"opposite sides of the centre", 1.0, 0.1, 0.5,
         {5, 0, 0}, {0, std::sqrt(0.2), 0}, {-5, 0, 0}, {0, -std::sqrt(0.2), 0}, 1},
        {"apart along y", 1.0, 0.1, 0.5,
         {0, 5, 0}, {-std::sqrt(0.2), 0, 0}, {0, -5, 0}, {std::sqrt(0.2), 0, 0}, 2},
        {"apart along z", weak, 1.0, 0.5,
         {0, 0, 3}, {0.1, 0, 0}, {0, 0, 1}, {0.1, 0, 0}, 3},
        {"radial shells apart, every coordinate within R", 1.0, 1e-3, 1.0,
         {0.5, 0.5, 0.5}, {0.76, -0.76, 0}, {1.45, 1.45, 1.45}, {0.45, -0.45, 0}, 4},
        {"close at the start, separating", 1.0, 0.2, 0.2,
         {1, 0, 0}, {0, 1, 0}, {1, 0.3, 0}, {0.5, 2, 0}, -1},
        {"close at the end", 1.0, 0.2, 0.2,
         {1, 0, 0}, {0, 1, 0}, {1.1, -0.55, 0}, {-0.5, 2.5, 0}, -2},
        {"approach in mid-interval", weak, 2.0, 0.1,
         {-1, 0.05, 0}, {1, 0, 0}, {0.05, -1, 0}, {0, 1, 0}, -3},
        {"the same with R given negative", weak, 2.0, -0.1,
         {-1, 0.05, 0}, {1, 0, 0}, {0.05, -1, 0}, {0, 1, 0}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arc a(c.ax, c.av, c.GM, c.dt), b(c.bx, c.bv, c.GM, c.dt);
        EXPECT_EQ(arc_code(a, b, c.GM, c.dt, c.R), c.code);
        EXPECT_EQ(search(a, b, c.GM, c.dt, c.R), c.code < 0 ? 1 : 0);
    }

    // Shells that overlap only through the apocentre passage of A: its
    // apocentre distance 2 narrows them apart (B on a circle of radius 3.4
    // beyond A's apocentre, on the same diagonal; R = 1.2 > 1.4/sqrt(2)).
    {
        SCOPED_TRACE("shells narrowed by the apocentre");
        const double xa[3] = {-2 * s2, -2 * s2, 0}, va[3] = {vA * s2, -vA * s2, 0};
        const double rb = 3.4, vb = std::sqrt(1.0 / rb);
        const double xb[3] = {-rb * s2, -rb * s2, 0}, vbv[3] = {vb * s2, -vb * s2, 0};
        Arc a0(xa, va, 1.0, -0.05), b0(xb, vbv, 1.0, -0.05);  // half an arc back
        Arc a(a0.x1, a0.v1, 1.0, 0.1), b(b0.x1, b0.v1, 1.0, 0.1);
        EXPECT_EQ(arc_code(a, b, 1.0, 0.1, 1.2), 6);
    }
}

TEST(Collision, MidIntervalApproachNeedsTheHalving)
{
    // Straight paths that pass 0.07 apart at t = 1.05 while both ends are
    // 1.3 apart.
    const double ax[3] = {-1, 0.05, 0}, av[3] = {1, 0, 0};
    const double bx[3] = {0.05, -1, 0.07}, bv[3] = {0, 1, 0};
    Arc a(ax, av, 1e-8, 2.0), b(bx, bv, 1e-8, 2.0);
    EXPECT_GT(std::hypot(a.x1[0] - b.x1[0], a.x1[1] - b.x1[1]), 1.3);
    EXPECT_EQ(search(a, b, 1e-8, 2.0, 0.1), 1);
    // With R = 0.03 the closest approach is beyond sqrt(3) R: no collision.
    EXPECT_EQ(search(a, b, 1e-8, 2.0, 0.03), 0);
    EXPECT_GT(arc_code(a, b, 1e-8, 2.0, 0.03), 0);
}

TEST(Collision, PericentreAndApocentre)
{
    struct Case {
        const char* name;
        double x[3], v[3], q, Q;
    };
    const Case cases[] = {
        // r = 1 at pericentre with v = 1.2: a = 1/0.56, e = 0.44.
        {"ellipse", {1, 0, 0}, {0, 1.2, 0}, 1.0, (1 / 0.56) * 1.44},
        {"circle", {1, 0, 0}, {0, 1, 0}, 1.0, 1.0},
        // v = 2 at r = 1: E = 1, e = 3, q = a(e - 1) = 1; no apocentre.
        {"hyperbola", {1, 0, 0}, {0, 2, 0}, 1.0, 9e99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double q = 0, Q = 0;
        arc_peri_apo(c.x, c.v, 1.0, &q, &Q);
        EXPECT_NEAR(q, c.q, 1e-14);
        EXPECT_NEAR(Q, c.Q, 1e-14 * c.Q);
    }
}

TEST(Collision, RadiusRangesOpenAtTurningPoints)
{
    // A passes pericentre (r·v from negative to positive), B passes
    // apocentre (from positive to negative); the other ends are the squared
    // end distances.
    const double a0[3] = {1, -0.5, 0}, av0[3] = {0, 1, 0}, a1[3] = {1, 0.5, 0}, av1[3] = {0, 1, 0};
    const double b0[3] = {-2, 0.5, 0}, bv0[3] = {0, 0.5, 0}, b1[3] = {-2, -0.5, 0},
                 bv1[3] = {0, 0.5, 0};
    double alo, ahi, blo, bhi;
    arc_radius_ranges(a0, a1, av0, av1, b0, b1, bv0, bv1, &alo, &ahi, &blo, &bhi);
    EXPECT_EQ(alo, -5e99);
    EXPECT_EQ(ahi, 1.25);
    EXPECT_EQ(blo, 4.25);
    EXPECT_EQ(bhi, 5e99);
}

TEST(Collision, UndecidedSearchEndsWithoutCollision)
{
    // Two bodies moving together 0.95 R apart along every axis stay 1.65 R
    // apart: each coordinate is within R and the distance never drops below
    // sqrt(2.5) R, so no test concludes; the halving stops at its bound.
    const double R = 0.1;
    const double vc = std::sqrt(0.2);
    const double ax[3] = {5, 0, 0}, av[3] = {0, vc, 0};
    const double bx[3] = {5 + 0.95 * R, 0.95 * R, 0.95 * R}, bv[3] = {0, vc, 0};
    Arc a(ax, av, 1.0, 0.1), b(bx, bv, 1.0, 0.1);
    EXPECT_EQ(arc_code(a, b, 1.0, 0.1, R), 10);
    EXPECT_EQ(search(a, b, 1.0, 0.1, R), 0);

    // A broken state decides nothing either: no collision, no endless
    // halving.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Arc c = a;
    c.x1[0] = nan;
    EXPECT_EQ(search(c, b, 1.0, 0.1, R), 0);
}

}  // namespace
