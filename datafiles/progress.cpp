// Progress and error-statistics reports of a run: the relative energy error
// and angular-momentum change accumulated at every measured count, and the
// log report of their averages with the CPU and elapsed times.
#include "datafiles/progress.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cmath>

const char* duration_unit(double seconds, double* value)
{
    // The boundaries are exclusive, so 3599 s stays in seconds, 3600 s becomes 1 h, and 90000 s
    // becomes about 1.0417 d.
    if (seconds < 3600.0) {
        *value = seconds;
        return "s";
    }
    if (seconds < 86400.0) {
        *value = seconds / 3600.0;
        return "h";
    }
    *value = seconds / 86400.0;
    return "d";
}

void error_stats(double* sumE, double* sumE2, double* maxE, double E, double E0,
                 double* sumL, double* sumL2, double* maxL, const double* L,
                 const double* L0)
{
    // When E0 is zero, the plain difference is used so nothing is divided by zero. The sign is
    // kept for the averages, while the maximum tracks the magnitude; for example, E = -0.99 and E0
    // = -1 give dE = -0.01 and maxE at least 0.01.
    double dE = E0 == 0.0 ? E - E0 : (E - E0) / E0;
    *sumE += dE;
    *sumE2 += dE * dE;
    if (std::fabs(dE) > *maxE)
        *maxE = std::fabs(dE);

    double d[3] = {L[0] - L0[0], L[1] - L0[1], L[2] - L0[2]};
    double change = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double norm = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    double dL = norm == 0.0 ? change : change / norm;
    *sumL += dL;
    *sumL2 += dL * dL;
    if (dL > *maxL)
        *maxL = dL;
}

void report_progress(double* last_cpu, double* last_wall, FILE* log, double n,
                     double sumE, double sumE2, double maxE, double sumL,
                     double sumL2, double maxL, double start, double wall0,
                     double cpu0, double count, double final)
{
    // With no measurements yet, the averages are skipped rather than divided by zero.
    if (n != 0.0) {
        std::fprintf(log, "Energy   errors: %11.4e ave, %10.4e rms, %10.4e max\n",
                     sumE / n, std::sqrt(sumE2 / n), maxE);
        std::fprintf(log, "Momentum errors: %11.4e ave, %10.4e rms, %10.4e max\n",
                     sumL / n, std::sqrt(sumL2 / n), maxL);
    }
    if (count <= start)
        return;  // no step has been timed yet

    double cpu = ku_cpu_time() - cpu0;
    double wall = ku_wall_time() - wall0;
    double per_step = cpu / (count - start);
    double ave = cpu / (wall != 0.0 ? wall : 1.0);
    // The local rate covers only the interval since the previous call, because the two stores
    // below become its baseline; ave covers the whole run, so CPU 10 s over 20 s elapsed prints
    // 50.0%.
    double loc = (cpu - *last_cpu) / (wall > *last_wall ? wall - *last_wall : 1.0);
    *last_cpu = cpu;
    *last_wall = wall;

    const char* re = start != 0.0 ? "re" : "";
    double cpu_v, wall_v;
    const char* cpu_u = duration_unit(cpu, &cpu_v);
    const char* wall_u = duration_unit(wall, &wall_v);
    std::fprintf(log,
                 "CPU     time since %sstart: %8.3f %s (%10.4e s per step)\n"
                 "Elapsed time since %sstart: %8.3f %s (%.1f%% CPU ave; %.1f%% local)",
                 re, cpu_v, cpu_u, per_step, re, wall_v, wall_u, 100.0 * ave,
                 100.0 * loc);

    // At the end of a run (final = -1) nothing remains.
    if (final >= 0.0) {
        // For example, final 1000, count 400 and 0.5 s per step leave 300 CPU seconds, which at
        // ave 0.5 gives Ra = 600 s elapsed.
        double remaining = (final - count) * per_step;
        double Ra = remaining / (ave != 0.0 ? ave : 1.0);
        double Rl = remaining / (loc != 0.0 ? loc : 1.0);
        if (Ra > 0.0 || Rl > 0.0) {
            double ra_v, rl_v;
            const char* ra_u = duration_unit(Ra, &ra_v);
            const char* rl_u = duration_unit(Rl, &rl_v);
            // The blanks line "remaining" up under "start" or "restart".
            std::fprintf(log, "\nApprox. time %sremaining: %8.3f %s (%.3f %s local)",
                         start == 0.0 ? "  " : "    ", ra_v, ra_u, rl_v, rl_u);
        }
    }
    std::fputc('\n', log);
}

bool estimate_due(double start, double count, double final)
{
    return start + 1 < count && count < final;
}

double cpu_estimate(double spent, double start, double count, double final)
{
    if (!estimate_due(start, count, final))
        return 0.0;
    double done_before = start == 0.0 ? 0.0 : count;
    // The divisor counts the steps timed since the first step. With start 0, count 11, final 101
    // and spent 5, the result is 5 * 101 / 10 = 50.5; with start 50 and count 61, it is 5 * 40 /
    // 10 = 20.
    return spent * (final - done_before) / (count - start - 1.0);
}
