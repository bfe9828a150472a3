// The drift lanes (drift_lanes.h) compiled for AVX-512: 8 bodies at a time.
// Everything included before the target keeps the baseline
// instructions; the kernel after it takes the wider ones.
#include "kepler/internal.h"
#include "support/lanes_target.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

ZRV_TARGET_BEGIN("avx512f,avx512dq,avx512vl")
#include "kepler/drift_lanes.h"

unsigned drift8_avx512(double* x, double* dx, double* v, double* dv, const double* gm,
                       const double* pn, const double* step, int count)
{
    return drift_lanes<8>(x, dx, v, dv, gm, pn, step, count);
}
ZRV_TARGET_END
#endif
