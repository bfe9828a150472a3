// Forced into every library source of the fuzz build: a call of exit becomes
// a C++ exception that the fuzz target catches, so that one input's syntax
// report ends that input (unwinding its buffers and files) instead of the
// fuzzing process. The library sources themselves are unchanged.
#ifndef ZORAVY_FUZZ_EXIT_AS_THROW_H
#define ZORAVY_FUZZ_EXIT_AS_THROW_H

#include <cstdlib>

[[noreturn]] void zrv_fuzz_exit(int status);
namespace std {
using ::zrv_fuzz_exit;
}
#define exit zrv_fuzz_exit

#endif
