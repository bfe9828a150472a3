// Accessors of the system record for code outside the integration core, and
// the process-wide hook globals.
#include "core/core.h"
#include "core/internal.h"

int (*user_setup_hook)(zrv_system*, void*) = nullptr;
int (*user_setup_hook2)(zrv_system*) = nullptr;
int (*sync_hook)(zrv_system*) = nullptr;
void* user_hook_data = nullptr;
int (*user_step_hook)(double, double*, double*, int32_t, zrv_system*) = nullptr;
void (*exec_end_hook)(zrv_system*, void*) = nullptr;
void (*save_hook)(zrv_system*, double) = nullptr;
void (*restore_hook)(zrv_system*, double) = nullptr;

int32_t* zrv_idtag(const zrv_system* sys) { return sys->idtag; }
int32_t* zrv_imap(const zrv_system* sys) { return sys->imap; }
int32_t zrv_n(const zrv_system* sys) { return sys->N; }
int32_t zrv_nh(const zrv_system* sys) { return sys->NH; }
int32_t zrv_nl(const zrv_system* sys) { return sys->NM - sys->NH; }
int32_t zrv_nz(const zrv_system* sys) { return sys->N - sys->NM; }
int32_t zrv_state_set(const zrv_system* sys) { return sys->cur; }
uint32_t zrv_integcoord(const zrv_system* sys) { return sys->hopts; }
uint32_t zrv_zwp_integcoord(const zrv_system* sys) { return sys->zopts; }
double* zrv_masses(const zrv_system* sys) { return sys->m; }
double* zrv_renc(const zrv_system* sys) { return sys->renc; }
double* zrv_rcapt(const zrv_system* sys) { return sys->rcapt; }
double zrv_gconst(const zrv_system* sys) { return sys->G; }
double zrv_clight(const zrv_system* sys) { return sys->c; }
double zrv_munit_inv(const zrv_system* sys) { return sys->munit_inv; }
double zrv_m0(const zrv_system* sys) { return sys->m[0]; }
double zrv_tinitial(const zrv_system* sys) { return sys->t0; }
double zrv_stepsize(const zrv_system* sys) { return sys->dzH; }
double zrv_zwp_stepsize(const zrv_system* sys) { return sys->dzZ; }

// The time by which one zrv_step advances the run, in which the run
// executive counts its intervals and Tfinal. With ZWPs on the common ZWP
// step every symplectic zrv_step advances the time by dzZ, so the ZWP step
// sets the output grid whether it is longer or shorter than dzH and in
// either direction. Regularised ZWPs step a fraction of their orbit, not a
// time, and an ODE step always advances by dzH: there the HWP step rules,
// as it does without ZWPs.
double zrv_eff_stepsize(const zrv_system* sys)
{
    if (sys->integ == 0 && sys->N > sys->NM && !(sys->zopts & ZRV_ZOPT_REGULARISED))
        return sys->dzZ;
    return sys->dzH;
}
