// Start and synchronisation: right after creation the synchronised output
// state is the input state made barycentric, at the initial time, for every
// accepted options word with and without each corrector.
#include "core/core.h"
#include "kepler/kepler.h"
#include "map_words.h"
#include "outer_solar.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Every options word that map_words gives for the second-order map, followed by every one for the
// fourth-order map, built once before the tests run.
const std::vector<uint32_t> WORDS = [] {
    std::vector<uint32_t> words = map_words(ZRV_HOPT_ORDER2);
    for (uint32_t word : map_words(ZRV_HOPT_ORDER4))
        words.push_back(word);
    return words;
}();
// Zero stands for no corrector; every word is tried with each entry, two of them reversed.
const uint32_t CORRECTORS[] = {
    0, ZRV_HOPT_CORR2, ZRV_HOPT_CORR4, ZRV_HOPT_CORR6, ZRV_HOPT_CORR_TRUE,
    ZRV_HOPT_CORR2 | ZRV_HOPT_REVERSE, ZRV_HOPT_CORR_TRUE | ZRV_HOPT_REVERSE,
};

TEST(Start, OutputStateEqualsInputForEveryWord)
{
    OuterSolar sol;
    // The expected output: copies of the input positions and velocities made barycentric in place
    // over all N bodies.
    std::vector<double> xb(sol.x), vb(sol.v);
    kepler_inert2bary(xb.data(), xb.data(), sol.m.data(), sol.N, sol.N);
    kepler_inert2bary(vb.data(), vb.data(), sol.m.data(), sol.N, sol.N);
    for (uint32_t word : WORDS) {
        for (uint32_t corr : CORRECTORS) {
            for (int nl : {0, 2}) {
                char name[64];
                std::snprintf(name, sizeof name, "hopts 0x%x, %d LWPs", word | corr, nl);
                SCOPED_TRACE(name);
                // The test below expects the synchronised time to equal the 123.5 passed here.
                zrv_system* sys = sol.make(word | corr, 10.0, nl, 0, 123.5);
                ASSERT_NE(sys, nullptr);
                double t = 0;
                double *x = nullptr, *v = nullptr;
                zrv_energy(&t, &x, &v, sys);
                EXPECT_EQ(t, 123.5);
                double worst = 0;
                for (int i = 0; i < 3 * sol.N; i++) {
                    // Dividing position differences by 30 and velocity differences by 0.007 lets
                    // one bound of 1e-15 cover both kinds.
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
