// Save files of each kind of run, byte for byte against files written when
// the layout was settled: regularised ZWPs with and without encounters
// (version 3, with the state their steps carry), an ODE run and a run that
// pruned a body (version 2). ZORAVY_WRITE_GOLDEN=1 writes them anew.
#include "core/core.h"
#include "core/init_params.h"
#include "core/outer_solar.h"
#include "core/restricted.h"
#include "data_files.h"
#include "datafiles/exec.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const double RENC[3] = {0, 0.3, 0};

zrv_system* pruned_run()
{
    // Uranus leaves the outer solar system; Jacobi order from indices.
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 3] = 0.2;
    const std::vector<int32_t> jac = {0, 2, 5, 3, 1, 4};
    InitParams p = sol.params();
    p.v = v.data();
    p.jacindex = jac.data();
    p.prune = 1;
    p.dzH = p.dzZ = 10.0;
    p.hopts = ZRV_HOPT_JACOBI;
    return init_system(p);
}

TEST(SaveGolden, EachKindOfRun)
{
    struct Kind {
        const char* golden;
        std::function<zrv_system*()> make;
        int steps;
    };
    const Kind kinds[] = {
        {"save_regularised_encounters.txt",
         [] { return restricted_flyby(0.1, 0.003, true).make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, 5.0, 0.001, 1, RENC); }, 60},
        {"save_regularised.txt",
         [] { return restricted_flyby(0.1, 0.003, true).make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.01); }, 25},
        {"save_ode.txt", [] { return OuterSolar().make_ode(1, 100.0, 1e-12); }, 5},
        {"save_pruned.txt", pruned_run, 3},
    };
    const bool write = std::getenv("ZORAVY_WRITE_GOLDEN") != nullptr;
    TempDir dir;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.golden);
        zrv_system* sys = k.make();
        ASSERT_NE(sys, nullptr);
        testing::internal::CaptureStderr();  // the exchanges' messages
        for (int s = 0; s < k.steps; s++) {
            zrv_energy(nullptr, nullptr, nullptr, sys);
            zrv_step(sys);
        }
        testing::internal::GetCapturedStderr();
        std::string name = write ? golden_path(k.golden) : dir.file(k.golden);
        ASSERT_EQ(zrv_save(name.c_str(), k.steps, sys), 0);
        zrv_free(sys);
        EXPECT_EQ(read_file(name), read_file(golden_path(k.golden)));
    }
}

}  // namespace
