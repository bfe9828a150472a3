// Creation pieces of ODE runs: the per-body block in the solver's layout, with
// the stepper's workspace behind it, and the bodycentric start state that the
// equations of motion integrate.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <cstdlib>

int ode_alloc_block(zrv_system* sys)
{
    const size_t N = (size_t)sys->N;
    const int32_t n = 6 * sys->N;
    double h = sys->dzH;
    // The workspace query integrates nothing.
    const int32_t k = ode_drive(nullptr, nullptr, n, 0.0, sys->dzH, &h, 0.0, 0.0, sys->accuracy,
                                nullptr, sys, ku_scale_vector, ode_user_derivs, ode_derivs,
                                ode_stepper(sys));
    sys->block_size = (6 * (size_t)k + 21) * N;
    sys->block = static_cast<double*>(std::malloc(sizeof(double) * sys->block_size));
    if (!sys->block)
        return 0;
    double* p = sys->block;
    auto take = [&p](size_t count) {
        double* at = p;
        p += count;
        return at;
    };
    // x, v of set 0 form the solver's state vector; x_err, v_err its
    // compensation vector. Set 1 has no compensation arrays.
    sys->state[0].x = take(3 * N);
    sys->state[0].v = take(3 * N);
    sys->state[0].x_err = take(3 * N);
    sys->state[0].v_err = take(3 * N);
    sys->state[1].x = take(3 * N);
    sys->state[1].v = take(3 * N);
    sys->m = take(N);
    sys->eta = take(N);
    sys->inv_eta = take(N);
    sys->ode_work = take(6 * (size_t)k * N);
    sys->ode_h = sys->dzH;
    return 1;
}

void ode_start(zrv_system* sys)
{
    zrv_state* s0 = &sys->state[0];
    kepler_bary2body(s0->x, s0->x, nullptr, sys->N);
    // With post-Newtonian terms the massive bodies' velocities become
    // barycentric pseudo-velocities and the ZWPs', which feel no
    // post-Newtonian terms, stay barycentric; otherwise all become
    // bodycentric.
    if (sys->hopts & ZRV_HOPT_PN)
        postn_bary2pseudo(s0->v, s0->x, s0->v, sys->m, sys->NM, sys->G, sys->c * sys->c);
    else
        kepler_bary2body(s0->v, s0->v, nullptr, sys->N);
}
