// Zoravy, the integration program: reads option files, builds the system
// they describe and runs it, logging to standard output, a file or nowhere;
// restart from a save file, kill recovery, the CPU-time estimate and the
// machine benchmark.
#include "datafiles/exec.h"
#include "programs/zoravy/driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

static bool same_file(const struct stat* a, const char* name)
{
    struct stat b;
    return name && std::strcmp(name, "-") != 0 && stat(name, &b) == 0 && a->st_dev == b.st_dev &&
           a->st_ino == b.st_ino;
}

// Opening the log truncates it, so it must not be one of the files the run
// reads or keeps: an option file, the restart save or the recovery file
// (the same file under any name).
static bool log_is_an_input(const char* log_name, const driver_state* st, int argc,
                            char** argv, int first)
{
    struct stat log_st;
    if (stat(log_name, &log_st) != 0)
        return false;
    for (int k = first; k < argc; k++)
        if (same_file(&log_st, argv[k]))
            return true;
    return same_file(&log_st, st->save_file) || same_file(&log_st, st->recover_name);
}

// Standard output that lost what was written to it is a failure.
static void check_stdout()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "-");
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
    } else if (std::strcmp(st->log_name, "-") == 0) {
        st->log = stdout;
    } else {
        if (!st->benchmark && log_is_an_input(st->log_name, st, argc, argv, optind)) {
            zrv_error(0, "The log file is one of the option, save or recovery files", nullptr,
                      st->log_name);
            std::exit(1);
        }
        st->log = std::fopen(st->log_name, "w");
        if (!st->log)
            zrv_fatal(errno ? errno : EIO, nullptr, "fopen", st->log_name);
    }

    if (st->benchmark) {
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
        run_estimate(opts, st, &hooks);
        return 0;
    }
    user_hook_data = opts->UserInitFile;
    zrv_system* sys = zrv_opts_init(opts, hookF, hookS, hookD, extra_force, extra_energy);
    if (!sys)
        return 1;
    std::vector<char*> inputs(st->option_files, st->option_files + st->n_option_files);
    inputs.insert(inputs.end(), opts->included, opts->included + opts->n_included);
    check_file_names(opts, sys, st->recover_name, inputs.data(), (int32_t)inputs.size(),
                     st->save_file);
    if (st->recover_name) {
        install_kill_handlers(sys, st->recover_name);
        zrv_exec(sys, opts, st->log, st->save_file);
        restore_kill_handlers();
    } else {
        zrv_exec(sys, opts, st->log, st->save_file);
    }
    zrv_free(sys);
    return 0;
}

int zrv_argv_driver(int argc, char** argv, zrv_hookF hookF, zrv_hookS hookS,
                    zrv_hookD hookD, zrv_extra_force extra_force,
                    zrv_extra_energy extra_energy, zrv_banner_callback version_callback)
{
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
