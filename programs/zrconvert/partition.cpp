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
static size_t lone_percent(const char* pattern, size_t from)
{
    size_t i = from;
    while (pattern[i] != '\0') {
        if (pattern[i] == '%') {
            if (pattern[i + 1] != '%')
                return i;
            i += 2;
        } else {
            i++;
        }
    }
    return i;
}

void check_spec(const char* pattern)
{
    if (std::strlen(pattern) > PATTERN_NAME_MAX)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", pattern);
    size_t i = lone_percent(pattern, 0);
    if (pattern[i] == '\0')
        util_fail(EINVAL, nullptr, "check_spec", pattern);
    // Flags and a field width only: a second '%' here ("%5%d") would be a
    // conversion of its own that prints no number, and every column would
    // then go to one file.
    i++;
    while (pattern[i] != '\0' && std::strchr("+-0123456789 ", pattern[i]))
        i++;
    if (pattern[i] == '\0' || !std::strchr("diouxX", pattern[i]))
        util_fail(EINVAL, nullptr, "check_spec", pattern);
    if (pattern[lone_percent(pattern, i + 1)] != '\0')
        util_fail(EINVAL, nullptr, "check_spec", pattern);
    // A field width can make the names longer than any file name.
    int longest = std::snprintf(nullptr, 0, pattern, ORDER_MAX);
    if (longest < 0 || longest > PATTERN_NAME_MAX)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", pattern);
}

void column_file_name(char* name, size_t size, const char* pattern, int32_t k)
{
    int n = std::snprintf(name, size, pattern, (int)k);
    if (n < 0 || (size_t)n >= size)
        util_fail(ENAMETOOLONG, nullptr, "check_spec", pattern);
}
