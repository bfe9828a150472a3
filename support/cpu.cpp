// What the processor offers beyond the baseline instruction set, asked once.
// Code with wider vector paths checks here before it takes them.
#include "support/support.h"

#if defined(__x86_64__) || defined(__i386__)
bool ku_cpu_has_avx(void)
{
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return avx;
}

bool ku_cpu_has_avx2_fma(void)
{
    static const bool avx2_fma = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                           __builtin_cpu_supports("fma"));
    return avx2_fma;
}

bool ku_cpu_has_avx512(void)
{
    static const bool avx512 =
        (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                   __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512vl"));
    return avx512;
}
#else
bool ku_cpu_has_avx(void) { return false; }
bool ku_cpu_has_avx2_fma(void) { return false; }
bool ku_cpu_has_avx512(void) { return false; }
#endif
