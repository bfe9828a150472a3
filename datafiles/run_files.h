// The files of a run, planned once before anything is opened: every file the
// run may write (its kind, its interval, the numbers it reaches, and the
// temporary file that a save writes first) and every file it reads. The
// check of names, the probe of the files written at the start, the writers,
// the saves and the restart checks all take their names from here.
#ifndef ZORAVY_DATAFILES_RUN_FILES_H
#define ZORAVY_DATAFILES_RUN_FILES_H

#include "core/core.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>
#include <vector>

enum { ZRV_NAME_MAX = 256 };  // bytes of the run's file-name buffer

// One kind of file of a run: a name, or a template with one integer
// conversion that numbers the files.
struct run_family {
    const char* templ = nullptr;  // null: the run writes none
    double interval = 0.0;        // steps between two records or files; 0: never due
    int64_t last = -1;            // state and save files: numbers 0..last are written
};

struct run_files {
    double t0 = 0.0;      // initial time of the system
    double h = 0.0;       // its effective step
    double final = 0.0;   // the count of the last step
    run_family output;    // one file per body, numbered by IdTag (or index)
    run_family state;     // numbered by count / interval
    run_family energy;    // one file
    run_family save;      // numbered by count / interval modulo save_limit
    double save_limit = 1.0;
    const char* restart = nullptr;  // the save the run restarts from, or null
    // Named by the program that runs the system (null when not given):
    const char* recovery = nullptr;  // the kill-recovery save
    const char* log = nullptr;       // the log file (not standard output)
    FILE* log_stream = nullptr;      // the log's stream, held until the files are checked
    std::vector<const char*> inputs; // the option files read, included ones too
};

// The files that the options ask of a run of sys (after the set-up),
// restarting from restart (null: a fresh run).
void plan_run_files(run_files* plan, const zrv_options* opts, const zrv_system* sys,
                    const char* restart);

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

// Before a run writes anything: ends the process when two files that it
// writes (output files of the bodies that may get one, the energy file,
// state and save files of the counts it reaches, the temporary files of the
// saves and of the recovery file, the log) would be one file, with EINVAL
// and a message naming both uses, or when one of them is one of the inputs
// (option files; for data files also the save of the restart, which saves
// replace by design), with status 1; a log named as any of them ends it
// with status 1 too. Names are compared by the file they reach (symbolic
// links followed, also to a file not there yet) and by file identity.
// Standard output, devices and pipes may be shared. sys null: the run writes
// no data files (the CPU-time estimate).
void check_file_names(const run_files* plan, const zrv_options* opts, const zrv_system* sys);

// Before a run cuts back, empties or replaces any file: ends the process,
// with the error of the call that would fail, when a file that the run
// writes at its start cannot be written where it is there, or made where it
// is not: the energy file, the output files of the bodies that write now,
// and the first state file and the temporary file of the first save due at
// or after count `first` (0 for a fresh run, which writes them all at 0).
void probe_start_files(const run_files* plan, const zrv_options* opts, const zrv_system* sys,
                       double first);

#endif
