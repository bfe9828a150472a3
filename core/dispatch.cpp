// Entry points through which the run executive drives a system: one step of
// the run's integrator, the synchronised output state with its energy, and
// the angular momentum of that state. Also single-operator helpers and a
// frame-converting copy of the massive bodies for library users.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

// Any nonzero integ selects the ODE integrator. Otherwise a run holding bodies beyond its first NM
// takes the ZWP step, and a run of only NM bodies takes the plain symplectic step on set 0 with
// length dzH.
void zrv_step(zrv_system* sys)
{
    if (sys->integ != 0) {
        ode_step(sys);
        return;
    }
    // A run that had regularised ZWPs stays on the ZWP path after its last
    // ZWP has become an LWP.
    if (sys->NM < sys->N || sys->zwp_t)
        zwp_step(sys);
    else
        symp_step(sys, 0, sys->dzH);
}

int sync_output(zrv_system* sys)
{
    // A registered hook replaces the whole synchronisation, and its return value is passed on; the
    // built-in paths always return 0.
    if (sync_hook)
        return sync_hook(sys);
    if (sys->integ != 0) {
        ode_sync_output(sys);
        return 0;
    }
    symp_start_sync(sys, 0);
    zwp_kick(sys, 0);
    // In bodycentric mode body 0's velocity is added to every other body's, e.g. (1,0,0) for body
    // 0 and (0,2,0) for body 2 give body 2 (1,2,0); body 0 keeps its own.
    if (zwp_bodycentric(sys)) {
        double* v = sys->state[1].v;
        for (int i = 1; i < sys->N; i++)
            for (int d = 0; d < 3; d++)
                v[3 * i + d] += v[d];
    }
    return 0;
}

double zrv_energy(double* t, double** x, double** v, zrv_system* sys)
{
    // The x and v handed back are the arrays of set 1 themselves, not copies.
    sync_output(sys);
    zrv_state* s1 = &sys->state[1];
    if (t)
        *t = sys->t0 + sys->elapsed[1];
    if (x)
        *x = s1->x;
    if (v)
        *v = s1->v;

    const bool bodycentric = zwp_bodycentric(sys);
    const int N = sys->N;
    // In bodycentric mode body 0's position row is zeroed only for the potential call and is
    // restored afterwards, so the caller sees it unchanged.
    double saved[3] = {s1->x[0], s1->x[1], s1->x[2]};
    if (bodycentric)
        s1->x[0] = s1->x[1] = s1->x[2] = 0.0;
    double energy = kepler_potenergy(s1->x, sys->m, sys->G, sys->NH, N);
    if (bodycentric)
        for (int d = 0; d < 3; d++)
            s1->x[d] = saved[d];

    // With post-Newtonian terms no Newtonian kinetic energy is added here. Bodycentric velocities
    // are made barycentric in scratch storage first, and only the first NM bodies count.
    if (!(sys->hopts & ZRV_HOPT_PN)) {
        if (bodycentric) {
            double* w = zrv_newvec(sys);
            kepler_body2bary(w, s1->v, nullptr, N);
            energy += kepler_kinenergy(w, sys->m, sys->NM);
            zrv_delvec(w, sys);
        } else {
            energy += kepler_kinenergy(s1->v, sys->m, N);
        }
    }

    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    if (pn || sys->extra_energy || has_oblateness(sys)) {
        double* xb = s1->x;
        double* vb = s1->v;
        // The extra terms take bodycentric coordinates: a barycentric run converts copies in
        // scratch vectors that are freed afterwards, while a bodycentric run passes its own
        // arrays.
        if (!bodycentric) {
            xb = zrv_newvec(sys);
            vb = zrv_newvec(sys);
            kepler_bary2body(xb, s1->x, nullptr, N);
            kepler_bary2body(vb, s1->v, nullptr, N);
        }
        if (pn)
            energy += pn_energy(xb, vb, sys);
        if (sys->extra_energy)
            energy += sys->extra_energy(sys->t0 + sys->elapsed[1], xb, vb, sys->m, sys->NM, sys);
        if (has_oblateness(sys))
            energy += oblate_energy(xb, sys->m, sys->NM, sys);
        if (!bodycentric) {
            zrv_delvec(vb, sys);
            zrv_delvec(xb, sys);
        }
    }
    return energy;
}

void zrv_angmom(double* L, const double* x, const double* v, zrv_system* sys)
{
    const int NM = sys->NM;
    double* xb = nullptr;
    double* vb = nullptr;
    // Only the NM massive bodies count. Bodycentric input is converted into barycentric scratch
    // copies, leaving the caller's arrays untouched.
    if (zwp_bodycentric(sys)) {
        xb = zrv_newvec(sys);
        vb = zrv_newvec(sys);
        kepler_body2bary(xb, x, nullptr, NM);
        kepler_body2bary(vb, v, nullptr, NM);
        x = xb;
        v = vb;
    }
    // With post-Newtonian terms the conserved quantity is the angular
    // momentum of the pseudo-velocities.
    double* pv = nullptr;
    if (sys->hopts & ZRV_HOPT_PN) {
        // The velocities are copied first, so the in-place conversion to pseudo-velocities leaves
        // the caller's or the scratch array unaltered.
        pv = zrv_newvec(sys);
        for (int k = 0; k < 3 * NM; k++)
            pv[k] = v[k];
        postn_jacobi2pseudo(pv, x, pv, sys->inv_eta, nullptr, NM, sys->G, sys->c * sys->c);
        v = pv;
    }
    kepler_angmom(L, x, v, sys->m, NM);
    if (pv)
        zrv_delvec(pv, sys);
    if (vb)
        zrv_delvec(vb, sys);
    if (xb)
        zrv_delvec(xb, sys);
}

void calcCoord(double* x, double* v, int frame, zrv_system* sys)
{
    const int NM = sys->NM;
    // A current set of 0 reads set 0; any other value reads set 1.
    const zrv_state* src = &sys->state[sys->cur == 0 ? 0 : 1];
    const double* m = sys->m;
    const double* inv_eta = sys->inv_eta;
    const int32_t* imap = sys->imap;
    const bool jacobi = (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI;

    // Frames 0, 1 and 2 are accepted; any other frame goes to zrv_fatal with code 22.
    if (frame < 0 || frame > 2)
        zrv_fatal(22, "Unsupported newFrame", "calcCoord", nullptr);
    double* outs[2] = {x, v};
    const double* ins[2] = {src->x, src->v};
    for (int k = 0; k < 2; k++)
        if (outs[k])
            for (int i = 0; i < 3 * NM; i++)
                outs[k][i] = ins[k][i];
    // ODE runs integrate bodycentric velocities: make them barycentric, as
    // in the canonical coordinates that the conversions below start from.
    if (sys->integ != 0 && v)
        kepler_body2bary(v, v, m, NM);

    // For frame 2, a Jacobi run's copies already are Jacobi coordinates; otherwise the canonical
    // copies are converted to Jacobi ones.
    if (frame == 2) {
        if (!jacobi)
            kepler_canbody2jac(x, v, m, inv_eta, imap, NM);
        return;
    }
    for (int k = 0; k < 2; k++) {
        double* a = outs[k];
        if (!a)
            continue;
        if (jacobi) {
            kepler_jac2body(a, nullptr, a, m, inv_eta, imap, NM);
            if (frame == 0)
                kepler_body2bary(a, a, nullptr, NM);
        } else if (k == 0 && frame == 0) {
            kepler_body2bary(a, a, m, NM);
        } else if (k == 1 && frame == 1) {
            kepler_bary2body(a, a, m, NM);
        }
    }
}

void copy_state_set(zrv_system* sys)
{
    // Set 0 is copied into set 1 for all N bodies, with its clock and, where set 1 has them, its
    // compensation arrays.
    sys->elapsed[1] = sys->elapsed[0];
    sys->elapsed_err[1] = sys->elapsed_err[0];
    const int n = 3 * sys->N;
    zrv_state* a = &sys->state[0];
    zrv_state* b = &sys->state[1];
    for (int k = 0; k < n; k++) {
        b->x[k] = a->x[k];
        b->v[k] = a->v[k];
    }
    // Set 1 of an ODE run has no compensation arrays.
    if (b->x_err && b->v_err)
        for (int k = 0; k < n; k++) {
            b->x_err[k] = a->x_err[k];
            b->v_err[k] = a->v_err[k];
        }
}

static void single_operator(zrv_system* sys, double dt, int set,
                            void (*op)(zrv_system*, double), const char* name)
{
    // The operators work on the symplectic layout, which an ODE run lacks.
    if (sys->integ != 0)
        zrv_fatal(22, "Symplectic operator in an ODE run", name, nullptr);
    // Set -1 applies the operator to a fresh copy of set 0 held in set 1, leaving set 0 unchanged;
    // any other value works on that set in place.
    if (set == -1) {
        copy_state_set(sys);
        sys->cur = 1;
    } else {
        sys->cur = set;
    }
    op(sys, dt);
}

void single_drift(zrv_system* sys, double dt, int set) { single_operator(sys, dt, set, symp_drift, "single_drift"); }
void single_kick(zrv_system* sys, double dt, int set) { single_operator(sys, dt, set, symp_kick, "single_kick"); }
void single_shift(zrv_system* sys, double dt, int set) { single_operator(sys, dt, set, symp_shift, "single_shift"); }
