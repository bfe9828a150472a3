// Error reporting: the library-wide reporter zrv_error and the support
// library's located-failure channel ku_error_action. Both write to stderr
// only and ignore failures of that stream.
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void zrv_error(int32_t code, const char* message, const char* function,
               const char* detail)
{
    if (message)
        std::fprintf(stderr, "Zoravy Error: %s", message);
    else
        std::fprintf(stderr, "OS Error: %s",
                     code > 0 ? std::strerror(code) : "Unknown Error");
    if (function)
        std::fprintf(stderr, " in %s().", function);
    else
        std::fputc('.', stderr);
    if (detail)
        std::fprintf(stderr, "  [%s]", detail);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (code != 0)
        std::exit(code);
}

void zrv_fatal(int32_t code, const char* message, const char* function, const char* detail)
{
    zrv_error(code, message, function, detail);
    std::exit(1);  // zrv_error returns only for code 0
}

void ku_error_action(int32_t errnum, const char* call, const char* file,
                     int32_t line, int32_t action)
{
    if (errnum == -1)
        errnum = errno;
    std::fprintf(stderr, "\n%s: %s in %s:%d", action == 0 ? "Warning" : "Error",
                 std::strerror(errnum), file ? file : "??", (int)line);
    if (call)
        std::fprintf(stderr, "  [%s()]\n", call);
    else
        std::fputc('\n', stderr);
    std::fflush(stderr);
    if (action > 0)
        std::exit(errnum);
    if (action < 0)
        std::abort();
}
