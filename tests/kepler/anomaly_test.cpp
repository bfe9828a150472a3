// Kepler's equation for every conic and the anomaly conversions: reference
// roots, residuals over wide grids, the special arguments and the domain
// errors, and round trips between the three anomalies.
#include "kepler/kepler.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

double ulp(double x)
{
    x = std::fabs(x);
    return std::nextafter(x, INFINITY) - x;
}

// E - sin E (and sinh H - H) in long double, by their series for small
// arguments so that the residuals below carry no cancellation of their own.
long double e_minus_sin(long double E)
{
    if (fabsl(E) >= 1)
        return E - sinl(E);
    long double term = E * E * E / 6, sum = term;
    for (int k = 3; k < 60; k += 2) {
        term *= -E * E / ((k + 1) * (k + 2));
        sum += term;
    }
    return sum;
}

long double sinh_minus(long double H)
{
    if (fabsl(H) >= 1)
        return sinhl(H) - H;
    long double term = H * H * H / 6, sum = term;
    for (int k = 3; k < 60; k += 2) {
        term *= H * H / ((k + 1) * (k + 2));
        sum += term;
    }
    return sum;
}

// E - e sin E - M, written as (1 - e) E + e (E - sin E) - M.
long double elliptic_residual(double E, double e, double M)
{
    return (1 - (long double)e) * E + e * e_minus_sin(E) - M;
}

// e sinh H - H - M, written as (e - 1) sinh H + (sinh H - H) - M.
long double hyperbolic_residual(double H, double e, double M)
{
    return ((long double)e - 1) * sinhl(H) + sinh_minus(H) - M;
}

TEST(KeplerEquation, ReferenceRoots)
{
    // Roots found independently by Newton's method in double precision.
    struct Case {
        const char* name;
        double M, e, root;
        bool hyperbolic;
    };
    const Case cases[] = {
        {"ellipse", 1, 0.5, 1.498701133517848, false},
        {"revolution kept", 7, 0.3, 7.246290562569086, false},
        {"bound radial orbit", 1, -1, 1.934563210752024, false},
        {"hyperbola", 1, 2, 0.8140967963021333, true},
        {"hyperbola, logarithmic start", 6.4, 1.5, 2.478359739178893, true},
        {"hyperbola, power start", 6.4, 3.5, 1.559974133907041, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double X = c.hyperbolic ? kepler_hypanom_mean(c.M, c.e) : kepler_eccanom(c.M, c.e);
        EXPECT_NEAR(X, c.root, 2 * ulp(c.root));
        // The equation is odd in M.
        double Xneg = c.hyperbolic ? kepler_hypanom_mean(-c.M, c.e) : kepler_eccanom(-c.M, c.e);
        EXPECT_EQ(Xneg, -X);
    }
}

TEST(KeplerEquation, WholeRevolutionsAreTakenOffAndRestored)
{
    double k = 0;
    double E = kepler_eccanom_base(7, 0.3, &k);
    EXPECT_EQ(k, kTwoPi);
    EXPECT_EQ(E, kepler_eccanom(7 - kTwoPi, 0.3) + kTwoPi);
    EXPECT_EQ(kepler_eccanom_base(-7, 0.3, &k), -E);
    EXPECT_EQ(k, -kTwoPi);
}

TEST(KeplerEquation, EllipticResidualOverGrid)
{
    // M in [-10, 10], e in [0, 0.9999] and the bound radial orbit; the
    // residual is measured against the size of the terms, max(1, |E|).
    for (int a = 0; a <= 800; a++) {
        double M = -10 + 20.0 * a / 800;
        for (int b = 0; b <= 201; b++) {
            double e = b == 201 ? -1 : 0.9999 * b / 200;
            double E = kepler_eccanom(M, e);
            double ee = e == -1 ? 1 : e;
            double res = (double)fabsl(elliptic_residual(E, ee, M)) / ulp(std::fmax(1, std::fabs(E)));
            ASSERT_LE(res, 4) << "M " << M << " e " << e;
        }
    }
}

TEST(KeplerEquation, EllipticNearPericentreAndNearParabolic)
{
    // Where the start switches from the cube-root estimate to the table, where
    // the series branch runs, and where 1 - e is close to rounding.
    const double Ms[] = {1e-300, 1e-61, 1e-59, 1e-30, 1e-20, 9.3922068664055422e-21, 1e-12, 1e-6,
                         0.0399, 0.04, 0.0401, 0.2, 0.5};
    const double es[] = {0, 1e-9, 0.5, 0.9, 0.96, 0.97, 0.99, 0.9999, 1 - 1e-12,
                         0.99999999999999067, 1 - DBL_EPSILON / 2, -1};
    for (double M : Ms) {
        for (double e : es) {
            SCOPED_TRACE(testing::Message() << "M " << M << " e " << e);
            double E = kepler_eccanom(M, e);
            double ee = e == -1 ? 1 : e;
            ASSERT_TRUE(std::isfinite(E));
            EXPECT_LE((double)fabsl(elliptic_residual(E, ee, M)), 4 * ulp(std::fmax(1, E)));
            // Near pericentre E grows like M/(1 - e), or like (6M)^(1/3) at e = 1:
            // the residual alone would not notice an E off by a factor there.
            bool linear = ee == 1 ? M < 1e-40 : M < 1e-20 && ee < 1 - 1e-12;
            if (linear) {
                double expect = ee == 1 ? std::cbrt(6 * M) : M / (1 - ee);
                EXPECT_NEAR(E, expect, 4 * ulp(expect));
            }
        }
    }
}

TEST(KeplerEquation, HyperbolicResidualOverGrid)
{
    // M up to 1e6 and e from 1.0001 to 100. For large M a residual in M would
    // grow with e cosh H; it is taken in units of the anomaly instead, as the
    // Newton distance |g(H)| / g'(H) to the root. Just above H = 0.4, where the
    // rational forms end, e sinh H - H cancels to a thirtieth of e sinh H for e
    // near 1 and the rounding of that difference alone moves the root by up
    // to 5 units of the last place.
    for (int a = 0; a <= 600; a++) {
        double M = std::pow(10.0, -8 + 14.0 * a / 600);
        for (int b = 0; b <= 200; b++) {
            double e = 1 + std::pow(10.0, -4 + 6.0 * b / 200);
            double H = kepler_hypanom_mean(M, e);
            long double slope = e * coshl(H) - 1;
            double res = (double)(fabsl(hyperbolic_residual(H, e, M)) / slope) / ulp(std::fmax(1, H));
            ASSERT_LE(res, 6) << "M " << M << " e " << e;
        }
    }
}

TEST(KeplerEquation, HyperbolicConvergesOverWholeDomain)
{
    // Every finite M and every e > 1: e next to 1 (where the power start is
    // poor and the root may lie past the range of the rational forms), e up to
    // 1e300, M up to the largest double.
    for (int a = 0; a <= 300; a++) {
        double M = std::pow(10.0, -300 + 608.0 * a / 300);
        for (int b = 0; b <= 160; b++) {
            double e = 1 + std::pow(10.0, -15.6 + 315.0 * b / 160);
            errno = 0;
            double H = kepler_hypanom_mean(M, e);
            ASSERT_TRUE(std::isfinite(H)) << "M " << M << " e " << e;
            ASSERT_EQ(errno, 0);
            if (H < 1e-290 || !std::isfinite(e * coshl(H)))
                continue;  // the measure itself would underflow or overflow
            long double slope = e * coshl(H) - 1;
            double res = (double)(fabsl(hyperbolic_residual(H, e, M)) / slope) / ulp(std::fmax(1, H));
            ASSERT_LE(res, 6) << "M " << M << " e " << e;
        }
    }
    // The top of the range: the root lies just below asinh(DBL_MAX).
    for (double e : {1 + DBL_EPSILON, 1.5, 1e10}) {
        double H = kepler_hypanom_mean(DBL_MAX, e);
        EXPECT_NEAR(H, std::log(DBL_MAX / e) + std::log(2.0), 1e-12) << e;
    }
    // Linear regime: e sinh H - H = (e - 1) H to rounding.
    EXPECT_EQ(kepler_hypanom_mean(1e-200, 1 + DBL_EPSILON), 1e-200 / DBL_EPSILON);
    EXPECT_EQ(kepler_hypanom_mean(-1.0, 1e300), -1.0 / (1e300 - 1));
}

TEST(KeplerEquation, ParabolicResidual)
{
    // Barker's equation M = sqrt(2) (D + D^3/3), across the switch from the
    // series to the cube roots at 3|M| / (2 sqrt 2) = 0.01, in units of D.
    const double switch_M = 0.01 / 1.0606601717798212;
    double Ms[2000];
    int n = 0;
    for (int k = -3; k <= 3; k++)
        Ms[n++] = switch_M + k * ulp(switch_M);
    for (int a = 0; n < 2000; a++)
        Ms[n++] = std::pow(10.0, -12 + 18.0 * a / 1990);
    for (int k = 0; k < n; k++) {
        for (double M : {Ms[k], -Ms[k]}) {
            double D = kepler_paraanom_mean(M);
            long double Dl = D;
            long double g = sqrtl(2) * (Dl + Dl * Dl * Dl / 3) - M;
            long double slope = sqrtl(2) * (1 + Dl * Dl);
            ASSERT_LE((double)(fabsl(g) / slope), 4 * ulp(std::fmax(1, std::fabs(D)))) << M;
        }
    }
    EXPECT_EQ(kepler_paraanom_mean(0), 0);
}

TEST(KeplerEquation, SpecialArgumentsAndDomainErrors)
{
    enum Solver { ECC, HYP, CONIC_MEAN, TRUE_MEAN };
    struct Case {
        const char* name;
        Solver solver;
        double M, e;
        double expect;  // NaN: a NaN result
        int err;        // errno afterwards (0: untouched)
    };
    const double nan = NAN;
    const Case cases[] = {
        {"M = 0 skips the check of e", ECC, 0, 5, 0, 0},
        {"M = 0, hyperbolic", HYP, 0, 0.5, 0, 0},
        {"e = 1 is no ellipse", ECC, 1, 1, nan, EDOM},
        {"negative e other than -1", ECC, 1, -0.5, nan, EDOM},
        {"e above 1", ECC, 1, 1.5, nan, EDOM},
        {"NaN e", ECC, 1, nan, nan, EDOM},
        {"hyperbolic e = 1", HYP, 1, 1, nan, EDOM},
        {"hyperbolic e below 1", HYP, 1, 0.5, nan, EDOM},
        {"conic of a negative e reaches the hyperbolic solver", CONIC_MEAN, 1, -0.5, nan, EDOM},
        {"unbound radial orbit has no conic solver", CONIC_MEAN, 1, -2, nan, EDOM},
        {"NaN M", ECC, nan, 0.5, nan, 0},
        {"NaN M, hyperbolic", HYP, nan, 2, nan, 0},
        {"M = pi, circle", ECC, kPi, 0, kPi, 0},
        {"M = pi, e = 0.5", ECC, kPi, 0.5, kPi, 0},
        {"M = pi, e = 0.9999", ECC, kPi, 0.9999, kPi, 0},
        {"M = pi, radial", ECC, kPi, -1, kPi, 0},
        {"M = -pi", ECC, -kPi, 0.7, -kPi, 0},
        {"true anomaly of a radial orbit, outwards", TRUE_MEAN, 1, -1, kPi, 0},
        {"true anomaly of a radial orbit, inwards", TRUE_MEAN, -1, -1, -kPi, 0},
        {"radial orbit falling in after apocentre", TRUE_MEAN, 4, -1, -kPi, 0},
        {"radial orbit, a revolution later", TRUE_MEAN, 4 + kTwoPi, -1, -kPi, 0},
        {"radial orbit at pericentre", TRUE_MEAN, 0, -1, 0, 0},
        {"unbound radial orbit", TRUE_MEAN, -3, -2, -kPi, 0},
        {"circle: f = M", TRUE_MEAN, 0.25, 0, 0.25, 0},
        {"parabola: f = 2 atan D", TRUE_MEAN, kepler_meananom_conic(0.5, 1), 1, 2 * std::atan(0.5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        double got = 0;
        switch (c.solver) {
        case ECC: {
            double k = 123;
            got = kepler_eccanom_base(c.M, c.e, &k);
            if (c.M == 0) {
                EXPECT_EQ(k, 123);  // not written
            }
            break;
        }
        case HYP:
            got = kepler_hypanom_mean(c.M, c.e);
            break;
        case CONIC_MEAN:
            got = kepler_conicanom_mean(c.M, c.e);
            break;
        case TRUE_MEAN:
            got = kepler_trueanom_mean(c.M, c.e);
            break;
        }
        if (std::isnan(c.expect))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_NEAR(got, c.expect, 4 * ulp(c.expect + 1));
        EXPECT_EQ(errno, c.err);
    }
}

TEST(AnomalyConversions, RadialOrbits)
{
    // A bound radial orbit moves outwards while sin E > 0, whatever the
    // revolutions in E; an unbound one while H > 0.
    EXPECT_EQ(kepler_trueanom_conic(1, -1), kPi);
    EXPECT_EQ(kepler_trueanom_conic(4, -1), -kPi);
    EXPECT_EQ(kepler_trueanom_conic(5 + 2 * kTwoPi, -1), -kPi);
    EXPECT_EQ(kepler_trueanom_conic(-4, -1), kPi);
    EXPECT_EQ(kepler_trueanom_conic(0, -1), 0);
    EXPECT_EQ(kepler_trueanom_conic(4, -2), kPi);
    EXPECT_EQ(kepler_trueanom_conic(-0.1, -2), -kPi);
    // The true anomaly of a radial orbit does not place it: f passes unchanged.
    EXPECT_EQ(kepler_meananom_true(0.3, -1), 0.3);
    EXPECT_EQ(kepler_conicanom_true(0.3, -2), 0.3);
    // Kepler's equation of the radial orbits.
    EXPECT_DOUBLE_EQ(kepler_meananom_conic(2, -1), 2 - std::sin(2));
    EXPECT_DOUBLE_EQ(kepler_meananom_conic(2, -2), std::sinh(2) - 2);
}

TEST(AnomalyConversions, RoundTrips)
{
    // Every anomaly reaches every other and back, for each conic.
    const double es[] = {0, 0.3, 0.95, 1, 1.2, 5};
    const double fs[] = {-2.5, -1, -1e-3, 0, 0.2, 1.5, 3};
    for (double e : es) {
        for (double f : fs) {
            if (e > 1 && 1 + e * std::cos(f) <= 0)
                continue;  // beyond the asymptotes
            SCOPED_TRACE(testing::Message() << "e " << e << " f " << f);
            double X = kepler_conicanom_true(f, e);
            EXPECT_NEAR(kepler_trueanom_conic(X, e), f, 1e-14);
            double M = kepler_meananom_true(f, e);
            EXPECT_NEAR(M, kepler_meananom_conic(X, e), 1e-15 * std::fmax(1, std::fabs(M)));
            EXPECT_NEAR(kepler_trueanom_mean(M, e), f, 1e-13);
            EXPECT_NEAR(kepler_conicanom_mean(M, e), X, 1e-14 * std::fmax(1, std::fabs(X)));
        }
    }
    // The true anomaly from M lies in [-pi, pi] whatever the revolutions.
    double f = kepler_trueanom_mean(1 + 3 * kTwoPi, 0.4);
    EXPECT_NEAR(f, kepler_trueanom_mean(1, 0.4), 1e-14);
}

TEST(AnomalyConversions, MeanAndConicFromState)
{
    // A state on each conic with known anomaly, about gm = 1.
    struct Case {
        const char* name;
        double e, X;  // conic anomaly of the state
    };
    const Case cases[] = {
        {"ellipse", 0.6, 2.1},
        {"ellipse, approaching", 0.6, -0.4},
        {"hyperbola", 1.8, -1.3},
        {"hyperbola, past pericentre", 3, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double gm = 1, x[3], v[3];
        double a = 1 / (1 - c.e);  // pericentre at 1
        kepler_true_xv(x, v, kepler_trueanom_conic(c.X, c.e), a, c.e, nullptr, gm);
        double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        double rv = x[0] * v[0] + x[1] * v[1] + x[2] * v[2];
        double vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        double X = 0;
        double M = kepler_meanconic(&X, r, rv, r * vsq, gm);
        EXPECT_NEAR(X, c.X, 1e-13);
        EXPECT_NEAR(M, kepler_meananom_conic(c.X, c.e), 1e-13);
    }
    // Exactly parabolic: r |v|^2 = 2 gm with r = 5, x.v = 3, so q = 3.2 and
    // D = sqrt(r/q - 1) = 0.75.
    double X = 0;
    double M = kepler_meanconic(&X, 5, 3, 5, 2.5);
    EXPECT_NEAR(X, 0.75, 1e-15);
    EXPECT_NEAR(M, kepler_meananom_conic(0.75, 1), 1e-15);
    // A circular orbit has no pericentre: X = 0 and M = 0.
    X = 5;
    EXPECT_EQ(kepler_meanconic(&X, 1, 0, 1, 1), 0);
    EXPECT_EQ(X, 0);
}

}  // namespace
