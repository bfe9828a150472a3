// Free-format number scanning for data-file headers and Text records: one
// white-space separated field at a time, read in full and converted in full,
// so that a damaged field is refused instead of half read.
#include "datafiles/internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

// Characters are taken with getc_unlocked: every program is single-threaded
// and a stream is never shared between threads.

// Longest field taken as a number; our writers never come near it.
enum { FIELD_MAX = 400 };

static bool is_blank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' ||
           ch == '\f';
}

// Reads the next field into buf (terminated). The character ending the field
// goes back on the stream.
static int read_field(FILE* fp, char* buf, bool skip_comments)
{
    int ch = getc_unlocked(fp);
    for (;;) {
        while (is_blank(ch))
            ch = getc_unlocked(fp);
        if (ch != '#' || !skip_comments)
            break;
        while (ch != '\n' && ch != EOF)
            ch = getc_unlocked(fp);
    }
    if (ch == EOF)
        return ferror(fp) ? SCAN_ERROR : SCAN_END;
    int len = 0;
    bool too_long = false;
    while (ch != EOF && !is_blank(ch)) {
        if (len < FIELD_MAX)
            buf[len++] = (char)ch;
        else
            too_long = true;
        ch = getc_unlocked(fp);
    }
    buf[len] = '\0';
    if (ch != EOF)
        ungetc(ch, fp);
    else if (ferror(fp))
        return SCAN_ERROR;
    return too_long ? SCAN_BAD : SCAN_OK;
}

int scan_double(FILE* fp, double* value, bool skip_comments)
{
    char buf[FIELD_MAX + 1];
    int status = read_field(fp, buf, skip_comments);
    if (status != SCAN_OK)
        return status;
    // Overflow and underflow are values (inf, subnormals), not failures:
    // keep the caller's errno as it was.
    int saved = errno;
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    errno = saved;
    if (end == buf || *end != '\0')
        return SCAN_BAD;
    *value = v;
    return SCAN_OK;
}

int scan_int(FILE* fp, int32_t* value)
{
    char buf[FIELD_MAX + 1];
    int status = read_field(fp, buf, false);
    if (status != SCAN_OK)
        return status;
    int saved = errno;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(buf, &end, 10);
    bool range = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    errno = saved;
    if (end == buf || *end != '\0' || range)
        return SCAN_BAD;
    *value = (int32_t)v;
    return SCAN_OK;
}

int scan_errno(int status)
{
    switch (status) {
    case SCAN_OK:
        return 0;
    case SCAN_END:
        return ENODATA;
    case SCAN_BAD:
        return EINVAL;
    default:
        return errno ? errno : EIO;
    }
}

void skip_line(FILE* fp, bool comments)
{
    for (;;) {
        int ch = getc_unlocked(fp);
        while (ch != '\n' && ch != EOF)
            ch = getc_unlocked(fp);
        if (ch == EOF || !comments)
            return;
        ch = getc_unlocked(fp);
        if (ch != '#') {
            if (ch != EOF)
                ungetc(ch, fp);
            return;
        }
    }
}
