// The files of a run, planned once before anything is opened: every file the
// run may write (its kind, its interval, the numbers it reaches, and the
// temporary file that a save writes first) and every file it reads. The
// check of names, the probe of the files written at the start, the writers,
// the saves and the restart checks all take their names from here.
#ifndef ZORAVY_DATAFILES_RUN_FILES_H
#define ZORAVY_DATAFILES_RUN_FILES_H

#include "core/core.h"
#include "options/options.h"
#include "support/support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { ZRV_NAME_MAX = 256 };  // bytes of the run's file-name buffer

// One kind of file of a run: a name, or a template with one integer
// conversion that numbers the files.
struct run_family {
    const char* templ = nullptr;  // null: the run writes none
    double interval = 0.0;        // steps between two records or files; 0: never due
    int64_t last = -1;            // state and save files: numbers 0..last are written
    int way = KU_WRITE_EMPTY;     // how the run writes its files (ku_write_way)
};

struct run_files {
    double t0 = 0.0;      // initial time of the system
    double h = 0.0;       // its effective step
    double final = 0.0;   // the count of the last step
    run_family output;    // one file per body, numbered by IdTag (or index)
    run_family state;     // numbered by count / interval
    run_family energy;    // one file
    run_family save;      // numbered by count / interval modulo save_limit
    double save_limit = 1.0;  // save numbers before they start again at 0
    const char* restart = nullptr;  // the save the run restarts from, or null: set by
                                    // plan_restart
    // Named by the program that runs the system (null when not given):
    const char* recovery = nullptr;  // the kill-recovery save
    const char* log = nullptr;       // the log file (not standard output)
    bool log_on_stdout = false;      // the log goes to standard output ("-")
    FILE* log_stream = nullptr;      // the log's stream, held until the files are checked
    std::vector<const char*> inputs; // the option files read, included ones too
};

// The files that the options ask of a run of sys (after the set-up).
void plan_run_files(run_files* plan, const zrv_options* opts, const zrv_system* sys);
// The run restarts from the save named restart (null: a fresh run): its
// output and energy files are appended to.
void plan_restart(run_files* plan, const char* restart);

// What writing a file of the run in the way reaches (ku_write_target): "-"
// is standard output for the data files and the log, and a file of that
// name for the saves and the recovery file, which are replaced.
int run_file_target(const char* name, int way, ku_target* t, const char** call);

// Formats a file-name template with its one integer into buf (ZRV_NAME_MAX
// bytes). A template that is not a single integer conversion, or a name that
// does not fit, ends the process (error 22 "format_name", 36 "check_length").
void format_name(char* buf, const char* templ, int32_t value);

// The number of body i's output file: its IdTag, or its index without IdTags.
int32_t output_number(const zrv_system* sys, int32_t i);

// The names of body i's output file, of the state file written at count and
// of the save written at count, formatted into buf (ZRV_NAME_MAX bytes).
const char* output_file_name(char* buf, const run_files* plan, const zrv_system* sys,
                             int32_t i);
int32_t state_file_number(const run_files* plan, double count);
const char* state_file_name(char* buf, const run_files* plan, double count);
const char* save_file_name(char* buf, const run_files* plan, double count);

#endif
