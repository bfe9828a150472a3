// First-order post-Newtonian corrections of the central body's field: the
// transforms between velocities and the pseudo-velocities that the state
// holds while the terms are on, the shift and kick increments, and the
// post-Newtonian energy of the massive bodies.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>

static inline double norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// A_k(u) of the two formulations: gm = G(m0 + m_k) with the quartic term
// (canonical bodycentric), or gm = G·eta_k without it (Jacobi).
static inline double pn_A(double u, double gm, double r, double c2, bool quartic)
{
    if (quartic)
        return u * u / 2 - 3 * (u * u * u * u) / (8 * c2) + 3 * gm / r;
    return u * u / 2 + 3 * gm / r;
}

// Speed u of the pseudo-velocity whose velocity has speed u0:
// u0 = u·(1 - A(u)/c²), by Newton's method from u = u0.
static double pseudo_speed(double u0, double gm, double r, double c2, bool quartic)
{
    // Zero speed is returned directly, because the stopping test below is relative to un.
    if (u0 == 0)
        return 0.0;
    double u = u0;
    for (int it = 0; it < 10; it++) {
        double A = pn_A(u, gm, r, c2, quartic);
        // g is c² times the residual, c²(u0 − u(1 − A(u)/c²)), so it is zero at the wanted u.
        double g = c2 * (u0 - u) + u * A;
        // This is dg/du = A − c² + u·A'(u), with u·A' = u²(1 − 3u²/(2c²)) for the quartic form and
        // u² without it.
        double gp = quartic ? A - c2 + u * u * (1 - 3 * u * u / (2 * c2)) : A - c2 + u * u;
        double un = u - g / gp;
        // The new iterate is kept even when it meets the test; after ten iterations the last
        // iterate is returned whether or not the test was ever met.
        bool done = it < 9 && std::fabs(un - u) <= 1e-10 * un;
        u = un;
        if (done)
            break;
    }
    return u;
}

void postn_bary2pseudo(double* out, const double* x, const double* v, const double* m,
                       int n, double G, double c2)
{
    for (int k = 1; k < n; k++) {
        const double* vk = v + 3 * k;
        double r = norm3(x + 3 * k);
        double gm = G * (m[0] + m[k]);
        // out may be v itself, as pn_energy calls it: each component of body k is read before it
        // is overwritten. Body 0 is left untouched.
        double u = pseudo_speed(norm3(vk), gm, r, c2, true);
        double A = pn_A(u, gm, r, c2, true);
        // f = 1/(1 − A/c²) inverts postn_pseudo2bary's factor. For example, A/c² = 0.01 gives f ≈
        // 1.0101.
        double f = c2 / (c2 - A);
        for (int d = 0; d < 3; d++)
            out[3 * k + d] = vk[d] * f;
    }
}

void postn_pseudo2bary(double* out, const double* x, const double* p, const double* m,
                       int n, double G, double c2)
{
    double P[3] = {0.0, 0.0, 0.0};
    for (int k = 1; k < n; k++) {
        const double* pk = p + 3 * k;
        double r = norm3(x + 3 * k);
        // The factor is explicit here: A takes the pseudo-speed itself, so no Newton iteration is
        // needed.
        double A = pn_A(norm3(pk), G * (m[0] + m[k]), r, c2, true);
        double f = 1 - A / c2;
        for (int d = 0; d < 3; d++) {
            out[3 * k + d] = pk[d] * f;
            P[d] += m[k] * out[3 * k + d];
        }
    }
    // The central body gets the velocity that cancels the others' momentum. For example, m0 = 1
    // and one body of mass 0.001 moving at (1,0,0) give out[0] = (−0.001,0,0).
    for (int d = 0; d < 3; d++)
        out[d] = P[d] / (-m[0]);
}

void postn_pseudo2jacobi(double* inc, const double* x, double* p, const double* inv_eta,
                         const int32_t* imap, int n, double G, double c2)
{
    (void)imap;  // every body is transformed by itself
    for (int k = 1; k < n; k++) {
        double* pk = p + 3 * k;
        double r = norm3(x + 3 * k);
        double A = pn_A(norm3(pk), G / inv_eta[k], r, c2, false);
        double f = A / c2;
        // p + inc becomes p(1 − A/c²). When inc is p, the subtraction has already changed p in
        // place and nothing is left to fold in.
        for (int d = 0; d < 3; d++)
            inc[3 * k + d] -= pk[d] * f;
    }
    if (inc != p)
        kahan_vec_add(p, inc, n);
}

void postn_jacobi2pseudo(double* inc, const double* x, double* v, const double* inv_eta,
                         const int32_t* imap, int n, double G, double c2)
{
    (void)imap;
    for (int k = 1; k < n; k++) {
        double* vk = v + 3 * k;
        double r = norm3(x + 3 * k);
        double gm = G / inv_eta[k];
        double u = pseudo_speed(norm3(vk), gm, r, c2, false);
        double A = pn_A(u, gm, r, c2, false);
        // f = A/(c² − A), so v + inc = v·c²/(c² − A), the inverse of postn_pseudo2jacobi's factor.
        double f = A / (c2 * (1 - A / c2));
        for (int d = 0; d < 3; d++)
            inc[3 * k + d] += vk[d] * f;
    }
    if (inc != v)
        kahan_vec_add(v, inc, n);
}

void pn_shift_drift(double* dx, const double* v, const double* m, int n, double dt,
                    double G, double c2, uint32_t hopts)
{
    (void)G;
    const double f = 2 * dt / c2;
    for (int k = 1; k < n; k++) {
        const double* vk = v + 3 * k;
        double w = f * (vk[0] * vk[0] + vk[1] * vk[1] + vk[2] * vk[2]);
        if (hopts & ZRV_HOPT_MODIFIED)
            w = w * (1 + 0.75 * m[k] * (2 * m[0] + m[k]) / (m[0] * m[0]));
        for (int d = 0; d < 3; d++)
            dx[3 * k + d] -= w * vk[d];
    }
}

void pn_kick(double* dv, const double* x, const double* m, const double* inv_eta,
             const int32_t* imap, int n, double dt, double G, double c2, uint32_t hopts)
{
    (void)imap;
    const double m0 = m[0];
    for (int k = 1; k < n; k++) {
        const double* xk = x + 3 * k;
        double r2 = xk[0] * xk[0] + xk[1] * xk[1] + xk[2] * xk[2];
        double r = std::sqrt(r2);
        double f;
        // The Jacobi test comes first, so in a Jacobi run ZRV_HOPT_MODIFIED has no effect on the
        // kick.
        if ((hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
            double eta = 1 / inv_eta[k];
            f = -(2 * G * G * eta * eta * dt / (c2 * (r2 * r2)));
        } else if (hopts & ZRV_HOPT_MODIFIED) {
            double mred = m0 * m[k] / (m0 + m[k]);
            f = -(G * G / c2) * (m0 + m[k]) * (2 * m0 - 3 * mred) * dt / (r2 * r2);
        } else {
            // Only this branch has a term without 1/c², which is G·m_k/r³·dt along x_k.
            f = (G / (r2 * r)) * (m[k] - G * (m0 + m[k]) * (2 * m0 + 3 * m[k]) / (c2 * r)) * dt;
        }
        for (int d = 0; d < 3; d++)
            dv[3 * k + d] += f * xk[d];
    }
}

double pn_energy(const double* x, const double* v, zrv_system* sys)
{
    const int n = sys->NM;
    const double G = sys->G;
    const double c2 = sys->c * sys->c;
    const double* m = sys->m;
    const double m0 = m[0];
    if (n <= 1)
        return 0.0;

    // Jacobi coordinates are used only when integ is 0 and the Jacobi option is set. Every other
    // case takes the barycentric path below.
    if (sys->integ == 0 && (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
        double* X = zrv_newvec(sys);
        double* P = zrv_newvec(sys);
        kepler_body2jac(X, x, m, sys->inv_eta, sys->imap, n);
        kepler_body2jac(P, v, m, sys->inv_eta, sys->imap, n);
        // P is turned from velocities into pseudo-velocities in place, with inc and v the same
        // array.
        postn_jacobi2pseudo(P, X, P, sys->inv_eta, sys->imap, n, G, c2);
        double S1 = 0.0, S2 = 0.0;
        for (int k = 1; k < n; k++) {
            // Without imap, body i sits at Jacobi position k and p = k − 1.
            int i = sys->imap ? sys->imap[k] : k;
            int p = sys->imap ? sys->imap[k - 1] : k - 1;
            double eta_i = 1 / sys->inv_eta[i], eta_p = 1 / sys->inv_eta[p];
            // For k = 1, p is the central body, and jacobi_masses sets inv_eta[0] = 1/m0. So eta_p
            // = m0, and mred = m1·m0/eta_1.
            double mred = m[i] * eta_p / eta_i;
            double u = norm3(P + 3 * i);
            double Phi = G * eta_i / norm3(X + 3 * i);
            double u2 = u * u;
            double b = u2 / 2 - Phi;
            S2 += mred * u2;
            S1 += mred * (1.5 * (b * b) - Phi * Phi - (u2 * u2) / 2);
        }
        // The vectors are given back in the reverse order of taking, matching the pool's
        // last-in-first-out stack.
        zrv_delvec(P, sys);
        zrv_delvec(X, sys);
        return S1 / c2 + 0.5 * S2;
    }

    double* p = zrv_newvec(sys);
    kepler_body2bary(p, v, nullptr, n);
    // The barycentric velocities in p become pseudo-velocities in place.
    postn_bary2pseudo(p, x, p, m, n, G, c2);
    double T = 0.0, S = 0.0, Pm[3] = {0.0, 0.0, 0.0};
    for (int k = 1; k < n; k++) {
        const double* pk = p + 3 * k;
        double u2 = pk[0] * pk[0] + pk[1] * pk[1] + pk[2] * pk[2];
        double r = norm3(x + 3 * k);
        T += m[k] * u2;
        for (int d = 0; d < 3; d++)
            Pm[d] += m[k] * pk[d];
        S += m[k] * (G * (m0 + m[k]) / r * (G * m0 / (2 * r) - 1.5 * u2) +
                     (u2 * u2) * (u2 / (16 * c2) - 1.0 / 8));
    }
    zrv_delvec(p, sys);
    double P2 = Pm[0] * Pm[0] + Pm[1] * Pm[1] + Pm[2] * Pm[2];
    // The term P2/m0 is the central body's kinetic energy when its momentum balances that of the
    // others: 0.5·m0·|Pm/m0|² = 0.5·|Pm|²/m0.
    return 0.5 * (T + P2 / m0) + S / c2;
}
