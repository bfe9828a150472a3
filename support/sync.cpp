// Syncing a written file to its disk, so that what a save file names is
// there after the machine goes down: only regular files keep data on a
// disk; pipes, terminals and devices have nothing to sync.
#include "support/support.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int32_t ku_sync_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno ? errno : EIO;
    if (S_ISREG(st.st_mode) && fsync(fd) != 0)
        return errno ? errno : EIO;
    return 0;
}

int32_t ku_sync_stream(FILE* fp, const char** call)
{
    errno = 0;
    *call = "fflush";
    if (std::fflush(fp) != 0)
        return errno ? errno : EIO;
    *call = "fsync";
    return fp == stdout ? 0 : ku_sync_file(fileno(fp));
}
