// Encounter levels with three bodies: two pass close enough to go a level
// deeper, the third is close to one of them only at the outer level and
// ends each substep there, drifted in position and velocity alike.
#include "core/core.h"
#include "init_params.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(EncounterLevels, ABodyLeftAtALevelEndsItsSubstepDrifted)
{
    // G = 1, a unit central mass; three bodies on circular orbits near
    // r = 1, 0.05 and 0.07 apart along x: with encounter radii 0.08 the
    // pairs (1, 2) and (2, 3) meet at the outer level, and only (1, 2)
    // within 0.7 x 0.08 = 0.056 at the next.
    const double r[3] = {1.0, 1.05, 1.12};
    double x[12] = {0}, v[12] = {0};
    const double m[4] = {1.0, 1e-6, 1e-6, 1e-6};
    for (int i = 0; i < 3; i++) {
        x[3 * (i + 1)] = r[i];
        v[3 * (i + 1) + 1] = 1 / std::sqrt(r[i]);
    }
    const double renc[4] = {0, 0.08, 0.08, 0.08};
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts);
        InitParams p;
        p.x = x;
        p.v = v;
        p.m = m;
        p.NH = 4;
        p.G = 1.0;
        p.enc = 1;
        p.renc = renc;
        p.hopts = hopts;
        p.dzH = p.dzZ = 0.01;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        const double E0 = zrv_energy(nullptr, nullptr, nullptr, sys);
        double worst = 0;
        for (int k = 0; k < 50; k++) {
            zrv_step(sys);
            worst = std::fmax(worst, std::fabs(zrv_energy(nullptr, nullptr, nullptr, sys) / E0 - 1));
        }
        EXPECT_LT(worst, 1e-9);
        zrv_free(sys);
    }
}

}  // namespace
