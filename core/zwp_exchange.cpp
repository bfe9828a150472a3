// Exchange between regularised ZWPs and LWPs in encounter runs: a ZWP whose
// last drift may have brought it within an HWP's encounter radius joins the
// massive bodies as an LWP at the time of its last kick, so that the
// encounter machinery carries it through the approach; an LWP that was a
// ZWP becomes one again once it is clear of every HWP. Also the exchange of
// two bodies' places and the removal of a body from the per-ZWP slots.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Times in messages are in years of 365 days.
static const double PER_YEAR = 0.0027397260273972603;

static inline int tag_of(const zrv_system* sys, int p) { return sys->idtag ? sys->idtag[p] : p; }

static inline void swap_rows(double* a, int i, int j, long width)
{
    for (long d = 0; d < width; d++)
        std::swap(a[width * i + d], a[width * j + d]);
}

// Held output streams are by position: a body that changes places takes
// its file with it.
static inline void swap_streams(zrv_system* sys, int a, int b)
{
    if (sys->ofiles_held && a < ZRV_MAX_OFILES && b < ZRV_MAX_OFILES)
        std::swap(sys->ofiles[a], sys->ofiles[b]);
}

void swap_bodies(int a, int b, zrv_system* sys)
{
    if (a == b)
        return;
    swap_streams(sys, a, b);
    swap_rows(sys->state[0].x, a, b, 3);
    swap_rows(sys->state[0].v, a, b, 3);
    swap_rows(sys->zwp_saved_x, a, b, 3);
    swap_rows(sys->zwp_saved_v, a, b, 3);
    std::swap(sys->m[a], sys->m[b]);
    if (sys->rcapt)
        std::swap(sys->rcapt[a], sys->rcapt[b]);
    if (sys->renc)
        std::swap(sys->renc[a], sys->renc[b]);
    if (sys->idtag)
        std::swap(sys->idtag[a], sys->idtag[b]);
    const int ka = zwp_slot(sys, a), kb = zwp_slot(sys, b);
    std::swap(sys->zwp_dt[ka], sys->zwp_dt[kb]);
    std::swap(sys->zwp_energy[ka], sys->zwp_energy[kb]);
    std::swap(sys->zwp_pot[ka], sys->zwp_pot[kb]);
    std::swap(sys->zwp_t[ka], sys->zwp_t[kb]);
    std::swap(sys->zwp_tprev[ka], sys->zwp_tprev[kb]);
    const long w = zwp_hslot_size(sys);
    swap_rows(sys->zwp_hx, ka, kb, w);
    swap_rows(sys->zwp_hv, ka, kb, w);
}

int zwp_encounter_check(int j, zrv_system* sys)
{
    if (sys->idtag)
        sys->idtag[j] = std::abs(sys->idtag[j]);
    const double* x = sys->state[1].x;
    const double* v = sys->state[1].v;
    const double dir = sys->dzH < 0 ? -1.0 : 1.0;
    for (int i = 1; i < sys->NH; i++) {
        double d[3], u[3];
        for (int k = 0; k < 3; k++) {
            d[k] = x[3 * j + k] - x[3 * i + k];
            u[k] = v[3 * j + k] - v[3 * i + k];
        }
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // The distance at which a ZWP's drift turns it into an LWP: clear of
        // it, the body does not come straight back.
        const double R = std::sqrt(COLLISION_CLOSE) * sys->renc[i];
        if (d2 < R * R)
            return 1;
        // Approaching: the distance, carried on at its present rate over one
        // HWP step, falls inside the radius.
        const double w = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        if (dir * w <= 0 && d2 + sys->dzH * w < R * std::sqrt(d2))
            return 1;
    }
    return 0;
}

void zwp_to_lwp(zrv_system* sys)
{
    const int j = sys->NM;
    const int k = zwp_slot(sys, j);
    const double tc = sys->zwp_tprev[k];
    const double T = hwp_sync_time(sys);
    std::fprintf(stderr, "Transforming body %d into a LWP, tz=[%.2f, %.2f], tp=%.2f\n",
                 tag_of(sys, j), tc * PER_YEAR, sys->zwp_t[k] * PER_YEAR, T * PER_YEAR);
    const int prune = sys->prune;
    sys->prune = 0;

    // The massive bodies and the ZWP at its last kick, the start of the
    // drift that may hold the approach; the HWPs are at most one HWP step
    // from there.
    hwp_advance(sys, tc);
    sys->elapsed[1] = tc;
    zwp_sync_one(sys, j, tc);
    sys->NM += 1;
    sys->tab_base += 1;
    zrv_state* s1 = &sys->state[1];
    kepler_inert2bary(s1->x, s1->x, sys->m, sys->NM, sys->NM);
    kepler_inert2bary(s1->v, s1->v, sys->m, sys->NM, sys->NM);

    // All of them, the new LWP included, on to the HWP time of set 0, where
    // the integration restarts.
    hwp_carry_set1(sys, T);
    hwp_table_restart(sys, 0);
    sys->prune = prune;
}

void lwp_to_zwp(zrv_system* sys)
{
    if (sys->NM - 1 < sys->NH)
        return;
    const double dir = sys->dzH < 0 ? -1.0 : 1.0;
    const double T = hwp_sync_time(sys);
    // Only LWPs that were ZWPs have slots.
    const int first = sys->NM - sys->tab_base > sys->NH ? sys->NM - sys->tab_base : sys->NH;
    bool any = false;
    for (int p = first; p < sys->NM && !any; p++)
        any = dir * (sys->zwp_t[zwp_slot(sys, p)] - T) < 0;
    if (!any)
        return;

    const int prune = sys->prune;
    sys->prune = 0;
    hwp_advance(sys, T);
    zrv_state* s0 = &sys->state[0];
    zrv_state* s1 = &sys->state[1];

    // LWPs past the end of the drift that made them LWPs and clear of every
    // HWP move to the top of the LWP range.
    const int NM = sys->NM;
    int n = 0;
    for (int p = NM - 1; p >= first; p--) {
        int c = zwp_encounter_check(p, sys);
        if (!(dir * (sys->zwp_t[zwp_slot(sys, p)] - T) < 0) || c != 0)
            continue;
        n++;
        const int q = NM - n;
        if (p == q)
            continue;
        swap_rows(s1->x, p, q, 3);
        swap_rows(s1->v, p, q, 3);
        std::swap(sys->m[p], sys->m[q]);
        std::swap(sys->renc[p], sys->renc[q]);
        if (sys->rcapt)
            std::swap(sys->rcapt[p], sys->rcapt[q]);
        std::swap(sys->zwp_t[zwp_slot(sys, p)], sys->zwp_t[zwp_slot(sys, q)]);
        if (sys->idtag)
            std::swap(sys->idtag[p], sys->idtag[q]);
        swap_streams(sys, p, q);
    }
    if (n == 0) {
        sys->prune = prune;
        return;
    }
    sys->NM -= n;
    sys->tab_base -= n;
    kepler_inert2bary(s1->x, s1->x, sys->m, NM, NM);
    kepler_inert2bary(s1->v, s1->v, sys->m, NM, NM);

    // Each new ZWP starts as a ZWP does: its two-body quantities, the half
    // kick that opens its first drift, then the drift.
    const int nx = zwp_nx(sys);
    const size_t n3 = 3 * (size_t)nx;
    for (int p = sys->NM; p < NM; p++) {
        const int k = zwp_slot(sys, p);
        double* x1 = s1->x + 3 * p;
        double* v1 = s1->v + 3 * p;
        std::fprintf(stderr, "Transforming body %d into a ZWP, tp=%.2f\n", tag_of(sys, p),
                     T * PER_YEAR);
        orbit_period(&sys->zwp_energy[k], &sys->zwp_pot[k], &sys->zwp_dt[k], x1, v1, sys);
        const double f = T == 0 ? -0.5 : 0.5;
        zwp_step_kernel(x1, v1, &sys->zwp_energy[k], sys->zwp_pot[k], f * sys->zwp_dt[k],
                        sys->G, nx, sys->dM, sys->m, s1->x, s1->v);
        std::memcpy(zwp_hx_slot(sys, k), s1->x, sizeof(double) * n3);
        std::memcpy(zwp_hv_slot(sys, k), s1->v, sizeof(double) * n3);
        std::memcpy(sys->zwp_saved_x + 3 * p, x1, sizeof(double) * 3);
        std::memcpy(sys->zwp_saved_v + 3 * p, v1, sizeof(double) * 3);
        sys->zwp_t[k] = T;
        sys->zwp_tprev[k] = T;
        std::memcpy(s0->x + 3 * p, x1, sizeof(double) * 3);
        std::memcpy(s0->v + 3 * p, v1, sizeof(double) * 3);
        kepler_Eregstep(s0->x + 3 * p, s0->v + 3 * p, &sys->zwp_t[k], sys->zwp_energy[k],
                        sys->zwp_dt[k]);
        // Its drift is checked at the next step; tZ_target stays the latest
        // ZWP time.
        if (dir * (sys->zwp_t[k] - sys->tZ_target) > 0)
            sys->tZ_target = sys->zwp_t[k];
    }
    hwp_table_restart(sys, 0);
    sys->prune = prune;
}

// Moves n entries of width w from index i+1 on down by one.
static void close_gap(double* a, long w, int i, int n)
{
    if (i < n - 1)
        std::memmove(a + w * i, a + w * (i + 1), sizeof(double) * (size_t)(w * (n - 1 - i)));
}

void zwp_slots_remove_body(zrv_system* sys, int i)
{
    if (!sys->zwp_t)
        return;
    // The tables describe the perturbers as they were: fill them anew.
    sys->tab_rows = -1;
    const int N = sys->N;
    close_gap(sys->zwp_saved_x, 3, i, N);
    close_gap(sys->zwp_saved_v, 3, i, N);
    const int first = sys->NM - sys->tab_base;
    const int slots = N - first;
    const long w = zwp_hslot_size(sys);
    if (i >= first) {
        // A ZWP turned LWP: its slot goes, the later ones move down.
        const int k = i - first;
        double* scalars[] = {sys->zwp_dt, sys->zwp_energy, sys->zwp_pot, sys->zwp_t,
                             sys->zwp_tprev};
        for (double* a : scalars)
            close_gap(a, 1, k, slots);
        close_gap(sys->zwp_hx, w, k, slots);
        close_gap(sys->zwp_hv, w, k, slots);
        sys->tab_base--;
    }
    const int nx = zwp_nx(sys);
    if (i < nx) {
        // A perturber leaves: its row goes from the perturber states of every
        // slot.
        for (int k = 0; k < slots; k++) {
            close_gap(zwp_hx_slot(sys, k), 3, i, nx);
            close_gap(zwp_hv_slot(sys, k), 3, i, nx);
        }
    }
}
