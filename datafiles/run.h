// The record of one call of zrv_exec, shared by the modules of the run
// executive: the step loop (exec.cpp), the output files that follow the
// bodies (body_files.cpp) and the restart (restart.cpp).
#ifndef ZORAVY_DATAFILES_RUN_H
#define ZORAVY_DATAFILES_RUN_H

#include "core/core.h"
#include "datafiles/body_files.h"
#include "datafiles/run_files.h"
#include "datafiles/schedule.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>

struct run {
    zrv_system* sys;
    const zrv_options* opts;
    const run_files* plan;  // the files of the run
    FILE* log;              // null: no log lines
    double t0, h;           // initial time and effective step of the system
    double E0, L0[3];       // reference energy and angular momentum, of the initial state
    double count;           // the step count the loop is at
    double start;           // the count the loop began at (after a restart's first step)
    double final;           // the count of the last step
    schedule output, state, energy, save;  // when each file kind falls due
    FILE* energy_stream = nullptr;
    char name[ZRV_NAME_MAX];  // the name last formatted for a file of the run
    body_files outputs;       // the output files that follow the bodies

    // State files written since the last save, to be synced before the
    // next: a run of consecutive numbers (first > last when there is none).
    int32_t unsynced_states_first = 0, unsynced_states_last = -1;

    // Error statistics and progress.
    double n = 0, sumE = 0, sumE2 = 0, maxE = 0, sumL = 0, sumL2 = 0, maxL = 0;
    double last_cpu = 0, last_wall = 0, wall0 = 0, cpu0 = 0;
    bool first = false, estimate_written = false, stop_seen = false;

    // A restart whose names hold the process id ("%P") writes files of new
    // names: each starts with its header, holding the records from the
    // save's count on. first_output is the time of an output file's first
    // record, first_energy the same for the energy file.
    bool fresh_outputs = false, fresh_energy = false;
    // A restart from the save of the final count: nothing to integrate or write.
    bool at_end = false;
    double first_output = 0.0, first_energy = 0.0;
};

// The time of the record at a step count: the initial time and that many
// whole steps, whatever the system's clock reads after its rounding.
inline double record_time(const run* r, double count)
{
    return r->t0 + r->h * count;
}

// Flushes the log (null: none); a failure ends the process ("fflush", "logfile").
void flush_log(FILE* log);

#endif
