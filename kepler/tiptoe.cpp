// Energy-consistent drift (TipToe): beta = 2·gm/r - v² of a compensated state
// to about twice double precision, so that a drift can restore the value it
// had before the step. Products are made exact by splitting factors in two.
#include "kepler/internal.h"

#include <cmath>

// Veltkamp's split with C = 2^k + 1 keeps the 53 - k leading bits of a value:
// k = 39 leaves 14 bits, whose squares and products with 25-bit halves are
// exact; k = 28 leaves 25 bits.
static constexpr double TWO_39 = 549755813888.0;  // C39 = 2^39 + 1 = 549755813889
static constexpr double TWO_28 = 268435456.0;     // C28 = 2^28 + 1 = 268435457

// High part of w: hi = w·C - (w·C - w). w·C is formed as w·2^k + w: the
// product by a power of two is exact, so the sum rounds once whether or not it
// is fused into a multiply-add, and no product is left for a later fusion to
// swallow. (A fused w·C + (w - w·C) would return w itself, unsplit.)
static inline double split_hi(double w, double two_k)
{
    double wc = w * two_k + w;
    return wc - (wc - w);
}

double rsqrt_refined(double r2)
{
    double y0 = 1.0 / std::sqrt(r2);
    double eps = r2 * (y0 * y0) - 1.0;
    // 1 - eps/2 + 3eps²/8 - 5eps³/16 + 35eps⁴/128
    return y0 * (1.0 - eps * (0.5 - eps * (0.375 - eps * (0.3125 - eps * 0.2734375))));
}

// |w + dw|² as hi + lo: the squares of the 14-bit high parts are exact, the
// rest goes to the low part together with the compensation term 2·w·dw.
static void square_two_part(const double* w, const double* dw, double* hi, double* lo)
{
    double h0 = split_hi(w[0], TWO_39);
    double h1 = split_hi(w[1], TWO_39);
    double h2 = split_hi(w[2], TWO_39);
    *hi = h0 * h0 + h1 * h1 + h2 * h2;
    *lo = ((w[0] - h0) * (w[0] + h0) + (w[1] - h1) * (w[1] + h1) + (w[2] - h2) * (w[2] + h2)) +
          2.0 * (w[0] * dw[0] + w[1] * dw[1] + w[2] * dw[2]);
}

void tiptoe_beta(two_part_beta* out, const double* x, const double* dx,
                 const double* v, const double* dv, double gm)
{
    double V_hi, V_lo, R_hi, R_lo;
    square_two_part(v, dv, &V_hi, &V_lo);
    square_two_part(x, dx, &R_hi, &R_lo);

    // r² = a + b with a short (14 bits), so that a·Y_h below is exact.
    double a = split_hi(R_hi, TWO_39);
    double b = (R_hi - a) + R_lo;
    double r2 = a + b;

    // 2/r = 2y·(1 + eps1/2) with y ~ 1/r and eps1 = 1 - r²·y² formed from
    // exact pieces: y² = Y_h + Y_l + y_l·(2y_h + y_l).
    double y = rsqrt_refined(r2);
    double y_h = split_hi(y, TWO_28);
    double y_l = y - y_h;
    double u_h = split_hi(2.0 * y, TWO_39);
    double u_l = 2.0 * y - u_h;
    double m_h = split_hi(gm, TWO_28);
    double m_l = gm - m_h;
    double Y_h = split_hi(y_h * y_h, TWO_28);
    double Y_l = y_h * y_h - Y_h;
    double eps1 = ((1.0 - a * Y_h) - b * Y_h) - r2 * (y_l * (2.0 * y_h + y_l) + Y_l);
    double c = u_l + y * eps1;

    // 2·gm/r = (u_h + c)·(m_h + m_l), u_h·m_h exact.
    out->twogm_r_hi = u_h * m_h;
    out->twogm_r_lo = (u_h + c) * m_l + c * m_h;
    out->hi = out->twogm_r_hi - V_hi;
    out->lo = out->twogm_r_lo - V_lo;
}
