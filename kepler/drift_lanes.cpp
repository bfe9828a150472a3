// Kepler drifts of several bodies side by side in vector lanes
// (drift_lanes.h), in the widest lanes the processor has. A body the lanes
// hand back (a long step, an unconverged iteration, a value that is not
// finite) and every body under the tiptoe adjustment is drifted by the
// single-body code, so every body ends with the single-body drift's bits.
#include "kepler/drift_lanes.h"
#include "kepler/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

namespace {

unsigned drift2(double* x, double* dx, double* v, double* dv, const double* gm,
                const double* pn, const double* step, int count)
{
    return drift_lanes<2>(x, dx, v, dv, gm, pn, step, count);
}

// One body as the single-body drifts do it.
void drift1(double* x, double* dx, double* v, double* dv, double gm, double pn, double step)
{
    if (dx)
        kepler_step_general(x, dx, v, dv, nullptr, nullptr, nullptr, gm, pn, 0.0, step);
    else
        kepler_raw_pnstep(x, v, gm, pn, step);
}

// Bodies first .. first+count-1 (count at most the kernel's lanes) in one
// set of lanes; bodies the lanes hand back take the single-body drift.
void lanes_block(unsigned (*kernel)(double*, double*, double*, double*, const double*,
                                    const double*, const double*, int),
                 double* x, double* dx, double* v, double* dv, int first, int count,
                 const double* gm, const double* pn, const double* step)
{
    const unsigned left = kernel(x + 3 * first, dx ? dx + 3 * first : nullptr, v + 3 * first,
                                 dx ? dv + 3 * first : nullptr, gm + first, pn + first,
                                 step + first, count);
    for (int l = 0; l < count; l++) {
        if (!(left & (1u << l)))
            continue;
        const int k = first + l;
        drift1(x + 3 * k, dx ? dx + 3 * k : nullptr, v + 3 * k, dx ? dv + 3 * k : nullptr,
               gm[k], pn[k], step[k]);
    }
}

}  // namespace

void drift_block_width(int width, double* x, double* dx, double* v, double* dv, int n,
                       const double* gm, const double* pn, const double* step)
{
    if (kepler_tiptoe)
        width = 1;
    // Lanes cost about the same whether full or not: five to eight bodies
    // take eight lanes, three or four take four, two take two, one takes the
    // single-body drift.
    int k = 0;
#if ZRV_X86_LANES
    if (width >= 8 && ku_cpu_has_avx512())
        for (; n - k >= 5; k += 8)
            lanes_block(drift8_avx512, x, dx, v, dv, k, n - k < 8 ? n - k : 8, gm, pn, step);
    if (width >= 4 && ku_cpu_has_avx())
        for (; n - k >= 3; k += 4)
            lanes_block(drift4_avx, x, dx, v, dv, k, n - k < 4 ? n - k : 4, gm, pn, step);
#endif
    if (width >= 2)
        for (; n - k >= 2; k += 2)
            lanes_block(drift2, x, dx, v, dv, k, 2, gm, pn, step);
    for (; k < n; k++)
        drift1(x + 3 * k, dx ? dx + 3 * k : nullptr, v + 3 * k, dx ? dv + 3 * k : nullptr, gm[k],
               pn[k], step[k]);
}

void kepler_drift_block(double* x, double* dx, double* v, double* dv, int n, const double* gm,
                        const double* pn, const double* step)
{
    drift_block_width(8, x, dx, v, dv, n, gm, pn, step);
}
