// Timing: the process's CPU time and the wall clock for the run's progress
// and time reports, a sleep for a real number of seconds, and the measured
// CPU cost of one call of a function. Failed readings count as -1.0 seconds.
#include "support/internal.h"
#include "support/support.h"

#include <cmath>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

double ku_wall_time(void)
{
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return -1.0;
    // The seconds are folded into 31 bits so that the microseconds keep their
    // resolution in a double.
    double t = (double)(tv.tv_sec & 0x7fffffff);
    if (tv.tv_usec < 1000000)
        t += (double)tv.tv_usec * 1e-6;
    return t;
}

int32_t ku_clock_ticks(void)
{
    return (int32_t)sysconf(_SC_CLK_TCK);
}

// Process times in clock ticks; false when they cannot be read.
static bool process_times(struct tms* t)
{
    return times(t) != (clock_t)-1 && ku_clock_ticks() > 0;
}

double ku_user_time(void)
{
    struct tms t;
    if (!process_times(&t))
        return -1.0;
    return (double)t.tms_utime / ku_clock_ticks();
}

double ku_system_time(void)
{
    struct tms t;
    if (!process_times(&t))
        return -1.0;
    return (double)t.tms_stime / ku_clock_ticks();
}

double ku_cpu_time(void)
{
    struct tms t;
    if (!process_times(&t))
        return -1.0;
    return ((double)t.tms_utime + (double)t.tms_stime) / ku_clock_ticks();
}

void sleep_split(double seconds, unsigned* whole, double* fraction)
{
    *whole = 0;
    *fraction = 0.0;
    if (!(seconds > 0.0))
        return;
    if (seconds >= 1.0) {
        double w = std::trunc(seconds);
        *whole = (unsigned)w;
        seconds -= w;
    }
    *fraction = seconds;
}

void ku_sleep(double seconds)
{
    unsigned whole;
    double fraction;
    sleep_split(seconds, &whole, &fraction);
    if (whole > 0)
        sleep(whole);
    if (fraction <= 0.0)
        return;
    // The fraction is waited out on the clock: a system sleep may overshoot
    // it by a whole scheduling quantum.
    double end = ku_wall_time() + fraction;
    for (;;) {
        double now = ku_wall_time();
        if (now <= 0.0 || now >= end)
            return;
    }
}

// Keeps the sampled results alive, so that no call is optimised away.
static volatile double timing_sink;

// One round over [a, b) at spacing dx, calling f at the cell centres when it
// is given; returns the CPU seconds and counts the samples.
static double sample_round1(double (*f)(double), double a, double b, double dx,
                            double* count)
{
    double n = 0.0, acc = 0.0;
    double c0 = ku_cpu_time();
    for (double x = a + 0.5 * dx; x < b; x = a + (n + 0.5) * dx) {
        if (f)
            acc += f(x);
        else
            acc += x;
        n += 1.0;
    }
    double c1 = ku_cpu_time();
    timing_sink = acc;
    *count = n;
    return c1 - c0;
}

double ku_time_func1(double (*f)(double), double a, double b, double tmin)
{
    double dx = b - a;
    double spent = 0.0, count = 0.0;
    if (tmin > 0.0) {
        do {
            spent = sample_round1(f, a, b, dx, &count);
            dx *= 0.5;
        } while (spent < tmin);
    }
    double per_call = spent / (count > 0.0 ? count : 1.0);
    if (0.2 * tmin > 0.0) {
        double n = 0.0, overhead;
        do {
            overhead = sample_round1(nullptr, a, b, dx, &n);
            dx *= 0.5;
        } while (overhead < 0.2 * tmin);
        per_call -= n > 0.0 ? overhead / n : overhead;
    }
    return per_call;
}

static double sample_round2(double (*f)(double, double), double a1, double b1,
                            double a2, double b2, double dx, double dy,
                            double* count)
{
    double n = 0.0, acc = 0.0;
    double c0 = ku_cpu_time();
    double i = 0.0;
    for (double x = a1 + 0.5 * dx; x < b1; x = a1 + (i + 0.5) * dx) {
        double k = 0.0;
        for (double y = a2 + 0.5 * dy; y < b2; y = a2 + (k + 0.5) * dy) {
            if (f)
                acc += f(x, y);
            else
                acc += y;
            n += 1.0;
            k += 1.0;
        }
        i += 1.0;
    }
    double c1 = ku_cpu_time();
    timing_sink = acc;
    *count = n;
    return c1 - c0;
}

double ku_time_func2(double (*f)(double, double), double a1, double b1,
                     double a2, double b2, double tmin)
{
    // Each round shrinks both spacings by about 1/sqrt(2), so that the number
    // of grid cells about doubles.
    const double shrink = 0.707;
    double dx = b1 - a1, dy = b2 - a2;
    double spent = 0.0, count = 0.0;
    if (tmin > 0.0) {
        do {
            spent = sample_round2(f, a1, b1, a2, b2, dx, dy, &count);
            dx *= shrink;
            dy *= shrink;
        } while (spent < tmin);
    }
    double per_call = spent / (count > 0.0 ? count : 1.0);
    if (0.2 * tmin > 0.0) {
        double n = 0.0, overhead;
        do {
            overhead = sample_round2(nullptr, a1, b1, a2, b2, dx, dy, &n);
            dx *= shrink;
            dy *= shrink;
        } while (overhead < 0.2 * tmin);
        per_call -= n > 0.0 ? overhead / n : overhead;
    }
    return per_call;
}
