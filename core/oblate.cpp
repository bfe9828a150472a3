// Oblateness of the central body: the velocity increments of its zonal
// harmonics J2, J4 and J6 about the z axis, and their potential energy.
#include "core/internal.h"

#include <cmath>

// Adds to dv each body's increment over dt, m0 times its acceleration, for bodies 1 to n-1. When m
// is given, element 0 is overwritten, not added to, with the mass-weighted reaction; with a null m
// it is left alone.
void oblate_accel(double* dv, const double* x, const double* m, int n, double dt,
                  const zrv_system* sys)
{
    const double G = sys->G;
    const double m0 = sys->m[0];
    const double R2 = sys->obl_radius * sys->obl_radius;
    // Each constant folds G, the harmonic, its power of the radius and dt together with the
    // numeric factor of its gradient terms.
    const double C2 = 1.5 * G * sys->J2 * R2 * dt;
    const double C4 = 0.625 * G * sys->J4 * (R2 * R2) * dt;
    const double C6 = 0.4375 * G * sys->J6 * (R2 * R2 * R2) * dt;
    double S[3] = {0.0, 0.0, 0.0};  // reaction on the central body

    for (int k = 1; k < n; k++) {
        const double* p = x + 3 * k;
        // hypot forms the cylindrical radius without squaring the components first.
        double rho = std::hypot(p[0], p[1]);
        double r2 = rho * rho + p[2] * p[2];
        double r = std::sqrt(r2);
        double w = p[2] / r;  // sine of the latitude
        double c = rho / r;   // cosine of the latitude
        double w2 = w * w;
        double r4 = r2 * r2, r6 = r4 * r2, r8 = r4 * r4;
        // Radial and polar-angle parts of the gradient.
        double Qr = C2 * (3 * w2 - 1) / r4 + C4 * (35 * w2 * w2 - 30 * w2 + 3) / r6 +
                    C6 * (231 * w2 * w2 * w2 - 315 * w2 * w2 + 105 * w2 - 5) / r8;
        double Qt = 2 * C2 / r4 + 4 * C4 * (7 * w2 - 3) / r6 +
                    3 * C6 * (66 * w2 * w2 - 60 * w2 + 10) / r8;
        double T = c * w * Qt;
        double a_rho = c * Qr + w * T;
        double a_z = w * Qr - c * T;
        double a[3] = {0.0, 0.0, a_z};
        // On the z axis c is zero, so a_rho is zero too; the guard only avoids dividing zero by
        // zero.
        if (rho != 0) {
            a[0] = p[0] * a_rho / rho;
            a[1] = p[1] * a_rho / rho;
        }
        for (int d = 0; d < 3; d++) {
            dv[3 * k + d] += m0 * a[d];
            if (m)
                S[d] += m[k] * a[d];
        }
    }
    if (m)
        for (int d = 0; d < 3; d++)
            dv[d] = -S[d];
}

// Unlike oblate_accel this needs the masses; fewer than two bodies give zero.
double oblate_energy(const double* x, const double* m, int n, const zrv_system* sys)
{
    if (n <= 1)
        return 0.0;
    const double R2 = sys->obl_radius * sys->obl_radius;
    double S2 = 0.0, S4 = 0.0, S6 = 0.0;
    for (int k = 1; k < n; k++) {
        const double* p = x + 3 * k;
        double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        double r = std::sqrt(r2);
        double s = 1.0 / r2;
        // w2 is the squared sine of the latitude, z²/r².
        double w2 = p[2] * p[2] * s;
        double P2 = (3 * w2 - 1) / 2;
        double P4 = (35 * w2 * w2 - 30 * w2 + 3) / 8;
        double P6 = (231 * w2 * w2 * w2 - 315 * w2 * w2 + 105 * w2 - 5) / 16;
        S2 += m[k] * P2 * s / r;
        S4 += m[k] * P4 * R2 * (s * s) / r;
        S6 += m[k] * P6 * (R2 * R2) * (s * s * s) / r;
    }
    // S4 and S6 already hold one and two extra factors of R², so the common R2 here gives R^2/r^3,
    // R^4/r^5 and R^6/r^7.
    return sys->G * sys->m[0] * R2 * (sys->J2 * S2 + sys->J4 * S4 + sys->J6 * S6);
}
