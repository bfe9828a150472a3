// Regularised ZWPs on individual steps: each ZWP takes kicks with the
// perturbers' state read from the HWP tables at its own time and Kepler
// drifts of fixed length in the regularised variable with its binding
// energy. One step moves the massive bodies by one HWP step and every ZWP up
// to that time, so that each ZWP's last drift spans the HWP time; the
// synchronised state at that time is found by re-stepping the last drift.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Re-steps of the synchronisation. The time of a drift grows monotonically
// with its length s, at the rate r (the distance at its end), so that Newton's
// method on s, kept inside the bracket, reaches T to rounding in two to four
// re-steps (seven for steps of nearly half an orbit); bisection alone would
// take some 55. The bound only keeps a broken state from holding the run.
static const int SYNC_MAX_STEPS = 64;

// Substeps of one ZWP within one HWP step. A ZWP takes a fixed fraction of
// its orbit per substep, so this many mean an orbit shorter than a
// millionth of the HWP step times that fraction: a ZWP so close to the
// origin of its drifts (or in a state that is no longer finite) would hold
// the run for hours or for ever. A tenth of a second of substeps with one
// perturber, a few seconds with dozens.
static const long ZWP_SUBSTEPS_MAX = 1000000;

// A ZWP that cannot reach the end of the HWP step ends the run.
[[noreturn]] static void no_progress(const zrv_system* sys, int j)
{
    char detail[64];
    std::snprintf(detail, sizeof detail, "body %d", sys->idtag ? sys->idtag[j] : j);
    zrv_fatal(EDOM, "Regularized ZWP makes no progress: its own step is too short",
              "zwp_table_step", detail);
}

void zwp_step_kernel(double* x, double* v, double* Eb, double C, double ds, double G,
                     int nx, double dM, const double* m, const double* hx, const double* hv)
{
    const double* X0 = hx;
    const double* V0 = hv;
    const double m0 = m[0];
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    const double r = std::sqrt(r2);
    const double X0sq = X0[0] * X0[0] + X0[1] * X0[1] + X0[2] * X0[2];
    const double X0x = X0[0] * x[0] + X0[1] * x[1] + X0[2] * x[2];

    // Central body: its true attraction and potential less those of the
    // Kepler problem of mass m0 (1 + dM), from 1 + 2q = d0²/r² without
    // cancellation; 1/d0³ = (1 - f)/r³ and 1/r - 1/d0 = (1/r) 2q/(s (1 + s)).
    const double q = (X0sq / 2 - X0x) / r2;
    const double f = encke_f(q);
    const double s = std::sqrt(1.0 + 2.0 * q);
    const double inv_r3 = 1.0 / (r2 * r);
    double a[3];
    for (int d = 0; d < 3; d++)
        a[d] = m0 * (((f + dM) * x[d] + (1 - f) * X0[d]) * inv_r3);
    double U = m0 * ((2.0 * q / (s * (1.0 + s)) + dM) / r);
    double W = -m0 * ((1 - f) * inv_r3) *
               ((x[0] - X0[0]) * V0[0] + (x[1] - X0[1]) * V0[1] + (x[2] - X0[2]) * V0[2]);

    for (int i = 1; i < nx; i++) {
        const double* Xi = hx + 3 * i;
        const double* Vi = hv + 3 * i;
        double d[3] = {x[0] - Xi[0], x[1] - Xi[1], x[2] - Xi[2]};
        double inv_d = 1.0 / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double inv_d3 = inv_d * inv_d * inv_d;
        for (int k = 0; k < 3; k++)
            a[k] += -m[i] * d[k] * inv_d3;
        U += -m[i] * inv_d;
        W += -m[i] * (d[0] * Vi[0] + d[1] * Vi[1] + d[2] * Vi[2]) * inv_d3;
    }
    for (int k = 0; k < 3; k++)
        a[k] = G * a[k];
    U = G * U;
    W = G * W;

    // The kick of the regularised Hamiltonian r (U + C): the force r a plus
    // the part from the variation of r; the binding energy takes up the
    // change of U through the motion of the perturbers.
    const double kr = ds * r;
    const double kx = ds * (U + C) / r;
    for (int k = 0; k < 3; k++)
        v[k] += kr * a[k] - kx * x[k];
    *Eb -= ds * r * W;
}

void zwp_kick_regularised(zrv_system* sys, double c, int zset, int hset)
{
    const int nx = zwp_nx(sys);
    double* X = sys->state[zset].x;
    double* V = sys->state[zset].v;
    const double* hx = sys->state[hset].x;
    const double* hv = sys->state[hset].v;
    for (int j = sys->NM; j < sys->N; j++) {
        const int k = zwp_slot(sys, j);
        double copy = sys->zwp_energy[k];
        double* E = zset == 0 ? &sys->zwp_energy[k] : &copy;
        zwp_step_kernel(X + 3 * j, V + 3 * j, E, sys->zwp_pot[k], c * sys->zwp_dt[k], sys->G,
                        nx, sys->dM, sys->m, hx, hv);
    }
}

// Whether the last drift of ZWP j (slot k), from its saved state and the
// perturbers of its last kick to its present state and the perturbers H at
// its present time, may have come within an HWP's encounter radius.
static bool arc_collides(zrv_system* sys, int j, int k, const double* Hx, const double* Hv,
                         int nx)
{
    const double gm = sys->G * sys->m[0] * (sys->dM + 1.0);
    const double dt = sys->zwp_t[k] - sys->zwp_tprev[k];
    const double* zx0 = sys->zwp_saved_x + 3 * j;
    const double* zv0 = sys->zwp_saved_v + 3 * j;
    const double* zx1 = sys->state[0].x + 3 * j;
    const double* zv1 = sys->state[0].v + 3 * j;
    const double* hx0 = zwp_hx_slot(sys, k);
    const double* hv0 = zwp_hv_slot(sys, k);
    for (int i = 1; i < nx; i++)
        if (collision_search(zx0, zv0, zx1, zv1, hx0 + 3 * i, hv0 + 3 * i, Hx + 3 * i,
                             Hv + 3 * i, sys->renc[i], gm, dt))
            return true;
    return false;
}

// Whether the tables integrate every massive body that has a mass: bodies
// left out of them (LWPs that do not act on the ZWPs) would still pull on
// the perturbers, more the longer the tables reach.
static bool tables_complete(const zrv_system* sys)
{
    for (int i = zwp_nx(sys); i < sys->NM; i++)
        if (sys->m[i] != 0)
            return false;
    return true;
}

// Makes the tables cover the HWP times from now to t. Complete tables filled
// at an earlier step serve as long as they reach far enough (the perturbers'
// path does not depend on the ZWPs); their refill goes twice as far ahead as
// needed, and at least as far as the rows allocated, so that refills stay
// rare. Tables without some massive bodies are filled afresh for each step.
static void cover_tables(zrv_system* sys, double t)
{
    const double dir = sys->dzH < 0 ? -1.0 : 1.0;
    const double now = hwp_sync_time(sys);
    const double tmax = sys->tab_t0 + sys->tab_rows * sys->dzH;
    const bool complete = tables_complete(sys);
    const bool start_ok = complete ? dir * (now - sys->tab_t0) >= 0 : now == sys->tab_t0;
    if (sys->tab_rows > 0 && start_ok && dir * (t - tmax) <= 0)
        return;
    double target = t;
    if (complete) {
        target = now + 2 * (t - now);
        const double rows_end = now + (sys->tab_capacity - 1) * sys->dzH;
        if (dir * (rows_end - target) > 0)
            target = rows_end;
    }
    sys->tab_rows = filltab(sys, target);
    if (sys->tab_rows == sys->tab_limit - 1 &&
        dir * (t - (sys->tab_t0 + sys->tab_rows * sys->dzH)) > 0)
        std::fputs("Warning: ptab maxed, forcing hl_step0()\n", stderr);
}

// Whether the time t lies within the tables (a single row covers all).
static bool in_tables(const zrv_system* sys, double t, double dir)
{
    return sys->tab_rows == 0 || dir * (t - (sys->tab_t0 + sys->tab_rows * sys->dzH)) <= 0;
}

void zwp_table_step(zrv_system* sys)
{
    const double dir = sys->dzH < 0 ? -1.0 : 1.0;
    const int nx = zwp_nx(sys);
    const bool checks = sys->enc && nx >= 2;
    zrv_state* s0 = &sys->state[0];
    // Scratch rows for the perturbers at a ZWP's time while checks keep the
    // ones of its last kick.
    double* Hx = sys->state[1].x;
    double* Hv = sys->state[1].v;
    // Pruning would reshape the perturbers under the tables; it waits for
    // the end of the step.
    const int prune = sys->prune;
    sys->prune = 0;

    // The massive bodies, one HWP step from T to Tn; the tables cover it.
    const double T = hwp_sync_time(sys);
    cover_tables(sys, T + sys->dzH);
    symp_step(sys, 0, sys->dzH);
    sys->tZ = sys->elapsed[0];
    sys->tZ_err = sys->elapsed_err[0];
    const double Tn = hwp_sync_time(sys);

    // Every ZWP whose time lies within the step takes substeps until its
    // time passes Tn. A drift begun in this step (or by a ZWP that an LWP
    // became at T) is checked once the perturbers at its end are known: at
    // the next substep, or below.
    auto unchecked = [&](int k) {
        return sys->zwp_t[k] != sys->zwp_tprev[k] && dir * (sys->zwp_tprev[k] - T) >= 0;
    };
    int converted = 0;
    const double G = sys->G, dM = sys->dM;
    const double* m = sys->m;
    for (int j = sys->NM; j < sys->N; j++) {
        const int k = zwp_slot(sys, j);
        double* x = s0->x + 3 * j;
        double* v = s0->v + 3 * j;
        double* hx = sys->enc ? Hx : zwp_hx_slot(sys, k);
        double* hv = sys->enc ? Hv : zwp_hv_slot(sys, k);
        for (long substeps = 0; dir * (sys->zwp_t[k] - Tn) <= 0; substeps++) {
            if (substeps == ZWP_SUBSTEPS_MAX)
                no_progress(sys, j);
            hwp_table_lookup(hx, hv, sys->zwp_t[k], nx, sys);
            if (checks && unchecked(k) && arc_collides(sys, j, k, hx, hv, nx)) {
                swap_bodies(j, sys->NM + converted, sys);
                converted++;
                break;
            }
            zwp_step_kernel(x, v, &sys->zwp_energy[k], sys->zwp_pot[k], sys->zwp_dt[k], G, nx,
                            dM, m, hx, hv);
            if (sys->enc) {
                std::memcpy(zwp_hx_slot(sys, k), hx, sizeof(double) * 3 * (size_t)nx);
                std::memcpy(zwp_hv_slot(sys, k), hv, sizeof(double) * 3 * (size_t)nx);
                std::memcpy(sys->zwp_saved_x + 3 * j, x, sizeof(double) * 3);
                std::memcpy(sys->zwp_saved_v + 3 * j, v, sizeof(double) * 3);
                sys->zwp_tprev[k] = sys->zwp_t[k];
            }
            const double before = sys->zwp_t[k];
            kepler_Eregstep(x, v, &sys->zwp_t[k], sys->zwp_energy[k], sys->zwp_dt[k]);
            // A drift that no longer moves the clock (or breaks it) would
            // never end the loop; left behind, the ZWP could never be
            // synchronised again.
            if (!(dir * (sys->zwp_t[k] - before) > 0))
                no_progress(sys, j);
        }
    }

    // The drifts still unchecked end beyond Tn: check them now, while the
    // massive bodies are within one HWP step of their start. tZ_target is
    // the latest ZWP time.
    double latest = Tn, reach = Tn;
    for (int j = sys->NM + converted; j < sys->N; j++) {
        const int k = zwp_slot(sys, j);
        if (dir * (sys->zwp_t[k] - latest) > 0)
            latest = sys->zwp_t[k];
        if (checks && unchecked(k) && dir * (sys->zwp_t[k] - reach) > 0)
            reach = sys->zwp_t[k];
    }
    sys->tZ_target = latest;
    if (checks && dir * (reach - Tn) > 0) {
        cover_tables(sys, reach);
        for (int j = sys->NM + converted; j < sys->N; j++) {
            const int k = zwp_slot(sys, j);
            if (!unchecked(k) || !in_tables(sys, sys->zwp_t[k], dir))
                continue;  // nothing to check, or beyond the tables at their limit
            hwp_table_lookup(Hx, Hv, sys->zwp_t[k], nx, sys);
            if (arc_collides(sys, j, k, Hx, Hv, nx)) {
                swap_bodies(j, sys->NM + converted, sys);
                converted++;
            }
        }
    }
    for (; converted > 0; converted--)
        zwp_to_lwp(sys);

    sys->prune = prune;
    if (prune && sys->NM > 1) {
        sys->cur = 0;
        prune_in_step(sys, step_end_share(sys));
    }
}

// Set 1 holds the massive bodies at T in ZWP coordinates when this is called.
// The state written is the one of a step from the last kick whose drift ends
// at T to rounding: a record then holds the ZWP at its own time, whatever the
// length of its step.
void zwp_sync(int j, double Eb, double T, zrv_system* sys, int from_set1)
{
    const int k = zwp_slot(sys, j);
    const int nx = zwp_nx(sys);
    const double ta0 = sys->zwp_tprev[k];
    double ta = ta0, tb = sys->zwp_t[k], sa = 0.0, sb = sys->zwp_dt[k];
    double* row_x = sys->state[1].x + 3 * j;
    double* row_v = sys->state[1].v + 3 * j;
    const double* xs = from_set1 ? row_x : sys->zwp_saved_x + 3 * j;
    const double* vs = from_set1 ? row_v : sys->zwp_saved_v + 3 * j;
    const double* hx = zwp_hx_slot(sys, k);
    const double* hv = zwp_hv_slot(sys, k);
    // One leapfrog step of length s in the regularised variable from the
    // state at the last kick: the opening half kick with the perturbers of
    // that kick, the drift, and the time it reaches.
    auto step_from_kick = [&](double s, double* x, double* v, double* E) {
        for (int d = 0; d < 3; d++) {
            x[d] = xs[d];
            v[d] = vs[d];
        }
        *E = Eb;
        double t = ta0;
        zwp_step_kernel(x, v, E, sys->zwp_pot[k], s / 2, sys->G, nx, sys->dM, sys->m, hx, hv);
        kepler_Eregstep(x, v, &t, *E, s);
        return t;
    };
    double x[3] = {xs[0], xs[1], xs[2]}, v[3] = {vs[0], vs[1], vs[2]};
    double E = Eb, s = 0.0;
    if ((T - ta) * (T - tb) > 0) {
        // A removal of massive bodies re-expresses a ZWP at its own time in
        // the new frame, and stepping its last drift back from there may end
        // just past T: the state at T then lies one step back from the kick.
        double xb[3], vb[3], Eback;
        tb = step_from_kick(-sys->zwp_dt[k], xb, vb, &Eback);
        sb = -sys->zwp_dt[k];
    }
    if ((T - ta) * (T - tb) > 0) {
        // The ZWP's state at T cannot be found; an output or a conversion
        // made without it would be wrong, so the run ends.
        zrv_fatal(EDOM, "HWP time not bracketed", "zwp_sync", nullptr);
        return;
    }
    // Rounding of the times: of T itself and of the elapsed time of a drift
    // as long as the last one.
    const double eps = std::numeric_limits<double>::epsilon();
    const double tol = 4 * eps * (std::fabs(T) + std::fabs(tb - ta0));
    if (std::fabs(T - ta) > tol) {
        double best = HUGE_VAL, best_x[3] = {x[0], x[1], x[2]}, best_v[3] = {v[0], v[1], v[2]};
        double best_E = Eb, best_s = 0.0;
        s = sa + (sb - sa) * (T - ta) / (tb - ta);
        for (int n = 0; n < SYNC_MAX_STEPS; n++) {
            if (!((s - sa) * (s - sb) <= 0))
                s = (sa + sb) / 2;
            const double t = step_from_kick(s, x, v, &E);
            if (std::fabs(T - t) < best) {
                best = std::fabs(T - t);
                std::memcpy(best_x, x, sizeof best_x);
                std::memcpy(best_v, v, sizeof best_v);
                best_E = E;
                best_s = s;
            }
            if (best <= tol)
                break;
            if ((T - ta) * (T - t) <= 0) {
                tb = t;
                sb = s;
            } else {
                ta = t;
                sa = s;
            }
            // Newton's step: the drift's time changes at the rate r.
            const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            const double next = s + (T - t) / r;
            if (next == s)
                break;  // T lies between the times of neighbouring lengths
            s = next;
        }
        std::memcpy(x, best_x, sizeof x);
        std::memcpy(v, best_v, sizeof v);
        E = best_E;
        s = best_s;
    }
    if (s != 0) {
        // The closing half kick belongs to time T: it takes the perturbers
        // there (set 1), not those of the last kick, which may be a whole
        // ZWP step old; near an HWP that difference dominates the output.
        zwp_step_kernel(x, v, &E, sys->zwp_pot[k], s / 2, sys->G, nx, sys->dM, sys->m,
                        sys->state[1].x, sys->state[1].v);
    } else if (from_set1) {
        return;  // the start state is the synchronised one
    }
    for (int d = 0; d < 3; d++) {
        row_x[d] = x[d];
        row_v[d] = v[d];
    }
}

void zwp_sync_one(zrv_system* sys, int j, double T)
{
    const int k = zwp_slot(sys, j);
    const int nx = zwp_nx(sys);
    double* x = sys->state[1].x + 3 * j;
    double* v = sys->state[1].v + 3 * j;
    if (sys->enc) {
        std::memcpy(x, sys->zwp_saved_x + 3 * j, sizeof(double) * 3);
        std::memcpy(v, sys->zwp_saved_v + 3 * j, sizeof(double) * 3);
    } else {
        std::memcpy(x, sys->state[0].x + 3 * j, sizeof(double) * 3);
        std::memcpy(v, sys->state[0].v + 3 * j, sizeof(double) * 3);
        if (sys->zwp_t[k] != 0) {
            // Back along the last drift to the last kick.
            double t = sys->zwp_t[k];
            kepler_Eregstep(x, v, &t, sys->zwp_energy[k], -sys->zwp_dt[k]);
            // The last kick was not after T; a time that rounding puts just
            // past it is T itself.
            const double dir = sys->dzH < 0 ? -1.0 : 1.0;
            if (dir * (t - T) > 0 && dir * (t - T) < 1e-9 * std::fabs(sys->dzH))
                t = T;
            sys->zwp_tprev[k] = t;
        } else {
            sys->zwp_tprev[k] = sys->zwp_t[k];
        }
    }
    // The state after the last kick, less the half of it that belongs to the
    // drift that followed, is the synchronised state at the kick; before the
    // first kick the opening half kick is undone instead.
    double E = sys->zwp_energy[k];
    if (sys->zwp_t[k] == 0)
        zwp_step_kernel(x, v, &E, sys->zwp_pot[k], 0.5 * sys->zwp_dt[k], sys->G, nx, sys->dM,
                        sys->m, sys->htab_x, sys->htab_v);
    else
        zwp_step_kernel(x, v, &E, sys->zwp_pot[k], -0.5 * sys->zwp_dt[k], sys->G, nx, sys->dM,
                        sys->m, zwp_hx_slot(sys, k), zwp_hv_slot(sys, k));
    zwp_sync(j, E, T, sys, 1);
}

void zwp_sync_regularised(zrv_system* sys)
{
    const double T = hwp_sync_time(sys);
    for (int j = sys->NM; j < sys->N; j++)
        zwp_sync_one(sys, j, T);
}
