// Orbital elements of one body about a centre of parameter GM: the record with
// its blank fields, elements from a position and velocity, a position and
// velocity from (partly given) elements, and the completion of a record.
#include "kepler/kepler.h"

#include <cerrno>
#include <cfloat>
#include <cmath>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

// 1 - e below which an orbit counts as circular.
const double kCircularE = 2e-15;
// Within 1.5 * 2^-51 of 1 the eccentricity is taken to the side of 1 that the
// energy gives, 3 * 2^-52 away, so that the conic stays what the energy says.
const double kNearParabolic = 6.661338147750939e-16;
const double kUnboundE = 1.0000000000000007;
const double kBoundE = 0.9999999999999993;

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(double* out, const double* a, const double* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool given(const kepler_elems* elems, int field)
{
    return elems->el[field] != kepler_blank_value;
}

// Rotation from the orbital plane (pericentre along the first axis) to the
// reference frame, row-major.
void orbit_matrix(double* m, double i, double omega, double Omega)
{
    double ci = std::cos(i), si = std::sin(i);
    double cw = std::cos(omega), sw = std::sin(omega);
    double cO = std::cos(Omega), sO = std::sin(Omega);
    m[0] = cO * cw - sO * sw * ci;
    m[1] = -cO * sw - sO * cw * ci;
    m[2] = sO * si;
    m[3] = sO * cw + cO * sw * ci;
    m[4] = cO * cw * ci - sO * sw;
    m[5] = -cO * si;
    m[6] = sw * si;
    m[7] = cw * si;
    m[8] = ci;
}

// Size and eccentricity of a record: a, or q for a parabola (which carries q in
// a), and e with the radial codes. Only a given e carries a code: an e derived
// from q and a below 0 is no eccentricity. Returns 22 for a blank it needs or
// an impossible set.
int size_and_shape(double* size, double* ecc, const kepler_elems* elems)
{
    const double* el = elems->el;
    double a, e;
    if (!given(elems, KEPLER_A)) {
        if (!given(elems, KEPLER_Q) || !given(elems, KEPLER_E))
            return EINVAL;
        e = el[KEPLER_E];
        if (!(e >= 0))  // a radial orbit needs a: q is 0 on every one
            return EINVAL;
        a = e == 1 ? el[KEPLER_Q] : el[KEPLER_Q] / (1 - e);
    } else {
        a = el[KEPLER_A];
        if (given(elems, KEPLER_E)) {
            e = el[KEPLER_E];
        } else {
            if (!given(elems, KEPLER_Q))
                return EINVAL;
            e = 1 - el[KEPLER_Q] / a;
            if (!(e >= 0))
                return EINVAL;
        }
        if (e == 1)
            e = a > 0 ? -1 : -2;
    }
    // What each conic needs of its size; NaN fails every test.
    bool possible;
    if (e == -1)
        possible = a > 0;
    else if (e == -2)
        possible = a < 0;
    else if (e >= 0 && e <= 1)
        possible = a > 0;
    else if (e > 1)
        possible = a < 0;
    else
        possible = false;
    if (!possible)
        return EINVAL;
    *size = a;
    *ecc = e;
    return 0;
}

// Derives the missing one of node, omega and varpi and writes it (a given
// varpi is replaced by node + omega).
int orientation(kepler_elems* elems)
{
    double* el = elems->el;
    if (!given(elems, KEPLER_I))
        return EINVAL;
    if (given(elems, KEPLER_NODE) && given(elems, KEPLER_OMEGA)) {
        el[KEPLER_VARPI] = el[KEPLER_NODE] + el[KEPLER_OMEGA];
    } else if (given(elems, KEPLER_NODE)) {
        if (!given(elems, KEPLER_VARPI))
            return EINVAL;
        el[KEPLER_OMEGA] = el[KEPLER_VARPI] - el[KEPLER_NODE];
    } else {
        if (!given(elems, KEPLER_VARPI) || !given(elems, KEPLER_OMEGA))
            return EINVAL;
        el[KEPLER_NODE] = el[KEPLER_VARPI] - el[KEPLER_OMEGA];
    }
    return 0;
}

// The phase, first given wins: a mean anomaly (*mean = true) from M, the mean
// longitude or omega + M, else a true anomaly from f, the true longitude or u.
// Returns false when none is given.
bool phase(double* anomaly, bool* mean, const kepler_elems* elems)
{
    const double* el = elems->el;
    *mean = true;
    if (given(elems, KEPLER_M))
        *anomaly = el[KEPLER_M];
    else if (given(elems, KEPLER_LAMBDA))
        *anomaly = el[KEPLER_LAMBDA] - el[KEPLER_VARPI];
    else if (given(elems, KEPLER_OMEGA_M))
        *anomaly = el[KEPLER_OMEGA_M] - el[KEPLER_OMEGA];
    else {
        *mean = false;
        if (given(elems, KEPLER_F))
            *anomaly = el[KEPLER_F];
        else if (given(elems, KEPLER_TLONG))
            *anomaly = el[KEPLER_TLONG] - el[KEPLER_VARPI];
        else if (given(elems, KEPLER_U))
            *anomaly = el[KEPLER_U] - el[KEPLER_OMEGA];
        else
            return false;
    }
    return true;
}

// Whether a phase places the body on its orbit: the true anomaly of a radial
// orbit only tells which way it moves, so only M places it; a hyperbola
// reaches only the true anomalies with 1 + e cos f > 0, the others lying on
// the branch that it does not travel.
bool phase_places(double e, bool mean, double anomaly)
{
    if (e == -1 || e == -2)
        return mean;
    if (e > 1 && !mean)
        return 1 + e * std::cos(anomaly) > 0;
    return true;
}

}  // namespace

void kepler_blank_elems(kepler_elems* elems)
{
    for (double& field : elems->el)
        field = kepler_blank_value;
}

double kepler_cross_norm2(const double* a, const double* b)
{
    double c[3];
    cross(c, a, b);
    return dot(c, c);
}

namespace {

// What the element conversions read off a state.
struct Geometry {
    double r, rv, rvsq;  // |x|, x.v, r |v|^2
    double L[3], Lnorm;  // x cross v
    double a;            // q for an exact parabola
    double e;            // on the side of 1 that the energy gives
    double i, node;
    double u;       // argument of latitude
    double f;       // true anomaly from the state, 0 on a circle
    bool circular;  // e <= 2e-15
};

void geometry(Geometry* g, const double* x, const double* v, double GM)
{
    g->r = std::sqrt(dot(x, x));
    double vsq = dot(v, v);
    g->rv = dot(x, v);
    g->rvsq = g->r * vsq;
    cross(g->L, x, v);
    double twogm = 2 * GM;
    double rvsq = g->rvsq;
    g->a = rvsq == twogm ? dot(g->L, g->L) / twogm : GM * g->r / (twogm - rvsq);

    double e = std::sqrt((rvsq - GM) * (rvsq - GM) + g->rv * g->rv * (twogm - rvsq) / g->r) / GM;
    if (std::fabs(e - 1) < kNearParabolic) {
        if (rvsq > twogm)
            e = kUnboundE;
        else if (rvsq < twogm)
            e = kBoundE;
    }
    g->e = e;

    const double* L = g->L;
    double hxy = std::hypot(L[0], L[1]);
    g->i = std::atan2(hxy, L[2]);
    g->node = hxy == 0 ? 0.0 : std::atan2(L[0], -L[1]);
    double cosO = 1, sinO = 0;
    if (hxy != 0) {
        cosO = -L[1] / hxy;
        sinO = L[0] / hxy;
    }
    g->Lnorm = std::hypot(hxy, L[2]);
    double sini = hxy, cosi = 1;
    if (g->Lnorm != 0) {
        sini = hxy / g->Lnorm;
        cosi = L[2] / g->Lnorm;
    }
    g->u = std::atan2(cosi * (x[1] * cosO - x[0] * sinO) + x[2] * sini, x[0] * cosO + x[1] * sinO);
    g->circular = e <= kCircularE;
    // tan(f/2) = sin f / (1 + cos f), from e sin f and e (1 + cos f) scaled
    // alike; neither side needs 1 - e, so it holds next to the parabola.
    g->f = g->circular ? 0.0 : 2 * std::atan2(g->rv * (1 + e), g->Lnorm * (e + rvsq / GM - 1));
}

// M, f and the longitudes and arguments of latitude that they give with the
// record's varpi and omega.
void write_phase(kepler_elems* elems, double M, double f)
{
    double* el = elems->el;
    double varpi = el[KEPLER_VARPI];
    double omega = el[KEPLER_OMEGA];
    el[KEPLER_M] = M;
    el[KEPLER_F] = f;
    el[KEPLER_LAMBDA] = varpi + M;
    el[KEPLER_TLONG] = f + varpi;
    el[KEPLER_OMEGA_M] = omega + M;
    el[KEPLER_U] = omega + f;
}

double wrap_pi(double angle)
{
    if (angle > kPi)
        return angle - kTwoPi;
    if (angle < -kPi)
        return angle + kTwoPi;
    return angle;
}

}  // namespace

int kepler_xv_core(double* M, double* a, double* e, double* i, double* omega,
                   double* Omega, const double* x, const double* v, double GM)
{
    Geometry g;
    geometry(&g, x, v, GM);
    if (M) {
        double X;
        *M = kepler_meanconic(&X, g.r, g.rv, g.rvsq, GM);
    }
    if (a)
        *a = g.a;
    if (e)
        *e = g.e;
    if (i)
        *i = g.i;
    if (Omega)
        *Omega = g.node;
    if (omega)
        *omega = wrap_pi(g.u - g.f);
    return g.e < 1 ? 1 : (g.e == 1 ? 0 : -1);
}

void kepler_xv_elems(kepler_elems* elems, const double* x, const double* v, double GM,
                     int all)
{
    double* el = elems->el;
    kepler_blank_elems(elems);
    Geometry g;
    geometry(&g, x, v, GM);
    double e = g.e;
    el[KEPLER_A] = e == 1 ? DBL_MAX : g.a;
    // q = p/(1 + e) with p = |L|^2/GM: a (1 - e) would lose the digits of
    // 1 - e next to the parabola, where e is moreover taken off its value.
    el[KEPLER_Q] = g.Lnorm * g.Lnorm / (GM * (1 + e));
    el[KEPLER_E] = e;
    el[KEPLER_I] = g.i;
    el[KEPLER_NODE] = g.node;
    if (!all) {
        double omega = wrap_pi(g.u - g.f);
        el[KEPLER_OMEGA] = omega;
        el[KEPLER_VARPI] = g.node + omega;
        return;
    }
    double X;
    double M = kepler_meanconic(&X, g.r, g.rv, g.rvsq, GM);
    // Below e = 1/2 the true anomaly is taken from the conic anomaly, like M,
    // so that the errors of an ill-defined pericentre cancel in the longitudes;
    // above, from the state, which stays exact next to the parabola.
    double f = e < 0.5 ? kepler_trueanom_conic(X, e) : g.f;
    double omega = wrap_pi(g.u - f);
    el[KEPLER_OMEGA] = omega;
    el[KEPLER_VARPI] = g.node + omega;
    write_phase(elems, M, f);
}

int kepler_elems_xv(double* x, double* v, kepler_elems* elems, double GM)
{
    const double* el = elems->el;
    double a, e;
    int status = size_and_shape(&a, &e, elems);
    if (status)
        return status;
    status = orientation(elems);
    if (status)
        return status;

    double anomaly;
    bool mean;
    if (!phase(&anomaly, &mean, elems)) {
        if (!given(elems, KEPLER_TPERI) || !given(elems, KEPLER_EPOCH))
            return EINVAL;
        double size = std::fabs(a);  // q for a parabola
        anomaly = (el[KEPLER_EPOCH] - el[KEPLER_TPERI]) * std::sqrt(GM / (size * size * size));
        mean = true;
    }
    // The unbound radial orbit has no solver of its equation sinh H - H = M.
    if (e == -2 || !phase_places(e, mean, anomaly))
        return EINVAL;

    double m[9];
    orbit_matrix(m, el[KEPLER_I], el[KEPLER_OMEGA], el[KEPLER_NODE]);
    if (mean)
        kepler_mean_xv(x, v, anomaly, a, e, m, GM);
    else
        kepler_true_xv(x, v, anomaly, a, e, m, GM);
    return 0;
}

int kepler_fill_elems(kepler_elems* elems)
{
    double* el = elems->el;
    double a, e;
    int status = size_and_shape(&a, &e, elems);
    if (status)
        return status;
    bool radial = e == -1 || e == -2;
    if (!given(elems, KEPLER_A)) {
        if (e != 1)  // a parabola keeps a blank
            el[KEPLER_A] = a;
    } else if (!given(elems, KEPLER_E)) {
        el[KEPLER_E] = e;
    } else {
        el[KEPLER_E] = e;
        // A radial orbit reaches the centre, whatever its code.
        el[KEPLER_Q] = radial ? 0.0 : a * (1 - e);
    }
    status = orientation(elems);
    if (status)
        return status;

    double anomaly;
    bool mean;
    if (!phase(&anomaly, &mean, elems) || !phase_places(e, mean, anomaly))
        return EINVAL;
    double M, f;
    if (mean) {
        M = anomaly;
        f = kepler_trueanom_mean(M, e);
    } else {
        f = anomaly;
        M = kepler_meananom_true(f, e);
    }
    write_phase(elems, M, f);
    return 0;
}
