// ODE integration of the system: the massive bodies and ZWPs as one system of
// 6N equations in bodycentric positions and bodycentric velocities (with
// post-Newtonian terms barycentric ones), stepped by the general solvers; the
// equations of motion, the pre-step callback and the output synchronisation
// of ODE runs.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cfloat>
#include <cmath>

namespace {

// Smallest ODE step, in units in the last place of the time scale of the
// run; the solvers report a smaller one as a step-size underflow.
const double ODE_MIN_STEP_ULPS = 16.0;

}  // namespace

ode_stepper_fn ode_stepper(const zrv_system* sys)
{
    return sys->integ == 2 ? ode_adaptive_rk_step : ode_bulirsch_stoer_step;
}

void ode_step(zrv_system* sys)
{
    zrv_state* s0 = &sys->state[0];
    // The solver's time runs from 0 to dzH within the step, and the run's
    // clock stands at t0 + elapsed: a step of a few units in the last place
    // of either no longer advances the integration, and a run that needs
    // one would never end.
    const double scale = std::fmax(std::fabs(sys->t0 + sys->elapsed[0]), std::fabs(sys->dzH));
    const double hmin = ODE_MIN_STEP_ULPS * DBL_EPSILON * scale;
    // x and v of set 0 are adjacent, and so are their compensation arrays.
    int32_t r = ode_drive(s0->x, s0->x_err, 6 * sys->N, 0.0, sys->dzH, &sys->ode_h, hmin, 0.0,
                          sys->accuracy, sys->ode_work, sys, ku_scale_vector, ode_user_derivs,
                          ode_derivs, ode_stepper(sys));
    if (r == ODE_STEP_UNDERFLOW)
        zrv_fatal(r, "Step size underflow: the ODE step no longer advances the time",
                  "ode_step", nullptr);
    if (r != 0)
        zrv_fatal(r, nullptr, "ode_step", nullptr);
    double y = sys->dzH - sys->elapsed_err[0];
    double s = sys->elapsed[0] + y;
    sys->elapsed_err[0] = (s - sys->elapsed[0]) - y;
    sys->elapsed[0] = s;
}

// The factors of a block of pairs (ode_pair_factors or its portable twin).
typedef void (*pair_factors_fn)(ode_pairs* P, int n, double G, double m0);

// The equations of motion, with the pair factors of pair_factors.
static int32_t derivs(double* dydt, double t, const double* y, zrv_system* sys,
                      pair_factors_fn pair_factors)
{
    const int N = sys->N, NH = sys->NH, NM = sys->NM;
    const int NX = sys->Ltype == 1 ? NM : NH;
    const double G = sys->G;
    const double* m = sys->m;
    const double* x = y;
    const double* v = y + 3 * N;
    double* dxdt = dydt;
    double* dvdt = dydt + 3 * N;

    for (int k = 0; k < 3 * N; k++) {
        dxdt[k] = v[k];
        dvdt[k] = 0.0;
    }
    double* acc = zrv_newvec(sys);
    double S[3] = {0.0, 0.0, 0.0};  // indirect term: the central body's acceleration
    // With post-Newtonian terms the velocities are barycentric: those of
    // the massive bodies pseudo-velocities, those of the ZWPs, which feel no
    // post-Newtonian terms, plain velocities. The frame does not accelerate,
    // and P, the central body's motion with the sign reversed, moves every
    // position relative to it.
    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    const double c2 = sys->c * sys->c;
    double P[3] = {0.0, 0.0, 0.0};

    // Fixed HWPs neither move nor pull on one another, and the central body
    // of a fixed field is held still: no body's reaction reaches it (the
    // indirect term), as in the symplectic map.
    const int first_moving = sys->fixH ? NH : 1;
    // The pairs in a fixed order: for each body i, its partners j < i, then
    // the central body. They are taken a block at a time: the separations
    // and their squares of the whole block (across bodies), the factors of
    // the block together, then the sums in the order of the pairs, which is
    // the same order whatever the block.
    ode_pairs pairs;
    int body[ODE_PAIR_BLOCK];
    int i = 1, j = 1;  // the next pair
    while (i < NM) {
        int n = 0;
        for (; n < ODE_PAIR_BLOCK && i < NM; n++) {
            const double* xi = x + 3 * i;
            // HWP-HWP and HWP-LWP pairs once each; LWPs do not attract one
            // another.
            const int jend = i < first_moving ? 1 : (i < NH ? i : NH);
            body[n] = i;
            pairs.mb[n] = m[i];
            if (j < jend) {
                const double* xj = x + 3 * j;
                for (int c = 0; c < 3; c++)
                    pairs.d[c][n] = xj[c] - xi[c];
                pairs.r2[n] = pairs.d[0][n] * pairs.d[0][n] + pairs.d[1][n] * pairs.d[1][n] +
                              pairs.d[2][n] * pairs.d[2][n];
                pairs.mp[n] = m[j];
                pairs.partner[n] = j++;
            } else {
                for (int c = 0; c < 3; c++)
                    pairs.d[c][n] = xi[c];
                pairs.r2[n] = xi[0] * xi[0] + xi[1] * xi[1] + xi[2] * xi[2];
                pairs.mp[n] = 0.0;
                pairs.partner[n] = 0;
                i++;
                j = 1;
            }
        }
        pair_factors(&pairs, n, G, m[0]);
        for (int k = 0; k < n; k++) {
            const int b = body[k];
            double* ab = dvdt + 3 * b;
            if (pairs.partner[k] != 0) {
                double* ap = dvdt + 3 * pairs.partner[k];
                for (int c = 0; c < 3; c++) {
                    ap[c] -= pairs.tb[c][k];
                    ab[c] += pairs.tp[c][k];
                }
                continue;
            }
            for (int c = 0; c < 3; c++)
                acc[3 * b + c] = pairs.tb[c][k];
            if (!pn) {
                // Nothing moves the central body of a fixed field.
                if (!sys->fixH)
                    for (int c = 0; c < 3; c++)
                        S[c] += pairs.tp[c][k];
            } else {
                const double* xb = x + 3 * b;
                const double rinv = pairs.rinv[k];
                double rinv3 = rinv * rinv * rinv;
                const double* pb = v + 3 * b;
                double p2 = pb[0] * pb[0] + pb[1] * pb[1] + pb[2] * pb[2];
                double gm = G * (m[0] + m[b]);
                double A = 3 * gm * rinv + p2 / 2 - 3 * (p2 * p2) / (8 * c2);
                double f = gm * rinv3 / c2 * (G * m[0] * rinv - 1.5 * p2);
                for (int c = 0; c < 3; c++) {
                    dxdt[3 * b + c] = pb[c] * (1 - A / c2);
                    dvdt[3 * b + c] += f * xb[c];
                    if (!sys->fixH)
                        P[c] += (m[b] / m[0]) * pb[c];
                }
            }
        }
    }
    for (int k = 1; k < NM; k++)
        for (int c = 0; c < 3; c++) {
            dvdt[3 * k + c] = (dvdt[3 * k + c] - S[c]) + acc[3 * k + c];
            if (pn)
                dxdt[3 * k + c] += P[c];
        }

    // ZWPs feel the central body, the indirect term and bodies 1 .. NX-1;
    // with post-Newtonian terms they move relative to the central body as
    // the massive bodies do.
    for (int k = NM; k < N; k++) {
        const double* xk = x + 3 * k;
        double a[3] = {0.0, 0.0, 0.0};
        for (int j = 1; j < NX; j++) {
            const double* xj = x + 3 * j;
            double d[3] = {xj[0] - xk[0], xj[1] - xk[1], xj[2] - xk[2]};
            double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            double r = std::sqrt(r2);
            for (int c = 0; c < 3; c++)
                a[c] += G * m[j] * d[c] / (r2 * r);
        }
        double r2 = xk[0] * xk[0] + xk[1] * xk[1] + xk[2] * xk[2];
        double r = std::sqrt(r2);
        for (int c = 0; c < 3; c++) {
            dvdt[3 * k + c] = (a[c] - S[c]) + (-G * m[0] * xk[c] / (r2 * r));
            if (pn)
                dxdt[3 * k + c] += P[c];
        }
    }

    if (has_oblateness(sys)) {
        oblate_accel(dvdt, x, m, N, 1.0, sys);
        // The central body's reaction is an indirect term of bodycentric
        // velocities only; with post-Newtonian terms it reaches the
        // positions through P, which sums the momenta it changes.
        if (!pn)
            for (int k = 1; k < N; k++)
                for (int c = 0; c < 3; c++)
                    dvdt[3 * k + c] -= dvdt[c];
    }

    int32_t result = 0;
    if (sys->extra_force) {
        // The callback adds accelerations in an inertial frame, the central
        // body's in element 0. Bodycentric velocities take the central
        // body's as an indirect term. Barycentric pseudo-velocities belong to
        // the frame of the barycentre, which the callback's forces accelerate
        // by their mass-weighted sum over the total mass: every body loses
        // that, and the central body's own share reaches the positions
        // through P. Both give the same motion relative to the central body
        // in the Newtonian limit; forces between the bodies move no
        // barycentre, like the oblateness above.
        dvdt[0] = dvdt[1] = dvdt[2] = 0.0;
        double* before = acc;  // free now: the central attractions are added in
        if (pn)
            for (int k = 3; k < 3 * NM; k++)
                before[k] = dvdt[k];
        result = sys->extra_force(dxdt, dvdt, sys->t0 + sys->elapsed[0] + t, x, v, m, NM, N, sys);
        double frame[3] = {dvdt[0], dvdt[1], dvdt[2]};
        if (pn) {
            double M = m[0];
            for (int c = 0; c < 3; c++)
                frame[c] = m[0] * dvdt[c];
            for (int j = 1; j < NM; j++) {
                M += m[j];
                for (int c = 0; c < 3; c++)
                    frame[c] += m[j] * (dvdt[3 * j + c] - before[3 * j + c]);
            }
            for (int c = 0; c < 3; c++)
                frame[c] /= M;
        }
        for (int k = 1; k < N; k++)
            for (int c = 0; c < 3; c++)
                dvdt[3 * k + c] -= frame[c];
    }
    // Element 0 holds no body of the state: the central body is the origin
    // of the positions, and the slot serves the output synchronisation and
    // the reactions above. Its derivatives are zero so that it stays as it
    // is within a step and its error never steers the solver's step; else a
    // run resumed from a save, which does not hold it, would take other
    // steps. Fixed HWPs do not move either.
    for (int k = 0; k < 3 * first_moving; k++)
        dxdt[k] = dvdt[k] = 0.0;
    zrv_delvec(acc, sys);
    return result;
}

int32_t ode_derivs_portable(double* dydt, double t, const double* y, zrv_system* sys)
{
    return derivs(dydt, t, y, sys, ode_pair_factors_portable);
}

int32_t ode_derivs(double* dydt, double t, const double* y, void* user)
{
    return derivs(dydt, t, y, static_cast<zrv_system*>(user), ode_pair_factors);
}

int32_t ode_user_derivs(double t, double* y, int32_t n, void* user)
{
    zrv_system* sys = static_cast<zrv_system*>(user);
    if (!user_step_hook)
        return 0;
    return user_step_hook(sys->t0 + sys->elapsed[0] + t, y, y + n / 2, n / 6, sys);
}

void ode_sync_output(zrv_system* sys)
{
    zrv_state* s0 = &sys->state[0];
    zrv_state* s1 = &sys->state[1];
    const int N = sys->N;
    const int n = sys->fixH > 0 ? sys->NH : sys->NM;
    sys->elapsed[1] = sys->elapsed[0];

    // Element 0 of set 0 becomes the barycentre seen from the central body,
    // which the equations of motion never read.
    double R[3];
    for (int c = 0; c < 3; c++)
        s0->x[c] = s0->v[c] = 0.0;
    kepler_masscenter(R, s0->x, sys->m, n);
    for (int c = 0; c < 3; c++)
        s0->x[c] = R[c];
    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    if (pn) {
        // Barycentric velocities of the massive bodies from their
        // pseudo-velocities; the ZWPs' are barycentric already.
        postn_pseudo2bary(s1->v, s0->x, s0->v, sys->m, sys->NM, sys->G, sys->c * sys->c);
        // The central body of a fixed field stays at rest, whatever momenta
        // the LWPs have (without them the sum is a zero already).
        if (sys->fixH && sys->NM > sys->NH)
            for (int c = 0; c < 3; c++)
                s1->v[c] = 0.0;
        for (int k = 3 * sys->NM; k < 3 * N; k++)
            s1->v[k] = s0->v[k];
    } else {
        kepler_masscenter(R, s0->v, sys->m, n);
        for (int c = 0; c < 3; c++)
            s0->v[c] = R[c];
    }

    if (zwp_bodycentric(sys)) {
        for (int k = 0; k < 3 * N; k++)
            s1->x[k] = s0->x[k];
        if (pn)
            kepler_bary2body(s1->v, s1->v, nullptr, N);
        else
            for (int k = 0; k < 3 * N; k++)
                s1->v[k] = s0->v[k];
    } else {
        kepler_body2bary(s1->x, s0->x, nullptr, N);
        if (!pn)
            kepler_body2bary(s1->v, s0->v, nullptr, N);
    }
}
