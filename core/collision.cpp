// Collision search between two Kepler arcs: whether a ZWP and an HWP, each
// moving on a Kepler orbit about the central mass over one interval, may
// come within a radius R. Cheap bounds (coordinate boxes, radial shells,
// pericentre and apocentre) prove separation; otherwise the interval is
// halved by Kepler drifts to its midpoint, to a bounded depth.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <initializer_list>

// Markers of an unbounded side of a range, and the apocentre of an unbound
// orbit; range ends at or beyond BIG are markers.
static const double UNBOUNDED = 5e99;
static const double NO_APOCENTRE = 9e99;
static const double BIG = 1e99;

static inline double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline double dist2(const double* a, const double* b)
{
    double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

void arc_peri_apo(const double* x, const double* v, double GM, double* q, double* Q)
{
    double r = std::sqrt(dot3(x, x));
    double E = dot3(v, v) / 2 - GM / r;
    double c[3] = {x[1] * v[2] - x[2] * v[1], x[2] * v[0] - x[0] * v[2],
                   x[0] * v[1] - x[1] * v[0]};
    double h2 = dot3(c, c);
    double w = GM * GM + 2 * E * h2;  // e² GM²
    if (w >= 0) {
        double eGM = std::sqrt(w);
        *q = (eGM - GM) / (2 * E);
        *Q = E < 0 ? -(GM + eGM) / (2 * E) : NO_APOCENTRE;
    } else {
        // A numerically circular orbit.
        *q = *Q = -GM / (2 * E);
    }
}

// Squared-distance range of one arc; a pericentre or apocentre passage
// inside the arc opens the range on that side.
static void radius_range(const double* x0, const double* x1, const double* v0,
                         const double* v1, double* lo, double* hi)
{
    double r0 = dot3(x0, x0), r1 = dot3(x1, x1);
    *lo = r0 < r1 ? r0 : r1;
    *hi = r0 < r1 ? r1 : r0;
    double s0 = dot3(x0, v0), s1 = dot3(x1, v1);
    if (s0 < 0 && s1 > 0)
        *lo = -UNBOUNDED;
    if (s0 > 0 && s1 < 0)
        *hi = UNBOUNDED;
}

void arc_radius_ranges(const double* a0, const double* a1, const double* av0,
                       const double* av1, const double* b0, const double* b1,
                       const double* bv0, const double* bv1, double* alo, double* ahi,
                       double* blo, double* bhi)
{
    radius_range(a0, a1, av0, av1, alo, ahi);
    radius_range(b0, b1, bv0, bv1, blo, bhi);
}

struct Range {
    double lo, hi;
};

static inline bool apart(const Range& a, const Range& b, double R)
{
    return a.lo > b.hi + R || a.hi < b.lo - R;
}

// Coordinate range of an arc along axis c; a turning point of that
// coordinate inside the arc opens the range on its side.
static Range axis_range(const double* x0, const double* x1, const double* v0,
                        const double* v1, int c)
{
    Range r{x0[c] < x1[c] ? x0[c] : x1[c], x0[c] < x1[c] ? x1[c] : x0[c]};
    if (v0[c] > 0 && v1[c] < 0)
        r.hi = UNBOUNDED;
    if (v0[c] < 0 && v1[c] > 0)
        r.lo = -UNBOUNDED;
    return r;
}

// Narrowing that a NaN bound leaves alone.
static inline void raise_lo(Range& r, double lo)
{
    if (lo > r.lo)
        r.lo = lo;
}
static inline void lower_hi(Range& r, double hi)
{
    if (hi < r.hi)
        r.hi = hi;
}

// At the depth bound the interval is a tiny part of the arc: both ends are
// more than sqrt(2.5) R apart, and the distance can fall below R in between
// only if the relative motion over the interval closes the gap. The
// relative speed is taken from the ends with half as much again for margin.
static int at_depth_bound(const double* a0, const double* a1, const double* av0,
                          const double* av1, const double* b0, const double* b1,
                          const double* bv0, const double* bv1, double dt, double R)
{
    double d0 = std::sqrt(dist2(a0, b0)), d1 = std::sqrt(dist2(a1, b1));
    double u0 = std::sqrt(dist2(av0, bv0)), u1 = std::sqrt(dist2(av1, bv1));
    double u = u0 > u1 ? u0 : u1;
    // Written so that a NaN anywhere answers "no collision": a body with a
    // broken state is not to be handed to the massive bodies.
    if (d0 + d1 - 1.5 * u * std::fabs(dt) <= 2 * R)
        return -4;
    return 7;
}

static int search(const double* a0, const double* a1, const double* av0, const double* av1,
                  const double* b0, const double* b1, const double* bv0, const double* bv1,
                  double GM, double dt, double R, int depth)
{
    // 1. Coordinate boxes.
    Range abox[3], bbox[3];
    for (int c = 0; c < 3; c++) {
        abox[c] = axis_range(a0, a1, av0, av1, c);
        bbox[c] = axis_range(b0, b1, bv0, bv1, c);
        if (apart(abox[c], bbox[c], R))
            return c + 1;
    }

    // 2. Radial shells, from the squared ranges; markers stay as they are.
    Range ash, bsh;
    arc_radius_ranges(a0, a1, av0, av1, b0, b1, bv0, bv1, &ash.lo, &ash.hi, &bsh.lo, &bsh.hi);
    for (Range* s : {&ash, &bsh}) {
        if (s->lo > 0)
            s->lo = std::sqrt(s->lo);
        if (s->hi < BIG)
            s->hi = std::sqrt(s->hi);
    }
    if (apart(ash, bsh, R))
        return 4;

    // 3. Narrowing by the pericentre and apocentre distances.
    double qA, QA, qB, QB;
    arc_peri_apo(b0, bv0, GM, &qB, &QB);
    arc_peri_apo(a0, av0, GM, &qA, &QA);
    for (int c = 0; c < 3; c++) {
        raise_lo(abox[c], -QA);
        lower_hi(abox[c], QA);
        raise_lo(bbox[c], -QB);
        lower_hi(bbox[c], QB);
    }
    raise_lo(ash, qA);
    lower_hi(ash, QA);
    raise_lo(bsh, qB);
    lower_hi(bsh, QB);

    // 4, 5. The narrowed shells, then the narrowed boxes.
    if (apart(ash, bsh, R))
        return 6;
    for (int c = 0; c < 3; c++)
        if (apart(abox[c], bbox[c], R))
            return 5;

    // 6. Close at an end of the interval.
    if (dist2(a0, b0) < COLLISION_CLOSE * R * R)
        return -1;
    if (dist2(a1, b1) < COLLISION_CLOSE * R * R)
        return -2;

    if (depth >= COLLISION_MAX_DEPTH)
        return at_depth_bound(a0, a1, av0, av1, b0, b1, bv0, bv1, dt, R);

    // 7, 8. Halve the interval: Kepler drifts to its midpoint.
    double h = 0.5 * dt;
    double am[3] = {a0[0], a0[1], a0[2]}, avm[3] = {av0[0], av0[1], av0[2]};
    double bm[3] = {b0[0], b0[1], b0[2]}, bvm[3] = {bv0[0], bv0[1], bv0[2]};
    kepler_raw_dstep(am, avm, GM, h);
    kepler_raw_dstep(bm, bvm, GM, h);
    if (search(a0, am, av0, avm, b0, bm, bv0, bvm, GM, h, R, depth + 1) < 0)
        return -3;
    if (search(am, a1, avm, av1, bm, b1, bvm, bv1, GM, h, R, depth + 1) < 0)
        return -3;
    return 10;
}

int collision_search_arc(const double* a0, const double* a1, const double* av0,
                         const double* av1, const double* b0, const double* b1,
                         const double* bv0, const double* bv1, double GM, double dt, double R)
{
    return search(a0, a1, av0, av1, b0, b1, bv0, bv1, GM, dt, std::fabs(R), 0);
}

int collision_search(const double* zx0, const double* zv0, const double* zx1,
                     const double* zv1, const double* hx0, const double* hv0,
                     const double* hx1, const double* hv1, double R, double GM, double dt)
{
    return collision_search_arc(zx0, zx1, zv0, zv1, hx0, hx1, hv0, hv1, GM, dt, R) < 0;
}
