// From options to a system: the constants of the declared units, the
// central body, orbital elements converted with their invariants, TipToe,
// the refusals, and zrv_init's own refusals coming through.
#include "option_files.h"
#include "core/core.h"
#include "kepler/kepler.h"
#include "options/options.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// G in AU, Msun and days: the square of the Gaussian gravitational constant.
const double k2 = 0.0002959122082855911;  // AU^3 / (Msun day^2)
// The speed of light in AU per day.
const double c0 = 173.1446326846569;      // AU / day

// The bodycentric state that zrv_init received, caught before it starts the
// integrator.
std::vector<double> caught_x, caught_v;

// Installed as user_setup_hook2 around zrv_opts_init; it copies the system's state into the caught
// vectors before the integrator starts.
int catch_state(zrv_system* sys)
{
    int n = zrv_n(sys);
    // Three components per body; the central body is row 0, so body i lies at offset 3i.
    caught_x.assign(3 * n, 0.0);
    caught_v.assign(3 * n, 0.0);
    calcCoord(caught_x.data(), caught_v.data(), 1, sys);
    return 0;
}

// A system from option statements (the record stays in opts); with catch_it
// the initial bodycentric state lands in caught_x and caught_v.
zrv_system* system_from(zrv_options* opts, const std::vector<std::string>& statements,
                        bool catch_it = false)
{
    // The c_str pointers stay valid because statements outlives the read; the null pointer ends
    // the array for the reader.
    std::vector<const char*> lines;
    for (const std::string& s : statements)
        lines.push_back(s.c_str());
    lines.push_back(nullptr);
    // Blank, read and fill in that order, so zrv_opts_init receives a record with its defaults
    // applied.
    zrv_blank_options(opts);
    zrv_read_option_array(opts, lines.data(), nullptr);
    zrv_fill_options(opts);
    // The hook is set only for this one init and cleared afterwards, so later systems do not
    // overwrite the caught state.
    if (catch_it)
        user_setup_hook2 = catch_state;
    zrv_system* sys = zrv_opts_init(opts, nullptr, nullptr, nullptr, nullptr, nullptr);
    user_setup_hook2 = nullptr;
    return sys;
}

// The energy, angular momentum and inclination of the caught body i agree
// with its elements a, e, incl about gm.
void expect_invariants(int i, double gm, double a, double e, double incl)
{
    const double* x = &caught_x[3 * i];
    const double* v = &caught_v[3 * i];
    double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    double vsq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The angular momentum h = x × v of the body about the central body.
    double h[3] = {x[1] * v[2] - x[2] * v[1], x[2] * v[0] - x[0] * v[2],
                   x[0] * v[1] - x[1] * v[0]};
    double habs = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // Vis-viva: the specific energy v²/2 − gm/r of an ellipse is −gm/(2a); the tolerance scales
    // with gm/a.
    EXPECT_NEAR(vsq / 2 - gm / r, -gm / (2 * a), 1e-14 * gm / a);
    // |h| = sqrt(gm a (1 − e²)).
    EXPECT_NEAR(habs, std::sqrt(gm * a * (1 - e * e)), 1e-14 * habs);
    // The inclination is the angle between h and the z axis.
    EXPECT_NEAR(std::acos(h[2] / habs), incl, 1e-13);
}

// The gap from |x| to the next larger double; ulp(1.0) is 2^-52.
double ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

TEST(OptsInit, CompleteFile)
{
    ScratchDir dir;
    // Written into the scratch folder, which is removed when dir goes out of scope.
    std::string path = dir.write("planets.zrv", giant_planets_file());
    zrv_options o;
    zrv_blank_options(&o);
    zrv_read_option_file(&o, path.c_str(), nullptr);
    zrv_fill_options(&o);
    user_setup_hook2 = catch_state;
    zrv_system* sys = zrv_opts_init(&o, nullptr, nullptr, nullptr, nullptr, nullptr);
    user_setup_hook2 = nullptr;
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(zrv_integcoord(sys), 0x382u);
    EXPECT_EQ(zrv_gconst(sys), k2);  // AU, Msun, d: G is k^2 exactly
    EXPECT_EQ(zrv_clight(sys), c0);
    // With MassUnit Msun no mass scaling is needed, so the inverse is exactly 1.
    EXPECT_EQ(zrv_munit_inv(sys), 1.0);
    EXPECT_EQ(zrv_n(sys), 5);
    EXPECT_EQ(zrv_nh(sys), 5);
    EXPECT_EQ(zrv_m0(sys), 1.00000597682);
    EXPECT_EQ(zrv_stepsize(sys), 180.0);
    // The implicit central body: row 0 at rest at the origin with mass M,
    // counted as an HWP line.
    EXPECT_EQ(o.central_given, 1);
    // The file lists four planet lines, but the central body added by the reader makes five HWP
    // lines.
    EXPECT_EQ(o.HWP_lines, 5);
    // Row 0 holds mass M and zeros in the six columns after it: at rest at the origin.
    for (int k = 1; k < 7; k++)
        EXPECT_EQ(o.data[k], 0.0);
    EXPECT_EQ(o.data[0], 1.00000597682);

    // Each planet's bodycentric state has the energy, angular momentum and
    // inclination of its elements about gm = G M.
    const double gm = k2 * 1.00000597682;
    for (int i = 1; i < 5; i++) {
        SCOPED_TRACE(i);
        // Each data row has the seven InputOrder columns: mass, a, e, then the inclination in
        // degrees, which is turned into radians for the comparison.
        const double* row = o.data + 7 * i;
        expect_invariants(i, gm, row[1], row[2], row[3] * M_PI / 180);
    }
    zrv_free(sys);
    zrv_free_options(&o);
}

// Statements of a one-planet system in the given units.
std::vector<std::string> one_planet(const std::string& length, const std::string& mass,
                                    const std::string& time)
{
    // One planet of mass 1e-3 at (1, 0, 0) moving at (0, 1, 0), around a central mass of 1.
    return {"LengthUnit: " + length, "MassUnit: " + mass, "TimeUnit: " + time,
            "AngleUnit: rad", "StepSize = 0.01", "M = 1", "N = auto",
            "InputOrder: Mass x1 x2 x3 v1 v2 v3", "1e-3 1 0 0 0 1 0"};
}

TEST(OptsInit, ConstantsOfTheUnits)
{
    struct Case {
        const char* name;
        std::vector<std::string> statements;
        double G, c, munit_inv, G_tolerance;
    };
    const double gram = 5.027904872039821e-34;
    // G scales as T²/L³ and c as T/L. A year multiplies G by 365.25² and c by 365.25; kilometres
    // and seconds use L = 1000 m in AU and T = 1/86400 d.
    const Case cases[] = {
        {"base units", one_planet("AU", "Msun", "d"), k2, c0, 1.0, 0},
        {"years", one_planet("AU", "Msun", "yr"), k2 * 365.25 * 365.25, c0 * 365.25, 1.0,
         ulp(k2 * 365.25 * 365.25)},
        {"grams", one_planet("AU", "g", "d"), k2 * gram, c0, 1 / gram, ulp(k2 * gram)},
        {"kilometres and seconds", one_planet("km", "Msun", "s"),
         k2 * (1.0 / 86400) * (1.0 / 86400) /
             std::pow(1000 * 6.684587122670599e-12, 3),
         c0 * (1.0 / 86400) / (1000 * 6.684587122670599e-12), 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_options o;
        zrv_system* sys = system_from(&o, c.statements);
        ASSERT_NE(sys, nullptr);
        // A tolerance of 0 in a case falls back to 4 ulp of the expected G.
        EXPECT_NEAR(zrv_gconst(sys), c.G, std::max(c.G_tolerance, 4 * ulp(c.G)));
        // In the base units G must be k2 bit for bit, not just within the tolerance.
        if (c.G_tolerance == 0 && c.G == k2) {
            EXPECT_EQ(zrv_gconst(sys), k2);
        }
        EXPECT_NEAR(zrv_clight(sys), c.c, 2 * ulp(c.c));
        // munit_inv is compared exactly: 1 in solar masses, 1/gram in grams.
        EXPECT_EQ(zrv_munit_inv(sys), c.munit_inv);
        zrv_free(sys);
        zrv_free_options(&o);
    }
}

TEST(OptsInit, YearsGiveKSquaredTimesYearSquaredToOneUlp)
{
    zrv_options o;
    zrv_system* sys = system_from(&o, one_planet("AU", "Msun", "yr"));
    ASSERT_NE(sys, nullptr);
    double expected = k2 * 365.25 * 365.25;
    // A tighter bound than the 4 ulp allowed above: at most one ulp from k2 · 365.25².
    EXPECT_LE(std::fabs(zrv_gconst(sys) - expected), ulp(expected));
    zrv_free(sys);
    zrv_free_options(&o);
}

// Element statements in base units with one body of mass m.
std::vector<std::string> element_body(const std::string& order, const std::string& line,
                                      const std::string& input_coord = "Bodycentric",
                                      const std::string& angle = "rad")
{
    // AU, Msun and d are bare value words, each naming its unit keyword.
    return {"AU", "Msun", "d", "AngleUnit: " + angle, "StepSize = 0.01", "M = 1", "N = auto",
            "InputCoord: " + input_coord, "InputOrder: " + order, line};
}

const std::string classic =
    "Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse MeanAnomaly";

struct StateCase {
    const char* name;
    std::vector<std::string> statements;
    double x[3], v[3];
};

TEST(OptsInit, ElementsToStates)
{
    const double k = std::sqrt(k2);
    const double m = 1e-3;
    // Epoch - TimePeriapse of a quarter orbit: the body is a quarter round.
    const std::string quarter = std::to_string(0.0) + " " + [&] {
        char s[64];
        std::snprintf(s, sizeof s, "%.17g", M_PI / 2 / k);
        return std::string(s);
    }();
    // Jacobi input uses G(M + m), so the circular speed at a = 1 is sqrt(k2 (1 + m)). With q = 0.5
    // and a = 1 the body starts at pericentre with vis-viva speed sqrt(k2 (2/0.5 − 1)).
    const StateCase cases[] = {
        {"circle in the plane", element_body(classic, "0 1 0 0 0 0 0"), {1, 0, 0}, {0, k, 0}},
        {"Jacobi input adds the body's mass", element_body(classic, "1e-3 1 0 0 0 0 0", "Jacobi"),
         {1, 0, 0}, {0, std::sqrt(k2 * (1 + m)), 0}},
        {"angles in degrees", element_body(classic, "0 1 0 90 0 0 0", "Bodycentric", "deg"),
         {1, 0, 0}, {0, k * std::cos(M_PI / 2), k}},
        {"q and a without e: q at pericentre",
         element_body("Mass PeriDistance SemiMajorAxis Inclination LongAscendNode ArgPeriapse "
                      "MeanAnomaly",
                      "0 0.5 1 0 0 0 0"),
         {0.5, 0, 0}, {0, std::sqrt(k2 * (2 / 0.5 - 1)), 0}},
        {"epoch and time of pericentre are times, not angles",
         element_body("Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse "
                      "TimePeriapse Epoch",
                      "0 1 0 0 0 0 " + quarter, "Bodycentric", "deg"),
         {0, 1, 0}, {-k, 0, 0}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_options o;
        zrv_system* sys = system_from(&o, c.statements, true);
        ASSERT_NE(sys, nullptr);
        for (int d = 0; d < 3; d++) {
            // Body 1 sits at offsets 3 to 5; the velocity tolerance is scaled by the circular
            // speed k.
            EXPECT_NEAR(caught_x[3 + d], c.x[d], 1e-15);
            EXPECT_NEAR(caught_v[3 + d], c.v[d], 1e-15 * k);
        }
        zrv_free(sys);
        zrv_free_options(&o);
    }
}

// Every phase word places the body at the same point of one orbit: the
// values are the mean anomaly M and the true anomaly f, alone or added to
// the argument or longitude of pericentre, or the time of pericentre before
// an epoch, and the state is worked out by hand from a, e, f and the three
// rotations.
TEST(OptsInit, EveryPhaseWordPlacesTheBodyAlike)
{
    const double a = 1.5, e = 0.3, incl = 0.4, node = 0.7, omega = 1.1, M = 0.9;
    const double varpi = node + omega;
    // Newton's method on E − e sin E = M, started at E = M; fifty rounds are far more than e = 0.3
    // needs.
    double E = M;  // Kepler's equation by Newton's method
    for (int it = 0; it < 50; it++)
        E -= (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
    // The true anomaly from the eccentric anomaly by the half-angle relation.
    const double f = 2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(E / 2));
    // The mean motion, used to turn M into a time: TimePeriapse = −M/n with Epoch 0 gives mean
    // anomaly M.
    const double n = std::sqrt(k2 / (a * a * a));

    // In the orbit's plane, then turned by omega about z, incl about x and
    // node about z.
    const double r = a * (1 - e * std::cos(E)), p = a * (1 - e * e);
    const double vr = std::sqrt(k2 / p);
    const double plane_x[3] = {r * std::cos(f), r * std::sin(f), 0};
    const double plane_v[3] = {-vr * std::sin(f), vr * (e + std::cos(f)), 0};
    // Rotates by omega about z, then tilts by incl about x, then turns by node about z.
    auto turn = [&](const double* in, double* out) {
        const double x1 = std::cos(omega) * in[0] - std::sin(omega) * in[1];
        const double y1 = std::sin(omega) * in[0] + std::cos(omega) * in[1];
        const double y2 = std::cos(incl) * y1, z2 = std::sin(incl) * y1;
        out[0] = std::cos(node) * x1 - std::sin(node) * y2;
        out[1] = std::sin(node) * x1 + std::cos(node) * y2;
        out[2] = z2;
    };
    double x[3], v[3];
    turn(plane_x, x);
    turn(plane_v, v);

    // %.17g round-trips a double, so the reader gets the exact values used to build the expected
    // state.
    auto number = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    // The columns common to every case: mass 0, a, e, incl and node.
    const std::string shape = "0 " + number(a) + " " + number(e) + " " + number(incl) + " " +
                              number(node) + " ";
    const std::string by_omega = "Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
                                 "ArgPeriapse ";
    const std::string by_varpi = "Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
                                 "LongPeriapse ";
    // A longitude adds varpi = node + omega to the anomaly and a latitude adds omega. With a
    // LongPeriapse column, that column holds varpi in place of omega.
    const struct {
        const char* word;
        std::string order, line;
    } cases[] = {
        {"MeanAnomaly", by_omega + "MeanAnomaly", shape + number(omega) + " " + number(M)},
        {"MeanLongitude", by_omega + "MeanLongitude",
         shape + number(omega) + " " + number(varpi + M)},
        {"MeanLatitude", by_omega + "MeanLatitude",
         shape + number(omega) + " " + number(omega + M)},
        {"TrueAnomaly", by_omega + "TrueAnomaly", shape + number(omega) + " " + number(f)},
        {"TrueLongitude", by_omega + "TrueLongitude",
         shape + number(omega) + " " + number(varpi + f)},
        {"TrueLatitude", by_omega + "TrueLatitude",
         shape + number(omega) + " " + number(omega + f)},
        {"TimePeriapse", by_omega + "TimePeriapse Epoch",
         shape + number(omega) + " " + number(-M / n) + " 0"},
        {"MeanLongitude with LongPeriapse", by_varpi + "MeanLongitude",
         shape + number(varpi) + " " + number(varpi + M)},
        {"TrueLatitude with LongPeriapse", by_varpi + "TrueLatitude",
         shape + number(varpi) + " " + number(omega + f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        zrv_options o;
        zrv_system* sys = system_from(&o, element_body(c.order, c.line), true);
        ASSERT_NE(sys, nullptr);
        for (int d = 0; d < 3; d++) {
            // The position tolerance scales with a and the velocity tolerance with sqrt(k2/p).
            EXPECT_NEAR(caught_x[3 + d], x[d], 1e-14 * a);
            EXPECT_NEAR(caught_v[3 + d], v[d], 1e-14 * vr);
        }
        zrv_free(sys);
        zrv_free_options(&o);
    }
}

TEST(OptsInit, JacobiInvariantsUseTheBodysMass)
{
    // A tilted eccentric orbit given in Jacobi elements: gm = G (M + m).
    const double m = 2e-3, a = 2.5, e = 0.3, incl = 0.4;
    zrv_options o;
    zrv_system* sys = system_from(
        &o, element_body(classic, "2e-3 2.5 0.3 0.4 1.1 2.2 3.3", "Jacobi"), true);
    ASSERT_NE(sys, nullptr);
    // Jacobi elements must satisfy the invariants about G(M + m), not about G M.
    expect_invariants(1, k2 * (1 + m), a, e, incl);
    zrv_free(sys);
    zrv_free_options(&o);
}

TEST(OptsInit, TipToeSwitch)
{
    zrv_options o;
    std::vector<std::string> statements = one_planet("AU", "Msun", "d");
    statements.push_back("TipToe: Yes");
    zrv_system* sys = system_from(&o, statements);
    ASSERT_NE(sys, nullptr);
    // kepler_tiptoe follows each system's TipToe option. A second system without the statement
    // must set it back to 0, not leave it on.
    EXPECT_EQ(kepler_tiptoe, 1);
    zrv_free(sys);
    zrv_free_options(&o);
    // The record freed above is blanked again inside system_from before it is reused.
    sys = system_from(&o, one_planet("AU", "Msun", "d"));
    EXPECT_EQ(kepler_tiptoe, 0);
    zrv_free(sys);
    zrv_free_options(&o);
}

TEST(OptsInit, CartesianRowsGoAsGiven)
{
    zrv_options o;
    std::vector<std::string> statements = one_planet("AU", "Msun", "d");
    // The central body given as a row: mass 1, position (0.001, 0, 0), velocity (0, 0, 0.002).
    statements.push_back("HWP = 1 0.001 0 0 0 0 0.002");  // the central body, not at rest
    zrv_system* sys = system_from(&o, statements, true);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(o.central_given, 1);
    // Bodycentric: the planet relative to the moving central body.
    EXPECT_EQ(caught_x[3], 1 - 0.001);
    EXPECT_NEAR(caught_v[4], 1.0, 1e-15);
    EXPECT_NEAR(caught_v[5], -0.002, 1e-15);
    zrv_free(sys);
    zrv_free_options(&o);
}

struct EndCase {
    const char* name;
    std::vector<std::string> statements;
    std::string err;
    // Otherwise the expected exit status of the child.
    int status;  // 0: zrv_opts_init returned null
};

TEST(OptsInit, Refusals)
{
    std::vector<std::string> zwps = one_planet("AU", "Msun", "d");
    // ZWPs stepped backwards against forwards steps of the HWPs.
    zwps.insert(zwps.begin(), {"NZWPs = 1", "StepSizeZWPs = -0.01"});
    zwps.push_back("ZWP = 0 2 0 0 0 0.7 0");
    const std::string tperi_only = "Mass SemiMajorAxis Eccentricity Inclination "
                                   "LongAscendNode ArgPeriapse TimePeriapse";
    const std::string true_anomaly = "Mass SemiMajorAxis Eccentricity Inclination "
                                     "LongAscendNode ArgPeriapse TrueAnomaly";
    // In the elms2cart cases the exit status equals the error number shown in the message.
    const EndCase cases[] = {
        {"no particles", {"AU", "Msun", "d", "rad", "StepSize = 1", "M = 1"},
         "Zoravy Error: Invalid input options---no particles in zrv_opts_init().\n", 1},
        {"TimePeriapse as the only phase", element_body(tperi_only, "0 1 0.1 0 0 0 5"),
         "OS Error: " + std::string(std::strerror(22)) + " in elms2cart().\n", 22},
        {"a hyperbola placed beyond its asymptotes",
         element_body(true_anomaly, "0 -1 2 0 0 0 2.5"),
         "OS Error: " + std::string(std::strerror(22)) + " in elms2cart().\n", 22},
        {"zrv_init's refusal comes through", zwps,
         "Zoravy Error: dzH*dzZ>0 required in zrv_init().\nnull\n", 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child because most refusals end the process. The line "system" or "null" shows
        // whether zrv_opts_init came back, and with what.
        ChildResult r = run_in_child([&] {
            zrv_options o;
            zrv_system* sys = system_from(&o, c.statements);
            std::fprintf(stderr, "%s\n", sys ? "system" : "null");
            zrv_free_options(&o);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace

namespace {

// Hooks that do nothing; only their addresses are compared.
void kick_hook(double*, double, const double*, const double*, int32_t, int32_t, double,
               zrv_system*)
{
}

double energy_hook(double, const double*, const double*, const double*, int32_t, zrv_system*)
{
    return 0.0;
}

TEST(OptsInit, OneCallFromAFile)
{
    ScratchDir dir;
    std::string path = dir.write("planets.zrv", giant_planets_file());
    std::string echo;
    zrv_system* sys = nullptr;
    // One call from file name to system, with the echo sent to e. The echo starts with the "#"
    // line and then the first statement as rebuilt.
    echo = capture_echo([&](FILE* e) { sys = zrv_opts_file_init(path.c_str(), e); });
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(zrv_n(sys), 5);
    EXPECT_EQ(echo.substr(0, 24), "#\nIntegrator = Symplecti");
    // Without hooks, the system's kick hook stays null.
    EXPECT_EQ(sys->hookF, nullptr);
    zrv_free(sys);

    // The callbacks reach the system unchanged.
    sys = zrv_opts_file_init_hooks(path.c_str(), nullptr, kick_hook, nullptr, nullptr,
                                   nullptr, energy_hook);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->hookF, kick_hook);
    EXPECT_EQ(sys->extra_energy, energy_hook);
    zrv_free(sys);
}

}  // namespace
