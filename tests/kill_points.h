// Kill points: the test program's own fsync, fchmod and rename (the linker
// sends the library's calls of them here), which pass every call through
// until a child arms one of them; the first matching call after that ends
// the process with SIGKILL before the system does the work. A kill then
// falls at a chosen moment of a save, every time, instead of wherever the
// clock happens to be.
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

#endif
