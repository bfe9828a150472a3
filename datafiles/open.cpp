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

FILE* open_data_stream(const char* name, const char* mode)
{
    if (!name)
        return nullptr;
    if (name[0] == '-' && name[1] == '\0')
        return mode[0] == 'r' ? stdin : stdout;
    std::string binary_mode;
    if (mode[0] != '\0') {
        binary_mode += mode[0];
        binary_mode += 'b';
        binary_mode += mode + 1;
    }
    return std::fopen(name, binary_mode.c_str());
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
    if (name[0] == '-' && name[1] == '\0')
        return;
    // Without blocking: a pipe under the name would wait for a writer.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;  // removed since it was written: nothing left to keep
        zrv_fatal(errno ? errno : EIO, nullptr, "open", name);
    }
    int err = ku_sync_file(fd);
    close(fd);
    if (err)
        zrv_fatal(err, nullptr, "fsync", name);
}
