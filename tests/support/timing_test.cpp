// Timing functions: the clocks agree with the system's own readings, CPU time
// grows while the process computes, the sleep waits as long as asked (and
// not at all for a non-positive time), and the cost per call of a function
// is positive and grows with the work a call does.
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
    struct timeval tv;
    ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
    double expected = (double)(tv.tv_sec & 0x7fffffff) + tv.tv_usec * 1e-6;
    double t = ku_wall_time();
    EXPECT_GE(t, expected);
    EXPECT_LT(t - expected, 1.0);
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

TEST(Timing, SleepBusyWaitsAFractionAndIgnoresNonPositiveTimes)
{
    double w0 = ku_wall_time();
    ku_sleep(0.25);
    double w1 = ku_wall_time();
    EXPECT_GE(w1 - w0, 0.25);
    EXPECT_LT(w1 - w0, 1.0);  // no whole second was slept

    for (double s : {0.0, -1.0}) {
        SCOPED_TRACE(s);
        double t0 = ku_wall_time();
        ku_sleep(s);
        EXPECT_LT(ku_wall_time() - t0, 0.05);
    }
}

double cheap(double x) { return x * 0.5; }
double dear(double x)
{
    double acc = x;
    for (int k = 0; k < 2000; k++)
        acc = std::sqrt(acc + k);
    return acc;
}
double dear2(double x, double y) { return dear(x + y); }

TEST(Timing, CostPerCallGrowsWithTheWorkOfACall)
{
    double t_dear = ku_time_func1(dear, 0.0, 1.0, 0.05);
    double t_cheap = ku_time_func1(cheap, 0.0, 1.0, 0.05);
    EXPECT_GT(t_dear, 0.0);
    EXPECT_LT(t_dear, 1e-2);
    EXPECT_GT(t_dear, 10.0 * t_cheap);
    double t2 = ku_time_func2(dear2, 0.0, 1.0, 0.0, 1.0, 0.05);
    EXPECT_GT(t2, 0.0);
    EXPECT_LT(t2, 1e-2);
    // Without a minimum time nothing is measured.
    EXPECT_EQ(ku_time_func1(dear, 0.0, 1.0, 0.0), 0.0);
}

}  // namespace
