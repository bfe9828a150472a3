// The keyword handlers through the reader: accepted statements with the
// fields they set and their echo, and the refusals with their re-printed
// statements (array statements carry no file brackets).
#include "option_files.h"
#include "options/options.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// One case of the accepting table: its statements are read in order as one array into one blank
// record, so a later statement sees what the earlier ones set, and check then inspects that
// record.
struct AcceptCase {
    std::vector<const char*> statements;
    std::string echo;  // between the two "#" lines; empty: not checked
    // Runs after the read and before zrv_free_options, so it may look at any field of the record,
    // arrays included.
    std::function<void(const zrv_options&)> check;
};

// Builds an OutputOrder statement with n Mass columns; for n = 2 it returns "OutputOrder: Mass
// Mass". The test uses it with 32 to show that a list of that length is taken whole.
std::string mass_columns(int n)
{
    std::string s = "OutputOrder:";
    for (int k = 0; k < n; k++)
        s += " Mass";
    return s;
}

TEST(KeywordHandlers, AcceptedStatements)
{
    // Only the StepSize case captures this; the other check lambdas capture nothing.
    const double inf = std::numeric_limits<double>::infinity();
    // Kept in a named string for the whole test because its case stores only the c_str() pointer;
    // a pointer into a temporary string would dangle once the table was built.
    const std::string mass32 = mass_columns(32);
    const AcceptCase cases[] = {
        // Abbreviated names and words, in any letter case.
        {{"Tinit = 0", "N = auto", "InputOrder: mass x1 x2 x3 v1 v2 v3"},
         "Tinitial = 0\nN = Automatic\nInputOrder = Mass x1 x2 x3 v1 v2 v3\n",
         [](const zrv_options& o) {
             // "Tinit", "auto" and "mass" show that abbreviated, lower-case names and words are
             // accepted. "auto" for N is stored as -1.
             EXPECT_EQ(o.Tinitial, 0.0);
             EXPECT_EQ(o.N, -1);
             // The seven input columns are counted, the Mass column is found at index 0, and the
             // cartesian flag is expected to be 1 for this position and velocity order.
             EXPECT_EQ(o.InputOrder_n, 7);
             EXPECT_EQ(o.cartesian, 1);
             EXPECT_EQ(o.mass_col, 0);
             EXPECT_EQ(o.InputOrder[6], tag_v3);
         }},
        {{"stepsize = 2", "integcoord: JACOBI"}, "StepSize = 2\nIntegCoord = Jacobi\n",
         [](const zrv_options& o) {
             EXPECT_EQ(o.StepSize, 2.0);
             // hopts is a bit mask of coordinate choices; Jacobi alone must leave exactly its own
             // bit set.
             EXPECT_EQ(o.hopts, (uint32_t)ZRV_HOPT_JACOBI);
         }},
        // Units: prefixes, factors and the sizes in AU, Msun, days, radians.
        {{"LengthUnit: km"}, "LengthUnit = 1000 m\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 6.6845871226705985e-09); }},
        {{"LengthUnit: 1000 m"}, "LengthUnit = 1 m 1000\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 6.6845871226705985e-09); }},
        {{"LengthUnit: kAU"}, "LengthUnit = 1000 AU\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 1000.0); }},
        {{"LengthUnit: pc"}, "LengthUnit = 1 pc\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 206264.8062475004); }},
        {{"TimeUnit: 365.25*d"}, "TimeUnit = 1 d 365.25\n",
         [](const zrv_options& o) { EXPECT_EQ(o.TimeUnit, 365.25); }},
        {{"TimeUnit: yr"}, "TimeUnit = 1 yr\n",
         [](const zrv_options& o) { EXPECT_EQ(o.TimeUnit, 365.25); }},
        {{"TimeUnit: Myr"}, "TimeUnit = 1e+06 yr\n",
         [](const zrv_options& o) { EXPECT_EQ(o.TimeUnit, 365.25e6); }},
        {{"TimeUnit: ms"}, "TimeUnit = 0.001 s\n",
         [](const zrv_options& o) { EXPECT_EQ(o.TimeUnit, 0.001 * (1.0 / 86400)); }},
        {{"MassUnit: 1e-3 Msun"}, "MassUnit = 1 Msun 0.001\n",
         [](const zrv_options& o) { EXPECT_EQ(o.MassUnit, 0.001); }},
        {{"AngleUnit: deg"}, "AngleUnit = 1 deg\n",
         [](const zrv_options& o) { EXPECT_EQ(o.AngleUnit, M_PI / 180); }},
        // Bare value words name their keyword.
        {{"Symplectic"}, "Integrator = Symplectic\n",
         [](const zrv_options& o) {
             // A bare value word selects its keyword. integ is 0 for Symplectic, against 1 for
             // Bulirsch-Stoer and 2 for Runge-Kutta in the cases below.
             EXPECT_EQ(o.Integrator, tag_Symplectic);
             EXPECT_EQ(o.integ, 0);
         }},
        {{"AU"}, "LengthUnit = 1 AU\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 1.0); }},
        {{"1000 m"}, "LengthUnit = 1 m 1000\n",
         [](const zrv_options& o) { EXPECT_EQ(o.LengthUnit, 6.6845871226705985e-09); }},
        {{"Runge-Kutta 1e-9"}, "Integrator = Runge-Kutta 1e-09\n",
         [](const zrv_options& o) {
             EXPECT_EQ(o.integ, 2);
             // A number after the integrator word is its accuracy. The echo prints it in the
             // reader's own number format, as 1e-09, and when it is absent Runge-Kutta gets 1e-12.
             EXPECT_EQ(o.accuracy, 1e-9);
         }},
        // Integrators and coordinates.
        {{"Integrator: Bulirsch-Stoer 1e-10"}, "",
         [](const zrv_options& o) {
             EXPECT_EQ(o.Integrator, tag_Bulirsch_Stoer);
             EXPECT_EQ(o.integ, 1);
             EXPECT_EQ(o.accuracy, 1e-10);
         }},
        {{"Integrator: Runge-Kutta"}, "",
         [](const zrv_options& o) { EXPECT_EQ(o.accuracy, 1e-12); }},
        {{"IntegCoord: Bodycentric Modified Shift-Drift Order4"}, "",
         [](const zrv_options& o) { EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED |
                                                      ZRV_HOPT_SHIFT_DRIFT | ZRV_HOPT_ORDER4)); }},
        {{"IntegCoord: Jac"}, "IntegCoord = Jacobi\n",
         [](const zrv_options& o) { EXPECT_EQ(o.hopts, (uint32_t)ZRV_HOPT_JACOBI); }},
        {{"IntegCoordZWPs: Barycentric Regularized"}, "",
         [](const zrv_options& o) { EXPECT_EQ(o.zopts, (uint32_t)ZRV_ZOPT_REGULARISED); }},
        {{"Corrector: True Reverse"}, "Corrector = True Reverse\n",
         [](const zrv_options& o) {
             // The corrector bits go into both masks, so the same ZRV_HOPT_ values appear in
             // zopts. hopts keeps the Jacobi coordinate bit beside them.
             EXPECT_EQ(o.Corrector, tag_Corrector);
             EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_CORR_TRUE | ZRV_HOPT_REVERSE | ZRV_HOPT_JACOBI));
             EXPECT_EQ(o.zopts, (uint32_t)(ZRV_HOPT_CORR_TRUE | ZRV_HOPT_REVERSE));
         }},
        {{"Corrector: No"}, "",
         [](const zrv_options& o) {
             // "No" still records the Corrector tag, which is what makes a second Corrector
             // statement a multiple definition in the Refusals test.
             EXPECT_EQ(o.Corrector, tag_Corrector);
             EXPECT_EQ(o.hopts, (uint32_t)ZRV_HOPT_JACOBI);
             EXPECT_EQ(o.zopts, (uint32_t)ZRV_ZOPT_BARYCENTRIC);
         }},
        // A coordinate statement after the corrector keeps its kind and its
        // Reverse bit.
        {{"Corrector: Order4 Reverse", "IntegCoord: Bodycentric Drift-Kick",
          "IntegCoordZWPs: Barycentric"},
         "",
         [](const zrv_options& o) {
             // The later coordinate statements set their own coordinate bits but keep CORR4 and
             // REVERSE from the corrector, and Bodycentric Drift-Kick replaces the Jacobi bit seen
             // in the cases above.
             EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_CORR4 | ZRV_HOPT_REVERSE |
                                           ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK));
             EXPECT_EQ(o.zopts, (uint32_t)(ZRV_HOPT_CORR4 | ZRV_HOPT_REVERSE));
         }},
        {{"InputCoord: Jacobi", "OutputCoord: Barycentric", "StateCoord: Bodycentric"}, "",
         [](const zrv_options& o) {
             // In these three fields the coordinate words become numbers: Barycentric 0,
             // Bodycentric 1 and Jacobi 2.
             EXPECT_EQ(o.InputCoord, 2);
             EXPECT_EQ(o.OutputCoord, 0);
             EXPECT_EQ(o.StateCoord, 1);
         }},
        // Counts, digits, steps.
        {{"N = 5.9"}, "N = 5\n", [](const zrv_options& o) { EXPECT_EQ(o.N, 5); }},
        {{"OutputDigits = 0", "StateDigits = 25"}, "OutputDigits = 1\nStateDigits = 20\n",
         [](const zrv_options& o) {
             // Digit counts outside the accepted range are clamped, 0 up to 1 and 25 down to 20,
             // and the echo prints the clamped values rather than the ones written.
             EXPECT_EQ(o.OutputDigits, 1);
             EXPECT_EQ(o.StateDigits, 20);
         }},
        {{"OutputDigits = 7.9"}, "OutputDigits = 7\n",
         [](const zrv_options& o) { EXPECT_EQ(o.OutputDigits, 7); }},
        {{"Tfinal = 100 Steps", "OutputInterval = 365.25"},
         "Tfinal = Steps 100\nOutputInterval = 365.25\n",
         [](const zrv_options& o) {
             // With the word "Steps", Tfinal counts steps: the flag is 1 and the echo puts the
             // word before the number. A plain number, as for OutputInterval, leaves its flag at
             // 0.
             EXPECT_EQ(o.Tfinal, 100.0);
             EXPECT_EQ(o.tfinal_in_steps, 1);
             EXPECT_EQ(o.OutputInterval, 365.25);
             EXPECT_EQ(o.OutputInterval_in_steps, 0);
         }},
        {{"StepSize = inf"}, "StepSize = inf\n",
         [inf](const zrv_options& o) { EXPECT_EQ(o.StepSize, inf); }},
        // Lists and formats.
        {{"OutputTypes: LWPs", "OutputTypes: ZWPs"}, "",
         [](const zrv_options& o) {
             // Two OutputTypes statements add to one list instead of clashing: the second word
             // fills slot 1, and slot 2 stays tag_unset.
             EXPECT_EQ(o.OutputTypes[0], tag_LWPs);
             EXPECT_EQ(o.OutputTypes[1], tag_ZWPs);
             EXPECT_EQ(o.OutputTypes[2], tag_unset);
         }},
        {{"OutputOrder: Time x1 x1"}, "OutputOrder = Time x1 x1\n",
         [](const zrv_options& o) {
             // Repeated column words are allowed in OutputOrder, while a repeated type in
             // OutputTypes is refused as a multiple definition.
             EXPECT_EQ(o.OutputOrder_n, 3);
             EXPECT_EQ(o.OutputOrder[2], tag_x1);
         }},
        {{mass32.c_str()}, "",
         [](const zrv_options& o) { EXPECT_EQ(o.OutputOrder_n, 32); }},
        {{"OutputData: SmartFloat", "StateData: Double", "EnergyData: Float"}, "",
         [](const zrv_options& o) {
             // The data-format words become numbers: Float 1, Double 2, SmartFloat 3.
             EXPECT_EQ(o.OutputData, 3);
             EXPECT_EQ(o.StateData, 2);
             EXPECT_EQ(o.EnergyData, 1);
         }},
        // Booleans and threads.
        {{"PostNewtonian: yes", "TipToe: False", "FixedHWPs: No"}, "",
         [](const zrv_options& o) {
             // Yes and True give 1, No and False give 0, in any letter case.
             EXPECT_EQ(o.PostNewtonian, 1);
             EXPECT_EQ(o.TipToe, 0);
             EXPECT_EQ(o.FixedHWPs, 0);
         }},
        {{"Threads: No"}, "", [](const zrv_options& o) { EXPECT_EQ(o.Threads, 1); }},
        {{"Threads: Yes"}, "", [](const zrv_options& o) { EXPECT_EQ(o.Threads, 0); }},
        {{"Threads = 3.7"}, "", [](const zrv_options& o) { EXPECT_EQ(o.Threads, 3); }},
        {{"ThreadTiming = 3 500.9 25 250"}, "",
         [](const zrv_options& o) {
             // Each timing number is truncated to an int, so 500.9 is stored as 500. All four
             // numbers are required (three are refused).
             EXPECT_EQ(o.ThreadTiming[0], 3);
             EXPECT_EQ(o.ThreadTiming[1], 500);
             EXPECT_EQ(o.ThreadTiming[3], 250);
         }},
        // ParticleType may change any number of times; the last word wins.
        {{"ParticleType: LWPs", "ParticleType: HWPs ZWPs"}, "",
         [](const zrv_options& o) { EXPECT_EQ(o.ParticleType, tag_ZWP); }},
    };
    for (const AcceptCase& c : cases) {
        // The first statement names the case in any failure message.
        SCOPED_TRACE(c.statements[0]);
        // The reader walks the array until a null pointer, so a copy receives the terminator and
        // the case table stays as written.
        std::vector<const char*> lines = c.statements;
        lines.push_back(nullptr);
        zrv_options o;
        // read_array blanks the record before reading, so o needs no setup of its own.
        std::string echo = read_array(&o, lines.data());
        // The echo is framed by two "#" lines. An empty expected echo skips the comparison but
        // still runs the check.
        if (!c.echo.empty()) {
            EXPECT_EQ(echo, "#\n" + c.echo + "#\n");
        }
        c.check(o);
        // Freed after check, because check may read arrays that the record owns.
        zrv_free_options(&o);
    }
}

// A statement list whose last statement the reader refuses; err is the whole stderr expected from
// the child.
struct RefuseCase {
    std::vector<const char*> statements;
    std::string err;
};

// Each expected report is the refused statement after ">" followed by one of these two lines. For
// a multiple definition the statement is re-printed as written; for inconsistent values it is
// rebuilt as "keyword = values".
const std::string inconsistent = "ZRV Syntax Error: Values inconsistent/incomplete.\n";
const std::string multiple = "ZRV Syntax Error: Multiple definition.\n";

TEST(KeywordHandlers, Refusals)
{
    // The rebuilt form shows the values as read: "LengthUnit: 0 m" becomes "1 m 0", "Tfinal =
    // Steps" with no number becomes "Tfinal =", and "3e9" is printed as 3000000000.
    const RefuseCase cases[] = {
        {{"TipToe: Yes", "TipToe: Yes"}, ">TipToe: Yes\n" + multiple},
        {{"Corrector: No", "Corrector: No"}, ">Corrector: No\n" + multiple},
        {{"IntegCoord: Jacobi", "IntegCoord: Jacobi"}, ">IntegCoord: Jacobi\n" + multiple},
        {{"LengthUnit: AU", "AU"}, ">AU\n" + multiple},
        {{"OutputTypes: HWPs HWPs"}, ">OutputTypes: HWPs HWPs\n" + multiple},
        {{"OutputData: Text", "OutputData: Text"}, ">OutputData: Text\n" + multiple},
        {{"InputOrder: Mass x1 x2 x3 v1 v2 v3", "InputOrder: Mass x1 x2 x3 v1 v2 v3"},
         ">InputOrder: Mass x1 x2 x3 v1 v2 v3\n" + multiple},
        {{"Corrector: Order2 Order4"}, ">Corrector = Order2 Order4\n" + inconsistent},
        {{"Corrector: Yes 3"}, ">Corrector = Yes <DBL>\n" + inconsistent},
        {{"Integrator: Symplectic 1e-10"}, ">Integrator = Symplectic 1e-10\n" + inconsistent},
        {{"Integrator: Runge-Kutta -1"}, ">Integrator = Runge-Kutta -1\n" + inconsistent},
        {{"Integrator: Bulirsch-Stoer 0"}, ">Integrator = Bulirsch-Stoer 0\n" + inconsistent},
        {{"Integrator: Runge-Kutta 0"}, ">Integrator = Runge-Kutta 0\n" + inconsistent},
        {{"IntegCoord: Modified Jacobi"}, ">IntegCoord = Modified Jacobi\n" + inconsistent},
        {{"IntegCoord: Jacobi Bodycentric"}, ">IntegCoord = Jacobi Bodycentric\n" + inconsistent},
        {{"IntegCoord: Drift-Kick"},
         ">IntegCoord: Drift-Kick\nZRV Syntax Error: Coordinate system not defined.\n"},
        {{"IntegCoordZWPs: Bodycentric Regularized"},
         ">IntegCoordZWPs = Bodycentric Regularized\n" + inconsistent},
        {{"InputCoord: Barycentric Jacobi"}, ">InputCoord = Barycentric Jacobi\n" + inconsistent},
        {{"ThreadTiming = 3 500 25"}, ">ThreadTiming = 3 500 25\n" + inconsistent},
        {{"N = -1"}, ">N = -1\n" + inconsistent},
        {{"N = 1 2"}, ">N = 1 2\n" + inconsistent},
        {{"Tfinal = Steps"}, ">Tfinal =\n" + inconsistent},
        {{"Tfinal = 1 2"}, ">Tfinal = 1 2\n" + inconsistent},
        {{"EnergyData: 1"}, ">EnergyData = <DBL>\n" + inconsistent},
        {{"OutputData: Text Float"}, ">OutputData = Text Float\n" + inconsistent},
        {{"TipToe: Yes No"}, ">TipToe = Yes No\n" + inconsistent},
        {{"StepSize = 1 2"}, ">StepSize = 1 2\n" + inconsistent},
        {{"ParticleType: HWPs HWPs"}, ">ParticleType = HWPs HWPs\n" + inconsistent},
        {{"Corrector: Order2 Reverse Reverse"}, ">Corrector = Order2 Reverse Reverse\n" + inconsistent},
        {{"OutputTypes: HWPs LWPs 3"}, ">OutputTypes = HWPs LWPs <DBL>\n" + inconsistent},
        {{"OutputOrder: Time 3"}, ">OutputOrder = Time 3\n" + inconsistent},
        {{"LengthUnit: AU pc"}, ">LengthUnit = 1 AU pc\n" + inconsistent},
        // A unit must have a positive finite size.
        {{"LengthUnit: 0 m"}, ">LengthUnit = 1 m 0\n" + inconsistent},
        {{"TimeUnit: -1 d"}, ">TimeUnit = 1 d -1\n" + inconsistent},
        {{"MassUnit: nan Msun"}, ">MassUnit = 1 Msun nan\n" + inconsistent},
        // Numbers that no int holds.
        {{"N = nan"}, ">N = nan\n" + inconsistent},
        {{"NHWPs = inf"}, ">NHWPs = inf\n" + inconsistent},
        {{"NLWPs = 3e9"}, ">NLWPs = 3000000000\n" + inconsistent},
        {{"OutputDigits = nan"}, ">OutputDigits = nan\n" + inconsistent},
        {{"Threads = nan"}, ">Threads = nan\n" + inconsistent},
        {{"Threads = -1e10"}, ">Threads = -10000000000\n" + inconsistent},
        {{"ThreadTiming = 1 2 3 inf"}, ">ThreadTiming = 1 2 3 inf\n" + inconsistent},
        // A NaN is no value of any option.
        {{"Tfinal = nan"}, ">Tfinal = nan\n" + inconsistent},
        {{"EnergyInterval = Steps nan"}, ">EnergyInterval = nan\n" + inconsistent},
        {{"StepSize = -nan"}, ">StepSize = -nan\n" + inconsistent},
    };
    for (const RefuseCase& c : cases) {
        // The last statement is the refused one, so it names the case.
        SCOPED_TRACE(c.statements.back());
        std::vector<const char*> lines = c.statements;
        lines.push_back(nullptr);
        // Run in a child because a refusal ends the process; its exit status and stderr are the
        // only outcome.
        ChildResult r = read_array_in_child(lines.data());
        ASSERT_TRUE(r.exited);
        // Every refusal here must end the process normally with status 1 and print exactly the
        // expected report.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
