// Orbital elements: the blank record, round trips elements -> state ->
// elements for every conic, the invariants of the states made, the conic that
// a near-parabolic state gets, and the element sets that are refused.
#include "kepler/kepler.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double B = kepler_blank_value;

// Fields in record order: a, q, e, i, node, varpi, omega, lambda, true
// longitude, omega + M, u, M, f, T, epoch.
kepler_elems record(double a, double q, double e, double i, double node, double varpi,
                    double omega, double lambda, double tlong, double omega_M, double u,
                    double M, double f, double T = B, double t = B)
{
    return kepler_elems{{a, q, e, i, node, varpi, omega, lambda, tlong, omega_M, u, M, f, T, t}};
}

double angle_diff(double a, double b)
{
    return std::remainder(a - b, kTwoPi);
}

double norm(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

void cross(double* out, const double* a, const double* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Elements -> state -> elements; false when the record is refused.
bool via_state(kepler_elems* in, double GM, kepler_elems* out)
{
    double x[3], v[3];
    if (kepler_elems_xv(x, v, in, GM) != 0)
        return false;
    kepler_xv_elems(out, x, v, GM, 1);
    return true;
}

TEST(OrbitalElements, BlankValue)
{
    uint64_t bits;
    std::memcpy(&bits, &kepler_blank_value, sizeof bits);
    EXPECT_EQ(bits, 0xFEC4D077170C4756u);
    EXPECT_EQ(kepler_blank_value, std::nextafter(-4.460544e+302, -INFINITY));
    kepler_elems elems;
    std::memset(&elems, 0, sizeof elems);
    kepler_blank_elems(&elems);
    for (double field : elems.el)
        EXPECT_EQ(field, kepler_blank_value);
    EXPECT_EQ(sizeof(kepler_elems), 15 * sizeof(double));
}

TEST(OrbitalElements, RoundTrip)
{
    // Elements -> state -> elements. Angles that a nearly circular or nearly
    // equatorial orbit leaves ill-defined are compared through the sums that
    // stay well-defined: the mean longitude and the longitude of pericentre.
    struct Case {
        const char* name;
        kepler_elems in;
        bool circular, equatorial;
    };
    const double GM = 2.959122082855911e-4;
    const Case cases[] = {
        {"ellipse", record(1.5, B, 0.3, 0.4, 1.2, B, -2.0, B, B, B, B, 0.7, B), false, false},
        {"high eccentricity, retrograde",
         record(30, B, 0.97, 2.9, -0.3, B, 0.8, B, B, B, B, -0.05, B), false, false},
        {"nearly circular", record(0.7, B, 1e-7, 0.3, 2.0, B, 1.0, B, B, B, B, 2.5, B), true, false},
        {"nearly equatorial", record(5.2, B, 0.05, 1e-9, 0.4, B, 1.1, B, B, B, B, -1.9, B), false,
         true},
        {"given by q and the true longitude",
         record(B, 0.9, 0.2, 0.1, B, 1.0, 0.5, B, 2.0, B, B, B, B), false, false},
        {"given by the mean longitude and varpi",
         record(2.0, B, 0.1, 0.2, 0.3, 0.9, B, -2.0, B, B, B, B, B), false, false},
        {"hyperbola", record(-2.0, B, 1.5, 0.6, -1.0, B, 2.2, B, B, B, B, 1.2, B), false, false},
        {"hyperbola by true anomaly",
         record(-0.5, B, 3.0, 1.0, 0.5, B, -0.7, B, B, B, B, B, -1.0), false, false},
        {"hyperbola given by q", record(B, 0.3, 2.5, 0.2, 0.0, B, 0.4, B, B, B, B, -8.0, B), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kepler_elems in = c.in;
        kepler_elems out;
        ASSERT_TRUE(via_state(&in, GM, &out));
        const double* el = in.el;
        const double* got = out.el;
        double a = el[KEPLER_A] != B ? el[KEPLER_A] : el[KEPLER_Q] / (1 - el[KEPLER_E]);
        EXPECT_NEAR(got[KEPLER_A], a, 1e-13 * std::fabs(a));
        EXPECT_NEAR(got[KEPLER_Q], a * (1 - el[KEPLER_E]), 1e-13 * std::fabs(a));
        EXPECT_NEAR(got[KEPLER_E], el[KEPLER_E], 1e-13);
        EXPECT_NEAR(got[KEPLER_I], el[KEPLER_I], 1e-13);
        // varpi was derived and written back by the conversion.
        if (!c.circular) {
            EXPECT_NEAR(angle_diff(got[KEPLER_VARPI], el[KEPLER_VARPI]), 0, 1e-13);
        }
        if (!c.equatorial) {
            EXPECT_NEAR(angle_diff(got[KEPLER_NODE], el[KEPLER_NODE]), 0, 1e-13);
        }
        if (!c.circular && !c.equatorial) {
            EXPECT_NEAR(angle_diff(got[KEPLER_OMEGA], el[KEPLER_OMEGA]), 0, 1e-13);
        }
        if (el[KEPLER_M] != B) {
            EXPECT_NEAR(angle_diff(got[KEPLER_LAMBDA], el[KEPLER_VARPI] + el[KEPLER_M]), 0, 1e-13);
        }
        if (el[KEPLER_LAMBDA] != B) {
            EXPECT_NEAR(angle_diff(got[KEPLER_LAMBDA], el[KEPLER_LAMBDA]), 0, 1e-13);
        }
        if (el[KEPLER_TLONG] != B) {
            EXPECT_NEAR(angle_diff(got[KEPLER_TLONG], el[KEPLER_TLONG]), 0, 1e-13);
        }
        if (el[KEPLER_F] != B) {
            EXPECT_NEAR(angle_diff(got[KEPLER_F], el[KEPLER_F]), 0, 1e-13);
        }
        EXPECT_EQ(got[KEPLER_TPERI], B);
        EXPECT_EQ(got[KEPLER_EPOCH], B);
    }
}

TEST(OrbitalElements, ParabolaRoundTrip)
{
    // A parabola is given by q and e = 1. Its state is parabolic only to
    // rounding, so the elements come back with e one rounding off 1 and a
    // huge: q, e, the orientation and the true anomaly are what survive.
    const double GM = 1.3;
    kepler_elems in = record(B, 0.8, 1, 0.5, 1.0, B, -0.6, B, B, B, B, 0.9, B);
    kepler_elems out;
    ASSERT_TRUE(via_state(&in, GM, &out));
    EXPECT_NEAR(out.el[KEPLER_Q], 0.8, 1e-13);
    EXPECT_NEAR(out.el[KEPLER_E], 1, 1e-13);
    EXPECT_NEAR(out.el[KEPLER_I], 0.5, 1e-13);
    EXPECT_NEAR(out.el[KEPLER_NODE], 1.0, 1e-13);
    EXPECT_NEAR(out.el[KEPLER_OMEGA], -0.6, 1e-13);
    EXPECT_NEAR(out.el[KEPLER_F], kepler_trueanom_mean(0.9, 1), 1e-13);
    // Barker's equation in time: M = n (t - T) with n = sqrt(GM/q^3).
    kepler_elems timed = record(B, 0.8, 1, 0.5, 1.0, B, -0.6, B, B, B, B, B, B, 3.0, 3.5);
    double xt[3], vt[3];
    ASSERT_EQ(kepler_elems_xv(xt, vt, &timed, GM), 0);
    kepler_elems by_M = record(B, 0.8, 1, 0.5, 1.0, B, -0.6, B, B, B, B,
                               0.5 * std::sqrt(GM / (0.8 * 0.8 * 0.8)), B);
    double x[3], v[3];
    ASSERT_EQ(kepler_elems_xv(x, v, &by_M, GM), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(xt[k], x[k]);
        EXPECT_EQ(vt[k], v[k]);
    }
}

TEST(OrbitalElements, NearlyParabolicRoundTrip)
{
    // Next to the parabola 1 - e^2 and 1 - e cos E keep only the digits of
    // 1 - e that survive, and a those of 2 GM - r |v|^2: the state, q, e and
    // the true anomaly must inherit neither. (M itself, which scales with a,
    // is as ill-determined by the state as a.)
    const double GM = 1;
    struct Case {
        const char* name;
        double q, e;
        bool by_mean;
        double anomaly;
    };
    const Case cases[] = {
        {"ellipse", 0.5, 1 - 1e-10, false, 0.3},
        {"ellipse, far out", 0.5, 1 - 1e-12, false, -2.9},
        {"ellipse near pericentre by M", 0.5, 1 - 1e-10, true, 1e-16},
        {"hyperbola", 2.0, 1 + 1e-10, false, -1.0},
        {"hyperbola near pericentre by M", 2.0, 1 + 1e-10, true, -1e-16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kepler_elems in = record(B, c.q, c.e, 0.4, 0.5, B, 0.6, B, B, B, B,
                                 c.by_mean ? c.anomaly : B, c.by_mean ? B : c.anomaly);
        kepler_elems out;
        ASSERT_TRUE(via_state(&in, GM, &out));
        double f = c.by_mean ? kepler_trueanom_mean(c.anomaly, c.e) : c.anomaly;
        EXPECT_NEAR(out.el[KEPLER_Q], c.q, 1e-13 * c.q);
        EXPECT_NEAR(out.el[KEPLER_E], c.e, 1e-14);
        EXPECT_EQ(out.el[KEPLER_E] < 1, c.e < 1);
        EXPECT_NEAR(out.el[KEPLER_F], f, 1e-13);
        EXPECT_NEAR(out.el[KEPLER_OMEGA], 0.6, 1e-13);
    }
}

TEST(OrbitalElements, RadialOrbits)
{
    // a with e = 1: a bound radial orbit, placed by M; it moves outwards in
    // the first half of every revolution and falls in during the second.
    const double GM = 1;
    const double Ms[] = {1.0, 2.5, 4.0, 5.0, 4.0 + kTwoPi, -1.0, -2.0};
    for (double M : Ms) {
        SCOPED_TRACE(testing::Message() << "M " << M);
        kepler_elems in = record(2.0, B, 1, 0.3, 0.2, B, 0.1, B, B, B, B, M, B);
        double x[3], v[3];
        ASSERT_EQ(kepler_elems_xv(x, v, &in, GM), 0);
        double r = norm(x);
        double E = kepler_eccanom(M, -1);
        EXPECT_NEAR(r, 2.0 * (1 - std::cos(E)), 1e-14);
        double L[3];
        cross(L, x, v);
        EXPECT_LE(norm(L), 1e-15 * r * norm(v));
        double rdot = (x[0] * v[0] + x[1] * v[1] + x[2] * v[2]) / r;
        EXPECT_EQ(rdot > 0, std::sin(E) > 0);
        double vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        EXPECT_NEAR(vsq / 2 - GM / r, -GM / (2 * 2.0), 1e-14);
        // Back to elements: the state is bound and at the same phase.
        kepler_elems out;
        kepler_xv_elems(&out, x, v, GM, 1);
        EXPECT_EQ(out.el[KEPLER_E], 0.9999999999999993);
        EXPECT_NEAR(out.el[KEPLER_A], 2.0, 1e-13);
        EXPECT_NEAR(angle_diff(out.el[KEPLER_M], M), 0, 1e-13);
    }
    // The record carries the code once e = 1 was read with a.
    kepler_elems filled = record(2.0, B, 1, 0.3, 0.2, B, 0.1, B, B, B, B, 4.0, B);
    ASSERT_EQ(kepler_fill_elems(&filled), 0);
    EXPECT_EQ(filled.el[KEPLER_E], -1);
    EXPECT_EQ(filled.el[KEPLER_Q], 0);
    EXPECT_EQ(filled.el[KEPLER_F], -kPi);  // falling in
}

TEST(OrbitalElements, PhysicalInvariants)
{
    // Energy v^2/2 - GM/r = -GM/(2a), angular momentum sqrt(GM a (1 - e^2))
    // and the inclination of x cross v, for states made from elements.
    struct Case {
        const char* name;
        kepler_elems in;
    };
    const Case cases[] = {
        {"ellipse", record(1.5, B, 0.3, 0.4, 1.2, B, -2.0, B, B, B, B, 0.7, B)},
        {"ellipse, many revolutions", record(0.4, B, 0.8, 1.3, 3.0, B, 0.5, B, B, B, B, 123.4, B)},
        {"ellipse by true anomaly", record(3.0, B, 0.6, 0.1, -2.0, B, 1.0, B, B, B, B, B, 2.9)},
        {"hyperbola", record(-2.0, B, 1.5, 2.6, -1.0, B, 2.2, B, B, B, B, -30, B)},
        {"hyperbola by true anomaly", record(-1.0, B, 4.0, 0.9, 1.0, B, 0.2, B, B, B, B, B, 1.7)},
        {"parabola", record(B, 0.5, 1, 0.7, 0.3, B, 0.1, B, B, B, B, -4.0, B)},
    };
    const double GM = 39.47841760435743;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kepler_elems in = c.in;
        double x[3], v[3];
        ASSERT_EQ(kepler_elems_xv(x, v, &in, GM), 0);
        const double* el = in.el;
        double e = el[KEPLER_E];
        double r = norm(x);
        double vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        double energy = vsq / 2 - GM / r;
        double L[3];
        cross(L, x, v);
        double h;
        if (e == 1) {
            EXPECT_NEAR(energy, 0, 1e-14 * GM / r);
            h = std::sqrt(2 * GM * el[KEPLER_Q]);
        } else {
            double a = el[KEPLER_A];
            EXPECT_NEAR(energy, -GM / (2 * a), 1e-14 * GM / r);
            h = std::sqrt(GM * a * (1 - e * e));
        }
        EXPECT_NEAR(norm(L), h, 1e-14 * h);
        EXPECT_NEAR(std::acos(L[2] / norm(L)), el[KEPLER_I], 1e-14);
        // The node lies along z cross L.
        EXPECT_NEAR(angle_diff(std::atan2(L[0], -L[1]), el[KEPLER_NODE]), 0, 1e-14);
    }
}

TEST(OrbitalElements, ConicOfNearlyParabolicStates)
{
    // gm = 1, r = 2, speed 1: r |v|^2 = 2 gm exactly, a parabola at pericentre.
    const double GM = 1;
    double x[3] = {2, 0, 0};
    double v[3] = {0, 1, 0};
    kepler_elems out;
    kepler_xv_elems(&out, x, v, GM, 1);
    EXPECT_EQ(out.el[KEPLER_E], 1);
    EXPECT_EQ(out.el[KEPLER_Q], 2);
    EXPECT_EQ(out.el[KEPLER_A], DBL_MAX);
    EXPECT_EQ(out.el[KEPLER_M], 0);
    EXPECT_EQ(out.el[KEPLER_F], 0);
    double e = 0;
    EXPECT_EQ(kepler_xv_core(nullptr, nullptr, &e, nullptr, nullptr, nullptr, x, v, GM), 0);
    EXPECT_EQ(e, 1);

    // A little faster or slower, e within 4.5e-16 of 1: it lands on the side
    // of 1 that the energy gives, and so does the orbit type.
    v[0] = std::ldexp(1.0, -26);  // |v|^2 = 1 + 2^-52
    EXPECT_EQ(kepler_xv_core(nullptr, nullptr, &e, nullptr, nullptr, nullptr, x, v, GM), -1);
    EXPECT_EQ(e, 1.0000000000000007);
    v[0] = 0;
    v[1] = std::nextafter(1.0, 0.0);  // |v|^2 = 1 - 2^-52
    EXPECT_EQ(kepler_xv_core(nullptr, nullptr, &e, nullptr, nullptr, nullptr, x, v, GM), 1);
    EXPECT_EQ(e, 0.9999999999999993);

    // Parabolic away from pericentre: r = 5, x.v = 3, gm = 2.5 gives q = 3.2,
    // D = 0.75 and a retrograde orbit in the reference plane.
    double xp[3] = {3, 4, 0};
    double vp[3] = {1, 0, 0};
    kepler_xv_elems(&out, xp, vp, 2.5, 1);
    EXPECT_EQ(out.el[KEPLER_E], 1);
    EXPECT_NEAR(out.el[KEPLER_Q], 3.2, 1e-15);
    EXPECT_NEAR(out.el[KEPLER_F], 2 * std::atan(0.75), 1e-15);
    EXPECT_NEAR(out.el[KEPLER_I], kPi, 1e-15);
    EXPECT_EQ(out.el[KEPLER_NODE], 0);  // no node in the reference plane
    // Through the elements back to the same state.
    kepler_elems back = out;
    back.el[KEPLER_A] = B;
    double x2[3], v2[3];
    ASSERT_EQ(kepler_elems_xv(x2, v2, &back, 2.5), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(x2[k], xp[k], 1e-14);
        EXPECT_NEAR(v2[k], vp[k], 1e-14);
    }
}

TEST(OrbitalElements, CircularAndEquatorialStates)
{
    // A circular orbit: e below 2e-15 and omega the argument of latitude; in
    // the reference plane the node is 0 and varpi the longitude of the body.
    const double GM = 1;
    double x[3] = {0, 1, 0};
    double v[3] = {-1, 0, 0};
    kepler_elems out;
    kepler_xv_elems(&out, x, v, GM, 1);
    EXPECT_LE(out.el[KEPLER_E], 2e-15);
    EXPECT_EQ(out.el[KEPLER_I], 0);
    EXPECT_EQ(out.el[KEPLER_NODE], 0);
    EXPECT_NEAR(out.el[KEPLER_OMEGA], kPi / 2, 1e-15);
    EXPECT_EQ(out.el[KEPLER_M], 0);
    EXPECT_EQ(out.el[KEPLER_F], 0);
    EXPECT_NEAR(out.el[KEPLER_LAMBDA], kPi / 2, 1e-15);
    // With all = 0 the phase stays blank.
    kepler_xv_elems(&out, x, v, GM, 0);
    EXPECT_EQ(out.el[KEPLER_M], B);
    EXPECT_EQ(out.el[KEPLER_LAMBDA], B);
    EXPECT_NEAR(out.el[KEPLER_VARPI], kPi / 2, 1e-15);
}

// An orbit of e = 1e-13 is not circular, though close to it: a quarter turn
// past its pericentre (on the x axis) it shows f = pi/2 and omega = 0, where
// a circular one would show f = 0 and omega the argument of latitude. Only
// e at rounding level counts as circular.
TEST(OrbitalElements, SmallestEccentricitiesAreNotCircular)
{
    const double GM = 1, e = 1e-13;
    double x[3] = {0, 1, 0};   // r = p = 1 at f = pi/2
    double v[3] = {-1, e, 0};  // sqrt(GM/p) (-sin f, e + cos f)
    // With the phase and without it (omega then comes from the state's own
    // true anomaly).
    for (int all : {1, 0}) {
        SCOPED_TRACE(all);
        kepler_elems out;
        kepler_xv_elems(&out, x, v, GM, all);
        EXPECT_NEAR(out.el[KEPLER_E], e, 1e-15);
        if (all) {
            EXPECT_NEAR(out.el[KEPLER_F], kPi / 2, 0.02);
        }
        EXPECT_NEAR(out.el[KEPLER_OMEGA], 0, 0.02);
        EXPECT_NEAR(out.el[KEPLER_VARPI], 0, 0.02);
    }
}

TEST(OrbitalElements, OmegaStaysWithinPi)
{
    const double GM = 1;
    for (int k = 0; k < 64; k++) {
        double omega = -kPi + kTwoPi * (k + 0.5) / 64;
        kepler_elems in = record(1.0, B, 0.5, 0.6, 3.0, B, omega, B, B, B, B, 2.0, B);
        double x[3], v[3];
        ASSERT_EQ(kepler_elems_xv(x, v, &in, GM), 0);
        kepler_elems out;
        kepler_xv_elems(&out, x, v, GM, 0);
        EXPECT_GE(out.el[KEPLER_OMEGA], -kPi);
        EXPECT_LE(out.el[KEPLER_OMEGA], kPi);
        EXPECT_NEAR(angle_diff(out.el[KEPLER_OMEGA], omega), 0, 1e-13);
    }
}

TEST(OrbitalElements, PhaseFromTimeOfPericentre)
{
    // M = (t - T) sqrt(GM/|a|^3): T and the epoch place the body like M.
    const double GM = 0.5;
    kepler_elems timed = record(-3.0, B, 1.4, 0.2, 0.1, B, 0.3, B, B, B, B, B, B, 10.0, 14.0);
    kepler_elems by_M = record(-3.0, B, 1.4, 0.2, 0.1, B, 0.3, B, B, B, B,
                               4.0 * std::sqrt(GM / 27.0), B);
    double x1[3], v1[3], x2[3], v2[3];
    ASSERT_EQ(kepler_elems_xv(x1, v1, &timed, GM), 0);
    ASSERT_EQ(kepler_elems_xv(x2, v2, &by_M, GM), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(x1[k], x2[k]);
        EXPECT_EQ(v1[k], v2[k]);
    }
}

TEST(OrbitalElements, RefusedElementSets)
{
    // 22 and no state for a blank that is needed and for sets that describe
    // no orbit; the orientation is derived and written back before the phase
    // is looked for.
    struct Case {
        const char* name;
        kepler_elems in;
        bool varpi_written;
    };
    const double nan = NAN;
    const Case cases[] = {
        {"no phase", record(1, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, B, B), true},
        {"epoch without T", record(1, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, B, B, B, 4.0), true},
        {"no size", record(B, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"q without e", record(B, 1, B, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"a alone", record(1, B, B, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"no inclination", record(1, B, 0.5, B, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"one orientation angle", record(1, B, 0.5, 0.1, 0.2, B, B, B, B, B, B, 1, B), false},
        {"negative e", record(1, B, -0.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"e = -3", record(-1, B, -3, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"hyperbolic e with a > 0", record(1, B, 1.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"elliptic e with a < 0", record(-1, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"a = 0", record(0, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"parabola with q = 0", record(B, 0, 1, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"q beyond a", record(1, 2, B, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"NaN a", record(nan, B, 0.5, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"radial code without a", record(B, 1, -1, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"bound radial code with a < 0", record(-1, B, -1, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), false},
        {"bound radial orbit by true anomaly",
         record(1, B, 1, 0.1, 0.2, B, 0.3, B, B, B, B, B, 1), true},
        {"bound radial orbit by true longitude",
         record(1, B, 1, 0.1, 0.2, B, 0.3, B, 2, B, B, B, B), true},
        {"unbound radial orbit by M", record(-1, B, 1, 0.1, 0.2, B, 0.3, B, B, B, B, 1, B), true},
        {"unbound radial orbit by T and epoch",
         record(-1, B, 1, 0.1, 0.2, B, 0.3, B, B, B, B, B, B, 1, 2), true},
        {"unbound radial code by f", record(-1, B, -2, 0.1, 0.2, B, 0.3, B, B, B, B, B, 1), true},
        {"hyperbola beyond its asymptote",
         record(-1, B, 2, 0.1, 0.2, B, 0.3, B, B, B, B, B, 2.5), true},
        // e = -1/cos 2.5 to the last bit: 1 + e cos f is exactly 0.
        {"hyperbola on its asymptote",
         record(-1, B, 1.2482156514688179, 0.1, 0.2, B, 0.3, B, B, B, B, B, 2.5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kepler_elems in = c.in;
        double x[3] = {7, 7, 7}, v[3] = {7, 7, 7};
        EXPECT_EQ(kepler_elems_xv(x, v, &in, 1.0), 22);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(x[k], 7);
            EXPECT_EQ(v[k], 7);
        }
        if (c.varpi_written) {
            EXPECT_EQ(in.el[KEPLER_VARPI], 0.2 + 0.3);
        } else {
            EXPECT_EQ(in.el[KEPLER_VARPI], c.in.el[KEPLER_VARPI]);
        }
        // Completing the record refuses the same sets, but for the unbound
        // radial orbit by M, whose f needs no solver.
        kepler_elems fill = c.in;
        bool fill_ok = std::strcmp(c.name, "unbound radial orbit by M") == 0;
        EXPECT_EQ(kepler_fill_elems(&fill), fill_ok ? 0 : 22);
    }
}

TEST(OrbitalElements, OrientationWrittenBack)
{
    double x[3], v[3];
    // Node and omega given: varpi is replaced by their sum.
    kepler_elems both = record(1, B, 0.2, 0.1, 0.5, 9.0, 0.25, B, B, B, B, 1, B);
    ASSERT_EQ(kepler_elems_xv(x, v, &both, 1), 0);
    EXPECT_EQ(both.el[KEPLER_VARPI], 0.75);
    // Node and varpi: omega derived.
    kepler_elems node_varpi = record(1, B, 0.2, 0.1, 0.5, 0.75, B, B, B, B, B, 1, B);
    ASSERT_EQ(kepler_elems_xv(x, v, &node_varpi, 1), 0);
    EXPECT_EQ(node_varpi.el[KEPLER_OMEGA], 0.25);
    // Varpi and omega: node derived.
    kepler_elems varpi_omega = record(1, B, 0.2, 0.1, B, 0.75, 0.25, B, B, B, B, 1, B);
    ASSERT_EQ(kepler_elems_xv(x, v, &varpi_omega, 1), 0);
    EXPECT_EQ(varpi_omega.el[KEPLER_NODE], 0.5);
    // Nothing else is written.
    EXPECT_EQ(varpi_omega.el[KEPLER_Q], B);
    EXPECT_EQ(varpi_omega.el[KEPLER_F], B);
}

TEST(OrbitalElements, FillAgreesWithTheState)
{
    // A record completed without a state holds what the elements of its state
    // say.
    struct Case {
        const char* name;
        kepler_elems in;
    };
    const Case cases[] = {
        {"by M", record(2.0, B, 0.4, 0.3, 1.0, B, 0.5, B, B, B, B, -2.0, B)},
        {"by q and mean longitude", record(B, 0.6, 0.7, 0.3, 1.0, B, 0.5, 2.9, B, B, B, B, B)},
        {"by a and q, omega + M", record(2.0, 1.1, B, 0.3, B, 1.5, 0.5, B, B, 1.0, B, B, B)},
        {"by u", record(2.0, B, 0.4, 0.3, 1.0, 2.0, B, B, B, B, 0.3, B, B)},
        {"hyperbola by f", record(-2.0, B, 1.6, 0.3, 1.0, B, 0.5, B, B, B, B, B, 1.0)},
        {"parabola by true longitude", record(B, 1.0, 1, 0.3, 1.0, B, 0.5, B, 2.0, B, B, B, B)},
    };
    const double GM = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kepler_elems filled = c.in;
        ASSERT_EQ(kepler_fill_elems(&filled), 0);
        kepler_elems in = c.in;
        kepler_elems out;
        ASSERT_TRUE(via_state(&in, GM, &out));
        const double* f = filled.el;
        const double* o = out.el;
        if (f[KEPLER_E] != 1) {
            EXPECT_NEAR(f[KEPLER_A], o[KEPLER_A], 1e-13 * std::fabs(o[KEPLER_A]));
            EXPECT_NEAR(f[KEPLER_E], o[KEPLER_E], 1e-13);
            EXPECT_NEAR(angle_diff(f[KEPLER_M], o[KEPLER_M]), 0, 1e-13);
            EXPECT_NEAR(angle_diff(f[KEPLER_LAMBDA], o[KEPLER_LAMBDA]), 0, 1e-13);
            EXPECT_NEAR(angle_diff(f[KEPLER_OMEGA_M], o[KEPLER_OMEGA_M]), 0, 1e-13);
        } else {
            EXPECT_EQ(f[KEPLER_A], B);  // a parabola keeps a blank
        }
        EXPECT_NEAR(f[KEPLER_Q], o[KEPLER_Q], 1e-13);
        for (int k : {KEPLER_NODE, KEPLER_VARPI, KEPLER_OMEGA, KEPLER_F, KEPLER_TLONG, KEPLER_U})
            EXPECT_NEAR(angle_diff(f[k], o[k]), 0, 1e-13) << k;
        EXPECT_EQ(f[KEPLER_TPERI], B);
    }
    // Nothing to place the body: 22.
    kepler_elems none = record(2.0, B, 0.4, 0.3, 1.0, B, 0.5, B, B, B, B, B, B, 1.0, 2.0);
    EXPECT_EQ(kepler_fill_elems(&none), 22);
}

TEST(OrbitalElements, CoreAgreesWithTheRecord)
{
    const double GM = 2;
    double x[3] = {0.3, -1.1, 0.4};
    double v[3] = {1.2, 0.2, -0.3};
    double M, a, e, i, omega, Omega;
    int type = kepler_xv_core(&M, &a, &e, &i, &omega, &Omega, x, v, GM);
    kepler_elems out;
    kepler_xv_elems(&out, x, v, GM, 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(M, out.el[KEPLER_M]);
    EXPECT_EQ(a, out.el[KEPLER_A]);
    EXPECT_EQ(e, out.el[KEPLER_E]);
    EXPECT_EQ(i, out.el[KEPLER_I]);
    EXPECT_EQ(Omega, out.el[KEPLER_NODE]);
    // e is 0.05 here: the record's omega, matched to its M, and the core's
    // agree to the few units of 1e-16 / e that an ill-defined pericentre allows.
    EXPECT_NEAR(omega, out.el[KEPLER_OMEGA], 1e-13);
    // |x cross v|^2 = |x|^2 |v|^2 - (x.v)^2 = 1.46 * 1.57 - 0.02^2.
    EXPECT_NEAR(kepler_cross_norm2(x, v), 1.46 * 1.57 - 0.02 * 0.02, 1e-14);
}

}  // namespace
