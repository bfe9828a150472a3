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
#include <vector>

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

// A function whose cost is certain in the clock that the timing reads: each
// call spins until that clock's reading has changed. On a loaded machine a
// reading may move by two ticks at once, or by less than a tick of CPU, so
// each call notes what it saw, and the expectation is built from those
// readings rather than from the tick. The calls of one round have rising
// arguments, so a falling one starts the next round.
struct Round {
    double first_entry, last_exit;  // readings at the first call's start, the last call's end
    int calls;
};
std::vector<Round> g_rounds;
double g_last_x = 0.0;

double one_reading(double x)
{
    double c0 = ku_cpu_time();
    if (g_rounds.empty() || x < g_last_x)
        g_rounds.push_back({c0, c0, 0});
    g_last_x = x;
    double c = c0;
    while (c == c0)
        c = ku_cpu_time();
    g_rounds.back().last_exit = c;
    g_rounds.back().calls++;
    return x;
}
// Rows of the grid are the outer loop: within a round x never falls.
double one_reading2(double x, double y)
{
    (void)y;
    return one_reading(x);
}

TEST(Timing, CostPerCallOfAFunctionOfKnownCost)
{
    const double tick = 1.0 / ku_clock_ticks();
    const double tmin = 5 * tick;
    for (int args = 1; args <= 2; args++) {
        SCOPED_TRACE(args);
        g_rounds.clear();
        g_rounds.reserve(64);
        double per_call = args == 1 ? ku_time_func1(one_reading, 0.0, 1.0, tmin)
                                    : ku_time_func2(one_reading2, 0.0, 1.0, 0.0, 1.0, tmin);
        ASSERT_GE(g_rounds.size(), 2u);
        // Rounds go on while one costs less than the minimum time: every
        // round before the last took less (its readings span at most what the
        // timing measured around it); the rounds grow.
        for (size_t r = 0; r + 1 < g_rounds.size(); r++)
            EXPECT_LT(g_rounds[r].last_exit - g_rounds[r].first_entry, tmin) << "round " << r;
        for (size_t r = 1; r < g_rounds.size(); r++) {
            if (args == 1)
                EXPECT_EQ(g_rounds[r].calls, 2 * g_rounds[r - 1].calls) << "round " << r;
            else
                EXPECT_GE(g_rounds[r].calls, g_rounds[r - 1].calls) << "round " << r;
        }
        const Round& last = g_rounds.back();
        const double seen = (last.last_exit - last.first_entry) / last.calls;
        EXPECT_GE(seen, tick * 0.999);
        // The last round's readings over its calls, less the loop's own
        // cost per pass, which is positive and a small part of a tick. The
        // timing reads the clock just before the first call and just after
        // the last: should the reading move there too (rarely, but a loaded
        // machine moves it in odd places), its whole ticks are added. So the
        // result lies just below seen + J ticks / calls for a whole J >= 0.
        const double q = (per_call - seen) * last.calls / tick;
        const double J = std::ceil(q);
        EXPECT_GE(J, 0.0) << q;
        EXPECT_LE(J, 4.0) << q;
        EXPECT_LT(q, J) << "no loop cost was taken off";
        EXPECT_LE(J - q, 0.5) << q;
        EXPECT_GT(per_call, 0.5 * seen);
    }
    // Without a minimum time nothing is measured.
    g_rounds.clear();
    EXPECT_EQ(ku_time_func1(one_reading, 0.0, 1.0, 0.0), 0.0);
    EXPECT_TRUE(g_rounds.empty());
}

}  // namespace
