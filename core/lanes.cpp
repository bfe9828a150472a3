// The force sums and their per-pair factors, many at a time in vector
// lanes. Square roots, divisions, products and fused multiply-adds round in
// a lane exactly as alone, so every path below gives the bits of the plain
// scalar formula; the widest path the processor has is chosen once, at run
// time, and a portable twin of each kernel takes the path every processor
// has.
#include "core/internal.h"
#include "support/support.h"
#include "core/pair_lanes.h"
#include "support/vector_lanes.h"

#include <cmath>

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

// The Jacobi term's factors of body k, as the scalar formula forms them.
inline void jacobi_factors_one(jacobi_lanes* J, int k, double g0, double m0)
{
    const double ax = J->ax[k], ay = J->ay[k], az = J->az[k];
    const double bx = J->bx[k], by = J->by[k], bz = J->bz[k];
    double r2 = ax * ax + ay * ay + az * az;
    double r = std::sqrt(r2);
    double g = g0 / (r2 * r);
    double AB = ax * bx + ay * by + az * bz;
    double BB = bx * bx + by * by + bz * bz;
    double q = -(AB - BB / 2.0) / r2;  // 1 + 2q = |A - B|^2 / r^2
    double F = encke_f(q);
    J->c1[k] = g * J->M[k] * (F - J->inner[k]);
    J->c0[k] = g * J->M[k] * (1.0 - F);
    J->gm[k] = g * m0 * J->mb[k];
}

#if ZRV_X86_LANES
__attribute__((target("avx"))) void jacobi_factors_avx(jacobi_lanes* J, int n, double g0,
                                                       double m0)
{
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0),
                  three = _mm256_set1_pd(3.0), four = _mm256_set1_pd(4.0),
                  six = _mm256_set1_pd(6.0), half = _mm256_set1_pd(0.5),
                  sign = _mm256_set1_pd(-0.0), gg = _mm256_set1_pd(g0),
                  mm0 = _mm256_set1_pd(m0);
    int k = 0;
    for (; k + 3 < n; k += 4) {
        __m256d ax = _mm256_loadu_pd(J->ax + k), ay = _mm256_loadu_pd(J->ay + k),
                az = _mm256_loadu_pd(J->az + k), bx = _mm256_loadu_pd(J->bx + k),
                by = _mm256_loadu_pd(J->by + k), bz = _mm256_loadu_pd(J->bz + k);
        __m256d r2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, ax), _mm256_mul_pd(ay, ay)),
                                   _mm256_mul_pd(az, az));
        __m256d g = _mm256_div_pd(gg, _mm256_mul_pd(r2, _mm256_sqrt_pd(r2)));
        __m256d AB = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)),
                                   _mm256_mul_pd(az, bz));
        __m256d BB = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(bx, bx), _mm256_mul_pd(by, by)),
                                   _mm256_mul_pd(bz, bz));
        // -(AB - BB/2)/r2; halving is exact, and the negation flips the
        // sign bit alone, as the scalar minus does.
        __m256d q = _mm256_div_pd(_mm256_xor_pd(sign, _mm256_sub_pd(AB, _mm256_mul_pd(BB, half))),
                                  r2);
        // encke_f(q)
        __m256d w = _mm256_add_pd(one, _mm256_mul_pd(two, q));
        __m256d s3 = _mm256_mul_pd(w, _mm256_sqrt_pd(w));
        __m256d num = _mm256_mul_pd(
            _mm256_mul_pd(two, q),
            _mm256_add_pd(_mm256_add_pd(three, _mm256_mul_pd(six, q)),
                          _mm256_mul_pd(_mm256_mul_pd(four, q), q)));
        __m256d F = _mm256_div_pd(num, _mm256_mul_pd(s3, _mm256_add_pd(one, s3)));
        __m256d gM = _mm256_mul_pd(g, _mm256_loadu_pd(J->M + k));
        _mm256_storeu_pd(J->c1 + k,
                         _mm256_mul_pd(gM, _mm256_sub_pd(F, _mm256_loadu_pd(J->inner + k))));
        _mm256_storeu_pd(J->c0 + k, _mm256_mul_pd(gM, _mm256_sub_pd(one, F)));
        _mm256_storeu_pd(J->gm + k,
                         _mm256_mul_pd(_mm256_mul_pd(g, mm0), _mm256_loadu_pd(J->mb + k)));
    }
    for (; k < n; k++)
        jacobi_factors_one(J, k, g0, m0);
}

// rsqrt_accurate in four lanes, the exact products by fused multiply-add.
__attribute__((target("avx2,fma"))) inline __m256d rsqrt_accurate4(__m256d r)
{
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5),
                  three_eighths = _mm256_set1_pd(0.375);
    __m256d y = _mm256_div_pd(one, _mm256_sqrt_pd(r));
    __m256d q = _mm256_mul_pd(y, y);
    __m256d qe = _mm256_fmsub_pd(y, y, q);
    __m256d w = _mm256_mul_pd(r, q);
    __m256d we = _mm256_fmsub_pd(r, q, w);
    __m256d e = _mm256_add_pd(_mm256_sub_pd(w, one), _mm256_add_pd(we, _mm256_mul_pd(r, qe)));
    __m256d corr = _mm256_mul_pd(e, _mm256_sub_pd(half, _mm256_mul_pd(three_eighths, e)));
    return _mm256_sub_pd(y, _mm256_mul_pd(y, corr));
}

// The same with four lanes, and the last one to three in masked lanes (the
// others at r2 = 1, never stored).
__attribute__((target("avx2,fma"))) void rsqrt_accurate_avx2(double* out, const double* r2,
                                                              int n)
{
    int k = 0;
    for (; k + 3 < n; k += 4)
        _mm256_storeu_pd(out + k, rsqrt_accurate4(_mm256_loadu_pd(r2 + k)));
    if (k < n) {
        const __m256i lanes = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - k),
                                                 _mm256_set_epi64x(3, 2, 1, 0));
        __m256d r = _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_maskload_pd(r2 + k, lanes),
                                     _mm256_castsi256_pd(lanes));
        _mm256_maskstore_pd(out + k, lanes, rsqrt_accurate4(r));
    }
}

// rsqrt_accurate in eight lanes, the exact products by fused multiply-add.
__attribute__((target("avx512f,avx512dq,avx512vl"))) inline __m512d rsqrt_accurate8(__m512d r)
{
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d y = _mm512_div_pd(one, _mm512_mask_sqrt_pd(r, (__mmask8)0xff, r));
    __m512d q = _mm512_mul_pd(y, y);
    __m512d qe = _mm512_fmsub_pd(y, y, q);
    __m512d w = _mm512_mul_pd(r, q);
    __m512d we = _mm512_fmsub_pd(r, q, w);
    __m512d e = _mm512_add_pd(_mm512_sub_pd(w, one), _mm512_add_pd(we, _mm512_mul_pd(r, qe)));
    const __m512d half = _mm512_set1_pd(0.5), three_eighths = _mm512_set1_pd(0.375);
    __m512d corr = _mm512_mul_pd(e, _mm512_sub_pd(half, _mm512_mul_pd(three_eighths, e)));
    return _mm512_sub_pd(y, _mm512_mul_pd(y, corr));
}

// The same with eight lanes, and the last one to seven in masked lanes
// (the others at r2 = 1, never stored).
__attribute__((target("avx512f,avx512dq,avx512vl"))) void rsqrt_accurate_avx512(
    double* out, const double* r2, int n)
{
    for (int k = 0; k < n; k += 8) {
        const __mmask8 lanes = first_of_eight(n - k);
        __m512d r = _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), lanes, r2 + k);
        _mm512_mask_storeu_pd(out + k, lanes, rsqrt_accurate8(r));
    }
}

#endif

}  // namespace

void jacobi_factors_portable(jacobi_lanes* J, int n, double g0, double m0)
{
    for (int k = 0; k < n; k++)
        jacobi_factors_one(J, k, g0, m0);
}

void jacobi_factors(jacobi_lanes* J, int n, double g0, double m0)
{
#if ZRV_X86_LANES
    if (ku_cpu_has_avx()) {
        jacobi_factors_avx(J, n, g0, m0);
        return;
    }
#endif
    jacobi_factors_portable(J, n, g0, m0);
}

void rsqrt_accurate_portable(double* out, const double* r2, int n)
{
    for (int k = 0; k < n; k++)
        out[k] = rsqrt_accurate(r2[k]);
}

void rsqrt_accurate_width(int width, double* out, const double* r2, int n)
{
#if ZRV_X86_LANES
    if (width >= 8 && ku_cpu_has_avx512()) {
        rsqrt_accurate_avx512(out, r2, n);
        return;
    }
    if (width >= 4 && ku_cpu_has_avx2_fma()) {
        rsqrt_accurate_avx2(out, r2, n);
        return;
    }
#endif
    rsqrt_accurate_portable(out, r2, n);
}

void rsqrt_accurate_lanes(double* out, const double* r2, int n)
{
    rsqrt_accurate_width(8, out, r2, n);
}

namespace {

// The pair (i, j), j < i, of the kick's sums: g m_j d/r^3 added to body i,
// g m_i d/r^3 taken from body j, d = x_j - x_i.
inline void pair_one(double* dv, const double* x, const double* m, int i, int j, double g)
{
    const double* xi = x + 3 * i;
    const double* xj = x + 3 * j;
    double d0 = xj[0] - xi[0], d1 = xj[1] - xi[1], d2 = xj[2] - xi[2];
    double s = inverse_cube(d0, d1, d2, g);
    double si = s * m[j], sj = s * m[i];
    double* dvi = dv + 3 * i;
    dvi[0] += si * d0;
    dvi[1] += si * d1;
    dvi[2] += si * d2;
    double* dvj = dv + 3 * j;
    dvj[0] -= sj * d0;
    dvj[1] -= sj * d1;
    dvj[2] -= sj * d2;
}

typedef void (*pair_rows_fn)(double* dv, const double* x, const double* m, int i0, int NH,
                             double g);

void pair_rows2(double* dv, const double* x, const double* m, int i0, int NH, double g)
{
    pair_rows_lanes<2>(dv, x, m, i0, NH, g);
}

}  // namespace

void pair_sums(double* dv, const double* x, const zrv_system* sys, double g, int width)
{
    const int NM = sys->NM, NH = sys->NH;
    const double* m = sys->m;
    // Fixed HWPs pull on no other HWP: only the LWPs' rows remain.
    const int first = sys->fixH == 0 ? 2 : NH;
    // Blocks of at most half the rows, so that short systems still fill
    // their lanes twice.
    while (width > 2 && 2 * width > NM - first)
        width /= 2;
    pair_rows_fn rows = nullptr;
    int R = 1;
#if ZRV_X86_LANES
    if (width >= 8 && ku_cpu_has_avx512()) {
        rows = pair_rows8_avx512;
        R = 8;
    } else if (width >= 4 && ku_cpu_has_avx()) {
        rows = pair_rows4_avx;
        R = 4;
    } else
#endif
    if (width >= 2) {
        rows = pair_rows2;
        R = 2;
    }
    int i = first;
    if (rows) {
        // A block's common partners in the lanes, then each row's partners
        // inside the block (none among LWPs), row by row.
        for (; i + R <= NM; i += R) {
            rows(dv, x, m, i, NH, g);
            const int jc = i < NH ? i : NH;
            for (int r = 1; r < R; r++) {
                const int jend = i + r < NH ? i + r : NH;
                for (int j = jc; j < jend; j++)
                    pair_one(dv, x, m, i + r, j, g);
            }
        }
    }
    for (; i < NM; i++) {
        const int jend = i < NH ? i : NH;
        for (int j = 1; j < jend; j++)
            pair_one(dv, x, m, i, j, g);
    }
}
