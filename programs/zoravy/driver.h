// The integration program's driver: its state, the two layers that turn a
// command line into a run, kill recovery and the speed measurements.
#ifndef ZORAVY_PROGRAMS_DRIVER_H
#define ZORAVY_PROGRAMS_DRIVER_H

#include "core/core.h"
#include "options/options.h"
#include "support/support.h"

#include <cstdio>

struct driver_state {
    const char* log_name;      // "-" standard output; null when quiet
    const char* recover_name;  // kill-recovery save file; null: no handling
    const char* save_file;     // restart from this save file, or null
    int benchmark;
    int help;
    int quiet;
    int version;
    double tcpu;               // CPU seconds for the estimate; 0: run
    FILE* log;
    char** option_files;       // the option files of the command line (none: standard input)
    int n_option_files;
};

// The callbacks an embedding program may hand to the system's creation.
struct driver_hooks {
    zrv_hookF hookF;
    zrv_hookS hookS;
    zrv_hookD hookD;
    zrv_extra_force extra_force;
    zrv_extra_energy extra_energy;
};

// The command line to an exit status: 0 after a run, an estimate, help,
// version or the benchmark; 1 after a command-line error or a refused system.
int zrv_argv_driver(int argc, char** argv, zrv_hookF hookF, zrv_hookS hookS,
                    zrv_hookD hookD, zrv_extra_force extra_force,
                    zrv_extra_energy extra_energy, zrv_banner_callback version_callback);
// 0 to run, 1 when help, version or the benchmark was handled, -1 on a bad
// command line.
int parse_driver_args(zrv_options* opts, driver_state* st, int argc, char** argv,
                      zrv_banner_callback version_callback);
// Builds the system and runs it: 0, or 1 when the options were refused.
int zrv_opts_driver(zrv_options* opts, driver_state* st, zrv_hookF hookF, zrv_hookS hookS,
                    zrv_hookD hookD, zrv_extra_force extra_force,
                    zrv_extra_energy extra_energy);

// Kill recovery: while registered, SIGINT and SIGTERM ask the run for a
// recovery save and a stop, SIGHUP for the save alone.
void kill_signal_handler(int sig);
void set_kill_request(zrv_system* sys, const char* name, int stop);
void install_kill_handlers(zrv_system* sys, const char* name);
void restore_kill_handlers();

// CPU seconds per step of the run the options describe (the built-in
// benchmark system for null), measured in trial runs that write no file;
// -1 when it cannot be measured.
double cpu_time_per_step(const zrv_options* opts, const driver_hooks* hooks, double tcpu);
// The -t estimate and the -b benchmark.
void run_estimate(const zrv_options* opts, const driver_state* st, const driver_hooks* hooks);
void run_benchmark(const driver_state* st);

#endif
