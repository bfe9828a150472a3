// Pruning: exactly the bodies that fail the escape test leave the run, with
// their log lines; the arrays, counts, order map and held output streams are
// compacted; the remaining bodies keep their positions and velocities
// relative to the central body in every coordinate system and state set,
// and so do the ZWPs, each at its own time; and in Jacobi coordinates they
// then move as in a system that never had the removed body.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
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
    std::vector<double> x, v, m, renc, rcapt;
    std::vector<int32_t> tags;
    zrv_system* sys = nullptr;
    // With encounters, body i has the encounter radius 0.01 (i + 1) and the
    // capture radius 0.001 (i + 1).
    // The central mass is m0.
    void make(int NH, int NL, const std::vector<double>& speeds, bool encounters = false,
              double m0 = 1.0)
    {
        int n = NH + NL;
        x.assign(3 * n, 0.0);
        v.assign(3 * n, 0.0);
        m.assign(n, 1e-6);
        m[0] = m0;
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
        renc.clear();
        rcapt.clear();
        for (int i = 0; i < n; i++) {
            renc.push_back(0.01 * (i + 1));
            rcapt.push_back(0.001 * (i + 1));
        }
        if (encounters) {
            p.enc = 1;
            p.renc = renc.data();
            p.rcapt = rcapt.data();
        }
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

// With encounters the encounter and capture radii stay with their bodies.
TEST_F(PruneFixture, RadiiStayWithTheirBodies)
{
    make(4, 2, {1.0, 2.5, 1.0, 3.0, 1.0}, true);
    EXPECT_EQ(prune_bodies(sys, 0.0, sys->state[0].x, sys->state[0].v), 4);
    const std::vector<int32_t> left = {100, 101, 103, 105};
    ASSERT_EQ((std::vector<int32_t>(sys->idtag, sys->idtag + 4)), left);
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(left[k]);
        EXPECT_EQ(sys->renc[k], renc[left[k] - 100]);
        EXPECT_EQ(sys->rcapt[k], rcapt[left[k] - 100]);
    }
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

// A held stream that cannot take its last records (a full disk) ends the
// run with the error when its body leaves, rather than losing them.
TEST_F(PruneFixture, AHeldStreamThatCannotBeWrittenEndsTheRun)
{
    make(3, 0, {1.0, 3.0});
    ChildResult r = run_in_child([&] {
        FILE* full = std::fopen("/dev/full", "w");
        if (!full)
            std::exit(4);
        std::fputs("a record\n", full);
        sys->ofiles_held = 1;
        sys->ofiles[2] = full;
        prune_bodies(sys, 0.0, sys->state[0].x, sys->state[0].v);
        std::exit(3);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, ENOSPC);
    EXPECT_EQ(r.err, std::string("OS Error: ") + std::strerror(ENOSPC) + " in fflush().\n");
}

// The fields are as wide as the count of bodies before the removal has
// digits (and one and two more), also at a power of ten.
TEST_F(PruneFixture, FieldWidthsFollowTheBodyCount)
{
    struct Case {
        int N;
        const char* line;
    };
    const Case cases[] = {{150, "Pruning body 107;  149 remaini"},
                          {100, "Pruning body 107;   99 remaini"},
                          {10, "Pruning body 107;   9 remainin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        std::vector<double> speeds(c.N - 1, 1.0);
        speeds[6] = 5.0;  // body 7
        zrv_free(sys);
        make(c.N, 0, speeds);
        FILE* log = std::tmpfile();
        sys->log = log;
        prune_bodies(sys, 1.0, sys->state[0].x, sys->state[0].v);
        std::string line = read_all(log);
        EXPECT_EQ(line.substr(0, 30), c.line);
        sys->log = nullptr;
        std::fclose(log);
    }
}

// The test scales with the central mass: about 4 m0 (G = 1) a body at r = 1
// goes when v^2 > 16; exactly at the threshold it stays.
TEST_F(PruneFixture, ThresholdScalesWithTheCentralMass)
{
    make(3, 0, {4.0, 4.01}, false, 4.0);
    FILE* log = std::tmpfile();
    sys->log = log;
    EXPECT_EQ(prune_bodies(sys, 2.0, sys->state[0].x, sys->state[0].v), 2);
    EXPECT_EQ(sys->idtag[1], 101);
    const double E = 0.5 * 4.01 * 4.01 - 4.0;
    char expect[160];
    std::snprintf(expect, sizeof expect,
                  "Pruning body 102; %2d remaining (t=%#14.8g, r=%8.4g, a=%8.4g)\n", 2, 2.0, 1.0,
                  -(4.0 / 2.0) / E);
    EXPECT_EQ(read_all(log), expect);
    sys->log = nullptr;
    std::fclose(log);
}

// At the start, before the run has a log, the lines of every body that
// goes wait in the record, in order, and are written once; also when the
// only planet goes.
TEST_F(PruneFixture, LinesAtTheStartWaitForTheLog)
{
    make(5, 0, {3.0, 1.0, 2.5, 1.0});
    ASSERT_EQ(sys->log, nullptr);
    EXPECT_EQ(prune_at_start(sys), 3);
    std::string lines;
    for (const auto& g : {std::make_pair(101, 3.0), std::make_pair(103, 2.5)}) {
        char line[160];
        const double E = 0.5 * g.second * g.second - 1.0;
        std::snprintf(line, sizeof line,
                      "Pruning body %d; %2d remaining (t=%#14.8g, r=%8.4g, a=%8.4g)\n", g.first,
                      g.first == 101 ? 4 : 3, 0.0, 1.0, -0.5 / E);
        lines += line;
    }
    FILE* log = std::tmpfile();
    zrv_start_log(sys, log);
    EXPECT_EQ(read_all(log), lines);
    std::fclose(log);
    log = std::tmpfile();
    zrv_start_log(sys, log);
    EXPECT_EQ(read_all(log), "");
    std::fclose(log);
    // The only planet goes too, leaving the central body alone.
    zrv_free(sys);
    make(2, 0, {2.5});
    EXPECT_EQ(prune_at_start(sys), 1);
    log = std::tmpfile();
    zrv_start_log(sys, log);
    EXPECT_EQ(read_all(log).substr(0, 30), "Pruning body 101;  1 remaining");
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

// Saturn escapes at 0.05 AU/day. Afterwards the others must move exactly
// as in a system built from their state alone, in either coordinate system,
// also when a single planet is left (Jupiter, with Saturn alone beside it).
TEST(Prune, RemovalMatchesASystemWithoutTheBody)
{
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 2 + 0] = 0.05;  // Saturn at 0.05 AU/day, far above escape
    for (uint32_t coords : {ZRV_HOPT_JACOBI, ZRV_HOPT_BODYCENTRIC})
        for (int NH : {sol.N, 3}) {
            SCOPED_TRACE(testing::Message() << "coordinates " << coords << ", " << NH - 2
                                            << " planets left");
            InitParams p = sol.params();
            p.v = v.data();
            p.NH = NH;
            p.prune = 1;
            p.dzH = p.dzZ = 10.0;
            p.hopts = coords;
            zrv_system* a = init_system(p);
            ASSERT_NE(a, nullptr);
            zrv_step(a);
            ASSERT_EQ(a->NM, NH - 1);
            double t, *x, *vv;
            zrv_energy(&t, &x, &vv, a);
            std::vector<double> m(a->m, a->m + NH - 1);
            p.t0 = t;
            p.x = x;
            p.v = vv;
            p.m = m.data();
            p.NH = NH - 1;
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
            for (int i = 3; i < 3 * (NH - 1); i++) {
                worst = std::fmax(worst, std::fabs(xa[i] - xb[i]) / 30.0);
                worst = std::fmax(worst, std::fabs(va[i] - vb[i]) / 0.007);
            }
            EXPECT_LT(worst, 1e-13);
            zrv_free(b);
            zrv_free(a);
        }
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

// A planet of Jupiter's mass (body 1) leaves from 2 AU at 0.0185 AU/day:
// unbound, but pruned only once v^2 > 4 G m0 / r, near 13 AU some 940 days
// on. A planet at 10 AU stays (body 2);
// ZWPs near 1 and 3 AU (bodies 3, 4). AU, solar masses, days; 4-day steps.
struct LeavingPlanet {
    std::vector<double> x = {0, 0, 0,  2, 0, 0,  0, 10, 0,  -1, 0, 0,  0, -3, 0.1};
    std::vector<double> v = {0,          0,       0,      // the star
                             0.0185,     0,       0,      // the planet that leaves
                             -0.0054398, 0,       1e-4,   // the planet that stays
                             0,          -0.0172, 3e-4,   // ZWPs
                             0.0099,     0,       2e-4};
    std::vector<double> m = {1, 1e-3, 1e-3, 0, 0};
    std::vector<double> renc = {0, 0.01, 0.01, 0, 0};  // no ZWP comes that near
    static constexpr double G = 2.959122082855911e-4;  // k^2, the Gaussian constant squared
    zrv_system* make(uint32_t hopts, uint32_t zopts, int enc, int prune,
                     double DeltaM = 0.0) const
    {
        InitParams p;
        p.DeltaM = DeltaM;
        p.enc = enc;
        p.renc = renc.data();
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 3;
        p.NZ = 2;
        p.prune = prune;
        p.G = G;
        p.dzH = 4.0;
        p.dzZ = (zopts & ZRV_ZOPT_REGULARISED) ? 0.01 : 4.0;
        p.hopts = hopts;
        p.zopts = zopts;
        return init_system(p);
    }
};

double norm(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// What the planet's removal changes: the barycentre relative to the central
// body with the planet less that without it (position D, velocity Dv), from
// the three massive bodies X, V in ZWP coordinates.
void barycentre_change(double* D, double* Dv, const double* X, const double* V,
                       const std::vector<double>& m, bool bodycentric)
{
    double with[6] = {0, 0, 0, 0, 0, 0}, without[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 1; i < 3; i++)
        for (int d = 0; d < 3; d++) {
            // Bodycentric position and velocity of body i.
            const double p = bodycentric ? X[3 * i + d] : X[3 * i + d] - X[d];
            const double w = bodycentric ? V[3 * i + d] + V[d] : V[3 * i + d] - V[d];
            with[d] += m[i] * p / (m[0] + m[1] + m[2]);
            with[3 + d] += m[i] * w / (m[0] + m[1] + m[2]);
            if (i == 2) {
                without[d] += m[i] * p / (m[0] + m[2]);
                without[3 + d] += m[i] * w / (m[0] + m[2]);
            }
        }
    for (int d = 0; d < 3; d++) {
        D[d] = with[d] - without[d];
        Dv[d] = with[3 + d] - without[3 + d];
    }
}

// A regularised ZWP's state in both twins, each completed by the half kick
// it owes (half_ds > 0) or has taken ahead (half_ds < 0): the kept one's
// with the three bodies X, V at the state's time, the pruned one's with the
// two that remain, Xp, Vp, about the new barycentre. The pruned one must
// then hold the kept one's state about the new barycentre (D, Dv as above),
// less the planet's pull since the removal (lost); the binding energies
// come back completed.
void expect_completed_twins(double* Ek, double* Ep, double* vk, double* vp,
                            const zrv_system* kept, const zrv_system* pruned, int z,
                            const double* xk0, const double* xp0, double half_ds,
                            const double* X, const double* V, const double* Xp,
                            const double* Vp, const double* D, const double* Dv,
                            const double* lost)
{
    double xk[3] = {xk0[0], xk0[1], xk0[2]}, xp[3] = {xp0[0], xp0[1], xp0[2]};
    zwp_step_kernel(xk, vk, Ek, kept->zwp_pot[z], half_ds * kept->zwp_dt[z], kept->G, 3,
                    kept->dM, kept->m, X, V);
    zwp_step_kernel(xp, vp, Ep, pruned->zwp_pot[z], half_ds * pruned->zwp_dt[z], pruned->G, 2,
                    pruned->dM, pruned->m, Xp, Vp);
    double ex[3], ev[3];
    for (int d = 0; d < 3; d++) {
        ex[d] = xp[d] - (xk[d] + D[d]);
        ev[d] = vp[d] - (vk[d] + Dv[d] - lost[d]);
    }
    EXPECT_LE(norm(ex), 1e-4 * norm(D)) << "position";
    EXPECT_LE(norm(ev), 1e-4 * norm(Dv)) << "velocity";
}

// The central body and the planet that stays about their own barycentre,
// from the three bodies X, V of the run that kept the planet: their motion
// relative to each other, to the leaving planet's pull since the removal.
void remaining_pair(double* Xp, double* Vp, const double* X, const double* V,
                    const std::vector<double>& m)
{
    for (int d = 0; d < 3; d++) {
        const double rho = X[6 + d] - X[d], rho_v = V[6 + d] - V[d];
        Xp[d] = -m[2] * rho / (m[0] + m[2]);
        Vp[d] = -m[2] * rho_v / (m[0] + m[2]);
        Xp[3 + d] = Xp[d] + rho;
        Vp[3 + d] = Vp[d] + rho_v;
    }
}

// The pruning runs inside a step of the massive bodies, at the start of a
// drift (or at the end of a regularised step), while each ZWP sits at its
// own time in the staggered form of its leapfrog: the ZWPs on the common
// step at tZ, up to a step ahead, and each regularised ZWP at its own, up
// to one of its steps ahead. Twin runs with and without pruning go together
// up to the removal. Then the ZWPs on the common step are synchronised in
// both at tZ: each must be where its twin is relative to the central body,
// and move as it does less the planet's pull on it and on the central body
// since the removal (the twin felt both), to 1e-4 of what the removal
// changes (the barycentre's velocity over a step, and its position). A
// regularised ZWP
// is completed by its owed half kick in both, with the perturbers of the
// run that kept the planet (its tables), with and without the planet: it
// must hold its twin's state about the new barycentre, and its binding
// energy must take the change of its kinetic energy and lose the planet's
// potential.
TEST(Prune, ZwpsKeepTheirStateRelativeToTheCentralBodyAtTheirOwnTime)
{
    const struct {
        const char* name;
        uint32_t hopts, zopts;
        int enc = 0;
        double DeltaM = 0.0;
    } rows[] = {
        {"bodycentric Kick-Drift, barycentric ZWPs", ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_BARYCENTRIC},
        {"bodycentric Drift-Kick, bodycentric ZWPs",
         ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK, ZRV_ZOPT_BODYCENTRIC},
        {"jacobi Kick-Drift, bodycentric ZWPs", ZRV_HOPT_JACOBI, ZRV_ZOPT_BODYCENTRIC},
        {"jacobi Drift-Kick, barycentric ZWPs", ZRV_HOPT_JACOBI | ZRV_HOPT_DRIFT_KICK,
         ZRV_ZOPT_BARYCENTRIC},
        {"bodycentric Kick-Drift, regularised ZWPs", ZRV_HOPT_BODYCENTRIC,
         ZRV_ZOPT_REGULARISED},
        {"jacobi Drift-Kick, regularised ZWPs", ZRV_HOPT_JACOBI | ZRV_HOPT_DRIFT_KICK,
         ZRV_ZOPT_REGULARISED},
        {"bodycentric Kick-Drift, regularised ZWPs, encounters", ZRV_HOPT_BODYCENTRIC,
         ZRV_ZOPT_REGULARISED, 1},
        {"bodycentric Kick-Drift, regularised ZWPs, DeltaM", ZRV_HOPT_BODYCENTRIC,
         ZRV_ZOPT_REGULARISED, 0, 0.3},
    };
    const LeavingPlanet lp;
    const double G = LeavingPlanet::G;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool regularised = (row.zopts & ZRV_ZOPT_REGULARISED) != 0;
        const bool bodycentric = (row.zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC;
        // The step in which the planet leaves.
        zrv_system* probe = lp.make(row.hopts, row.zopts, row.enc, 1, row.DeltaM);
        ASSERT_NE(probe, nullptr);
        int steps = 0;
        while (probe->NM == 3 && steps < 1000) {
            zrv_step(probe);
            steps++;
        }
        zrv_free(probe);
        ASSERT_GT(steps, 100) << "the planet leaves well after the start";
        ASSERT_LT(steps, 1000);

        zrv_system* kept = lp.make(row.hopts, row.zopts, row.enc, 0, row.DeltaM);
        zrv_system* pruned = lp.make(row.hopts, row.zopts, row.enc, 1, row.DeltaM);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(pruned, nullptr);
        // The log line gives the time of the removal.
        std::unique_ptr<FILE, int (*)(FILE*)> log(std::tmpfile(), std::fclose);
        ASSERT_NE(log, nullptr);
        pruned->log = log.get();
        for (int s = 1; s < steps; s++) {
            zrv_step(kept);
            zrv_step(pruned);
        }
        // The common step brings the massive bodies to tZ before it touches
        // the ZWPs; the regularised step prunes at its end.
        if (regularised) {
            zrv_step(kept);
            zrv_step(pruned);
        } else {
            hwp_advance(kept, kept->tZ);
            hwp_advance(pruned, pruned->tZ);
            sync_output(kept);
            sync_output(pruned);
        }
        ASSERT_EQ(pruned->NM, 2);
        ASSERT_EQ(kept->NM, 3);
        pruned->log = nullptr;
        std::rewind(log.get());
        char text[256] = {0};
        const std::string line = std::fgets(text, sizeof text, log.get()) ? text : "";
        ASSERT_NE(line.find("(t="), std::string::npos) << line;
        const double t_gone = std::strtod(line.c_str() + line.find("(t=") + 3, nullptr);

        int saved_checked = 0;
        for (int z = 0; z < 2; z++) {
            SCOPED_TRACE("ZWP " + std::to_string(z));
            const double t = regularised ? kept->zwp_t[z] : kept->tZ;
            // The massive bodies at t in ZWP coordinates, and from them the
            // barycentre relative to the central body with and without the
            // planet.
            double X[9], V[9];
            if (regularised) {
                ASSERT_GT(kept->tab_rows, 0);
                ASSERT_LE(t, kept->tab_t0 + kept->tab_rows * kept->dzH) << "within the tables";
                hwp_table_lookup(X, V, t, 3, kept);
            } else {
                std::memcpy(X, kept->state[1].x, sizeof X);
                std::memcpy(V, kept->state[1].v, sizeof V);
            }
            double D[3], Dv[3];
            barycentre_change(D, Dv, X, V, lp.m, bodycentric);
            ASSERT_GT(norm(Dv), 5e-6) << "the planet takes its share of the barycentre";
            if (!regularised) {
                // The synchronised ZWPs relative to the central body.
                const zrv_state* sk = &kept->state[1];
                const zrv_state* sp = &pruned->state[1];
                const double* xk = sk->x + 3 * (3 + z);
                // The planet's pull on the ZWP less that on the central body.
                double to_zwp[3], to_star[3];
                for (int d = 0; d < 3; d++) {
                    to_zwp[d] = X[3 + d] - xk[d];
                    to_star[d] = X[3 + d] - (bodycentric ? 0.0 : X[d]);
                }
                const double since = kept->tZ - (t_gone - kept->t0);
                double ex[3], ev[3];
                for (int d = 0; d < 3; d++) {
                    const double* xp = sp->x + 3 * (2 + z);
                    const double* vk = sk->v + 3 * (3 + z);
                    const double* vp = sp->v + 3 * (2 + z);
                    const double pull = G * lp.m[1] *
                                        (to_zwp[d] / std::pow(norm(to_zwp), 3) -
                                         to_star[d] / std::pow(norm(to_star), 3));
                    ex[d] = bodycentric ? xp[d] - xk[d] : (xp[d] - sp->x[d]) - (xk[d] - sk->x[d]);
                    ev[d] = (bodycentric ? vp[d] - vk[d] : (vp[d] - sp->v[d]) - (vk[d] - sk->v[d])) +
                            since * pull;
                }
                EXPECT_LE(norm(ex), 1e-4 * (norm(D) + kept->dzZ * norm(Dv))) << "position";
                EXPECT_LE(norm(ev), 1e-4 * norm(Dv)) << "velocity";
                continue;
            }
            // The new barycentre moves on from the removal uniformly: its
            // change there, carried to time t.
            double X0[9], V0[9], D0[3], Dv0[3];
            hwp_table_lookup(X0, V0, t_gone - kept->t0, 3, kept);
            barycentre_change(D0, Dv0, X0, V0, lp.m, bodycentric);
            const double since = t - (t_gone - kept->t0);
            double lost[3];
            for (int d = 0; d < 3; d++)
                D[d] = D0[d] + Dv0[d] * since;
            // The state after its last drift, which owes half a kick.
            double vk[3], vp[3];
            std::memcpy(vk, kept->state[0].v + 3 * (3 + z), sizeof vk);
            std::memcpy(vp, pruned->state[0].v + 3 * (2 + z), sizeof vp);
            double Ek = kept->zwp_energy[z], Ep = pruned->zwp_energy[z];
            const double* xk = kept->state[0].x + 3 * (3 + z);
            const double* xp = pruned->state[0].x + 3 * (2 + z);
            double to_planet[3];
            for (int d = 0; d < 3; d++)
                to_planet[d] = X[3 + d] - xk[d];
            for (int d = 0; d < 3; d++)
                lost[d] = since * G * lp.m[1] * to_planet[d] / std::pow(norm(to_planet), 3);
            double Xp[6], Vp[6];
            remaining_pair(Xp, Vp, X, V, lp.m);
            expect_completed_twins(&Ek, &Ep, vk, vp, kept, pruned, z, xk, xp, 0.5, X, V, Xp, Vp,
                                   D, Dv0, lost);
            // Completed, the pruned twin is split as the set-up splits a
            // ZWP: its binding energy is that of the Kepler problem of its
            // drift, and the constant of its kick is minus the potential of
            // the bodies that remain, the central body and the planet that
            // stays about their own barycentre (their motion relative to
            // each other is the kept twin's, to the planet's pull on the
            // central body since the removal).
            const double gm = G * lp.m[0] * (1 + row.DeltaM);
            const double r = norm(xp);
            EXPECT_NEAR(Ep, gm / r - 0.5 * norm(vp) * norm(vp), 1e-9 * gm / r)
                << "binding energy";
            double star_d[3], planet_d[3];
            for (int d = 0; d < 3; d++) {
                star_d[d] = xp[d] - Xp[d];
                planet_d[d] = xp[d] - Xp[3 + d];
            }
            const double potential = G * lp.m[2] / norm(planet_d);
            const double U = gm / r - G * lp.m[0] / norm(star_d) - potential;
            EXPECT_NEAR(pruned->zwp_pot[z], -U, 1e-4 * potential) << "constant of the kick";
            EXPECT_GT(std::fabs(kept->zwp_pot[z] - pruned->zwp_pot[z]), 1e-2 * potential)
                << "the constant is split anew";
            // The last drift begins one step back, with the bodies that
            // remain there as they move after the removal, about their own
            // barycentre; with encounters that is where the state and time
            // of the last kick are kept, from which one step lands on the
            // present state.
            double xb[3], vb[3];
            std::memcpy(xb, xp, sizeof xb);
            std::memcpy(vb, pruned->state[0].v + 3 * (2 + z), sizeof vb);
            double t_kick = pruned->zwp_t[z];
            kepler_Eregstep(xb, vb, &t_kick, pruned->zwp_energy[z], -pruned->zwp_dt[z]);
            const double* hx = zwp_hx_slot(pruned, z);
            const double* hv = zwp_hv_slot(pruned, z);
            for (int d = 0; d < 3; d++) {
                EXPECT_NEAR(lp.m[0] * hx[d] + lp.m[2] * hx[3 + d], 0.0, 1e-15 * norm(D0))
                    << "about the barycentre of the bodies that remain";
                EXPECT_NEAR(lp.m[0] * hv[d] + lp.m[2] * hv[3 + d], 0.0, 1e-15 * norm(Dv0));
            }
            if (t_kick >= kept->tab_t0) {
                double Xk[9], Vk[9], to_star[3], to_other[3];
                hwp_table_lookup(Xk, Vk, t_kick, 3, kept);
                for (int d = 0; d < 3; d++) {
                    to_star[d] = Xk[3 + d] - Xk[d];
                    to_other[d] = Xk[3 + d] - Xk[6 + d];
                }
                // The leaving planet pulls the two apart between the
                // removal and the kick.
                const double dt = std::fabs(t_kick - (t_gone - kept->t0));
                const double pull = G * lp.m[1] * (1 / std::pow(norm(to_star), 2) +
                                                   1 / std::pow(norm(to_other), 2));
                for (int d = 0; d < 3; d++) {
                    EXPECT_NEAR(hx[3 + d] - hx[d], Xk[6 + d] - Xk[d], pull * dt * dt + 1e-15);
                    EXPECT_NEAR(hv[3 + d] - hv[d], Vk[6 + d] - Vk[d], 2 * pull * dt + 1e-17);
                }
            }
            if (!row.enc)
                continue;
            SCOPED_TRACE("where the last drift began");
            EXPECT_EQ(pruned->zwp_tprev[z], t_kick);
            double xs[3], vs[3];
            std::memcpy(xs, pruned->zwp_saved_x + 3 * (2 + z), sizeof xs);
            std::memcpy(vs, pruned->zwp_saved_v + 3 * (2 + z), sizeof vs);
            double t_end = pruned->zwp_tprev[z];
            kepler_Eregstep(xs, vs, &t_end, pruned->zwp_energy[z], pruned->zwp_dt[z]);
            EXPECT_NEAR(t_end, pruned->zwp_t[z], 1e-12 * pruned->zwp_t[z]);
            for (int d = 0; d < 3; d++) {
                EXPECT_NEAR(xs[d], xp[d], 1e-13 * r);
                EXPECT_NEAR(vs[d], pruned->state[0].v[3 * (2 + z) + d], 1e-13 * norm(vp));
            }
            saved_checked++;
        }
        if (row.enc) {
            EXPECT_GT(saved_checked, 0);
        }
        zrv_free(kept);
        zrv_free(pruned);
    }
}

// An LWP of 1e-2 leaves from 2 AU at 0.0185 AU/day (pruned some 900 days
// on), a ZWP flying 0.5 AU ahead of it on the same course; an HWP at 10 AU
// stays. The ZWPs' step is the HWPs' or a multiple of it, and their central
// mass is raised by DeltaM in one row. LWPs do not pull on ZWPs here (Ltype 0), so that the ZWP's kicks
// never carried the LWP's pull on it, only that on the central body: on the
// common step, synchronised at tZ in twin runs with and without pruning, it
// is where its twin is relative to the central body and moves as its twin
// does less the LWP's pull on the central body since the removal, to 1e-4
// of what the removal changes. (Were the LWP's pull on the ZWP itself taken
// back, the velocity would be off by a hundred times that.)
TEST(Prune, AZwpKeepsItsStateWhenAnLwpThatDoesNotPullItLeaves)
{
    const double G = 2.959122082855911e-4;
    const std::vector<double> x = {0, 0, 0, 0, 10, 0, 2, 0, 0, 2.5, 0, 0.01};
    const std::vector<double> v = {0, 0, 0, -0.0054398, 0, 1e-4, 0.0185, 0, 0, 0.0185, 0, 0};
    const std::vector<double> m = {1, 1e-3, 1e-2, 0};
    const struct {
        uint32_t zopts;
        double dzZ, DeltaM;
    } rows[] = {{ZRV_ZOPT_BARYCENTRIC, 4.0, 0.0},
                {ZRV_ZOPT_BODYCENTRIC, 4.0, 0.0},
                {ZRV_ZOPT_BARYCENTRIC, 8.0, 0.3},
                {ZRV_ZOPT_BODYCENTRIC, 12.0, 0.0}};
    for (const auto& row : rows) {
        const uint32_t zopts = row.zopts;
        SCOPED_TRACE(testing::Message() << "ZWP coordinates " << zopts << ", ZWP step "
                                        << row.dzZ << ", DeltaM " << row.DeltaM);
        auto make = [&](int prune) {
            InitParams p;
            p.x = x.data();
            p.v = v.data();
            p.m = m.data();
            p.NH = 2;
            p.NL = 1;
            p.NZ = 1;
            p.prune = prune;
            p.G = G;
            p.dzH = 4.0;
            p.dzZ = row.dzZ;
            p.DeltaM = row.DeltaM;
            p.zopts = zopts;
            return init_system(p);
        };
        zrv_system* kept = make(0);
        zrv_system* pruned = make(1);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(pruned, nullptr);
        // The log line gives the time of the removal.
        std::unique_ptr<FILE, int (*)(FILE*)> log(std::tmpfile(), std::fclose);
        ASSERT_NE(log, nullptr);
        pruned->log = log.get();
        int steps = 0;
        while (pruned->NM == 3 && steps < 1000) {
            zrv_step(kept);
            zrv_step(pruned);
            steps++;
        }
        ASSERT_GT(steps, 50);
        ASSERT_LT(steps, 1000);
        pruned->log = nullptr;
        const std::string line = read_all(log.get());
        ASSERT_NE(line.find("(t="), std::string::npos) << line;
        const double t_gone = std::strtod(line.c_str() + line.find("(t=") + 3, nullptr);
        // The step of the removal took the massive bodies to tZ already.
        hwp_advance(kept, kept->tZ);
        hwp_advance(pruned, pruned->tZ);
        sync_output(kept);
        sync_output(pruned);
        const zrv_state* sk = &kept->state[1];
        const zrv_state* sp = &pruned->state[1];
        const bool bodycentric = zopts == ZRV_ZOPT_BODYCENTRIC;
        // The barycentre relative to the central body with the LWP less that
        // without it.
        double D[3], Dv[3];
        for (int d = 0; d < 3; d++) {
            double x1 = sk->x[3 + d], x2 = sk->x[6 + d], v1 = sk->v[3 + d], v2 = sk->v[6 + d];
            if (bodycentric) {
                v1 += sk->v[d];
                v2 += sk->v[d];
            } else {
                x1 -= sk->x[d];
                x2 -= sk->x[d];
                v1 -= sk->v[d];
                v2 -= sk->v[d];
            }
            D[d] = (m[1] * x1 + m[2] * x2) / (m[0] + m[1] + m[2]) - m[1] * x1 / (m[0] + m[1]);
            Dv[d] = (m[1] * v1 + m[2] * v2) / (m[0] + m[1] + m[2]) - m[1] * v1 / (m[0] + m[1]);
        }
        // The twin's central body went on falling towards the LWP since the
        // removal, which moved the twin's ZWP relative to it.
        double to_star[3];
        for (int d = 0; d < 3; d++)
            to_star[d] = sk->x[6 + d] - (bodycentric ? 0.0 : sk->x[d]);
        const double since = kept->tZ - (t_gone - kept->t0);
        double ex[3], ev[3];
        for (int d = 0; d < 3; d++) {
            const double xk = sk->x[9 + d], vk = sk->v[9 + d];
            const double xp = sp->x[6 + d], vp = sp->v[6 + d];
            const double star_pull = G * m[2] * to_star[d] / std::pow(norm(to_star), 3);
            ex[d] = bodycentric ? xp - xk : (xp - sp->x[d]) - (xk - sk->x[d]);
            ev[d] = (bodycentric ? vp - vk : (vp - sp->v[d]) - (vk - sk->v[d])) - since * star_pull;
        }
        EXPECT_LE(norm(ex), 1e-4 * (norm(D) + kept->dzZ * norm(Dv))) << "position";
        EXPECT_LE(norm(ev), 1e-4 * norm(Dv)) << "velocity";
        zrv_free(kept);
        zrv_free(pruned);
    }
}

namespace {

// The relative orbit of a body about the central body, mu = G (m0 + m),
// carried over dt by classical Runge-Kutta in 4000 steps (to 1e-15 here).
void carry_about_central(double* x, double* v, double mu, double dt)
{
    auto rates = [mu](const double* y, double* dy) {
        const double r = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
        for (int d = 0; d < 3; d++) {
            dy[d] = y[3 + d];
            dy[3 + d] = -mu * y[d] / (r * r * r);
        }
    };
    double y[6] = {x[0], x[1], x[2], v[0], v[1], v[2]};
    const int n = 4000;
    const double h = dt / n;
    for (int s = 0; s < n; s++) {
        double k[4][6], z[6];
        rates(y, k[0]);
        for (int stage = 1; stage < 4; stage++) {
            const double c = stage == 3 ? h : 0.5 * h;
            for (int e = 0; e < 6; e++)
                z[e] = y[e] + c * k[stage - 1][e];
            rates(z, k[stage]);
        }
        for (int e = 0; e < 6; e++)
            y[e] += h / 6 * (k[0][e] + 2 * k[1][e] + 2 * k[2][e] + k[3][e]);
    }
    for (int d = 0; d < 3; d++) {
        x[d] = y[d];
        v[d] = y[3 + d];
    }
}

}  // namespace

// A ZWP on the common step, at tZ, a fifth of a ZWP step after the removal
// of a heavy body (m = 0.05 m0) that passes 0.1 from it, a unit of time
// after it, or at it; G = 1. Its
// re-expression, worked by hand: the change of the barycentre at the
// removal, carried on uniformly to tZ (position D + Dv (tZ - t), velocity
// Dv), moves it; a barycentric ZWP's owed half kick changes with the Kepler
// attraction about the new origin; and the removed body's pull over the
// rest of the owed half step, tZ - t short of it, is taken back, that of
// the body where its own orbit about the central body (mu = G (m0 + m))
// brings it at tZ, felt at the ZWP's place relative to the central body
// then. Each body's orbit is carried independently of the library, and the
// old barycentre at tZ follows from the carried bodies. The heavy body and
// near pass magnify what a body carried with G m0 alone, or a barycentre
// taken at the removal, would change to a few per cent of the whole.
TEST(Prune, ZwpsOnTheCommonStepLoseThePullOfTheBodyWhereItsOrbitBringsIt)
{
    const std::vector<double> m = {1.0, 0.05, 0.01, 0.0};
    const std::vector<double> x = {0, 0, 0, 1.0, 0.2, 0.05, 0.0, 3.0, 0.0, 0, 0, 0};
    const std::vector<double> v = {0, 0, 0, 0.3, 1.6, 0.1, -0.55, 0.0, 0.02, 0, 0, 0};
    const struct { double t_removal, tZ, dzZ; } times[] = {
        {0.1, 0.3, 1.0}, {0.5, 1.5, 4.0}, {0.3, 0.3, 1.0}};
    for (const auto& row : times) {
        for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC}) {
            const double t_removal = row.t_removal, tZ = row.tZ, dzZ = row.dzZ;
            const bool bodycentric = zopts == ZRV_ZOPT_BODYCENTRIC;
            SCOPED_TRACE(testing::Message()
                         << (bodycentric ? "bodycentric ZWPs" : "barycentric ZWPs")
                         << ", removal at " << t_removal << ", tZ " << tZ);
            InitParams p;
            p.x = x.data();
            p.v = v.data();
            p.m = m.data();
            p.NH = 3;
            p.NZ = 1;
            p.prune = 1;
            p.dzH = 0.1;
            p.dzZ = dzZ;
            p.zopts = zopts;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            // The bodies at tZ, and from them the old barycentre then; the
            // change of the barycentre at the removal.
            double xs[9] = {0}, vs[9] = {0};
            double before[6] = {0, 0, 0, 0, 0, 0}, D[3] = {0, 0, 0}, Dv[3] = {0, 0, 0};
            for (int i = 1; i < 3; i++) {
                std::memcpy(xs + 3 * i, &x[3 * i], 3 * sizeof(double));
                std::memcpy(vs + 3 * i, &v[3 * i], 3 * sizeof(double));
                carry_about_central(xs + 3 * i, vs + 3 * i, m[0] + m[i], tZ - t_removal);
                for (int d = 0; d < 3; d++) {
                    before[d] += m[i] * xs[3 * i + d] / (m[0] + m[1] + m[2]);
                    before[3 + d] += m[i] * vs[3 * i + d] / (m[0] + m[1] + m[2]);
                }
            }
            for (int d = 0; d < 3; d++) {
                D[d] = (m[1] * x[3 + d] + m[2] * x[6 + d]) / (m[0] + m[1] + m[2]) -
                       m[2] * x[6 + d] / (m[0] + m[2]);
                Dv[d] = (m[1] * v[3 + d] + m[2] * v[6 + d]) / (m[0] + m[1] + m[2]) -
                        m[2] * v[6 + d] / (m[0] + m[2]);
            }
            // The ZWP 0.1 from the body at tZ, relative to the central body.
            const double h = 0.5 * dzZ;
            const double near[3] = {xs[3] + 0.06, xs[4] - 0.08, xs[5]};
            double X[3], V[3] = {-0.4, 0.9, 0.0};
            for (int d = 0; d < 3; d++)
                X[d] = bodycentric ? near[d] - h * before[3 + d] : near[d] - before[d];
            std::memcpy(sys->state[0].x + 9, X, sizeof X);
            std::memcpy(sys->state[0].v + 9, V, sizeof V);
            sys->tZ = tZ;
            const uint8_t gone[3] = {0, 1, 0};
            // The record holds the three massive bodies and nothing more.
            const std::vector<double> rm(m.begin(), m.begin() + 3);
            const std::vector<double> rx(x.begin(), x.begin() + 9), rv(v.begin(), v.begin() + 9);
            zwp_removal r = {t_removal, 3, 3, rm.data(), rx.data(), rv.data(), gone};
            zwp_keep_across_removal(sys, &r);

            double s[3], Xn[3], a[3], dX[3], dV[3];
            for (int d = 0; d < 3; d++)
                s[d] = xs[3 + d] - near[d];
            for (int d = 0; d < 3; d++)
                Xn[d] = bodycentric ? X[d] + h * Dv[d] : X[d] + D[d] + Dv[d] * (tZ - t_removal);
            for (int d = 0; d < 3; d++) {
                a[d] = bodycentric ? 0.0
                                   : X[d] / std::pow(norm(X), 3) - Xn[d] / std::pow(norm(Xn), 3);
                dX[d] = Xn[d] - X[d];
                const double pull = m[1] * s[d] / std::pow(norm(s), 3);
                dV[d] = Dv[d] + h * a[d] + (h - (tZ - t_removal)) * pull;
            }
            for (int d = 0; d < 3; d++) {
                EXPECT_NEAR(sys->state[0].x[9 + d] - X[d], dX[d], 1e-12 * norm(dX)) << d;
                EXPECT_NEAR(sys->state[0].v[9 + d] - V[d], dV[d], 1e-11 * norm(dV)) << d;
            }
            zrv_free(sys);
        }
    }
}

// A body that leaves at the start of a Drift-Kick run goes before the ZWPs
// have drifted (the planet at 2 AU leaving at 0.05 AU/day, twice the speed
// that the test asks for): the output at Tinitial finds them as given,
// relative to the central body, to rounding, with the planet and without
// it. A regularised ZWP owes its opening half kick with the perturbers of
// time 0 then, which the output undoes: with the planet's row in their
// place its velocity was 6e-5 of itself off.
TEST(Prune, ZwpsStayAsGivenWhenABodyLeavesAtTheStart)
{
    LeavingPlanet lp;
    lp.v[3] = 0.05;
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_REGULARISED})
        for (uint32_t coords : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
            for (int prune : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "ZWP coordinates " << zopts
                                                << ", massive bodies " << coords
                                                << (prune ? ", pruned" : ", kept"));
                zrv_system* sys = lp.make(coords | ZRV_HOPT_DRIFT_KICK, zopts, 0, prune);
                ASSERT_NE(sys, nullptr);
                ASSERT_EQ(sys->NM, prune ? 2 : 3);
                double *x, *v;
                zrv_energy(nullptr, &x, &v, sys);
                for (int z = 0; z < 2; z++)
                    for (int d = 0; d < 3; d++) {
                        const int k = 3 * (sys->NM + z) + d, given = 9 + 3 * z + d;
                        EXPECT_NEAR(x[k] - x[d], lp.x[given], 1e-15) << z;
                        EXPECT_NEAR(v[k] - v[d], lp.v[given], 1e-18) << z;
                    }
                zrv_free(sys);
            }
}
