// Kepler drift: advances one body along its two-body orbit about a central
// mass, for every conic, in time or in the universal anomaly. Works in place
// on x[3], v[3] with their compensation arrays; allocates nothing.
#include "kepler/internal.h"
#include "kepler/kepler.h"

#include <cmath>

int kepler_tiptoe = 0;

// Compensated addition of the increments in e to a: afterwards a + e holds
// the same sum, with a rounded and e the residue.
static inline void fold(double* a, double* e)
{
    for (int i = 0; i < 3; i++) {
        double sum = a[i] + e[i];
        e[i] = e[i] - (sum - a[i]);
        a[i] = sum;
    }
}

static inline double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline int orbit_type(double beta)
{
    return beta > 0 ? 1 : (beta < 0 ? -1 : 0);
}

// Lagrange coefficients of a step, with f and ġ carried as their differences
// from 1, and the new distance rn.
struct lagrange {
    double rn, fm1, g, fdot, gdm1;
};

static inline void lagrange_coefficients(lagrange* L, double gm, double r,
                                         double eta0, double c0, double G1,
                                         double G2)
{
    L->rn = r * c0 + eta0 * G1 + gm * G2;
    L->fm1 = -gm * G2 / r;
    L->g = r * G1 + eta0 * G2;
    L->fdot = -gm * G1 / (r * L->rn);
    // ġ - 1 from the new distance while f is near 1; otherwise from
    // f·ġ - ḟ·g = 1, which then keeps the map symplectic to rounding. The
    // second form divides by f, so near f = 0 (a quarter turn of a circle)
    // it would lose as many digits as f is small: the first serves there.
    if (std::fabs(L->fm1) <= 0.5 || std::fabs(1.0 + L->fm1) < 0.25)
        L->gdm1 = -gm * G2 / L->rn;
    else
        L->gdm1 = (L->g * L->fdot - L->fm1) / (1.0 + L->fm1);
}

// Moves the new position radially so that the two-part beta of the
// compensated state equals b0, its value before the drift; returns the
// relative size k of the move. Scaling r by 1 + k lowers 2·gm/r by delta.
static inline double tiptoe_scale(const two_part_beta* b0, const double* x,
                                  const double* dx, const double* v,
                                  const double* dv, double gm)
{
    two_part_beta b1;
    tiptoe_beta(&b1, x, dx, v, dv, gm);
    double delta = (b1.hi - b0->hi) + (b1.lo - b0->lo);
    return delta / (b1.twogm_r_hi + b1.twogm_r_lo - delta);
}

// Smallest and largest distance over the step. A sign change of x·v means a
// turning point was passed: the pericentre when the body was approaching it in
// the direction of the step, else the apocentre. A start exactly at a turning
// point (x·v = 0) is itself the extreme, so the end distances serve.
static void distance_range(double* rmin, double* rmax, const double* x,
                           const double* v, double r, double r2, double rn,
                           double vsq, double eta0, double gm, double beta,
                           double h)
{
    double eta1 = dot(x, v);
    if ((eta0 > 0) == (eta1 > 0) || eta0 == 0) {
        *rmin = std::fmin(r, rn);
        *rmax = std::fmax(r, rn);
        return;
    }
    double sigma = h < 0 ? -1.0 : 1.0;
    double turn_near, turn_far;  // pericentre and apocentre distances
    if (beta == 0) {
        turn_near = turn_far = (vsq * r2 - eta0 * eta0) / (2.0 * gm);
    } else {
        double a = gm / beta;
        double ec = r * vsq / gm - 1.0;
        double e = std::sqrt(ec * ec + eta0 * eta0 * beta / (gm * gm));
        turn_near = a * (1.0 - e);
        turn_far = a * (1.0 + e);
    }
    if (eta0 * sigma < 0) {
        *rmin = turn_near;
        *rmax = std::fmax(r, rn);
    } else {
        *rmax = turn_far;
        *rmin = std::fmin(r, rn);
    }
}

int kepler_step_general(double* x, double* dx, double* v, double* dv,
                        double* t_out, double* rmin, double* rmax, double GM,
                        double pn, double Eb, double step)
{
    double r2 = dot(x, x);
    double r = std::sqrt(r2);
    double vsq = dot(v, v);
    double eta0 = dot(x, v);

    // GM = 0: the orbit through the current state with binding energy Eb.
    double gm, beta;
    if (GM != 0) {
        gm = GM;
        beta = (2.0 * GM - r * vsq) / r;
    } else {
        beta = 2.0 * Eb;
        gm = r * (vsq / 2.0 + Eb);
    }
    double h = step * (1.0 - 1.5 * pn * beta);

    double s = t_out ? h : kepler_universal_solve(h, gm, r, vsq, beta, eta0);
    double c0, G1, G2, G3;
    universal_g(s, beta, &c0, &G1, &G2, &G3);
    if (t_out)
        *t_out = gm * G3 + (r * G1 + eta0 * G2);

    lagrange L;
    lagrange_coefficients(&L, gm, r, eta0, c0, G1, G2);

    two_part_beta b0 = {0.0, 0.0, 0.0, 0.0};
    if (kepler_tiptoe)
        tiptoe_beta(&b0, x, dx, v, dv, gm);

    for (int i = 0; i < 3; i++) {
        dx[i] += L.fm1 * x[i] + L.g * v[i];
        dv[i] += L.fdot * x[i] + L.gdm1 * v[i];
    }
    fold(x, dx);
    fold(v, dv);

    if (kepler_tiptoe) {
        double k = tiptoe_scale(&b0, x, dx, v, dv, gm);
        for (int i = 0; i < 3; i++)
            dx[i] += k * x[i];
        fold(x, dx);
    }

    if (rmin)
        distance_range(rmin, rmax, x, v, r, r2, L.rn, vsq, eta0, gm, beta, h);
    return orbit_type(beta);
}

int kepler_step_simple(double* x, double* v, double* dx, double* dv,
                       double* t_out, double GM, double step)
{
    double r2 = dot(x, x);
    double r = r2 * rsqrt_refined(r2);
    double vsq = dot(v, v);
    double eta0 = dot(x, v);
    double beta = 2.0 * GM / r - vsq;

    double s = t_out ? step : kepler_universal_solve(step, GM, r, vsq, beta, eta0);
    double c0, c1, c2, c3, c4, c5;
    kepler_stumpff(&c0, &c1, &c2, &c3, &c4, &c5, beta * (s * s));
    double s2 = s * s;
    double G1 = s * c1;
    double G2 = s2 * c2;
    double G3 = (s2 * s) * c3;
    double G4 = (s2 * s2) * c4;
    double G5 = (s2 * s2 * s) * c5;
    if (t_out)
        *t_out = GM * G3 + (r * G1 + eta0 * G2);

    lagrange L;
    lagrange_coefficients(&L, GM, r, eta0, c0, G1, G2);
    double rn = L.rn, fm1 = L.fm1, g = L.g, fdot = L.fdot, gdm1 = L.gdm1;

    two_part_beta b0 = {0.0, 0.0, 0.0, 0.0};
    if (kepler_tiptoe)
        tiptoe_beta(&b0, x, dx, v, dv, GM);

    // Compensation transport: (dx, dv) carried by the state-transition matrix
    // of the flow at fixed elapsed time. The start state changes by (dx, dv),
    // so r, eta and beta change by d_r, d_eta, d_beta; s then changes so that
    // t(s) stays fixed, and the G functions with it (dGk/ds = G(k-1),
    // dGk/dbeta = (k·G(k+2) - s·G(k+1))/2, dG0/ds = -beta·G1).
    double d_r = dot(x, dx) / r;
    double d_eta = dot(x, dv) + dot(v, dx);
    double d_vsq = 2.0 * dot(v, dv);
    double d_beta = -2.0 * GM * d_r / (r * r) - d_vsq;
    double Gb0 = -s * G1 / 2.0;
    double Gb1 = (G3 - s * G2) / 2.0;
    double Gb2 = (2.0 * G4 - s * G3) / 2.0;
    double Gb3 = (3.0 * G5 - s * G4) / 2.0;
    double d_s = -(G1 * d_r + G2 * d_eta + (r * Gb1 + eta0 * Gb2 + GM * Gb3) * d_beta) / rn;
    double dG0 = -beta * G1 * d_s + Gb0 * d_beta;
    double dG1 = c0 * d_s + Gb1 * d_beta;
    double dG2 = G1 * d_s + Gb2 * d_beta;
    double dG3 = G2 * d_s + Gb3 * d_beta;
    double d_rn = c0 * d_r + r * dG0 + G1 * d_eta + eta0 * dG1 + GM * dG2;
    double A = -GM * (dG2 - G2 * d_r / r) / r;                       // change of f
    double B = -GM * dG3;                                            // of g = t - GM·G3
    double C = -GM * (dG1 - G1 * (d_rn / rn + d_r / r)) / (r * rn);  // of ḟ
    double D = -GM * (dG2 - G2 * d_rn / rn) / rn;                    // of ġ
    double f = 1.0 + fm1;
    double gdot = 1.0 + gdm1;
    for (int i = 0; i < 3; i++) {
        double dxi = f * dx[i] + g * dv[i] + A * x[i] + B * v[i];
        double dvi = fdot * dx[i] + gdot * dv[i] + C * x[i] + D * v[i];
        dx[i] = dxi;
        dv[i] = dvi;
    }

    for (int i = 0; i < 3; i++) {
        double xi = x[i];
        x[i] = xi + (fm1 * xi + g * v[i]);
        v[i] = v[i] + (fdot * xi + gdm1 * v[i]);
    }

    if (kepler_tiptoe) {
        double k = tiptoe_scale(&b0, x, dx, v, dv, GM);
        for (int i = 0; i < 3; i++)
            x[i] = x[i] + k * x[i];
    }
    return orbit_type(beta);
}

// ---- Wrappers ----------------------------------------------------------------
// The raw forms supply compensation arrays of zeros, so that x and v are
// simply advanced and the residues of the fold are dropped.

int kepler_delstep(double* x, double* dx, double* v, double* dv, double GM,
                   double dt)
{
    return kepler_step_general(x, dx, v, dv, nullptr, nullptr, nullptr, GM, 0.0, 0.0, dt);
}

int kepler_delpnstep(double* x, double* dx, double* v, double* dv, double GM,
                     double pn, double dt)
{
    return kepler_step_general(x, dx, v, dv, nullptr, nullptr, nullptr, GM, pn, 0.0, dt);
}

int kepler_raw_dstep(double* x, double* v, double GM, double dt)
{
    double dx[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
    return kepler_step_general(x, dx, v, dv, nullptr, nullptr, nullptr, GM, 0.0, 0.0, dt);
}

int kepler_Eregstep(double* x, double* v, double* t, double Eb, double ds)
{
    double dx[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
    double elapsed;
    int type = kepler_step_general(x, dx, v, dv, &elapsed, nullptr, nullptr, 0.0, 0.0, Eb, ds);
    *t += elapsed;
    return type;
}

int kepler_regstep_raw(double* x, double* v, double* t, double GM, double ds)
{
    double dx[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
    double elapsed;
    int type = kepler_step_general(x, dx, v, dv, &elapsed, nullptr, nullptr, GM, 0.0, 0.0, ds);
    if (t)
        *t = elapsed;
    return type;
}

int kepler_raw_pnstep(double* x, double* v, double GM, double pn, double dt)
{
    double dx[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
    return kepler_step_general(x, dx, v, dv, nullptr, nullptr, nullptr, GM, pn, 0.0, dt);
}

int kepler_raw_mmstep(double* x, double* v, double* rmin, double* rmax,
                      double GM, double dt)
{
    double dx[3] = {0.0, 0.0, 0.0}, dv[3] = {0.0, 0.0, 0.0};
    return kepler_step_general(x, dx, v, dv, nullptr, rmin, rmax, GM, 0.0, 0.0, dt);
}

int kepler_delmmstep(double* x, double* v, double* dx, double* dv, double* rmin,
                     double* rmax, double GM, double dt)
{
    return kepler_step_general(x, dx, v, dv, nullptr, rmin, rmax, GM, 0.0, 0.0, dt);
}

int kepler_dstep(double* x, double* v, double* dx, double* dv, double GM,
                 double dt)
{
    return kepler_step_simple(x, v, dx, dv, nullptr, GM, dt);
}

int kepler_dregstep(double* x, double* v, double* dx, double* dv, double* t,
                    double GM, double ds)
{
    double elapsed;
    int type = kepler_step_simple(x, v, dx, dv, &elapsed, GM, ds);
    if (t)
        *t = elapsed;
    return type;
}
