// The files a run writes at its start, tried before it cuts back, empties or
// replaces any file.
#ifndef ZORAVY_DATAFILES_START_PROBE_H
#define ZORAVY_DATAFILES_START_PROBE_H

#include "core/core.h"
#include "datafiles/run_files.h"
#include "options/options.h"

// Ends the process, with the error of the call that would fail, when a file
// that the run writes at its start cannot be written where it is there, or
// made where it is not: the energy file, the output files of the bodies
// that write now, and the first state file and the temporary file of the
// first save due at or after count `first` (0 for a fresh run, which writes
// them all at 0).
void probe_start_files(const run_files* plan, const zrv_options* opts, const zrv_system* sys,
                       double first);

#endif
