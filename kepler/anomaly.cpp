// Kepler's equation for every conic and the conversions between the mean,
// conic (eccentric, parabolic, hyperbolic) and true anomalies. Pure functions:
// an eccentricity outside a solver's domain gives NaN with errno EDOM.
#include "kepler/kepler.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kSqrt2 = 1.4142135623730951;
const double kLn2 = 0.6931471805599453;

// Both solvers correct with a third-order step: after a correction of relative
// size t the error left is about (1/2) (X g''/g')^2 t^3 of X, g being the
// equation and X the anomaly. X g''/g' stays below 2 for the elliptic equation
// and is about H for the hyperbolic one (H < 711 for every finite M), so these
// limits on the last correction leave errors far below rounding.
const double kEllipticStop = 1e-6;
const double kHyperbolicStop = 1e-8;

// Below this m the cubic term of the elliptic equation is below rounding
// (relative e m^2 / (6 (1 - e)^3) < 1e-70 for every double e < 1): E is
// m/(1 - e), or (6m)^(1/3) for the radial orbit, and no iteration runs on
// numbers near underflow.
const double kLinearMean = 1e-60;
// Likewise a hyperbolic anomaly m/(e - 1) below this is the root to rounding.
const double kLinearHyp = 1e-100;
// The hyperbolic iteration needs at most a few corrections from its start
// values; should it ever reach this many, it fails instead of returning a
// root that has not converged.
const int kHyperbolicMaxSteps = 50;

double domain_error()
{
    errno = EDOM;
    return kNaN;
}

// About 0.742 m^(1/3) for 0 < m < 1, from the binary exponent and a straight
// line in the mantissa; m/c^2 then approximates (6m)^(1/3), the root of
// m = E^3/6. Shared by the elliptic and hyperbolic start values.
double cube_root_start(double m)
{
    // 2^(delta/3) for delta = -2, -1, 0
    static const double third_powers[3] = {0.63, 0.7937, 1.0};
    int p = 0;
    double mu = std::frexp(m, &p);
    int kappa = -p / 3;  // truncates towards zero
    int delta = p + 3 * kappa;
    return third_powers[delta + 2] * std::ldexp(0.4414 + 0.3044 * mu, -kappa);
}

// Third-order correction for g(X) = 0 from F = -g(X), d1 = g', d2 = g'' and
// d3 = g''': the cubic Taylor polynomial of g solved with a second-order
// estimate of the step in its higher terms.
double third_order_step(double F, double d1, double d2, double d3)
{
    double W = d1 * d1 - F * d2 / 2;
    double d1cube = d2 * (F * d1 / 2) + d1 * W;
    return F * W * W / (W * d1cube + d1 * d1 * F * F * d3 / 6);
}

// ---- Elliptic equation ------------------------------------------------------

// Start value for 0 < m <= pi.
double eccanom_start(double m, double e)
{
    if (m <= 0.04 && e >= 0.97) {
        double c = cube_root_start(m);
        return m / (c * c + 0.4 * (1 - e));
    }
    double u = 64 * m / kPi;
    double w = 48 * e;
    int i = (int)u;
    int j = (int)w;
    if (i == 64) {  // m = pi
        i = 63;
        u = u - 1;
    }
    if (j == 48) {  // e = 1, the bound radial orbit
        j = 47;
        w = w - 1;
    }
    const float* cell = kepler_start_table[i][j];
    return cell[0] + cell[1] * (u - i - 0.5) + cell[2] * (w - j - 0.5);
}

// sin E / E - 1 and (cos E - 1)/E^2 for |E| < 0.5: short forms, good to about
// 1e-7, for the first correction from a rough start, and full forms for the
// corrections after it.
double sinc_m1_short(double E2)
{
    return E2 * (-0.1666651 + E2 * (0.0083281 + E2 * (-0.0001957 + E2 * 0.0000023)));
}

double cosm1_short(double E2)
{
    return -0.499983 + E2 * (0.04161 + E2 * (-0.00136 + E2 * 0.0000199));
}

double sinc_m1_full(double E2)
{
    return E2 * (-0.16666666666666635 +
                 E2 * (0.008333333333272266 +
                       E2 * (-0.0001984126964581331 +
                             E2 * (2.755710024095779e-06 - 2.495193626528338e-08 * E2))));
}

double cosm1_full(double E2)
{
    return -0.499999999999996 +
           E2 * (0.04166666666587317 +
                 E2 * (-0.0013888888634910569 +
                       E2 * (2.48013027383295e-05 - 2.7427134798666373e-07 * E2)));
}

// One correction near pericentre. E - e sin E = E ((1 - e) - e (sin E/E - 1))
// and 1 - e cos E = (1 - e) - e (cos E - 1) are both formed from 1 - e, so
// that they keep their digits for e near 1: formed as E (1 - e sin E/E), the
// difference loses them all when 1 - e is near rounding, and the corrections
// then wander by more than the stop limit for ever.
double eccanom_series_step(double m, double e, double E, bool full)
{
    double E2 = E * E;
    double sinc_m1 = full ? sinc_m1_full(E2) : sinc_m1_short(E2);
    double cosm1 = (full ? cosm1_full(E2) : cosm1_short(E2)) * E2;
    double F = m - E * ((1 - e) - e * sinc_m1);
    double d1 = (1 - e) - e * cosm1;
    double d2 = e * ((1 + sinc_m1) * E);
    double d3 = e * (1 + cosm1);
    return third_order_step(F, d1, d2, d3);
}

double eccanom_library_step(double m, double e, double E)
{
    double sinE = std::sin(E);
    double cosE = std::cos(E);
    double F = m - (E - e * sinE);
    return third_order_step(F, 1 - e * cosE, e * sinE, e * cosE);
}

// ---- Hyperbolic equation ----------------------------------------------------

double hypanom_start(double m, double e)
{
    if (m > 6.3 && m > 2 * e) {
        if (m > 1e300)  // 2m could overflow; the + 2 is far below rounding here
            return std::log(m / e) + kLn2;
        return std::log(2 * m / e + 2);
    }
    double c;
    if (m < 1)
        c = cube_root_start(m);
    else if (m == 1)
        c = 0.75;
    else
        c = 0.55 / cube_root_start(1 / m);
    return m / (c * c + e - 1);
}

// The correction is homogeneous of degree 0 in (F, g', g'', g'''): scaling all
// four by a power of 2 changes no bit of it, and keeps the fifth powers inside
// it finite when H or e is large.
double scaled_step(double F, double d1, double d2, double d3)
{
    int k = std::ilogb(d1);
    if (k > 64 || k < -64) {
        F = std::ldexp(F, -k);
        d1 = std::ldexp(d1, -k);
        d2 = std::ldexp(d2, -k);
        d3 = std::ldexp(d3, -k);
    }
    return third_order_step(F, d1, d2, d3);
}

// sinh H / H - 1 and cosh H - 1 for |H| <= 0.4 (to rounding there), as
// rational functions that keep e sinh H - H = H (e (sinh H/H - 1) + (e - 1))
// free of cancellation.
double sinhc_m1(double H2)
{
    return H2 * (3119.548248728642 + 91.7497502418118 * H2 + H2 * H2) /
           (18717.289492371852 - 385.36597316711305 * H2 + 2.985811136916005 * H2 * H2);
}

double coshm1(double H2)
{
    return H2 * (1108.836903000034 + 64.00142090103988 * H2 + H2 * H2) /
           (2217.6738060000666 - 56.80330869751439 * H2 + 0.5734040208364581 * H2 * H2);
}

double hypanom_rational_step(double m, double e, double H)
{
    double H2 = H * H;
    double sm1 = sinhc_m1(H2);
    double cm1 = coshm1(H2);
    double F = m - H * (e * sm1 + (e - 1));
    double d1 = e * cm1 + (e - 1);
    double d2 = e * (H * (sm1 + 1));
    double d3 = e * (cm1 + 1);
    return scaled_step(F, d1, d2, d3);
}

double hypanom_library_step(double m, double e, double H)
{
    double sinhH = std::sinh(H);
    double coshH = std::cosh(H);
    double F = m - (e * sinhH - H);
    return scaled_step(F, e * coshH - 1, e * sinhH, e * coshH);
}

// ---- Conversions between true and conic anomalies (e >= 0) --------------------

double eccanom_true(double f, double e)
{
    return 2 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(f / 2));
}

double true_eccanom(double E, double e)
{
    return 2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(E / 2));
}

double hypanom_true(double f, double e)
{
    return 2 * std::atanh(std::sqrt((e - 1) / (e + 1)) * std::tan(f / 2));
}

double true_hypanom(double H, double e)
{
    return 2 * std::atan(std::sqrt((e + 1) / (e - 1)) * std::tanh(H / 2));
}

double sign_pi(double x)
{
    if (std::isnan(x))
        return x;
    return x > 0 ? kPi : (x < 0 ? -kPi : 0.0);
}

// The direction of motion on a radial orbit, as a true anomaly. A bound one
// moves outwards while sin E > 0, whatever the revolutions in E.
double radial_true(double X, double e)
{
    return e == -1 ? sign_pi(std::sin(X)) : sign_pi(X);
}

}  // namespace

double kepler_eccanom_base(double M, double e, double* k2pi)
{
    if (M == 0)
        return 0;
    if (e == -1)
        e = 1;
    else if (!(e >= 0 && e < 1))
        return domain_error();

    double reduced = M;
    double k = 0;
    if (std::fabs(M) > kPi) {
        reduced = std::remainder(M, kTwoPi);
        k = M - reduced;
    }
    double sigma = reduced < 0 ? -1.0 : 1.0;
    double m = std::fabs(reduced);

    double E;
    if (!(m >= kLinearMean)) {  // also NaN, which stays NaN
        E = e == 1 ? std::cbrt(6 * m) : m / (1 - e);
    } else {
        E = eccanom_start(m, e);
        double dE;
        if (E < 0.5) {
            dE = eccanom_series_step(m, e, E, false);
            E += dE;
            do {
                dE = eccanom_series_step(m, e, E, true);
                E += dE;
            } while (std::fabs(dE) > kEllipticStop * E);
        } else {
            do {
                dE = eccanom_library_step(m, e, E);
                E += dE;
            } while (std::fabs(dE) > kEllipticStop * E);
        }
    }
    if (k2pi)
        *k2pi = k;
    return sigma * E + k;
}

double kepler_eccanom(double M, double e)
{
    return kepler_eccanom_base(M, e, nullptr);
}

double kepler_paraanom_mean(double M)
{
    double sigma = M >= 0 ? 1.0 : -1.0;
    double x = 1.0606601717798212 * std::fabs(M);  // 3|M| / (2 sqrt 2)
    if (x < 0.01) {
        double x2 = x * x;
        return sigma * x *
               (2.0 / 3 - (8.0 / 81) * x2 + (32.0 / 729) * x2 * x2 -
                0.02601229487374892 * x2 * x2 * x2);
    }
    double c = std::cbrt(x + std::sqrt(x * x + 1));
    return sigma * (c - 1 / c);
}

double kepler_hypanom_mean(double M, double e)
{
    if (M == 0)
        return 0;
    if (!(e > 1))
        return domain_error();
    double sigma = M > 0 ? 1.0 : -1.0;
    double m = std::fabs(M);
    if (!std::isfinite(m))
        return kNaN;

    double H = m / (e - 1);
    if (H < kLinearHyp)
        return sigma * H;
    H = hypanom_start(m, e);
    // The rational forms hold only up to 0.4, and the root may lie beyond
    // although the start does not: the form is chosen anew at every correction.
    for (int n = 0; n < kHyperbolicMaxSteps; n++) {
        double dH = H <= 0.4 ? hypanom_rational_step(m, e, H) : hypanom_library_step(m, e, H);
        H += dH;
        if (std::fabs(dH) <= kHyperbolicStop * H)
            return sigma * H;
        if (!std::isfinite(H))
            break;
    }
    errno = ERANGE;
    return kNaN;
}

double kepler_meanconic(double* X, double r, double rv, double rvsq, double gm)
{
    double twogm = 2 * gm;
    if (rvsq > twogm) {
        double w = std::sqrt((rvsq - twogm) / r);
        double esh = rv * w;     // gm e sinh H
        double ech = rvsq - gm;  // gm e cosh H
        if (std::fabs(esh) >= ech) {
            *X = 0;
            return esh / gm;
        }
        double H = std::atanh(esh / ech);
        *X = H;
        return esh / gm - H;
    }
    if (rvsq == twogm) {
        double q = (rvsq * r - rv * rv) / twogm;
        if (r < q) {
            *X = 0;
            return 0;
        }
        double sign = rv > 0 ? 1.0 : (rv < 0 ? -1.0 : 0.0);
        double D = sign * std::sqrt(r / q - 1);
        *X = D;
        return kSqrt2 * D * (1 + D * D / 3);
    }
    double w = std::sqrt((twogm - rvsq) / r);
    double es = rv * w;     // gm e sin E
    double ec = rvsq - gm;  // gm e cos E
    if (es * es + ec * ec <= 4e-30 * gm * gm) {  // e <= 2e-15: circular
        *X = 0;
        return -es / gm;
    }
    double E = std::atan2(es, ec);
    *X = E;
    return E - es / gm;
}

double kepler_conicanom_mean(double M, double e)
{
    if (e == -1 || (e >= 0 && e < 1))
        return kepler_eccanom(M, e);
    if (e == 1)
        return kepler_paraanom_mean(M);
    return kepler_hypanom_mean(M, e);
}

double kepler_conicanom_true(double f, double e)
{
    if (e < 0)
        return f;
    if (e < 1)
        return eccanom_true(f, e);
    if (e == 1)
        return std::tan(f / 2);
    return hypanom_true(f, e);
}

double kepler_trueanom_conic(double X, double e)
{
    if (e < 0)
        return radial_true(X, e);
    if (e < 1)
        return true_eccanom(X, e);
    if (e == 1)
        return 2 * std::atan(X);
    return true_hypanom(X, e);
}

double kepler_trueanom_mean(double M, double e)
{
    if (e == -1)
        return radial_true(kepler_eccanom(M, e), e);
    if (e < 0)
        return radial_true(M, e);
    return kepler_trueanom_conic(kepler_conicanom_mean(M, e), e);
}

double kepler_meananom_conic(double X, double e)
{
    if (e == -1)
        return X - std::sin(X);
    if (e < 0)
        return std::sinh(X) - X;
    if (e < 1)
        return X - e * std::sin(X);
    if (e == 1)
        return kSqrt2 * X * (1 + X * X / 3);
    return e * std::sinh(X) - X;
}

double kepler_meananom_true(double f, double e)
{
    if (e < 0)
        return f;
    return kepler_meananom_conic(kepler_conicanom_true(f, e), e);
}
