// Reference two-body motion for the Kepler tests, computed in long double by
// a method of its own: Kepler's equation in difference form (elliptic,
// hyperbolic, or the cubic of a parabola) solved by Newton's method inside a
// bracket, then the Lagrange coefficients from trigonometric and hyperbolic
// functions.
#ifndef ZORAVY_TESTS_TWO_BODY_REFERENCE_H
#define ZORAVY_TESTS_TWO_BODY_REFERENCE_H

#include <cmath>

namespace ref {

typedef long double real;

const real PI_L = 3.141592653589793238462643383279502884L;

// Orbit of a state: 1/a·gm (= beta), r0, eta0 = x·v, all in long double.
struct Orbit {
    real gm, r0, vsq, eta0, beta;
};

inline Orbit orbit_of(const real* x, const real* v, real gm)
{
    Orbit o;
    o.gm = gm;
    o.r0 = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    o.vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    o.eta0 = x[0] * v[0] + x[1] * v[1] + x[2] * v[2];
    o.beta = 2 * o.gm / o.r0 - o.vsq;
    return o;
}

inline Orbit orbit_of(const double* x, const double* v, double gm)
{
    real xl[3] = {x[0], x[1], x[2]}, vl[3] = {v[0], v[1], v[2]};
    return orbit_of(xl, vl, gm);
}

// psi - sin(psi) and sinh(psi) - psi, by series where they cancel.
inline real psi_minus_sin(real p)
{
    if (std::fabs(p) > 0.5L)
        return p - std::sin(p);
    real term = p * p * p / 6, sum = 0;
    for (int k = 1; k < 30; k++) {
        sum += term;
        term *= -p * p / ((2 * k + 2) * (2 * k + 3));
    }
    return sum;
}
inline real sinh_minus_psi(real p)
{
    if (std::fabs(p) > 0.5L)
        return std::sinh(p) - p;
    real term = p * p * p / 6, sum = 0;
    for (int k = 1; k < 30; k++) {
        sum += term;
        term *= p * p / ((2 * k + 2) * (2 * k + 3));
    }
    return sum;
}

// G0..G3 of the universal anomaly s in closed form: psi = sqrt(|beta|)·s is
// the change of the eccentric (or hyperbolic) anomaly.
inline void g_functions(real s, real beta, real* G0, real* G1, real* G2, real* G3)
{
    if (beta > 0) {
        real w = std::sqrt(beta), p = w * s, half = std::sin(p / 2);
        *G0 = std::cos(p);
        *G1 = std::sin(p) / w;
        *G2 = 2 * half * half / beta;
        *G3 = psi_minus_sin(p) / (beta * w);
    } else if (beta < 0) {
        real w = std::sqrt(-beta), p = w * s, half = std::sinh(p / 2);
        *G0 = std::cosh(p);
        *G1 = std::sinh(p) / w;
        *G2 = 2 * half * half / -beta;
        *G3 = sinh_minus_psi(p) / (-beta * w);
    } else {
        *G0 = 1;
        *G1 = s;
        *G2 = s * s / 2;
        *G3 = s * s * s / 6;
    }
}

// Elapsed time of the universal anomaly s.
inline real time_of(const Orbit& o, real s)
{
    real G0, G1, G2, G3;
    g_functions(s, o.beta, &G0, &G1, &G2, &G3);
    return o.r0 * G1 + o.eta0 * G2 + o.gm * G3;
}

// Distance at universal anomaly s (the derivative of time_of).
inline real distance_of(const Orbit& o, real s)
{
    real G0, G1, G2, G3;
    g_functions(s, o.beta, &G0, &G1, &G2, &G3);
    return o.r0 * G0 + o.eta0 * G1 + o.gm * G2;
}

// Universal anomaly of the elapsed time dt. A bound orbit first drops whole
// periods, so the anomaly stays within one period of it.
inline real anomaly_of(const Orbit& o, real dt)
{
    if (o.beta > 0) {
        real period = 2 * PI_L * o.gm / (o.beta * std::sqrt(o.beta));
        dt -= period * std::trunc(dt / period);
    }
    if (dt == 0)
        return 0;
    // Kepler's equation t(s) = dt, increasing in s: bracket by doubling, then
    // Newton steps that fall outside the bracket are replaced by bisection.
    // t(s) is close to r0·s for small s, so the search starts well inside.
    real lo = 0, hi = dt / o.r0 * 0x1p-40L;
    while ((time_of(o, hi) - dt) * (dt > 0 ? 1 : -1) < 0) {
        lo = hi;
        hi *= 2;
    }
    if (lo > hi) {
        real tmp = lo;
        lo = hi;
        hi = tmp;
    }
    real s = (lo + hi) / 2;
    for (int i = 0; i < 400; i++) {
        real F = time_of(o, s) - dt;
        if (F == 0)
            break;
        if (F > 0)
            hi = s;
        else
            lo = s;
        real next = s - F / distance_of(o, s);
        if (!(next > lo && next < hi))
            next = (lo + hi) / 2;
        if (next == s)
            break;
        s = next;
    }
    return s;
}

// State after moving (x, v) about gm by the universal anomaly s.
inline void move(const real* x, const real* v, real gm, real s, real* xo, real* vo)
{
    Orbit o = orbit_of(x, v, gm);
    real G0, G1, G2, G3;
    g_functions(s, o.beta, &G0, &G1, &G2, &G3);
    real r = o.r0 * G0 + o.eta0 * G1 + o.gm * G2;
    real f = 1 - o.gm * G2 / o.r0;
    real g = o.r0 * G1 + o.eta0 * G2;
    real fdot = -o.gm * G1 / (r * o.r0);
    real gdot = 1 - o.gm * G2 / r;
    for (int i = 0; i < 3; i++) {
        xo[i] = f * x[i] + g * v[i];
        vo[i] = fdot * x[i] + gdot * v[i];
    }
}

// State after drifting (x, v) about gm by the time dt.
inline void drift(const real* x, const real* v, real gm, real dt, real* xo, real* vo)
{
    move(x, v, gm, anomaly_of(orbit_of(x, v, gm), dt), xo, vo);
}

inline void drift(const double* x, const double* v, double gm, real dt, real* xo, real* vo)
{
    real xl[3] = {x[0], x[1], x[2]}, vl[3] = {v[0], v[1], v[2]};
    drift(xl, vl, gm, dt, xo, vo);
}

// A state on the conic with pericentre distance q and eccentricity e at true
// anomaly nu, turned out of the reference plane so that no component is zero.
inline void state_from_elements(double gm, double q, double e, double nu, double* x, double* v)
{
    real p = q * (1 + (real)e);
    real r = p / (1 + e * std::cos((real)nu));
    real vs = std::sqrt(gm / p);
    real px = r * std::cos((real)nu), py = r * std::sin((real)nu);
    real qx = -vs * std::sin((real)nu), qy = vs * (e + std::cos((real)nu));
    // Rotation by fixed Euler angles.
    const real ci = 0.8L, si = 0.6L, cn = 0.28L, sn = 0.96L;
    real a[3] = {cn, sn, 0}, b[3] = {-sn * ci, cn * ci, si};
    for (int i = 0; i < 3; i++) {
        x[i] = (double)(px * a[i] + py * b[i]);
        v[i] = (double)(qx * a[i] + qy * b[i]);
    }
}

}  // namespace ref

#endif
