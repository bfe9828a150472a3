// The -p file-name pattern of ZRconvert: one printf integer conversion that
// numbers the per-column files. A pattern is checked before it is ever given
// to printf, so that a user's text cannot make it read a missing argument.
#include "programs/zrconvert/zrconvert.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Position of the first '%' at or after from that is not part of a "%%"
// pair, or of the terminating null.
static size_t lone_percent(const char* spec, size_t from)
{
    size_t i = from;
    while (spec[i] != '\0') {
        if (spec[i] == '%') {
            if (spec[i + 1] != '%')
                return i;
            i += 2;
        } else {
            i++;
        }
    }
    return i;
}

void check_spec(const char* spec)
{
    if (std::strlen(spec) > SPEC_NAME_MAX)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", spec);
    size_t i = lone_percent(spec, 0);
    if (spec[i] == '\0')
        util_fail(EINVAL, nullptr, "check_spec", spec);
    // Flags and a field width only: a second '%' here ("%5%d") would be a
    // conversion of its own that prints no number, and every column would
    // then go to one file.
    i++;
    while (spec[i] != '\0' && std::strchr("+-0123456789 ", spec[i]))
        i++;
    if (spec[i] == '\0' || !std::strchr("diouxX", spec[i]))
        util_fail(EINVAL, nullptr, "check_spec", spec);
    if (spec[lone_percent(spec, i + 1)] != '\0')
        util_fail(EINVAL, nullptr, "check_spec", spec);
    // A field width can make the names longer than any file name.
    int longest = std::snprintf(nullptr, 0, spec, ORDER_MAX);
    if (longest < 0 || longest > SPEC_NAME_MAX)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", spec);
}

void column_file_name(char* name, size_t size, const char* spec, int32_t k)
{
    int n = std::snprintf(name, size, spec, (int)k);
    if (n < 0 || (size_t)n >= size)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", spec);
}
