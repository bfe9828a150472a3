// Restart equivalence: a run that is stopped through its recovery request and
// resumed from the recovery file, or resumed from a periodic save after it
// completed, leaves every file byte for byte as a run from start to finish
// does; in every data form, with output streams held and not held, with and
// without headers, and across the removal of a body by pruning; so do ODE
// runs of both solvers with post-Newtonian terms and oblateness. So do runs
// with regularised ZWPs: with and without encounters (a particle becoming an
// LWP and a ZWP again before and after the stop), over tables kept for many
// steps, and across the pruning of an HWP; such a run refuses a save that
// lacks their state. A run killed at each moment of a save, while saving every
// step, always leaves a whole save file from which the files are reproduced.
#include "child_process.h"
#include "core/init_params.h"
#include "core/restricted.h"
#include "kill_points.h"
#include "run_setup.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int STEPS = 300;

// The recovery request that a signal handler would make, made when the run
// reaches a chosen count; it is then served at the following count.
zrv_system* g_request_sys = nullptr;
double g_request_time = 0.0;
const char* g_request_name = nullptr;

int request_at(double t, double* x, double*, int32_t, zrv_system*)
{
    // Steps of the integrated set only: tables of the perturbers step a copy
    // of the massive bodies ahead of the run.
    if (g_request_sys && x == g_request_sys->state[0].x && t >= g_request_time) {
        g_request_sys->save_name = g_request_name;
        g_request_sys->stop = 1;
        g_request_sys = nullptr;
    }
    return 0;
}

struct Form {
    const char* name;
    int output, state, energy;  // data formats
    int output_coord, state_coord;
    bool headers;
};

const Form forms[] = {
    {"Text", ZRV_TEXT, ZRV_TEXT, ZRV_TEXT, ZRV_BODYCENTRIC, ZRV_JACOBI, true},
    {"Float", ZRV_FLOAT, ZRV_FLOAT, ZRV_FLOAT, ZRV_BARYCENTRIC, ZRV_BODYCENTRIC, true},
    {"Double", ZRV_DOUBLE, ZRV_DOUBLE, ZRV_DOUBLE, ZRV_JACOBI, ZRV_BARYCENTRIC, true},
    {"SmartFloat", ZRV_SMARTFLOAT, ZRV_FLOAT, ZRV_DOUBLE, ZRV_JACOBI, ZRV_JACOBI, true},
    {"Text without headers", ZRV_TEXT, ZRV_TEXT, ZRV_TEXT, ZRV_BODYCENTRIC,
     ZRV_BODYCENTRIC, false},
    {"Double without headers", ZRV_DOUBLE, ZRV_DOUBLE, ZRV_DOUBLE, ZRV_JACOBI,
     ZRV_JACOBI, false},
};

// Options of the test run: every file kind, intervals that fall due at
// different counts, and three save names in turn.
void configure(RunOptions* ro, const Form& f)
{
    // Element columns give each body SmartFloat references of its own.
    ro->output("body%d.dat", 7, f.output, f.output_coord,
               {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3, tag_Mass,
                tag_IdTag, tag_JacIndex, tag_SemiMajorAxis, tag_Eccentricity,
                tag_Inclination, tag_MeanLongitude, tag_TimePeriapse});
    ro->state("state%d.dat", 50, f.state, f.state_coord,
              {tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3, tag_Mass});
    ro->energy("energy.dat", 3, f.energy);
    ro->save("save%d.dat", 40, 3);
    ro->filled();
    ro->o.OutputHeader = ro->o.StateHeader = ro->o.EnergyHeader = f.headers ? 1 : 0;
}

struct System {
    virtual ~System() = default;
    virtual zrv_system* make() const = 0;
    virtual int bodies() const = 0;
    virtual const char* version() const { return "2"; }
};

struct Outer : System {
    zrv_system* make() const override { return OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP); }
    int bodies() const override { return OuterSolar::N; }
};

// The outer solar system with a body on an escape orbit among the planets,
// removed by pruning at count 52; the bodies after it move down. In Jacobi
// coordinates by default; with real mass, the removal re-expresses the
// state of the others.
struct Escaping : System {
    uint32_t hopts;
    double mass;
    explicit Escaping(uint32_t h = ZRV_HOPT_JACOBI, double m = 1e-9) : hopts(h), mass(m) {}
    zrv_system* make() const override
    {
        OuterSolar s;
        std::vector<double> x = s.x, v = s.v, m = s.m;
        x.insert(x.begin() + 9, {30.0, 0.0, 0.0});
        v.insert(v.begin() + 9, {0.006, 0.0005, 0.0});
        m.insert(m.begin() + 3, mass);
        std::vector<int32_t> tags = {0, 11, 12, 16, 13, 14, 15};
        InitParams p = s.params();
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.idtag = tags.data();
        p.NH = 7;
        p.prune = 1;
        p.c = OuterSolar::C;
        p.dzH = p.dzZ = RUN_STEP;
        p.hopts = hopts;
        return init_system(p);
    }
    int bodies() const override { return 7; }
};

// The outer solar system with two test particles (ZWPs) on their own step,
// twice that of the planets, integrated barycentrically or bodycentrically.
struct WithZwps : System {
    uint32_t zopts;
    explicit WithZwps(uint32_t z) : zopts(z) {}
    zrv_system* make() const override
    {
        OuterSolar s;
        std::vector<double> x = s.x, v = s.v, m = s.m;
        x.insert(x.end(), {2.5, 0.3, 0.01, -7.0, 33.0, 1.0});
        v.insert(v.end(), {-0.001, 0.0108, 0.0002, -0.0027, -0.0006, 0.0001});
        m.insert(m.end(), {0.0, 0.0});
        InitParams p = s.params();
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NZ = 2;
        p.c = OuterSolar::C;
        p.dzH = RUN_STEP / 2;
        p.dzZ = RUN_STEP;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = zopts;
        return init_system(p);
    }
    int bodies() const override { return 8; }
};

// Five planets of 2e-6 to 8e-4 solar masses at 1.7 to 12 AU and one test
// particle (ZWP) at 1.5 AU, barycentric (AU, days), integrated by an ODE
// solver (integ 1 Bulirsch-Stoer, 2 Runge-Kutta) at its default accuracy,
// with post-Newtonian terms and an oblate central body, in steps of 55.19
// days.
struct OdeRun : System {
    int integ;
    explicit OdeRun(int i) : integ(i) {}
    zrv_system* make() const override
    {
        const std::vector<double> x = {
            -0.0053603278, -0.0034673543, 0.00018271290,
            0.73297624250, 1.4462330088, 0.045561043099,
            -2.6023901817, 1.0255626818, 0.17203633909,
            4.1115430564, 2.8419204115, -0.10303616532,
            5.5653918914, 5.3881817075, -0.31568628961,
            8.5206753441, -8.7156917672, -0.14779125393,
            1.2, 0.9, 0.05};
        const std::vector<double> v = {
            4.7459689958e-06, -6.5867044038e-06, -8.6103004894e-08,
            -0.012097544935, 0.0065519371243, 0.00029885055576,
            -0.0045553061208, -0.0094160535974, -0.00029915782221,
            -0.0043542489180, 0.0064988629471, 7.1694960807e-05,
            -0.0045658427661, 0.0043339948398, 0.00010955738699,
            0.0035386223916, 0.0033694451177, -3.4526054743e-05,
            -0.0075, 0.0105, 0.0003};
        const std::vector<double> m = {1.0, 2e-6, 1e-5, 8e-4, 3e-4, 5e-5, 0.0};
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 6;
        p.NZ = 1;
        p.G = OuterSolar::G;
        p.c = OuterSolar::C;
        p.J2 = 1.8e-4;
        p.J4 = -1.8e-5;
        p.obl_radius = 0.086;
        p.dzH = p.dzZ = 55.19;
        p.accuracy = 1e-12;
        p.integ = integ;
        p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN;
        return init_system(p);
    }
    int bodies() const override { return 7; }
};

// Where a run stops and from which periodic saves (name, count) it is
// resumed after it completed.
struct Plan {
    int steps;
    std::vector<double> stops;
    std::vector<std::pair<std::string, double>> periodic;
};

const Plan PLAN = {STEPS, {137}, {{"save2.dat", 200}}};  // no file due at 137

// Regularised ZWPs about the Sun and Jupiter (days, AU), on HWP steps of 5
// days; every step, the HWP tables, the ZWPs' own times and steps and, with
// encounters, the exchanges with the LWPs carry over from step to step.
const double HWP_STEP = 5.0;
const double RENC[6] = {0, 0.3, 0.1, 0, 0, 0};

struct Regularised : System {
    const char* version() const override { return "3"; }
};

// The flyby of Jupiter with encounters: the particle becomes an LWP near
// count 35, a ZWP again near count 85, and flickers between the two for a
// few steps after that. With pruning on, Jacobi coordinates keep an order
// map, which the exchanges reorder.
struct Flyby : Regularised {
    Restricted3 rp = restricted_flyby();
    uint32_t hopts;
    int prune;
    // second: the passing particle comes after the other, whose place it
    // takes when it becomes an LWP; the bodies keep that order.
    Flyby(uint32_t h, int p, bool second = false) : hopts(h), prune(p)
    {
        if (second) {
            std::swap_ranges(rp.x.begin() + 6, rp.x.begin() + 9, rp.x.begin() + 9);
            std::swap_ranges(rp.v.begin() + 6, rp.v.begin() + 9, rp.v.begin() + 9);
        }
    }
    zrv_system* make() const override
    {
        return rp.make(hopts, ZRV_ZOPT_REGULARISED, HWP_STEP, 0.001, 1, RENC, 0, 0, prune);
    }
    int bodies() const override { return rp.bodies(); }
};

// Without encounters: a particle far out whose step spans some 30 HWP
// steps, so that the tables are kept, and grow, over many steps, and one
// close to the Sun on steps far shorter than the HWP step.
// With fixH the Sun and Jupiter stand still and the tables hold one row.
struct FarAndNear : Regularised {
    Restricted3 rp;
    uint32_t hopts;
    int fixH;
    explicit FarAndNear(uint32_t h, int fixed = 0) : hopts(h), fixH(fixed)
    {
        rp.add_particle(1.0, 12.0, 0.1, 0.0, 0.0003);
        rp.add_particle(2.0, 0.4, 0.2);
    }
    zrv_system* make() const override
    {
        return rp.make(hopts, ZRV_ZOPT_REGULARISED, HWP_STEP, 0.01, 0, nullptr, 0, fixH);
    }
    int bodies() const override { return rp.bodies(); }
};

// A Saturn-like LWP that does not act on the ZWPs: the tables leave it out
// and are filled afresh for every step.
struct UnseenLwp : Regularised {
    Restricted3 rp;
    UnseenLwp()
    {
        rp.add_saturn();
        rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
        rp.add_particle(1.0, 12.0, 0.1);
    }
    zrv_system* make() const override
    {
        InitParams p = rp.params();
        p.NL = 1;
        p.NZ = 2;
        p.dzH = HWP_STEP;
        p.dzZ = 0.01;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = ZRV_ZOPT_REGULARISED;
        return init_system(p);
    }
    int bodies() const override { return rp.bodies(); }
};

// A third HWP leaves on a hyperbolic orbit and is pruned near count 50
// (once 0.5 v² - 2 GM/r > 0, at 22 AU), with and without encounters.
struct LosingAnHwp : Regularised {
    Restricted3 rp;
    int enc;
    explicit LosingAnHwp(int e) : enc(e)
    {
        const double r = 20.0, gm = Restricted3::G;
        const double u = std::sqrt(2 * gm * (1 / 22.0 + 1 / r));
        rp.x.insert(rp.x.end(), {-r, 0.0, 0.0});
        rp.v.insert(rp.v.end(), {-u, 0.0, 0.0});
        rp.m.push_back(1e-9);
        rp.add_particle(1.0, 3.0, 0.1);
        rp.add_particle(4.0, 8.0, 0.05, 0.1);
    }
    zrv_system* make() const override
    {
        InitParams p = rp.params();
        p.NH = 3;
        p.NZ = 2;
        p.enc = enc;
        p.prune = 1;
        p.renc = RENC;
        p.dzH = HWP_STEP;
        p.dzZ = 0.004;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = ZRV_ZOPT_REGULARISED;
        return init_system(p);
    }
    int bodies() const override { return rp.bodies(); }
};

// The body of 1e-3 solar masses that leaves three planets and a ZWP (AU,
// years, Kick-Drift in bodycentric coordinates, HWP steps of 0.002 and ZWP
// steps of 0.01): it is pruned at the end of count 601, and the ZWP's last
// drift, found again in the new frame, starts after the step's time.
struct LeavingAmongZwps : Regularised {
    zrv_system* make() const override
    {
        static const double x[] = {0, 0, 0,
                                   0.43425495016951865, 0.8531090496776613, 0.013348600763193075,
                                   1.4264709702442127, -1.8848448938143938, -0.12076298921085385,
                                   -8.96915986827602, 35.138024516464895, 12.78919501490929,
                                   1.7114605100209437, 0.6008628035957702, 0.007698047661638228};
        static const double v[] = {0, 0, 0,
                                   -5.763770214465126, 3.1251862945605344, 0.07119180691742147,
                                   3.067571599641486, 2.4499599568074393, -0.04062086478367164,
                                   -1.2219532857541024, 1.4958221188247944, 0.5444347270092276,
                                   -1.5922553445669618, 4.311062170791843, -0.03670449411569767};
        static const double m[] = {1.0, 0.001, 0.0003, 0.001, 0.0};
        static const int32_t tags[] = {0, 1, 2, 9, 278};
        InitParams p;
        p.x = x;
        p.v = v;
        p.m = m;
        p.idtag = tags;
        p.NH = 4;
        p.NZ = 1;
        p.prune = 1;
        p.G = OuterSolar::G * 365.25 * 365.25;
        p.dzH = 0.002;
        p.dzZ = 0.01;
        p.zopts = ZRV_ZOPT_REGULARISED;
        return init_system(p);
    }
    int bodies() const override { return 5; }
};

// One run in dir: fresh (restart null) or from a save file; with
// stop_count >= 0 a recovery request stops it at that count.
void run_once(const System& which, const Form& f, const std::string& dir, bool held,
              const char* restart, double stop_count, int steps = STEPS)
{
    RunOptions ro(dir, steps);
    configure(&ro, f);
    zrv_system* sys = which.make();
    ASSERT_NE(sys, nullptr);
    std::string recover = dir + "/recover.dat";
    if (stop_count >= 0) {
        g_request_sys = sys;
        g_request_time = (stop_count - 1.25) * zrv_eff_stepsize(sys);
        g_request_name = recover.c_str();
        user_step_hook = request_at;
    }
    {
        std::unique_ptr<NoHolding> limit(held ? nullptr : new NoHolding(which.bodies()));
        zrv_exec(sys, &ro.o, nullptr, restart);
    }
    user_step_hook = nullptr;
    g_request_sys = nullptr;
    EXPECT_EQ(sys->stop, 0);
    zrv_free(sys);
}

void expect_same_files(const std::map<std::string, std::string>& expected,
                       std::map<std::string, std::string> got)
{
    got.erase("recover.dat");
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& f : expected) {
        SCOPED_TRACE(f.first);
        auto it = got.find(f.first);
        ASSERT_NE(it, got.end());
        EXPECT_TRUE(it->second == f.second) << "files differ";

    }
}

// The first line of a save and the count that starts the second.
std::string save_head(const System& which, double count)
{
    char head[48];
    std::snprintf(head, sizeof head, "462639 %s\n%g ", which.version(), count);
    return head;
}

void check_restarts(const System& which, const Form& f, bool held, const Plan& plan = PLAN)
{
    // In memory where possible: every save is synced, which a disk makes slow.
    TempDir full("/dev/shm");
    run_once(which, f, full.path, held, nullptr, -1, plan.steps);
    const auto expected = folder_files(full.path);
    ASSERT_FALSE(expected.empty());

    // Stopped by a recovery request, then resumed from the recovery file.
    for (double stop : plan.stops) {
        SCOPED_TRACE("stopped at " + std::to_string(stop));
        TempDir stopped("/dev/shm");
        run_once(which, f, stopped.path, held, nullptr, stop, plan.steps);
        std::string recover = stopped.file("recover.dat");
        // The request comes with the first step that reaches the time before
        // the stop; steps that end by restarting the massive bodies (after
        // an exchange with the LWPs) report that time at their end, so the
        // run may stop one count early.
        const std::string text = read_file(recover);
        const std::string head = save_head(which, stop), early = save_head(which, stop - 1);
        ASSERT_TRUE(text.compare(0, head.size(), head) == 0 ||
                    text.compare(0, early.size(), early) == 0)
            << text.substr(0, 20);
        run_once(which, f, stopped.path, held, recover.c_str(), -1, plan.steps);
        expect_same_files(expected, folder_files(stopped.path));
    }

    // Resumed from a periodic save after the whole run had completed.
    for (const auto& p : plan.periodic) {
        SCOPED_TRACE("resumed from " + p.first);
        TempDir later("/dev/shm");
        copy_folder(full.path, later.path);
        std::string save = later.file(p.first.c_str());
        const std::string head = save_head(which, p.second);
        ASSERT_EQ(read_file(save).substr(0, head.size()), head);
        run_once(which, f, later.path, held, save.c_str(), -1, plan.steps);
        expect_same_files(expected, folder_files(later.path));
    }
}

TEST(RestartEquivalence, EveryFormHeldAndNotHeld)
{
    for (const Form& f : forms)
        for (bool held : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (held ? ", held" : ", not held"));
            check_restarts(Outer(), f, held);
        }
}

TEST(RestartEquivalence, AcrossTheRemovalOfABody)
{
    // The body leaves at count 52: a stop before it (at an output and energy
    // count) and one after it; the periodic save of count 200 is later still.
    for (int k : {0, 3})
        for (bool held : {true, false})
            for (double stop : {21.0, 137.0}) {
                SCOPED_TRACE(std::string(forms[k].name) + (held ? ", held" : ", not held") +
                             ", stop at " + std::to_string(stop));
                check_restarts(Escaping(), forms[k], held, {STEPS, {stop}, PLAN.periodic});
            }
    // A body of real mass leaves, in canonical bodycentric and in Jacobi
    // coordinates, with and without post-Newtonian terms.
    for (uint32_t hopts : {(uint32_t)ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_PN,
                           ZRV_HOPT_JACOBI | ZRV_HOPT_PN}) {
        SCOPED_TRACE("options word " + std::to_string(hopts));
        zrv_system* sys = Escaping(hopts, 1e-4).make();
        for (int k = 0; k < 60; k++)
            zrv_step(sys);
        EXPECT_EQ(sys->NM, 6) << "the body has left by count 60";
        zrv_free(sys);
        for (double stop : {21.0, 137.0}) {
            SCOPED_TRACE("stop at " + std::to_string(stop));
            check_restarts(Escaping(hopts, 1e-4), forms[0], true, {STEPS, {stop}, PLAN.periodic});
        }
    }
}

TEST(RestartEquivalence, WithTestParticles)
{
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC})
        for (bool held : {true, false}) {
            SCOPED_TRACE(std::string(zopts ? "bodycentric" : "barycentric") +
                         (held ? ", held" : ", not held"));
            check_restarts(WithZwps(zopts), forms[held ? 2 : 0], held);
        }
}

TEST(RestartEquivalence, OdeRunsWithPostNewtonianTermsAndOblateness)
{
    for (int integ : {1, 2}) {
        SCOPED_TRACE(integ == 1 ? "Bulirsch-Stoer" : "Runge-Kutta");
        check_restarts(OdeRun(integ), forms[2], true);
    }
}

// The system after count steps.
struct Stepped {
    zrv_system* sys;
    Stepped(const System& which, int count) : sys(which.make())
    {
        testing::internal::CaptureStderr();
        for (int k = 0; k < count; k++)
            zrv_step(sys);
        testing::internal::GetCapturedStderr();
    }
    ~Stepped() { zrv_free(sys); }
};

// 160 HWP steps, saves every 40: save2.dat holds count 80, save0.dat 120.
Plan regularised_plan(std::vector<double> stops)
{
    return {160, stops, {{"save2.dat", 80}, {"save0.dat", 120}}};
}

TEST(RestartEquivalence, RegularisedZwpsExchangedWithLwps)
{
    // Stopped at the start (the tables of one row), before the particle
    // becomes an LWP, while it is one, while it flickers and after; the
    // periodic saves fall into the LWP phase and after it.
    for (int count : {20, 130})
        EXPECT_EQ(zrv_nl(Stepped(Flyby(1, 0), count).sys), 0);
    for (int count : {61, 80})
        EXPECT_EQ(zrv_nl(Stepped(Flyby(1, 0), count).sys), 1);
    for (uint32_t hopts : {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI}) {
        SCOPED_TRACE(hopts == ZRV_HOPT_JACOBI ? "Jacobi, order map, bodies reordered"
                                              : "bodycentric");
        testing::internal::CaptureStderr();
        check_restarts(Flyby(hopts, hopts == ZRV_HOPT_JACOBI, hopts == ZRV_HOPT_JACOBI), forms[0], true,
                       regularised_plan({1, 20, 61, 87, 130}));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("into a LWP"), std::string::npos);
    }
    // SmartFloat references, with output streams held and opened for every
    // write.
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "SmartFloat, held" : "SmartFloat, not held");
        testing::internal::CaptureStderr();
        check_restarts(Flyby(2, 1, true), forms[3], held, regularised_plan({61, 130}));
        testing::internal::GetCapturedStderr();
    }
}

TEST(RestartEquivalence, RegularisedZwpsWithoutEncounters)
{
    struct Case {
        const char* name;
        std::unique_ptr<System> which;
        std::vector<double> stops;
    };
    // Fixed HWPs take no steps that could make the stop request.
    Case cases[] = {
        {"tables kept over many steps, Jacobi with corrector",
         std::unique_ptr<System>(new FarAndNear(ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE)), {1, 23, 101}},
        {"tables kept over many steps, Drift-Kick", std::unique_ptr<System>(new FarAndNear(9)),
         {23, 101}},
        {"fixed HWPs", std::unique_ptr<System>(new FarAndNear(2, 1)), {}},
        {"an LWP that the tables leave out", std::unique_ptr<System>(new UnseenLwp()), {23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        check_restarts(*c.which, forms[3], true, regularised_plan(c.stops));
        testing::internal::GetCapturedStderr();
    }
}

TEST(RestartEquivalence, RegularisedZwpsAcrossThePruningOfAnHwp)
{
    for (int enc : {0, 1}) {
        SCOPED_TRACE(enc ? "with encounters" : "without encounters");
        EXPECT_EQ(zrv_nh(Stepped(LosingAnHwp(enc), 21).sys), 3);
        EXPECT_EQ(zrv_nh(Stepped(LosingAnHwp(enc), 77).sys), 2);
        testing::internal::CaptureStderr();
        check_restarts(LosingAnHwp(enc), forms[0], true, regularised_plan({21, 77}));
        testing::internal::GetCapturedStderr();
    }
}

TEST(RestartEquivalence, RegularisedZwpsStoppedOnThePruneStep)
{
    // The recovery that a termination signal asks for, served on the step
    // that prunes; and the periodic save of the count before it.
    EXPECT_EQ(zrv_nh(Stepped(LeavingAmongZwps(), 600).sys), 4);
    EXPECT_EQ(zrv_nh(Stepped(LeavingAmongZwps(), 601).sys), 3);
    testing::internal::CaptureStderr();
    check_restarts(LeavingAmongZwps(), forms[0], true, {625, {601}, {{"save0.dat", 600}}});
    testing::internal::GetCapturedStderr();
}

TEST(RestartEquivalence, RegularisedZwpsRefuseASaveWithoutTheirState)
{
    // The same bodies with their ZWPs on a common step write version 2; the
    // run with regularised ZWPs must not resume from it, and touches none of
    // its files before it ends.
    struct CommonStep : FarAndNear {
        CommonStep() : FarAndNear(2) {}
        zrv_system* make() const override { return rp.make(hopts, ZRV_ZOPT_BARYCENTRIC, HWP_STEP, 0.01); }
        const char* version() const override { return "2"; }
    };
    TempDir d("/dev/shm");
    testing::internal::CaptureStderr();
    run_once(FarAndNear(2), forms[0], d.path, true, nullptr, -1, 50);
    testing::internal::GetCapturedStderr();
    TempDir common("/dev/shm");
    run_once(CommonStep(), forms[0], common.path, true, nullptr, -1, 50);
    const std::string save = d.file("save1.dat");
    write_file(save, read_file(common.file("save1.dat")));
    ASSERT_EQ(read_file(save).substr(0, 12), "462639 2\n40 ");
    const auto before = folder_files(d.path);

    ChildResult r = run_in_child(
        [&] { run_once(FarAndNear(2), forms[0], d.path, true, save.c_str(), -1, 50); });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, EBADF);
    EXPECT_EQ(r.err, "Zoravy Error: Save file lacks the state of regularised ZWPs in "
                     "zrv_restore().  [" + save + "]\n"
                     "OS Error: Bad file descriptor in zrv_restore().  [" + save + "]\n");
    EXPECT_TRUE(folder_files(d.path) == before);
}

// Killed during saves: every step writes the one save file, and a child run
// is killed at each moment of the save of a chosen count (through the test
// program's kill points), so every run meets every moment. The save left
// behind must be the whole save of the count before, or of that count once
// it has its name, as the uninterrupted run saved it, and a restart from it
// must reproduce every file.
std::map<double, std::string>* g_saves = nullptr;
std::string g_save_name;

void record_save(zrv_system*, double count)
{
    if (g_saves)
        (*g_saves)[count] = read_file(g_save_name);
}

void configure_every_step(RunOptions* ro)
{
    ro->output("body%d.dat", 5, ZRV_DOUBLE, ZRV_JACOBI,
               {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3});
    ro->state("state%d.dat", 100, ZRV_TEXT, ZRV_BODYCENTRIC, {tag_x1, tag_x2, tag_x3});
    ro->energy("energy.dat", 1, ZRV_TEXT);
    ro->save("save%d.dat", 1, 1);
    ro->filled();
}

void run_every_step(const std::string& dir, const char* restart)
{
    RunOptions ro(dir, 600);
    configure_every_step(&ro);
    zrv_system* sys = Outer().make();
    zrv_exec(sys, &ro.o, nullptr, restart);
    zrv_free(sys);
}

// In the child: the count whose save is cut, and where.
double g_cut_count = 0.0;
kill_point g_cut_point = KILL_NOWHERE;

// The kill points are armed once the save before the cut one is whole; with
// no kill point the child dies as soon as the cut save has its name.
void arm_at_save(zrv_system*, double count)
{
    if (count == g_cut_count - 1 && g_cut_point != KILL_NOWHERE)
        arm_kill_point(g_cut_point);
    if (count == g_cut_count && g_cut_point == KILL_NOWHERE)
        raise(SIGKILL);
}

TEST(KilledDuringSave, LeavesAWholeSaveThatReproducesTheFiles)
{
    // In memory where possible: the test is about whole files, not disks.
    TempDir full("/dev/shm");
    std::map<double, std::string> saves;
    g_saves = &saves;
    g_save_name = full.file("save0.dat");
    save_hook = record_save;
    run_every_step(full.path, nullptr);
    save_hook = nullptr;
    g_saves = nullptr;
    const auto expected = folder_files(full.path);
    ASSERT_EQ(saves.size(), 601u);

    // The moments of a save, in order, the count whose save each leaves and
    // what is left beside it: no temporary file, an empty one, or the whole
    // new save under the temporary name.
    enum Temp { NONE, EMPTY, WHOLE };
    struct Moment { const char* name; kill_point point; double left; Temp temp; };
    const Moment moments[] = {
        {"the count's records written, syncing them", KILL_AT_FSYNC, -1, NONE},
        {"temporary file created, empty", KILL_AT_FCHMOD, -1, EMPTY},
        {"temporary file written, syncing it", KILL_AT_TEMP_FSYNC, -1, WHOLE},
        {"temporary file synced, renaming it", KILL_AT_RENAME, -1, WHOLE},
        {"save renamed into place", KILL_NOWHERE, 0, NONE},
    };
    // The first step's save, one where a body output and a state file are
    // due, one in the middle, and the last.
    for (double count : {1.0, 100.0, 347.0, 600.0}) {
        for (const Moment& m : moments) {
            SCOPED_TRACE("killed at the save of count " + std::to_string((int)count) + ": " +
                         m.name);
            TempDir dir("/dev/shm");
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                g_cut_count = count;
                g_cut_point = m.point;
                save_hook = arm_at_save;
                run_every_step(dir.path, nullptr);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            std::string save = dir.file("save0.dat");
            const std::string temp = save + ".tmp";
            if (m.temp == NONE)
                EXPECT_NE(access(temp.c_str(), F_OK), 0);
            else
                EXPECT_TRUE(read_file(temp) == (m.temp == EMPTY ? "" : saves[count]));
            std::string left = read_file(save);
            zrv_system* sys = Outer().make();
            double restored = -1;
            ASSERT_EQ(zrv_restore(&restored, save.c_str(), sys), 0);
            zrv_free(sys);
            EXPECT_EQ(restored, count + m.left);
            ASSERT_EQ(saves.count(restored), 1u);
            EXPECT_TRUE(left == saves[restored]) << "the save of count " << restored
                                                 << " differs";

            run_every_step(dir.path, save.c_str());
            auto got = folder_files(dir.path);
            expect_same_files(expected, got);
        }
    }
}

}  // namespace
