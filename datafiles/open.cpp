// Opening, syncing and closing a data file: always in binary mode, with "-"
// standing for standard input or output. open_datafile ends the program when
// a file cannot be opened; the run's writers use the quiet form and decide.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

bool name_taken(const char* name, struct stat* st)
{
    struct stat own;
    if (stat(name, st ? st : &own) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    zrv_fatal(errno ? errno : EIO, nullptr, "stat", name);
}

FILE* open_data_stream(const char* name, const char* mode)
{
    if (!name)
        return nullptr;
    if (mode[0] == 'r') {
        if (ku_is_dash(name))
            return stdin;
        std::string binary_mode = "rb";
        binary_mode += mode + 1;
        return std::fopen(name, binary_mode.c_str());
    }
    // What the name reaches decides how it is opened: standard output is
    // written through its stream, a device or pipe where it stands.
    const int way = mode[0] == 'a' ? KU_WRITE_APPEND : KU_WRITE_EMPTY;
    ku_target t;
    const char* call = nullptr;
    int err = ku_write_target(name, way, true, &t, &call);
    if (err) {
        errno = err;
        return nullptr;
    }
    int fd = ku_open_write(name, &t, way, &call);
    if (fd < 0)
        return nullptr;
    if (fd == STDOUT_FILENO)
        return stdout;
    FILE* fp = fdopen(fd, way == KU_WRITE_APPEND ? "a" : "w");
    if (!fp) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

FILE* open_datafile(const char* name, const char* mode)
{
    FILE* fp = open_data_stream(name, mode);
    if (!fp && name)
        zrv_fatal(errno ? errno : EIO, nullptr, "fopen", name);
    return fp;
}

void close_data_stream(FILE* fp, const char* name)
{
    errno = 0;
    bool standard = fp == stdout || fp == stdin;
    // A buffered write that fails (a full disk, a lost network file system)
    // shows only here, so the result decides whether the data are safe.
    int failed = standard ? std::fflush(fp) : std::fclose(fp);
    if (failed)
        zrv_fatal(errno ? errno : EIO, nullptr, standard ? "fflush" : "fclose", name);
}

void sync_data_stream(FILE* fp, const char* name)
{
    const char* call;
    int err = ku_sync_stream(fp, &call);
    if (err)
        zrv_fatal(err, nullptr, call, name);
}

void sync_data_file(const char* name)
{
    ku_target t;
    const char* call = nullptr;
    int err = ku_write_target(name, KU_WRITE_APPEND, true, &t, &call);
    if (err == ENOENT)
        return;  // its folder removed since it was written: nothing left to keep
    if (err)
        zrv_fatal(err, nullptr, call, name);
    // Standard output, devices and pipes keep nothing on a disk.
    if (t.kind != KU_TARGET_FILE || !t.exists)
        return;
    int fd = open(t.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;  // removed since it was written: nothing left to keep
        zrv_fatal(errno ? errno : EIO, nullptr, "open", name);
    }
    err = ku_sync_file(fd);
    close(fd);
    if (err)
        zrv_fatal(err, nullptr, "fsync", name);
}
