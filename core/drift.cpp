// Drift operator: every moving massive body follows its Kepler orbit about
// the central mass (bodycentric) or its interior mass (Jacobi) for a time
// length t, and the clock of the state set advances by compensated summation.
// The drift callback runs here too; pruning runs before the drift, in the step.
#include "core/internal.h"
#include "kepler/kepler.h"

void kepler_problem_bodycentric(const zrv_system* sys, int i, double t, double* gm,
                                double* pn, double* ti)
{
    const double* m = sys->m;
    const double m0 = m[0];
    const double G = sys->G;
    const bool post_newtonian = (sys->hopts & ZRV_HOPT_PN) != 0;
    const double inv_c2 = 1 / (sys->c * sys->c);
    // About a central body held still (fixed HWPs) every body follows the
    // plain Kepler problem of the central mass: the modified split only
    // moves the central body's recoil into the drift.
    if (!modified_split(sys)) {
        *gm = post_newtonian ? G * (m0 + m[i]) : G * m0;
        *pn = post_newtonian ? inv_c2 : 0.0;
        *ti = t;
        return;
    }
    // Modified bodycentric drift: G m0^2/(m0 + m_i) over the time
    // t (1 + m_i/m0), written as the split gives it.
    double mu = m[i] / m0;
    *gm = G * m0 - G * m0 * m[i] / (m[i] + m0);
    *pn = post_newtonian ? (1 + mu) * inv_c2 : 0.0;
    *ti = t * mu + t;
}

void kepler_problem_jacobi(const zrv_system* sys, int i, double* gm, double* pn)
{
    *gm = sys->G * (sys->m[0] + sys->eta[i]);
    *pn = (sys->hopts & ZRV_HOPT_PN) ? 1 / (sys->c * sys->c) : 0.0;
}

void drift_core_bodycentric(double* x, double* x_err, double* v, double* v_err,
                            double t, zrv_system* sys)
{
    double gm[DRIFT_BLOCK], pn[DRIFT_BLOCK], ti[DRIFT_BLOCK];
    for (int first = first_moving(sys); first < sys->NM; first += DRIFT_BLOCK) {
        const int n = sys->NM - first < DRIFT_BLOCK ? sys->NM - first : DRIFT_BLOCK;
        for (int b = 0; b < n; b++)
            kepler_problem_bodycentric(sys, first + b, t, &gm[b], &pn[b], &ti[b]);
        const int k = 3 * first;
        kepler_drift_block(x + k, x_err ? x_err + k : nullptr, v + k, v_err ? v_err + k : nullptr,
                           n, gm, pn, ti);
    }
}

void drift_core_jacobi(double* x, double* x_err, double* v, double* v_err,
                       double t, zrv_system* sys)
{
    double gm[DRIFT_BLOCK], pn[DRIFT_BLOCK], ti[DRIFT_BLOCK];
    for (int first = first_moving(sys); first < sys->NM; first += DRIFT_BLOCK) {
        const int n = sys->NM - first < DRIFT_BLOCK ? sys->NM - first : DRIFT_BLOCK;
        for (int b = 0; b < n; b++) {
            kepler_problem_jacobi(sys, first + b, &gm[b], &pn[b]);
            ti[b] = t;
        }
        const int k = 3 * first;
        kepler_drift_block(x + k, x_err ? x_err + k : nullptr, v + k, v_err ? v_err + k : nullptr,
                           n, gm, pn, ti);
    }
}

void drift_callback(zrv_system* sys, int set, int n, double t_now, double half)
{
    zrv_state* st = &sys->state[set];
    sys->hookD(st->x_err, st->v_err, t_now, st->x, st->v, sys->m, n, n, half, sys);
    kahan_vec_add(st->x, st->x_err, n);
    kahan_vec_add(st->v, st->v_err, n);
}

void advance_clock(zrv_system* sys, int set, double t)
{
    // Compensated clock: many short drifts still add up to the exact time.
    double y = t - sys->elapsed_err[set];
    double s = sys->elapsed[set] + y;
    sys->elapsed_err[set] = (s - sys->elapsed[set]) - y;
    sys->elapsed[set] = s;
}

void symp_drift(zrv_system* sys, double t)
{
    const int set = sys->cur;
    zrv_state* st = &sys->state[set];

    // Pruning is the step's business (step_drift), before the drift: a
    // drift itself removes nothing.
    const int n = sys->NM;

    if (sys->hookD)
        drift_callback(sys, set, n, sys->t0 + sys->elapsed[set], t / 2);

    switch (sys->hopts & (ZRV_HOPT_COORDS | ZRV_HOPT_MODIFIED)) {
    case ZRV_HOPT_BODYCENTRIC:
    case ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED:
        drift_core_bodycentric(st->x, st->x_err, st->v, st->v_err, t, sys);
        break;
    case ZRV_HOPT_JACOBI:
        drift_core_jacobi(st->x, st->x_err, st->v, st->v_err, t, sys);
        break;
    default:
        break;
    }

    advance_clock(sys, set, t);

    if (sys->hookD)
        drift_callback(sys, set, n, sys->t0 + sys->elapsed[set], t / 2);
}
