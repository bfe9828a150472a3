// The kick's pair sums of R rows side by side in vector lanes, written
// once and compiled per instruction set: lanes.cpp takes it with the
// baseline instructions, pair_lanes_avx.cpp and pair_lanes_avx512.cpp under
// a target placed before this header, so that the template and the lane
// helpers it calls are compiled for their instructions (no vector then
// crosses a call between code of different instruction sets, which one of
// the compilers refuses). Sums, products, quotients and square roots round
// in a lane exactly as alone, so every width gives the bits of the
// one-by-one sums.
#ifndef ZORAVY_CORE_PAIR_LANES_H
#define ZORAVY_CORE_PAIR_LANES_H

#include "support/vector_lanes.h"

namespace {

// Rows i0 .. i0+R-1 against their common partners 1 .. jc-1, jc =
// min(i0, NH), one row a lane. A row's sum runs over its partners in order
// in its lane; each partner takes its R opposite increments in row order.
// Every element thus sees the additions of the one-by-one order.
template <int R>
inline __attribute__((always_inline)) void pair_rows_lanes(double* dv, const double* x,
                                                           const double* m, int i0, int NH,
                                                           double g)
{
    typedef typename lanes<R>::V V;
    V X0, X1, X2, MI, A0, A1, A2;
    for (int l = 0; l < R; l++) {
        const int i = i0 + l;
        X0[l] = x[3 * i];
        X1[l] = x[3 * i + 1];
        X2[l] = x[3 * i + 2];
        A0[l] = dv[3 * i];
        A1[l] = dv[3 * i + 1];
        A2[l] = dv[3 * i + 2];
        MI[l] = m[i];
    }
    const int jc = i0 < NH ? i0 : NH;
    for (int j = 1; j < jc; j++) {
        const double* xj = x + 3 * j;
        V d0 = xj[0] - X0, d1 = xj[1] - X1, d2 = xj[2] - X2;
        V r2 = d0 * d0 + d1 * d1 + d2 * d2;
        V s = g / (r2 * root(r2));
        V si = s * m[j], sj = s * MI;
        A0 += si * d0;
        A1 += si * d1;
        A2 += si * d2;
        V t0 = sj * d0, t1 = sj * d1, t2 = sj * d2;
        double* dvj = dv + 3 * j;
        double c0 = dvj[0], c1 = dvj[1], c2 = dvj[2];
        for (int l = 0; l < R; l++) {
            c0 -= t0[l];
            c1 -= t1[l];
            c2 -= t2[l];
        }
        dvj[0] = c0;
        dvj[1] = c1;
        dvj[2] = c2;
    }
    for (int l = 0; l < R; l++) {
        const int i = i0 + l;
        dv[3 * i] = A0[l];
        dv[3 * i + 1] = A1[l];
        dv[3 * i + 2] = A2[l];
    }
}

}  // namespace

#endif
