// The held log: a stream whose text waits in memory until the run knows that
// it may open the log file, then goes to the file, followed by everything
// written later. A run refused before then leaves an existing file of that
// name as it was, and writes its log only where no file was.
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct held_log {
    std::string name;
    std::string text;  // what was written before the commit
    int fd = -1;       // the file, from the commit on
    bool committed = false;
    bool dropped = false;
};

// The one held log of the process, and its stream.
held_log* current = nullptr;
FILE* current_stream = nullptr;

// Writes all of buf; false with errno set when a write fails.
bool write_all(int fd, const char* buf, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, buf, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += n;
        size -= (size_t)n;
    }
    return true;
}

ssize_t log_write(void* cookie, const char* buf, size_t size)
{
    held_log* log = static_cast<held_log*>(cookie);
    if (log->committed)
        return write_all(log->fd, buf, size) ? (ssize_t)size : -1;
    try {
        log->text.append(buf, size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return (ssize_t)size;
}

int log_close(void* cookie)
{
    held_log* log = static_cast<held_log*>(cookie);
    int result = 0;
    if (log->committed) {
        result = close(log->fd);
    } else if (!log->dropped) {
        // The run ended before it could check its files: the log is written
        // only under a name that no file has, so that nothing is lost.
        int fd = open(log->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                      0666);
        if (fd >= 0) {
            if (!write_all(fd, log->text.data(), log->text.size()))
                result = -1;
            if (close(fd) != 0)
                result = -1;
        }
    }
    delete log;
    current = nullptr;
    current_stream = nullptr;
    return result;
}

// A process that ends through exit (a refusal, an error) closes the held
// log like the program would.
void close_at_exit()
{
    if (current_stream)
        std::fclose(current_stream);
}

}  // namespace

FILE* ku_held_log_open(const char* name)
{
    static const bool registered = std::atexit(close_at_exit) == 0;
    if (!registered || current) {
        errno = registered ? EBUSY : ENOMEM;
        return nullptr;
    }
    held_log* log = new (std::nothrow) held_log;
    if (!log) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        log->name = name;
    } catch (const std::bad_alloc&) {
        delete log;
        errno = ENOMEM;
        return nullptr;
    }
    cookie_io_functions_t io = {nullptr, log_write, nullptr, log_close};
    FILE* fp = fopencookie(log, "w", io);
    if (!fp) {
        delete log;
        return nullptr;
    }
    current = log;
    current_stream = fp;
    return fp;
}

void ku_held_log_commit(FILE* log)
{
    if (!log || log != current_stream || current->committed)
        return;
    held_log* held = current;
    if (std::fflush(log) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "logfile");
    // A log on standard output, a device or a pipe is written where it
    // stands, with nothing emptied; a pipe without a reader is refused
    // rather than waited for.
    ku_target t;
    const char* call = nullptr;
    int err = ku_write_target(held->name.c_str(), KU_WRITE_EMPTY, true, &t, &call);
    if (!err)
        err = ku_try_write(&t, KU_WRITE_EMPTY, &call);
    int fd = -1;
    if (!err) {
        fd = t.kind == KU_TARGET_STDOUT ? dup(STDOUT_FILENO)
                                         : ku_open_write(held->name.c_str(), &t, KU_WRITE_EMPTY,
                                                         &call);
        if (fd < 0)
            err = errno ? errno : EIO;
    }
    if (err) {
        held->dropped = true;  // the name cannot take it
        zrv_fatal(err, nullptr, "fopen", held->name.c_str());
    }
    held->fd = fd;
    held->committed = true;
    if (!write_all(fd, held->text.data(), held->text.size()))
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "logfile");
    std::string().swap(held->text);
}

void ku_held_log_drop(FILE* log)
{
    if (log && log == current_stream && !current->committed)
        current->dropped = true;
}
