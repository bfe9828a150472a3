// Support library: error reporting, and (as they are added) the version
// banner, timing, the continued-line reader and the ODE solvers.
#ifndef ZORAVY_SUPPORT_H
#define ZORAVY_SUPPORT_H

#include <cstdint>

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

#endif
