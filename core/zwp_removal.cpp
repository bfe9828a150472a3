// ZWPs across the removal of massive bodies. ZWP coordinates hang on the
// barycentre of the massive bodies (barycentric ZWPs on its position and
// velocity, bodycentric ZWPs on its velocity), and a removed body of real
// mass takes its share of that barycentre with it. Every ZWP is re-expressed
// for the reduced system at its own time, so that it goes on where it was
// and moving as it did relative to the central body. Between steps a ZWP is
// kept in the staggered form of its leapfrog, which still owes the closing
// half of a kick (and, bodycentric, of a centre shift) that the coordinates
// shape: that half is settled with the bodies as they were, and owed anew
// with the bodies that remain. A regularised ZWP's motion is split anew as
// well, as it is at its start.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The massive bodies at the time of a ZWP, from the removal's state: each
// carried along its own orbit about the central body, which over the step
// or so between the two leaves out only the bodies' pulls on one another.
// The barycentre relative to the central body with every body, as before
// the removal, and the origin of the new coordinates: position, then
// velocity. The new origin is the barycentre of the bodies that remain as
// it stands at the removal and moves on uniformly from there: after the
// removal nothing pulls on that system from outside. (Its barycentre as the
// bodies carried on with the removed ones would find it is pulled by them:
// its velocity would take their pull since the removal, a step's worth.)
// The bodies that remain, as they move after the removal, stand about their
// own barycentre (remaining, relative to the central body), which is that
// origin: the central body among them no longer follows the removed ones'
// pull.
struct Frames {
    std::vector<double> x, v;  // bodycentric, 3 n each
    double before[6];
    double after[6];
    double remaining[6];
};

// The barycentres of all the bodies and of those that remain, from the
// bodycentric states x and v.
void barycentres(double* all, double* remaining, const zwp_removal* r, const double* x,
                 const double* v)
{
    const double* m = r->m;
    double M_all = m[0], M_remaining = m[0];
    for (int d = 0; d < 6; d++)
        all[d] = remaining[d] = 0.0;
    for (int i = 1; i < r->n; i++) {
        M_all += m[i];
        for (int d = 0; d < 3; d++) {
            all[d] += m[i] * x[3 * i + d];
            all[3 + d] += m[i] * v[3 * i + d];
        }
        if (r->gone[i])
            continue;
        M_remaining += m[i];
        for (int d = 0; d < 3; d++) {
            remaining[d] += m[i] * x[3 * i + d];
            remaining[3 + d] += m[i] * v[3 * i + d];
        }
    }
    for (int d = 0; d < 6; d++) {
        all[d] /= M_all;
        remaining[d] /= M_remaining;
    }
}

void frames_at(Frames* f, const zrv_system* sys, const zwp_removal* r, double t)
{
    const double dt = t - r->t;
    const double* m = r->m;
    double all0[6], remaining0[6];
    barycentres(all0, remaining0, r, r->x, r->v);
    f->x.assign(r->x, r->x + 3 * r->n);
    f->v.assign(r->v, r->v + 3 * r->n);
    if (dt != 0)
        for (int i = 1; i < r->n; i++)
            kepler_raw_dstep(&f->x[3 * i], &f->v[3 * i], sys->G * (m[0] + m[i]), dt);
    barycentres(f->before, f->remaining, r, f->x.data(), f->v.data());
    for (int d = 0; d < 3; d++) {
        const double dv0 = all0[3 + d] - remaining0[3 + d];
        f->after[d] = f->before[d] - ((all0[d] - remaining0[d]) + dv0 * dt);
        f->after[3 + d] = f->before[3 + d] - dv0;
    }
}

// The old barycentre less the new one: what a barycentric position and
// velocity gain.
void frame_change(double* dx, double* dv, const Frames* f)
{
    for (int d = 0; d < 3; d++) {
        dx[d] = f->before[d] - f->after[d];
        dv[d] = f->before[3 + d] - f->after[3 + d];
    }
}

// The pull (a) of the removed bodies that acted on the ZWPs, at position p
// relative to the central body.
void removed_pull(double* a, const zrv_system* sys, const zwp_removal* r, const Frames* f,
                  const double* p)
{
    for (int d = 0; d < 3; d++)
        a[d] = 0.0;
    for (int i = 1; i < r->nx; i++) {
        if (!r->gone[i])
            continue;
        const double* xi = &f->x[3 * i];
        double s[3] = {xi[0] - p[0], xi[1] - p[1], xi[2] - p[2]};
        const double d2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        const double d = std::sqrt(d2);
        const double k = sys->G * r->m[i] / (d2 * d);
        for (int e = 0; e < 3; e++)
            a[e] += k * s[e];
    }
}

// ZWPs on the common step, all at time tZ in set 0. Barycentric ones hold
// their position there and a velocity that owes half the kick at tZ; that
// kick is the true attraction less the Kepler attraction about the origin,
// so it changes with the origin and loses the removed bodies. Bodycentric
// ones owe half the kick, which holds the other bodies' direct pulls only,
// and half the centre shift, which moves them with the barycentre's
// velocity. Settled with the bodies as they were, the kicks have carried the
// removed bodies' pull up to tZ, past the removal at r->t: the pull over the
// time between (tZ - r->t) is taken back, so that the ZWPs feel it up to the
// removal and not after. (The shifts since the removal moved the ZWPs with
// the old barycentre's velocity, and their drifts with velocities about the
// old barycentre: the two changes of frame cancel.)
void reexpress_common(zrv_system* sys, const zwp_removal* r, Frames* f)
{
    frames_at(f, sys, r, sys->tZ);
    double dx[3], dv[3];
    frame_change(dx, dv, f);
    const double h = 0.5 * sys->dzZ;
    const double kept = h - (sys->tZ - r->t);
    const double gm = sys->G * sys->m[0] * (sys->dM + 1.0);
    const bool bodycentric = zwp_bodycentric(sys);
    const bool shifts = zwp_centre_moves(sys);
    double* x = sys->state[0].x;
    double* v = sys->state[0].v;
    for (int j = sys->NM; j < sys->N; j++) {
        double* X = x + 3 * j;
        double* V = v + 3 * j;
        double p[3], a[3];
        for (int d = 0; d < 3; d++)
            p[d] = bodycentric ? X[d] + (shifts ? h * f->before[3 + d] : 0.0) : X[d] + f->before[d];
        double lost[3];
        removed_pull(lost, sys, r, f, p);
        for (int d = 0; d < 3; d++)
            a[d] = 0.0;
        if (bodycentric) {
            if (shifts)
                for (int d = 0; d < 3; d++)
                    X[d] += h * dv[d];
        } else {
            double Xn[3] = {X[0] + dx[0], X[1] + dx[1], X[2] + dx[2]};
            const double ro = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
            const double rn = std::sqrt(Xn[0] * Xn[0] + Xn[1] * Xn[1] + Xn[2] * Xn[2]);
            for (int d = 0; d < 3; d++) {
                a[d] += gm * (X[d] / (ro * ro * ro) - Xn[d] / (rn * rn * rn));
                X[d] = Xn[d];
            }
        }
        for (int d = 0; d < 3; d++)
            V[d] += dv[d] + h * a[d] + kept * lost[d];
    }
}

// The perturbers of a regularised ZWP in (barycentric) ZWP coordinates:
// before the removal, the first nx bodies about the old barycentre; after
// it, those of them that remain about the new one.
struct Perturbers {
    std::vector<double> before_x, before_v, after_x, after_v;
};

void perturbers_at(Perturbers* q, const zwp_removal* r, const Frames* f)
{
    q->before_x.clear();
    q->before_v.clear();
    q->after_x.clear();
    q->after_v.clear();
    for (int i = 0; i < r->nx; i++) {
        for (int d = 0; d < 3; d++) {
            const double xi = i == 0 ? 0.0 : f->x[3 * i + d];
            const double vi = i == 0 ? 0.0 : f->v[3 * i + d];
            q->before_x.push_back(xi - f->before[d]);
            q->before_v.push_back(vi - f->before[3 + d]);
            if (r->gone[i])
                continue;
            q->after_x.push_back(xi - f->remaining[d]);
            q->after_v.push_back(vi - f->remaining[3 + d]);
        }
    }
}

// One state of a regularised ZWP at time t that owes the kick of half_ds,
// with its binding energy Eb and the constant C of its kick. Its split is
// made anew for the bodies that remain, as the set-up makes it: the owed
// kick is completed with the bodies as they were, the state changes frame
// and loses the removed bodies' pull over carried, the time past the
// removal over which the kicks so far carried it; then Eb becomes its
// binding energy in the Kepler problem of the drift and C minus the
// potential of the bodies that remain there, so that the kicks that follow
// act only where those bodies pull, and the kick is owed anew with them.
// (Kept, the old constant would add a pull along the radius that nothing
// exerts; and the binding energy moved only by what the removal changes
// would keep the mismatch that the steps so far left between it and the
// state, which the drifts would then follow as a slightly wrong central
// mass.)
void reexpress_regularised_state(zrv_system* sys, const zwp_removal* r, Frames* f,
                                 Perturbers* q, double t, double* x, double* v, double* Eb,
                                 double* C, double half_ds, double carried)
{
    frames_at(f, sys, r, t);
    perturbers_at(q, r, f);
    const int nx_after = (int)(q->after_x.size() / 3);
    zwp_step_kernel(x, v, Eb, *C, half_ds, sys->G, r->nx, sys->dM, r->m, q->before_x.data(),
                    q->before_v.data());
    double dx[3], dv[3], a[3];
    frame_change(dx, dv, f);
    double p[3];
    for (int d = 0; d < 3; d++)
        p[d] = x[d] + f->before[d];
    removed_pull(a, sys, r, f, p);
    for (int d = 0; d < 3; d++) {
        x[d] += dx[d];
        v[d] += dv[d] - carried * a[d];
    }
    zwp_split(Eb, C, x, v, q->after_x.data(), sys->m, nx_after, sys->G, sys->dM);
    zwp_step_kernel(x, v, Eb, *C, -half_ds, sys->G, nx_after, sys->dM, sys->m,
                    q->after_x.data(), q->after_v.data());
}

// Regularised ZWPs, each at its own time zwp_t, owing half the kick there.
// The state there is re-expressed; the last drift, which ends there, then
// begins where that state stepped back by one step begins, as the
// synchronisation finds it, and its kick takes the bodies that remain as
// they move after the removal, taken back to that time: an output between
// the two follows the ZWP as it now moves. With encounters the state where
// the last drift began, and its time, are kept too: they become those of
// the step back. Before its first kick a ZWP owes the opening half kick
// with the perturbers at time 0 that the tables' first row holds (the
// output undoes it with that row): the row becomes the bodies that remain,
// and the state where its drift begins is the state itself.
void reexpress_regularised(zrv_system* sys, const zwp_removal* r, Frames* f)
{
    Perturbers q;
    for (int j = sys->NM; j < sys->N; j++) {
        const int k = zwp_slot(sys, j);
        double* x = sys->state[0].x + 3 * j;
        double* v = sys->state[0].v + 3 * j;
        double* Eb = &sys->zwp_energy[k];
        reexpress_regularised_state(sys, r, f, &q, sys->zwp_t[k], x, v, Eb, &sys->zwp_pot[k],
                                    0.5 * sys->zwp_dt[k], sys->zwp_t[k] - r->t);
        double t_kick = sys->zwp_t[k];
        double xb[3] = {x[0], x[1], x[2]}, vb[3] = {v[0], v[1], v[2]};
        if (t_kick == 0) {
            std::copy(q.after_x.begin(), q.after_x.end(), sys->htab_x);
            std::copy(q.after_v.begin(), q.after_v.end(), sys->htab_v);
        } else {
            kepler_Eregstep(xb, vb, &t_kick, *Eb, -sys->zwp_dt[k]);
            frames_at(f, sys, r, t_kick);
            perturbers_at(&q, r, f);
        }
        std::copy(q.after_x.begin(), q.after_x.end(), zwp_hx_slot(sys, k));
        std::copy(q.after_v.begin(), q.after_v.end(), zwp_hv_slot(sys, k));
        if (sys->enc) {
            std::copy(xb, xb + 3, sys->zwp_saved_x + 3 * j);
            std::copy(vb, vb + 3, sys->zwp_saved_v + 3 * j);
            sys->zwp_tprev[k] = t_kick;
        }
    }
}

}  // namespace

void zwp_keep_across_removal(zrv_system* sys, const zwp_removal* r)
{
    Frames f;
    if (sys->zopts & ZRV_ZOPT_REGULARISED)
        reexpress_regularised(sys, r, &f);
    else
        reexpress_common(sys, r, &f);
}
