// Zoravy with FixedHWPs: the central body and the HWPs are held still and
// the LWPs and ZWPs move as test bodies in their field, whatever their mass,
// in every coordinate system, splitting, ZWP mode and integrator, the ZWPs
// pulled by the LWPs too with LWPsPerturbZWPs. Checked through the program
// against an independent integration of that field (a fourth-order
// Runge-Kutta of a step far below the map's), by halving the step, and
// record by record for the bodies held still; through encounter levels,
// removals, restarts and the record times of runs with nothing moving.
#include "datafiles/data_files.h"
#include "utility_runs.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// AU, solar masses and days. A planet of Jupiter's mass held at 5.2 AU
// (IdTag 1), an LWP (IdTag 2) and a ZWP (IdTag 3) started alike near 2 AU,
// on an eccentric, inclined orbit that Jupiter perturbs; 2000 days.
const char* const COMMON =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1.0\nTinitial = 0\nTfinal = 2000\nFixedHWPs: True\n"
    "EnergyFile = energy.dat\nEnergyInterval = 80\nEnergyData = Text\n"
    "OutputFiles = body%d.dat\nOutputTypes: HWPs LWPs ZWPs\nOutputInterval = 400\n"
    "OutputCoord: Bodycentric\nOutputData = Double\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n"
    "InputCoord: Bodycentric\nInputOrder: Mass x1 x2 x3 v1 v2 v3\n";
const char* const HWP_LINE = "HWP = 9.547919384243e-4 5.2 0.3 -0.1 0 0 0\n";
const double START[6] = {2.0, 0.2, 0.05, -0.001, 0.0135, 0.0008};  // the LWP and the ZWP
const double JUPITER[3] = {5.2, 0.3, -0.1};
const double M_JUPITER = 9.547919384243e-4;
const double T_END = 2000.0;

std::string body_line(const char* kind, double mass, const double* start = START)
{
    char line[200];
    std::snprintf(line, sizeof line, "%s = %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", kind,
                  mass, start[0], start[1], start[2], start[3], start[4], start[5]);
    return line;
}

// Every output record of every body, by IdTag (0 the central body), and
// the largest relative energy error of the energy file.
struct Records {
    std::map<int, Rows> records;
    double G = 0;
    double energy_error = 0;
};

Records run_options(const std::string& text, int bodies)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), text);
    ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    Records run;
    for (int tag = 0; tag < bodies; tag++) {
        DataFile f = read_data(dir.file(("body" + std::to_string(tag) + ".dat").c_str()));
        EXPECT_EQ(f.rc, 0) << "body " << tag;
        run.records[tag] = f.rows;
        run.G = f.hdr.G;
    }
    DataFile energy = read_data(dir.file("energy.dat"));
    EXPECT_EQ(energy.rc, 0);
    for (const std::vector<double>& row : energy.rows)
        run.energy_error = std::fmax(run.energy_error, std::fabs(row[1]));
    return run;
}

// The states at t_end of test bodies in the fixed field of the central body
// at the origin and Jupiter, from start (six numbers a body) at time 0, by
// the classical Runge-Kutta method with a step of 1/40 day, whose error lies
// far below the map's at the steps used here. With a pull, the first body is
// an LWP of that mass that attracts the others too (six numbers a body).
std::vector<double> reference(double G, std::vector<double> start = {START, START + 6},
                              double t_end = T_END, double pull = 0.0)
{
    const size_t n = start.size() / 6;
    auto accel = [&](const double* x, double* a) {
        double r3 = std::pow(x[0] * x[0] + x[1] * x[1] + x[2] * x[2], 1.5);
        double d[3] = {x[0] - JUPITER[0], x[1] - JUPITER[1], x[2] - JUPITER[2]};
        double d3 = std::pow(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.5);
        for (int c = 0; c < 3; c++)
            a[c] = -G * x[c] / r3 - G * M_JUPITER * d[c] / d3;
    };
    auto deriv = [&](const std::vector<double>& y, std::vector<double>& dy) {
        for (size_t b = 0; b < n; b++) {
            const double* x = y.data() + 6 * b;
            for (int c = 0; c < 3; c++)
                dy[6 * b + c] = x[3 + c];
            accel(x, dy.data() + 6 * b + 3);
            if (b == 0 || pull == 0.0)
                continue;
            double d[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
            double d3 = std::pow(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.5);
            for (int c = 0; c < 3; c++)
                dy[6 * b + 3 + c] -= G * pull * d[c] / d3;
        }
    };
    const size_t m = start.size();
    std::vector<double> y = start, k1(m), k2(m), k3(m), k4(m), w(m);
    const int steps = (int)(40 * t_end);
    const double h = t_end / steps;
    for (int s = 0; s < steps; s++) {
        deriv(y, k1);
        for (size_t i = 0; i < m; i++)
            w[i] = y[i] + 0.5 * h * k1[i];
        deriv(w, k2);
        for (size_t i = 0; i < m; i++)
            w[i] = y[i] + 0.5 * h * k2[i];
        deriv(w, k3);
        for (size_t i = 0; i < m; i++)
            w[i] = y[i] + h * k3[i];
        deriv(w, k4);
        for (size_t i = 0; i < m; i++)
            y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    return y;
}

// Position distance between the last record of a body and a state.
double off(const Rows& rows, const std::vector<double>& state)
{
    const std::vector<double>& last = rows.back();
    return std::hypot(last[1] - state[0], last[2] - state[1], last[3] - state[2]);
}

std::vector<double> last_state(const Rows& rows)
{
    return std::vector<double>(rows.back().begin() + 1, rows.back().end());
}

// The first record of a test body repeats its input, to rounding.
void expect_first_record_as_input(const Rows& rows)
{
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], 0.0);
    for (int c = 0; c < 6; c++)
        EXPECT_NEAR(rows[0][1 + c], START[c], 4e-16 * std::fabs(START[c])) << "element " << c;
}

struct Mode {
    const char* coords;  // IntegCoord
    const char* split;
    double lwp_mass;
    const char* zwps;    // IntegCoordZWPs
    double dzZ;          // StepSizeZWPs at the larger step (0: StepSize)
};

std::string options(const Mode& m, double h, double scale)
{
    std::string text = COMMON;
    text += std::string("IntegCoord: ") + m.coords + " " + m.split + "\n";
    text += std::string("IntegCoordZWPs: ") + m.zwps + "\n";
    char line[100];
    std::snprintf(line, sizeof line, "StepSize = %.17g\nStepSizeZWPs = %.17g\n", h,
                  m.dzZ > 0 ? m.dzZ * scale : h);
    text += line;
    text += "NHWPs = 2\nNLWPs = 1\nNZWPs = 1\n";
    text += HWP_LINE;
    text += body_line("LWP", m.lwp_mass);
    text += body_line("ZWP", 0.0);
    return text;
}

TEST(ZoravyFixedField, EveryMapFollowsTheFixedFieldAsTheStepHalves)
{
    // Modified moves the central body's recoil into the drift: a central
    // body held still has none, and the runs must be those of Bodycentric.
    const char* coords[] = {"Jacobi", "Bodycentric", "Bodycentric Modified"};
    const char* splits[] = {"Kick-Drift", "Drift-Kick"};
    const double masses[] = {1e-12, 1e-4};
    struct Zwps {
        const char* words;
        double dzZ;
    };
    const Zwps zwps[] = {
        {"Barycentric", 0}, {"Bodycentric", 0}, {"Barycentric Regularized", 0.004}};
    const double h = 8.0;
    std::vector<double> ref;
    // The end states of the LWP of each run, by coordinate system, for
    // comparing the two.
    std::map<std::string, std::vector<double>> lwp_end;
    std::map<std::string, double> lwp_err;
    std::map<std::string, std::map<int, Rows>> plain;
    for (const char* split : splits)
        for (double mass : masses)
            for (const Zwps& z : zwps)
                for (const char* c : coords) {
                    const Mode mode = {c, split, mass, z.words, z.dzZ};
                    SCOPED_TRACE(std::string(c) + " " + split + " LWP " +
                                 (mass < 1e-6 ? "1e-12" : "1e-4") + " ZWPs " + z.words);
                    Records big = run_options(options(mode, h, 1.0), 4);
                    Records half = run_options(options(mode, h / 2, 0.5), 4);
                    if (ref.empty())
                        ref = reference(big.G);
                    for (const Records* r : {&big, &half}) {
                        ASSERT_EQ(r->records.at(2).size(), 6u);
                        // The bodies held still: every record as the first,
                        // Jupiter's as the input, and at rest. The central
                        // body's file holds the barycentre seen from it.
                        for (int tag : {0, 1}) {
                            const Rows& rows = r->records.at(tag);
                            for (const std::vector<double>& row : rows)
                                for (int c = 1; c < 7; c++)
                                    EXPECT_EQ(row[c], rows[0][c]) << tag;
                            for (int c = 0; c < 3; c++) {
                                const double x = tag ? JUPITER[c]
                                                     : M_JUPITER * JUPITER[c] / (1 + M_JUPITER);
                                EXPECT_NEAR(rows[0][1 + c], x, 4e-16 * std::fabs(x)) << tag;
                                EXPECT_EQ(rows[0][4 + c], 0.0) << tag;
                            }
                        }
                    }
                    for (int tag : {2, 3}) {
                        SCOPED_TRACE("IdTag " + std::to_string(tag));
                        expect_first_record_as_input(big.records.at(tag));
                    }
                    const double lwp_big = off(big.records.at(2), ref);
                    const double lwp_half = off(half.records.at(2), ref);
                    const double zwp_big = off(big.records.at(3), ref);
                    const double zwp_half = off(half.records.at(3), ref);
                    // Second order in the step, against the field itself.
                    EXPECT_NEAR(lwp_big / lwp_half, 4.0, 0.6);
                    EXPECT_NEAR(zwp_big / zwp_half, 4.0, 0.6);
                    // The energy of the LWP in the field is kept to the
                    // step error (the LWP of 1e-12 adds too little to the
                    // energy of the bodies held still to show it).
                    if (mass > 1e-6) {
                        EXPECT_LT(big.energy_error, 1e-7);
                        EXPECT_NEAR(big.energy_error / half.energy_error, 4.0, 0.6);
                    }
                    // The LWP and the ZWP started alike end together.
                    EXPECT_LT(off(big.records.at(2), last_state(big.records.at(3))),
                              2 * (lwp_big + zwp_big));
                    const std::string key = std::string(split) + std::to_string(mass) + z.words;
                    // Modified: every record as in Bodycentric, to the
                    // last bit.
                    if (std::string(c) == "Bodycentric") {
                        plain[key] = big.records;
                    } else if (std::string(c) == "Bodycentric Modified") {
                        EXPECT_TRUE(big.records == plain.at(key));
                    }
                    if (lwp_end.count(key)) {
                        EXPECT_LT(off(big.records.at(2), lwp_end[key]),
                                  2 * (lwp_big + lwp_err[key]));
                    } else {
                        lwp_end[key] = last_state(big.records.at(2));
                        lwp_err[key] = lwp_big;
                    }
                }
}

TEST(ZoravyFixedField, AnLwpThatPullsTheZwpsMovesThemInTheField)
{
    // LWPsPerturbZWPs: the LWP of 1e-4 moves in the field of the bodies held
    // still, and the ZWP, started 0.6 AU outside it, feels the central body,
    // Jupiter and the LWP, whose pull moves it by 0.03 AU in the 2000 days.
    // Regularised ZWPs read the LWP from the tables of the perturbers,
    // integrated in the frame of the bodies held still; the others take the
    // massive bodies synchronised at their step. In every ZWP mode the ZWP
    // ends on an integration of that field as the step halves (7e-6 AU off
    // or less at a step of 8 days), and the LWP on its own; Jupiter stays.
    const double zwp_start[6] = {2.6, -0.4, 0.0, 0.002, 0.0105, -0.0005};
    const double lwp_mass = 1e-4;
    const char* maps[] = {"Jacobi Kick-Drift", "Bodycentric Drift-Kick"};
    const char* zwps[] = {"Barycentric", "Bodycentric", "Barycentric Regularized"};
    std::vector<double> ref, lwp_ref, zwp_ref;
    for (const char* map : maps)
        for (const char* z : zwps) {
            SCOPED_TRACE(std::string(map) + " ZWPs " + z);
            const bool regularised = std::string(z).find("Reg") != std::string::npos;
            double lwp_err[2], zwp_err[2];
            for (int k = 0; k < 2; k++) {
                const double scale = k ? 0.5 : 1.0;
                char steps[100];
                std::snprintf(steps, sizeof steps, "StepSize = %g\nStepSizeZWPs = %g\n",
                              8 * scale, (regularised ? 0.004 : 8) * scale);
                const Records run = run_options(
                    std::string(COMMON) + "IntegCoord: " + map + "\nIntegCoordZWPs: " + z +
                        "\nLWPsPerturbZWPs: True\n" + steps +
                        "NHWPs = 2\nNLWPs = 1\nNZWPs = 1\n" + HWP_LINE +
                        body_line("LWP", lwp_mass) + body_line("ZWP", 0.0, zwp_start),
                    4);
                if (ref.empty()) {
                    std::vector<double> start(START, START + 6);
                    start.insert(start.end(), zwp_start, zwp_start + 6);
                    ref = reference(run.G, start, T_END, lwp_mass);
                    lwp_ref.assign(ref.begin(), ref.begin() + 6);
                    zwp_ref.assign(ref.begin() + 6, ref.end());
                }
                for (const std::vector<double>& row : run.records.at(1))
                    for (int c = 1; c < 7; c++)
                        EXPECT_EQ(row[c], run.records.at(1)[0][c]);
                lwp_err[k] = off(run.records.at(2), lwp_ref);
                zwp_err[k] = off(run.records.at(3), zwp_ref);
            }
            EXPECT_NEAR(lwp_err[0] / lwp_err[1], 4.0, 0.6);
            EXPECT_NEAR(zwp_err[0] / zwp_err[1], 4.0, 0.6);
        }
}

TEST(ZoravyFixedField, OdeRunsFollowTheSameField)
{
    // The general integrators at a tight accuracy: the LWP, whatever its
    // mass, and the ZWP end on the reference, the bodies held still stay.
    for (const char* integ : {"Bulirsch-Stoer 1e-13", "Runge-Kutta 1e-13"})
        for (double mass : {1e-12, 1e-4}) {
            SCOPED_TRACE(std::string(integ) + (mass < 1e-6 ? " LWP 1e-12" : " LWP 1e-4"));
            std::string text = std::string(COMMON) + "Integrator: " + integ +
                               "\nIntegCoord: Bodycentric\nStepSize = 400\n"
                               "NHWPs = 2\nNLWPs = 1\nNZWPs = 1\n" +
                               HWP_LINE + body_line("LWP", mass) + body_line("ZWP", 0.0);
            Records run = run_options(text, 4);
            const std::vector<double> ref = reference(run.G);
            for (int tag : {0, 1})
                for (const std::vector<double>& row : run.records.at(tag))
                    for (int c = 1; c < 7; c++)
                        EXPECT_EQ(row[c], run.records.at(tag)[0][c]) << tag;
            EXPECT_EQ(run.records.at(1)[0][4], 0.0);
            for (int tag : {2, 3}) {
                SCOPED_TRACE("IdTag " + std::to_string(tag));
                expect_first_record_as_input(run.records.at(tag));
                EXPECT_LT(off(run.records.at(tag), ref), 1e-8);
            }
        }
}

TEST(ZoravyFixedField, FirstRecordsRepeatTheInputWithoutLwps)
{
    // Only the ZWP moves (IdTag 2); every map and ZWP mode, and an ODE run.
    const char* integrators[] = {
        "Integrator: Symplectic\nIntegCoord: Jacobi Kick-Drift\n",
        "Integrator: Symplectic\nIntegCoord: Bodycentric Drift-Kick\n",
        "Integrator: Bulirsch-Stoer 1e-13\nIntegCoord: Bodycentric\n",
    };
    for (const char* integ : integrators)
        for (const char* zwps : {"Barycentric", "Bodycentric", "Barycentric Regularized"}) {
            SCOPED_TRACE(std::string(integ) + zwps);
            const bool regularised = std::string(zwps).find("Reg") != std::string::npos;
            std::string text = std::string(COMMON) + integ + "IntegCoordZWPs: " + zwps +
                               "\nStepSize = 8\nStepSizeZWPs = " + (regularised ? "0.004" : "8") +
                               "\nNHWPs = 2\nNLWPs = 0\nNZWPs = 1\n" + HWP_LINE +
                               body_line("ZWP", 0.0);
            Records run = run_options(text, 3);
            expect_first_record_as_input(run.records.at(2));
            EXPECT_EQ(run.records.at(1)[0][1], JUPITER[0]);
        }
}

// The state at T_END of every body (IdTag, x, v relative to the central
// body) of a run with one or two LWPs, a ZWP, and an LWP of IdTag 9 that
// leaves at once when `leaving` is set.
std::map<int, std::vector<double>> prune_run(const char* coords, const char* split, double h,
                                             bool leaving)
{
    std::string text =
        "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
        "M = 1.0\nTinitial = 0\nTfinal = 2000\nFixedHWPs: True\nPruneCollisions = Yes\n"
        "StateFiles = state%d.dat\nStateInterval = 2000\nStateCoord: Bodycentric\n"
        "StateData = Double\nStateOrder: IdTag x1 x2 x3 v1 v2 v3\n"
        "InputCoord: Bodycentric\nInputOrder: IdTag Mass x1 x2 x3 v1 v2 v3\n"
        "IntegCoordZWPs: Bodycentric\n";
    text += std::string("IntegCoord: ") + coords + " " + split + "\n";
    char line[100];
    std::snprintf(line, sizeof line, "StepSize = %.17g\n", h);
    text += line;
    text += std::string("NHWPs = 2\nNLWPs = ") + (leaving ? "3" : "2") + "\nNZWPs = 1\n";
    text += "1 9.547919384243e-4 5.2 0.3 -0.1 0 0 0\n";
    text += "ParticleType: LWPs\n";
    text += "2 1e-4 2.0 0.2 0.05 -0.001 0.0135 0.0008\n";
    if (leaving)
        text += "9 1e-4 0.5 -4.0 0.3 0.01 -0.05 0.002\n";
    text += "3 2e-5 -3.0 0.4 0.1 0.0005 -0.0098 0.0002\n";
    text += "ParticleType: ZWPs\n4 0 0.0 -1.5 0.02 0.0139 0.0 -0.0003\n";
    TempDir dir;
    write_file(dir.file("run.zrv"), text);
    ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::vector<double>> states;
    for (const std::vector<double>& row : read_data(dir.file("state1.dat")).rows)
        states[(int)row[0]] = std::vector<double>(row.begin() + 1, row.end());
    return states;
}

TEST(ZoravyFixedField, APrunedLwpLeavesTheOthersMotion)
{
    for (const char* coords : {"Jacobi", "Bodycentric"})
        for (const char* split : {"Kick-Drift", "Drift-Kick"}) {
            SCOPED_TRACE(std::string(coords) + " " + split);
            auto pruned = prune_run(coords, split, 8.0, true);
            auto without = prune_run(coords, split, 8.0, false);
            auto halved = prune_run(coords, split, 4.0, false);
            EXPECT_EQ(pruned.count(9), 0u) << "the LWP that leaves is gone";
            for (int tag : {1, 2, 3, 4}) {
                SCOPED_TRACE("IdTag " + std::to_string(tag));
                ASSERT_EQ(pruned.count(tag), 1u);
                for (int from : {0, 3}) {
                    using State = std::vector<double>;
                    auto apart = [from](const State& p, const State& q) {
                        return std::hypot(p[from] - q[from], p[from + 1] - q[from + 1],
                                          p[from + 2] - q[from + 2]);
                    };
                    const double step_error = apart(without.at(tag), halved.at(tag));
                    const double moved = apart(pruned.at(tag), without.at(tag));
                    // Jupiter is held still: no step error, and not moved at all.
                    if (tag == 1)
                        EXPECT_EQ(moved, 0.0);
                    else
                        EXPECT_LE(moved, 1e-6 * step_error) << (from ? "velocity" : "position");
                }
            }
        }
}

// A run in years in which nothing moves but the ZWP of IdTag 2 (none when
// zwps is null): the splitting, then the step, the end and the interval of
// the records and of the energy file, in the statements' own words.
std::string record_times_options(const char* split, const char* zwps, const char* step,
                                 const char* t_end, const char* interval)
{
    std::string text = std::string(
                           "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\n"
                           "M = 1.0\nTinitial = 0\nTfinal = ") +
                       t_end + "\nStepSize = " + step +
                       "\nFixedHWPs: True\n"
                       "EnergyFile = energy.dat\nEnergyInterval = " + interval +
                       "\nEnergyData = Text\n"
                       "OutputFiles = body%d.dat\nOutputTypes: HWPs ZWPs\nOutputInterval = " +
                       interval +
                       "\nOutputCoord: Bodycentric\nOutputData = Double\n"
                       "OutputOrder: Time x1 x2 x3\n"
                       "InputCoord: Bodycentric\nInputOrder: Mass x1 x2 x3 v1 v2 v3\n";
    text += std::string("IntegCoord: Bodycentric ") + split + "\n";
    if (zwps) {
        text += std::string("IntegCoordZWPs: ") + zwps + "\nStepSizeZWPs = " +
                (std::string(zwps).find("Reg") != std::string::npos ? "0.004" : step) +
                "\nNHWPs = 2\nNLWPs = 0\nNZWPs = 1\n" + HWP_LINE +
                "ZWP = 0 2.0 0.1 0 0 4.44 0.1\n";
    } else {
        text += std::string("NHWPs = 2\nNLWPs = 0\nNZWPs = 0\n") + HWP_LINE;
    }
    return text;
}

TEST(ZoravyFixedField, RecordTimesAreWholeStepsOfTheRun)
{
    // Nothing moves but the ZWP (or nothing at all): 2000 steps of 0.05
    // years, a record every 50 years, at exactly 0, 50 and 100, as every
    // other run writes them; the log ends at Tfinal = 100.
    const char* zwps[] = {nullptr, "Barycentric", "Bodycentric", "Barycentric Regularized"};
    for (const char* split : {"Kick-Drift", "Drift-Kick"})
        for (const char* z : zwps) {
            SCOPED_TRACE(std::string(split) + " ZWPs " + (z ? z : "none"));
            TempDir dir;
            write_file(dir.file("run.zrv"), record_times_options(split, z, "0.05", "100", "50"));
            ChildResult r = zoravy_in(dir.path, {"run.zrv"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("Integration complete (Tfinal = 100, Steps = 2000)."),
                      std::string::npos)
                << r.out;
            const std::vector<double> times = {0, 50, 100};
            for (const char* file : {"energy.dat", "body1.dat", "body2.dat"}) {
                if (!z && std::string(file) == "body2.dat")
                    continue;
                SCOPED_TRACE(file);
                const DataFile f = read_data(dir.file(file));
                ASSERT_EQ(f.rows.size(), times.size());
                for (size_t k = 0; k < times.size(); k++)
                    EXPECT_EQ(f.rows[k][0], times[k]);
            }
        }
}

TEST(ZoravyFixedField, RecordTimesOfAHundredMillionStepsAreWholeSteps)
{
    // 10^8 steps of 10^-7 years with nothing moving, a record every year.
    // Drift-Kick keeps the clock half a step ahead of the records; taken off
    // in one rounding, that half step leaves 8.999999999999998 where the
    // compensated clock reads 9, more than 10^-8 of a step apart past some
    // 5 10^7 steps, yet only the rounding of the time. Each record holds the
    // time of its whole number of steps, t0 + h × count, in the output and
    // energy files and in the header and Time column of the state files.
    TempDir dir;
    write_file(dir.file("run.zrv"),
               record_times_options("Drift-Kick", nullptr, "1e-7", "10", "1") +
                   "StateFiles = state%d.dat\nStateInterval = 1\nStateCoord: Bodycentric\n"
                   "StateData = Double\nStateOrder: Time x1 x2 x3\n");
    ChildResult r = zoravy_in(dir.path, {"run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Integration complete (Tfinal = 10, Steps = 100000000)."),
              std::string::npos)
        << r.out;
    const double t0 = 0.0, h = 1e-7, interval = 1e7;
    for (const char* file : {"energy.dat", "body1.dat"}) {
        SCOPED_TRACE(file);
        const DataFile f = read_data(dir.file(file));
        ASSERT_EQ(f.rows.size(), 11u);
        for (size_t k = 0; k < f.rows.size(); k++)
            EXPECT_EQ(f.rows[k][0], t0 + h * (interval * k)) << "record " << k;
    }
    for (int k = 0; k <= 10; k++) {
        SCOPED_TRACE("state file " + std::to_string(k));
        const DataFile f = read_data(dir.file(("state" + std::to_string(k) + ".dat").c_str()));
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.hdr.state_time, t0 + h * (interval * k));
        ASSERT_EQ(f.rows.size(), 2u);
        for (const std::vector<double>& body : f.rows)
            EXPECT_EQ(body[0], t0 + h * (interval * k));
    }
}

TEST(ZoravyFixedField, ARestartEndsAsTheRunWithoutIt)
{
    // Two LWPs and a ZWP; saved at day 1000 and resumed: every file ends
    // byte for byte as that of the run without a restart.
    const char* rows[][2] = {
        {"Jacobi Drift-Kick", "Barycentric Regularized\nStepSizeZWPs = 0.004"},
        {"Bodycentric Kick-Drift", "Bodycentric\nStepSizeZWPs = 8"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row[0]) + " " + row[1]);
        const std::string text =
            std::string(COMMON) + "IntegCoord: " + row[0] + "\nIntegCoordZWPs: " + row[1] +
            "\nStepSize = 8\nSaveFiles = save.dat\nSaveInterval = 1000\n"
            "NHWPs = 2\nNLWPs = 2\nNZWPs = 1\n" + HWP_LINE + body_line("LWP", 1e-4) +
            "LWP = 2e-5 -3.0 0.4 0.1 0.0005 -0.0098 0.0002\n" + body_line("ZWP", 0.0);
        TempDir whole, parts;
        write_file(whole.file("run.zrv"), text);
        EXPECT_EQ(zoravy_in(whole.path, {"-q", "run.zrv"}).status, 0);
        std::string first = text;
        first.replace(first.find("Tfinal = 2000"), 13, "Tfinal = 1000");
        write_file(parts.file("run.zrv"), first);
        EXPECT_EQ(zoravy_in(parts.path, {"-q", "run.zrv"}).status, 0);
        write_file(parts.file("run.zrv"), text);
        EXPECT_EQ(zoravy_in(parts.path, {"-q", "-s", "save.dat", "run.zrv"}).status, 0);
        for (const char* file : {"body0.dat", "body1.dat", "body2.dat", "body3.dat", "body4.dat",
                                 "energy.dat", "save.dat"}) {
            const std::string data = read_file(whole.file(file));
            EXPECT_FALSE(data.empty()) << file;
            EXPECT_EQ(data, read_file(parts.file(file))) << file;
        }
    }
}

TEST(ZoravyFixedField, AnLwpPassingAHeldHwpFollowsTheField)
{
    // An LWP inside Jupiter's encounter radius at the start, 0.25 AU from
    // it, through 400 days of encounter levels: Jupiter stays, and the LWP,
    // whatever its mass, follows the field to the error of its steps.
    const double start[6] = {4.95, 0.3, -0.1, 0.0, 0.0077, 0.0002};
    for (const char* coords : {"Jacobi", "Bodycentric"})
        for (double mass : {1e-12, 1e-4}) {
            SCOPED_TRACE(std::string(coords) + (mass < 1e-6 ? " LWP 1e-12" : " LWP 1e-4"));
            double err[2];
            std::vector<double> ref;
            for (int k = 0; k < 2; k++) {
                char text[1500];
                std::snprintf(text, sizeof text,
                              "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
                              "M = 1.0\nTinitial = 0\nTfinal = 400\nFixedHWPs: True\n"
                              "Encounters: True\nIntegCoord: %s Kick-Drift\nStepSize = %g\n"
                              "OutputFiles = body%%d.dat\nOutputTypes: HWPs LWPs\n"
                              "OutputInterval = 400\nOutputCoord: Bodycentric\n"
                              "OutputData = Double\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n"
                              "InputCoord: Bodycentric\n"
                              "InputOrder: Mass x1 x2 x3 v1 v2 v3 EncRadius\n"
                              "NHWPs = 2\nNLWPs = 1\n"
                              "HWP = 9.547919384243e-4 5.2 0.3 -0.1 0 0 0 0.3\n"
                              "LWP = %.17g %.17g %.17g %.17g %.17g %.17g %.17g 0.001\n",
                              coords, k ? 2.0 : 4.0, mass, start[0], start[1], start[2],
                              start[3], start[4], start[5]);
                TempDir dir;
                write_file(dir.file("run.zrv"), text);
                ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
                ASSERT_EQ(r.status, 0) << r.err;
                const DataFile jupiter = read_data(dir.file("body1.dat"));
                const DataFile lwp = read_data(dir.file("body2.dat"));
                ASSERT_EQ(jupiter.rows.size(), 2u);
                ASSERT_EQ(lwp.rows.size(), 2u);
                for (int c = 1; c < 7; c++)
                    EXPECT_EQ(jupiter.rows[1][c], jupiter.rows[0][c]);
                if (ref.empty())
                    ref = reference(lwp.hdr.G, {start, start + 6}, 400.0);
                err[k] = off(lwp.rows, ref);
            }
            EXPECT_NEAR(err[0] / err[1], 4.0, 0.6);
        }
}

TEST(ZoravyFixedField, PostNewtonianRunsKeepTheBodiesHeldStill)
{
    // With post-Newtonian terms the LWP follows the field of the central
    // body with its corrections: the map converges on Bulirsch-Stoer as the
    // step halves, in every coordinate system, and Jupiter stays at rest.
    // The modified split's terms belong to a central body that recoils;
    // about one held still the plain ones hold, and the runs are those of
    // Bodycentric to the last bit.
    auto run = [&](const std::string& integ, double h) {
        char line[100];
        std::snprintf(line, sizeof line, "StepSize = %g\n", h);
        return run_options(std::string(COMMON) + integ + line +
                               "PostNewtonian: True\nNHWPs = 2\nNLWPs = 1\nNZWPs = 1\n" +
                               HWP_LINE + body_line("LWP", 1e-4) + body_line("ZWP", 0.0),
                           4);
    };
    const Records ode = run("Integrator: Bulirsch-Stoer 1e-13\nIntegCoord: Bodycentric\n", 400);
    const std::vector<double> reference = last_state(ode.records.at(2));
    std::map<int, Rows> plain[2];
    for (const char* coords : {"Jacobi", "Bodycentric", "Bodycentric Modified"}) {
        SCOPED_TRACE(coords);
        double err[2];
        for (int k = 0; k < 2; k++) {
            const Records r =
                run(std::string("IntegCoord: ") + coords + " Drift-Kick\n", k ? 4.0 : 8.0);
            if (std::string(coords) == "Bodycentric") {
                plain[k] = r.records;
            } else if (std::string(coords) == "Bodycentric Modified") {
                EXPECT_TRUE(r.records == plain[k]);
            }
            for (const Records* each : {&r, &ode}) {
                const Rows& jupiter = each->records.at(1);
                for (const std::vector<double>& row : jupiter)
                    for (int c = 0; c < 3; c++) {
                        EXPECT_EQ(row[1 + c], jupiter[0][1 + c]);
                        EXPECT_EQ(row[4 + c], 0.0);
                    }
            }
            err[k] = off(r.records.at(2), reference);
        }
        EXPECT_NEAR(err[0] / err[1], 4.0, 0.6);
    }
}

}  // namespace
