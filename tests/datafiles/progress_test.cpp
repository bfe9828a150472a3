// Progress and error-statistics reports: the accumulated relative errors,
// the exact lines of the report, its time units, the "re" of a restarted run
// and the remaining-time line that the end of a run never shows.
#include "datafiles/progress.h"
#include "support/support.h"

#include "data_files.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ErrorStats, RelativeErrorsAndTheirFallbacks)
{
    double sE = 0, sE2 = 0, mE = 0, sL = 0, sL2 = 0, mL = 0;
    const double L0[3] = {0.0, 3.0, 4.0};  // |L0| = 5
    const double L1[3] = {0.0, 3.0, 4.5};  // change 0.5 -> 0.1
    error_stats(&sE, &sE2, &mE, -1.002, -1.0, &sL, &sL2, &mL, L1, L0);
    const double L2[3] = {0.3, 3.0, 4.0};  // change 0.3 -> 0.06
    error_stats(&sE, &sE2, &mE, -0.999, -1.0, &sL, &sL2, &mL, L2, L0);
    EXPECT_NEAR(sE, 0.002 - 0.001, 1e-15);
    EXPECT_NEAR(sE2, 0.002 * 0.002 + 0.001 * 0.001, 1e-17);
    EXPECT_NEAR(mE, 0.002, 1e-15);
    EXPECT_NEAR(sL, 0.16, 1e-15);
    EXPECT_NEAR(sL2, 0.01 + 0.0036, 1e-15);
    EXPECT_NEAR(mL, 0.1, 1e-15);

    // Zero references: the plain differences.
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    const double zero[3] = {0, 0, 0}, L[3] = {0, 3, 4};
    error_stats(&a, &b, &c, 0.25, 0.0, &d, &e, &f, L, zero);
    EXPECT_EQ(a, 0.25);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(f, 5.0);
}

// The report written by one call, as text.
std::string report(double n, double start, double count, double final, double cpu_ago,
                   double wall_ago, double* last_cpu = nullptr, double* last_wall = nullptr)
{
    double lc = 0, lw = 0;
    FILE* fp = std::tmpfile();
    report_progress(last_cpu ? last_cpu : &lc, last_wall ? last_wall : &lw, fp, n,
                    n * 1e-9, n * 4e-18, 3e-9, n * 2e-12, n * 9e-24, 5e-12, start,
                    ku_wall_time() - wall_ago, ku_cpu_time() - cpu_ago, count, final);
    std::string text = stream_bytes(fp);
    std::fclose(fp);
    return text;
}

const char* ERROR_LINES =
    "Energy   errors:  1.0000e-09 ave, 2.0000e-09 rms, 3.0000e-09 max\n"
    "Momentum errors:  2.0000e-12 ave, 3.0000e-12 rms, 5.0000e-12 max\n";

TEST(ReportProgress, ErrorLinesOnlyBeforeAnyStep)
{
    EXPECT_EQ(report(4, 0, 0, 100, 0, 0), ERROR_LINES);
    EXPECT_EQ(report(0, 0, 0, 100, 0, 0), "");
}

// The clocks are read again inside the report, a moment after the test
// placed the start: on a loaded machine that moment may last a good part of
// a second, so the seconds are matched to a second and what follows from
// them to the digits that such a delay leaves alone.
TEST(ReportProgress, TimeLinesInTheirUnits)
{
    struct Case {
        const char* name;
        double cpu, wall, start, count, final;
        const char* pattern;
    };
    const Case cases[] = {
        {"seconds, with the remaining time", 59.0, 118.0, 0, 100, 300,
         "CPU     time since start:   59\\.[0-9]{3} s \\(5\\.9[0-9]{3}e-01 s per step\\)\n"
         "Elapsed time since start:  11[89]\\.[0-9]{3} s \\((50\\.0|49\\.[5-9])% CPU ave; "
         "(50\\.0|49\\.[5-9])% local\\)\n"
         "Approx\\. time   remaining:  23[5-9]\\.[0-9]{3} s \\(23[5-9]\\.[0-9]{3} s local\\)\n"},
        {"hours and days, at the end of the run", 5400.0, 90000.0, 0, 1000, -1,
         "CPU     time since start:    1\\.500 h \\(5\\.4000e\\+00 s per step\\)\n"
         "Elapsed time since start:    1\\.042 d \\(6\\.0% CPU ave; 6\\.0% local\\)\n"},
        {"after a restart", 10.0, 20.0, 500, 600, 800,
         "CPU     time since restart:   10\\.[0-9]{3} s \\(1\\.0[0-9]{3}e-01 s per step\\)\n"
         "Elapsed time since restart:   2[01]\\.[0-9]{3} s \\((50\\.0|4[89]\\.[0-9])% CPU ave; "
         "(50\\.0|4[89]\\.[0-9])% local\\)\n"
         "Approx\\. time     remaining:   4[012]\\.[0-9]{3} s \\(4[012]\\.[0-9]{3} s local\\)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = report(4, c.start, c.count, c.final, c.cpu, c.wall);
        ASSERT_EQ(text.substr(0, std::strlen(ERROR_LINES)), ERROR_LINES);
        std::string times = text.substr(std::strlen(ERROR_LINES));
        EXPECT_TRUE(matches(times, c.pattern)) << times;
    }
}

TEST(ReportProgress, LocalShareSincePreviousReport)
{
    // The previous report was at 4000 s of CPU in 5000 s; now 6000 s in
    // 10000 s: 2000 s of CPU in the last 5000 s is a local share of 40 %.
    // (Long times, so that the moment before the report reads its clocks
    // cannot move the shares.)
    double last_cpu = 4000.0, last_wall = 5000.0;
    std::string text = report(0, 0, 100, -1, 6000.0, 10000.0, &last_cpu, &last_wall);
    EXPECT_NE(text.find("(60.0% CPU ave; 40.0% local)"), std::string::npos) << text;
    EXPECT_GE(last_cpu, 6000.0 - 0.01);
    EXPECT_LT(last_cpu, 6001.0);
    EXPECT_GE(last_wall, 10000.0 - 0.01);
    EXPECT_LT(last_wall, 10001.0);
}

// The estimate from CPU time of certain size: whole runs scale the time of
// the steps timed so far (all but the first) to every step, restarts to the
// steps that remain; none is due before a step is timed or at the end.
TEST(CpuEstimate, ScalesTheTimedStepsToTheRun)
{
    struct Case { double spent, start, count, final, estimate; };
    const Case cases[] = {
        {2.0, 0, 11, 101, 2.0 * 101 / 10},    // fresh run: the whole run
        {2.0, 50, 61, 101, 2.0 * 40 / 10},    // restart: what remains
        {3.0, 0, 2, 1000, 3.0 * 1000 / 1},    // the first timed step
        {2.0, 0, 1, 100, 0.0},                // no step timed yet
        {2.0, 50, 51, 100, 0.0},              // nor after a restart
        {2.0, 0, 100, 100, 0.0},              // at the end
        {2.0, 0, 150, 100, 0.0},              // beyond it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " " << c.count << " " << c.final);
        EXPECT_EQ(estimate_due(c.start, c.count, c.final), c.estimate > 0);
        EXPECT_DOUBLE_EQ(cpu_estimate(c.spent, c.start, c.count, c.final), c.estimate);
    }
}

}  // namespace
