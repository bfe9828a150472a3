// Zoravy on option files and saves that cannot give a sound run: each row
// must end within seconds, with its status and message, and write nothing
// that is not a number; the runs the design accepts on purpose go to Tfinal.
#include "child_process.h"
#include "datafiles/data_files.h"
#include "utility_runs.h"

#include <cmath>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The Sun with Jupiter and Saturn for 1000 days on a 10-day step, with an
// energy file and an output file per planet every 100 days.
const char* const BASE_OPTIONS =
    "Integrator: Symplectic\n"
    "IntegCoord: Bodycentric Kick-Drift Order2\n"
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1.0\nTinitial = 0\nTfinal = 1000\nStepSize = 10\n"
    "NHWPs = 3\n"
    "InputCoord: Bodycentric\n"
    "InputOrder: Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse "
    "MeanAnomaly\n"
    "HWP = 9.547919384243e-4  5.20260 0.04849 1.303 100.464 273.867  20.020\n"
    "HWP = 2.858859806661e-4  9.55491 0.05551 2.489 113.666 339.392 317.020\n"
    "EnergyFile = energy.dat\nEnergyInterval = 100\nEnergyData = Text\n"
    "OutputFiles = body%d.dat\nOutputInterval = 100\nOutputCoord: Bodycentric\n"
    "OutputData = Text\nOutputOrder: Time x1 x2 x3\n";

using Edits = std::vector<std::pair<const char*, const char*>>;

// The base options with each pattern replaced (all its matches).
std::string options_with(const Edits& edits)
{
    std::string text = BASE_OPTIONS;
    for (const auto& e : edits)
        text = std::regex_replace(text, std::regex(e.first), e.second);
    return text;
}

// The records of a data file, read through the data-file layer.
Rows records(const std::string& name) { return read_data(name).rows; }

// Every value of the data file is a number; its first column (the time)
// runs from `first` to `last` in records `interval` apart.
void expect_times(const std::string& name, double first, double last, double interval)
{
    Rows rows = records(name);
    ASSERT_FALSE(rows.empty()) << name;
    for (size_t k = 0; k < rows.size(); k++) {
        for (double d : rows[k])
            EXPECT_TRUE(std::isfinite(d)) << name << " record " << k;
        EXPECT_NEAR(rows[k][0], first + interval * (double)k, 1e-9 * std::fabs(last)) << name;
    }
    EXPECT_NEAR(rows.back()[0], last, 1e-9 * std::fabs(last)) << name;
}

// Nothing of the run's data reached the disk.
void nothing_written(const TempDir& dir, const ChildResult&)
{
    for (const char* f : {"energy.dat", "body1.dat", "body2.dat"})
        EXPECT_FALSE(file_exists(dir.file(f))) << f;
}

// Whatever was written before the run stopped holds numbers only.
void only_numbers(const TempDir& dir, const ChildResult&)
{
    for (const char* f : {"energy.dat", "body1.dat", "body2.dat"})
        for (const std::vector<double>& row : records(dir.file(f)))
            for (double d : row)
                EXPECT_TRUE(std::isfinite(d)) << f;
}

// The test particle about the lone star, with a = 2.5 AU and e = 0.1, stays
// between its periapse and apoapse distances on every record.
void keeps_its_orbit(const TempDir& dir, const ChildResult&)
{
    expect_times(dir.file("body1.dat"), 0.0, 1000.0, 100.0);
    for (const std::vector<double>& row : records(dir.file("body1.dat"))) {
        const double r = std::sqrt(row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
        EXPECT_GT(r, 2.25 * (1 - 1e-5));
        EXPECT_LT(r, 2.75 * (1 + 1e-5));
    }
}

struct Row {
    const char* name;
    Edits edits;                 // changes to the base options
    int status;                  // expected exit status
    const char* message;         // expected on standard error ("" for nothing)
    void (*check)(const TempDir&, const ChildResult&);
    void (*prepare)(const TempDir&) = nullptr;  // before the run: files it finds
    std::vector<std::string> args = {"-q", "run.zrv"};
};

const char* const NOT_COUNTABLE =
    "Zoravy Error: Tfinal is not a countable number of steps from Tinitial in zrv_exec().\n";
const char* const ZERO_STEP =
    "Zoravy Error: StepSize is zero and Tfinal is not Tinitial in zrv_exec().\n";
const char* const STEP_AWAY = "Zoravy Error: StepSize points away from Tfinal in zrv_exec().\n";
const char* const NEGATIVE_COUNT =
    "Zoravy Error: Tfinal is a negative count of steps in zrv_exec().\n";
const char* const NOT_FINITE = "Zoravy Error: State or energy not finite in zrv_exec().  [Time = ";
// The same at the start of the run: no step taken yet.
const char* const NOT_FINITE_AT_START =
    "Zoravy Error: State or energy not finite in zrv_exec().  [Time = 0, Steps = 0]\n";

// A Bulirsch-Stoer run of the same bodies saves at 500 days; the save then
// has a position and a compensation line swapped, which puts Jupiter on the
// Sun.
const Edits BULIRSCH_STOER = {
    {"Integrator: Symplectic\nIntegCoord: [^\n]*\n", "Integrator: Bulirsch-Stoer\n"},
    {"OutputFiles[^$]*", "SaveFiles = save%d.dat\nSaveInterval = 500\n"}};

void damaged_save(const TempDir& dir)
{
    write_file(dir.file("run.zrv"), options_with(BULIRSCH_STOER));
    ChildResult first = zoravy_in(dir.path, {"-q", "run.zrv"});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string save = read_file(dir.file("save1.dat"));
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < save.size(); at = end + 1) {
        end = save.find('\n', at);
        lines.push_back(save.substr(at, end - at));
    }
    ASSERT_GE(lines.size(), 10u);
    std::swap(lines[3], lines[9]);  // body 1's position and a compensation line
    std::string damaged;
    for (const std::string& l : lines)
        damaged += l + "\n";
    write_file(dir.file("damaged.dat"), damaged);
}

// Saves that go on past all that a save of the base bodies holds: a line of
// 100000 values after the magic number and version, or 100000 short lines.
void save_of_a_long_line(const TempDir& dir)
{
    write_file(dir.file("run.zrv"), BASE_OPTIONS);
    std::string line;
    for (int k = 0; k < 100000; k++)
        line += " 0";
    write_file(dir.file("long.dat"), "462639 2\n" + line + "\n");
}

void save_of_many_lines(const TempDir& dir)
{
    write_file(dir.file("run.zrv"), BASE_OPTIONS);
    std::string lines = "462639 2\n0 3 3 3 0 0\n";
    for (int k = 0; k < 100000; k++)
        lines += "0 0 0\n";
    write_file(dir.file("long.dat"), lines);
}

void initial_records_only(const TempDir& dir, const ChildResult& r)
{
    expect_times(dir.file("energy.dat"), 0.0, 0.0, 1.0);
    expect_times(dir.file("body1.dat"), 0.0, 0.0, 1.0);
    // A reader computes a record's time as t0 + k·h·interval: the interval
    // must be a number, and a step count of 0 implies one record per count.
    for (const char* f : {"energy.dat", "body1.dat"})
        EXPECT_EQ(read_data(dir.file(f)).hdr.interval, 1.0) << f;
    EXPECT_NE(r.out.find("Integration complete (Tfinal = 0, Steps = 0)."), std::string::npos)
        << r.out;
}

void runs_backwards(const TempDir& dir, const ChildResult&)
{
    expect_times(dir.file("energy.dat"), 0.0, -1000.0, -100.0);
    expect_times(dir.file("body1.dat"), 0.0, -1000.0, -100.0);
}

void reaches_tfinal(const TempDir& dir, const ChildResult&)
{
    expect_times(dir.file("energy.dat"), 0.0, 1000.0, 100.0);
}

void outputs_every_ten_days(const TempDir& dir, const ChildResult&)
{
    expect_times(dir.file("body1.dat"), 0.0, 100.0, 10.0);
    expect_times(dir.file("body3.dat"), 0.0, 100.0, 10.0);
}

// The HWPs of an ODE run with FixedHWPs stay where they are.
void hwps_stay(const TempDir& dir, const ChildResult&)
{
    Rows rows = records(dir.file("body1.dat"));
    ASSERT_EQ(rows.size(), 11u);
    for (const std::vector<double>& row : rows)
        for (int d = 1; d <= 3; d++)
            EXPECT_EQ(row[d], rows[0][d]);
    Rows lwp = records(dir.file("body3.dat"));
    ASSERT_EQ(lwp.size(), 11u);
    EXPECT_NE(lwp.back()[1], lwp[0][1]);  // the LWP does move
}


TEST(BadRuns, EndWithTheirStatusAndMessage)
{
    const Row rows[] = {
        // Runs that would never end.
        {"zero step", {{"StepSize = 10", "StepSize = 0"}}, 1, ZERO_STEP, nothing_written},
        {"step too small for the span",
         {{"StepSize = 10", "StepSize = 1e-300"}, {"Tfinal = 1000", "Tfinal = 1e10"}}, 1,
         NOT_COUNTABLE, nothing_written},
        {"count beyond whole numbers",
         {{"StepSize = 10", "StepSize = 1e-10"}, {"Tfinal = 1000", "Tfinal = 1e308"}}, 1,
         NOT_COUNTABLE, nothing_written},
        // A step whose sign points away from Tfinal: no step leads there.
        {"negative step towards a later Tfinal", {{"StepSize = 10", "StepSize = -0.5"}}, 1,
         STEP_AWAY, nothing_written},
        {"positive step towards an earlier Tfinal", {{"Tfinal = 1000", "Tfinal = -1000"}}, 1,
         STEP_AWAY, nothing_written},
        {"a negative count of steps", {{"Tfinal = 1000", "Tfinal = -100 Steps"}}, 1,
         NEGATIVE_COUNT, nothing_written},
        // ODE solvers whose accuracy can never be met.
        {"Bulirsch-Stoer accuracy 0",
         {{"Integrator: Symplectic\nIntegCoord: [^\n]*\n", "Integrator: Bulirsch-Stoer 0\n"}}, 1,
         ">Integrator = Bulirsch-Stoer 0\nZRV Syntax Error: Values inconsistent/incomplete.",
         nothing_written},
        {"Runge-Kutta accuracy below 0",
         {{"Integrator: Symplectic\nIntegCoord: [^\n]*\n", "Integrator: Runge-Kutta -1e-12\n"}}, 1,
         ">Integrator = Runge-Kutta -1e-12\nZRV Syntax Error: Values inconsistent/incomplete.",
         nothing_written},
        {"damaged save of a Bulirsch-Stoer run", BULIRSCH_STOER, 33,
         "Zoravy Error: Step size underflow: the ODE step no longer advances the time in "
         "ode_step().\n",
         nullptr, damaged_save, {"-q", "-s", "damaged.dat", "run.zrv"}},
        // Saves that never end, or hold more than a save of these bodies.
        {"a save read from /dev/zero", {}, 9,
         "OS Error: Bad file descriptor in zrv_restore().  [/dev/zero]\n", nothing_written,
         nullptr, {"-q", "-s", "/dev/zero", "run.zrv"}},
        {"a save with a line longer than any of a save of these bodies", {}, 22,
         "Zoravy Error: Save file has a line longer than a save of these options has in "
         "zrv_restore().  [long.dat]\nOS Error: Invalid argument in zrv_restore().  [long.dat]\n",
         nothing_written, save_of_a_long_line, {"-q", "-s", "long.dat", "run.zrv"}},
        {"a save longer than a save of these bodies", {}, 22,
         "Zoravy Error: Save file is longer than a save of these options in zrv_restore().  "
         "[long.dat]\nOS Error: Invalid argument in zrv_restore().  [long.dat]\n",
         nothing_written, save_of_many_lines, {"-q", "-s", "long.dat", "run.zrv"}},
        // Counts whose sum no int holds.
        {"N Automatic, NHWPs 3 and NZWPs 2147483647",
         {{"NHWPs = 3", "N = Automatic\nNHWPs = 3\nNZWPs = 2147483647"}}, 1,
         "ZRV Syntax Error: Too many particles. [NZWPs]\n", nothing_written},
        // What the design accepts on purpose.
        {"zero step, Tfinal at Tinitial", {{"StepSize = 10", "StepSize = 0"}, {"Tfinal = 1000", "Tfinal = 0"}},
         0, "", initial_records_only, nullptr, {"run.zrv"}},
        {"negative step towards an earlier Tfinal",
         {{"StepSize = 10", "StepSize = -10"}, {"Tfinal = 1000", "Tfinal = -1000"}}, 0, "",
         runs_backwards},
        {"Tfinal in steps", {{"Tfinal = 1000", "Tfinal = 100 Steps"}}, 0, "", reaches_tfinal},
        {"zero HWP step with ZWPs on their own step beside fixed HWPs",
         {{"StepSize = 10", "StepSize = 0\nStepSizeZWPs = 10\nFixedHWPs = Yes\n"
                            "IntegCoordZWPs: Bodycentric\nNZWPs = 1"},
          {"HWP = 2.85[^\n]*\n", "ZWP = 0 9.55491 0.05551 2.489 113.666 339.392 317.020\n"},
          {"NHWPs = 3", "NHWPs = 2"}},
         0, "", reaches_tfinal},
        // Runs that produced numbers that are not numbers, with status 0.
        {"negative body mass", {{"HWP = 9.547919384243e-4", "HWP = -1"}}, 1,
         "Zoravy Error: Masses must be finite and not negative in zrv_init().\n",
         nothing_written},
        {"body mass 1e308", {{"HWP = 9.547919384243e-4", "HWP = 1e308"}}, 34, NOT_FINITE_AT_START,
         nothing_written},
        {"semi-major axis 1e308", {{"5.20260 0.04849", "1e308 0.04849"}}, 1,
         "Zoravy Error: Initial positions and velocities must be finite in zrv_init().\n",
         nothing_written},
        {"a particle line given twice",
         {{"(HWP = 2.85[^\n]*\n)", "$1$1"}, {"NHWPs = 3", "NHWPs = 4"}}, 34, NOT_FINITE_AT_START,
         nothing_written},
        {"OblateJ2 = 1e308", {{"M = 1.0", "M = 1.0\nOblateJ2 = 1e308\nOblateRadius = 0.01"}}, 34,
         NOT_FINITE, only_numbers},
        {"ZWPs on a shorter step than the HWPs",
         {{"StepSize = 10", "StepSize = 10\nStepSizeZWPs = 5\nIntegCoordZWPs: Bodycentric\n"
                            "NZWPs = 1"},
          {"Tfinal = 1000", "Tfinal = 100"}, {"OutputInterval = 100", "OutputInterval = 10"},
          {"EnergyData = Text\n", "EnergyData = Text\nZWP = 0 2.5 0.1 0 0 0 90\n"}},
         0, "", outputs_every_ten_days},
        {"a Bulirsch-Stoer run with ZWPs on a longer step",
         {{"Integrator: Symplectic\nIntegCoord: [^\n]*\n", "Integrator: Bulirsch-Stoer\n"},
          {"StepSize = 10", "StepSize = 10\nStepSizeZWPs = 20\nNZWPs = 1"},
          {"EnergyData = Text\n", "EnergyData = Text\nZWP = 0 2.5 0.1 0 0 0 90\n"}},
         0, "", reaches_tfinal},
        {"regularised ZWP of zero orbital energy",
         {{"IntegCoord: [^\n]*\n", "IntegCoord: Bodycentric Kick-Drift Order2\n"
                                   "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.01\n"},
          {"M = 1.0", "M = 0.99999999999999978"},
          {"NHWPs = 3", "NHWPs = 1\nNZWPs = 1"},
          {"InputOrder: [^\n]*\n(HWP[^\n]*\n)*", "InputOrder: Mass x1 x2 x3 v1 v2 v3\n"
                                                 "ZWP = 0 1 0 0 0 0.024327441636373976 0\n"},
          {"OutputFiles[^$]*", ""}},
         1, "Zoravy Error: Regularized ZWP with zero orbital energy in zrv_init().\n",
         nothing_written},
        {"fixed HWPs in a Bulirsch-Stoer run",
         {{"Integrator: Symplectic\nIntegCoord: [^\n]*\n", "Integrator: Bulirsch-Stoer\n"},
          {"M = 1.0", "M = 1.0\nFixedHWPs = Yes"}, {"NHWPs = 3", "NHWPs = 3\nNLWPs = 1"},
          {"EnergyData = Text\n", "EnergyData = Text\nLWP = 1e-9 2.5 0.1 0 0 0 90\n"}},
         0, "", hwps_stay},
        {"a lone star with a test particle, in Jacobi coordinates",
         {{"IntegCoord: Bodycentric", "IntegCoord: Jacobi"},
          {"NHWPs = 3", "NHWPs = 1\nNZWPs = 1"},
          {"(\nHWP = [^\n]*)+", "\nZWP = 0 2.5 0.1 0 0 0 90"}},
         0, "", keeps_its_orbit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        if (row.prepare)
            row.prepare(dir);
        else
            write_file(dir.file("run.zrv"), options_with(row.edits));
        ChildResult r = zoravy_in(dir.path, row.args);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
        if (!r.exited)
            continue;
        EXPECT_EQ(r.status, row.status) << r.err;
        if (row.message[0] == '\0')
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err.substr(0, std::string(row.message).size()), row.message);
        if (row.check)
            row.check(dir, r);
    }
}

// The guide's passage of a test particle by Jupiter, with an output file of
// the particle every 5 days; MASS stands for the mass on its line.
const char* const PASSAGE =
    "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1\nTfinal = 365\nStepSize = 1\n"
    "Encounters: True\n"
    "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.001\n"
    "NHWPs = 2\nNZWPs = 1\n"
    "InputOrder: Mass x1 x2 x3 v1 v2 v3 EncRadius\n"
    "HWP = 9.547919384243e-4 5.2    0 0 0 0.0075478 0         0.355\n"
    "ZWP = MASS 5.2178 0 0 0 0.0075478 0.0082136 0\n"
    "OutputFiles = body%d.dat\nOutputTypes: ZWPs\nOutputInterval = 5\n"
    "OutputCoord: Bodycentric\nOutputDigits = 17\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n";

// A test particle at rest 2.4e-7 AU from the barycentre of the Sun and
// Jupiter, the origin of its drifts: its own steps last some 1e-9 days, a
// day would take 1e9 of them.
const char* const AT_THE_ORIGIN =
    "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1\nTfinal = 365\nStepSize = 1\n"
    "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.001\n"
    "NHWPs = 2\nNZWPs = 1\n"
    "InputOrder: Mass x1 x2 x3 v1 v2 v3\n"
    "HWP = 9.547919384243e-4 5.2 0 0 0 0.0075478 0\n"
    "ZWP = 0 0.0049604221378879891 0 0 0 7.1997043731444153e-06 0\n"
    "OutputFiles = body%d.dat\nOutputTypes: ZWPs\nOutputInterval = 5\n"
    "OutputCoord: Bodycentric\nOutputOrder: Time x1 x2 x3\n";

std::string with_mass(const char* options, const char* mass)
{
    return std::regex_replace(options, std::regex("MASS"), mass);
}

// Regularised ZWPs whose own steps would take the run nowhere. A ZWP acts
// on nothing, so the mass on its line changes nothing of the run; a ZWP
// that truly cannot advance ends the run at once with its error and a few
// lines of standard error, whatever the table lookups it made.
TEST(BadRuns, RegularisedZwpsThatCannotAdvance)
{
    TempDir reference;
    write_file(reference.file("run.zrv"), with_mass(PASSAGE, "0"));
    ChildResult massless = zoravy_in(reference.path, {"-q", "run.zrv"});
    ASSERT_EQ(massless.status, 0) << massless.err;
    const std::string track = read_file(reference.file("body2.dat"));
    ASSERT_FALSE(records(reference.file("body2.dat")).empty());

    struct Case {
        const char* name;
        std::string options;
        int status;
        std::string err;  // the whole of standard error
    };
    const Case cases[] = {
        {"a mass of 2147483648 on the ZWP's line", with_mass(PASSAGE, "2147483648"), 0,
         massless.err},
        {"a mass of 1e9", with_mass(PASSAGE, "1e9"), 0, massless.err},
        {"a mass of half the central one", with_mass(PASSAGE, "0.5"), 0, massless.err},
        {"a ZWP at the origin of its drifts", AT_THE_ORIGIN, 33,
         "Extending tabs to 3 of 100\n"
         "Zoravy Error: Regularized ZWP makes no progress: its own step is too short in "
         "zwp_table_step().  [body 2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("run.zrv"), c.options);
        ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, 1000), c.err);
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir.file("body2.dat")), track);
        } else {
            // What was written before the run ended is a data file of numbers.
            DataFile f = read_data(dir.file("body2.dat"));
            EXPECT_EQ(f.rc, 0);
            EXPECT_TRUE(f.clean_end);
            for (const std::vector<double>& row : f.rows)
                for (double d : row)
                    EXPECT_TRUE(std::isfinite(d));
        }
    }
}

}  // namespace
