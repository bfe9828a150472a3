// The per-pair factors of the force sums, many at a time in vector lanes.
// Square roots, divisions, products and fused multiply-adds round in a lane
// exactly as alone, so every path below gives the bits of the plain scalar
// formula; the widest path the processor has is chosen once, at run time,
// and a portable twin of each kernel takes the path every processor has.
#include "core/internal.h"
#include "support/support.h"

#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZRV_X86_LANES 1
#endif

namespace {

// 2^27 + 1: splits a double into two halves whose products are exact.
const double SPLIT = 134217729.0;

// a·b = p + e exactly (Dekker's product), as a correctly rounded fma leaves
// it: e = fma(a, b, -p).
inline void two_product(double a, double b, double* p, double* e)
{
    *p = a * b;
    double c = SPLIT * a;
    double ah = c - (c - a);
    double al = a - ah;
    c = SPLIT * b;
    double bh = c - (c - b);
    double bl = b - bh;
    *e = ((ah * bh - *p) + ah * bl + al * bh) + al * bl;
}

// 1/sqrt(r2) to about the last bit: the estimate from the square root,
// corrected by the series of (1 + e)^(-1/2) in its residual e = r2·y² - 1,
// which is formed from exact products so that it is not lost in rounding.
inline double rsqrt_accurate(double r2)
{
    double y = 1.0 / std::sqrt(r2);
    double q, qe, w, we;
    two_product(y, y, &q, &qe);
    two_product(r2, q, &w, &we);
    double e = (w - 1.0) + (we + r2 * qe);
    return y - y * (e * (0.5 - 0.375 * e));
}

#if ZRV_X86_LANES
__attribute__((target("avx"))) void inverse_cubes_avx(double* s, const double* d0,
                                                      const double* d1, const double* d2, int n,
                                                      double g)
{
    const __m256d gg = _mm256_set1_pd(g);
    int k = 0;
    for (; k + 3 < n; k += 4) {
        __m256d a = _mm256_loadu_pd(d0 + k), b = _mm256_loadu_pd(d1 + k),
                c = _mm256_loadu_pd(d2 + k);
        __m256d r2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)),
                                   _mm256_mul_pd(c, c));
        _mm256_storeu_pd(s + k, _mm256_div_pd(gg, _mm256_mul_pd(r2, _mm256_sqrt_pd(r2))));
    }
    for (; k < n; k++)
        s[k] = inverse_cube(d0[k], d1[k], d2[k], g);
}

__attribute__((target("avx2,fma"))) void rsqrt_accurate_avx2(double* out, const double* r2,
                                                              int n)
{
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5),
                  three_eighths = _mm256_set1_pd(0.375);
    int k = 0;
    for (; k + 3 < n; k += 4) {
        __m256d r = _mm256_loadu_pd(r2 + k);
        __m256d y = _mm256_div_pd(one, _mm256_sqrt_pd(r));
        __m256d q = _mm256_mul_pd(y, y);
        __m256d qe = _mm256_fmsub_pd(y, y, q);
        __m256d w = _mm256_mul_pd(r, q);
        __m256d we = _mm256_fmsub_pd(r, q, w);
        __m256d e = _mm256_add_pd(_mm256_sub_pd(w, one), _mm256_add_pd(we, _mm256_mul_pd(r, qe)));
        __m256d corr = _mm256_mul_pd(e, _mm256_sub_pd(half, _mm256_mul_pd(three_eighths, e)));
        _mm256_storeu_pd(out + k, _mm256_sub_pd(y, _mm256_mul_pd(y, corr)));
    }
    for (; k < n; k++)
        out[k] = rsqrt_accurate(r2[k]);
}

#endif

}  // namespace

void inverse_cubes_portable(double* s, const double* d0, const double* d1, const double* d2,
                            int n, double g)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128d gg = _mm_set1_pd(g);
    for (; k + 1 < n; k += 2) {
        __m128d a = _mm_loadu_pd(d0 + k), b = _mm_loadu_pd(d1 + k), c = _mm_loadu_pd(d2 + k);
        __m128d r2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b)), _mm_mul_pd(c, c));
        _mm_storeu_pd(s + k, _mm_div_pd(gg, _mm_mul_pd(r2, _mm_sqrt_pd(r2))));
    }
#endif
    for (; k < n; k++)
        s[k] = inverse_cube(d0[k], d1[k], d2[k], g);
}

void inverse_cubes(double* s, const double* d0, const double* d1, const double* d2, int n,
                   double g)
{
#if ZRV_X86_LANES
    if (ku_cpu_has_avx()) {
        inverse_cubes_avx(s, d0, d1, d2, n, g);
        return;
    }
#endif
    inverse_cubes_portable(s, d0, d1, d2, n, g);
}

void rsqrt_accurate_portable(double* out, const double* r2, int n)
{
    for (int k = 0; k < n; k++)
        out[k] = rsqrt_accurate(r2[k]);
}

void rsqrt_accurate_lanes(double* out, const double* r2, int n)
{
#if ZRV_X86_LANES
    if (ku_cpu_has_avx2_fma()) {
        rsqrt_accurate_avx2(out, r2, n);
        return;
    }
#endif
    rsqrt_accurate_portable(out, r2, n);
}
