// Bulirsch-Stoer stepper and its two building blocks: the modified midpoint
// rule and the polynomial extrapolation; the bounds on a step's reduction,
// a first step that owes nothing to earlier calls or tolerances, and
// tolerances or states that no step can satisfy.
#include "ode_problems.h"
#include "support/support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace odetest;

// y' = 1 + 2t: the midpoint rule is exact for a rate linear in t.
int32_t linear_rate(double* dydt, double t, const double*, void*)
{
    dydt[0] = 1.0 + 2.0 * t;
    return 0;
}

TEST(ModifiedMidpoint, ExactForARateLinearInTime)
{
    for (int32_t nstep : {1, 2, 3, 8}) {
        SCOPED_TRACE(nstep);
        double y = 0.75, dydt = 2.0, out;
        ASSERT_EQ(ode_modified_midpoint(&out, 0.5, &y, &dydt, 1, 1.0, nstep, nullptr, nullptr,
                                        linear_rate),
                  0);
        EXPECT_DOUBLE_EQ(out, 0.75 + 3.0);  // (t + t^2) from 0.5 to 1.5
    }
    double y = 0.0, dydt = 1.0, out;
    EXPECT_EQ(ode_modified_midpoint(&out, 0.0, &y, &dydt, 1, 1.0, 0, nullptr, nullptr,
                                    linear_rate),
              22);
}

TEST(PolyExtrapolate, ReproducesAPolynomialOfLowerDegree)
{
    // f(x) = 3 + 2x - 5x^2 + x^3 sampled at x = (1/n_k)^2 for n_k = 2, 4, 6, 8:
    // from the fourth column on the extrapolation to 0 is f(0) = 3.
    const double ns[] = {2, 4, 6, 8};
    std::vector<double> table(8 * 2);
    double xs[8], yz[2], err[2];
    for (int32_t k = 1; k <= 4; k++) {
        double x = 1.0 / (ns[k - 1] * ns[k - 1]);
        double f = 3 + x * (2 + x * (-5 + x));
        double yest[2] = {f, -f};
        ode_poly_extrapolate(k, x, yest, yz, err, 2, table.data(), xs);
        if (k == 1) {
            EXPECT_EQ(yz[0], f);
        }
        if (k == 4) {
            EXPECT_NEAR(yz[0], 3.0, 1e-14);
            EXPECT_NEAR(yz[1], -3.0, 1e-14);
        }
    }
    EXPECT_GT(std::fabs(err[0]), 0.0);
}

// Scale that reports the steps it is called with, and for the first
// `strict` calls shrinks the scale by `factor`, which makes the error look
// that many times larger.
std::vector<double> scale_steps;
int32_t strict = 0;
double factor = 1.0;

void strict_scale(double* s, const double* y, const double* dy, const double* dydt, double h,
                  int32_t mode, int32_t n)
{
    ku_scale_default(s, y, dy, dydt, h, mode, n);
    if ((int32_t)scale_steps.size() < strict)
        for (int32_t i = 0; i < n; i++)
            s[i] /= factor;
    scale_steps.push_back(h);
}

TEST(BulirschStoer, ReductionStaysBetweenTenThousandthAndSevenTenths)
{
    struct Case { const char* name; int32_t strict; double factor; };
    const Case cases[] = {
        {"hopeless first attempt", 1, 1e300},
        {"a few strict columns", 3, 1e3},
        {"many strict columns", 30, 1e9},
    };
    double omega = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scale_steps.clear();
        strict = c.strict;
        factor = c.factor;
        double y[2] = {1.0, 0.0}, t = 0.0, h = 0.5;
        ASSERT_EQ(ode_bulirsch_stoer_step(&t, y, nullptr, 2, &h, 0.0, 1e-10, nullptr, &omega, 1,
                                          strict_scale, oscillator),
                  0);
        std::vector<double> ratios;
        for (size_t k = 1; k < scale_steps.size(); k++)
            if (scale_steps[k] != scale_steps[k - 1])
                ratios.push_back(scale_steps[k] / scale_steps[k - 1]);
        ASSERT_FALSE(ratios.empty()) << "no step was rejected";
        for (double r : ratios) {
            EXPECT_GE(r, 1e-4 * (1 - 1e-15));
            EXPECT_LE(r, 0.7 * (1 + 1e-15));
        }
        if (c.factor == 1e300) {
            EXPECT_NEAR(ratios[0], 1e-4, 1e-19);
        }
        EXPECT_EQ(t, scale_steps.back());
        EXPECT_NEAR(y[0], std::cos(t), 1e-9);
    }
}

// One first step of the oscillator from a fixed state.
std::vector<double> first_step(double eps)
{
    double omega = 1.0, y[2] = {0.6, 0.8}, t = 1.0, h = 0.7;
    EXPECT_EQ(ode_bulirsch_stoer_step(&t, y, nullptr, 2, &h, 0.0, eps, nullptr, &omega, 1,
                                      nullptr, oscillator),
              0);
    return {y[0], y[1], t, h};
}

TEST(BulirschStoer, FirstStepOwesNothingToEarlierCalls)
{
    const std::vector<double> fresh = first_step(1e-11);
    // Other integrations in between, with their own tolerances and orders.
    for (double eps : {1e-11, 1e-5}) {
        double gm = 1.0, y[6] = {1, 0, 0, 0, 1.3, 0}, h = 0.05;
        ASSERT_EQ(ode_drive(y, nullptr, 6, 0, 30, &h, 0, 0, eps, nullptr, &gm, nullptr, nullptr,
                            kepler, ode_bulirsch_stoer_step),
                  0);
        EXPECT_EQ(first_step(1e-11), fresh) << "after a run with eps " << eps;
    }
}

TEST(BulirschStoer, UnreachableToleranceOrStateEndsInUnderflow)
{
    struct Case { const char* name; double t; ode_derivs_fn derivs; double eps; };
    double lambda = 1.0;
    const Case cases[] = {
        {"zero tolerance", 0.0, decay, 0.0},
        {"negative tolerance", 0.0, decay, -1e-9},
        {"NaN tolerance", 0.0, decay, std::nan("")},
        {"NaN derivatives at t = 0", 0.0, nan_rate, 1e-9},
        {"NaN derivatives later", 1e3, nan_rate, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y = 1.0, yc = 0.0, t = c.t, h = 1.0;
        EXPECT_EQ(ode_bulirsch_stoer_step(&t, &y, &yc, 1, &h, 0.0, c.eps, nullptr, &lambda, 1,
                                          nullptr, c.derivs),
                  33);
        EXPECT_EQ(y, 1.0);
        EXPECT_EQ(yc, 0.0);
        EXPECT_EQ(t, c.t);
    }
}

TEST(BulirschStoer, DerivativeFailureLeavesTheStateAsItWas)
{
    double lambda = 1.0;
    for (int32_t nth : {1, 2, 9}) {
        SCOPED_TRACE(nth);
        double y = 1.0, t = 0.0, h = 0.5;
        calls_left = nth;
        EXPECT_EQ(ode_bulirsch_stoer_step(&t, &y, nullptr, 1, &h, 0.0, 1e-12, nullptr, &lambda,
                                          1, nullptr, decay_failing),
                  5);
        EXPECT_EQ(y, 1.0);
        EXPECT_EQ(t, 0.0);
    }
}

}  // namespace
