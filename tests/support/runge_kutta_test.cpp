// Cash-Karp stepper: the order of the trial step and of its error estimate,
// acceptance at the tolerance, the limits on shrinking and growing the step,
// the fixed step without error control, and failures that leave the state
// as it was.
#include "ode_problems.h"
#include "support/support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace odetest;

TEST(CashKarp, FifthOrderStepAndFourthOrderErrorEstimate)
{
    // y' = -y from y = 1: halving h divides the local error of the fifth-order
    // increment by 2^6 and the estimate (the fourth-order error) by 2^5.
    double lambda = 1.0, y = 1.0, dydt = -1.0;
    double prev_err = 0, prev_est = 0;
    for (double h : {0.1, 0.05, 0.025}) {
        double dy, est;
        ASSERT_EQ(ode_cash_karp_step(&dy, &est, 0.0, &y, &dydt, 1, h, nullptr, &lambda, decay), 0);
        double err = (double)std::fabs(dy - std::expm1(-(long double)h));
        if (prev_err > 0) {
            EXPECT_NEAR(prev_err / err, 64.0, 8.0) << "h " << h;
            EXPECT_NEAR(prev_est / std::fabs(est), 32.0, 3.0) << "h " << h;
        }
        prev_err = err;
        prev_est = std::fabs(est);
    }
}

// A scale that makes the error ratio exactly eps = 2^-20 on the trial step
// (scaling by a power of two is exact).
const double EPS = 0x1p-20;
int32_t scale_calls = 0;

void scale_at_tolerance(double* s, const double* y, const double*, const double* dydt,
                        double h, int32_t, int32_t n)
{
    scale_calls++;
    double lambda = 1.0, dy[1], err[1];
    ode_cash_karp_step(dy, err, 0.0, y, dydt, n, h, nullptr, &lambda, decay);
    s[0] = std::fabs(err[0]) / EPS;
}

// Hopeless on the first call (a ratio far above any tolerance), nothing to
// fear after it.
void scale_hopeless_then_lax(double* s, const double*, const double*, const double*, double,
                             int32_t, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        s[i] = scale_calls == 0 ? 1e-300 : 1e300;
    scale_calls++;
}

TEST(AdaptiveRk, ErrorAtTheToleranceIsAccepted)
{
    double lambda = 1.0, y = 1.0, t = 0.0, h = 0.5;
    scale_calls = 0;
    ASSERT_EQ(ode_adaptive_rk_step(&t, &y, nullptr, 1, &h, 0.0, EPS, nullptr, &lambda, 1,
                                   scale_at_tolerance, decay),
              0);
    EXPECT_EQ(scale_calls, 1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(h, 0.5 * 0.9);  // errmax/eps = 1: the safety factor alone
}

TEST(AdaptiveRk, ShrinksAtMostTenfoldAndGrowsAtMostFivefold)
{
    double lambda = 1.0, y = 1.0, t = 0.0, h = 0.5;
    scale_calls = 0;
    ASSERT_EQ(ode_adaptive_rk_step(&t, &y, nullptr, 1, &h, 0.0, 1e-10, nullptr, &lambda, 1,
                                   scale_hopeless_then_lax, decay),
              0);
    EXPECT_EQ(scale_calls, 2);
    EXPECT_EQ(t, 0.5 * 0.1);
    EXPECT_EQ(h, 0.5 * 0.1 * 5.0);
}

TEST(AdaptiveRk, ZeroToleranceTakesTheGivenStep)
{
    double lambda = 2.0, y = 1.0, yc = 0.0, t = 1.0, h = 0.3;
    double dydt = -2.0, dy;
    ASSERT_EQ(ode_cash_karp_step(&dy, nullptr, 1.0, &y, &dydt, 1, 0.3, nullptr, &lambda, decay), 0);
    ASSERT_EQ(ode_adaptive_rk_step(&t, &y, &yc, 1, &h, 0.0, 0.0, nullptr, &lambda, 0, nullptr,
                                   decay),
              0);
    EXPECT_EQ(t, 1.0 + 0.3);
    EXPECT_EQ(h, 0.3);
    EXPECT_EQ(y + yc, 1.0 + dy);
}

TEST(AdaptiveRk, FailuresLeaveTheStateAsItWas)
{
    double lambda = 1.0;
    for (double eps : {1e-9, 0.0}) {
        SCOPED_TRACE(eps);
        double y = 1.0, yc = 0.0, t = 2.0, h = 0.5;
        calls_left = 3;
        EXPECT_EQ(ode_adaptive_rk_step(&t, &y, &yc, 1, &h, 0.0, eps, nullptr, &lambda, 0,
                                       nullptr, decay_failing),
                  5);
        EXPECT_EQ(y, 1.0);
        EXPECT_EQ(yc, 0.0);
        EXPECT_EQ(t, 2.0);
    }
}

TEST(AdaptiveRk, NotANumberEndsInUnderflowNotALoop)
{
    // From t = 0 no step is negligible against t, so the step shrinks until
    // it no longer moves t at all.
    struct Case { const char* name; double t, h; ode_derivs_fn derivs; double eps; };
    double lambda = 1.0;
    const Case cases[] = {
        {"NaN derivatives at t = 0", 0.0, 1.0, nan_rate, 1e-9},
        {"NaN derivatives later", 1e3, 1.0, nan_rate, 1e-9},
        {"NaN step", 0.0, std::nan(""), decay, 1e-9},
        {"infinite step", 0.0, HUGE_VAL, decay, 1e-9},
        {"negative tolerance", 0.0, 1.0, decay, -1e-9},
        {"NaN tolerance", 0.0, 1.0, decay, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y = 1.0, t = c.t, h = c.h;
        EXPECT_EQ(ode_adaptive_rk_step(&t, &y, nullptr, 1, &h, 0.0, c.eps, nullptr, &lambda, 1,
                                       nullptr, c.derivs),
                  33);
        EXPECT_EQ(y, 1.0);
        EXPECT_EQ(t, c.t);
    }
}

}  // namespace
