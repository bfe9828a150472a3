// The drift lanes (drift_lanes.h) compiled for AVX: 4 bodies at a time.
// Everything included before the target pragma keeps the baseline
// instructions; the kernel after it takes the wider ones.
#include "kepler/internal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC target("avx")
#include "kepler/drift_lanes.h"

unsigned drift4_avx(double* x, double* dx, double* v, double* dv, const double* gm,
                    const double* pn, const double* step, int count)
{
    return drift_lanes<4>(x, dx, v, dv, gm, pn, step, count);
}
#endif
