// Lanes of doubles for the kernels that run one formula on several values
// side by side (the Kepler drifts of several bodies, the pair sums of
// several bodies). Sums, products, quotients and square roots round in a
// lane exactly as alone, so a kernel written on these types gives, lane by
// lane, the bits of its scalar form. The kernels are compiled per
// instruction set with target attributes and chosen at run time
// (ku_cpu_has_avx, ku_cpu_has_avx512), and flattened: every helper here is
// inlined into them, so no vector crosses a call. (The square roots of the
// wider lanes carry their own target, which a helper without it could not
// take in; flattening takes them straight into the kernel.)
#ifndef ZORAVY_SUPPORT_VECTOR_LANES_H
#define ZORAVY_SUPPORT_VECTOR_LANES_H

#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZRV_X86_LANES 1
#endif

// Eight lanes hold vectors wider than the baseline ABI passes; they never
// cross a call (above), so its note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Lanes of doubles and the masks their comparisons give (all bits set in a
// true lane).
template <int L> struct lanes;
template <> struct lanes<8> {
    typedef double V __attribute__((vector_size(64)));
    typedef int64_t M __attribute__((vector_size(64)));
};
template <> struct lanes<4> {
    typedef double V __attribute__((vector_size(32)));
    typedef int64_t M __attribute__((vector_size(32)));
};
template <> struct lanes<2> {
    typedef double V __attribute__((vector_size(16)));
    typedef int64_t M __attribute__((vector_size(16)));
};

template <int L>
inline __attribute__((always_inline)) bool any(typename lanes<L>::M m)
{
    bool a = false;
    for (int l = 0; l < L; l++)
        a = a || m[l] != 0;
    return a;
}

template <int L>
inline __attribute__((always_inline)) typename lanes<L>::V magnitude(typename lanes<L>::V a)
{
    typedef typename lanes<L>::V V;
    typedef typename lanes<L>::M M;
    return (V)((M)a & INT64_MAX);
}

// Square roots of the lanes. The vector instruction rounds each lane as the
// scalar square root does; the library calls that the scalar form keeps for
// error reporting would cost more than the roots themselves.
#if ZRV_X86_LANES
inline __attribute__((always_inline)) lanes<2>::V root(lanes<2>::V a)
{
    return (lanes<2>::V)_mm_sqrt_pd((__m128d)a);
}

inline __attribute__((target("avx"))) lanes<4>::V root(lanes<4>::V a)
{
    return (lanes<4>::V)_mm256_sqrt_pd((__m256d)a);
}

inline __attribute__((target("avx512f"))) lanes<8>::V root(lanes<8>::V a)
{
    // Every lane taken; the masked form names no undefined source.
    return (lanes<8>::V)_mm512_mask_sqrt_pd((__m512d)a, (__mmask8)0xff, (__m512d)a);
}
#else
inline lanes<2>::V root(lanes<2>::V a)
{
    lanes<2>::V r;
    for (int l = 0; l < 2; l++)
        r[l] = std::sqrt(a[l]);
    return r;
}
#endif

#endif
