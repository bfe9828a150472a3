// ZWPs across the removal of massive bodies. ZWP coordinates hang on the
// barycentre of the massive bodies (barycentric ZWPs on its position and
// velocity, bodycentric ZWPs on its velocity), and a removed body of real
// mass takes its share of that barycentre with it. Every ZWP is re-expressed
// for the reduced system at its own time, so that it goes on where it was
// and moving as it did relative to the central body; regularised ZWPs also
// keep the energy relation of their steps, whose potential loses the
// removed bodies.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>

namespace {

// The old barycentre less the new one, relative to the central body, at the
// time t of the pruned set. The ZWPs, and the copies kept with them, sit at
// other times, up to about a step away (a regularised ZWP's own step):
// over that time the difference is carried along with its velocity and its
// acceleration, in which every body follows its own orbit about the central
// body. What is left out (the change of that acceleration, and the bodies'
// pulls on one another) moves a ZWP by far less than its step error.
struct Reframe {
    double t;
    double dx[3];
    double dv[3];
    double da[3];
};

// A position and velocity in barycentric ZWP coordinates at time t, carried
// from the old barycentre to the new one.
void rebase(const Reframe* f, double t, double* x, double* v)
{
    const double dt = t - f->t;
    for (int d = 0; d < 3; d++) {
        x[d] += f->dx[d] + f->dv[d] * dt + 0.5 * f->da[d] * dt * dt;
        v[d] += f->dv[d] + f->da[d] * dt;
    }
}

// Set 1, while set 0 is the one stepped, holds the massive bodies in ZWP
// coordinates as the start or the last synchronisation left them (or the
// scratch rows of a regularised step, which nothing reads on); the start's
// opening kick of the ZWPs reads them with no synchronisation in between,
// so they follow the origin too. Barycentric: every row, the central
// body's included, moves with it. Bodycentric: row 0 holds the barycentre
// itself, and the other rows' velocities are barycentric.
void rebase_set1(const zrv_system* sys, const Reframe* f)
{
    double* x = sys->state[1].x;
    double* v = sys->state[1].v;
    if (!zwp_bodycentric(sys)) {
        for (int i = 0; i < sys->NM; i++)
            rebase(f, sys->elapsed[1], x + 3 * i, v + 3 * i);
        return;
    }
    const double dt = sys->elapsed[1] - f->t;
    double dv[3];
    for (int d = 0; d < 3; d++) {
        dv[d] = f->dv[d] + f->da[d] * dt;
        x[d] -= f->dx[d] + f->dv[d] * dt + 0.5 * f->da[d] * dt * dt;
        v[d] -= dv[d];
    }
    for (int i = 1; i < sys->NM; i++)
        for (int d = 0; d < 3; d++)
            v[3 * i + d] += dv[d];
}

// ZWPs on the common step, all at time tZ in set 0: barycentric ones move
// with the origin; bodycentric ones keep their positions, and their
// barycentric velocities take the change of the barycentre's velocity.
void rebase_common(zrv_system* sys, const Reframe* f)
{
    double* x = sys->state[0].x;
    double* v = sys->state[0].v;
    if (!zwp_bodycentric(sys)) {
        for (int j = sys->NM; j < sys->N; j++)
            rebase(f, sys->tZ, x + 3 * j, v + 3 * j);
        return;
    }
    const double dt = sys->tZ - f->t;
    for (int j = sys->NM; j < sys->N; j++)
        for (int d = 0; d < 3; d++)
            v[3 * j + d] += f->dv[d] + f->da[d] * dt;
}

double half_square(const double* v) { return 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Potential per unit mass, divided by G, of the removed bodies that pulled
// on a ZWP at barycentric position x (old barycentre) at time t; each
// removed body carried along its orbit about the central body as above.
double pullers_potential(const zwp_removal* r, const double* x, double t)
{
    const double dt = t - r->t;
    const double* B = r->bary_before;
    double phi = 0.0;
    for (int p = 0; p < r->n_pullers; p++) {
        const double* q = r->pullers + ZWP_PULLER_SIZE * p;
        double d[3];
        for (int e = 0; e < 3; e++) {
            const double at = (q[1 + e] - B[e]) + (q[4 + e] - B[3 + e]) * dt +
                              0.5 * (q[7 + e] - B[6 + e]) * dt * dt;
            d[e] = x[e] - at;
        }
        phi -= q[0] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    return phi;
}

// Regularised ZWPs, each at its own time zwp_t. Its step keeps the binding
// energy Eb with Eb + v^2/2 + Phi + C = 0 (Phi the potential of the bodies
// that act on it, C its constant), which the removal breaks twice: the
// velocity changes with the frame, and Phi loses the removed bodies. Eb
// takes both changes, so that the Kepler drift and the kick still make up
// the motion in the reduced system. The perturbers of the last kick and the
// state where the last drift began move to the new origin too, at the time
// of that kick: the drift's start with encounters, else found by stepping
// the last drift back as the synchronisation does.
void rebase_regularised(zrv_system* sys, const zwp_removal* r, const Reframe* f)
{
    const int nx = zwp_nx(sys);
    for (int j = sys->NM; j < sys->N; j++) {
        const int k = zwp_slot(sys, j);
        double* x = sys->state[0].x + 3 * j;
        double* v = sys->state[0].v + 3 * j;
        double t_kick = sys->zwp_t[k];
        if (sys->enc) {
            t_kick = sys->zwp_tprev[k];
        } else if (sys->zwp_t[k] != 0) {
            double xb[3] = {x[0], x[1], x[2]}, vb[3] = {v[0], v[1], v[2]};
            kepler_Eregstep(xb, vb, &t_kick, sys->zwp_energy[k], -sys->zwp_dt[k]);
        }
        const double kinetic = half_square(v);
        const double lost = sys->G * pullers_potential(r, x, sys->zwp_t[k]);
        rebase(f, sys->zwp_t[k], x, v);
        sys->zwp_energy[k] += kinetic - half_square(v) + lost;
        rebase(f, t_kick, sys->zwp_saved_x + 3 * j, sys->zwp_saved_v + 3 * j);
        double* hx = zwp_hx_slot(sys, k);
        double* hv = zwp_hv_slot(sys, k);
        for (int i = 0; i < nx; i++)
            rebase(f, t_kick, hx + 3 * i, hv + 3 * i);
    }
}

}  // namespace

void zwp_keep_across_removal(zrv_system* sys, const zwp_removal* r)
{
    Reframe f;
    f.t = r->t;
    for (int d = 0; d < 3; d++) {
        f.dx[d] = r->bary_before[d] - r->bary_after[d];
        f.dv[d] = r->bary_before[3 + d] - r->bary_after[3 + d];
        f.da[d] = r->bary_before[6 + d] - r->bary_after[6 + d];
    }
    if (sys->cur == 0)
        rebase_set1(sys, &f);
    if (sys->zopts & ZRV_ZOPT_REGULARISED)
        rebase_regularised(sys, r, &f);
    else
        rebase_common(sys, &f);
}
