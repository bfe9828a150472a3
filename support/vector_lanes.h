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

// Moving lanes to and from memory. A set of `count` triples p[3l], p[3l+1],
// p[3l+2] (a body's three components) goes to three lanes vectors, one per
// component, and back; `count` consecutive values to one. Lanes from
// `count` on read as zeros and are never written.
template <class V>
inline __attribute__((always_inline)) void load_triples(V c[3], const double* p, int count)
{
    for (int d = 0; d < 3; d++)
        c[d] = V{};
    for (int l = 0; l < (int)(sizeof(V) / sizeof(double)) && l < count; l++)
        for (int d = 0; d < 3; d++)
            c[d][l] = p[3 * l + d];
}

template <class V>
inline __attribute__((always_inline)) void store_triples(double* p, const V c[3], int count)
{
    for (int l = 0; l < (int)(sizeof(V) / sizeof(double)) && l < count; l++)
        for (int d = 0; d < 3; d++)
            p[3 * l + d] = c[d][l];
}

template <class V>
inline __attribute__((always_inline)) void load_values(V* c, const double* p, int count)
{
    *c = V{};
    for (int l = 0; l < (int)(sizeof(V) / sizeof(double)) && l < count; l++)
        (*c)[l] = p[l];
}

#if ZRV_X86_LANES
// Eight lanes: three (masked) vector loads or stores and two two-source
// permutations per vector, rather than a store and a load per value.
inline __attribute__((target("avx512f"))) __mmask8 first_of_eight(int n)
{
    return n >= 8 ? (__mmask8)0xff : n <= 0 ? (__mmask8)0 : (__mmask8)((1u << n) - 1);
}

inline __attribute__((target("avx512f"))) void load_triples(lanes<8>::V c[3], const double* p,
                                                           int count)
{
    // Component d of lane l is element 3l + d: from the first two vectors,
    // then the third.
    alignas(64) static const int64_t from_ab[3][8] = {
        {0, 3, 6, 9, 12, 15, 0, 0}, {1, 4, 7, 10, 13, 0, 0, 0}, {2, 5, 8, 11, 14, 0, 0, 0}};
    alignas(64) static const int64_t with_c[3][8] = {
        {0, 1, 2, 3, 4, 5, 10, 13}, {0, 1, 2, 3, 4, 8, 11, 14}, {0, 1, 2, 3, 4, 9, 12, 15}};
    const int n = 3 * count;
    const __m512d a = _mm512_maskz_loadu_pd(first_of_eight(n), p);
    const __m512d b = _mm512_maskz_loadu_pd(first_of_eight(n - 8), p + 8);
    const __m512d e = _mm512_maskz_loadu_pd(first_of_eight(n - 16), p + 16);
    for (int d = 0; d < 3; d++) {
        __m512d t = _mm512_permutex2var_pd(a, _mm512_load_si512(from_ab[d]), b);
        c[d] = (lanes<8>::V)_mm512_permutex2var_pd(t, _mm512_load_si512(with_c[d]), e);
    }
}

inline __attribute__((target("avx512f"))) void store_triples(double* p, const lanes<8>::V c[3],
                                                            int count)
{
    // Element 8k + i is component d of lane l, 3l + d = 8k + i: first from
    // the x and y vectors, then the z vector.
    alignas(64) static const int64_t from_xy[3][8] = {
        {0, 8, 0, 1, 9, 0, 2, 10}, {0, 3, 11, 0, 4, 12, 0, 5}, {13, 0, 6, 14, 0, 7, 15, 0}};
    alignas(64) static const int64_t with_z[3][8] = {
        {0, 1, 8, 3, 4, 9, 6, 7}, {10, 1, 2, 11, 4, 5, 12, 7}, {0, 13, 2, 3, 14, 5, 6, 15}};
    const int n = 3 * count;
    for (int k = 0; k < 3; k++) {
        __m512d t = _mm512_permutex2var_pd((__m512d)c[0], _mm512_load_si512(from_xy[k]),
                                           (__m512d)c[1]);
        t = _mm512_permutex2var_pd(t, _mm512_load_si512(with_z[k]), (__m512d)c[2]);
        _mm512_mask_storeu_pd(p + 8 * k, first_of_eight(n - 8 * k), t);
    }
}

inline __attribute__((target("avx512f"))) void load_values(lanes<8>::V* c, const double* p,
                                                          int count)
{
    *c = (lanes<8>::V)_mm512_maskz_loadu_pd(first_of_eight(count), p);
}
#endif

#endif
