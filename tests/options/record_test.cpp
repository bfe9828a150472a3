// The options record: blank values, the defaults of zrv_fill_options and its
// "ZRV Syntax Error" reports, over records built in code.
#include "options/options.h"
#include "child_process.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// A record as the option reader leaves it for a complete small run: one HWP
// line besides the implicit central body, Cartesian input, all units.
zrv_options complete_record()
{
    zrv_options o;
    zrv_blank_options(&o);
    // Mass first, then three position and three velocity components; mass_col 0 and cartesian 1
    // agree with this order.
    const int32_t order[] = {tag_Mass, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3};
    std::memcpy(o.InputOrder, order, sizeof order);
    o.InputOrder_n = 7;
    o.cartesian = 1;
    o.mass_col = 0;
    // One HWP line. With the implicit central body, the fill gives NHWPs and N of 2.
    o.HWP_lines = 1;
    // Every required step, mass and unit is given, so each report case below trips only the check
    // its change breaks.
    o.StepSize = 0.01;
    o.M = 1.0;
    o.AngleUnit = 1.0;
    o.MassUnit = 1.0;
    o.LengthUnit = 1.0;
    o.TimeUnit = 1.0;
    return o;
}

char* owned(const char* text)
{
    // A heap copy, because zrv_free_options releases the string fields and sets them to null.
    char* s = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(s, text);
    return s;
}

TEST(BlankOptions, MarkersAndFree)
{
    uint64_t bits;
    // The marker is checked by its exact bits, read through memcpy.
    std::memcpy(&bits, &unset_double, sizeof bits);
    EXPECT_EQ(bits, 0x81ec49af0b9a88e6u);
    EXPECT_EQ(unset_int, -2147481664);

    zrv_options o;
    // Filling with 0x5a first shows that blanking itself writes each checked field, not leftover
    // zeros.
    std::memset(&o, 0x5a, sizeof o);
    zrv_blank_options(&o);
    EXPECT_EQ(o.Integrator, tag_unset);
    // Some fields are not blank after blanking: hopts holds Jacobi, zopts barycentric, accuracy
    // 1e-12 and ParticleType HWP.
    EXPECT_EQ(o.hopts, (uint32_t)ZRV_HOPT_JACOBI);
    EXPECT_EQ(o.zopts, (uint32_t)ZRV_ZOPT_BARYCENTRIC);
    EXPECT_EQ(o.accuracy, 1e-12);
    EXPECT_EQ(o.ParticleType, tag_HWP);
    EXPECT_EQ(o.InputCoord, coord_unset);
    EXPECT_EQ(o.StateCoord, coord_unset);
    // These checks show the arrays are blanked far past their first slots.
    EXPECT_EQ(o.InputOrder[31], tag_unset);
    EXPECT_EQ(o.ThreadTiming[3], unset_int);
    EXPECT_EQ(o.Tfinal, unset_double);
    EXPECT_EQ(o.data, nullptr);
    EXPECT_EQ(o.EnergyFile, nullptr);

    // Heap values give the free something to release, and afterwards the pointers must be null.
    o.OutputFiles = owned("out%d");
    o.data = static_cast<double*>(std::malloc(7 * sizeof(double)));
    zrv_free_options(&o);
    EXPECT_EQ(o.OutputFiles, nullptr);
    EXPECT_EQ(o.data, nullptr);
    zrv_free_options(&o);  // a second free is harmless
}

// A change to the complete record, with the exact report zrv_fill_options prints when it refuses
// the record.
struct ReportCase {
    const char* name;
    std::function<void(zrv_options*)> change;
    const char* expected;  // standard error of the refusing process
};

TEST(FillOptions, ReportsOfIncompleteRuns)
{
    const ReportCase cases[] = {
        {"no TimeUnit and no StepSize: the later is named",
         [](zrv_options* o) {
             o->TimeUnit = unset_double;
             o->StepSize = unset_double;
         },
         "ZRV Syntax Error: Required option not defined. [TimeUnit]\n"},
        {"no central mass",
         [](zrv_options* o) { o->M = unset_double; },
         "ZRV Syntax Error: Required option not defined. [M]\n"},
        {"OblateJ4 without OblateRadius",
         [](zrv_options* o) { o->OblateJ4 = 1e-6; },
         "ZRV Syntax Error: Required option not defined. [OblateRadius]\n"},
        {"no InputOrder",
         [](zrv_options* o) { o->InputOrder_n = unset_int; },
         "ZRV Syntax Error: Required option not defined. [InputOrder]\n"},
        {"NHWPs 3 with one HWP line and an implicit central body",
         [](zrv_options* o) { o->NHWPs = 3; },
         "ZRV Syntax Error: Too few particles. [HWP]\n"},
        {"NZWPs 2 with one ZWP line",
         [](zrv_options* o) {
             o->NZWPs = 2;
             o->ZWP_lines = 1;
         },
         "ZRV Syntax Error: Too few particles. [ZWP]\n"},
        {"N 1 given",
         [](zrv_options* o) { o->N = 1; },
         "ZRV Syntax Error: Too few particles. [N]\n"},
        {"N below the rows of the classes",
         [](zrv_options* o) {
             // N 2 is below the three rows: the implicit central body, the HWP line and the LWP
             // line.
             o->N = 2;
             o->NLWPs = 1;
             o->LWP_lines = 1;
         },
         "ZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n"},
        {"N Automatic with counts whose sum passes the largest int",
         [](zrv_options* o) {
             // N -1 means Automatic, so the counts are summed. 2 + 2147483647 would pass the
             // largest int, and the report names NZWPs.
             o->N = -1;
             o->NHWPs = 2;
             o->NZWPs = 2147483647;
         },
         "ZRV Syntax Error: Too many particles. [NZWPs]\n"},
        {"more HWP lines than NHWPs",
         [](zrv_options* o) {
             o->NHWPs = 2;
             o->HWP_lines = 3;
         },
         "ZRV Syntax Error: Too many particles. [HWP]\n"},
        {"Encounters without EncRadius among the input columns",
         [](zrv_options* o) { o->Encounters = 1; },
         "ZRV Syntax Error: Required option not defined. [EncRadius]\n"},
        {"StateFiles without StateCoord",
         [](zrv_options* o) {
             // Tfinal is given because file options are only checked when Tfinal is set, as the
             // last DefaultsTable case shows.
             o->Tfinal = 10.0;
             o->StateFiles = owned("state%d");
             o->StateInterval = 1.0;
             o->StateOrder_n = 1;
         },
         "ZRV Syntax Error: Required option not defined. [StateCoord]\n"},
        {"EnergyFile without EnergyInterval",
         [](zrv_options* o) {
             // Tfinal again enables the file checks, so the missing EnergyInterval is found.
             o->Tfinal = 10.0;
             o->EnergyFile = owned("energy");
         },
         "ZRV Syntax Error: Required option not defined. [EnergyInterval]\n"},
        {"an LWP with a Jacobi index out of range",
         [](zrv_options* o) {
             // Rows: 0 central (implicit), 1 HWP, 2 LWP; N = 3.
             o->LWP_lines = 1;
             // The HWP row's index 2 is in range. The LWP row gets 3, which equals N = 3 and
             // breaks 0 <= JacIndex < N. capacity matches the 16 allocated slots.
             o->jindex_col = 7;
             o->capacity = 16;
             o->jindex = static_cast<int32_t*>(std::calloc(16, sizeof(int32_t)));
             o->jindex[1] = 2;
             o->jindex[2] = 3;
         },
         "ZRV Syntax Error: 0 <= JacIndex < N required.. [LWP]\n"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill exits on these reports, so each runs in a child. An empty standard output shows
        // nothing was printed before the report.
        ChildResult r = run_in_child([&] {
            zrv_options o = complete_record();
            c.change(&o);
            zrv_fill_options(&o);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.expected);
        EXPECT_EQ(r.out, "");
    }
}

TEST(FillOptions, DefaultsOfACompleteRun)
{
    zrv_options o = complete_record();
    o.Corrector = tag_Corrector;
    o.hopts |= ZRV_HOPT_CORR4;  // Corrector: Order4, and no IntegCoord statement
    // zopts gets the bit too, to show the fill clears zopts when IntegCoordZWPs is not given.
    o.zopts |= ZRV_HOPT_CORR4;
    zrv_fill_options(&o);
    EXPECT_EQ(o.Integrator, tag_Symplectic);
    EXPECT_EQ(o.integ, 0);
    EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_CORR4 | ZRV_HOPT_JACOBI));  // keeps the corrector
    EXPECT_EQ(o.zopts, 0u);  // no IntegCoordZWPs: no ZWP corrector
    EXPECT_EQ(o.Corrector, tag_Corrector);
    EXPECT_EQ(o.NHWPs, 2);       // the line and the implicit central body
    EXPECT_EQ(o.NLWPs, 0);
    EXPECT_EQ(o.NZWPs, 0);
    EXPECT_EQ(o.N, 2);
    // StepSizeZWPs takes the StepSize of 0.01 when unset.
    EXPECT_EQ(o.StepSizeZWPs, 0.01);
    EXPECT_EQ(o.DeltaM, 0.0);

    // A reversed corrector keeps its Reverse bit with the default coordinates.
    zrv_options r = complete_record();
    r.Corrector = tag_Corrector;
    r.hopts |= ZRV_HOPT_CORR_TRUE | ZRV_HOPT_REVERSE;  // Corrector: True Reverse
    zrv_fill_options(&r);
    EXPECT_EQ(r.hopts, (uint32_t)(ZRV_HOPT_CORR_TRUE | ZRV_HOPT_REVERSE | ZRV_HOPT_JACOBI));
    // The checks from here on read the first filled record, o.
    EXPECT_EQ(o.OblateRadius, 0.0);
    EXPECT_EQ(o.OblateJ2, 0.0);
    EXPECT_EQ(o.OblateJ4, 0.0);
    EXPECT_EQ(o.OblateJ6, 0.0);
    EXPECT_EQ(o.InputCoord, 1);
    EXPECT_EQ(o.Tinitial, 0.0);
    EXPECT_EQ(o.Threads, 1);
    EXPECT_EQ(o.ThreadTiming[0], 3);
    EXPECT_EQ(o.ThreadTiming[1], 500);
    EXPECT_EQ(o.ThreadTiming[2], 25);
    EXPECT_EQ(o.ThreadTiming[3], 250);
    EXPECT_EQ(o.PostNewtonian, 0);
    EXPECT_EQ(o.Encounters, 0);
    EXPECT_EQ(o.Tfinal, unset_double);
}

// Save files every step with the given SaveLimit (unset_double: none).
void with_saves(zrv_options* o, double limit)
{
    // Tfinal enables the save checks, and SaveInterval is given, so SaveLimit is the only value in
    // question.
    o->Tfinal = 1.0;
    o->SaveFiles = owned("save");
    o->SaveInterval = 1.0;
    o->SaveLimit = limit;
}

// A change to the complete record, then checks on the record after the fill.
struct DefaultCase {
    const char* name;
    std::function<void(zrv_options*)> change;
    std::function<void(const zrv_options&)> check;
};

TEST(FillOptions, DefaultsTable)
{
    // Each case changes one thing and checks the defaults the fill gives. SaveLimit is rounded
    // down but kept at least 1, so 0.5 gives 1 and 7.9 gives 7, while an unset limit becomes 1e6.
    const DefaultCase cases[] = {
        {"no particle line: integration defaults are not applied",
         [](zrv_options* o) {
             // Without a particle line the fill applies no integration defaults and does not
             // report the missing TimeUnit.
             o->HWP_lines = 0;
             o->TimeUnit = unset_double;
         },
         [](const zrv_options& o) {
             EXPECT_EQ(o.Integrator, tag_unset);
             EXPECT_EQ(o.Tinitial, unset_double);
             EXPECT_EQ(o.N, unset_int);
         }},
        {"N Automatic with one HWP line",
         [](zrv_options* o) { o->N = -1; },
         [](const zrv_options& o) {
             EXPECT_EQ(o.NHWPs, 2);
             EXPECT_EQ(o.N, 2);
         }},
        {"Runge-Kutta integrates in bodycentric coordinates",
         [](zrv_options* o) {
             // Runge-Kutta replaces the default Jacobi bit with the bodycentric one, and integ
             // stays 2.
             o->Integrator = tag_Runge_Kutta;
             o->integ = 2;
         },
         [](const zrv_options& o) {
             EXPECT_EQ(o.hopts, (uint32_t)ZRV_HOPT_BODYCENTRIC);
             EXPECT_EQ(o.integ, 2);
         }},
        {"IntegCoord given: hopts kept",
         [](zrv_options* o) {
             o->IntegCoord = tag_IntegCoord;
             o->hopts = ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED | ZRV_HOPT_ORDER4;
         },
         [](const zrv_options& o) {
             EXPECT_EQ(o.hopts,
                       (uint32_t)(ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED | ZRV_HOPT_ORDER4));
         }},
        {"PostNewtonian sets its bit in both words",
         [](zrv_options* o) {
             // The PN bit joins the default Jacobi bit in hopts and the given regularised bit in
             // zopts.
             o->PostNewtonian = 1;
             o->IntegCoordZWPs = tag_IntegCoordZWPs;
             o->zopts = ZRV_ZOPT_REGULARISED;
         },
         [](const zrv_options& o) {
             EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_PN | ZRV_HOPT_JACOBI));
             EXPECT_EQ(o.zopts, (uint32_t)(ZRV_ZOPT_PN | ZRV_ZOPT_REGULARISED));
         }},
        {"SaveLimit 0.5 becomes 1", [](zrv_options* o) { with_saves(o, 0.5); },
         [](const zrv_options& o) { EXPECT_EQ(o.SaveLimit, 1.0); }},
        {"SaveLimit 7.9 becomes 7", [](zrv_options* o) { with_saves(o, 7.9); },
         [](const zrv_options& o) { EXPECT_EQ(o.SaveLimit, 7.0); }},
        {"no SaveLimit gives a million",
         [](zrv_options* o) { with_saves(o, unset_double); },
         [](const zrv_options& o) { EXPECT_EQ(o.SaveLimit, 1e6); }},
        {"output defaults",
         [](zrv_options* o) {
             // Output defaults: header on, 6 digits, data 0 and all three particle classes. The
             // energy file gets its header on and data 0.
             o->Tfinal = 1.0;
             o->OutputFiles = owned("out%d");
             o->OutputInterval = 1.0;
             o->OutputCoord = 2;
             o->OutputOrder_n = 1;
             o->EnergyFile = owned("energy");
             o->EnergyInterval = 2.0;
         },
         [](const zrv_options& o) {
             EXPECT_EQ(o.OutputHeader, 1);
             EXPECT_EQ(o.OutputDigits, 6);
             EXPECT_EQ(o.OutputData, 0);
             EXPECT_EQ(o.OutputTypes[0], tag_HWPs);
             EXPECT_EQ(o.OutputTypes[1], tag_LWPs);
             EXPECT_EQ(o.OutputTypes[2], tag_ZWPs);
             EXPECT_EQ(o.EnergyHeader, 1);
             EXPECT_EQ(o.EnergyData, 0);
         }},
        {"no Tfinal: output files are not checked",
         [](zrv_options* o) { o->OutputFiles = owned("out%d"); },
         [](const zrv_options& o) { EXPECT_EQ(o.OutputHeader, unset_int); }},
    };
    // Each case starts from a fresh complete record, so its change is seen alone. The fill must
    // return the record it was given.
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_options o = complete_record();
        c.change(&o);
        EXPECT_EQ(zrv_fill_options(&o), &o);
        c.check(o);
        zrv_free_options(&o);
    }
}

}  // namespace
