// Exchange between regularised ZWPs and LWPs with encounters: swapping two
// bodies' places, the encounter check, a flyby of Jupiter in which a test
// particle becomes an LWP and a ZWP again (with its messages, its Jacobi
// integral and the path of a particle that is an LWP throughout), and the
// per-ZWP slots when a former ZWP is pruned.
#include "core/internal.h"
#include "init_params.h"
#include "restricted.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const double RENC[5] = {0, 0.3, 0, 0, 0};

// Three ZWPs about the Sun and Jupiter with encounters on.
zrv_system* three_zwps(Restricted3& rp)
{
    rp.add_particle(1.0, 3.0, 0.1);
    rp.add_particle(2.0, 8.0, 0.05);
    rp.add_particle(3.0, 2.0, 0.3);
    return rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, 5.0, 0.01, 1, RENC);
}

TEST(ZwpExchange, SwapBodies)
{
    Restricted3 rp;
    zrv_system* sys = three_zwps(rp);
    ASSERT_NE(sys, nullptr);
    const int N = sys->N;
    const long w = zwp_hslot_size(sys);
    // Recognisable values in every per-body and per-slot array.
    auto fill = [&](double* a, long n, double base) {
        for (long e = 0; e < n; e++)
            a[e] = base + e;
    };
    fill(sys->state[0].x, 3 * N, 100);
    fill(sys->state[0].v, 3 * N, 200);
    fill(sys->state[1].x, 3 * N, 300);
    fill(sys->state[0].x_err, 3 * N, 400);
    fill(sys->zwp_saved_x, 3 * N, 500);
    fill(sys->zwp_saved_v, 3 * N, 600);
    fill(sys->m, N, 700);
    fill(sys->rcapt, N, 800);
    fill(sys->renc, N, 900);
    for (double* a : {sys->zwp_dt, sys->zwp_energy, sys->zwp_pot, sys->zwp_t, sys->zwp_tprev})
        fill(a, 3, 1000 * (1 + (a - sys->zwp_dt)));
    fill(sys->zwp_hx, 3 * w, 10000);
    fill(sys->zwp_hv, 3 * w, 20000);
    const std::vector<double> x0(sys->state[0].x, sys->state[0].x + 3 * N);
    const std::vector<double> hx(sys->zwp_hx, sys->zwp_hx + 3 * w);
    const std::vector<double> before_t(sys->zwp_t, sys->zwp_t + 3);

    swap_bodies(3, 3, sys);
    EXPECT_EQ(std::vector<double>(sys->state[0].x, sys->state[0].x + 3 * N), x0);

    // Held output streams go with their bodies (the streams are never used).
    sys->ofiles_held = 1;
    sys->ofiles[2] = stdin;
    sys->ofiles[4] = stderr;
    swap_bodies(2, 4, sys);
    EXPECT_EQ(sys->ofiles[2], stderr);
    EXPECT_EQ(sys->ofiles[4], stdin);
    sys->ofiles[2] = sys->ofiles[4] = nullptr;
    sys->ofiles_held = 0;
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(sys->state[0].x[6 + d], 100 + 12 + d);
        EXPECT_EQ(sys->state[0].x[12 + d], 100 + 6 + d);
        EXPECT_EQ(sys->state[0].v[6 + d], 200 + 12 + d);
        EXPECT_EQ(sys->zwp_saved_x[6 + d], 500 + 12 + d);
        EXPECT_EQ(sys->zwp_saved_v[12 + d], 600 + 6 + d);
        // Set 1 and the compensation terms stay.
        EXPECT_EQ(sys->state[1].x[6 + d], 300 + 6 + d);
        EXPECT_EQ(sys->state[0].x_err[6 + d], 400 + 6 + d);
    }
    EXPECT_EQ(sys->m[2], 704);
    EXPECT_EQ(sys->rcapt[4], 802);
    EXPECT_EQ(sys->renc[2], 904);
    EXPECT_EQ(sys->idtag[2], 4);
    EXPECT_EQ(sys->idtag[4], 2);
    EXPECT_EQ(sys->idtag[3], 3);
    // Slots 0 and 2 (bodies 2 and 4) exchange; slot 1 stays.
    EXPECT_EQ(sys->zwp_t[0], before_t[2]);
    EXPECT_EQ(sys->zwp_t[2], before_t[0]);
    EXPECT_EQ(sys->zwp_t[1], before_t[1]);
    EXPECT_EQ(sys->zwp_dt[0], 1002);
    for (long e = 0; e < w; e++) {
        EXPECT_EQ(sys->zwp_hx[e], hx[2 * w + e]);
        EXPECT_EQ(sys->zwp_hx[w + e], hx[w + e]);
        EXPECT_EQ(sys->zwp_hv[2 * w + e], 20000 + e);
    }
    zrv_free(sys);
}

TEST(ZwpExchange, EncounterCheck)
{
    Restricted3 rp;
    zrv_system* sys = three_zwps(rp);
    ASSERT_NE(sys, nullptr);
    // Jupiter at rest at (5, 0, 0) in set 1, the body 2 on the x axis
    // beyond it with radial velocity vr; renc = 0.3 and dzH = 5. The body
    // counts as close within sqrt(2.5) renc = 0.474, the distance at which
    // a ZWP's drift makes it an LWP.
    struct Case { const char* name; double d, vr; int expected; };
    const Case cases[] = {
        {"inside the radius", 0.2, 0.01, 1},
        {"outside the radius, inside the closeness distance, receding", 0.4, 0.05, 1},
        {"heading into it within one HWP step", 0.6, -0.05, 1},
        {"approaching too slowly", 0.6, -0.02, 0},
        {"receding beyond it", 0.5, 0.05, 0},
        // Each limit from both sides: 0.474, and 0.474 + 5 x 0.05 = 0.724
        // for a body heading in at 0.05.
        {"just inside the closeness distance", 0.47, 0.05, 1},
        {"just outside the closeness distance", 0.48, 0.05, 0},
        {"reaching the closeness distance just within one HWP step", 0.72, -0.05, 1},
        {"reaching it just after one HWP step", 0.73, -0.05, 0},
    };
    double* x = sys->state[1].x;
    double* v = sys->state[1].v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int e = 0; e < 3 * sys->N; e++)
            x[e] = v[e] = 0;
        x[3] = 5.0;
        x[6] = 5.0 + c.d;
        v[6] = c.vr;
        sys->idtag[2] = -2;
        EXPECT_EQ(zwp_encounter_check(2, sys), c.expected);
        EXPECT_EQ(sys->idtag[2], 2);
    }
    zrv_free(sys);
}

double distance(const double* X, int i, int j)
{
    return std::hypot(X[3 * i] - X[3 * j],
                      std::hypot(X[3 * i + 1] - X[3 * j + 1], X[3 * i + 2] - X[3 * j + 2]));
}

TEST(ZwpExchange, FlybyTurnsTheParticleIntoAnLwpAndBack)
{
    const Restricted3 rp = restricted_flyby();
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts);
        zrv_system* sys = rp.make(hopts, ZRV_ZOPT_REGULARISED, 5.0, 0.001, 1, RENC);
        // The same particles as LWPs throughout, on the same HWP step.
        zrv_system* lwp = rp.make(hopts, ZRV_ZOPT_BARYCENTRIC, 5.0, 5.0, 1, RENC, 1);
        ASSERT_NE(sys, nullptr);
        ASSERT_NE(lwp, nullptr);
        const double J0[2] = {rp.jacobi(rp.x.data(), rp.v.data(), 2),
                              rp.jacobi(rp.x.data(), rp.v.data(), 3)};
        double *X, *V, *XL, *VL, t, closest = 1e9, worst = 0, worst_lwp = 0, apart = 0;
        int lwps_at_closest = -1;
        testing::internal::CaptureStderr();
        for (int k = 1; k <= 160; k++) {
            zrv_step(sys);
            zrv_step(lwp);
            zrv_energy(&t, &X, &V, sys);
            zrv_energy(nullptr, &XL, &VL, lwp);
            EXPECT_EQ(t, 5.0 * k);
            double d = distance(X, 1, 2);
            if (d < closest) {
                closest = d;
                lwps_at_closest = zrv_nl(sys);
            }
            for (int j = 2; j < 4; j++) {
                worst = std::fmax(worst, std::fabs(rp.jacobi(X, V, j) / J0[j - 2] - 1));
                worst_lwp = std::fmax(worst_lwp, std::fabs(rp.jacobi(XL, VL, j) / J0[j - 2] - 1));
            }
            for (int e = 6; e < 12; e++)
                apart = std::fmax(apart, std::fabs(X[e] - XL[e]));
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(closest, 0.11);
        EXPECT_EQ(lwps_at_closest, 1);
        // Back to two ZWPs at the end; the particle at 3 AU never moved.
        EXPECT_EQ(zrv_nz(sys), 2);
        EXPECT_EQ(sys->idtag[3], 3);
        // The encounter steps of the HWP step govern both runs' errors; the
        // ZWP stretches and the exchanges add little to them.
        EXPECT_LT(worst_lwp, 1e-5);
        EXPECT_LT(worst, 1.5 * worst_lwp);
        EXPECT_LT(apart, 3e-5);
        size_t to_lwp = err.find("Transforming body 2 into a LWP, tz=[0.");
        size_t to_zwp = err.find("Transforming body 2 into a ZWP, tp=");
        EXPECT_NE(to_lwp, std::string::npos) << err;
        EXPECT_NE(to_zwp, std::string::npos) << err;
        EXPECT_LT(to_lwp, to_zwp);
        EXPECT_EQ(err.find("body 3"), std::string::npos) << err;
        zrv_free(lwp);
        zrv_free(sys);
    }
}

// The times in the exchange messages, in years of 365 days to two decimals:
// the drift that may hold the approach, from the ZWP's last kick to its
// time, lies within one HWP step before the time at which the run goes on,
// which is the time the step reaches; a body made a ZWP again is one from
// the time its step reaches.
TEST(ZwpExchange, MessagesGiveTheTimesOfTheExchange)
{
    // The passing particle is body 3, behind a particle at 3 AU: it changes
    // places when it becomes an LWP, and keeps its number in the messages.
    const Restricted3 flyby = restricted_flyby(0.1, 0.003, true);
    Restricted3 rp;
    rp.x.assign(flyby.x.begin(), flyby.x.begin() + 6);
    rp.v.assign(flyby.v.begin(), flyby.v.begin() + 6);
    rp.add_particle(1.0, 3.0, 0.1);
    rp.add_state({flyby.x[6], flyby.x[7], flyby.x[8]}, {flyby.v[6], flyby.v[7], flyby.v[8]});
    const double renc[4] = {0, 0.3, 0, 0};
    for (double dzH : {5.0, 40.0}) {
        SCOPED_TRACE(dzH);
        zrv_system* sys = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, dzH, 0.001, 1, renc);
        ASSERT_NE(sys, nullptr);
        int to_lwp = 0, to_zwp = 0;
        for (int k = 1; k * dzH <= 1200; k++) {
            testing::internal::CaptureStderr();
            zrv_step(sys);
            const std::string err = testing::internal::GetCapturedStderr();
            double t = 0;
            zrv_energy(&t, nullptr, nullptr, sys);
            char reached[32];
            std::snprintf(reached, sizeof reached, "%.2f", t / 365);
            int body = 0;
            double tz0 = 0, tz1 = 0, tp = 0;
            const size_t at_lwp = err.find("Transforming body");
            if (at_lwp == std::string::npos)
                continue;
            const char* line = err.c_str() + at_lwp;
            if (std::sscanf(line, "Transforming body %d into a LWP, tz=[%lf, %lf], tp=%lf", &body,
                            &tz0, &tz1, &tp) == 4) {
                to_lwp++;
                EXPECT_EQ(std::string(line).substr(std::string(line).find("tp=") + 3, 4),
                          reached) << err;
                EXPECT_LT(tz0, tz1) << err;
                EXPECT_LE(tz1, tp) << err;
                EXPECT_LE(tp - tz0, (dzH + 365 * 0.01) / 365) << err;
            } else if (std::sscanf(line, "Transforming body %d into a ZWP, tp=%lf", &body,
                                   &tp) == 2) {
                to_zwp++;
                EXPECT_EQ(std::string(line).substr(std::string(line).find("tp=") + 3, 4),
                          reached) << err;
            } else {
                ADD_FAILURE() << err;
            }
            EXPECT_EQ(body, 3);
        }
        EXPECT_EQ(to_lwp, 1);
        EXPECT_EQ(to_zwp, 1);
        zrv_free(sys);
    }
}

// A particle that passes Jupiter near the edge of the encounter radius, or
// through it, becomes an LWP once and a ZWP once: a body that has just been
// made an LWP is not released while it is still close enough to be made one
// again at its next drift.
TEST(ZwpExchange, OnePassageOneRoundTrip)
{
    struct Case { double renc, distance; };
    const Case cases[] = {{0.3, 0.09}, {0.3, 0.27}, {2.1, 1.89}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.renc << ", passing at " << c.distance);
        const Restricted3 rp = restricted_flyby(c.distance, 0.003, true);
        const double renc[3] = {0, c.renc, 0};
        zrv_system* sys = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, 5.0, 0.001, 1, renc);
        ASSERT_NE(sys, nullptr);
        testing::internal::CaptureStderr();
        for (int k = 0; k < 240; k++)
            zrv_step(sys);
        std::string err = testing::internal::GetCapturedStderr();
        auto count = [&](const char* text) {
            int n = 0;
            for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
                n++;
            return n;
        };
        EXPECT_EQ(count("Transforming body 2 into a LWP"), 1) << err;
        EXPECT_EQ(count("Transforming body 2 into a ZWP"), 1) << err;
        EXPECT_EQ(zrv_nz(sys), 1);
        zrv_free(sys);
    }
}

TEST(ZwpExchange, NoHwpButTheCentralBodyNoChecks)
{
    // Encounters on, but nothing to encounter: the ZWPs step quietly.
    Restricted3 rp;
    rp.m.resize(1);
    rp.x.resize(3);
    rp.v.resize(3);
    rp.add_particle(1.0, 0.3, 0.1);
    rp.add_particle(2.0, 5.0, 0.6);
    const double renc[3] = {0.3, 0.3, 0.3};
    InitParams p = rp.params();
    p.NH = 1;
    p.NZ = 2;
    p.enc = 1;
    p.renc = renc;
    p.dzH = 5.0;
    p.dzZ = 0.01;
    p.zopts = ZRV_ZOPT_REGULARISED;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    testing::internal::CaptureStderr();
    double t;
    for (int k = 1; k <= 100; k++) {
        zrv_step(sys);
        zrv_energy(&t, nullptr, nullptr, sys);
        EXPECT_EQ(t, 5.0 * k);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zrv_nz(sys), 2);
    zrv_free(sys);
}

TEST(ZwpExchange, PruningAFormerZwpKeepsTheSlots)
{
    Restricted3 rp;
    zrv_system* sys = three_zwps(rp);
    ASSERT_NE(sys, nullptr);
    // Bodies 2 and 3 have become LWPs; each slot holds its body's number.
    sys->NM = 4;
    sys->tab_base = 2;
    const long w = zwp_hslot_size(sys);
    for (int p = 2; p < 5; p++) {
        int k = zwp_slot(sys, p);
        sys->zwp_t[k] = sys->zwp_dt[k] = p;
        sys->zwp_hx[w * k] = p;
        sys->zwp_saved_x[3 * p] = p;
    }
    zwp_slots_remove_body(sys, 2);
    sys->NM--;
    sys->N--;
    // Body 3 (now 2) and body 4 (now 3) keep their slots' contents.
    for (int p = 2; p < 4; p++) {
        int k = zwp_slot(sys, p);
        EXPECT_EQ(sys->zwp_t[k], p + 1);
        EXPECT_EQ(sys->zwp_dt[k], p + 1);
        EXPECT_EQ(sys->zwp_hx[w * k], p + 1);
        EXPECT_EQ(sys->zwp_saved_x[3 * p], p + 1);
    }
    EXPECT_EQ(sys->tab_base, 1);
    zrv_free(sys);
}

}  // namespace

namespace {

// The order map lists the massive bodies by Jacobi position and then the
// ZWPs by theirs: a permutation whatever the Jacobi positions given.
void expect_ordered_map(const zrv_system* sys)
{
    std::vector<int> seen(sys->N, 0);
    for (int p = 0; p < sys->N; p++) {
        int b = sys->imap[p];
        ASSERT_GE(b, 0);
        ASSERT_LT(b, sys->N);
        seen[b]++;
        bool massive = b < sys->NM;
        EXPECT_EQ(massive, p < sys->NM) << "position " << p;
        if (p > 1 && p != sys->NM) {
            EXPECT_LT(sys->jindex[sys->imap[p - 1]], sys->jindex[b]);
        }
    }
    for (int b = 0; b < sys->N; b++)
        EXPECT_EQ(seen[b], 1) << "body " << b;
}

}  // namespace

// Jacobi positions that put the far particle before the passing one, and a
// ZWP before the planet: through the exchanges the map stays whole.
TEST(ZwpExchange, OrderMapStaysAPermutationThroughExchanges)
{
    const Restricted3 rp = restricted_flyby();
    const int32_t jacindex[] = {0, 5, 9, 2};
    std::vector<double> renc(4, 0.35);
    InitParams p = rp.params();
    p.jacindex = jacindex;
    p.enc = 1;
    p.renc = renc.data();
    p.dzH = 5.0;
    p.dzZ = 0.001;
    p.hopts = ZRV_HOPT_JACOBI;
    p.zopts = ZRV_ZOPT_REGULARISED;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    expect_ordered_map(sys);
    int most_lwps = 0;
    testing::internal::CaptureStderr();
    for (int k = 1; k <= 160; k++) {
        zrv_step(sys);
        most_lwps = std::max(most_lwps, (int)zrv_nl(sys));
        expect_ordered_map(sys);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(most_lwps, 1);  // the particle did become an LWP
    zrv_free(sys);
}
