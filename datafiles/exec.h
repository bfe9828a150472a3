// Run executive: zrv_exec with its step loop and output schedule, and the
// save files from which a run restarts.
#ifndef ZORAVY_DATAFILES_EXEC_H
#define ZORAVY_DATAFILES_EXEC_H

#include "core/core.h"
#include "datafiles/run_files.h"
#include "options/options.h"

#include <cstdio>

// Runs the system from its state to the final time of the options, writing
// every file the options ask for, progress lines to log (null: none), and
// serving the stop and recovery requests stored in sys->stop and
// sys->save_name. restart names a save file to resume from ("-": standard
// input), or is null. Every failure ends the process through zrv_error.
void zrv_exec(zrv_system* sys, const zrv_options* opts, FILE* log,
              const char* restart);

// zrv_exec with the plan of the run's files that its caller checked
// (plan_run_files with the same options and system), which names the save
// to restart from. A held log (ku_held_log_open) is opened once the
// restart's checks pass and the files written at the start can be made,
// before any file is cut or emptied.
void zrv_exec_planned(zrv_system* sys, const zrv_options* opts, FILE* log,
                      const run_files* plan);

// Writes the dynamic state at step count `count` to file, through a temporary
// file in the same folder that is synced and then renamed over the target,
// so that the file always holds a whole save. Returns 0, or the error number
// of the first failed call (nothing is left behind then).
int zrv_save(const char* file, double count, zrv_system* sys);

// Reads a save file back into a system created from the same options and
// sets *count to its step count. A file that is short, garbled, or does not
// fit the system is refused as a whole and the system is left unchanged:
// 9 for a wrong magic number or version, ENODATA for a file that ends early,
// EINVAL for a malformed value, or an order map or IdTags that do not fit
// the system; otherwise the failing call's error number. Bodies pruned
// before the save are matched by IdTag, and their per-body data follow.
// Body counts that no run of the system's options can reach (classes grow
// only as ZWPs become LWPs, bodies leave only by pruning) are refused with
// EINVAL. A system with regularised ZWPs takes version 3 only, any other
// system anything but version 3; such a refusal returns 9. Both refusals
// write a line on standard error that gives the reason.
int zrv_restore(double* count, const char* file, zrv_system* sys);

#endif
