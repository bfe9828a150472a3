// Universal Kepler solver: the elapsed time of the anomaly it returns,
// evaluated independently in long double with trigonometric and hyperbolic
// functions, equals the step to rounding on every conic, for short and long
// steps, in unusual units, and after whole periods are dropped.
#include "kepler/kepler.h"
#include "child_process.h"
#include "kepler/two_body_reference.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace {

using ref::real;

const double EPS = std::numeric_limits<double>::epsilon();
const double GM_SUN = 0.0002959122082855911;  // AU^3/day^2

struct Inputs {
    double r, vsq, eta0, beta;
};

// The orbit quantities as the drift forms them from a state.
Inputs inputs_of(const double* x, const double* v, double gm)
{
    Inputs in;
    in.r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    in.vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    in.eta0 = x[0] * v[0] + x[1] * v[1] + x[2] * v[2];
    in.beta = (2.0 * gm - in.r * in.vsq) / in.r;
    return in;
}

// |t(s) - dt| over the size of what t(s) is made of: the step, the three
// terms of t, and r(s)·s (one unit in the last place of s moves t by that).
// A bound orbit compares with dt less its whole periods.
double relative_time_error(double s, double dt, double gm, const Inputs& in)
{
    ref::Orbit o;
    o.gm = gm;
    o.r0 = in.r;
    o.vsq = in.vsq;
    o.eta0 = in.eta0;
    o.beta = in.beta;
    real want = dt;
    if (o.beta > 0) {
        real period = 2 * ref::PI_L * o.gm / (o.beta * std::sqrt(o.beta));
        want -= period * std::trunc(want / period);
    }
    real G0, G1, G2, G3;
    ref::g_functions(s, o.beta, &G0, &G1, &G2, &G3);
    real t = o.r0 * G1 + o.eta0 * G2 + o.gm * G3;
    real r = o.r0 * G0 + o.eta0 * G1 + o.gm * G2;
    real scale = std::fabs((real)dt) + std::fabs(o.r0 * G1) + std::fabs(o.eta0 * G2) +
                 std::fabs(o.gm * G3) + std::fabs(r * s);
    return (double)(std::fabs(t - want) / scale);
}

struct Case {
    const char* name;
    double gm;
    double x[3], v[3];
    double dt;
};

void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    Inputs in = inputs_of(c.x, c.v, c.gm);
    double s = kepler_universal_solve(c.dt, c.gm, in.r, in.vsq, in.beta, in.eta0);
    ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(s > 0, c.dt > 0);
    EXPECT_LE(relative_time_error(s, c.dt, c.gm, in), 4 * EPS) << "s = " << s;
}

TEST(UniversalSolve, ElapsedTimeEqualsTheStep)
{
    double circ_x[3], circ_v[3], e5_x[3], e5_v[3], e99_x[3], e99_v[3];
    ref::state_from_elements(GM_SUN, 1.0, 0.0, 0.3, circ_x, circ_v);
    ref::state_from_elements(GM_SUN, 0.5, 0.5, 2.0, e5_x, e5_v);
    ref::state_from_elements(GM_SUN, 0.01, 0.99, -0.3, e99_x, e99_v);
    double h101_x[3], h101_v[3], h2_x[3], h2_v[3], h10_x[3], h10_v[3];
    ref::state_from_elements(GM_SUN, 0.5, 1.01, -1.0, h101_x, h101_v);
    ref::state_from_elements(GM_SUN, 0.5, 2.0, 1.0, h2_x, h2_v);
    ref::state_from_elements(GM_SUN, 0.5, 10.0, -1.0, h10_x, h10_v);
    const double year = 365.2568983840419;  // the period of the circle
#define STATE(n) {n##_x[0], n##_x[1], n##_x[2]}, {n##_v[0], n##_v[1], n##_v[2]}
    const Case cases[] = {
        {"circle, short", GM_SUN, STATE(circ), 3.0},
        {"circle, backwards", GM_SUN, STATE(circ), -100.0},
        {"circle, 3.3 periods", GM_SUN, STATE(circ), 3.3 * year},
        {"circle, -7.6 periods", GM_SUN, STATE(circ), -7.6 * year},
        {"e 0.5, short", GM_SUN, STATE(e5), 1.0},
        {"e 0.5, long", GM_SUN, STATE(e5), 1e4},
        {"e 0.99, through pericentre", GM_SUN, STATE(e99), 2.0},
        {"e 0.99, 40 periods back", GM_SUN, STATE(e99), -40.3 * year},
        {"parabola", 1.0, {1, 0, 0}, {1, 1, 0}, 5.0},
        {"parabola, long", 1.0, {1, 0, 0}, {-1, 0, 1}, 1e6},
        {"e 1.01, incoming", GM_SUN, STATE(h101), 1e3},
        {"e 2, outgoing, 1e6 days", GM_SUN, STATE(h2), 1e6},
        {"e 10, incoming, back", GM_SUN, STATE(h10), -1e5},
        // Near-radial escape at 1 AU: the root lies far beyond [0, 200].
        {"escape 1e4 days", GM_SUN, {1, 0, 0}, {0.03, 0.001, 0}, 1e4},
        {"escape 1e6 days", GM_SUN, {1, 0, 0}, {0.03, 0.001, 0}, 1e6},
        {"escape -1e6 days", GM_SUN, {1, 0, 0}, {0.03, 0.001, 0}, -1e6},
        // The same escape with a length unit of 1000 AU: s is 1000 times larger.
        {"escape, 1000 AU unit", GM_SUN * 1e-9, {1e-3, 0, 0}, {3e-5, 1e-6, 0}, 1e4},
        // Metres and seconds: s = dt/r is about 1e-11, far below any fixed
        // absolute tolerance. Radial orbits miss the quick path.
        {"radial, SI, 1 s", 1.32712440018e20, {1.5e11, 0, 0}, {4e4, 0, 0}, 1.0},
        {"radial, SI, 1 day", 1.32712440018e20, {1.5e11, 0, 0}, {4e4, 0, 0}, 86400.0},
        {"radial fall, SI, -1 h", 1.32712440018e20, {0, 1.5e11, 0}, {0, -4e4, 0}, -3600.0},
    };
#undef STATE
    for (const Case& c : cases)
        check(c);
}

TEST(UniversalSolve, BracketWidensWhenTheStartFallsShort)
{
    // A hyperbola (gm = 1, a = -1e8, e = 2) far out on its way out
    // (H0 = 5): the logarithmic start for a step of about the time since
    // pericentre is ln(1.0001)/sqrt(-beta) = 1, so the first bracket ends at
    // 200, while the root is about 0.69/sqrt(-beta) = 6900. Run backwards
    // from the mirror state on the way in, the same holds with signs turned.
    const real a = 1e8, e = 2, H0 = 5, gm = 1;
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        Inputs in;
        in.r = (double)(a * (e * std::cosh(H0) - 1));
        in.eta0 = sign * (double)(std::sqrt(gm * a) * e * std::sinh(H0));
        in.beta = -1e-8;
        in.vsq = (double)(2 * gm / in.r - in.beta);
        real n = std::sqrt(-(real)in.beta) * -(real)in.beta / gm;
        double dt = sign * (double)(((1 + 1e-4L) * e * std::exp(H0) - 1.8L * e) / 2 / n);
        double s = kepler_universal_solve(dt, 1.0, in.r, in.vsq, in.beta, in.eta0);
        EXPECT_GT(sign * s, 6000.0);
        EXPECT_LE(relative_time_error(s, dt, 1.0, in), 4 * EPS) << "s = " << s;
    }
}

TEST(UniversalSolve, ZeroStepIsExactlyZero)
{
    // Circular orbit (quick path) and radial orbit (bracketed iteration).
    EXPECT_EQ(kepler_universal_solve(0.0, 1.0, 1.0, 1.0, 1.0, 0.0), 0.0);
    EXPECT_EQ(kepler_universal_solve(0.0, 1.0, 1.0, 1.0, 1.0, 1.0), 0.0);
}

TEST(UniversalSolve, NonFiniteInputGivesNaNWithoutHanging)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // dt, gm, r0, vsq, beta, eta0 of a mildly hyperbolic orbit.
    const double good[6] = {10.0, 1.0, 1.0, 2.5, -0.5, 0.3};
    for (int arg = 0; arg < 6; arg++) {
        for (double bad : {inf, -inf, nan}) {
            SCOPED_TRACE(testing::Message() << "argument " << arg << " = " << bad);
            double a[6];
            for (int i = 0; i < 6; i++)
                a[i] = i == arg ? bad : good[i];
            // In a child with an alarm, so that a hang shows as a signal.
            ChildResult res = run_in_child([&a] {
                alarm(5);
                double s = kepler_universal_solve(a[0], a[1], a[2], a[3], a[4], a[5]);
                std::printf("%s", std::isnan(s) ? "nan" : "number");
            });
            EXPECT_FALSE(res.signaled) << "signal " << res.signal;
            EXPECT_EQ(res.out, "nan");
        }
    }
}

}  // namespace
