// Tables of the perturbing bodies' states at successive HWP steps, for ZWPs
// that are stepped individually: filled from a synchronised copy of the
// massive bodies integrated on its own in state set 1, and read back at any
// ZWP time by cubic Hermite interpolation between two rows.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Growth of the tables: new = trunc(1.4 old + 1).
static int grown(int rows) { return (int)(1.4 * rows + 1.0); }

static void grow_tables(zrv_system* sys, int needed, int nx)
{
    int cap = grown(sys->tab_capacity);
    while (needed >= cap && cap < sys->tab_limit)
        cap = grown(cap);
    if (cap > sys->tab_limit)
        cap = sys->tab_limit;
    std::fprintf(stderr, "Extending tabs to %d of %d\n", cap, sys->tab_limit);
    const size_t bytes = sizeof(double) * 3 * (size_t)nx * (size_t)cap;
    double* tx = static_cast<double*>(std::realloc(sys->htab_x, bytes));
    if (tx)
        sys->htab_x = tx;
    double* tv = tx ? static_cast<double*>(std::realloc(sys->htab_v, bytes)) : nullptr;
    if (tv)
        sys->htab_v = tv;
    if (!tx || !tv)
        zrv_fatal(errno ? errno : ENOMEM, nullptr, "filltab", nullptr);
    sys->tab_capacity = cap;
}

// Row r of the tables: set 1 without its corrector, in ZWP coordinates. Set 1
// itself keeps its corrected state for the next step.
// The perturbers' own barycentre in the frame of the whole system: its
// position, velocity and acceleration (by the bodies left out) at the start
// of the tables; their motion about it is integrated alone.
struct Frame {
    double R[3], V[3], A[3];
};

static void store_row(zrv_system* sys, int r, int nx, const Frame* frame)
{
    zrv_state* s1 = &sys->state[1];
    const size_t n3 = 3 * (size_t)nx;
    std::memcpy(sys->zwp_saved_x, s1->x, sizeof(double) * n3);
    std::memcpy(sys->zwp_saved_v, s1->v, sizeof(double) * n3);
    symp_corrector(sys, 1, -1, sys->dzH);
    hcoord_to_zcoord(s1->x, s1->v, sys);
    double* row_x = sys->htab_x + n3 * r;
    double* row_v = sys->htab_v + n3 * r;
    std::memcpy(row_x, s1->x, sizeof(double) * n3);
    std::memcpy(row_v, s1->v, sizeof(double) * n3);
    if (frame) {
        const double dt = r * sys->dzH;
        for (size_t e = 0; e < n3; e++) {
            const size_t d = e % 3;
            row_x[e] += frame->R[d] + frame->V[d] * dt + 0.5 * frame->A[d] * dt * dt;
            row_v[e] += frame->V[d] + frame->A[d] * dt;
        }
    }
    std::memcpy(s1->x, sys->zwp_saved_x, sizeof(double) * n3);
    std::memcpy(s1->v, sys->zwp_saved_v, sizeof(double) * n3);
}

// Whether imap already lists bodies 1..n-1 by increasing jindex, and after
// them bodies n..N-1 the same way: the order that jacobi_order gives them.
static bool order_holds(const zrv_system* sys, int n)
{
    const int32_t* imap = sys->imap;
    for (int p = 1; p < sys->N; p++) {
        const int lo = p < n ? 1 : n, hi = p < n ? n : sys->N;
        if (imap[p] < lo || imap[p] >= hi)
            return false;
        if (p != 1 && p != n && !(sys->jindex[imap[p - 1]] < sys->jindex[imap[p]]))
            return false;
    }
    return true;
}

// Jacobi order and interior masses of the first n bodies; the bodies after
// them (ZWPs) follow in their own order, so that the whole map stays a
// permutation after bodies have changed places. The order is rebuilt only
// when the set of bodies has changed.
static void jacobi_order(zrv_system* sys, int n)
{
    if (sys->imap && !order_holds(sys, n)) {
        build_imap(sys->imap, sys->jindex, n);
        order_tail(sys->imap, sys->jindex, n, sys->N);
    }
    jacobi_masses(sys->eta, sys->inv_eta, sys->m, sys->imap, n);
}

// The frame of the first nx bodies of set 1, among n massive bodies, from
// their masses, states and the attraction of the others.
static void perturber_frame(Frame* f, const zrv_system* sys, int nx, int n)
{
    const double* m = sys->m;
    const double* x = sys->state[1].x;
    const double* v = sys->state[1].v;
    double M = 0;
    for (int i = 0; i < nx; i++) {
        M += m[i];
        for (int d = 0; d < 3; d++) {
            f->R[d] += m[i] * x[3 * i + d];
            f->V[d] += m[i] * v[3 * i + d];
        }
        for (int l = nx; l < n; l++) {
            double r[3] = {x[3 * i] - x[3 * l], x[3 * i + 1] - x[3 * l + 1],
                           x[3 * i + 2] - x[3 * l + 2]};
            double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
            double k = -sys->G * m[l] * m[i] / (r2 * std::sqrt(r2));
            for (int d = 0; d < 3; d++)
                f->A[d] += k * r[d];
        }
    }
    for (int d = 0; d < 3; d++) {
        f->R[d] /= M;
        f->V[d] /= M;
        f->A[d] /= M;
    }
}

int filltab(zrv_system* sys, double t)
{
    const int nx = zwp_nx(sys);
    const size_t n3 = 3 * (size_t)nx;
    zrv_state* s0 = &sys->state[0];
    zrv_state* s1 = &sys->state[1];

    // Fixed HWPs that are the only perturbers: the tables hold one
    // constant row.
    if (sys->fixH && (sys->NM == sys->NH || sys->Ltype == 0)) {
        for (int k = 0; k < 3 * sys->NM; k++) {
            s1->x[k] = s0->x[k];
            s1->v[k] = s0->v[k];
        }
        hcoord_to_zcoord(s1->x, s1->v, sys);
        std::memcpy(sys->htab_x, s1->x, sizeof(double) * n3);
        std::memcpy(sys->htab_v, s1->v, sizeof(double) * n3);
        sys->tab_t0 = hwp_sync_time(sys);
        return 0;
    }

    // The perturbers alone are integrated in set 1: ZWPs, encounters and
    // pruning stay out of it for the duration.
    const uint32_t zopts = sys->zopts;
    const int NM = sys->NM, enc = sys->enc, prune = sys->prune;
    sys->zopts = 0;
    sys->prune = 0;
    const double T = hwp_sync_time(sys);
    hwp_advance(sys, T);
    // Massive bodies that do not perturb the ZWPs (LWPs with Ltype 0) are
    // left out: the perturbers are integrated about their own barycentre,
    // and their rows carried back into the frame of the ZWPs.
    Frame frame = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const bool subset = nx < NM;
    if (subset)
        perturber_frame(&frame, sys, nx, NM);
    // A fixed field's frame is the barycentre of the bodies held still,
    // which set 1 is in already.
    if (!sys->fixH) {
        kepler_inert2bary(s1->x, s1->x, sys->m, nx, nx);
        kepler_inert2bary(s1->v, s1->v, sys->m, nx, nx);
    }
    sys->NM = nx;
    sys->enc = 0;
    hwp_table_restart(sys, 1);
    // Row 0 is the state at T (set 1's clock may differ from it by rounding).
    sys->tab_t0 = T;

    store_row(sys, 0, nx, subset ? &frame : nullptr);
    const double dir = sys->dzH < 0 ? -1.0 : 1.0;
    int r = 1;
    if (dir * (t - sys->elapsed[1]) > 0 && sys->tab_limit > 1) {
        do {
            symp_step(sys, 1, sys->dzH);
            if (r >= sys->tab_capacity && sys->tab_limit > sys->tab_capacity)
                grow_tables(sys, r, nx);
            store_row(sys, r, nx, subset ? &frame : nullptr);
            r++;
        } while (r < sys->tab_limit && dir * (t - sys->elapsed[1]) > 0);
    }

    sys->zopts = zopts;
    sys->enc = enc;
    sys->prune = prune;
    sys->NM = NM;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
        jacobi_order(sys, NM);
    return r - 1;
}

void hwp_restart_coordinates(zrv_system* sys, int into_set1)
{
    const int NM = sys->NM;
    zrv_state* s1 = &sys->state[1];
    double* x1 = s1->x;
    for (int i = 1; i < NM; i++)
        for (int d = 0; d < 3; d++)
            x1[3 * i + d] -= x1[d];
    for (int d = 0; d < 3; d++)
        x1[d] = -x1[d];

    zrv_state* st = &sys->state[into_set1 ? 1 : 0];
    if (!into_set1) {
        std::memcpy(st->x, s1->x, sizeof(double) * 3 * (size_t)NM);
        std::memcpy(st->v, s1->v, sizeof(double) * 3 * (size_t)NM);
    }
    // The restarted state is exact as it stands.
    std::memset(st->x_err, 0, sizeof(double) * 3 * (size_t)NM);
    std::memset(st->v_err, 0, sizeof(double) * 3 * (size_t)NM);

    // Integration coordinates, as at creation: Jacobi with the order and
    // interior masses of the bodies now present, pseudo-velocities with the
    // post-Newtonian terms.
    const double c2 = sys->c * sys->c;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
        jacobi_order(sys, NM);
        kepler_canbody2jac(st->x, st->v, sys->m, sys->inv_eta, sys->imap, NM);
        if (sys->hopts & ZRV_HOPT_PN)
            postn_jacobi2pseudo(st->v_err, st->x, st->v, sys->inv_eta, sys->imap, NM, sys->G, c2);
    } else if (sys->hopts & ZRV_HOPT_PN) {
        postn_bary2pseudo(st->v, st->x, st->v, sys->m, NM, sys->G, c2);
    }
}

void hwp_table_restart(zrv_system* sys, int into_set1)
{
    hwp_restart_coordinates(sys, into_set1);
    if (into_set1) {
        symp_corrector(sys, 1, +1, sys->dzH);
        return;
    }
    // Set 0 keeps its clock: the state restarted here is the one at its
    // synchronised time.
    const double e0 = sys->elapsed[0], e0_err = sys->elapsed_err[0];
    symp_open_staggered(sys);
    sys->elapsed[0] = e0;
    sys->elapsed_err[0] = e0_err;
}

void hwp_carry_set1(zrv_system* sys, double t)
{
    zrv_state* s1 = &sys->state[1];
    hwp_restart_coordinates(sys, 1);
    if (std::fabs(t - sys->elapsed[1]) > 1e-8 * sys->tab_tol * std::fabs(sys->dzH)) {
        double tau = (t - sys->elapsed[1]) / sys->tab_tol;
        symp_corrector(sys, 1, +1, tau);
        symp_step(sys, 1, tau);
        symp_corrector(sys, 1, -1, tau);
    }
    hcoord_to_zcoord(s1->x, s1->v, sys);
}

void hwp_table_lookup(double* x_out, double* v_out, double t, int n, zrv_system* sys)
{
    const size_t n3 = 3 * (size_t)n;
    const double* tx = sys->htab_x;
    const double* tv = sys->htab_v;
    if (sys->tab_rows == 0) {
        std::memcpy(x_out, tx, sizeof(double) * n3);
        std::memcpy(v_out, tv, sizeof(double) * n3);
        return;
    }
    const double h = sys->dzH;
    double u = (t - sys->tab_t0) / h;
    if (u < 0) {
        std::fprintf(stderr, "itmax: %d f: %.8g t: %.8g t0: %.8g\n", sys->tab_rows, u, t,
                     sys->tab_t0);
        u = 0.0;
    } else if (u > sys->tab_rows) {
        std::fprintf(stderr, "itmax: %d f: %.8g t: %.8g t0: %.8g\n", sys->tab_rows, u, t,
                     sys->tab_t0);
        u = sys->tab_rows;
    }
    const int k = (int)u;
    const double s = u - k;
    const double* xa = tx + n3 * k;
    const double* va = tv + n3 * k;
    if (s == 0) {
        std::memcpy(x_out, xa, sizeof(double) * n3);
        std::memcpy(v_out, va, sizeof(double) * n3);
        return;
    }
    // Cubic Hermite interpolant through both rows' positions and velocities,
    // and its time derivative.
    const double* xb = xa + n3;
    const double* vb = va + n3;
    for (size_t e = 0; e < n3; e++) {
        double D = xb[e] - xa[e];
        double c2 = 3 * D - h * (2 * va[e] + vb[e]);
        double c3 = h * (va[e] + vb[e]) - 2 * D;
        x_out[e] = xa[e] + s * h * va[e] + s * s * c2 + s * s * s * c3;
        v_out[e] = va[e] + (s / h) * (2 * c2 + 3 * s * c3);
    }
}
