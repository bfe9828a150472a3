// The output files of the bodies while a run goes on: their streams, held
// open for the whole run when the process allows it, the SmartFloat
// reference rows that move with their bodies when bodies leave, change class
// or exchange places, and the files written by name since the last save,
// which the next save syncs first.
#ifndef ZORAVY_DATAFILES_BODY_FILES_H
#define ZORAVY_DATAFILES_BODY_FILES_H

#include "core/core.h"
#include "datafiles/run_files.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>
#include <vector>

struct body_files {
    // SmartFloat reference rows, one per output file, and the body (IdTag,
    // or index) each belongs to; laid out for the body counts in layout[].
    std::vector<double> offset;
    std::vector<int32_t> row_body;
    int32_t layout[3] = {0, 0, 0};  // NH, NM, N
    // Bodies whose files were written one open at a time since the last
    // save, to be synced before the next.
    std::vector<int32_t> unsynced;
};

// Lays out the rows for the output files of the system as it stands (with
// SmartFloat records, reference rows too: no memory ends the run).
void body_files_start(body_files* f, const zrv_options* opts, const zrv_system* sys);

// Opens the output files at the start of a run (count: the count it starts
// from, final: its last): held open when every body has one and the process
// allows it, else each at its writes; a restart first cuts each back to the
// records up to count and reads its SmartFloat references back. A held
// set given up for want of file descriptors is logged.
void body_files_open(body_files* f, zrv_system* sys, const zrv_options* opts,
                     const run_files* plan, char* name, const char* restart, double count,
                     double final, FILE* log);

// Writes one record to every selected body's file, after moving the rows
// with their bodies; first and first_time as write_outputs takes them.
void body_files_write(body_files* f, double t, const double* x, const double* v, int first,
                      double first_time, zrv_system* sys, const zrv_options* opts,
                      const run_files* plan, char* name);

// Makes every output file written since the last save durable.
void body_files_sync(body_files* f, zrv_system* sys, const run_files* plan, char* name);

// Closes the held streams at the end of a run.
void body_files_close(zrv_system* sys, const run_files* plan, char* name);

#endif
