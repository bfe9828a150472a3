// Support library: error reporting, and (as they are added) the version
// banner, timing, the continued-line reader and the ODE solvers.
#ifndef ZORAVY_SUPPORT_H
#define ZORAVY_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Library-wide reporter. Prints one line to standard error:
//   "Zoravy Error: <message>" or "OS Error: <strerror(code)>" ("Unknown Error"
//   for code <= 0), then " in <function>()." or ".", then "  [<detail>]".
// Returns only when code is 0; otherwise the process exits with status code.
void zrv_error(int32_t code, const char* message, const char* function,
               const char* detail);

// Second channel for operating-system failures with a source location.
// errnum -1 stands for the current errno. action 0 returns (a warning),
// action > 0 exits with status errnum, action < 0 aborts.
void ku_error_action(int32_t errnum, const char* call, const char* file,
                     int32_t line, int32_t action);

// ---- Version banner ----------------------------------------------------------

// Banner callback of an embedding program or utility: prints its own line(s)
// in front of the version line.
typedef void (*zrv_banner_callback)(FILE* stream, const char* prefix);

// The version line, built on first use and kept for the life of the process.
const char* zrv_version_string();
// Version line, web page and contact, each line starting with prefix.
void zrv_banner(FILE* stream, zrv_banner_callback callback, const char* prefix);
// "<prefix><name>, revision <n>." from an RCS-style "$Revision: n $" text.
void zrv_util_version(FILE* stream, const char* name, const char* rcs_revision,
                      const char* prefix);
const char* zrv_contact_address();
const char* zrv_web_page();
// Compiler date and time as "Mmm dd hh:mm:ss yyyy".
void ku_build_date(char* buffer, size_t size, const char* date, const char* time);

// ---- Continued-line reader and command-line scanner ------------------------

// Reads one logical line: physical lines ending in a backslash are joined (the
// backslash and its newline dropped); the final newline is kept. n >= 0: the
// caller's buffer of n bytes is filled (a full buffer ends the line, the rest
// stays for the next call); a buffer of fewer than 2 bytes holds no character,
// so it gives null with errno EINVAL. n < 0: a buffer of -n bytes is
// allocated and grown as needed; the caller frees it. Null at end of input
// with nothing read, or when an allocation fails (errno ENOMEM).
char* ku_read_line(char* buffer, long n, FILE* stream);

// A small command-line scanner of the classic kind. Its state lives in its
// own variables, apart from the C library's getopt, so that the two never
// disturb each other: ku_opterr (1: print messages), ku_optind (next
// argument, 1 at start), ku_optopt (option character last examined) and
// ku_optarg (argument of the option returned, or null). Returns the option
// character, '?' for an unknown option or a missing argument, -1 at the end.
extern int ku_opterr;
extern int ku_optind;
extern int ku_optopt;
extern char* ku_optarg;
int32_t ku_getopt(int argc, char* const* argv, const char* optstring);

// ---- Text-to-image renderer --------------------------------------------------

// Renders one line of text as a white-on-black raw PPM file through gs and the
// netpbm tools: the image height of the size class used (1..5; any other value
// chooses by width), or -1 when the temporary file, its writing or any of the
// tools failed. The width limit (output pixels) is capped at 680; offset pads
// on the left (positive) or the right (negative).
int32_t ku_text_to_ppm(const char* outname, const char* text, int32_t cls,
                       int32_t width_limit, int32_t offset);

#endif
