// ODE integration of the system: the massive bodies and ZWPs as one system of
// 6N equations in bodycentric positions and bodycentric velocities (with
// post-Newtonian terms barycentric ones), stepped by the general solvers; the
// equations of motion, the pre-step callback and the output synchronisation
// of ODE runs.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <algorithm>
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

namespace {

// The pairs' squared separations and inverse distances, taken together:
// every pair of up to 32 massive bodies, NM(NM-1)/2 pairs ((NM-1)(NM-2)/2
// between bodies 1 .. NM-1 and NM-1 with the central body), in one vector
// call; more bodies take several.
enum { ODE_PAIR_BUFFER = 32 * 31 / 2 };

// The pairs of the equations of motion in their fixed order: for each body
// i from 1 on, its partners j = 1 .. jend(i)-1, then the central body (j =
// jend(i)).
struct pair_walk {
    int i, j;
};

}  // namespace

// The equations of motion, with inverse distances in lanes of at most
// `width` (rsqrt_accurate_width).
static int32_t derivs(double* dydt, double t, const double* y, zrv_system* sys, int width)
{
    const int N = sys->N, NH = sys->NH, NM = sys->NM;
    const int NX = sys->Ltype == 1 ? NM : NH;
    const double G = sys->G;
    const double* m = sys->m;
    const double* x = y;
    const double* v = y + 3 * N;
    double* dxdt = dydt;
    double* dvdt = dydt + 3 * N;

    // Every body's acceleration is set below, that of a massive body at its
    // central pair, before any later body's reaction reaches it, and that
    // of a ZWP from its sum; element 0 starts at zero for the reactions on
    // the central body.
    for (int k = 0; k < 3 * N; k++)
        dxdt[k] = v[k];
    for (int c = 0; c < 3; c++)
        dvdt[c] = 0.0;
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
    // HWP-HWP and HWP-LWP pairs once each; LWPs do not attract one another.
    auto jend = [&](int i) { return i < first_moving ? 1 : (i < NH ? i : NH); };
    // A buffer at a time: the squared separations in pair order, their
    // inverse distances together, then the products and sums in pair order,
    // which is the same order whatever the buffer. A body's own sum over its
    // partners stays in a0, a1, a2 until its central pair; its partners take
    // their opposite increments at once.
    const double central = -G * m[0];
    double r2[ODE_PAIR_BUFFER], rinv[ODE_PAIR_BUFFER];
    pair_walk fill = {1, 1}, sum = {1, 1};
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    while (fill.i < NM) {
        int n = 0;
        while (n < ODE_PAIR_BUFFER && fill.i < NM) {
            const int i = fill.i, je = jend(i);
            const double xi0 = x[3 * i], xi1 = x[3 * i + 1], xi2 = x[3 * i + 2];
            // The partners that fit, then the central pair if it does.
            const int jstop = std::min(je, fill.j + (ODE_PAIR_BUFFER - n));
            int j = fill.j;
            for (; j < jstop; j++, n++) {
                const double* xj = x + 3 * j;
                const double d0 = xj[0] - xi0, d1 = xj[1] - xi1, d2 = xj[2] - xi2;
                r2[n] = d0 * d0 + d1 * d1 + d2 * d2;
            }
            fill.j = j;
            if (n == ODE_PAIR_BUFFER)
                break;
            r2[n++] = xi0 * xi0 + xi1 * xi1 + xi2 * xi2;
            fill.i++;
            fill.j = 1;
        }
        rsqrt_accurate_width(width, rinv, r2, n);
        int k = 0;
        while (k < n) {
            const int i = sum.i, je = jend(i);
            const double xi0 = x[3 * i], xi1 = x[3 * i + 1], xi2 = x[3 * i + 2];
            const double mi = m[i];
            const int jstop = std::min(je, sum.j + (n - k));
            int j = sum.j;
            for (; j < jstop; j++, k++) {
                const double* xj = x + 3 * j;
                const double d0 = xj[0] - xi0, d1 = xj[1] - xi1, d2 = xj[2] - xi2;
                const double y3 = rinv[k] * rinv[k] * rinv[k];
                const double f = G * y3;
                const double fi = f * mi, fj = f * m[j];
                double* aj = dvdt + 3 * j;
                aj[0] -= fi * d0;
                aj[1] -= fi * d1;
                aj[2] -= fi * d2;
                a0 += fj * d0;
                a1 += fj * d1;
                a2 += fj * d2;
            }
            sum.j = j;
            if (k == n)
                break;
            // The central pair closes the body's row. No later body has
            // reached body i yet: its sum is its whole acceleration so far.
            const double y3 = rinv[k] * rinv[k] * rinv[k];
            double* ai = dvdt + 3 * i;
            ai[0] = a0;
            ai[1] = a1;
            ai[2] = a2;
            a0 = a1 = a2 = 0.0;
            const double xi[3] = {xi0, xi1, xi2};
            for (int c = 0; c < 3; c++)
                acc[3 * i + c] = central * xi[c] * y3;
            if (!pn) {
                // Nothing moves the central body of a fixed field.
                if (!sys->fixH) {
                    const double gmi = G * mi;
                    for (int c = 0; c < 3; c++)
                        S[c] += gmi * xi[c] * y3;
                }
            } else {
                const double* pv = v + 3 * i;
                double p2 = pv[0] * pv[0] + pv[1] * pv[1] + pv[2] * pv[2];
                double gm = G * (m[0] + mi);
                double A = 3 * gm * rinv[k] + p2 / 2 - 3 * (p2 * p2) / (8 * c2);
                double f = gm * y3 / c2 * (G * m[0] * rinv[k] - 1.5 * p2);
                for (int c = 0; c < 3; c++) {
                    dxdt[3 * i + c] = pv[c] * (1 - A / c2);
                    ai[c] += f * xi[c];
                    if (!sys->fixH)
                        P[c] += (mi / m[0]) * pv[c];
                }
            }
            k++;
            sum.i++;
            sum.j = 1;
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
    for (int c = 0; c < 3; c++)
        dxdt[c] = dvdt[c] = 0.0;
    for (int k = 3; k < 3 * first_moving; k++)
        dxdt[k] = dvdt[k] = 0.0;
    zrv_delvec(acc, sys);
    return result;
}

int32_t ode_derivs_width(int width, double* dydt, double t, const double* y, zrv_system* sys)
{
    return derivs(dydt, t, y, sys, width);
}

int32_t ode_derivs(double* dydt, double t, const double* y, void* user)
{
    return derivs(dydt, t, y, static_cast<zrv_system*>(user), 8);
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
