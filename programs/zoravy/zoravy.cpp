// Zoravy, the integration program: reads option files, builds the system
// they describe and runs it, logging to standard output, a file or nowhere;
// restart from a save file, kill recovery, the CPU-time estimate and the
// machine benchmark.
#include "datafiles/exec.h"
#include "datafiles/name_clash.h"
#include "programs/zoravy/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char* const USAGE_LINES =
    "  -b\t    Benchmark machine's Zoravy performance and exit.\n"
    "  -h\t    Display this help message and exit.\n"
    "  -l LFILE  Log diagnostic output to LFILE instead of standard output.\n"
    "  -q\t    Quiet mode--do not produce diagnostic output.\n"
    "  -r RFILE  Set kill recovery file name to RFILE (default: recover.dat).\n"
    "              (Specify /dev/null to disable signal handling.)\n"
    "  -s SFILE  Restart the integration using SaveFile SFILE.\n"
    "              (The original input files must also be given.)\n"
    "  -t TCPU   Estimate required CPU time; use TCPU seconds of effort and exit.\n"
    "              (No output files will be created or modified.)\n"
    "  -v\t    Display driver/Zoravy version information and exit.\n";

static void usage(const char* program, zrv_banner_callback version_callback)
{
    zrv_banner(stderr, version_callback, "");
    std::fprintf(stderr, "\nUsage:  %s [options] [file1.zrv ...]\n", program);
    std::fprintf(stderr, "Options:\n\n%s", USAGE_LINES);
}

// Standard output that lost what was written to it is a failure.
static void check_stdout()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "-");
}

// The files a run of the options reads and writes as the command line
// names them: the option files (included ones too), the save to restart
// from, the log and, for a run (not the estimate, which installs no
// handler), the recovery file.
static void plan_driver_files(run_files* plan, const zrv_options* opts, const driver_state* st,
                              bool recovers)
{
    plan->inputs.assign(st->option_files, st->option_files + st->n_option_files);
    if (st->n_option_files == 0)
        plan->inputs.push_back("-");  // the options came from standard input
    if (opts)
        plan->inputs.insert(plan->inputs.end(), opts->included,
                            opts->included + opts->n_included);
    plan_restart(plan, st->save_file);
    plan->recovery = recovers ? st->recover_name : nullptr;
    plan->log_on_stdout = st->log == stdout;
    if (st->log && st->log != stdout) {
        plan->log = st->log_name;
        plan->log_stream = st->log;
    }
}

int parse_driver_args(zrv_options* opts, driver_state* st, int argc, char** argv,
                      zrv_banner_callback version_callback)
{
    optind = 1;
    opterr = 0;  // a bad option is answered by the banner and the usage text
    zrv_blank_options(opts);
    *st = driver_state{"-", "recover.dat", nullptr, 0, 0, 0, 0, 0.0, nullptr, nullptr, 0};

    int c;
    while ((c = getopt(argc, argv, "+bhl:qr:s:t:v")) != -1) {
        switch (c) {
        case 'b':
            st->benchmark = 1;
            break;
        case 'h':
            st->help = 1;
            usage(argv[0], version_callback);
            return 1;
        case 'l':
            st->log_name = optarg;
            break;
        case 'q':
            st->quiet = 1;
            break;
        case 'r':
            st->recover_name = optarg;
            break;
        case 's':
            st->save_file = optarg;
            break;
        case 't':
            st->tcpu = std::strtod(optarg, nullptr);
            break;
        case 'v':
            st->version = 1;
            zrv_banner(stdout, version_callback, "");
            return 1;
        default:
            usage(argv[0], version_callback);
            return -1;
        }
    }
    if (st->recover_name && std::strcmp(st->recover_name, "/dev/null") == 0)
        st->recover_name = nullptr;

    if (st->quiet) {
        st->log = nullptr;
        st->log_name = nullptr;
    } else if (ku_is_dash(st->log_name)) {
        st->log = stdout;
    } else {
        // Opening the log empties it: it waits until the run has checked
        // every file it reads and writes, the log among them.
        st->log = ku_held_log_open(st->log_name);
        if (!st->log)
            zrv_fatal(errno ? errno : EIO, nullptr, "fopen", st->log_name);
    }

    if (st->benchmark) {
        // The benchmark reads no option file, but its log must not take
        // the place of a file the command line names.
        st->option_files = argv + optind;
        st->n_option_files = argc - optind;
        run_files plan;
        plan_driver_files(&plan, nullptr, st, false);
        check_file_names(&plan, nullptr, nullptr);
        ku_held_log_commit(st->log);
        run_benchmark(st);
        return 1;
    }
    if (st->log) {
        std::fputs("#\n", st->log);
        zrv_banner(st->log, version_callback, "# ");
    }
    st->option_files = argv + optind;
    st->n_option_files = argc - optind;
    if (optind < argc)
        for (int k = optind; k < argc; k++)
            zrv_read_option_file(opts, argv[k], st->log);
    else
        zrv_read_option_file(opts, "-", st->log);
    zrv_fill_options(opts);
    return 0;
}

int zrv_opts_driver(zrv_options* opts, driver_state* st, zrv_hookF hookF, zrv_hookS hookS,
                    zrv_hookD hookD, zrv_extra_force extra_force,
                    zrv_extra_energy extra_energy)
{
    const driver_hooks hooks = {hookF, hookS, hookD, extra_force, extra_energy};
    if (st->tcpu > 0) {
        // The estimate writes no data file, but its log must not take the
        // place of a file the run would write: the log is checked against
        // the files of the run that the options describe.
        zrv_system* sys = zrv_opts_init(opts, hookF, hookS, hookD, extra_force, extra_energy);
        if (!sys)
            return 1;
        run_files plan;
        plan_run_files(&plan, opts, sys);
        plan_driver_files(&plan, opts, st, false);
        check_file_names(&plan, opts, sys);
        zrv_free(sys);
        ku_held_log_commit(st->log);
        run_estimate(opts, st, &hooks);
        return 0;
    }
    user_hook_data = opts->UserInitFile;
    zrv_system* sys = zrv_opts_init(opts, hookF, hookS, hookD, extra_force, extra_energy);
    if (!sys)
        return 1;
    run_files plan;
    plan_run_files(&plan, opts, sys);
    plan_driver_files(&plan, opts, st, true);
    check_file_names(&plan, opts, sys);
    if (st->recover_name) {
        install_kill_handlers(sys, st->recover_name);
        zrv_exec_planned(sys, opts, st->log, &plan);
        restore_kill_handlers();
    } else {
        zrv_exec_planned(sys, opts, st->log, &plan);
    }
    zrv_free(sys);
    return 0;
}

int zrv_argv_driver(int argc, char** argv, zrv_hookF hookF, zrv_hookS hookS,
                    zrv_hookD hookD, zrv_extra_force extra_force,
                    zrv_extra_energy extra_energy, zrv_banner_callback version_callback)
{
    // A file-size limit ends a write with an error that the run reports,
    // not the process with a signal that nobody sees.
    std::signal(SIGXFSZ, SIG_IGN);
    zrv_options opts;
    driver_state st;
    int r = parse_driver_args(&opts, &st, argc, argv, version_callback);
    if (r != 0) {
        check_stdout();
        return r == -1 ? 1 : 0;
    }
    r = zrv_opts_driver(&opts, &st, hookF, hookS, hookD, extra_force, extra_energy);
    zrv_free_options(&opts);
    if (st.log && st.log != stdout && std::fclose(st.log) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fclose", st.log_name);
    check_stdout();
    return r;
}

int main(int argc, char** argv)
{
    return zrv_argv_driver(argc, argv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
