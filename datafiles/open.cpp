// Opening and closing a data file: always in binary mode, with "-" standing
// for standard input or output. open_datafile ends the program when a file
// cannot be opened; the run's writers use the quiet form and decide.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cerrno>
#include <string>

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
        zrv_error(errno, nullptr, "fopen", name);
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
        zrv_error(errno ? errno : EIO, nullptr, standard ? "fflush" : "fclose", name);
}
