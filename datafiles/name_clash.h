// The check of a run's file names, before it writes anything: no two files of
// the run may be one file, and no file it writes may be one that it reads.
#ifndef ZORAVY_DATAFILES_NAME_CLASH_H
#define ZORAVY_DATAFILES_NAME_CLASH_H

#include "core/core.h"
#include "datafiles/run_files.h"
#include "options/options.h"

#include <cstdint>
#include <map>
#include <string>

// Ends the process when two files that the run writes (output files of the
// bodies that may get one, the energy file, state and save files of the
// counts it reaches, the temporary files of the saves and of the recovery
// file) would be one file, with EINVAL and a message naming both uses, or
// when one of them is one of the inputs (option files; for data files also
// the save of the restart, which saves replace by design), with status 1; a
// log named as any file of the run ends it with status 1 too, and a run
// refused here writes no log. Names are compared by the file they reach
// (symbolic links followed, also to a file not there yet) and by file
// identity. Standard output, devices and pipes may be shared. sys null: the
// run writes no data files (the CPU-time estimate).
void check_file_names(const run_files* plan, const zrv_options* opts, const zrv_system* sys);

// The members of a numbered family of files (a template with one integer
// conversion, numbers 0..last) that are there already, by number: links
// that lead nowhere yet included, and the files of a number in a folder's
// name whose folder is there. A template without a conversion names one
// file, number 0.
std::map<int64_t, std::string> family_members_present(const char* templ, int64_t last);

#endif
