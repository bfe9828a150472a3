// Drift operator: every moving massive body follows its Kepler orbit about
// the central mass (bodycentric) or its interior mass (Jacobi) for a time
// length t, and the clock of the state set advances by compensated summation.
// Pruning and the drift callback run here too.
#include "core/internal.h"
#include "kepler/kepler.h"

static inline int first_moving(const zrv_system* sys) { return sys->fixH ? sys->NH : 1; }

void drift_core_bodycentric(double* x, double* x_err, double* v, double* v_err,
                            double t, zrv_system* sys)
{
    const double* m = sys->m;
    const double m0 = m[0];
    const double G = sys->G;
    const bool modified = (sys->hopts & HOPT_MODIFIED) != 0;
    const bool pn = (sys->hopts & HOPT_PN) != 0;
    const double inv_c2 = 1 / (sys->c * sys->c);
    for (int i = first_moving(sys); i < sys->NM; i++) {
        const int k = 3 * i;
        if (!modified) {
            if (pn)
                kepler_delpnstep(x + k, x_err + k, v + k, v_err + k, G * (m0 + m[i]), inv_c2, t);
            else
                kepler_delstep(x + k, x_err + k, v + k, v_err + k, G * m0, t);
        } else {
            // Modified bodycentric drift: G m0^2/(m0 + m_i) over the time
            // t (1 + m_i/m0), written as the split gives it.
            double mu = m[i] / m0;
            double gm = G * m0 - G * m0 * m[i] / (m[i] + m0);
            if (pn)
                kepler_delpnstep(x + k, x_err + k, v + k, v_err + k, gm, (1 + mu) * inv_c2,
                                 t * mu + t);
            else
                kepler_delstep(x + k, x_err + k, v + k, v_err + k, gm, t * mu + t);
        }
    }
}

void drift_core_jacobi(double* x, double* x_err, double* v, double* v_err,
                       double t, zrv_system* sys)
{
    const double m0 = sys->m[0];
    const bool pn = (sys->hopts & HOPT_PN) != 0;
    const double inv_c2 = 1 / (sys->c * sys->c);
    for (int i = first_moving(sys); i < sys->NM; i++) {
        const int k = 3 * i;
        double gm = sys->G * (m0 + sys->eta[i]);
        if (pn)
            kepler_delpnstep(x + k, x_err + k, v + k, v_err + k, gm, inv_c2, t);
        else
            kepler_delstep(x + k, x_err + k, v + k, v_err + k, gm, t);
    }
}

int prune_check(zrv_system* sys, double t_now, double* x, double* v)
{
    if (sys->NM <= 1)
        return sys->NM;
    return prune_bodies(sys, t_now, x, v);
}

static void fold_both(zrv_state* st, int n)
{
    kahan_vec_add(st->x, st->x_err, n);
    kahan_vec_add(st->v, st->v_err, n);
}

void symp_drift(zrv_system* sys, double t)
{
    const int set = sys->cur;
    zrv_state* st = &sys->state[set];

    int n = sys->NM;
    if (sys->prune)
        n = prune_check(sys, sys->t0 + sys->elapsed[set], st->x, st->v);

    if (sys->hookD) {
        sys->hookD(st->x_err, st->v_err, sys->t0 + sys->elapsed[set], st->x, st->v,
                   sys->m, n, n, t / 2, sys);
        fold_both(st, n);
    }

    switch (sys->hopts & 7) {
    case 1:
    case 5:
        drift_core_bodycentric(st->x, st->x_err, st->v, st->v_err, t, sys);
        break;
    case 2:
        drift_core_jacobi(st->x, st->x_err, st->v, st->v_err, t, sys);
        break;
    default:
        break;
    }

    // Compensated clock: many short drifts still add up to the exact time.
    double y = t - sys->elapsed_err[set];
    double s = sys->elapsed[set] + y;
    sys->elapsed_err[set] = (s - sys->elapsed[set]) - y;
    sys->elapsed[set] = s;

    if (sys->hookD) {
        sys->hookD(st->x_err, st->v_err, sys->t0 + sys->elapsed[set], st->x, st->v,
                   sys->m, n, n, t / 2, sys);
        fold_both(st, n);
    }
}
