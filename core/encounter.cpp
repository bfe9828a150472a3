// Close encounters: the level-0 encounter step drifts every massive body for
// the whole step and searches for pairs that came within their encounter
// radius; those bodies are integrated again from the start of the step with
// two half steps on the next level (weighted kick, drift, search with the
// radius shrunk by 0.7), recursively. Every level drifts its bodies as the
// drift operator does (post-Newtonian form, drift callback, fixed HWPs
// still), so that the encounter map without close pairs is the plain map.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <utility>

// Levels from this one on share its flag row and the next.
static const int SHARED_ROW = ZRV_ENC_LEVELS - 2;

// Roles of the work vectors (their slots in sys->work). When the drifted
// state of a substep becomes the start state of the next, the two slots
// exchange their vectors, so that each slot always holds its role.
enum work_role {
    W_END_X_SET0 = 0,  // Jacobi runs: bodycentric positions at the end of a
    W_END_X_SET1 = 1,  //   level-0 step of set 0 or set 1 (scratch of that step)
    W_BODY_X = 2,      // Jacobi runs: bodycentric positions of the start state
    W_BODY_X_END = 3,  //   and of the drifted state of a substep
    W_END_V_SET0 = 4,  // Jacobi runs: bodycentric velocities at the end of a
    W_END_V_SET1 = 5,  //   level-0 step of set 0 or set 1
    W_BODY_V = 6,      // Jacobi runs: bodycentric velocities of the start state
    W_BODY_V_END = 7,  //   and of the drifted state of a substep
    W_X = 8,           // the start state of a substep (positions, velocities)
    W_X_END = 9,       // the state being drifted
    W_V = 10,
    W_V_END = 11,
};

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

// The bodies of a level's row, and of the row after it, as lists: their
// number, then the bodies in ascending order. A finer level works on these
// alone, so that it costs what its bodies need, whatever N is.
static inline int32_t* row_list(zrv_system* sys, int level)
{
    int r = level < SHARED_ROW ? level : SHARED_ROW;
    return sys->enc_list + (size_t)r * (sys->N + 1);
}

static inline int32_t* next_list(zrv_system* sys, int level)
{
    int r = level < SHARED_ROW ? level : SHARED_ROW;
    return sys->enc_list + (size_t)(r + 1) * (sys->N + 1);
}

// Lists the bodies 1..NM-1 flagged in a row.
static void list_flagged(int32_t* bodies, const uint8_t* row, int NM)
{
    int n = 0;
    for (int i = 1; i < NM; i++)
        if (row[i])
            bodies[1 + n++] = i;
    bodies[0] = n;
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

// The squared encounter radius of bodies i and j at a level (squared radii
// scaled by u).
static inline double pair_radius2(int i, int j, const double* renc, double u)
{
    return u * ((renc[j] * renc[j] + renc[i] * renc[i]) + renc[i] * (renc[j] + renc[j]));
}

// Whether bodies i and j came within the level's radius (squared radii
// scaled by u) between the start state a and the end state b.
static int pair_close(int i, int j, const double* xa, const double* va, const double* xb,
                      const double* vb, const double* renc, double u, double dt)
{
    double R2 = pair_radius2(i, j, renc, u);
    double d0[3], w0[3], d1[3], w1[3];
    for (int k = 0; k < 3; k++) {
        d0[k] = xa[3 * j + k] - xa[3 * i + k];
        w0[k] = va[3 * j + k] - va[3 * i + k];
        d1[k] = xb[3 * j + k] - xb[3 * i + k];
        w1[k] = vb[3 * j + k] - vb[3 * i + k];
    }
    return enc_pair_test(d0, w0, d1, w1, R2, dt);
}

// The squared-radius factor of each level, 0.7^(2 level). The library's pow
// forms them at run time (the shrink goes through a volatile so that the
// compiler cannot fold the calls with its own rounding), once, rather than
// on every search of a substep.
struct level_scales {
    double u[ENC_MAX_LEVEL + 1];
    level_scales()
    {
        volatile double shrink = ENC_SHRINK;
        u[0] = 1.0;
        for (int level = 1; level <= ENC_MAX_LEVEL; level++)
            u[level] = std::pow(shrink, 2 * level);
    }
};

static double level_scale(int level)
{
    static const level_scales table;
    return level <= ENC_MAX_LEVEL ? table.u[level] : std::pow(ENC_SHRINK, 2 * level);
}

int enc_levels(uint8_t* next, const uint8_t* row, const double* xa,
               const double* va, const double* xb, const double* vb,
               const double* renc, double dt, int level, int NH, int NM)
{
    for (int i = 0; i < NM; i++)
        next[i] = 0;
    double u = level_scale(level);
    if (NM <= 2 || NH <= 1)
        return 0;
    int found = 0;
    for (int i = 2; i < NM; i++) {
        if (!row[i])
            continue;
        const int jend = i < NH ? i : NH;
        for (int j = 1; j < jend; j++) {
            if (row[j] && pair_close(i, j, xa, va, xb, vb, renc, u, dt)) {
                next[i] = next[j] = 1;
                found = 1;
            }
        }
    }
    return found;
}

// The pairs a search over a list considers: each listed body from 2 on with
// every earlier listed body below NH. Clears the listed bodies' entries of
// next, then flags both bodies of every pair that close(i, j) accepts;
// whether there was one.
template <class Close>
static int flag_pairs(uint8_t* next, const int32_t* bodies, int NH, Close close)
{
    const int n = bodies[0];
    const int32_t* b = bodies + 1;
    for (int a = 0; a < n; a++)
        next[b[a]] = 0;
    int found = 0;
    for (int a = 0; a < n; a++) {
        const int i = b[a];
        if (i < 2)
            continue;
        const int jend = i < NH ? i : NH;
        for (int c = 0; c < a && b[c] < jend; c++) {
            const int j = b[c];
            if (close(i, j)) {
                next[i] = next[j] = 1;
                found = 1;
            }
        }
    }
    return found;
}

// Whether the search of a substep must flag every listed body, whatever
// the drift gives: each body is in a pair whose squared start separation a
// lies inside its squared radius R2 by a margin. Such a pair passes
// enc_pair_test for any finite end state: separating (b > 0) or not moving
// (c = 0), the start decides; otherwise the closest point of the chord is
// a less something not negative, and no rounding takes it above a; and
// approaching throughout (-b > c, so |D| <= |d0|) the end is closer than the
// start, |d0 + D|^2 = a + 2b + c < a, up to roundings of a few units in the
// last place of a, which the margin covers many times over. When it says
// so, the flags and the list of the next level are written (every listed
// body), as the search would write them.
static bool bodies_stay_close(uint8_t* next, int32_t* next_bodies, const int32_t* bodies,
                              const double* xa, const double* renc, int level, int NH,
                              int NM)
{
    if (NM <= 2 || NH <= 1)
        return false;
    const double u = level_scale(level);
    flag_pairs(next, bodies, NH, [=](int i, int j) {
        const double R2 = pair_radius2(i, j, renc, u);
        const double d[3] = {xa[3 * j] - xa[3 * i], xa[3 * j + 1] - xa[3 * i + 1],
                             xa[3 * j + 2] - xa[3 * i + 2]};
        return dot3(d, d) < R2 - R2 * ENC_STAY_MARGIN;
    });
    for (int a = 1; a <= bodies[0]; a++)
        if (!next[bodies[a]])
            return false;
    for (int a = 0; a <= bodies[0]; a++)
        next_bodies[a] = bodies[a];
    return true;
}

// enc_levels over the bodies of a list: only they can be flagged in next,
// so only their entries of next are cleared and set; the flagged ones are
// listed in next_bodies.
static int enc_levels_listed(uint8_t* next, int32_t* next_bodies, const int32_t* bodies,
                             const double* xa, const double* va, const double* xb,
                             const double* vb, const double* renc, double dt, int level,
                             int NH, int NM)
{
    next_bodies[0] = 0;
    if (NM <= 2 || NH <= 1) {
        for (int a = 1; a <= bodies[0]; a++)
            next[bodies[a]] = 0;
        return 0;
    }
    const double u = level_scale(level);
    int found = flag_pairs(next, bodies, NH, [=](int i, int j) {
        return pair_close(i, j, xa, va, xb, vb, renc, u, dt);
    });
    if (found) {
        int k = 0;
        for (int a = 1; a <= bodies[0]; a++)
            if (next[bodies[a]])
                next_bodies[1 + k++] = bodies[a];
        next_bodies[0] = k;
    }
    return found;
}

// Drift callback of a finer level: the increments for the work vectors x, v
// at time t_now go to the listed bodies only (the other entries of the work
// vectors are not integrated at this level).
static void level_drift_callback(zrv_system* sys, double* x, double* v, const int32_t* bodies,
                                 double t_now, double half)
{
    const int NM = sys->NM;
    double* dx = zrv_newvec(sys);
    double* dv = zrv_newvec(sys);
    for (int k = 0; k < 3 * NM; k++)
        dx[k] = dv[k] = 0.0;
    sys->hookD(dx, dv, t_now, x, v, sys->m, NM, NM, half, sys);
    for (int a = 1; a <= bodies[0]; a++) {
        const int i = bodies[a];
        for (int k = 3 * i; k < 3 * i + 3; k++) {
            x[k] += dx[k];
            v[k] += dv[k];
        }
    }
    zrv_delvec(dv, sys);
    zrv_delvec(dx, sys);
}

// Bodies gathered for the Kepler drift in blocks: kepler_drift_block drifts
// them side by side, each with the bits its single-body drift gives, and the
// flush puts them back.
struct drift_batch {
    double x[3 * DRIFT_BLOCK], v[3 * DRIFT_BLOCK];
    double gm[DRIFT_BLOCK], pn[DRIFT_BLOCK], step[DRIFT_BLOCK];
    int32_t body[DRIFT_BLOCK];
    int n;
};

static void batch_flush(drift_batch* b, double* x, double* v)
{
    kepler_drift_block(b->x, nullptr, b->v, nullptr, b->n, b->gm, b->pn, b->step);
    for (int a = 0; a < b->n; a++) {
        const int i = b->body[a];
        for (int d = 0; d < 3; d++) {
            x[3 * i + d] = b->x[3 * a + d];
            v[3 * i + d] = b->v[3 * a + d];
        }
    }
    b->n = 0;
}

// Adds body i, drifting for dt, to the batch; a full batch is drifted.
static void batch_add(drift_batch* b, zrv_system* sys, double* x, double* v, int i, double dt,
                      bool jacobi)
{
    const int a = b->n;
    if (jacobi) {
        kepler_problem_jacobi(sys, i, &b->gm[a], &b->pn[a]);
        b->step[a] = dt;
    } else {
        kepler_problem_bodycentric(sys, i, dt, &b->gm[a], &b->pn[a], &b->step[a]);
    }
    for (int d = 0; d < 3; d++) {
        b->x[3 * a + d] = x[3 * i + d];
        b->v[3 * a + d] = v[3 * i + d];
    }
    b->body[a] = i;
    if (++b->n == DRIFT_BLOCK)
        batch_flush(b, x, v);
}

// Kepler drift of the listed moving bodies (every moving body when the list
// is null), without compensation terms.
static void enc_kepler(zrv_system* sys, double* x, double* v, const int32_t* bodies, double dt)
{
    const bool jacobi = (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI;
    if (!bodies) {
        if (jacobi)
            drift_core_jacobi(x, nullptr, v, nullptr, dt, sys);
        else
            drift_core_bodycentric(x, nullptr, v, nullptr, dt, sys);
        return;
    }
    const int moving = first_moving(sys);
    drift_batch b;
    b.n = 0;
    for (int a = 1; a <= bodies[0]; a++)
        if (bodies[a] >= moving)
            batch_add(&b, sys, x, v, bodies[a], dt, jacobi);
    if (b.n > 0)
        batch_flush(&b, x, v);
}

void enc_drift(double* x, double* v, const int32_t* bodies, zrv_system* sys, double dt)
{
    const bool around = (sys->hopts & ZRV_HOPT_ENC_TERMS) != 0;
    if (around)
        central_shift_listed(x, v, bodies, sys, dt / 2);
    enc_kepler(sys, x, v, bodies, dt);
    if (around)
        central_shift_listed(x, v, bodies, sys, dt / 2);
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
    if (sys->prune && set == 0)
        prune_check(sys, sys->t0 + sys->elapsed[set], sys->state[set].x, sys->state[set].v);
}

// What a finer level does in one coordinate system: drift the bodies it
// integrates from the start state into the drifted one (outer: the last
// Jacobi position integrated, for Jacobi runs), and, when a pair goes on to
// the next level, finish the bodies that this level alone carries. The pair
// search and the kicks take the bodycentric positions in slots x and x_end,
// the velocities in v and v_end; kicks change the velocities in W_V.
struct level_kind {
    void (*drift)(zrv_system* sys, const int32_t* bodies, double dt, double t_start, int outer);
    void (*keep)(zrv_system* sys, const int32_t* bodies, const uint8_t* next);
    int x, v, x_end, v_end;
    int exchanged[4][2];  // slots that exchange when the drift is taken
    int n_exchanged;
};

// One substep of length dt from time t_start on a finer level: K(dt/2) D(dt)
// over two calls, first and second, with the kicks of the two calls merged;
// where a pair comes closer than the level's radius, the substep is done
// again on the next level in two halves.
static void finer_level(zrv_system* sys, const level_kind* k, int level, int first, double dt,
                        double t_start, int outer)
{
    const double h = dt / 2;
    double** w = sys->work;
    const int32_t* bodies = row_list(sys, level);
    uint8_t* next = next_row(sys, level);

    if (first)
        enc_pair_accel_listed(w[k->x], w[W_V], bodies, level, sys, h);
    // The deepest level refines no further; its kicks carry the whole
    // attraction of pairs inside its radius instead. Where every body goes
    // on to the next level whatever the drift gives, the drift is left out:
    // the next level drifts all of them again (but the drift callback sees
    // every drift).
    int found;
    if (level < ENC_MAX_LEVEL && !sys->hookD &&
        bodies_stay_close(next, next_list(sys, level), bodies, w[k->x], sys->renc, level,
                          sys->NH, sys->NM)) {
        found = 1;
    } else {
        k->drift(sys, bodies, dt, t_start, outer);
        found = level < ENC_MAX_LEVEL &&
                enc_levels_listed(next, next_list(sys, level), bodies, w[k->x], w[k->v],
                                  w[k->x_end], w[k->v_end], sys->renc, dt, level, sys->NH,
                                  sys->NM);
    }
    if (!found) {
        for (int e = 0; e < k->n_exchanged; e++)
            std::swap(w[k->exchanged[e][0]], w[k->exchanged[e][1]]);
    } else {
        if (k->keep)
            k->keep(sys, bodies, next);
        finer_level(sys, k, level + 1, 1, h, t_start, outer);
        finer_level(sys, k, level + 1, 0, h, t_start + h, outer);
    }
    enc_pair_accel_listed(w[k->x], w[W_V], bodies, level, sys, first ? dt : h);
}

// Bodycentric: the listed bodies drift from their start state, with the
// drift callback around them.
static void bodycentric_drift(zrv_system* sys, const int32_t* bodies, double dt,
                              double t_start, int)
{
    double** w = sys->work;
    for (int a = 1; a <= bodies[0]; a++) {
        copy_body(w[W_X_END], w[W_X], bodies[a]);
        copy_body(w[W_V_END], w[W_V], bodies[a]);
    }
    if (sys->hookD)
        level_drift_callback(sys, w[W_X_END], w[W_V_END], bodies, t_start, dt / 2);
    enc_drift(w[W_X_END], w[W_V_END], bodies, sys, dt);
    if (sys->hookD)
        level_drift_callback(sys, w[W_X_END], w[W_V_END], bodies, t_start + dt, dt / 2);
}

// Bodycentric: the bodies that go no deeper end the substep drifted.
static void bodycentric_keep(zrv_system* sys, const int32_t* bodies, const uint8_t* next)
{
    double** w = sys->work;
    for (int a = 1; a <= bodies[0]; a++) {
        const int i = bodies[a];
        if (!next[i]) {
            copy_body(w[W_X], w[W_X_END], i);
            copy_body(w[W_V], w[W_V_END], i);
        }
    }
}

static const level_kind BODYCENTRIC_LEVEL = {
    bodycentric_drift, bodycentric_keep, W_X, W_V, W_X_END, W_V_END,
    {{W_X, W_X_END}, {W_V, W_V_END}}, 2};

void enc_step(zrv_system* sys, int level, int first, double dt)
{
    if (level > 0) {
        finer_level(sys, &BODYCENTRIC_LEVEL, level, first, dt, sys->t0 + sys->elapsed[sys->cur],
                    sys->NM - 1);
        return;
    }
    const int set = first;
    prune_before_step(sys, set);
    const int NM = sys->NM;
    const double h = dt / 2;
    const double t_start = sys->t0 + sys->elapsed[set];
    double** w = sys->work;
    uint8_t* row = flag_row(sys, 0);
    uint8_t* next = next_row(sys, 0);
    double* X = sys->state[set].x;
    double* V = sys->state[set].v;
    for (int k = 0; k < 3 * NM; k++) {
        w[W_X][k] = X[k];
        w[W_V][k] = V[k];
    }
    const bool around = (sys->hopts & ZRV_HOPT_ENC_TERMS) != 0;
    if (around)
        central_shift(X, V, sys, h);
    if (sys->hookD)
        drift_callback(sys, set, NM, t_start, h);
    enc_kepler(sys, X, V, nullptr, dt);
    advance_clock(sys, set, dt);
    if (sys->hookD)
        drift_callback(sys, set, NM, sys->t0 + sys->elapsed[set], h);
    if (around)
        central_shift(X, V, sys, h);
    if (!enc_levels(next, row, w[W_X], w[W_V], X, V, sys->renc, dt, 0, sys->NH, NM))
        return;
    list_flagged(next_list(sys, 0), next, NM);
    // The finer levels read every entry of the work vectors (the central
    // shift sums all momenta, the drift callback sees all bodies): bodies
    // they do not integrate stay at the start of the step.
    for (int k = 0; k < 3 * NM; k++) {
        w[W_X_END][k] = w[W_X][k];
        w[W_V_END][k] = w[W_V][k];
    }
    finer_level(sys, &BODYCENTRIC_LEVEL, 1, 1, h, t_start, NM - 1);
    finer_level(sys, &BODYCENTRIC_LEVEL, 1, 0, h, t_start + h, NM - 1);
    for (int i = 1; i < NM; i++) {
        if (next[i]) {
            copy_body(X, w[W_X], i);
            copy_body(V, w[W_V], i);
        }
    }
}
// In Jacobi coordinates a body's bodycentric position depends on the bodies
// before it in Jacobi order, and a pair kick changes the Jacobi velocities of
// the bodies between the pair. The finer levels of a Jacobi encounter step
// therefore integrate every body up to the outermost flagged one (Jacobi
// positions 1..outer), so that all of them stay at the substep's times and
// keep their share of the pair kicks; the pair search and the weighted kicks
// still take the flagged pairs only.
static inline int jacobi_body(const zrv_system* sys, int p) { return sys->imap ? sys->imap[p] : p; }

static void copy_prefix(double* to, const double* from, const zrv_system* sys, int outer)
{
    for (int p = 1; p <= outer; p++)
        copy_body(to, from, jacobi_body(sys, p));
}

// The Jacobi term around an encounter drift (only when the options word asks
// for the terms around the drift): bodycentric positions P and interior
// barycentres Q of X, then the term's half-step kick on V for the bodies at
// Jacobi positions 1..outer.
static void jacobi_term_around(zrv_system* sys, double* P, double* Q, const double* X,
                               double* V, int outer, double h)
{
    if (!(sys->hopts & ZRV_HOPT_ENC_TERMS))
        return;
    const int NM = sys->NM;
    kepler_jac2body(P, Q, X, sys->m, sys->inv_eta, sys->imap, NM);
    if (outer == NM - 1) {
        jacobi_term(V, P, Q, sys, h);
        return;
    }
    double* dv = zrv_newvec(sys);
    for (int k = 0; k < 3 * NM; k++)
        dv[k] = 0.0;
    jacobi_term(dv, P, Q, sys, h);
    for (int p = 1; p <= outer; p++) {
        const int i = jacobi_body(sys, p);
        for (int k = 3 * i; k < 3 * i + 3; k++)
            V[k] += dv[k];
    }
    zrv_delvec(dv, sys);
}

// Drift of the bodies at Jacobi positions 1..outer, with the drift callback
// around it (its increments for those bodies only) and the Jacobi term
// around both when the options word asks for it.
static void jacobi_level_drift(zrv_system* sys, double* P, double* Q, double* X, double* V,
                               int outer, double t_start, double dt)
{
    const int NM = sys->NM;
    const double h = dt / 2;
    jacobi_term_around(sys, P, Q, X, V, outer, h);
    double* dx = nullptr;
    double* dv = nullptr;
    if (sys->hookD) {
        dx = zrv_newvec(sys);
        dv = zrv_newvec(sys);
    }
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            const int moving = first_moving(sys);
            drift_batch b;
            b.n = 0;
            for (int p = 1; p <= outer; p++) {
                const int i = jacobi_body(sys, p);
                if (i >= moving)
                    batch_add(&b, sys, X, V, i, dt, true);
            }
            if (b.n > 0)
                batch_flush(&b, X, V);
        }
        if (!sys->hookD)
            continue;
        for (int k = 0; k < 3 * NM; k++)
            dx[k] = dv[k] = 0.0;
        sys->hookD(dx, dv, pass == 0 ? t_start : t_start + dt, X, V, sys->m, NM, NM, h, sys);
        for (int p = 1; p <= outer; p++) {
            const int i = jacobi_body(sys, p);
            for (int k = 3 * i; k < 3 * i + 3; k++) {
                X[k] += dx[k];
                V[k] += dv[k];
            }
        }
    }
    if (sys->hookD) {
        zrv_delvec(dv, sys);
        zrv_delvec(dx, sys);
    }
    jacobi_term_around(sys, P, Q, X, V, outer, h);
}

// Jacobi: the bodies up to Jacobi position outer drift from their start
// state, with the drift callback and the Jacobi term around them, and the
// drifted state is taken to bodycentric positions and velocities for the
// pair search and the kicks (the slots of those serve the Jacobi term as
// scratch before).
static void jacobi_drift_level(zrv_system* sys, const int32_t*, double dt, double t_start,
                               int outer)
{
    double** w = sys->work;
    copy_prefix(w[W_X_END], w[W_X], sys, outer);
    copy_prefix(w[W_V_END], w[W_V], sys, outer);
    jacobi_level_drift(sys, w[W_BODY_X_END], w[W_BODY_V_END], w[W_X_END], w[W_V_END], outer,
                       t_start, dt);
    kepler_jac2body(w[W_BODY_X_END], nullptr, w[W_X_END], sys->m, sys->inv_eta, sys->imap,
                    sys->NM);
    kepler_jac2body(w[W_BODY_V_END], nullptr, w[W_V_END], sys->m, sys->inv_eta, sys->imap,
                    sys->NM);
}

// Jacobi levels need no keep step: the next level carries every body up to
// the outermost flagged one.
static const level_kind JACOBI_LEVEL = {
    jacobi_drift_level, nullptr, W_BODY_X, W_BODY_V, W_BODY_X_END, W_BODY_V_END,
    {{W_X, W_X_END}, {W_V, W_V_END}, {W_BODY_X, W_BODY_X_END}, {W_BODY_V, W_BODY_V_END}}, 4};

void Jacobi_enc_step(zrv_system* sys, int level, int first, double dt)
{
    if (level > 0) {
        finer_level(sys, &JACOBI_LEVEL, level, first, dt, sys->t0 + sys->elapsed[sys->cur],
                    sys->NM - 1);
        return;
    }
    const int set = first;
    prune_before_step(sys, set);
    const int NM = sys->NM;
    const double h = dt / 2;
    const double t_start = sys->t0 + sys->elapsed[set];
    const double* m = sys->m;
    const double* inv_eta = sys->inv_eta;
    const int32_t* imap = sys->imap;
    double** w = sys->work;
    uint8_t* row = flag_row(sys, 0);
    uint8_t* next = next_row(sys, 0);
    double* X = sys->state[set].x;
    double* V = sys->state[set].v;
    double* C = w[W_END_X_SET0 + set];  // bodycentric positions at the end of the step
    double* E = w[W_END_V_SET0 + set];  // bodycentric velocities at the end of the step
    // Start positions are taken from the state itself rather than from
    // the end of the set's previous step: set 1 is overwritten by copies
    // of set 0 between its steps.
    kepler_jac2body(w[W_BODY_X], nullptr, X, m, inv_eta, imap, NM);
    kepler_jac2body(w[W_BODY_V], nullptr, V, m, inv_eta, imap, NM);
    for (int k = 0; k < 3 * NM; k++) {
        w[W_X][k] = X[k];
        w[W_V][k] = V[k];
    }
    jacobi_term_around(sys, C, E, X, V, NM - 1, h);
    if (sys->hookD)
        drift_callback(sys, set, NM, t_start, h);
    enc_kepler(sys, X, V, nullptr, dt);
    advance_clock(sys, set, dt);
    if (sys->hookD)
        drift_callback(sys, set, NM, sys->t0 + sys->elapsed[set], h);
    jacobi_term_around(sys, C, E, X, V, NM - 1, h);
    kepler_jac2body(C, nullptr, X, m, inv_eta, imap, NM);
    kepler_jac2body(E, nullptr, V, m, inv_eta, imap, NM);
    if (!enc_levels(next, row, w[W_BODY_X], w[W_BODY_V], C, E, sys->renc, dt, 0, sys->NH, NM))
        return;
    list_flagged(next_list(sys, 0), next, NM);
    int outer = 0;
    for (int p = 1; p < NM; p++)
        if (next[jacobi_body(sys, p)])
            outer = p;
    // Bodies beyond the outermost flagged one keep their level-0 drift; the
    // finer levels see them at the start of the step.
    for (int k = 0; k < 3 * NM; k++) {
        w[W_X_END][k] = w[W_X][k];
        w[W_V_END][k] = w[W_V][k];
    }
    finer_level(sys, &JACOBI_LEVEL, 1, 1, h, t_start, outer);
    finer_level(sys, &JACOBI_LEVEL, 1, 0, h, t_start + h, outer);
    copy_prefix(X, w[W_X], sys, outer);
    copy_prefix(V, w[W_V], sys, outer);
}
