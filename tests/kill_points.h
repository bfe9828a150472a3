// Kill and fail points: the test program's own open, fsync, fchmod and
// rename (the linker sends the library's calls of them here), which pass
// every call through until a child arms one of them. At an armed kill
// point the first matching call ends the process with SIGKILL before the
// system does the work, so that a kill falls at a chosen moment of a save,
// every time, instead of wherever the clock happens to be; at an armed fail
// point the chosen call fails with an error number instead, as a full or
// failing disk would make it.
#ifndef ZORAVY_TESTS_KILL_POINTS_H
#define ZORAVY_TESTS_KILL_POINTS_H

enum kill_point {
    KILL_NOWHERE,
    KILL_AT_FSYNC,          // any fsync: the data files synced before a save
    KILL_AT_FCHMOD,         // a replacement's temporary file just created, empty
    KILL_AT_TEMP_FSYNC,     // the fsync of a temporary ".tmp" file: written, not synced
    KILL_AT_RENAME,         // a whole, synced temporary file about to take the name
};

// From now on (in this process) the first call of that kind kills it.
void arm_kill_point(kill_point point);

enum fail_call {
    FAIL_NOWHERE,
    FAIL_OPEN,    // open: a temporary file made
    FAIL_FSYNC,   // fsync: of a file or of a folder
    FAIL_RENAME,  // rename: a temporary file taking its name
};

// From now on (in this process) call number nth (from 1) of that kind fails
// with err and does nothing; FAIL_NOWHERE disarms.
void arm_fail_point(fail_call call, int nth, int err);

#endif
