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

// ---- Text-to-image renderer --------------------------------------------------

// Renders one line of text as a white-on-black raw PPM file through gs and the
// netpbm tools: the image height of the size class used (1..5; any other value
// chooses by width), or -1 when the temporary file, its writing or any of the
// tools failed. The width limit (output pixels) is capped at 680; offset pads
// on the left (positive) or the right (negative).
int32_t ku_text_to_ppm(const char* outname, const char* text, int32_t cls,
                       int32_t width_limit, int32_t offset);

// ---- Timing ------------------------------------------------------------------
// CPU and wall-clock readings for the run's progress and time reports. Every
// reading that fails gives -1.0; none of these functions reports.

// Seconds of the time of day: (seconds & 0x7fffffff) + microseconds * 1e-6.
double ku_wall_time(void);
// User, system and user-plus-system CPU seconds of the process.
double ku_user_time(void);
double ku_system_time(void);
double ku_cpu_time(void);
// Clock ticks per second of the process times.
int32_t ku_clock_ticks(void);
// Sleeps the whole seconds, then busy-waits the fraction; nothing for s <= 0.
void ku_sleep(double seconds);
// CPU seconds per call of f, sampled over [a, b) (or the rectangle
// [a1, b1) x [a2, b2)) on finer grids until a round takes tmin seconds, less
// the cost of the bare sampling loop. The ranges must not be empty.
double ku_time_func1(double (*f)(double), double a, double b, double tmin);
double ku_time_func2(double (*f)(double, double), double a1, double b1,
                     double a2, double b2, double tmin);

#endif
