// Set-up of regularised ZWPs at creation: each ZWP's binding energy, own
// step and potential offset, the sizing and allocation of the HWP tables,
// and the first perturber states of the encounter check.
#include "core/internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const double TWO_PI = 6.283185307179586;
// Tables never grow beyond this many rows.
static const int TABLE_LIMIT = 100;

void zwp_split(double* E, double* C, const double* x, const double* v, const double* X,
               const double* m, int nx, double G, double dM)
{
    const double m0 = m[0];
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    const double r = std::sqrt(r2);
    const double vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    *E = G * m0 * (1 + dM) / r - vsq / 2;

    // The central body's potential less that of the Kepler problem, without
    // cancellation: 1/d0 - 1/r = -(|X0|² - 2 X0·x)/(r d0 (r + d0)).
    const double X0x = X[0] * x[0] + X[1] * x[1] + X[2] * x[2];
    const double X0sq = X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
    double e0 = x[0] - X[0], e1 = x[1] - X[1], e2 = x[2] - X[2];
    const double d0 = std::sqrt(e0 * e0 + e1 * e1 + e2 * e2);
    double u = -G * m0 * ((X0sq - 2 * X0x) / (r * d0 * (r + d0)) + dM / r);
    for (int j = 1; j < nx; j++) {
        const double* Xj = X + 3 * j;
        double f0 = x[0] - Xj[0], f1 = x[1] - Xj[1], f2 = x[2] - Xj[2];
        u += G * m[j] * (1.0 / std::sqrt(f0 * f0 + f1 * f1 + f2 * f2));
    }
    *C = u;
}

void orbit_period(double* E, double* U, double* dt, const double* x, const double* v,
                  zrv_system* sys)
{
    zwp_split(E, U, x, v, sys->state[1].x, sys->m, zwp_nx(sys), sys->G, sys->dM);
    *dt = TWO_PI * sys->dzZ / std::sqrt(2 * std::fabs(*E));
}

int hwp_table_alloc(zrv_system* sys)
{
    const int NM = sys->NM, nz = sys->N - NM, nx = zwp_nx(sys);
    const zrv_state* s0 = &sys->state[0];
    std::memcpy(sys->state[1].x, s0->x, sizeof(double) * 3 * (size_t)nx);

    // The longest ZWP step in time: dzZ times the longest orbital period.
    const double gm = sys->G * sys->m[0] * (1 + sys->dM);
    double qmax = 0.0;
    for (int i = 0; i < nz; i++) {
        const int j = NM + i;
        orbit_period(&sys->zwp_energy[i], &sys->zwp_pot[i], &sys->zwp_dt[i], s0->x + 3 * j,
                     s0->v + 3 * j, sys);
        double q = std::fabs(gm / (2 * sys->zwp_energy[i]) * sys->zwp_dt[i]);
        if (q > qmax)
            qmax = q;
    }
    const double rows = std::nearbyint(std::fabs(qmax / sys->dzH));
    sys->tab_limit = TABLE_LIMIT;
    if (rows < 2)
        sys->tab_capacity = 2;
    else if (rows <= TABLE_LIMIT)
        sys->tab_capacity = (int)rows;
    else
        sys->tab_capacity = TABLE_LIMIT;  // also for a NaN size

    const size_t bytes = sizeof(double) * 3 * (size_t)nx * (size_t)sys->tab_capacity;
    sys->htab_x = static_cast<double*>(std::malloc(bytes));
    sys->htab_v = static_cast<double*>(std::malloc(bytes));
    return sys->htab_x && sys->htab_v;
}

int zwp_setup(zrv_system* sys)
{
    const int nz = sys->N - sys->NM;
    for (int k = 0; k < nz; k++)
        sys->zwp_t[k] = 0.0;
    if (!hwp_table_alloc(sys))
        return 0;
    if (sys->enc) {
        // The perturber states of a ZWP's last kick start as the initial
        // state of bodies 0..NH-1.
        const size_t n3 = 3 * (size_t)sys->NH;
        for (int k = 0; k < nz; k++) {
            std::memcpy(zwp_hx_slot(sys, k), sys->state[0].x, sizeof(double) * n3);
            std::memcpy(zwp_hv_slot(sys, k), sys->state[0].v, sizeof(double) * n3);
        }
    }
    return 1;
}
