// A restart of a run from a save: the save read into the system, the data
// files checked against what the first run wrote up to the save before any
// is cut, the save's time checked against the step, and file names that
// hold the process id begun as new files.
#ifndef ZORAVY_DATAFILES_RESTART_H
#define ZORAVY_DATAFILES_RESTART_H

#include "datafiles/run.h"

// Reads the save into the system and sets the count it was written at;
// refuses a save past the final count. Logs the restart line.
void restart_restore(run* r, const char* restart);

// Before any file is cut: names that hold the process id and are not there
// yet start as new files; the files the run appends to hold every record
// up to the save, on this run's layout and time base; and the save's time
// fits the step.
void restart_check(run* r, const char* restart);

// New files whose first record is the save's own count get it before the
// restart steps on (the other files hold it already).
void restart_write_at_save(run* r);

#endif
