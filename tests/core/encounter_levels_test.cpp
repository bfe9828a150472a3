// Encounter levels with three bodies: two pass close enough to go a level
// deeper, the third is close to one of them only at the outer level and
// ends each substep there, drifted in position and velocity alike; or all
// three go deeper together. A fast
// close passage goes as deep as its closest approach asks, down to the
// deepest level and no further, and takes the pair's whole impulse.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "kepler/kepler.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A drift callback that changes nothing; with it every level drifts and
// searches, without it a level whose bodies all stay well inside their radii
// leaves the drift out.
void no_change(double*, double*, double, const double*, const double*, const double*, int32_t,
               int32_t, double, zrv_system*)
{
}

TEST(EncounterLevels, ABodyLeftAtALevelEndsItsSubstepDrifted)
{
    // G = 1, a unit central mass; three bodies on circular orbits near
    // r = 1, radii 0.08 (pairs within 0.08, 0.056, 0.039, 0.027, 0.019 at
    // levels 0 to 4). 0.05 and 0.07 apart: the pairs (1, 2) and (2, 3) meet
    // at the outer level, and only (1, 2) at the next. 0.02 apart: all three
    // go down to level 4 together.
    struct Case {
        double r[3];
    };
    const Case cases[] = {{{1.0, 1.05, 1.12}}, {{1.0, 1.02, 1.04}}};
    const double m[4] = {1.0, 1e-6, 1e-6, 1e-6};
    const double renc[4] = {0, 0.08, 0.08, 0.08};
    for (const Case& c : cases)
        for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
            for (zrv_hookD hook : {zrv_hookD(nullptr), no_change}) {
                SCOPED_TRACE(testing::Message() << "spacing " << c.r[1] - c.r[0] << ", options "
                                                << hopts << (hook ? ", drift callback" : ""));
                double x[12] = {0}, v[12] = {0};
                for (int i = 0; i < 3; i++) {
                    x[3 * (i + 1)] = c.r[i];
                    v[3 * (i + 1) + 1] = 1 / std::sqrt(c.r[i]);
                }
                InitParams p;
                p.x = x;
                p.v = v;
                p.m = m;
                p.NH = 4;
                p.G = 1.0;
                p.enc = 1;
                p.renc = renc;
                p.hopts = hopts;
                p.hookD = hook;
                p.dzH = p.dzZ = 0.01;
                zrv_system* sys = init_system(p);
                ASSERT_NE(sys, nullptr);
                const double E0 = zrv_energy(nullptr, nullptr, nullptr, sys);
                double worst = 0;
                for (int k = 0; k < 50; k++) {
                    zrv_step(sys);
                    const double E = zrv_energy(nullptr, nullptr, nullptr, sys);
                    worst = std::fmax(worst, std::fabs(E / E0 - 1));
                }
                EXPECT_LT(worst, 1e-9);
                zrv_free(sys);
            }
}

const double PASS_R = 0.1;  // the pair's encounter radius (the sum of the two)
const double PASS_DT = 0.01;

// A pair that passes fast and close: only the substeps around the passage
// are refined, so that even the deepest level costs a few thousand
// substeps. The two bodies fly past each other at relative speed V with
// impact parameter b, far from the central body (r = 100, where its tide is
// negligible), the closest approach in the middle of the step.
struct Passage {
    double b, V, mass;  // impact parameter, relative speed, each body's mass
    double renc1 = PASS_R / 2, renc2 = PASS_R / 2;  // the bodies' encounter radii
};

// An encounter run of the given bodies, steps of PASS_DT.
zrv_system* encounter_system(const double* x, const double* v, const double* m,
                             const double* renc, int NH, int NL, uint32_t hopts, zrv_hookD hook)
{
    InitParams p;
    p.x = x;
    p.v = v;
    p.m = m;
    p.NH = NH;
    p.NL = NL;
    p.enc = 1;
    p.renc = renc;
    p.hopts = hopts;
    p.hookD = hook;
    p.dzH = p.dzZ = PASS_DT;
    return init_system(p);
}

zrv_system* passage_system(const Passage& c, uint32_t hopts, zrv_hookD hook)
{
    const double half = c.V / 2, lead = c.V * PASS_DT / 4;
    const double x[9] = {0, 0, 0, 100 - lead, 0, 0, 100 + lead, c.b, 0};
    const double v[9] = {0, 0, 0, half, 0, 0, -half, 0, 0};
    const double m[3] = {1.0, c.mass, c.mass};
    const double renc[3] = {0, c.renc1, c.renc2};
    return encounter_system(x, v, m, renc, 3, 0, hopts, hook);
}

// One encounter step of set 0, as the map takes it.
void passage_step(zrv_system* sys)
{
    sys->cur = 0;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
        Jacobi_enc_step(sys, 0, 0, PASS_DT);
    else
        enc_step(sys, 0, 0, PASS_DT);
}

// The finest level the drift callback saw: level L drifts in pieces of
// dt/2^L, and the callback gets half a piece.
int deepest_seen = -1;
void note_level(double*, double*, double, const double*, const double*, const double*, int32_t,
                int32_t, double half, zrv_system*)
{
    const int level = (int)std::lround(std::log2(PASS_DT / (2 * half)));
    deepest_seen = std::max(deepest_seen, level);
}

// A pair whose closest approach b lies between the radii of levels L and
// L - 1 (R 0.7^L < b < R 0.7^(L-1)) is refined down to level L; below the
// radius of the deepest level it goes to that level and no further. R is
// the sum of the two bodies' encounter radii, whichever is the larger.
TEST(EncounterLevels, APairGoesDownToItsLevelAndNoFurtherThanTheDeepest)
{
    struct Case {
        double shells;  // b = R 0.7^shells
        int deepest;
        double renc1, renc2;
    };
    const double h = PASS_R / 2;
    const Case cases[] = {
        {0.5, 1, h, h},
        {3.5, 4, h, h},
        {12.5, 13, h, h},
        {ENC_MAX_LEVEL - 1.5, ENC_MAX_LEVEL - 1, h, h},
        {ENC_MAX_LEVEL - 0.5, ENC_MAX_LEVEL, h, h},
        {ENC_MAX_LEVEL + 0.5, ENC_MAX_LEVEL, h, h},
        {ENC_MAX_LEVEL + 12.0, ENC_MAX_LEVEL, h, h},
        // Radii that differ: just outside and just inside the radius of
        // levels 0 and 3, the larger radius first and second.
        {-0.05, 0, 0.02, 0.08},
        {0.05, 1, 0.02, 0.08},
        {2.95, 3, 0.02, 0.08},
        {3.05, 4, 0.02, 0.08},
        {-0.05, 0, 0.08, 0.02},
        {0.05, 1, 0.08, 0.02},
        {2.95, 3, 0.08, 0.02},
        {3.05, 4, 0.08, 0.02},
        {0.05, 1, 0.001, 0.099},
        {-0.05, 0, 0.099, 0.001},
    };
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "radii " << c.renc1 << ", " << c.renc2
                                            << ", b = R 0.7^" << c.shells << ", options "
                                            << hopts);
            Passage pass{(c.renc1 + c.renc2) * std::pow(ENC_SHRINK, c.shells), 40.0, 1e-12};
            pass.renc1 = c.renc1;
            pass.renc2 = c.renc2;
            zrv_system* sys = passage_system(pass, hopts, note_level);
            ASSERT_NE(sys, nullptr);
            deepest_seen = -1;
            passage_step(sys);
            EXPECT_EQ(deepest_seen, c.deepest);
            zrv_free(sys);
        }
}

// The levels' weighted kicks add up to the pair's whole attraction, the
// deepest level's included: a fast passage deflects the relative velocity by
// the impulse 2 G (m1 + m2) / (b V) across the line of flight (to the
// square of the deflection, here 2e-3), at every depth down to the deepest
// and beyond it.
TEST(EncounterLevels, AFastPassageTakesTheWholeImpulseOfThePair)
{
    const double V = 40.0, bend = 1e-3;  // G (m1 + m2) / (b V^2)
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
        for (double shells : {ENC_MAX_LEVEL - 2.5, ENC_MAX_LEVEL - 0.5, ENC_MAX_LEVEL + 1.5,
                              ENC_MAX_LEVEL + 6.0}) {
            SCOPED_TRACE(testing::Message() << "b = R 0.7^" << shells << ", options " << hopts);
            const double b = PASS_R * std::pow(ENC_SHRINK, shells);
            const double mass = bend * b * V * V / 2;
            zrv_system* sys = passage_system({b, V, mass}, hopts, nullptr);
            ASSERT_NE(sys, nullptr);
            passage_step(sys);
            double x[9], v[9];
            const zrv_state* s = &sys->state[0];
            if (hopts == ZRV_HOPT_JACOBI) {
                kepler_jac2body(x, nullptr, s->x, sys->m, sys->inv_eta, sys->imap, 3);
                kepler_jac2body(v, nullptr, s->v, sys->m, sys->inv_eta, sys->imap, 3);
            } else {
                std::copy(s->x, s->x + 9, x);
                std::copy(s->v, s->v + 9, v);
            }
            const double impulse = 2 * (2 * mass) / (b * V);  // towards body 1, -y
            EXPECT_NEAR((v[7] - v[4]) / impulse, -1.0, 1e-5);
            // Along the line of flight the speed falls by V theta^2 / 2, theta =
            // 2 bend the deflection: bend times the impulse.
            EXPECT_NEAR((v[6] - v[3] + V) / impulse, bend, 0.1 * bend);
            zrv_free(sys);
        }
}

// LWPs attract no one and meet no one but HWPs: two LWPs that pass within
// a hair of each other, both 0.08 from an HWP (inside its radius 0.1, not
// inside 0.07), go down to level 1 with the HWP and no further.
TEST(EncounterLevels, TwoLwpsPassingCloseGoNoDeeperThanTheirHwp)
{
    const double half = 20.0, lead = 40.0 * PASS_DT / 4;
    const double x[12] = {0, 0, 0, 100, 0.08, 0, 100 - lead, 0, 0, 100 + lead, 1e-9, 0};
    const double v[12] = {0, 0, 0, 0, 0, 0, half, 0, 0, -half, 0, 0};
    const double m[4] = {1.0, 1e-9, 1e-12, 1e-12};
    const double renc[4] = {0, 0.05, 0.05, 0.05};
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts);
        zrv_system* sys = encounter_system(x, v, m, renc, 2, 2, hopts, note_level);
        ASSERT_NE(sys, nullptr);
        deepest_seen = -1;
        passage_step(sys);
        EXPECT_EQ(deepest_seen, 1);
        zrv_free(sys);
    }
}

// Leaving out the drift of a level whose bodies go on to the next one
// whatever the drift gives changes no bit: an encounter step ends with the
// same state with a callback that changes nothing as without. Passages at
// several depths, a bound pair that stays deep inside its radius throughout,
// and pairs that start just inside and just outside the radius of level 1
// (R 0.7 (1 -+ 2e-10)) and separate.
TEST(EncounterLevels, LeavingOutTheDriftOfBodiesThatGoDeeperChangesNoBit)
{
    const double R = PASS_R, G = 1.0;
    struct Case {
        const char* name;
        double d[3], w[3];  // body 2 relative to body 1
    };
    const double bound = R * std::pow(ENC_SHRINK, 6.5);
    const double vb = std::sqrt(G * 2e-9 / bound);
    const Case cases[] = {
        {"passage, b = R 0.7^0.5", {10 * PASS_DT, R * 0.837, 0}, {-40, 0, 0}},
        {"passage, b = R 0.7^12.5", {10 * PASS_DT, R * std::pow(ENC_SHRINK, 12.5), 0}, {-40, 0, 0}},
        {"passage, b = R 0.7^26.5", {10 * PASS_DT, R * std::pow(ENC_SHRINK, 26.5), 0}, {-40, 0, 0}},
        {"bound pair", {bound, 0, 0}, {0, vb, 0}},
        {"separating from just inside level 1", {0.7 * R * (1 - 2e-10), 0, 0}, {1e-3, 0, 0}},
        {"separating from just outside level 1", {0.7 * R * (1 + 2e-10), 0, 0}, {1e-3, 0, 0}},
    };
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", options " << hopts);
            const double x[9] = {0, 0, 0, 100, 0, 0, 100 + c.d[0], c.d[1], c.d[2]};
            const double v[9] = {0, 0, 0, 0, 0.1, 0, c.w[0], 0.1 + c.w[1], c.w[2]};
            const double m[3] = {1.0, 1e-9, 1e-9};
            const double renc[3] = {0, R / 2, R / 2};
            zrv_system* full = encounter_system(x, v, m, renc, 3, 0, hopts, no_change);
            zrv_system* shortcut = encounter_system(x, v, m, renc, 3, 0, hopts, nullptr);
            ASSERT_NE(full, nullptr);
            ASSERT_NE(shortcut, nullptr);
            passage_step(full);
            passage_step(shortcut);
            for (int k = 0; k < 9; k++) {
                EXPECT_EQ(full->state[0].x[k], shortcut->state[0].x[k]) << k;
                EXPECT_EQ(full->state[0].v[k], shortcut->state[0].v[k]) << k;
            }
            zrv_free(full);
            zrv_free(shortcut);
        }
}

// A drift callback that pushes every body along one axis with an
// acceleration of PUSH: half the push of each drift before it, half after.
const double PUSH = 1e-3;
int push_axis = 0;
void push_along_axis(double*, double* dv, double, const double*, const double*, const double*,
                     int32_t n, int32_t, double half, zrv_system*)
{
    for (int i = 1; i < n; i++)
        dv[3 * i + push_axis] += PUSH * half;
}

// The callback's increments reach every component of every body on every
// level: a passage that goes down to level 4, pushed along z, ends as the
// same passage with its axes turned (x, y, z to y, z, x) pushed along x,
// turned back; and ends pushed as a constant acceleration moves it, by
// PUSH dt in velocity and PUSH dt^2 / 2 in position (the pair's pull and the
// central body's change by far less over so small a displacement).
TEST(EncounterLevels, TheDriftCallbackMovesEveryComponentOnEveryLevel)
{
    const double b = PASS_R * std::pow(ENC_SHRINK, 3.5);
    const double lead = 40.0 * PASS_DT / 4;
    const double x[9] = {0, 0, 0, 100 - lead, 0, 0.01, 100 + lead, b, 0.01};
    const double v[9] = {0, 0, 0, 20, 0.1, 0, -20, 0.1, 0};
    double xt[9], vt[9];
    for (int i = 0; i < 3; i++)
        for (int d = 0; d < 3; d++) {
            xt[3 * i + (d + 1) % 3] = x[3 * i + d];
            vt[3 * i + (d + 1) % 3] = v[3 * i + d];
        }
    const double m[3] = {1.0, 1e-9, 1e-9};
    const double renc[3] = {0, PASS_R / 2, PASS_R / 2};
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts);
        zrv_system* along_z = encounter_system(x, v, m, renc, 3, 0, hopts, push_along_axis);
        zrv_system* along_x = encounter_system(xt, vt, m, renc, 3, 0, hopts, push_along_axis);
        ASSERT_NE(along_z, nullptr);
        ASSERT_NE(along_x, nullptr);
        push_axis = 2;
        passage_step(along_z);
        push_axis = 0;
        passage_step(along_x);
        zrv_system* still = encounter_system(x, v, m, renc, 3, 0, hopts, no_change);
        ASSERT_NE(still, nullptr);
        passage_step(still);
        for (int i = 1; i < 3; i++)
            for (int d = 0; d < 3; d++) {
                const int k = 3 * i + d, kt = 3 * i + (d + 1) % 3;
                EXPECT_NEAR(along_x->state[0].x[kt], along_z->state[0].x[k], 1e-11) << k;
                EXPECT_NEAR(along_x->state[0].v[kt], along_z->state[0].v[k], 1e-11) << k;
                const double dv = d == 2 ? PUSH * PASS_DT : 0.0;
                const double dx = dv * PASS_DT / 2;
                EXPECT_NEAR(along_z->state[0].v[k] - still->state[0].v[k], dv, 1e-11) << k;
                EXPECT_NEAR(along_z->state[0].x[k] - still->state[0].x[k], dx, 1e-12) << k;
            }
        zrv_free(still);
        zrv_free(along_z);
        zrv_free(along_x);
    }
}

// An encounter step depends on the state it starts from alone, not on the
// flags an earlier step left on the levels: bodies 1, 2 and 3 all within
// the radius R of a neighbour, in state T bodies 2 and 3 within 0.7 R, in
// state S bodies 1 and 2. A step from S gives the same bits in a fresh
// system as in one that stepped from T before.
TEST(EncounterLevels, AStepDependsOnItsStartStateAlone)
{
    const double R = PASS_R, close = 0.4 * R, near = 0.85 * R;
    const double xs[12] = {0, 0, 0, 100, 0, 0, 100 + close, 0, 0, 100 + close + near, 0, 0};
    const double xt[12] = {0, 0, 0, 100, 0, 0, 100 + near, 0, 0, 100 + near + close, 0, 0};
    const double v[12] = {0, 0, 0, 0, 0.1, 0, 0, 0.1, 1e-3, 0, 0.1, -1e-3};
    const double m[4] = {1.0, 1e-9, 1e-9, 1e-9};
    const double renc[4] = {0, R / 2, R / 2, R / 2};
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
        for (zrv_hookD hook : {zrv_hookD(nullptr), no_change}) {
            SCOPED_TRACE(testing::Message() << "options " << hopts
                                            << (hook ? ", drift callback" : ""));
            zrv_system* fresh = encounter_system(xs, v, m, renc, 4, 0, hopts, hook);
            zrv_system* used = encounter_system(xt, v, m, renc, 4, 0, hopts, hook);
            ASSERT_NE(fresh, nullptr);
            ASSERT_NE(used, nullptr);
            passage_step(used);
            zrv_state* from = &fresh->state[0];
            zrv_state* to = &used->state[0];
            std::copy(from->x, from->x + 12, to->x);
            std::copy(from->v, from->v + 12, to->v);
            used->elapsed[0] = fresh->elapsed[0];
            used->elapsed_err[0] = fresh->elapsed_err[0];
            passage_step(fresh);
            passage_step(used);
            for (int k = 0; k < 12; k++) {
                EXPECT_EQ(to->x[k], from->x[k]) << k;
                EXPECT_EQ(to->v[k], from->v[k]) << k;
            }
            zrv_free(fresh);
            zrv_free(used);
        }
}

// A pair of 1e-3 passing close (down to level 4), with or without a third
// body far from it that has no mass: the state in the run's own
// coordinates after one step.
struct FarBody {
    std::vector<double> x, v;
};

FarBody passage_with_far_body(uint32_t hopts, bool far)
{
    const double b = PASS_R * std::pow(ENC_SHRINK, 3.5), lead = 40.0 * PASS_DT / 4;
    const double x[12] = {0, 0, 0, 100 - lead, 0, 0, 100 + lead, b, 0, 60, 80, 0};
    const double v[12] = {0, 0, 0, 20, 0.1, 0, -20, 0.1, 0, -0.08, 0.06, 0};
    const double m[4] = {1.0, 1e-3, 1e-3, 0.0};
    const double renc[4] = {0, PASS_R / 2, PASS_R / 2, PASS_R / 2};
    const int n = far ? 4 : 3;
    zrv_system* sys = encounter_system(x, v, m, renc, n, 0, hopts, nullptr);
    EXPECT_NE(sys, nullptr);
    if (!sys)
        return {};
    passage_step(sys);
    FarBody out{std::vector<double>(sys->state[0].x, sys->state[0].x + 3 * n),
                std::vector<double>(sys->state[0].v, sys->state[0].v + 3 * n)};
    zrv_free(sys);
    return out;
}

// What the drift callback sees of body 3 on the finer levels.
std::vector<double> far_body_seen;
void watch_body_3(double*, double*, double, const double* x, const double* v, const double*,
                  int32_t, int32_t, double half, zrv_system*)
{
    if (half < PASS_DT / 2)
        far_body_seen.insert(far_body_seen.end(), {x[9], x[10], x[11], v[9], v[10], v[11]});
}

// The finer levels integrate the bodies of the encounter alone: the drift
// callback sees a body far from it where it stood at the start of the step,
// and a far body without mass changes no bit of the pair, in Jacobi
// coordinates with the terms around the drift too, where the far body is
// the outermost and the levels carry the bodies inside it alone.
TEST(EncounterLevels, ABodyFarFromTheEncounterTakesNoPartInIt)
{
    for (uint32_t coords : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI})
        for (uint32_t terms : {0u, (uint32_t)ZRV_HOPT_ENC_TERMS}) {
            const uint32_t hopts = coords | terms;
            SCOPED_TRACE(hopts);
            const double b = PASS_R * std::pow(ENC_SHRINK, 3.5), lead = 40.0 * PASS_DT / 4;
            const double x[12] = {0, 0, 0, 100 - lead, 0, 0, 100 + lead, b, 0, 60, 80, 0};
            const double v[12] = {0, 0, 0, 20, 0.1, 0, -20, 0.1, 0, -0.08, 0.06, 0};
            const double m[4] = {1.0, 1e-9, 1e-9, 1e-6};
            const double renc[4] = {0, PASS_R / 2, PASS_R / 2, PASS_R / 2};
            zrv_system* sys = encounter_system(x, v, m, renc, 4, 0, hopts, watch_body_3);
            ASSERT_NE(sys, nullptr);
            const std::vector<double> start = {sys->state[0].x[9], sys->state[0].x[10],
                                               sys->state[0].x[11], sys->state[0].v[9],
                                               sys->state[0].v[10], sys->state[0].v[11]};
            far_body_seen.clear();
            passage_step(sys);
            ASSERT_GE(far_body_seen.size(), 6u * 16);  // levels 1 to 4, 28 calls
            for (size_t k = 0; k < far_body_seen.size(); k++)
                ASSERT_EQ(far_body_seen[k], start[k % 6]) << k;
            zrv_free(sys);

            const FarBody alone = passage_with_far_body(hopts, false);
            const FarBody beside = passage_with_far_body(hopts, true);
            for (int k = 0; k < 9; k++) {
                EXPECT_EQ(beside.x[k], alone.x[k]) << k;
                EXPECT_EQ(beside.v[k], alone.v[k]) << k;
            }
        }
}

}  // namespace
