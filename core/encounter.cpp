// Close encounters: the level-0 encounter step drifts every massive body for
// the whole step and searches for pairs that came within their encounter
// radius; those bodies are integrated again from the start of the step with
// two half steps on the next level (weighted kick, drift, search with the
// radius shrunk by 0.7), recursively.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <utility>

static const double SHRINK = 0.7;
// Levels from this one on share its flag row and the next.
static const int SHARED_ROW = ZRV_ENC_LEVELS - 2;

static inline uint8_t* flag_row(zrv_system* sys, int level)
{
    int r = level < SHARED_ROW ? level : SHARED_ROW;
    return sys->enc_flags + (size_t)r * sys->N;
}

static inline uint8_t* next_row(zrv_system* sys, int level)
{
    int r = level < SHARED_ROW ? level : SHARED_ROW;
    return sys->enc_flags + (size_t)(r + 1) * sys->N;
}

static inline double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

int enc_pair_test(const double* d0, const double* w0, const double* d1,
                  const double* w1, double R2, double dt)
{
    double D[3] = {d1[0] - d0[0], d1[1] - d0[1], d1[2] - d0[2]};
    double a = dot3(d0, d0);
    double b = dot3(d0, D);
    double c = dot3(D, D);
    if (b > 0)  // separating along the chord
        return a < R2;
    if (-b > c)  // closest point of the chord beyond its end
        return dot3(d1, d1) < R2;
    if (c == 0)  // no relative motion over the step: the distance is a
        return a < R2;
    double s = -b / c;
    double m2 = a + s * (2 * b + c * s);  // squared closest distance on the chord
    if (m2 - 2 * std::fabs(a - m2) > R2)
        return 0;
    if (m2 < R2)
        return 1;
    // The relative orbit bends away from the chord by about
    // dt·(s/2)(s - 1)(w1 - w0) at its closest point.
    double P[3];
    for (int k = 0; k < 3; k++)
        P[k] = (1 - s) * d0[k] + s * d1[k] + dt * (s / 2) * (s - 1) * (w1[k] - w0[k]);
    double p2 = dot3(P, P);
    return std::fmin(p2, m2) - std::fabs(p2 - m2) < R2;
}

int enc_levels(uint8_t* next, const uint8_t* row, const double* xa,
               const double* va, const double* xb, const double* vb,
               const double* renc, double dt, int level, int NH, int NM)
{
    for (int i = 0; i < NM; i++)
        next[i] = 0;
    double u = level == 0 ? 1.0 : std::pow(SHRINK, 2 * level);
    if (NM <= 2 || NH <= 1)
        return 0;
    int found = 0;
    for (int i = 2; i < NM; i++) {
        if (!row[i])
            continue;
        const int jend = i < NH ? i : NH;
        for (int j = 1; j < jend; j++) {
            if (!row[j])
                continue;
            double R2 = u * ((renc[j] * renc[j] + renc[i] * renc[i]) + renc[i] * (renc[j] + renc[j]));
            double d0[3], w0[3], d1[3], w1[3];
            for (int k = 0; k < 3; k++) {
                d0[k] = xa[3 * j + k] - xa[3 * i + k];
                w0[k] = va[3 * j + k] - va[3 * i + k];
                d1[k] = xb[3 * j + k] - xb[3 * i + k];
                w1[k] = vb[3 * j + k] - vb[3 * i + k];
            }
            if (enc_pair_test(d0, w0, d1, w1, R2, dt)) {
                next[i] = next[j] = 1;
                found = 1;
            }
        }
    }
    return found;
}

void enc_drift(double* x, double* v, const uint8_t* flags, zrv_system* sys, double dt)
{
    const bool around = (sys->hopts & HOPT_ENC_TERMS) != 0;
    const double* m = sys->m;
    const double m0 = m[0];
    const double G = sys->G;
    const bool modified = (sys->hopts & HOPT_MODIFIED) != 0;
    if (around)
        central_shift(x, v, sys, dt / 2);
    for (int i = 1; i < sys->NM; i++) {
        if (!around && !flags[i])
            continue;
        double* xi = x + 3 * i;
        double* vi = v + 3 * i;
        if (!modified) {
            kepler_raw_dstep(xi, vi, G * m0, dt);
        } else {
            double mu = m[i] / m0;
            kepler_raw_dstep(xi, vi, G * m0 - G * m0 * m[i] / (m[i] + m0), dt * mu + dt);
        }
    }
    if (around)
        central_shift(x, v, sys, dt / 2);
}

static void advance_clock(zrv_system* sys, int set, double dt)
{
    double y = dt - sys->elapsed_err[set];
    double s = sys->elapsed[set] + y;
    sys->elapsed_err[set] = (s - sys->elapsed[set]) - y;
    sys->elapsed[set] = s;
}

static inline void copy_body(double* to, const double* from, int i)
{
    to[3 * i] = from[3 * i];
    to[3 * i + 1] = from[3 * i + 1];
    to[3 * i + 2] = from[3 * i + 2];
}

// Pruning runs at the start of every drift; the level-0 encounter step is
// the drift of an encounter run.
static void prune_before_step(zrv_system* sys, int set)
{
    if (sys->prune)
        prune_check(sys, sys->t0 + sys->elapsed[set], sys->state[set].x, sys->state[set].v);
}

void enc_step(zrv_system* sys, int level, int first, double dt)
{
    if (level == 0)
        prune_before_step(sys, first);
    const int NM = sys->NM;
    const double h = dt / 2;
    double** w = sys->work;  // w[8] x_s, w[10] v_s, w[9] x_e, w[11] v_e
    uint8_t* row = flag_row(sys, level);
    uint8_t* next = next_row(sys, level);

    if (level == 0) {
        const int set = first;
        double* X = sys->state[set].x;
        double* V = sys->state[set].v;
        for (int k = 0; k < 3 * NM; k++) {
            w[8][k] = X[k];
            w[10][k] = V[k];
        }
        enc_drift(X, V, row, sys, dt);
        advance_clock(sys, set, dt);
        if (!enc_levels(next, row, w[8], w[10], X, V, sys->renc, dt, 0, sys->NH, NM))
            return;
        enc_step(sys, 1, 1, h);
        enc_step(sys, 1, 0, h);
        for (int i = 1; i < NM; i++) {
            if (next[i]) {
                copy_body(X, w[8], i);
                copy_body(V, w[10], i);
            }
        }
        return;
    }

    if (first)
        enc_pair_accel(w[8], w[10], row, level, sys, h);
    for (int i = 1; i < NM; i++) {
        if (row[i]) {
            copy_body(w[9], w[8], i);
            copy_body(w[11], w[10], i);
        }
    }
    enc_drift(w[9], w[11], row, sys, dt);
    // The deepest level refines no further; its kicks carry the whole
    // attraction of pairs inside its radius instead.
    int found = level < ENC_MAX_LEVEL &&
                enc_levels(next, row, w[8], w[10], w[9], w[11], sys->renc, dt, level,
                           sys->NH, NM);
    if (!found) {
        std::swap(w[8], w[9]);
        std::swap(w[10], w[11]);
    } else {
        for (int i = 1; i < NM; i++) {
            if (row[i] && !next[i]) {
                copy_body(w[8], w[9], i);
                copy_body(w[10], w[11], i);
            }
        }
        enc_step(sys, level + 1, 1, h);
        enc_step(sys, level + 1, 0, h);
    }
    enc_pair_accel(w[8], w[10], row, level, sys, first ? dt : h);
}

// The Jacobi term around an encounter drift (only when the options word asks
// for the terms around the drift): bodycentric positions P and interior
// barycentres Q of X, then the term's half-step kick on V.
static void jacobi_term_around(zrv_system* sys, double* P, double* Q, const double* X,
                               double* V, double h)
{
    if (!(sys->hopts & HOPT_ENC_TERMS))
        return;
    kepler_jac2body(P, Q, X, sys->m, sys->inv_eta, sys->imap, sys->NM);
    jacobi_term(V, P, Q, sys, h);
}

static void jacobi_drift(zrv_system* sys, double* X, double* V, const uint8_t* flags,
                         double dt)
{
    const double m0 = sys->m[0];
    for (int i = 1; i < sys->NM; i++)
        if (flags[i])
            kepler_raw_dstep(X + 3 * i, V + 3 * i, sys->G * (m0 + sys->eta[i]), dt);
}

void Jacobi_enc_step(zrv_system* sys, int level, int first, double dt)
{
    if (level == 0)
        prune_before_step(sys, first);
    const int NM = sys->NM;
    const double h = dt / 2;
    const double* m = sys->m;
    const double* inv_eta = sys->inv_eta;
    const int32_t* imap = sys->imap;
    // w[2] A_s, w[3] A_e: bodycentric positions at the start and end of the
    // substep; w[6] U_s, w[7] U_e: bodycentric velocities; w[8] X_s,
    // w[10] V_s, w[9] X_e, w[11] V_e: Jacobi start and drifted states.
    double** w = sys->work;
    uint8_t* row = flag_row(sys, level);
    uint8_t* next = next_row(sys, level);

    if (level == 0) {
        const int set = first;
        double* X = sys->state[set].x;
        double* V = sys->state[set].v;
        double* C = w[set];      // bodycentric positions at the end of the step
        double* E = w[4 + set];  // bodycentric velocities at the end of the step
        // Start positions are taken from the state itself rather than from
        // the end of the set's previous step: set 1 is overwritten by copies
        // of set 0 between its steps.
        kepler_jac2body(w[2], nullptr, X, m, inv_eta, imap, NM);
        kepler_jac2body(w[6], nullptr, V, m, inv_eta, imap, NM);
        for (int k = 0; k < 3 * NM; k++) {
            w[8][k] = X[k];
            w[10][k] = V[k];
        }
        jacobi_term_around(sys, C, E, X, V, h);
        jacobi_drift(sys, X, V, row, dt);
        jacobi_term_around(sys, C, E, X, V, h);
        advance_clock(sys, set, dt);
        kepler_jac2body(C, nullptr, X, m, inv_eta, imap, NM);
        kepler_jac2body(E, nullptr, V, m, inv_eta, imap, NM);
        if (!enc_levels(next, row, w[2], w[6], C, E, sys->renc, dt, 0, sys->NH, NM))
            return;
        for (int i = 1; i < NM; i++) {
            if (!next[i]) {
                copy_body(w[9], X, i);
                copy_body(w[11], V, i);
                copy_body(w[3], C, i);
                copy_body(w[7], E, i);
            }
        }
        Jacobi_enc_step(sys, 1, 1, h);
        Jacobi_enc_step(sys, 1, 0, h);
        for (int i = 1; i < NM; i++) {
            if (next[i]) {
                copy_body(X, w[8], i);
                copy_body(V, w[10], i);
            }
        }
        return;
    }

    if (first)
        enc_pair_accel(w[2], w[10], row, level, sys, h);
    for (int i = 1; i < NM; i++) {
        if (row[i]) {
            copy_body(w[9], w[8], i);
            copy_body(w[11], w[10], i);
        }
    }
    jacobi_term_around(sys, w[3], w[7], w[9], w[11], h);
    jacobi_drift(sys, w[9], w[11], row, dt);
    jacobi_term_around(sys, w[3], w[7], w[9], w[11], h);
    kepler_jac2body(w[3], nullptr, w[9], m, inv_eta, imap, NM);
    kepler_jac2body(w[7], nullptr, w[11], m, inv_eta, imap, NM);
    int found = level < ENC_MAX_LEVEL &&
                enc_levels(next, row, w[2], w[6], w[3], w[7], sys->renc, dt, level,
                           sys->NH, NM);
    if (!found) {
        std::swap(w[8], w[9]);
        std::swap(w[10], w[11]);
        std::swap(w[2], w[3]);
        std::swap(w[6], w[7]);
    } else {
        for (int i = 1; i < NM; i++) {
            if (row[i] && !next[i]) {
                copy_body(w[8], w[9], i);
                copy_body(w[10], w[11], i);
                copy_body(w[2], w[3], i);
                copy_body(w[6], w[7], i);
            }
        }
        Jacobi_enc_step(sys, level + 1, 1, h);
        Jacobi_enc_step(sys, level + 1, 0, h);
    }
    enc_pair_accel(w[2], w[10], row, level, sys, first ? dt : h);
}
