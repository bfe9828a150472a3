// The parameters of zrv_init as named fields, so that a test names only the
// ones it sets. The defaults are what most tests want: one thread, no hooks,
// no oblateness and no extra central mass, G = 1, a speed of light too high
// to matter, and a bodycentric Kick-Drift run of HWPs on the symplectic map
// with unit steps. The bodies (x, v, m and NH at least) are the test's own.
#ifndef ZORAVY_TESTS_INIT_PARAMS_H
#define ZORAVY_TESTS_INIT_PARAMS_H

#include "core/core.h"

#include <cstdint>

struct InitParams {
    double t0 = 0.0;
    const double* x = nullptr;
    const double* v = nullptr;
    const double* m = nullptr;
    const int32_t* idtag = nullptr;
    const int32_t* jacindex = nullptr;
    int32_t NH = 1, NL = 0, NZ = 0;
    int32_t Ltype = 0, fixH = 0, enc = 0, prune = 0;
    const double* renc = nullptr;
    const double* rcapt = nullptr;
    double G = 1.0, c = 1e4, munit_inv = 1.0;
    double J2 = 0.0, J4 = 0.0, J6 = 0.0, obl_radius = 0.0;
    double DeltaM = 0.0;
    double dzH = 1.0, dzZ = 1.0;
    double accuracy = 0.0;
    int32_t integ = 0;
    uint32_t hopts = ZRV_HOPT_BODYCENTRIC, zopts = ZRV_ZOPT_BARYCENTRIC;
    zrv_hookF hookF = nullptr;
    zrv_hookS hookS = nullptr;
    zrv_hookD hookD = nullptr;
    zrv_extra_force extra_force = nullptr;
    zrv_extra_energy extra_energy = nullptr;
    int32_t threads = 1;
};

inline zrv_system* init_system(const InitParams& p)
{
    return zrv_init(p.t0, p.x, p.v, p.m, p.idtag, p.jacindex, p.NH, p.NL, p.NZ, p.Ltype,
                    p.fixH, p.enc, p.prune, p.renc, p.rcapt, p.G, p.c, p.munit_inv, p.J2,
                    p.J4, p.J6, p.obl_radius, p.DeltaM, p.dzH, p.dzZ, p.accuracy, p.integ,
                    p.hopts, p.zopts, p.hookF, p.hookS, p.hookD, p.extra_force,
                    p.extra_energy, p.threads);
}

#endif
