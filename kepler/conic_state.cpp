// Position and velocity on a two-body orbit of any conic from a mean or true
// anomaly, in the frame of a rotation matrix whose first two columns are the
// pericentre direction P and the direction Q 90 degrees ahead in the orbit.
#include "kepler/kepler.h"

#include <cmath>

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// out = P X + Q Y.
void to_frame(double* out, const double* m, double X, double Y)
{
    for (int k = 0; k < 3; k++)
        out[k] = m[3 * k] * X + m[3 * k + 1] * Y;
}

// Ellipses and bound radial orbits (e = -1). rho = r/a, or negative to take it
// from f; phi turns the state within the orbital plane. A radial orbit lies on
// the line of apocentre (f = pi): f < 0 marks the fall towards the centre.
void xv_ellip_true(double* x, double* v, double rho, double f, double a, double e,
                   const double* m, double GM, double phi)
{
    double cosf, sinf;
    if (e == -1) {
        e = 1;
        cosf = -1;
        sinf = 0;
    } else {
        cosf = std::cos(f);
        sinf = std::sin(f);
    }
    if (rho < 0)
        rho = (1 - e) * (1 + e) / (1 + e * cosf);
    double r = rho * a;
    double cosphi = std::cos(phi);
    double sinphi = std::sin(phi);
    if (x) {
        double X = r * (cosf * cosphi - sinf * sinphi);
        double Y = r * (sinf * cosphi + cosf * sinphi);
        to_frame(x, m, X, Y);
    }
    if (!v)
        return;
    double Vx, Vy;
    if (e == 1) {
        double s = std::sqrt(GM * (2 / r - 1 / a));
        if (f >= 0)
            s = -s;
        Vx = s * cosphi;
        Vy = s * sinphi;
    } else {
        // (1 - e)(1 + e) rather than 1 - e^2, which loses the digits of 1 - e
        // next to the parabola.
        double k = std::sqrt(GM / (a * ((1 - e) * (1 + e))));
        double Vx0 = k * -sinf;
        double Vy0 = k * (e + cosf);
        Vx = Vx0 * cosphi - Vy0 * sinphi;
        Vy = Vx0 * sinphi + Vy0 * cosphi;
    }
    to_frame(v, m, Vx, Vy);
}

// 1 - cos E and cosh H - 1 without cancellation for small arguments.
double one_minus_cos(double E)
{
    double s = std::sin(E / 2);
    return 2 * s * s;
}

double cosh_minus_one(double H)
{
    double s = std::sinh(H / 2);
    return 2 * s * s;
}

// r/a (r/q for e = 1) at mean anomaly M, and the conic anomaly through X.
// 1 - e cos E and e cosh H - 1 are formed from 1 - e and e - 1, so that they
// keep their digits near pericentre next to the parabola.
double conic_rho(double* X, double M, double e)
{
    if (e == -1 || (e >= 0 && e < 1)) {
        double ee = e == -1 ? 1.0 : e;
        *X = kepler_eccanom(M, e);
        return (1 - ee) + ee * one_minus_cos(*X);
    }
    if (e == 1) {
        *X = kepler_paraanom_mean(M);
        return 1 + *X * *X;
    }
    *X = kepler_hypanom_mean(M, e);
    double ee = e == -2 ? 1.0 : e;
    return (ee - 1) + ee * cosh_minus_one(*X);
}

// True anomaly of the eccentric anomaly E, with the whole revolutions k added.
double advanced_true(double E, double e, double k)
{
    return 2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(E / 2)) + k;
}

// The state at mean anomaly M + M2. Variant 1 lets the pericentre advance
// between the phases M and M + M2 at the post-Newtonian rate (lengths in units
// of GM/c^2): the orbit is solved at a shifted eccentricity, its anomaly
// corrected once, and the advance between the two phases turns the state.
void xv_ellip_mean(double* x, double* v, double M, double M2, double a, double e,
                   const double* m, double GM, int variant)
{
    if (variant == 0) {
        double X;
        double rho = conic_rho(&X, M + M2, e);
        double f = kepler_trueanom_conic(X, e);
        xv_ellip_true(x, v, rho, f, a, e, m, GM, 0);
        return;
    }
    double p = a * (1 - e * e);
    double et = e * (1 - (3 + (15 * std::sqrt(1 - e * e) + 18 * e * e - 10) / (2 * a * (1 - e * e))) / a);
    double kappa = 7.5 / (a * a * std::sqrt(1 - e * e));
    double fA = 0, fB = 0, EB = 0;
    for (int phase = 0; phase < 2; phase++) {
        double k = 0;
        double E0 = kepler_eccanom_base(phase == 0 ? M : M + M2, et, &k);
        double f0 = advanced_true(E0, e, k);
        double E1 = E0 - kappa * (f0 - E0) / (1 - et * std::cos(E0));
        double f1 = advanced_true(E1, e, k);
        if (phase == 0) {
            fA = f1;
        } else {
            fB = f1;
            EB = E1;
        }
    }
    double rho = 1 - e * std::cos(EB);
    double kp = (3 / p) * (1 + (18 + e * e) / (4 * p));
    auto S = [e, p](double w) {
        return e * std::sin(w) * (1 + (9 + 0.75 * e * std::cos(w)) / p) / p;
    };
    double phi = kp * (fB - fA) + S(fB) - S(fA);
    xv_ellip_true(x, v, rho, fB, a, e, m, GM, phi);
}

// Hyperbolas; e = -2 (unbound radial) is taken at e = 1. e^2 - 1 is formed
// as (e - 1)(e + 1) to keep its digits next to the parabola.
void xv_hyper_true(double* x, double* v, double f, double a, double e, const double* m,
                   double GM)
{
    double ep = e == -2 ? 1.0 : e;
    double cosf = std::cos(f);
    double sinf = std::sin(f);
    double s = std::sqrt((ep - 1) * (ep + 1));
    double den = 1 + ep * cosf;
    double r = a * -((ep - 1) * (ep + 1)) / den;
    if (x)  // a ((e + cos f)/(1 + e cos f) - e) would cancel next to the parabola
        to_frame(x, m, r * cosf, r * sinf);
    if (v) {
        double k = std::sqrt(-GM / a) / r;
        to_frame(v, m, k * (a * s * sinf / den), k * (-a * s * (ep + cosf) / den));
    }
}

void xv_hyper_mean(double* x, double* v, double M, double a, double e, const double* m,
                   double GM)
{
    double ep = e == -2 ? 1.0 : e;
    double H = kepler_hypanom_mean(M, ep);
    double coshm1 = cosh_minus_one(H);
    double coshH = 1 + coshm1;
    double sinhH = std::sinh(H);
    double s = std::sqrt((ep - 1) * (ep + 1));
    // cosh H - e and 1 - e cosh H from cosh H - 1 and e - 1, for the same reason.
    if (x)
        to_frame(x, m, a * (coshm1 - (ep - 1)), -a * s * sinhH);
    if (v) {
        double r = -a * ((ep - 1) + ep * coshm1);
        double k = std::sqrt(-GM / a) / r;
        to_frame(v, m, k * (a * sinhH), k * (-a * s * coshH));
    }
}

// Parabola of pericentre distance q at D = tan(f/2).
void xv_para(double* x, double* v, double D, double q, const double* m, double GM)
{
    if (x)
        to_frame(x, m, q * (1 - D * D), 2 * q * D);
    if (v) {
        double k = std::sqrt(2 * GM * q) / (q * (1 + D * D));
        to_frame(v, m, -k * D, k);
    }
}

bool elliptic(double e)
{
    return e == -1 || (e >= 0 && e < 1);
}

}  // namespace

void kepler_mean_xv(double* x, double* v, double M, double a, double e, const double* m,
                    double GM)
{
    if (!m)
        m = kIdentity;
    if (elliptic(e))
        xv_ellip_mean(x, v, M, 0, a, e, m, GM, 0);
    else if (e == 1)
        xv_para(x, v, kepler_paraanom_mean(M), a, m, GM);
    else
        xv_hyper_mean(x, v, M, a, e, m, GM);
}

void kepler_true_xv(double* x, double* v, double f, double a, double e, const double* m,
                    double GM)
{
    if (!m)
        m = kIdentity;
    if (elliptic(e))
        xv_ellip_true(x, v, -1, f, a, e, m, GM, 0);
    else if (e == 1)
        xv_para(x, v, std::tan(f / 2), a, m, GM);
    else
        xv_hyper_true(x, v, f, a, e, m, GM);
}

void kepler_mean_xv_adv(double* x, double* v, double M, double M2, double a, double e,
                        const double* m, double GM)
{
    xv_ellip_mean(x, v, M, M2, a, e, m ? m : kIdentity, GM, 1);
}

double kepler_rnorm_mean(double* f, double M, double e)
{
    double X;
    double rho = conic_rho(&X, M, e);
    if (f)
        *f = kepler_trueanom_conic(X, e);
    return rho;
}
