// Timing functions, tested on their logic rather than on measured speeds:
// the clocks agree with the system's own readings, CPU time grows while the
// process computes, the sleep splits whole seconds from the fraction, and
// the cost per call of a function whose cost is certain comes out right.
#include "support/internal.h"
#include "support/support.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

double burn(double seconds)
{
    double c0 = ku_cpu_time(), acc = 0.0;
    while (ku_cpu_time() - c0 < seconds)
        for (int k = 1; k < 1000; k++)
            acc += std::sqrt((double)k);
    return acc;
}

TEST(Timing, WallClockIsTheTimeOfDayInThirtyOneBits)
{
    // Bracketed by two readings of the system's clock, whatever the load.
    struct timeval before, after;
    ASSERT_EQ(gettimeofday(&before, nullptr), 0);
    double t = ku_wall_time();
    ASSERT_EQ(gettimeofday(&after, nullptr), 0);
    EXPECT_GE(t, (double)(before.tv_sec & 0x7fffffff) + before.tv_usec * 1e-6);
    EXPECT_LE(t, (double)(after.tv_sec & 0x7fffffff) + after.tv_usec * 1e-6);
    EXPECT_LT(t, 2147483648.0);
}

TEST(Timing, ClockTicksAreTheSystemRate)
{
    EXPECT_EQ(ku_clock_ticks(), (int32_t)sysconf(_SC_CLK_TCK));
    EXPECT_GT(ku_clock_ticks(), 0);
}

TEST(Timing, CpuTimeRisesWhileComputingAndIsUserPlusSystem)
{
    double c0 = ku_cpu_time();
    double u0 = ku_user_time(), s0 = ku_system_time();
    ASSERT_GE(c0, 0.0);
    EXPECT_NEAR(c0, u0 + s0, 2.0 / ku_clock_ticks());
    double last = c0;
    for (int k = 0; k < 5; k++) {
        volatile double sink = burn(0.02);
        (void)sink;
        double now = ku_cpu_time();
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_GE(last - c0, 0.1 - 1.0 / ku_clock_ticks());
    EXPECT_GE(ku_user_time(), u0);
}

// The system sleeps whole seconds only; the fraction is waited out on the
// clock, and a time that is not positive waits for nothing.
TEST(Timing, SleepSplitsWholeSecondsFromTheFraction)
{
    struct Case { double seconds; unsigned whole; double fraction; };
    const Case cases[] = {
        {0.25, 0, 0.25}, {1.25, 1, 0.25}, {3.0, 3, 0.0}, {0.0, 0, 0.0}, {-1.0, 0, 0.0},
        {__builtin_nan(""), 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        unsigned whole = 99;
        double fraction = -1;
        sleep_split(c.seconds, &whole, &fraction);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(fraction, c.fraction);
    }
    // It lasts at least as long as asked (compared as the sleep itself
    // forms its end time, so that rounding cannot tip the balance).
    double w0 = ku_wall_time();
    ku_sleep(0.05);
    EXPECT_GE(ku_wall_time(), w0 + 0.05);
}

// A function whose cost is certain: it spins until the CPU clock has
// ticked over, so that every call after the first of a round costs one tick
// of CPU time, however loaded the machine is.
int g_calls = 0;
double one_tick(double x)
{
    g_calls++;
    double c0 = ku_cpu_time();
    while (ku_cpu_time() == c0) {
    }
    return x;
}
double one_tick2(double x, double y) { return one_tick(x + y); }

TEST(Timing, CostPerCallOfAFunctionOfKnownCost)
{
    const double tick = 1.0 / ku_clock_ticks();
    for (int args = 1; args <= 2; args++) {
        SCOPED_TRACE(args);
        g_calls = 0;
        double per_call = args == 1 ? ku_time_func1(one_tick, 0.0, 1.0, 5 * tick)
                                    : ku_time_func2(one_tick2, 0.0, 1.0, 0.0, 1.0, 5 * tick);
        // A round of n calls costs between n - 1 and n ticks (its first call
        // starts part way into a tick); the overhead taken off is a loop's.
        ASSERT_GE(g_calls, 5);
        EXPECT_LE(per_call, tick * 1.001);
        EXPECT_GE(per_call, tick * 0.5);
    }
    // Without a minimum time nothing is measured.
    g_calls = 0;
    EXPECT_EQ(ku_time_func1(one_tick, 0.0, 1.0, 0.0), 0.0);
    EXPECT_EQ(g_calls, 0);
}

}  // namespace
