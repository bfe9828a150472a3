// The pair lanes (pair_lanes.h) compiled for AVX: rows of 4 at a time.
// Everything included before the target keeps the baseline instructions;
// the kernel after it takes the wider ones.
#include "core/internal.h"
#include "support/lanes_target.h"

#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

ZRV_TARGET_BEGIN("avx")
#include "core/pair_lanes.h"

void pair_rows4_avx(double* dv, const double* x, const double* m, int i0, int NH, double g)
{
    pair_rows_lanes<4>(dv, x, m, i0, NH, g);
}
ZRV_TARGET_END
#endif
