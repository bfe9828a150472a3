// Zoravy with regularised ZWPs (IntegCoordZWPs: Barycentric Regularized):
// each record holds a ZWP at the record's own time, also when a StepSize
// takes half a million of its own steps, so that halving both steps pays at
// the order of the map against an independent integration;
// and a StepSizeZWPs of half an orbit or more, which no regularised step can
// follow, is refused before anything is written.
#include "datafiles/data_files.h"
#include "datafiles/run_setup.h"
#include "nbody_reference.h"
#include "utility_runs.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The Gaussian constant squared: G in AU^3 / (solar mass day^2).
const double G_DAY = 0.0002959122082855911;

// A row of the option file with the numbers written to the last bit.
std::string numbers(const char* head, const std::vector<double>& values)
{
    std::string line = head;
    char buf[32];
    for (double x : values) {
        std::snprintf(buf, sizeof buf, " %.17g", x);
        line += buf;
    }
    return line + "\n";
}

// Zoravy -q on the options text as run.zrv in dir.
ChildResult run_options(const TempDir& dir, const std::string& text)
{
    write_file(dir.file("run.zrv"), text);
    return zoravy_in(dir.path, {"-q", "run.zrv"});
}

// The records of the ZWP's output file: Time x1 x2 x3 v1 v2 v3 about the star.
Rows zwp_records(const std::string& text, const char* file)
{
    TempDir dir;
    ChildResult r = run_options(dir, text);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    return read_data(dir.file(file)).rows;
}

const char* const ZWP_OUTPUT =
    "OutputFiles = body%d.dat\nOutputTypes: ZWPs\nOutputCoord: Bodycentric\n"
    "OutputData = Double\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n";

// ---- Records at their own time -----------------------------------------------

// A ZWP alone about the star feels no perturbation: its regularised steps
// are exact Kepler drifts, and a record must hold the two-body state at its
// time. The orbit: a = 1.7 AU, e = 0.3 in the x-y plane, pericentre on the
// x axis, at mean anomaly 1 at time 0.
struct Ellipse {
    long double a = 1.7L, e = 0.3L, M0 = 1.0L;
    long double n() const { return std::sqrt((long double)G_DAY / (a * a * a)); }
    // Position and velocity at time t, from Kepler's equation solved by
    // Newton's method in long double.
    std::vector<double> at(double t) const
    {
        long double M = std::fmod(M0 + n() * t, 2 * 3.14159265358979323846264338327950288L);
        long double E = M;
        for (int k = 0; k < 50; k++)
            E -= (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
        const long double b = a * std::sqrt(1 - e * e), Edot = n() / (1 - e * std::cos(E));
        return {(double)(a * (std::cos(E) - e)), (double)(b * std::sin(E)), 0.0,
                (double)(-a * std::sin(E) * Edot), (double)(b * std::cos(E) * Edot), 0.0};
    }
};

TEST(ZoravyRegularisedZwps, ARecordHoldsTheStateAtItsTime)
{
    const Ellipse orbit;
    const std::vector<double> start = orbit.at(0.0);
    const struct {
        const char* name;
        const char* steps;  // Tfinal, StepSize, StepSizeZWPs and OutputInterval
        size_t records;
    } cases[] = {
        // Records every 160 days over ten orbits, on steps of 16 days and of
        // a fiftieth of the orbit: a record that took the ZWP from its drift
        // a ten-thousandth of a step away would be 3e-5 AU off.
        {"steps of 16 days and of a fiftieth of the orbit",
         "Tfinal = 8000\nStepSize = 16\nStepSizeZWPs = 0.02\nOutputInterval = 160\n", 51},
        // A StepSize of 2.1 orbits on own steps of 4e-6 of the orbit: some
        // 525,000 own steps within each StepSize, about half the million
        // that would end the run, and a record at the end of each.
        {"525,000 own steps within one StepSize",
         "Tfinal = 3400\nStepSize = 1700\nStepSizeZWPs = 4e-6\nOutputInterval = 1700\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\nM = 1\n" +
            std::string(c.steps) +
            "IntegCoordZWPs: Barycentric Regularized\nNHWPs = 1\nNZWPs = 1\n"
            "InputCoord: Bodycentric\nInputOrder: Mass x1 x2 x3 v1 v2 v3\n" +
            numbers("ZWP = 0", start) + ZWP_OUTPUT;
        const Rows rows = zwp_records(text, "body1.dat");
        ASSERT_EQ(rows.size(), c.records);
        for (const std::vector<double>& row : rows) {
            SCOPED_TRACE("record at " + std::to_string(row[0]));
            const std::vector<double> exact = orbit.at(row[0]);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(row[1 + k], exact[k], 1e-10);
                EXPECT_NEAR(row[4 + k], exact[3 + k], 1e-12);
            }
        }
    }
}

// ---- Convergence against an independent integration ---------------------------

// Two planets of 4.1e-4 and 6.1e-4 solar masses on near-circular orbits at
// 0.94 and 2 AU, and a test particle at 1.7 AU inclined by 25 degrees, which
// stays more than 15 Hill radii from the inner planet and 4.8 from the outer
// one over the 4800 days of the runs. States about the star: x, v of each.
std::vector<double> two_planets_and_a_particle()
{
    const double deg = 3.14159265358979323846 / 180;
    const double r1 = 0.94, r2 = 2.0, rz = 1.7, phi = 240 * deg, inc = 25 * deg;
    const double v1 = std::sqrt(G_DAY / r1), v2 = std::sqrt(G_DAY / r2),
                 vz = std::sqrt(G_DAY / rz);
    return {r1, 0, 0, 0, v1, 0,
            0, r2, 0, -v2, 0, 0,
            rz * std::cos(phi), rz * std::sin(phi), 0,
            -vz * std::sin(phi) * std::cos(inc), vz * std::cos(phi) * std::cos(inc),
            vz * std::sin(inc)};
}
const double PLANET_MASSES[2] = {4.1e-4, 6.1e-4};
const double SPAN = 4800, RECORDS_EVERY = 480;

// The particle about the star at the record times, by the reference; with
// outer_pulls false the outer planet and the particle leave each other alone.
Rows reference_records(bool outer_pulls)
{
    const std::vector<double> rel = two_planets_and_a_particle();
    const char apart = outer_pulls ? 0 : 1;
    NBodyMasses masses = {
        G_DAY, {1.0, PLANET_MASSES[0], PLANET_MASSES[1], 0.0}, {0, 0, apart, apart}};
    std::vector<double> y = nbody_barycentric(masses.m, rel);
    Rows out = {nbody_from_star(y, 4, 3)};
    for (double t = RECORDS_EVERY; t <= SPAN; t += RECORDS_EVERY) {
        nbody_integrate(masses, y, t - RECORDS_EVERY, t);
        out.push_back(nbody_from_star(y, 4, 3));
    }
    return out;
}

// The largest distance of the particle from the reference over the records
// of a run on steps h (days) and f (of an orbit); map: the IntegCoord
// statement and what goes with it; outer: the particle line of the outer
// planet and any statement of its class.
double largest_error(const Rows& reference, const std::string& map, const std::string& outer,
                     double h, double f)
{
    const std::vector<double> rel = two_planets_and_a_particle();
    char steps[128];
    std::snprintf(steps, sizeof steps, "StepSize = %.17g\nStepSizeZWPs = %.17g\n", h, f);
    const std::string text =
        "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\nM = 1\n" +
        std::string("Tfinal = 4800\nOutputInterval = 480\n") + map + steps +
        "IntegCoordZWPs: Barycentric Regularized\n"
        "InputCoord: Bodycentric\nInputOrder: Mass x1 x2 x3 v1 v2 v3\nNZWPs = 1\n" +
        numbers("HWP = 4.1e-4", {rel.begin(), rel.begin() + 6}) + outer +
        numbers("ZWP = 0", {rel.begin() + 12, rel.end()}) + ZWP_OUTPUT;
    const Rows rows = zwp_records(text, "body3.dat");
    EXPECT_EQ(rows.size(), reference.size());
    double worst = 0;
    for (size_t k = 0; k < rows.size() && k < reference.size(); k++) {
        EXPECT_NEAR(rows[k][0], RECORDS_EVERY * (double)k, 1e-9);
        worst = std::fmax(worst, std::hypot(rows[k][1] - reference[k][0],
                                            rows[k][2] - reference[k][1],
                                            rows[k][3] - reference[k][2]));
    }
    return worst;
}

TEST(ZoravyRegularisedZwps, HalvingBothStepsPaysAtTheOrderOfTheMap)
{
    // StepSize from 16 days and StepSizeZWPs from 0.024 of an orbit, halved
    // together six times: a second-order map's error falls by four at each
    // halving; records off their time by a part of a step stop that.
    const std::vector<double> rel = two_planets_and_a_particle();
    const std::string outer = numbers("= 6.1e-4", {rel.begin() + 6, rel.begin() + 12});
    const struct {
        const char* name;
        std::string map, outer;
        bool outer_pulls;
    } rows[] = {
        {"bodycentric, two HWPs", "IntegCoord: Bodycentric Kick-Drift Order2\nNHWPs = 3\n",
         "HWP " + outer, true},
        {"Jacobi, the outer planet an LWP that pulls the particle",
         "IntegCoord: Jacobi Kick-Drift Order2\nNHWPs = 2\nNLWPs = 1\n"
         "LWPsPerturbZWPs: True\n",
         "LWP " + outer, true},
        // The tables then hold the star and the inner planet integrated
        // about their own barycentre, carried into the frame of the whole.
        {"Jacobi, the outer planet an LWP that does not pull the particle",
         "IntegCoord: Jacobi Kick-Drift Order2\nNHWPs = 2\nNLWPs = 1\n",
         "LWP " + outer, false},
    };
    const Rows references[2] = {reference_records(false), reference_records(true)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Rows& reference = references[row.outer_pulls];
        std::vector<double> errors;
        std::string shown;
        for (int halvings = 0; halvings <= 6; halvings++) {
            const double scale = std::ldexp(1.0, -halvings);
            errors.push_back(largest_error(reference, row.map, row.outer, 16 * scale,
                                           0.024 * scale));
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.3g", errors.back());
            shown += buf;
        }
        SCOPED_TRACE("errors in AU:" + shown);
        for (size_t k = 1; k < errors.size(); k++)
            EXPECT_GE(errors[k - 1] / errors[k], 3.0) << "halving " << k;
    }
}

// ---- The step's length --------------------------------------------------------

// An asteroid beside a planet of Jupiter's mass, with output, energy and save
// files; the time statements come from each case.
const char* const ASTEROID =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nM = 1\n"
    "IntegCoordZWPs: Barycentric Regularized\nNHWPs = 2\nNZWPs = 1\n"
    "InputOrder: Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse "
    "MeanAnomaly\n"
    "HWP = 9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
    "ZWP = 0 2.7675 0.0758 10.59 80.33 73.60 77.37\n"
    "OutputFiles = body%d.dat\nOutputCoord: Bodycentric\nOutputOrder: Time x1 x2 x3\n"
    "EnergyFile = energy.dat\nSaveFiles = save%d.dat\n";

TEST(ZoravyRegularisedZwps, AStepOfHalfAnOrbitOrMoreIsRefusedBeforeAnythingIsWritten)
{
    // With Regularized, StepSizeZWPs is the fraction of its orbit that a ZWP
    // covers in one step, and it is StepSize when not given: 16 in days
    // would be 16 orbits a step. The ODE integrators take no ZWP step.
    const char* const refusal =
        "Zoravy Error: StepSizeZWPs (StepSize when not given) is a fraction of an orbit "
        "with Regularized and must be less than half an orbit in zrv_init().  ";
    const struct {
        const char* name;
        const char* time;  // the statements of time and steps
        const char* err;   // the whole of standard error
    } rows[] = {
        {"not given, with a step of 16 days", "TimeUnit: d\nTfinal = 4800\nStepSize = 16\n",
         "[StepSizeZWPs = 16]"},
        {"a whole orbit", "TimeUnit: d\nTfinal = 4800\nStepSize = 16\nStepSizeZWPs = 1\n",
         "[StepSizeZWPs = 1]"},
        {"half an orbit", "TimeUnit: d\nTfinal = 4800\nStepSize = 16\nStepSizeZWPs = 0.5\n",
         "[StepSizeZWPs = 0.5]"},
        {"half an orbit backwards",
         "TimeUnit: d\nTfinal = -4800\nStepSize = -16\nStepSizeZWPs = -0.5\n",
         "[StepSizeZWPs = -0.5]"},
        {"not given, with a step of 0.02 years", "TimeUnit: yr\nTfinal = 12\nStepSize = 0.02\n",
         nullptr},
        {"just under half an orbit",
         "TimeUnit: d\nTfinal = 4800\nStepSize = 16\nStepSizeZWPs = 0.49\n", nullptr},
        {"not given, in a Bulirsch-Stoer run",
         "Integrator: Bulirsch-Stoer\nTimeUnit: d\nTfinal = 4800\nStepSize = 16\n", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const bool days = std::string(row.time).find("TimeUnit: d") != std::string::npos;
        write_file(dir.file("run.zrv"),
                   std::string(ASTEROID) + row.time +
                       (days ? "OutputInterval = 480\nEnergyInterval = 480\nSaveInterval = 2400\n"
                             : "OutputInterval = 1.2\nEnergyInterval = 1.2\nSaveInterval = 6\n"));
        const auto before = folder_files(dir.path);
        // Without -q: the log goes to standard output.
        ChildResult r = zoravy_in(dir.path, {"run.zrv"});
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        if (row.err) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refusal + std::string(row.err) + "\n");
            EXPECT_TRUE(folder_files(dir.path) == before) << "the run wrote to its folder";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_data(dir.file("body2.dat")).rows.size(), 11u);
        }
    }
}

}  // namespace
