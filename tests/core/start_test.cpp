// Start and synchronisation: right after creation the synchronised output
// state is the input state made barycentric, at the initial time, for every
// accepted options word with and without each corrector.
#include "core/core.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

const uint32_t WORDS[] = {1, 2, 5, 9, 10, 13, 17, 18, 21, 33, 34, 37, 41, 42, 45, 49, 50, 53};
const uint32_t CORRECTORS[] = {0x000, 0x080, 0x100, 0x200, 0x380, 0x480, 0x780};

TEST(Start, OutputStateEqualsInputForEveryWord)
{
    OuterSolar sol;
    std::vector<double> xb(sol.x), vb(sol.v);
    kepler_inert2bary(xb.data(), xb.data(), sol.m.data(), sol.N, sol.N);
    kepler_inert2bary(vb.data(), vb.data(), sol.m.data(), sol.N, sol.N);
    for (uint32_t word : WORDS) {
        for (uint32_t corr : CORRECTORS) {
            for (int nl : {0, 2}) {
                char name[64];
                std::snprintf(name, sizeof name, "hopts 0x%x, %d LWPs", word | corr, nl);
                SCOPED_TRACE(name);
                zrv_system* sys = sol.make(word | corr, 10.0, nl, 0, 123.5);
                ASSERT_NE(sys, nullptr);
                double t = 0;
                double *x = nullptr, *v = nullptr;
                zrv_energy(&t, &x, &v, sys);
                EXPECT_EQ(t, 123.5);
                double worst = 0;
                for (int i = 0; i < 3 * sol.N; i++) {
                    worst = std::fmax(worst, std::fabs(x[i] - xb[i]) / 30.0);
                    worst = std::fmax(worst, std::fabs(v[i] - vb[i]) / 0.007);
                }
                EXPECT_LT(worst, 1e-15);
                zrv_free(sys);
            }
        }
    }
}

}  // namespace
