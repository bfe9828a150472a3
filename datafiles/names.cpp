// File names of the run's output, state and save files, made from the
// options' printf-style templates with one integer. Formatting is bounded by
// the run's name buffer; a name that does not fit is refused, never cut.
#include "datafiles/exec.h"
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The number of integer conversions in templ (flags, width and precision
// allowed, no length modifier, no '*'), or -1 for any other conversion.
static int integer_conversions(const char* templ)
{
    int count = 0;
    for (const char* p = templ; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0'", *p))
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        if (!*p || !std::strchr("cdiouxX", *p))
            return -1;
        count++;
    }
    return count;
}

void format_name(char* buf, const char* templ, int32_t value)
{
    // The template is a format string from an option file: anything but one
    // integer conversion would read arguments that are not there.
    int conversions = integer_conversions(templ);
    if (conversions < 0 || conversions > 1)
        zrv_fatal(EINVAL, "Invalid file-name template", "format_name", templ);
    int n = std::snprintf(buf, ZRV_NAME_MAX, templ, (int)value);
    if (n < 0 || n >= ZRV_NAME_MAX) {
        buf[0] = '\0';
        zrv_fatal(ENAMETOOLONG, nullptr, "check_length", templ);
    }
}
