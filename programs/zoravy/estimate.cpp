// Speed measurements of the integration program: the CPU-time estimate of a
// run (-t) and the machine benchmark on a built-in system (-b). Both time
// trial runs of growing length that write no file at all.
#include "datafiles/exec.h"
#include "datafiles/progress.h"
#include "programs/zoravy/driver.h"

#include <cmath>

// The built-in benchmark system: the Sun and nine bodies, with
// post-Newtonian terms and the symplectic corrector.
static const char* const benchmark_input[] = {
    "Integrator: Symplectic",
    "IntegCoord: Jacobi Order2 Drift-Kick",
    "Corrector: True",
    "PostNewtonian: True",
    "AngleUnit: rad",
    "LengthUnit: AU",
    "MassUnit: Msun",
    "TimeUnit: d",
    "Tinit = 0",
    "Tfinal = 1e30",
    "StepSize = 1",
    "M = 1",
    "N = auto",
    "InputOrder: mass x1 x2 x3 v1 v2 v3",
    "1.66013E-7  0.343926  0.045615 -0.0109240 -0.00846653 0.0256146 0.0145868",
    "2.44783E-6  0.142965  0.647005  0.282482  -0.0198938  0.00311311 0.00265944",
    "3.04043E-6 -0.136364  0.893397  0.387458  -0.01732   -0.0022443 -0.000973361",
    "3.22714E-7 -1.369833  0.843135  0.423832  -0.00738456 -0.00947736 -0.00415166",
    "9.54786E-4  3.349364 -3.47376  -1.57214    0.00558564  0.0049622  0.00199228",
    "2.85836E-4 -8.972505  2.279682  1.330338  -0.00185825 -0.00498385 -0.00198026",
    "4.37273E-5 -1.003003 17.32350   7.60482   -0.00395525 -0.000375913 -0.00010885",
    "5.17759E-5 -29.19458 -7.71928  -2.42724    0.000820748 -0.00277209 -0.00115611",
    "3.33333E-7 -26.23365 20.56197  14.4445    -0.0013158  -0.00262012 -0.00042708",
    nullptr,
};

// A machine that needs this many CPU seconds per benchmark step scores 1.
static const double REFERENCE_SECONDS_PER_STEP = 2e-05;

// Trial runs lengthen until about half the budget is spent, and the result is the per-step time of
// the last trial alone; it stays -1 when Tfinal is unset, tcpu is not positive, the run has no
// whole step, or a system cannot be built.
double cpu_time_per_step(const zrv_options* opts, const driver_hooks* hooks, double tcpu)
{
    zrv_options copy;
    const bool built_in = opts == nullptr;
    if (built_in) {
        zrv_blank_options(&copy);
        zrv_read_option_array(&copy, benchmark_input, nullptr);
        zrv_fill_options(&copy);
    } else {
        copy = *opts;  // shares the caller's arrays and strings
    }
    double result = -1.0;
    if (copy.Tfinal != unset_double) {
        // Trial runs write no file: the copy forgets every file name.
        copy.OutputFiles = copy.StateFiles = copy.SaveFiles = copy.EnergyFile = nullptr;
        const double t_initial = copy.Tinitial;
        // m is the step count of the whole run; taking the absolute value lets StepSize point
        // either way, and H*StepSize below keeps its sign.
        const double m = std::floor(std::fabs((copy.Tfinal - t_initial) / copy.StepSize));
        const double c0 = ku_cpu_time();
        double H = 1.0;
        while (H < m && 0.48 * tcpu > 0) {
            // Growth is fourfold while less than a quarter of the budget is used and twofold
            // after, so the first trial already has 4 steps; with m = 10 the trials are 4 and then
            // 10, and the loop ends once H reaches m.
            H = ku_cpu_time() - c0 < 0.24 * tcpu ? 4 * H : 2 * H;
            if (H > m)
                H = m;
            copy.Tfinal = t_initial + H * copy.StepSize;
            zrv_system* sys =
                hooks ? zrv_opts_init(&copy, hooks->hookF, hooks->hookS, hooks->hookD,
                                      hooks->extra_force, nullptr)
                      : zrv_opts_init(&copy, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!sys) {
                result = -1.0;
                break;
            }
            // Only the run itself is timed, so building and freeing each system do not count
            // towards the per-step figure.
            double c1 = ku_cpu_time();
            zrv_exec(sys, &copy, nullptr, nullptr);
            double c2 = ku_cpu_time();
            result = (c2 - c1) / H;
            zrv_free(sys);
            // This check counts all CPU time since the first trial, setup included, against 0.48
            // of the budget.
            if (c2 - c0 >= 0.48 * tcpu)
                break;
        }
    }
    // Only the built-in options were allocated here; a caller's copy shares the caller's arrays
    // and must not be freed.
    if (built_in)
        zrv_free_options(&copy);
    return result;
}

void run_estimate(const zrv_options* opts, const driver_state* st, const driver_hooks* hooks)
{
    FILE* out = st->log ? st->log : stdout;
    if (!st->quiet)
        std::fputs("\nDetermining run time; please wait...\n", out);
    double t = cpu_time_per_step(opts, hooks, st->tcpu);
    if (st->quiet) {
        // Quiet mode prints the bare per-step figure, which may be -1.
        std::fprintf(out, "%.4g\n", t);
        return;
    }
    // The step count is rounded to the nearest whole step: Tinitial 0, Tfinal 100 and StepSize 0.3
    // give floor(333.33 + 0.5) = 333 steps.
    double steps = std::floor((opts->Tfinal - opts->Tinitial) / opts->StepSize + 0.5);
    double total = steps * t;
    double shown;
    const char* unit = duration_unit(total, &shown);
    std::fprintf(out, "Estimated CPU time required: %#.3g %s (%#.3g s per step).\n", shown, unit,
                 t);
}

void run_benchmark(const driver_state* st)
{
    if (st->log) {
        std::fputs(zrv_version_string(), st->log);
        std::fputs("\nDetermining benchmark score; please wait...\n", st->log);
        std::fflush(st->log);
    }
    // The measurement runs the library alone.
    user_setup_hook = nullptr;
    user_setup_hook2 = nullptr;
    sync_hook = nullptr;
    user_hook_data = nullptr;
    user_step_hook = nullptr;
    exec_end_hook = nullptr;
    save_hook = nullptr;
    restore_hook = nullptr;
    // Ten CPU seconds of trials on the built-in system; a per-step time of 1e-5 s gives a score of
    // 2e-5 / 1e-5 = 2.00.
    double t = cpu_time_per_step(nullptr, nullptr, 10.0);
    double score = REFERENCE_SECONDS_PER_STEP / t;
    // Both forms of the score go to standard output; the log gets only the heading written above.
    if (st->log)
        std::printf("This machine scored %#.3g ZRVmarks (1.00 = 667 MHz Alpha EV67).\n", score);
    else
        std::printf("%#.3g\n", score);
}
