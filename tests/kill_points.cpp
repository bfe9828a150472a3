// Kill and fail points: pass-through open, fsync, fchmod and rename that end
// the process at the first armed kill point, or fail at the armed call. The
// names come from the linker's --wrap.
#include "kill_points.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_fsync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_rename(const char* from, const char* to);
int __wrap_open(const char* path, int flags, ...);
int __wrap_fsync(int fd);
int __wrap_fchmod(int fd, mode_t mode);
int __wrap_rename(const char* from, const char* to);
}

namespace {

kill_point g_armed = KILL_NOWHERE;
fail_call g_fail = FAIL_NOWHERE;
int g_fail_left = 0;  // calls of that kind still to pass before the one that fails
int g_fail_err = 0;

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

// Whether this call of kind is the one to fail (errno is then set).
bool fails(fail_call kind)
{
    if (g_fail != kind)
        return false;
    if (--g_fail_left > 0)
        return false;
    g_fail = FAIL_NOWHERE;
    errno = g_fail_err;
    return true;
}

}  // namespace

void arm_kill_point(kill_point point)
{
    g_armed = point;
}

void arm_fail_point(fail_call call, int nth, int err)
{
    g_fail = call;
    g_fail_left = nth;
    g_fail_err = err;
}

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (fails(FAIL_OPEN))
        return -1;
    return __real_open(path, flags, mode);
}

int __wrap_fsync(int fd)
{
    kill_if(g_armed == KILL_AT_FSYNC ||
            (g_armed == KILL_AT_TEMP_FSYNC && names_temporary_file(fd)));
    if (fails(FAIL_FSYNC))
        return -1;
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
    if (fails(FAIL_RENAME))
        return -1;
    return __real_rename(from, to);
}
