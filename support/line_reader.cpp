// Continued-line reader: one logical line from a stream, physical lines joined
// at a backslash before the newline, into the caller's buffer or a growing one
// of its own. Also a small command-line option scanner of the classic kind.
#include "support/support.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

char* ku_read_line(char* buffer, long n, FILE* stream)
{
    const bool owned = n < 0;
    size_t size;
    if (owned) {
        // -n without overflow for the most negative long.
        size = (size_t)(-(n + 1)) + 1;
        buffer = static_cast<char*>(std::malloc(size));
        if (!buffer) {
            errno = ENOMEM;
            return nullptr;
        }
    } else {
        if (!buffer)
            return nullptr;
        size = (size_t)n;
        if (size < 2) {
            // Room for the terminator at most: no character could ever be
            // returned, and a caller looping over lines would never advance.
            if (size == 1)
                buffer[0] = '\0';
            errno = EINVAL;
            return nullptr;
        }
    }

    size_t len = 0;
    int prev = EOF;
    bool full = false;
    bool read_any = false;
    for (;;) {
        if (len + 2 > size) {  // one byte is kept for the terminator
            if (!owned) {
                full = true;
                break;
            }
            size_t grown = size + size / 2 + 1;
            char* bigger = grown > size ? static_cast<char*>(std::realloc(buffer, grown))
                                        : nullptr;
            if (!bigger) {
                std::free(buffer);
                errno = ENOMEM;
                return nullptr;
            }
            buffer = bigger;
            size = grown;
        }
        int c = std::getc(stream);
        if (c == EOF)
            break;
        read_any = true;
        if (c == '\n' && prev == '\\') {
            // A continued line: the backslash goes, the newline is not kept,
            // and a newline right after it ends the line.
            len--;
            prev = c;
            continue;
        }
        buffer[len++] = (char)c;
        prev = c;
        if (c == '\n')
            break;
    }
    buffer[len] = '\0';
    if (read_any || full)
        return buffer;
    if (owned)
        std::free(buffer);
    return nullptr;
}

int ku_opterr = 1;
int ku_optind = 1;
int ku_optopt = 0;
char* ku_optarg = nullptr;

// Position of the next option character within argv[ku_optind].
static int scan_pos = 1;

// Moves to the next character, or to the next argument when this one is done.
static void advance(char* const* argv)
{
    if (argv[ku_optind][++scan_pos] == '\0') {
        ku_optind++;
        scan_pos = 1;
    }
}

int32_t ku_getopt(int argc, char* const* argv, const char* optstring)
{
    if (scan_pos == 1) {
        if (ku_optind >= argc || argv[ku_optind][0] != '-' ||
            argv[ku_optind][1] == '\0')
            return -1;
        if (std::strcmp(argv[ku_optind], "--") == 0) {
            ku_optind++;
            return -1;
        }
    }
    int c = (unsigned char)argv[ku_optind][scan_pos];
    ku_optopt = c;
    const char* option_def = c == ':' || c == '\0' ? nullptr : std::strchr(optstring, c);
    if (!option_def) {
        if (ku_opterr)
            std::fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
        advance(argv);
        return '?';
    }
    if (option_def[1] == ':') {
        if (argv[ku_optind][scan_pos + 1] != '\0') {
            ku_optarg = &argv[ku_optind][scan_pos + 1];
            ku_optind++;
        } else if (ku_optind + 1 < argc) {
            ku_optarg = argv[ku_optind + 1];
            ku_optind += 2;
        } else {
            // Past the argument that lacked its value, so that a caller's
            // loop goes on to the end instead of meeting it again.
            if (ku_opterr)
                std::fprintf(stderr, "%s: option requires an argument -- %c\n",
                             argv[0], c);
            ku_optind++;
            scan_pos = 1;
            return '?';
        }
        scan_pos = 1;
        return c;
    }
    ku_optarg = nullptr;
    advance(argv);
    return c;
}
