// ODE driver: landing on the end point, the step it hands back, first-step
// flags, backward integration, the smallest step, failures passed up, the
// workspace query and its own workspace, and closed-form accuracy of both
// steppers through it.
#include "kepler/kepler.h"
#include "ode_problems.h"
#include "support/support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace odetest;

// What the driver passed to the stepper, and what the stepper gave back.
struct Call {
    // The time and step going into the stepper, and what the stepper left in them.
    double t_in, h_in, t_out, h_out;
    // The first-step flag the driver passed in.
    int32_t first;
};
// Shared by all tests that use recording_stepper; each clears it before use.
std::vector<Call> calls;
// The stepper that recording_stepper forwards each call to.
ode_stepper_fn inner = ode_adaptive_rk_step;

int32_t recording_stepper(double* t, double* y, double* yc, int32_t n, double* h,
                          double p, double eps, double* work, void* user,
                          int32_t first, ode_scale_fn scale, ode_derivs_fn derivs)
{
    // A null state is the workspace query, so it is forwarded without being recorded as a step.
    if (!y)
        return inner(t, y, yc, n, h, p, eps, work, user, first, scale, derivs);
    // t and h are captured before the call because the stepper changes them in place.
    Call c{*t, *h, 0, 0, first};
    int32_t r = inner(t, y, yc, n, h, p, eps, work, user, first, scale, derivs);
    c.t_out = *t;
    c.h_out = *h;
    calls.push_back(c);
    return r;
}

TEST(OdeDrive, LandsOnTheEndAndKeepsTheLongerSuggestion)
{
    struct Case { const char* name; double t1, t2, h; };
    const Case cases[] = {
        {"forwards", 0.0, 1.0, 0.3},
        {"backwards", 1.0, -0.5, 0.3},
        {"backwards with a negative trial step", 2.0, 1.0, -0.2},
    };
    double lambda = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        double y = 1.0, h = c.h;
        ASSERT_EQ(ode_drive(&y, nullptr, 1, c.t1, c.t2, &h, 0.0, 0.0, 1e-9, nullptr,
                            &lambda, nullptr, nullptr, decay, recording_stepper),
                  0);
        // At least three calls, so there is a first step, a middle one and a shortened last one.
        ASSERT_GE(calls.size(), 3u);
        const double dir = c.t2 > c.t1 ? 1.0 : -1.0;
        EXPECT_EQ(calls.front().t_in, c.t1);
        EXPECT_EQ(calls.back().t_out, c.t2) << "the last step lands exactly";
        // The last trial step is exactly the distance left, so it lands on t2.
        EXPECT_EQ(calls.back().h_in, c.t2 - calls.back().t_in);
        for (size_t k = 0; k < calls.size(); k++) {
            EXPECT_GT(dir * calls[k].h_in, 0) << "step " << k;
            // The first-step flag is set only on the first call and on the shortened final one.
            EXPECT_EQ(calls[k].first, k == 0 || k + 1 == calls.size() ? 1 : 0) << "step " << k;
            if (k > 0) {
                EXPECT_EQ(calls[k].t_in, calls[k - 1].t_out);
                if (k + 1 < calls.size()) {
                    // Each middle step starts with the step the previous call suggested.
                    EXPECT_EQ(calls[k].h_in, calls[k - 1].h_out);
                }
            }
        }
        // *h holds the suggestion made before the shortened final step.
        EXPECT_EQ(h, calls[calls.size() - 2].h_out);
        // The returned suggestion is longer than the clipped last step, so the clipping does not
        // shrink the next integration.
        EXPECT_GT(std::fabs(h), std::fabs(calls.back().h_in));
        // With lambda 1 the solution is exp(-(t2 - t1)), so going backwards from 1 to -0.5 it
        // grows to exp(1.5).
        EXPECT_NEAR(y, std::exp(-(c.t2 - c.t1)), 1e-8);
    }
}

// Advances t by the step and suggests half of it; with hmin = 0 the driver
// goes on as long as the steps reach the end.
int32_t halving_stepper(double* t, double* y, double*, int32_t, double* h, double,
                        double, double*, void*, int32_t, ode_scale_fn, ode_derivs_fn)
{
    // The workspace query asks for one value per component.
    if (!y)
        return 1;
    *t += *h;
    *h /= 2;
    return 0;
}

// Accepts every step without moving t, so the driver cannot make progress.
int32_t idle_stepper(double*, double* y, double*, int32_t, double*, double, double,
                     double*, void*, int32_t, ode_scale_fn, ode_derivs_fn)
{
    return y ? 0 : 1;
}

// Each real step returns 7, which the driver must pass up unchanged.
int32_t failing_stepper(double*, double* y, double*, int32_t, double*, double, double,
                        double*, void*, int32_t, ode_scale_fn, ode_derivs_fn)
{
    return y ? 7 : 1;
}

TEST(OdeDrive, SmallestStepAndSteppersThatStall)
{
    struct Case { const char* name; ode_stepper_fn stepper; double t2, hmin; int32_t result; };
    // From h 1 halving gives t = 1, 1.5, 1.75, and so on toward 2. So 1.5 is reached after two
    // steps, 3 never is, and hmin 0.75 is broken by the first suggestion, 0.5.
    const Case cases[] = {
        {"halving steps reach the end", halving_stepper, 1.5, 0.0, 0},
        {"a suggestion below hmin", halving_stepper, 1.5, 0.75, 33},
        {"a negative hmin counts by its size", halving_stepper, 1.5, -0.75, 33},
        {"halving steps that never reach the end", halving_stepper, 3.0, 0.0, 33},
        {"a stepper that does not move t", idle_stepper, 1.0, 0.0, 33},
        {"a stepper's failure", failing_stepper, 1.0, 0.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these steppers calls the derivatives, so none are given.
        double y = 0.0, h = 1.0;
        EXPECT_EQ(ode_drive(&y, nullptr, 1, 0.0, c.t2, &h, c.hmin, 0.0, 1e-9, nullptr,
                            nullptr, nullptr, nullptr, nullptr, c.stepper),
                  c.result);
    }
}

// User data of the decay problem (lambda first) with a record of the
// pre-step calls behind it.
struct DecayWithRecord {
    // Kept first so that the decay rate, given this struct as its user data, finds lambda where it
    // reads a plain double.
    double lambda;
    std::vector<double> t, y;
};

int32_t record_prestep(double t, double* y, int32_t n, void* user)
{
    auto* rec = static_cast<DecayWithRecord*>(user);
    EXPECT_EQ(n, 1);
    rec->t.push_back(t);
    rec->y.push_back(y[0]);
    return 99;  // ignored
}

TEST(OdeDrive, PrestepSeesEveryStepStart)
{
    DecayWithRecord rec{1.0, {}, {}};
    calls.clear();
    double y = 1.0, h = 0.1;
    ASSERT_EQ(ode_drive(&y, nullptr, 1, 0.0, 2.0, &h, 0.0, 0.0, 1e-8, nullptr, &rec,
                        nullptr, record_prestep, decay, recording_stepper),
              0);
    // One pre-step call for each stepper call, at the same start time.
    ASSERT_EQ(rec.t.size(), calls.size());
    for (size_t k = 0; k < calls.size(); k++)
        EXPECT_EQ(rec.t[k], calls[k].t_in);
    // The first pre-step call sees the initial state before anything changes it.
    EXPECT_EQ(rec.y[0], 1.0);
}

TEST(OdeDrive, WorkspaceQueryAndOwnWorkspace)
{
    double h = 1.0;
    // A null state asks for the workspace size per component: 15 for Bulirsch-Stoer and 10 for the
    // adaptive Runge-Kutta stepper.
    EXPECT_EQ(ode_drive(nullptr, nullptr, 6, 0, 1, &h, 0, 0, 1e-9, nullptr, nullptr, nullptr,
                        nullptr, nullptr, ode_bulirsch_stoer_step),
              15);
    EXPECT_EQ(ode_drive(nullptr, nullptr, 6, 0, 1, &h, 0, 0, 1e-9, nullptr, nullptr, nullptr,
                        nullptr, nullptr, ode_adaptive_rk_step),
              10);
    EXPECT_EQ(ode_modified_midpoint(nullptr, 0, nullptr, nullptr, 6, 1, 2, nullptr, nullptr,
                                    nullptr),
              3);
    EXPECT_EQ(ode_cash_karp_step(nullptr, nullptr, 0, nullptr, nullptr, 6, 1, nullptr, nullptr,
                                 nullptr),
              6);
    // The query leaves the step untouched.
    EXPECT_EQ(h, 1.0);

    // The driver's own workspace gives the same integration as the caller's.
    double gm = 1.0;
    for (const Stepper& s : steppers) {
        SCOPED_TRACE(s.name);
        double h0 = 0.1;
        // Sized from the query's per-component figures for six components.
        std::vector<double> work(s.fn == ode_bulirsch_stoer_step ? 15 * 6 : 10 * 6);
        double a[6] = {1, 0, 0, 0, 1.2, 0}, b[6] = {1, 0, 0, 0, 1.2, 0};
        double ha = h0, hb = h0;
        ASSERT_EQ(ode_drive(a, nullptr, 6, 0, 10, &ha, 0, 0, 1e-10, work.data(), &gm, nullptr,
                            nullptr, kepler, s.fn),
                  0);
        ASSERT_EQ(ode_drive(b, nullptr, 6, 0, 10, &hb, 0, 0, 1e-10, nullptr, &gm, nullptr,
                            nullptr, kepler, s.fn),
                  0);
        // The results must be bit for bit equal, so the driver's own workspace is used exactly
        // like the caller's.
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(ha, hb);
    }
}

TEST(OdeDrive, OscillatorFollowsTheClosedForm)
{
    const double omega = 2.0, span = 20.0;
    for (const Stepper& s : steppers) {
        double prev = 1.0;
        for (double eps : {1e-6, 1e-9, 1e-12}) {
            SCOPED_TRACE(std::string(s.name) + " eps " + std::to_string(eps));
            // Starting at (1, 0), the closed form is y = cos(wt) and y' = -w sin(wt).
            double y[2] = {1.0, 0.0}, h = 0.5, w = omega;
            ASSERT_EQ(ode_drive(y, nullptr, 2, 0.0, span, &h, 0.0, 0.0, eps, nullptr, &w,
                                nullptr, nullptr, oscillator, s.fn),
                      0);
            // The velocity error is divided by omega to put it on the same scale as the position
            // error.
            double err = std::fmax(std::fabs(y[0] - std::cos(omega * span)),
                                   std::fabs(y[1] + omega * std::sin(omega * span)) / omega);
            // Over a span of 20 the error stays within 20 times the tolerance.
            EXPECT_LT(err, 20 * eps);
            EXPECT_LT(err, prev) << "a tighter tolerance gives a smaller error";
            prev = err;
        }
    }
}

TEST(OdeDrive, DecayBackwardsFollowsTheClosedForm)
{
    for (const Stepper& s : steppers) {
        SCOPED_TRACE(s.name);
        // Starting at t 1 with exp(-3) and lambda 3, integrating back to t 0 should give exactly
        // 1.
        double lambda = 3.0, y = std::exp(-3.0), h = 0.25;
        ASSERT_EQ(ode_drive(&y, nullptr, 1, 1.0, 0.0, &h, 0.0, 0.0, 1e-12, nullptr, &lambda,
                            nullptr, nullptr, decay, s.fn),
                  0);
        EXPECT_NEAR(y, 1.0, 2e-11);
        // Going backwards, the returned suggestion is negative.
        EXPECT_LT(h, 0.0);
    }
}

TEST(OdeDrive, KeplerOrbitAgreesWithTheKeplerDrift)
{
    // An ellipse of eccentricity 0.6 over three periods (a = 1, gm = 1).
    const double gm = 1.0, span = 3 * 2 * M_PI;
    // Periapsis at 1 - 0.6 = 0.4, with speed sqrt(1.6 / 0.4) = 2. The velocity is split 0.8 and
    // 0.6 over two axes, which keeps its size and tilts the orbit.
    const double e = 0.6, rp = 1 - e, vp = std::sqrt(gm * (1 + e) / rp);
    for (const Stepper& s : steppers) {
        for (bool compensated : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (compensated ? " compensated" : ""));
            double y[6] = {rp, 0, 0, 0, vp * 0.8, vp * 0.6}, yc[6] = {0, 0, 0, 0, 0, 0};
            double x[3] = {y[0], y[1], y[2]}, v[3] = {y[3], y[4], y[5]};
            double h = 0.01, g = gm;
            ASSERT_EQ(ode_drive(y, compensated ? yc : nullptr, 6, 0.0, span, &h, 0.0, 0.0,
                                1e-12, nullptr, &g, nullptr, nullptr, kepler, s.fn),
                      0);
            // Advances the copied start state over the same span with kepler_raw_dstep, giving the
            // reference values.
            kepler_raw_dstep(x, v, gm, span);
            for (int d = 0; d < 3; d++) {
                // The compensated state is y plus yc. Without compensation yc stays zero.
                EXPECT_NEAR(y[d] + yc[d], x[d], 1e-8);
                EXPECT_NEAR(y[3 + d] + yc[3 + d], v[d], 1e-8);
            }
        }
    }
}

// An oscillator that keeps the steps short, and a third component growing
// at the rate 1e-19 from 1: its increments, even all of them together, are
// below half an ulp of 1, so plain addition loses every one and the
// compensation keeps them.
int32_t oscillator_and_creep(double* dydt, double, const double* y, void*)
{
    dydt[0] = y[1];
    dydt[1] = -y[0];
    // Over a span of 100 this adds only 1e-17 in total, less than half an ulp of 1 (about
    // 1.1e-16).
    dydt[2] = 1e-19;
    return 0;
}

TEST(OdeDrive, CompensatedSumKeepsIncrementsTooSmallForTheState)
{
    for (const Stepper& s : steppers) {
        SCOPED_TRACE(s.name);
        double plain[3] = {1, 0, 1}, y[3] = {1, 0, 1}, yc[3] = {0, 0, 0};
        double h1 = 0.1, h2 = 0.1;
        ASSERT_EQ(ode_drive(plain, nullptr, 3, 0, 100, &h1, 0, 0, 1e-12, nullptr, nullptr,
                            nullptr, nullptr, oscillator_and_creep, s.fn),
                  0);
        ASSERT_EQ(ode_drive(y, yc, 3, 0, 100, &h2, 0, 0, 1e-12, nullptr, nullptr, nullptr,
                            nullptr, oscillator_and_creep, s.fn),
                  0);
        // Plain addition loses every increment, so the third component stays exactly 1.
        EXPECT_EQ(plain[2], 1.0);
        EXPECT_EQ(y[2], 1.0);
        // The compensation term holds the whole 100 x 1e-19 = 1e-17.
        EXPECT_NEAR(yc[2], 1e-17, 1e-29);
        // Compensation does not disturb the oscillator components.
        EXPECT_NEAR(y[0] + yc[0], std::cos(100.0), 1e-9);
    }
}

}  // namespace
