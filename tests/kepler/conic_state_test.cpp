// States on a conic from a mean or true anomaly: the velocity is the time
// derivative of the position for every conic, a radial orbit moves the way
// its phase says, and the rotation and the pericentre-advance variant behave.
#include "kepler/kepler.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

double norm(const double* a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

TEST(ConicState, VelocityIsTheDerivativeOfPosition)
{
    // x(t) from M = n t, differentiated by a fourth-order central difference;
    // n = sqrt(GM/|a|^3), with q in place of |a| for the parabola.
    struct Case {
        const char* name;
        double a, e, M;
    };
    const Case cases[] = {
        {"circle", 1.0, 0, 0.4},
        {"ellipse", 2.0, 0.6, 2.0},
        {"ellipse, approaching", 2.0, 0.6, -0.3},
        {"ellipse, revolutions later", 2.0, 0.6, 2.0 + 5 * kTwoPi},
        {"parabola", 0.7, 1, 1.3},
        {"hyperbola", -1.5, 1.8, -2.2},
        {"bound radial, outwards", 1.0, -1, 1.5},
        {"bound radial, falling", 1.0, -1, 4.5},
        {"bound radial, falling a revolution later", 1.0, -1, 4.5 + kTwoPi},
    };
    const double GM = 3.0;
    const double m[9] = {0.36, 0.48, -0.8, -0.8, 0.6, 0, 0.48, 0.64, 0.6};  // a rotation
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double size = std::fabs(c.a);
        double n = std::sqrt(GM / (size * size * size));
        double h = 1e-3 / n;
        double x[3], v[3], xs[4][3];
        kepler_mean_xv(x, v, c.M, c.a, c.e, m, GM);
        const double offsets[4] = {-2, -1, 1, 2};
        for (int k = 0; k < 4; k++)
            kepler_mean_xv(xs[k], nullptr, c.M + offsets[k] * h * n, c.a, c.e, m, GM);
        for (int k = 0; k < 3; k++) {
            double deriv = (xs[0][k] - 8 * xs[1][k] + 8 * xs[2][k] - xs[3][k]) / (12 * h);
            EXPECT_NEAR(v[k], deriv, 1e-9 * norm(v)) << k;
        }
        // The same state from the true anomaly of M.
        if (c.e >= 0) {
            double xt[3], vt[3];
            kepler_true_xv(xt, vt, kepler_trueanom_mean(c.M, c.e), c.a, c.e, m, GM);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(xt[k], x[k], 1e-14 * norm(x));
                EXPECT_NEAR(vt[k], v[k], 1e-14 * norm(v));
            }
        }
    }
}

TEST(ConicState, IdentityFrameAndNullOutputs)
{
    // With no matrix the orbit lies in the x-y plane, pericentre along x.
    double x[3], v[3];
    kepler_true_xv(x, v, 0, 2.0, 0.5, nullptr, 1.0);
    EXPECT_DOUBLE_EQ(x[0], 1.0);  // q = a (1 - e)
    EXPECT_EQ(x[1], 0);
    EXPECT_EQ(x[2], 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_DOUBLE_EQ(v[1], std::sqrt(1.5));  // sqrt(GM (1 + e) / q)
    double only_v[3];
    kepler_mean_xv(nullptr, only_v, 1.0, -1.0, 2.0, nullptr, 1.0);
    kepler_mean_xv(x, v, 1.0, -1.0, 2.0, nullptr, 1.0);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(only_v[k], v[k]);
}

TEST(ConicState, NormalisedRadius)
{
    struct Case {
        double a, e, M;
    };
    const Case cases[] = {{2.0, 0.3, 1.0}, {1.0, -1, 4.0}, {0.5, 1, -2.0}, {-3.0, 2.5, 7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e);
        double x[3];
        kepler_mean_xv(x, nullptr, c.M, c.a, c.e, nullptr, 1.0);
        double f = 0;
        double rho = kepler_rnorm_mean(&f, c.M, c.e);
        EXPECT_NEAR(rho, norm(x) / std::fabs(c.a), 1e-14 * rho);
        if (c.e >= 0) {
            EXPECT_NEAR(f, std::atan2(x[1], x[0]), 1e-14);
        }
    }
    EXPECT_EQ(kepler_rnorm_mean(nullptr, 0, 0.5), 0.5);
}

TEST(ConicState, PericentreAdvance)
{
    // One more revolution turns the state by the advance per orbit,
    // 6 pi / p to leading order (p = a (1 - e^2) in units of GM/c^2), and
    // leaves its size; a weak field gives back the plain ellipse.
    const double a = 1e4, e = 0.3, M = 0.8;
    const double p = a * (1 - e * e);
    double x0[3], x1[3];
    kepler_mean_xv_adv(x0, nullptr, M, 0, a, e, nullptr, 1.0);
    kepler_mean_xv_adv(x1, nullptr, M, kTwoPi, a, e, nullptr, 1.0);
    EXPECT_NEAR(norm(x1), norm(x0), 1e-12 * norm(x0));
    double turn = std::atan2(x0[0] * x1[1] - x0[1] * x1[0], x0[0] * x1[0] + x0[1] * x1[1]);
    EXPECT_NEAR(turn, 6 * kPi / p, 1e-3 * 6 * kPi / p);

    double xw[3], xp[3];
    kepler_mean_xv_adv(xw, nullptr, M, 0.5, 1e12, e, nullptr, 1.0);
    kepler_mean_xv(xp, nullptr, M + 0.5, 1e12, e, nullptr, 1.0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(xw[k], xp[k], 1e-10 * norm(xp));
}

}  // namespace
