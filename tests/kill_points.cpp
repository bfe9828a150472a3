// Kill points: pass-through fsync, fchmod and rename that end the process at
// the first armed one. The names come from the linker's --wrap.
#include "kill_points.h"

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
int __real_fsync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_rename(const char* from, const char* to);
int __wrap_fsync(int fd);
int __wrap_fchmod(int fd, mode_t mode);
int __wrap_rename(const char* from, const char* to);
}

namespace {

kill_point g_armed = KILL_NOWHERE;

bool names_temporary_file(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n < 4)
        return false;
    return std::memcmp(target + n - 4, ".tmp", 4) == 0;
}

void kill_if(bool due)
{
    if (due)
        raise(SIGKILL);
}

}  // namespace

void arm_kill_point(kill_point point)
{
    g_armed = point;
}

int __wrap_fsync(int fd)
{
    kill_if(g_armed == KILL_AT_FSYNC ||
            (g_armed == KILL_AT_TEMP_FSYNC && names_temporary_file(fd)));
    return __real_fsync(fd);
}

int __wrap_fchmod(int fd, mode_t mode)
{
    kill_if(g_armed == KILL_AT_FCHMOD);
    return __real_fchmod(fd, mode);
}

int __wrap_rename(const char* from, const char* to)
{
    kill_if(g_armed == KILL_AT_RENAME);
    return __real_rename(from, to);
}
