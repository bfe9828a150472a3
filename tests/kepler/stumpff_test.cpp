// Stumpff functions: exact values at zero, agreement with their series summed
// in long double on both sides of the reduction threshold and far out, the
// closed form cosh for large negative arguments, and NaN without a hang for
// non-finite arguments.
#include "kepler/kepler.h"
#include "child_process.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace {

typedef long double real;

const double EPS = std::numeric_limits<double>::epsilon();

// c_k(z) = sum over n of (-z)^n / (k + 2n)!, summed until the terms vanish.
real series(int k, real z)
{
    real term = 1;
    for (int j = 2; j <= k; j++)
        term /= j;
    real sum = 0;
    for (int n = 0; n < 400 && term != 0; n++) {
        sum += term;
        term *= -z / ((k + 2 * n + 1) * (real)(k + 2 * n + 2));
    }
    return sum;
}

void stumpff(double z, double c[6])
{
    kepler_stumpff(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], z);
}

TEST(Stumpff, ExactAtZero)
{
    double c[6];
    stumpff(0.0, c);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 1.0);
    EXPECT_EQ(c[2], 0.5);
    EXPECT_EQ(c[3], 1.0 / 6.0);
    EXPECT_EQ(c[4], 1.0 / 24.0);
    EXPECT_EQ(c[5], 1.0 / 120.0);
}

// c5 is summed through z^4/13!; at the reduced argument's largest size,
// |z| = 0.2, the first term left out, z^5/15!, is 2.9e-14 of c5.
const double C5_TRUNCATION = 3e-14;

TEST(Stumpff, AgreesWithTheSeries)
{
    // Each argument is checked against a scale of max(|c_k|, 1/k!), so that
    // the zeros of c0..c3 on the bound side are judged absolutely. Bound
    // drifts use z up to (2pi)^2 = 39.5; unbound ones any negative z.
    struct Case {
        const char* name;
        double z;
        double ulps;  // tolerance in units of EPS
    };
    const Case cases[] = {
        {"tiny", 1e-3, 2},
        {"tiny negative", -1e-3, 2},
        {"threshold, series alone", 0.2, 2},
        {"negative threshold", -0.2, 2},
        {"just above, quartered once", 0.2000001, 4},
        {"just below the negative threshold", -0.2000001, 4},
        {"one", 1.0, 4},
        {"minus one", -1.0, 4},
        {"zero of c1 (pi^2)", 9.869604401089358, 8},
        {"full revolution (2pi)^2", 39.47841760435743, 16},
        {"unbound", -25.0, 8},
        {"far unbound", -400.0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double got[6];
        stumpff(c.z, got);
        real fact = 1;
        for (int k = 0; k < 6; k++) {
            if (k > 1)
                fact *= k;
            real want = series(k, c.z);
            real scale = std::fmax(std::fabs(want), 1 / fact);
            double tol = (k == 5 ? C5_TRUNCATION : 0.0) + c.ulps * EPS;
            EXPECT_LE(std::fabs(got[k] - want) / scale, tol) << "c" << k;
        }
    }
}

TEST(Stumpff, LargeNegativeArgumentIsCosh)
{
    // c0(-x²) = cosh(x), c1(-x²) = sinh(x)/x.
    for (double x : {5.0, 20.0, 100.0}) {
        SCOPED_TRACE(x);
        double c[6];
        stumpff(-x * x, c);
        real want0 = std::cosh((real)x), want1 = std::sinh((real)x) / x;
        EXPECT_LE(std::fabs(c[0] - want0) / want0, 64 * EPS);
        EXPECT_LE(std::fabs(c[1] - want1) / want1, 64 * EPS);
    }
}

TEST(Stumpff, NonFiniteGivesNaNWithoutHanging)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double z : {inf, -inf, nan}) {
        SCOPED_TRACE(z);
        // In a child with an alarm, so that a hang shows as a signal.
        ChildResult res = run_in_child([z] {
            alarm(5);
            double c[6];
            stumpff(z, c);
            for (double ck : c)
                std::printf("%d", std::isnan(ck) ? 1 : 0);
        });
        EXPECT_FALSE(res.signaled) << "signal " << res.signal;
        EXPECT_EQ(res.out, "111111");
    }
}

}  // namespace
