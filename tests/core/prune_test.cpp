// Pruning: exactly the bodies that fail the escape test leave the run, with
// their log lines; the arrays, counts, order map and held output streams are
// compacted; and in Jacobi coordinates the remaining bodies then move as in
// a system that never had the removed body.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "outer_solar.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string read_all(FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[512];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    return s;
}

// G = 1, m0 = 1: a body at r = 1 is removed when v^2 > 4.
struct PruneFixture : ::testing::Test {
    std::vector<double> x, v, m;
    std::vector<int32_t> tags;
    zrv_system* sys = nullptr;
    void make(int NH, int NL, const std::vector<double>& speeds)
    {
        int n = NH + NL;
        x.assign(3 * n, 0.0);
        v.assign(3 * n, 0.0);
        m.assign(n, 1e-6);
        m[0] = 1.0;
        for (int i = 1; i < n; i++) {
            x[3 * i] = 1.0;
            x[3 * i + 2] = 0.01 * i;  // keep the bodies apart
        }
        tags.clear();
        for (int i = 0; i < n; i++)
            tags.push_back(100 + i);
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.idtag = tags.data();
        p.NH = NH;
        p.NL = NL;
        p.prune = 1;
        p.dzH = p.dzZ = 1e-3;
        sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        // Set the test velocities directly in bodycentric form.
        zrv_state* s0 = &sys->state[0];
        for (int i = 1; i < n; i++) {
            s0->x[3 * i] = 1.0;
            s0->x[3 * i + 1] = 0.0;
            s0->x[3 * i + 2] = 0.0;
            s0->v[3 * i] = 0.0;
            s0->v[3 * i + 1] = speeds[i - 1];
            s0->v[3 * i + 2] = 0.0;
        }
    }
    void TearDown() override { zrv_free(sys); }
};

TEST_F(PruneFixture, RemovesExactlyTheFailingBodies)
{
    // Body 1 exactly at the threshold stays; bodies 2 and 3 (consecutive)
    // go; body 4 (an LWP) goes; body 5 stays.
    make(4, 2, {2.0, 2.5, 3.0, 2.1, 1.0});
    FILE* log = std::tmpfile();
    sys->log = log;
    int nm = prune_bodies(sys, 12.5, sys->state[0].x, sys->state[0].v);
    EXPECT_EQ(nm, 3);
    EXPECT_EQ(sys->NH, 2);
    EXPECT_EQ(sys->NM, 3);
    EXPECT_EQ(sys->N, 3);
    EXPECT_EQ(zrv_nl(sys), 1);
    EXPECT_EQ((std::vector<int32_t>(sys->idtag, sys->idtag + 3)),
              (std::vector<int32_t>{100, 101, 105}));
    EXPECT_EQ(sys->state[0].v[3 * 2 + 1], 1.0);
    char expect[512];
    std::string lines;
    const struct { int tag, remaining; double vv; } gone[] = {{102, 5, 2.5}, {103, 4, 3.0}, {104, 3, 2.1}};
    for (const auto& g : gone) {
        double E = 0.5 * g.vv * g.vv - 1.0;
        std::snprintf(expect, sizeof expect,
                      "Pruning body %1d; %2d remaining (t=%#14.8g, r=%8.4g, a=%8.4g)\n", g.tag,
                      g.remaining, 12.5, 1.0, -(0.5) / E);
        lines += expect;
    }
    EXPECT_EQ(read_all(log), lines);
    std::fclose(log);
}

TEST_F(PruneFixture, LastBodyAndHeldStreams)
{
    make(3, 0, {1.0, 3.0});
    FILE* f1 = std::tmpfile();
    FILE* f2 = std::tmpfile();
    sys->ofiles_held = 1;
    sys->ofiles[1] = f1;
    sys->ofiles[2] = f2;
    EXPECT_EQ(prune_bodies(sys, 0.0, sys->state[0].x, sys->state[0].v), 2);
    EXPECT_EQ(sys->ofiles[1], f1);
    EXPECT_EQ(sys->ofiles[2], nullptr);  // closed and cleared
    std::fclose(f1);
    sys->ofiles[1] = nullptr;
}

TEST_F(PruneFixture, FieldWidthsFollowTheBodyCount)
{
    std::vector<double> speeds(149, 1.0);
    speeds[6] = 5.0;  // body 7
    make(150, 0, speeds);
    FILE* log = std::tmpfile();
    sys->log = log;
    prune_bodies(sys, 1.0, sys->state[0].x, sys->state[0].v);
    std::string line = read_all(log);
    EXPECT_EQ(line.substr(0, 30), "Pruning body 107;  149 remaini");
    std::fclose(log);
}

// With an explicit Jacobi order the order map stays the one that its
// (compacted) jindex builds.
TEST(Prune, OrderMapStaysConsistent)
{
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 3 + 0] = 0.2;  // Uranus escapes
    std::vector<int32_t> jac = {0, 2, 5, 3, 1, 4};
    InitParams p = sol.params();
    p.v = v.data();
    p.jacindex = jac.data();
    p.prune = 1;
    p.dzH = p.dzZ = 10.0;
    p.hopts = 2;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    zrv_step(sys);
    ASSERT_EQ(sys->NM, 5);
    std::vector<int32_t> rebuilt(5);
    ASSERT_EQ(build_imap(rebuilt.data(), sys->jindex, 5), 0);
    EXPECT_EQ(std::vector<int32_t>(sys->imap, sys->imap + 5), rebuilt);
    EXPECT_EQ(rebuilt, (std::vector<int32_t>{0, 3, 1, 4, 2}));
    zrv_free(sys);
}

// A heavy body in the middle of the Jacobi order escapes. Afterwards the
// others must move exactly as in a system built from their state alone.
TEST(Prune, JacobiRemovalMatchesASystemWithoutTheBody)
{
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 2 + 0] = 0.05;  // Saturn at 0.05 AU/day, far above escape
    InitParams p = sol.params();
    p.v = v.data();
    p.prune = 1;
    p.dzH = p.dzZ = 10.0;
    p.hopts = 2;
    zrv_system* a = init_system(p);
    ASSERT_NE(a, nullptr);
    zrv_step(a);
    ASSERT_EQ(a->NM, 5);
    double t, *x, *vv;
    zrv_energy(&t, &x, &vv, a);
    std::vector<double> m(a->m, a->m + 5);
    p.t0 = t;
    p.x = x;
    p.v = vv;
    p.m = m.data();
    p.NH = 5;
    p.prune = 0;
    zrv_system* b = init_system(p);
    ASSERT_NE(b, nullptr);
    for (int k = 0; k < 200; k++) {
        zrv_step(a);
        zrv_step(b);
    }
    double *xa, *va, *xb, *vb;
    zrv_energy(nullptr, &xa, &va, a);
    zrv_energy(nullptr, &xb, &vb, b);
    double worst = 0;
    for (int i = 3; i < 15; i++) {
        worst = std::fmax(worst, std::fabs(xa[i] - xb[i]) / 30.0);
        worst = std::fmax(worst, std::fabs(va[i] - vb[i]) / 0.007);
    }
    EXPECT_LT(worst, 1e-13);
    zrv_free(b);
    zrv_free(a);
}

}  // namespace
