// Opening a data file: always in binary mode, with "-" standing for standard
// input or output; a file that cannot be opened ends the program.
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>
#include <string>

FILE* open_datafile(const char* name, const char* mode)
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
    FILE* fp = std::fopen(name, binary_mode.c_str());
    if (!fp)
        zrv_error(errno, nullptr, "fopen", name);
    return fp;
}
