// Pruning: exactly the bodies that fail the escape test leave the run, with
// their log lines; the arrays, counts, order map and held output streams are
// compacted; the remaining bodies keep their positions and velocities
// relative to the central body in every coordinate system and state set;
// and in Jacobi coordinates they then move as in a system that never had the
// removed body.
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
    // The velocity of body i relative to the central body: in canonical
    // bodycentric coordinates v_i + (sum of m_j v_j)/m0.
    auto relative_speed = [this](int i) {
        const double* vv = sys->state[0].v;
        double P = 0.0;
        for (int j = 1; j < sys->NM; j++)
            P += sys->m[j] * vv[3 * j + 1];
        return vv[3 * i + 1] + P / sys->m[0];
    };
    const double last_before = relative_speed(5);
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
    // Body 105 has moved down to index 2 and moves as before.
    EXPECT_NEAR(relative_speed(2), last_before, 1e-15);
    EXPECT_NEAR(last_before, 1.0 + 1e-6 * (2.0 + 2.5 + 3.0 + 2.1 + 1.0), 1e-15);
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
    p.hopts = ZRV_HOPT_JACOBI;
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
    p.hopts = ZRV_HOPT_JACOBI;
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

// The massive bodies of state set `set` as the output sees them, relative to
// the central body: bodycentric positions and velocities (with their
// compensation terms) of bodies 1..NM-1, row by row, keyed by IdTag.
std::vector<std::vector<double>> relative_to_central(zrv_system* sys, int set)
{
    const int n = 3 * sys->NM;
    const zrv_state* st = &sys->state[set];
    std::vector<double> x(n), v(n);
    for (int k = 0; k < n; k++) {
        x[k] = st->x[k] + st->x_err[k];
        v[k] = st->v[k] + st->v_err[k];
    }
    // The conversion passes its pseudo-velocity changes through set 1's
    // velocity compensation array: lend it a cleared one.
    double* lent = sys->state[1].v_err;
    std::vector<double> scratch(3 * sys->N, 0.0);
    sys->state[1].v_err = scratch.data();
    hcoord_to_zcoord(x.data(), v.data(), sys);
    sys->state[1].v_err = lent;
    // Element 0 now holds the barycentre's position and velocity relative to
    // the central body, and the velocities are barycentric.
    std::vector<std::vector<double>> rows(200);
    for (int i = 1; i < sys->NM; i++) {
        std::vector<double>& r = rows[sys->idtag[i]];
        for (int d = 0; d < 3; d++)
            r.push_back(x[3 * i + d]);
        for (int d = 0; d < 3; d++)
            r.push_back(v[3 * i + d] + v[d]);
    }
    return rows;
}

// Saturn leaves at 0.05 AU/day from the first, the middle and the last
// place of the bodies (and of the Jacobi order), in each integration coordinate system, with and
// without post-Newtonian terms, while set 0 or set 1 is being stepped (both
// then hold integration coordinates), with compensation terms in the state.
// Every other body keeps its position and velocity relative to the central
// body in both sets, to rounding.
TEST(Prune, RemainingBodiesKeepTheirStateRelativeToTheCentralBody)
{
    const struct { const char* name; uint32_t hopts; } coords[] = {
        {"bodycentric", ZRV_HOPT_BODYCENTRIC},
        {"bodycentric modified", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED},
        {"jacobi", ZRV_HOPT_JACOBI},
    };
    const struct { const char* name; int place; } places[] = {
        {"first", 1}, {"middle", 3}, {"last", 5}};
    const OuterSolar sol;
    for (const auto& c : coords)
        for (const uint32_t pn : {0u, (uint32_t)ZRV_HOPT_PN})
            for (const auto& pl : places)
                for (int cur = 0; cur < 2; cur++) {
                    SCOPED_TRACE(std::string(c.name) + (pn ? " post-Newtonian " : " ") +
                                 pl.name + " set " + std::to_string(cur));
                    // Saturn (IdTag 12) moved to body pl.place, which is its
                    // place in the Jacobi order too; the others keep theirs.
                    std::vector<int> from = {0, 1, 3, 4, 5};
                    from.insert(from.begin() + pl.place, 2);
                    std::vector<double> x, v, m;
                    std::vector<int32_t> tags;
                    for (int b : from) {
                        x.insert(x.end(), &sol.x[3 * b], &sol.x[3 * b + 3]);
                        v.insert(v.end(), &sol.v[3 * b], &sol.v[3 * b + 3]);
                        m.push_back(sol.m[b]);
                        tags.push_back(b == 0 ? 0 : 10 + b);
                    }
                    v[3 * pl.place] = 0.05;
                    std::vector<int32_t> left = tags;
                    left.erase(left.begin() + pl.place);
                    InitParams p = sol.params();
                    p.x = x.data();
                    p.v = v.data();
                    p.m = m.data();
                    p.c = OuterSolar::C;
                    p.idtag = tags.data();
                    p.prune = 1;
                    p.dzH = p.dzZ = 10.0;
                    p.hopts = c.hopts | pn;
                    p.zopts = ZRV_ZOPT_BODYCENTRIC;
                    zrv_system* sys = init_system(p);
                    ASSERT_NE(sys, nullptr);
                    zrv_state* s0 = &sys->state[0];
                    for (int k = 3; k < 18; k++) {
                        s0->x_err[k] = 1e-13 * std::sin(k);
                        s0->v_err[k] = 1e-16 * std::cos(k);
                    }
                    copy_state_set(sys);
                    // Set 1 one drift ahead, so that the two sets differ.
                    sys->prune = 0;
                    sys->cur = 1;
                    symp_drift(sys, 30.0);
                    sys->prune = 1;
                    sys->cur = cur;
                    auto before0 = relative_to_central(sys, 0);
                    auto before1 = relative_to_central(sys, 1);
                    zrv_state* st = &sys->state[cur];
                    ASSERT_EQ(prune_bodies(sys, 0.0, st->x, st->v), 5);
                    ASSERT_EQ(std::vector<int32_t>(sys->idtag, sys->idtag + 5), left);
                    // Set 1 holds integration coordinates only while it is
                    // the set being stepped.
                    for (int set = 0; set <= cur; set++) {
                        auto after = relative_to_central(sys, set);
                        auto& before = set == 0 ? before0 : before1;
                        for (int tag : {11, 13, 14, 15}) {
                            ASSERT_EQ(after[tag].size(), 6u);
                            for (int d = 0; d < 3; d++) {
                                EXPECT_NEAR(after[tag][d], before[tag][d],
                                            1e-14 * std::fabs(before[tag][d]) + 1e-15)
                                    << "set " << set << " body " << tag << " x" << d;
                                EXPECT_NEAR(after[tag][3 + d], before[tag][3 + d], 1e-17)
                                    << "set " << set << " body " << tag << " v" << d;
                            }
                        }
                    }
                    zrv_free(sys);
                }
}

// The only planet leaves a Jacobi run: the central body is left alone, at
// rest, and the run goes on.
TEST(Prune, LastPlanetOfAJacobiRunLeaves)
{
    for (const uint32_t pn : {0u, (uint32_t)ZRV_HOPT_PN}) {
        SCOPED_TRACE(pn ? "post-Newtonian" : "Newtonian");
        const std::vector<double> x = {0, 0, 0, 1, 0, 0}, v = {0, 0, 0, 0, 3, 0};
        const std::vector<double> m = {1.0, 1e-3};
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 2;
        p.prune = 1;
        p.dzH = p.dzZ = 1e-3;
        p.hopts = ZRV_HOPT_JACOBI | pn;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        zrv_step(sys);
        EXPECT_EQ(sys->NM, 1);
        EXPECT_EQ(sys->N, 1);
        zrv_step(sys);
        double* xo;
        double* vo;
        const double E = zrv_energy(nullptr, &xo, &vo, sys);
        EXPECT_EQ(E, 0.0);
        zrv_free(sys);
    }
}

// With fixed HWPs the canonical velocities of the LWPs are measured from the
// barycentre of the central body and the HWPs alone, which an LWP that
// leaves does not move: the others keep their state relative to the central
// body.
TEST(Prune, FixedHwpsKeepTheLwpsStateRelativeToTheCentralBody)
{
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 4 + 0] = 0.05;  // Neptune, an LWP, leaves
    const std::vector<int32_t> tags = {0, 11, 12, 13, 14, 15};
    InitParams p = sol.params();
    p.v = v.data();
    p.idtag = tags.data();
    p.NH = 3;
    p.NL = 3;
    p.fixH = 1;
    p.prune = 1;
    p.dzH = p.dzZ = 10.0;
    p.hopts = ZRV_HOPT_BODYCENTRIC;
    p.zopts = ZRV_ZOPT_BODYCENTRIC;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    auto before = relative_to_central(sys, 0);
    ASSERT_EQ(prune_bodies(sys, 0.0, sys->state[0].x, sys->state[0].v), 5);
    auto after = relative_to_central(sys, 0);
    for (int tag : {13, 15})
        for (int d = 0; d < 6; d++)
            EXPECT_NEAR(after[tag][d], before[tag][d], 1e-14 * std::fabs(before[tag][d]) + 1e-17)
                << "body " << tag << " element " << d;
    zrv_free(sys);
}

}  // namespace
