// System creation: refusals with their exact messages, Jacobi ordering,
// derived settings and the block layout.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Quiet NaN compares false with everything. The cases that use it as a step, a mass or an accuracy
// show that creation refuses such a value instead of letting it through.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is positive, so the cases with an infinite central mass or step show that a sign test
// alone does not get a value accepted.
const double Inf = std::numeric_limits<double>::infinity();

// Creation parameters with bodies made to fit: a central body of mass m0,
// bodies of m_body (1e-3) along the x axis, encounter radii of 0.1 when with_renc is
// set, and the Jacobi indices given unless there are none.
struct Params : InitParams {
    // create gives body 0 the mass m0 and every other body m_body, LWPs and ZWPs included.
    double m0 = 1.0, m_body = 1e-3;
    // When set, every body gets the encounter radius 0.1. When clear, renc stays null, which lets
    // the "encounters without radii" refusal happen.
    bool with_renc = false;
    // An empty list passes a null jacindex, so zrv_init keeps its own default order.
    std::vector<int32_t> jacobi_indices;
    // NH = 3 gives two HWPs besides the central body. The positive accuracy means ODE cases (integ
    // 1 or 2) are refused only for their own fault, unless a case clears or negates it.
    Params()
    {
        NH = 3;
        accuracy = 1e-12;
    }
};

// Builds bodies that fit the counts in p, then passes everything else of p unchanged. The vectors
// are filled fresh on each call, so a case's Params only describes the system.
zrv_system* create(const Params& p)
{
    // Negative NL or NZ count as zero, and the total is at least 1, so a case that passes -1 or NH
    // = 0 still gets arrays to point at. For example, NH = 3 and NL = -1 gives n = 3, and NH = 0
    // gives n = 1.
    int n = std::max(p.NH + std::max(p.NL, 0) + std::max(p.NZ, 0), 1);
    std::vector<double> x(3 * n), v(3 * n), m(n, p.m_body), renc(n, 0.1);
    // Body i sits at (i, 0, 0) with speed 1/sqrt(i) along y, the circular speed about a unit
    // central mass. For i = 4, x = 4 and vy = 0.5. Body 0 stays at rest at the origin.
    for (int i = 1; i < n; i++) {
        x[3 * i] = i;
        v[3 * i + 1] = 1.0 / std::sqrt((double)i);
    }
    m[0] = p.m0;
    InitParams q = p;
    q.x = x.data();
    q.v = v.data();
    q.m = m.data();
    q.jacindex = p.jacobi_indices.empty() ? nullptr : p.jacobi_indices.data();
    q.renc = p.with_renc ? renc.data() : nullptr;
    return init_system(q);
}

// A refusal case: its label, the parameters, and the exact text expected on the error stream.
struct Refusal {
    const char* name;
    Params p;
    const char* message;
};

// Applies one edit to default Params. A capture-free lambda converts to this function pointer, so
// each table entry stays a plain aggregate built in one expression.
Params with(void (*edit)(Params&))
{
    Params p;
    edit(p);
    return p;
}

// The order of the table matters where two faults meet. "no HWPs comes first" shows that the NH
// check precedes the NL check, and the message names only the first fault.
TEST(Init, RefusalsPrintTheirMessageAndYieldNoSystem)
{
    const Refusal cases[] = {
        {"no HWPs", with([](Params& p) { p.NH = 0; }),
         "Zoravy Error: NH >= 1 required in zrv_init().\n"},
        {"no HWPs comes first", with([](Params& p) { p.NH = 0; p.NL = -1; }),
         "Zoravy Error: NH >= 1 required in zrv_init().\n"},
        {"negative LWPs", with([](Params& p) { p.NL = -1; }),
         "Zoravy Error: NL >= 0 required in zrv_init().\n"},
        {"negative ZWPs", with([](Params& p) { p.NZ = -1; }),
         "Zoravy Error: NZ >= 0 required in zrv_init().\n"},
        {"ODE with Jacobi", with([](Params& p) { p.integ = 1; p.hopts = ZRV_HOPT_JACOBI; }),
         "Zoravy Error: Jacobi coordinates not supported with ODE integrations.\n"},
        {"Bulirsch-Stoer with pruning", with([](Params& p) { p.integ = 1; p.prune = 1; }),
         "Zoravy Error: PruneCollisions not supported with ODE integrations.\n"},
        {"Runge-Kutta with pruning", with([](Params& p) { p.integ = 2; p.prune = 1; }),
         "Zoravy Error: PruneCollisions not supported with ODE integrations.\n"},
        {"coordinates 3", with([](Params& p) { p.hopts = ZRV_HOPT_COORDS; }),
         "Zoravy Error: HWP coordinates not implemented in zrv_init().\n"},
        {"modified Jacobi", with([](Params& p) { p.hopts = ZRV_HOPT_JACOBI | ZRV_HOPT_MODIFIED; }),
         "Zoravy Error: HWP coordinates not implemented in zrv_init().\n"},
        {"barycentric", with([](Params& p) { p.hopts = 0; }),
         "Zoravy Error: HWP coordinates not implemented in zrv_init().\n"},
        {"ZWP mode 2", with([](Params& p) { p.NZ = 1; p.zopts = 2; }),
         "Zoravy Error: ZWP coordinates not implemented in zrv_init().\n"},
        {"Drift-Kick with encounters", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK; p.enc = 1; p.with_renc = true; }),
         "Zoravy Error: Must use Kick_Drift when enc active in zrv_init().\n"},
        {"fourth order with encounters", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4; p.enc = 1; p.with_renc = true; }),
         "Zoravy Error: Must use Order2 when enc active in zrv_init().\n"},
        {"fourth order with encounters and an LWP beside fixed HWPs",
         with([](Params& p) { p.hopts = ZRV_HOPT_JACOBI | ZRV_HOPT_ORDER4; p.enc = 1; p.with_renc = true; p.fixH = 1; p.NL = 1; }),
         "Zoravy Error: Must use Order2 when enc active in zrv_init().\n"},
        {"ZWPs with zero product of steps", with([](Params& p) { p.NZ = 1; p.dzZ = 0; }),
         "Zoravy Error: dzH*dzZ>0 required in zrv_init().\n"},
        {"ZWPs with NaN step", with([](Params& p) { p.NZ = 1; p.dzZ = NaN; }),
         "Zoravy Error: dzH*dzZ>0 required in zrv_init().\n"},
        {"encounters without radii", with([](Params& p) { p.enc = 1; }),
         "Zoravy Error: renc[] required when enc active in zrv_init().\n"},
        {"Ltype 2", with([](Params& p) { p.Ltype = 2; }),
         "Zoravy Error: Invalid Ltype in zrv_init().\n"},
        {"Ltype -1", with([](Params& p) { p.Ltype = -1; }),
         "Zoravy Error: Invalid Ltype in zrv_init().\n"},
        {"LWPs and ZWPs with encounters", with([](Params& p) { p.NL = 1; p.NZ = 1; p.enc = 1; p.with_renc = true; }),
         "Zoravy Error: Only LWPs *or* ZWPs allowed when enc active in zrv_init().\n"},
        {"zero central mass", with([](Params& p) { p.m0 = 0; }),
         "Zoravy Error: Central mass must be positive and finite in zrv_init().\n"},
        {"negative central mass", with([](Params& p) { p.m0 = -1; }),
         "Zoravy Error: Central mass must be positive and finite in zrv_init().\n"},
        {"NaN central mass", with([](Params& p) { p.m0 = NaN; }),
         "Zoravy Error: Central mass must be positive and finite in zrv_init().\n"},
        {"infinite central mass", with([](Params& p) { p.m0 = Inf; }),
         "Zoravy Error: Central mass must be positive and finite in zrv_init().\n"},
        {"negative body mass", with([](Params& p) { p.m_body = -1e-3; }),
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n"},
        {"NaN body mass", with([](Params& p) { p.m_body = NaN; }),
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n"},
        // Each mass finite, their sum (G = 1) or G times it not.
        {"masses whose sum overflows", with([](Params& p) { p.m0 = 1e308; p.m_body = 1e308; }),
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n"},
        {"a central mass that overflows with the bodies'",
         with([](Params& p) { p.m0 = 1.7e308; p.m_body = 1e307; p.NH = 2; }),
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n"},
        {"G times the masses overflows", with([](Params& p) { p.G = 1e10; p.m_body = 1e300; }),
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n"},
        {"NaN step", with([](Params& p) { p.dzH = NaN; }),
         "Zoravy Error: Step size must be finite in zrv_init().\n"},
        {"infinite step", with([](Params& p) { p.dzH = -Inf; }),
         "Zoravy Error: Step size must be finite in zrv_init().\n"},
        {"Bulirsch-Stoer accuracy 0", with([](Params& p) { p.integ = 1; p.accuracy = 0; }),
         "Zoravy Error: ODE accuracy must be positive in zrv_init().\n"},
        {"Runge-Kutta accuracy below 0", with([](Params& p) { p.integ = 2; p.accuracy = -1e-12; }),
         "Zoravy Error: ODE accuracy must be positive in zrv_init().\n"},
        {"NaN accuracy", with([](Params& p) { p.integ = 1; p.accuracy = NaN; }),
         "Zoravy Error: ODE accuracy must be positive in zrv_init().\n"},
        {"corrector word 0x180", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_CORR2 | ZRV_HOPT_CORR4; }),
         "Zoravy Error: Corrector not implemented in zrv_init().\n"},
        {"corrector word 0x280", with([](Params& p) { p.hopts = ZRV_HOPT_JACOBI | ZRV_HOPT_CORR2 | ZRV_HOPT_CORR6; }),
         "Zoravy Error: Corrector not implemented in zrv_init().\n"},
        {"corrector word 0x300", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK | ZRV_HOPT_CORR4 | ZRV_HOPT_CORR6; }),
         "Zoravy Error: Corrector not implemented in zrv_init().\n"},
        {"duplicate Jacobi index", with([](Params& p) { p.NH = 4; p.jacobi_indices = {0, 1, 1, 2}; }),
         "Zoravy Error: Invalid jindex[] in create_imap().\n"},
        {"zero Jacobi index", with([](Params& p) { p.NH = 3; p.jacobi_indices = {0, 0, 1}; }),
         "Zoravy Error: Invalid jindex[] in create_imap().\n"},
    };
    // Each creation runs in its own child process, so the printed message can be captured whole
    // and one case cannot disturb the next.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = run_in_child([&] {
            zrv_system* sys = create(c.p);
            // Exit status 0 means creation returned no system, and 3 means it returned one. The
            // system made in that second case ends with the child.
            std::exit(sys == nullptr ? 0 : 3);
        });
        // The exit check comes first, so that status and err are only compared for a child that
        // finished through exit.
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << "a system was created";
        EXPECT_EQ(r.err, c.message);
    }
}

// Inputs next to the refusals that must still yield a system. A step of zero is allowed where NaN
// and infinity are not. Fourth order with encounters passes when no HWP pair can form: only one
// HWP, only fixed HWPs, LWPs with just the central body, or an ODE run.
TEST(Init, AcceptedEdgeCases)
{
    struct Case { const char* name; Params p; };
    const Case cases[] = {
        {"Kick-Drift words with corrector 0x80 and 0x380", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_CORR_TRUE; })},
        {"Drift-Kick with two HWPs", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK; p.NH = 2; })},
        {"LWPs in Jacobi coordinates", with([](Params& p) { p.hopts = ZRV_HOPT_JACOBI; p.NL = 2; })},
        {"zero step", with([](Params& p) { p.dzH = 0; })},
        // Fourth order with encounters where no pair can form.
        {"fourth order, encounters, one HWP", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4; p.NH = 2; p.enc = 1; p.with_renc = true; })},
        {"fourth order, encounters, only fixed HWPs", with([](Params& p) { p.hopts = ZRV_HOPT_JACOBI | ZRV_HOPT_ORDER4; p.fixH = 1; p.enc = 1; p.with_renc = true; })},
        {"fourth order, encounters, LWPs without HWPs", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4; p.NH = 1; p.NL = 2; p.enc = 1; p.with_renc = true; })},
        {"fourth order, encounters, ODE run", with([](Params& p) { p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4; p.integ = 1; p.enc = 1; p.with_renc = true; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = create(c.p);
        EXPECT_NE(sys, nullptr);
        zrv_free(sys);
    }
}

// create_imap sorts the bodies after the first by their Jacobi index. Only the relative order
// counts. For {0, 5, 9, 7}, index 5 is body 1, 7 is body 3 and 9 is body 2, giving {0, 1, 3, 2}.
// The return value 0 marks success.
TEST(Init, JacobiOrderFromIndices)
{
    struct Case { std::vector<int32_t> jacindex; std::vector<int32_t> imap; };
    const Case cases[] = {
        {{0, 3, 1, 2}, {0, 2, 3, 1}},
        {{0, 5, 9, 7}, {0, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        // Filled with -1 so that an entry create_imap leaves unwritten shows up in the comparison.
        std::vector<int32_t> imap(4, -1);
        ASSERT_EQ(create_imap(imap.data(), c.jacindex.data(), 4), 0);
        EXPECT_EQ(imap, c.imap);
    }
    // Default order: the central body, the LWPs from last to first, then
    // the other HWPs.
    Params p;
    // N = 5: bodies 0 to 2 are HWPs and 3 to 4 are LWPs, so the expected order puts body 4 before
    // body 3.
    p.NH = 3;
    p.NL = 2;
    p.hopts = ZRV_HOPT_JACOBI;
    zrv_system* sys = create(p);
    ASSERT_NE(sys, nullptr);
    std::vector<int32_t> order(sys->imap, sys->imap + 5);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 4, 3, 1, 2}));
    zrv_free(sys);
}

// Checks the values creation derives rather than copies. An Order2 corrector bit of 0x80 becomes
// 0x100. A negative fixH of -7 is stored as -1. With no ZWPs, tab_rows is -1, where a system with
// ZWPs starts at 0. With no encounters, capture radii or ZWPs, their pointers stay null.
TEST(Init, DerivedSettingsAndLayout)
{
    Params p;
    p.hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4 | ZRV_HOPT_CORR2;  // Order4 raises an Order2 corrector
    p.fixH = -7;
    p.NL = 1;
    zrv_system* sys = create(p);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->hopts & 0x380u, 0x100u);
    EXPECT_EQ(sys->fixH, -1);
    EXPECT_EQ(sys->pool_capacity, 32);
    EXPECT_EQ(sys->tab_rows, -1);
    EXPECT_EQ(sys->tab_tol, 1.0);
    EXPECT_EQ(sys->rcapt, nullptr);
    EXPECT_EQ(sys->renc, nullptr);
    EXPECT_EQ(sys->enc_flags, nullptr);
    EXPECT_EQ(sys->zwp_t, nullptr);
    EXPECT_EQ(sys->htab_x, nullptr);
    // 69 N doubles, the last of them inv_eta.
    EXPECT_EQ(sys->inv_eta + sys->N, sys->block + 69 * sys->N);
    // The eight state arrays take 3 N doubles each, state[0].x first, which puts the work vectors
    // from 24 N on.
    EXPECT_EQ(sys->state[0].v, sys->block + 3 * sys->N);
    // The work vectors after the eight state arrays, in the order that
    // saves hold them.
    const int order[ZRV_WORK_VECTORS] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11};
    for (int k = 0; k < ZRV_WORK_VECTORS; k++)
        EXPECT_EQ(sys->work[order[k]], sys->block + (24 + 3 * k) * sys->N) << order[k];
    zrv_free(sys);
}

TEST(Init, ExtraCentralMass)
{
    // m0 = 2, m1 + m2 = 0.004, DeltaM negative: the extra central mass is
    // that of the HWPs, so that G m0 (1 + dM) = G (m0 + 0.004): dM = 0.002.
    std::vector<double> x = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    std::vector<double> v = {0, 0, 0, 0, 1, 0, 0, 0.7, 0};
    std::vector<double> m = {2.0, 0.003, 0.001};
    InitParams p;
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NH = 3;
    // A negative DeltaM asks for the HWPs' own mass to be used as the extra mass, rather than
    // giving a value.
    p.DeltaM = -1.0;
    p.dzH = p.dzZ = 0.1;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    EXPECT_DOUBLE_EQ(sys->dM, 0.002);
    zrv_free(sys);
    // A given extra mass, relative to the central mass.
    p.DeltaM = 0.5;
    sys = init_system(p);
    EXPECT_DOUBLE_EQ(sys->dM, 0.25);
    zrv_free(sys);
    // An LWP of 0.5 adds nothing to the HWPs' mass.
    x.insert(x.end(), {3, 0, 0});
    v.insert(v.end(), {0, 0.6, 0});
    m.push_back(0.5);
    // insert and push_back may reallocate, so the pointers are taken again before the next
    // creation.
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NL = 1;
    p.DeltaM = -1.0;
    sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    EXPECT_DOUBLE_EQ(sys->dM, 0.002);
    zrv_free(sys);
}

// ZWPs weigh nothing, whatever mass their lines give: the interior masses of
// the Jacobi order leave them out, as pruning and restores recompute them.
TEST(Init, ZwpsAddNoInteriorMass)
{
    std::vector<double> x = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    std::vector<double> v = {0, 0, 0, 0, 1, 0, 0, 0.7, 0, 0, 0.6, 0};
    // The fourth body's line gives 0.5, yet as a ZWP it is stored with mass 0.
    std::vector<double> m = {1.0, 0.003, 0.001, 0.5};
    InitParams p;
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NH = 3;
    p.NZ = 1;
    p.hopts = ZRV_HOPT_JACOBI;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->m[3], 0.0);
    // eta[3] sums the HWPs after the central body, in that order (0.003 + 0.001), so exact
    // equality holds. inv_eta[3] adds m0 = 1 before inverting, and the ZWP's 0.5 appears in
    // neither.
    EXPECT_EQ(sys->eta[3], 0.003 + 0.001);
    EXPECT_EQ(sys->inv_eta[3], 1.0 / (1.0 + (0.003 + 0.001)));
    zrv_free(sys);
}

// The two short creation functions hand every parameter to zrv_init in its
// place: each value is distinct, so that two parameters exchanged show.
void hook_f(double*, double, const double*, const double*, int32_t, int32_t, double, zrv_system*) {}
void hook_s(double*, double, const double*, const double*, int32_t, int32_t, double, zrv_system*) {}
void hook_d(double*, double*, double, const double*, const double*, const double*, int32_t,
            int32_t, double, zrv_system*) {}
int32_t force(double*, double*, double, const double*, const double*, const double*, int32_t,
              int32_t, zrv_system*) { return 0; }
double energy(double, const double*, const double*, const double*, int32_t, zrv_system*) { return 0; }

TEST(Init, ShortCreationFunctionsPassEveryParameter)
{
    // The central body, two HWPs, an LWP and a ZWP.
    std::vector<double> x(15), v(15);
    for (int i = 1; i < 5; i++) {
        x[3 * i] = 1.0 + i;
        v[3 * i + 1] = 0.5 / i;
    }
    std::vector<double> m = {2.0, 1e-3, 2e-3, 3e-4, 0.0};
    std::vector<int32_t> idtag = {10, 11, 12, 13, 14}, jacindex = {0, 2, 1, 3, 4};
    std::vector<double> rcapt = {0, 0.01, 0.02, 0.03, 0.04};
    // The argument order here is t0, bodies, idtag, jacindex, NH 3, NL 1, NZ 1, Ltype 1, fixH 0,
    // enc 0, prune 1, no renc, rcapt, G, c, munit_inv, J2, J4, J6, obl_radius, DeltaM 0.25, dzH
    // 0.5, dzZ 0.125, hopts 2, zopts 0, three hooks, energy, 4 threads.
    zrv_system* sys = zrv_init_symplectic(7.0, x.data(), v.data(), m.data(), idtag.data(),
                                          jacindex.data(), 3, 1, 1, 1, 0, 0, 1, nullptr,
                                          rcapt.data(), 0.9, 123.0, 2.0, 1e-3, 2e-4, 3e-5, 0.01,
                                          0.25, 0.5, 0.125, 2, 0, hook_f, hook_s, hook_d, energy,
                                          4);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->t0, 7.0);
    EXPECT_EQ(sys->NH, 3);
    // NM counts HWPs and LWPs (3 + 1), and N adds the ZWP, giving 5.
    EXPECT_EQ(sys->NM, 4);
    EXPECT_EQ(sys->N, 5);
    EXPECT_EQ(sys->Ltype, 1);
    EXPECT_EQ(sys->fixH, 0);
    EXPECT_EQ(sys->enc, 0);
    EXPECT_EQ(sys->prune, 1);
    EXPECT_EQ(std::vector<int32_t>(sys->idtag, sys->idtag + 5), idtag);
    EXPECT_EQ(std::vector<int32_t>(sys->jindex, sys->jindex + 5), jacindex);
    EXPECT_EQ(sys->G, 0.9);
    EXPECT_EQ(sys->c, 123.0);
    EXPECT_EQ(sys->munit_inv, 2.0);
    EXPECT_EQ(sys->J2, 1e-3);
    EXPECT_EQ(sys->J4, 2e-4);
    EXPECT_EQ(sys->J6, 3e-5);
    EXPECT_EQ(sys->obl_radius, 0.01);
    // DeltaM 0.25 is divided by the central mass 2.
    EXPECT_EQ(sys->dM, 0.25 / 2.0);
    EXPECT_EQ(sys->dzH, 0.5);
    EXPECT_EQ(sys->dzZ, 0.125);
    // This function takes no accuracy, integ or extra force, so they are stored as 0, 0 and null.
    EXPECT_EQ(sys->accuracy, 0.0);
    EXPECT_EQ(sys->integ, 0);
    // The hopts argument 2 selects Jacobi coordinates, the same value that jacindex orders.
    EXPECT_EQ(sys->hopts & ZRV_HOPT_COORDS, (uint32_t)ZRV_HOPT_JACOBI);
    EXPECT_EQ(sys->zopts, 0u);
    EXPECT_EQ(sys->hookF, hook_f);
    EXPECT_EQ(sys->hookS, hook_s);
    EXPECT_EQ(sys->hookD, hook_d);
    EXPECT_EQ(sys->extra_force, nullptr);
    EXPECT_EQ(sys->extra_energy, energy);
    zrv_free(sys);

    // The ODE function takes no jacindex, renc, DeltaM, hooks or separate dzZ. The following
    // checks show dM as 0, dzZ equal to dzH, and hookF as null.
    sys = zrv_init_ode(7.0, x.data(), v.data(), m.data(), idtag.data(), 3, 1, 1, 1, 0, 0,
                       rcapt.data(), 0.9, 123.0, 2.0, 1e-3, 2e-4, 3e-5, 0.01, 0.5, 1e-9, 2, 1,
                       force, energy, 4);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->t0, 7.0);
    EXPECT_EQ(sys->NH, 3);
    EXPECT_EQ(sys->NM, 4);
    EXPECT_EQ(sys->N, 5);
    EXPECT_EQ(sys->Ltype, 1);
    EXPECT_EQ(std::vector<int32_t>(sys->idtag, sys->idtag + 5), idtag);
    EXPECT_EQ(sys->G, 0.9);
    EXPECT_EQ(sys->c, 123.0);
    EXPECT_EQ(sys->munit_inv, 2.0);
    EXPECT_EQ(sys->J2, 1e-3);
    EXPECT_EQ(sys->J4, 2e-4);
    EXPECT_EQ(sys->J6, 3e-5);
    EXPECT_EQ(sys->obl_radius, 0.01);
    EXPECT_EQ(sys->dM, 0.0);
    EXPECT_EQ(sys->dzH, 0.5);
    EXPECT_EQ(sys->dzZ, 0.5);
    EXPECT_EQ(sys->accuracy, 1e-9);
    EXPECT_EQ(sys->integ, 2);
    // prune is not given here, and is stored as 0 as ODE runs require.
    EXPECT_EQ(sys->prune, 0);
    EXPECT_EQ(sys->hookF, nullptr);
    EXPECT_EQ(sys->extra_force, force);
    EXPECT_EQ(sys->extra_energy, energy);
    zrv_free(sys);
}

}  // namespace
