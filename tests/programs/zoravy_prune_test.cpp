// Zoravy with PruneCollisions: a massive body that leaves at the start of
// the run takes nothing with it. The bodies that stay end where the same
// system without it ends, started from their own bodycentric states, within
// the error that the step makes on each of them, in canonical bodycentric
// and Jacobi coordinates, whichever place of the Jacobi order the body
// leaves from, with and without post-Newtonian terms; and so do the test
// particles, in each of their coordinate systems.
#include "datafiles/data_files.h"
#include "kepler/two_body_reference.h"
#include "nbody_reference.h"
#include "utility_runs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Three planets that stay (IdTags 2 to 4) and a planet of Jupiter's mass
// (IdTag 1) that leaves at four times the escape speed; AU, solar masses
// and days, 1000 steps of 4 days. The state file at the end holds every
// body that is left, in bodycentric coordinates and double precision.
const char* const COMMON =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1.0\nTinitial = 0\nTfinal = 4000\nStepSize = 4\n"
    "StateFiles = state%d.dat\nStateInterval = 4000\nStateCoord: Bodycentric\n"
    "StateData = Double\nStateOrder: IdTag x1 x2 x3 v1 v2 v3\n"
    "InputCoord: Bodycentric\nInputOrder: IdTag Mass x1 x2 x3 v1 v2 v3\n";
const char* const STAYING[] = {
    "2 3e-4  1.0  0.0  0.0   0.0     0.0172  0.0003",
    "3 1e-3  0.0  3.2  0.1  -0.0096  0.0     0.0003",
    "4 5e-4 -6.0  0.5 -0.2  -0.0006 -0.0070  0.0003",
};
const char* const LEAVING = "1 1e-3 0.5 -4.0 0.3 0.01 -0.05 0.002";

// Position and velocity relative to the central body of every body in the
// last state file, by IdTag.
using States = std::map<int, std::vector<double>>;

// Zoravy on the options text as run.zrv in dir (with -q when quiet, which
// leaves the log out), with the extra arguments before the file's name.
ChildResult run_zoravy(const TempDir& dir, const std::string& text, bool quiet,
                       std::vector<std::string> args = {})
{
    write_file(dir.file("run.zrv"), text);
    const std::string path = program_path("Zoravy");
    if (quiet)
        args.insert(args.begin(), "-q");
    args.push_back("run.zrv");
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(251);
    });
}

// Every body but the central one in the state file name, by IdTag.
States file_states(const TempDir& dir, const char* name)
{
    States states;
    for (const std::vector<double>& row : read_data(dir.file(name)).rows)
        if (row[0] != 0)
            states[(int)row[0]] = std::vector<double>(row.begin() + 1, row.end());
    return states;
}

States last_states(const TempDir& dir)
{
    return file_states(dir, "state1.dat");
}

// The states at the end; at the start too (the first state file) when first
// is given.
States run_options(const std::string& text, States* first = nullptr)
{
    TempDir dir;
    ChildResult r = run_zoravy(dir, text, true);
    EXPECT_EQ(r.status, 0) << r.err;
    if (first)
        *first = file_states(dir, "state0.dat");
    return last_states(dir);
}

States run(const std::string& integrator, bool pn, bool prune, int leaving_place)
{
    std::vector<std::string> lines(std::begin(STAYING), std::end(STAYING));
    if (leaving_place >= 0)
        lines.insert(lines.begin() + leaving_place, LEAVING);
    std::string text = std::string(COMMON) + integrator;
    text += pn ? "PostNewtonian: True\n" : "";
    text += prune ? "PruneCollisions = Yes\n" : "";
    text += "NHWPs = " + std::to_string(lines.size() + 1) + "\n";
    for (const std::string& l : lines)
        text += l + "\n";
    return run_options(text);
}

double distance(const std::vector<double>& a, const std::vector<double>& b, int from)
{
    return std::hypot(a[from] - b[from], a[from + 1] - b[from + 1], a[from + 2] - b[from + 2]);
}

// Each body from IdTag first to last, in position and velocity: within its
// own step error (its distance from the reference in own_steps) of the
// reference, and within the fraction `within` of that error of the run
// without the removed body.
void expect_as_without_the_body(const States& pruned, const States& own_steps,
                                const States& reference, int first, int last, double within)
{
    for (int tag = first; tag <= last; tag++) {
        SCOPED_TRACE("IdTag " + std::to_string(tag));
        ASSERT_EQ(pruned.count(tag), 1u);
        for (int from : {0, 3}) {
            const char* what = from == 0 ? "position" : "velocity";
            const double step_error = distance(own_steps.at(tag), reference.at(tag), from);
            ASSERT_GT(step_error, 0.0) << what;
            EXPECT_LE(distance(pruned.at(tag), reference.at(tag), from), 2 * step_error) << what;
            EXPECT_LE(distance(pruned.at(tag), own_steps.at(tag), from), within * step_error)
                << what;
        }
    }
}

TEST(ZoravyPrune, RemainingBodiesMoveAsTheSystemWithoutTheBody)
{
    // Drift-Kick opens the first step with a drift, at whose start the
    // pruning test runs: the body leaves before any kick, so that the others
    // are then in the states they were given.
    const char* const symplectic = "Integrator: Symplectic\nIntegCoord: %s Drift-Kick Order2\n";
    const struct { const char* name; const char* coords; int place; bool pn; } rows[] = {
        {"bodycentric, first", "Bodycentric", 0, false},
        {"bodycentric, middle", "Bodycentric", 2, false},
        {"bodycentric, last", "Bodycentric", 3, false},
        {"jacobi, first", "Jacobi", 0, false},
        {"jacobi, middle", "Jacobi", 2, false},
        {"jacobi, last", "Jacobi", 3, false},
        {"bodycentric, first, post-Newtonian", "Bodycentric", 0, true},
        {"bodycentric, middle, post-Newtonian", "Bodycentric", 2, true},
        {"bodycentric, last, post-Newtonian", "Bodycentric", 3, true},
        {"jacobi, first, post-Newtonian", "Jacobi", 0, true},
        {"jacobi, middle, post-Newtonian", "Jacobi", 2, true},
        {"jacobi, last, post-Newtonian", "Jacobi", 3, true},
    };
    // The reference: the three planets alone under Bulirsch-Stoer at a tight
    // tolerance; and the same three under the symplectic map, whose distance
    // from the reference is each planet's own step error.
    std::map<std::string, States> alone;
    for (bool pn : {false, true}) {
        const std::string key = pn ? "pn" : "";
        alone["reference" + key] = run("Integrator: Bulirsch-Stoer 1e-15\n", pn, false, -1);
        for (const char* coords : {"Bodycentric", "Jacobi"}) {
            char integ[128];
            std::snprintf(integ, sizeof integ, symplectic, coords);
            alone[coords + key] = run(integ, pn, false, -1);
        }
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char integ[128];
        std::snprintf(integ, sizeof integ, symplectic, row.coords);
        const std::string key = row.pn ? "pn" : "";
        States pruned = run(integ, row.pn, true, row.place);
        const States& reference = alone["reference" + key];
        const States& own_steps = alone[row.coords + key];
        ASSERT_EQ(pruned.size(), 3u) << "the body that leaves is gone";
        // As the removal changes nothing but rounding, far closer still to
        // the run that never had the body than to the reference.
        expect_as_without_the_body(pruned, own_steps, reference, 2, 4, 1e-3);
    }
}


// Test particles with the planet of Jupiter's mass at 10 AU (IdTag 2) that
// stays and one (IdTag 1) that leaves from 2 AU at 0.05 AU/day, twice the
// speed at which pruning removes it: two ZWPs near 1 and 3 AU (IdTags 3, 4).
const char* const PARTICLES_STAYING =
    "2 1e-3 0.0 10.0 0.0 -0.0054398 0.0 0.0001\n";
const char* const PARTICLES_LEAVING = "1 1e-3 2.0 0.0 0.0 0.05 0.0 0.0\n";
const char* const PARTICLES =
    "ParticleType: ZWPs\n"
    "3 0 -1.0  0.0 0.0 0.0    -0.0172 0.0003\n"
    "4 0  0.0 -3.0 0.1 0.0099  0.0    0.0002\n";

// With encounters (which Drift-Kick takes with one HWP, and not with LWPs
// beside ZWPs) the leaving planet is the only one, and every body has an
// encounter radius of 0.05 AU.
States run_particles(const std::string& integrator, bool with_leaving,
                     States* first = nullptr, bool encounters = false)
{
    std::string text = std::string(COMMON) + integrator;
    std::string lines = (with_leaving ? std::string(PARTICLES_LEAVING) : "") +
                        (encounters ? "" : PARTICLES_STAYING) + PARTICLES;
    const int hwps = (with_leaving ? 2 : 1) + (encounters ? 0 : 1);
    if (encounters) {
        const std::string order = "v1 v2 v3\n";
        text.insert(text.rfind(order) + order.size() - 1, " EncRadius\nEncounters: True");
        std::string with_radii;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);)
            with_radii += line + (std::isdigit((unsigned char)line[0]) ? " 0.05\n" : "\n");
        lines = with_radii;
    }
    text += with_leaving ? "PruneCollisions = Yes\n" : "";
    text += "NHWPs = " + std::to_string(hwps) + "\nNZWPs = 2\n";
    return run_options(text + lines, first);
}

// The states of particle lines (IdTag Mass x1 x2 x3 v1 v2 v3) as given, by
// IdTag; other lines are passed over.
States given_states(const std::string& lines)
{
    States states;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int tag;
        double mass;
        std::vector<double> state(6);
        if (!(fields >> tag >> mass))
            continue;
        for (double& c : state)
            fields >> c;
        states[tag] = state;
    }
    return states;
}

// Each body from IdTag first to last in states, at time t, on the Kepler
// orbit about the star alone of its state in from at time 0 (G in AU^3 /
// (solar mass day^2), the star of one solar mass), to rounding: 1e-12 of
// the position and of the velocity.
void expect_on_kepler_orbits(const States& states, const States& from, double t, int first,
                             int last)
{
    for (int tag = first; tag <= last; tag++) {
        SCOPED_TRACE("Kepler orbit, IdTag " + std::to_string(tag));
        ASSERT_EQ(states.count(tag), 1u);
        const std::vector<double>& s = from.at(tag);
        ref::real x[3], v[3];
        ref::drift(&s[0], &s[3], 0.0002959122082855911, t, x, v);
        const std::vector<double> exact = {(double)x[0], (double)x[1], (double)x[2],
                                           (double)v[0], (double)v[1], (double)v[2]};
        for (int from_k : {0, 3})
            EXPECT_LE(distance(states.at(tag), exact, from_k),
                      1e-12 * std::hypot(exact[from_k], exact[from_k + 1], exact[from_k + 2]))
                << (from_k ? "velocity" : "position");
    }
}

TEST(ZoravyPrune, TestParticlesMoveAsInTheSystemWithoutTheBody)
{
    // Drift-Kick prunes at the start of the first drift, just after the
    // ZWPs' opening half kick from the bodies as given, which the removal
    // settles with the planet and opens anew without it: the removed planet
    // never pulls on anything, and each ZWP must go on from the state it
    // was given, relative to the star. The
    // ZWPs on the common step then follow the run without the planet to
    // rounding. A regularised ZWP keeps the step length in its regularised
    // time that it was given at the start, from its two-body energy in the
    // frame that still had the planet: its steps are not quite those of the
    // run without the planet, which it follows to a fraction of its own step
    // error. The state file at time 0, written after the removal, holds
    // every body that stays as it was given, to rounding: a regularised ZWP
    // there has taken only the opening half kick, which the output undoes
    // with the perturbers that remain. With encounters the state where a
    // ZWP's last drift began is kept too, and at time 0 the output starts
    // from it: the removal re-expresses it as it does the ZWP. There the
    // leaving planet is the only one, and the ZWPs then move on the Kepler
    // orbits of their given states about the star, which their steps
    // follow to rounding once the removal has split their motion anew for
    // the star alone (kept, the constant of the split with the planet
    // pulled them along the radius, 1e-6 AU off by the end).
    const struct {
        const char* name;
        const char* coords;
        const char* zwps;
        double within;  // of the ZWP's step error, from the run without the planet
        bool encounters = false;
    } rows[] = {
        {"bodycentric, barycentric ZWPs", "Bodycentric", "Barycentric\nStepSizeZWPs = 4", 1e-3},
        {"bodycentric, bodycentric ZWPs", "Bodycentric", "Bodycentric\nStepSizeZWPs = 4", 1e-3},
        {"bodycentric, regularised ZWPs", "Bodycentric",
         "Barycentric Regularized\nStepSizeZWPs = 0.01", 0.25},
        {"jacobi, barycentric ZWPs", "Jacobi", "Barycentric\nStepSizeZWPs = 4", 1e-3},
        {"jacobi, bodycentric ZWPs", "Jacobi", "Bodycentric\nStepSizeZWPs = 4", 1e-3},
        {"jacobi, regularised ZWPs", "Jacobi", "Barycentric Regularized\nStepSizeZWPs = 0.01",
         0.25},
        {"bodycentric, regularised ZWPs, encounters", "Bodycentric",
         "Barycentric Regularized\nStepSizeZWPs = 0.01", 0.0, true},
        {"jacobi, regularised ZWPs, encounters", "Jacobi",
         "Barycentric Regularized\nStepSizeZWPs = 0.01", 0.0, true},
    };
    const States reference = run_particles("Integrator: Bulirsch-Stoer 1e-15\n", false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string integ = std::string("Integrator: Symplectic\nIntegCoord: ") +
                                  row.coords + " Drift-Kick Order2\nIntegCoordZWPs: " +
                                  row.zwps + "\n";
        States first;
        const States pruned = run_particles(integ, true, &first, row.encounters);
        ASSERT_EQ(pruned.count(1), 0u) << "the planet that leaves is gone";
        ASSERT_EQ(first.count(1), 0u) << "the planet leaves before the first record";
        const States given = given_states(std::string(PARTICLES_STAYING) + PARTICLES);
        for (int tag = row.encounters ? 3 : 2; tag <= 4; tag++) {
            SCOPED_TRACE("at time 0, IdTag " + std::to_string(tag));
            ASSERT_EQ(first.count(tag), 1u);
            const std::vector<double>& g = given.at(tag);
            for (int from : {0, 3})
                EXPECT_LE(distance(first.at(tag), g, from),
                          1e-15 * std::hypot(g[from], g[from + 1], g[from + 2]))
                    << (from ? "velocity" : "position");
        }
        if (row.encounters) {
            expect_on_kepler_orbits(pruned, given, 4000.0, 3, 4);
            continue;
        }
        const States own_steps = run_particles(integ, false);
        expect_as_without_the_body(pruned, own_steps, reference, 3, 4, row.within);
    }
}

// The only planet leaves (IdTag 1, 1e-3 solar masses from 2 AU outwards) and
// regularised ZWPs stay; 1000 steps of 4 days, a record of each ZWP at
// every step. A removal splits each ZWP's motion anew for the bodies that
// remain, here the star alone, and takes the bodies of its last kick as
// they move after it: from the first record after the removal on, every
// record lies on the Kepler orbit of that record (of the state given, when
// the planet goes at the start), to rounding. Before, the constant of the
// old split, the star's path as the planet had pulled it, and the mismatch
// that the steps with the planet left between the binding energy and the
// state pulled the ZWPs along the radius and made their orbits wobble:
// 1e-6 to 1e-1 of the distance off. The ZWPs of the first table, with
// encounters; and another set: eccentric (e near 0.6 and 0.9, the second
// passing 0.1 AU from the star) and retrograde.
const char* const KEPLER_ZWPS_FIRST =
    "3 0 -1.0  0.0 0.0 0.0    -0.0172 0.0003\n"
    "4 0  0.0 -3.0 0.1 0.0099  0.0    0.0002\n";
const char* const KEPLER_ZWPS_OTHER =
    "5 0  0.8  0.3 -0.1   -0.008  0.022  0.004\n"
    "6 0 -2.5  3.1  0.4    0.0055 0.0045 -0.001\n"
    "7 0  0.0  0.6  0.05  -0.030  0.0    0.002\n";

TEST(ZoravyPrune, ZwpsLeftWithTheStarAloneFollowKeplerOrbits)
{
    const struct {
        const char* name;
        const char* integ;
        bool encounters;
        const char* planet_v;  // the leaving planet's velocity (AU/day)
        const char* zwps;
        double t_log;  // the time of the removal that the log gives
    } rows[] = {
        {"Jacobi, Drift-Kick, at the start", "Jacobi Drift-Kick", false, "0.05 0 0.001",
         KEPLER_ZWPS_OTHER, 0},
        {"bodycentric, Kick-Drift, encounters, at the end of the first step",
         "Bodycentric Kick-Drift", true, "0.05 0 0", KEPLER_ZWPS_FIRST, 4},
        {"Jacobi, Kick-Drift, at the end of the first step", "Jacobi Kick-Drift", false,
         "0.05 0 0.001", KEPLER_ZWPS_OTHER, 4},
        // Pruned once past 3 AU: after 12 steps with the planet.
        {"bodycentric, Drift-Kick, after 12 steps", "Bodycentric Drift-Kick", false,
         "0.0222 0 0.001", KEPLER_ZWPS_OTHER, 50},
    };
    const double h = 4.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string radius = row.encounters ? " 0.05" : "";
        std::string zwps;
        std::istringstream in(row.zwps);
        for (std::string line; std::getline(in, line);)
            zwps += line + radius + "\n";
        const std::string text =
            std::string("AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
                        "M = 1.0\nTinitial = 0\nTfinal = 4000\nStepSize = 4\n"
                        "Integrator: Symplectic\nIntegCoord: ") +
            row.integ +
            " Order2\nIntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.01\n"
            "PruneCollisions: True\nOutputFiles = body%d.dat\nOutputTypes: ZWPs\n"
            "OutputInterval = 4\nOutputCoord: Bodycentric\nOutputData = Double\n"
            "OutputOrder: Time x1 x2 x3 v1 v2 v3\nInputCoord: Bodycentric\n"
            "InputOrder: IdTag Mass x1 x2 x3 v1 v2 v3" +
            (row.encounters ? " EncRadius\nEncounters: True\n" : "\n") + "NHWPs = 2\nNZWPs = " +
            std::to_string(std::count(zwps.begin(), zwps.end(), '\n')) + "\n1 1e-3 2 0 0 " +
            row.planet_v + radius + "\nParticleType: ZWPs\n" + zwps;
        TempDir dir;
        ChildResult r = run_zoravy(dir, text, false);
        ASSERT_EQ(r.status, 0) << r.err;
        char logged[64];
        std::snprintf(logged, sizeof logged, "(t=%#14.8g,", row.t_log);
        const States given = given_states(row.zwps);
        EXPECT_NE(r.out.find("Pruning body 1;  " + std::to_string(given.size() + 1) +
                             " remaining " + logged),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.find("Transforming"), std::string::npos) << r.err;
        for (const auto& z : given) {
            SCOPED_TRACE("IdTag " + std::to_string(z.first));
            const Rows records =
                read_data(dir.file(("body" + std::to_string(z.first) + ".dat").c_str())).rows;
            ASSERT_EQ(records.size(), 1001u);
            // The first record after the removal, which comes half a step
            // before the logged time with Drift-Kick.
            size_t first = 0;
            while (first < records.size() && records[first][0] < row.t_log - h / 2)
                first++;
            ASSERT_LT(first, records.size());
            const double t_first = records[first][0];
            std::vector<double> start(records[first].begin() + 1, records[first].end());
            if (row.t_log == 0)
                start = z.second;
            // The largest distance from the orbit, relative to the distance
            // from the star and to the speed.
            double off_x = 0, off_v = 0;
            for (size_t k = first; k < records.size(); k++) {
                const std::vector<double>& rec = records[k];
                ref::real x[3], v[3];
                ref::drift(&start[0], &start[3], 0.0002959122082855911, rec[0] - t_first, x, v);
                double dx = 0, dv = 0, rx = 0, rv = 0;
                for (int d = 0; d < 3; d++) {
                    dx += std::pow(rec[1 + d] - (double)x[d], 2);
                    dv += std::pow(rec[4 + d] - (double)v[d], 2);
                    rx += std::pow((double)x[d], 2);
                    rv += std::pow((double)v[d], 2);
                }
                off_x = std::max(off_x, std::sqrt(dx / rx));
                off_v = std::max(off_v, std::sqrt(dv / rv));
            }
            EXPECT_LE(off_x, 2e-12) << "position";
            EXPECT_LE(off_v, 2e-12) << "velocity";
        }
    }
}

// The moment a body goes. The reference is an independent integration of the
// star and the bodies in an inertial frame, by the adaptive Dormand-Prince
// 5(4) pair at a tolerance of 1e-13 per step, which stops at the time that
// the log line gives, drops the body there and goes on: the survivors feel
// it, and the star its pull, up to that moment and not after.

// G in AU^3 / (solar mass year^2): the Gaussian constant squared, in days,
// times the Julian year squared.
const double G_YR = 0.0002959122082855911 * 365.25 * 365.25;

struct Body {
    int tag;
    double m;
    double x[3], v[3];  // relative to the star
    bool lwp = false;   // an LWP, which no other LWP pulls
};

// Each body's position and velocity relative to the star at T: with the body
// tagged gone removed at t_gone (none when gone is 0).
States reference_run(const std::vector<Body>& bodies, int gone, double t_gone, double T)
{
    NBodyMasses masses = {G_YR, {1.0}, {0}};
    std::vector<double>& m = masses.m;
    std::vector<int> tags = {0};
    std::vector<double> rel;
    for (const Body& b : bodies) {
        m.push_back(b.m);
        masses.lwp.push_back(b.lwp);
        tags.push_back(b.tag);
        rel.insert(rel.end(), b.x, b.x + 3);
        rel.insert(rel.end(), b.v, b.v + 3);
    }
    const size_t n = m.size();
    std::vector<double> y = nbody_barycentric(m, rel);
    double t = 0.0;
    if (gone) {
        nbody_integrate(masses, y, 0.0, t_gone);
        t = t_gone;
        const size_t g = std::find(tags.begin(), tags.end(), gone) - tags.begin();
        y.erase(y.begin() + 3 * n + 3 * g, y.begin() + 3 * n + 3 * g + 3);
        y.erase(y.begin() + 3 * g, y.begin() + 3 * g + 3);
        m.erase(m.begin() + g);
        masses.lwp.erase(masses.lwp.begin() + g);
        tags.erase(tags.begin() + g);
    }
    nbody_integrate(masses, y, t, T);
    States out;
    for (size_t i = 1; i < m.size(); i++)
        out[tags[i]] = nbody_from_star(y, m.size(), i);
    return out;
}

// Two planets that stay (IdTags 2, 3: 1e-3 at 5.2 AU, 3e-4 at 1.5 AU) and a
// body of 1e-3 solar masses (IdTag 1) that leaves from 1 AU on a hyperbolic
// orbit: the pruning test removes it near 2.5 AU, some 0.2 years in.
const Body MOMENT_STAYING[] = {
    {2, 1e-3, {5.2, 0.0, 0.0}, {0.0, 2.755, 0.05}},
    {3, 3e-4, {0.0, 1.5, 0.02}, {-5.13, 0.0, 0.1}},
};
const Body MOMENT_LEAVING = {1, 1e-3, {0.2, -1.0, 0.05}, {3.0, -10.0, 0.2}};
const double MOMENT_T = 10.0;

// A moon of 1e-6 solar masses on a circular orbit 0.1 AU from the planet of
// IdTag 2: with encounters the pair stays inside its encounter radius, so
// that every step refines it on the finer levels.
const Body MOMENT_MOON = {4, 1e-6, {5.2, 0.1, 0.0}, {-0.62830, 2.755, 0.05}};

// Encounter radii by IdTag: about the Hill radius of the planet of IdTag 2,
// and a few Hill radii of the others. The leaving body passes none of them.
double moment_renc(int tag)
{
    return tag == 2 ? 0.3 : tag == 3 ? 0.02 : 0.05;
}

// A particle line; with encounters, its encounter radius follows.
std::string particle_line(const Body& b, bool encounters = false)
{
    char line[256];
    std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g", b.tag,
                  b.m, b.x[0], b.x[1], b.x[2], b.v[0], b.v[1], b.v[2]);
    std::string text = line;
    if (encounters) {
        std::snprintf(line, sizeof line, " %.17g", moment_renc(b.tag));
        text += line;
    }
    return text + "\n";
}

// Where the leaving body stands among the particle lines. ONE_HWP: the
// planet of IdTag 2 is the one HWP and every other body an LWP, the leaving
// one listed last, which puts it first in the Jacobi order (Drift-Kick with
// encounters takes no more HWPs).
enum Place { HWP_AFTER, LWP, HWP_FIRST, ONE_HWP };

// What a run holds besides the planets and the leaving body.
struct MomentExtras {
    std::string zwps;         // the IntegCoordZWPs statement and any other of the ZWPs'
                              // for a run with MOMENT_ZWP; empty: none
    bool encounters = false;  // Encounters, with the radii of moment_renc
    bool moon = false;        // MOMENT_MOON among the survivors
    bool alone = false;       // the planet of IdTag 3 left out: one planet survives
};

struct MomentRun {
    States states;
    double t_log = -1.0;  // the time of the log line (-1: none)
};

// A test particle at 3 AU, which the leaving body passes at 4 AU or more.
const Body MOMENT_ZWP = {7, 0.0, {-3.0, 0.3, 0.05}, {-0.35, -3.6, 0.02}};

// The bodies of a run, as the reference takes them: the planets, the moon
// when asked for, the leaving body and the ZWP, with the LWPs marked.
std::vector<Body> moment_bodies(Place place, const MomentExtras& extras)
{
    std::vector<Body> bodies(std::begin(MOMENT_STAYING), std::end(MOMENT_STAYING));
    if (extras.alone)
        bodies.pop_back();
    if (extras.moon)
        bodies.push_back(MOMENT_MOON);
    bodies.push_back(MOMENT_LEAVING);
    for (Body& b : bodies)
        b.lwp = (place == ONE_HWP && b.tag != 2) || (place == LWP && b.tag == 1);
    bodies.push_back(MOMENT_ZWP);
    return bodies;
}

// integ: the IntegCoord statement and any other of the map's.
MomentRun run_moment(const std::string& integ, Place place, double h, bool prune,
                     const MomentExtras& extras = {})
{
    std::string text =
        "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\nM = 1.0\n"
        "Tinitial = 0\nIntegrator: Symplectic\n" + integ;
    char buf[256];
    std::snprintf(buf, sizeof buf, "Tfinal = %g\nStepSize = %.17g\n", MOMENT_T, h);
    text += buf;
    std::snprintf(buf, sizeof buf, "StateInterval = %g\n", MOMENT_T);
    text += std::string("StateFiles = state%d.dat\n") + buf +
            "StateCoord: Bodycentric\nStateData = Double\n"
            "StateOrder: IdTag x1 x2 x3 v1 v2 v3\n"
            "InputCoord: Bodycentric\nInputOrder: IdTag Mass x1 x2 x3 v1 v2 v3";
    text += extras.encounters ? " EncRadius\nEncounters: True\n" : "\n";
    text += prune ? "PruneCollisions: True\n" : "";
    if (!extras.zwps.empty()) {
        std::snprintf(buf, sizeof buf, "StepSizeZWPs = %.17g\nNZWPs = 1\n", h);
        text += extras.zwps + buf;
    }
    std::string hwps, lwps;
    int nh = 1, nl = 0;
    const std::vector<Body> bodies = moment_bodies(place, extras);
    if (place == HWP_FIRST) {
        hwps = particle_line(MOMENT_LEAVING, extras.encounters);
        nh++;
    }
    for (const Body& b : bodies) {
        if (b.m == 0 || (place == HWP_FIRST && b.tag == 1))
            continue;
        (b.lwp ? lwps : hwps) += particle_line(b, extras.encounters);
        (b.lwp ? nl : nh)++;
    }
    text += "NHWPs = " + std::to_string(nh) + "\n";
    if (nl > 0)
        text += "NLWPs = " + std::to_string(nl) + "\n" + hwps + "ParticleType: LWPs\n" + lwps;
    else
        text += hwps;
    if (!extras.zwps.empty())
        text += "ParticleType: ZWPs\n" + particle_line(MOMENT_ZWP, extras.encounters);

    TempDir dir;
    ChildResult r = run_zoravy(dir, text, false);
    EXPECT_EQ(r.status, 0) << r.err;
    MomentRun run;
    const size_t at = r.out.find("Pruning body");
    if (at != std::string::npos) {
        const size_t t_at = r.out.find("(t=", at);
        run.t_log = std::strtod(r.out.c_str() + t_at + 3, nullptr);
    }
    run.states = last_states(dir);
    return run;
}

// The pruned run against the reference in which the body vanishes at the
// logged time, each survivor's position error. The log prints the time to
// 8 digits, 1e-9 years here: the body's pull over so short a time is far
// below the errors measured.
std::map<int, double> moment_errors(const MomentRun& run, const std::vector<Body>& bodies)
{
    std::map<int, double> errors;
    EXPECT_GT(run.t_log, 0.0) << "the body is pruned";
    if (run.t_log <= 0)
        return errors;
    const States reference = reference_run(bodies, 1, run.t_log, MOMENT_T);
    for (const auto& s : run.states)
        if (reference.count(s.first))
            errors[s.first] = distance(s.second, reference.at(s.first), 0);
    EXPECT_EQ(run.states.count(1), 0u) << "the body is gone";
    return errors;
}

// Each survivor's error at the end: within `within` times that of the same
// run without pruning (against the reference that keeps the body), and
// falling by a factor within [low, high] when the step halves.
void expect_second_order_removal(const std::string& integ, Place place, double within,
                                 double low, double high, const MomentExtras& extras = {})
{
    const double h = 0.01;
    const std::vector<Body> bodies = moment_bodies(place, extras);
    const States whole = reference_run(bodies, 0, 0.0, MOMENT_T);
    const MomentRun kept = run_moment(integ, place, h, false, extras);
    const std::map<int, double> errors =
        moment_errors(run_moment(integ, place, h, true, extras), bodies);
    const std::map<int, double> halved =
        moment_errors(run_moment(integ, place, h / 2, true, extras), bodies);
    for (const Body& b : bodies) {
        if (b.tag == 1 || (b.m == 0 && extras.zwps.empty()))
            continue;
        SCOPED_TRACE("IdTag " + std::to_string(b.tag));
        ASSERT_EQ(kept.states.count(b.tag) + errors.count(b.tag) + halved.count(b.tag), 3u);
        const double own = distance(kept.states.at(b.tag), whole.at(b.tag), 0);
        ASSERT_GT(own, 0.0);
        const double e = errors.at(b.tag), e2 = halved.at(b.tag);
        EXPECT_LE(e, within * own);
        EXPECT_GT(e / e2, low);
        EXPECT_LT(e / e2, high);
    }
}

TEST(ZoravyPrune, TheBodyGoesAtTheLoggedTimeToSecondOrder)
{
    // Left in the step's opening half kick and half shift, the body made an
    // error of the first order: 100 times the map's own here, halving with
    // the step.
    const struct { const char* name; Place place; } places[] = {
        {"an HWP listed after the survivors", HWP_AFTER},
        {"an LWP", LWP},
        {"an HWP listed first", HWP_FIRST},
    };
    for (const char* coords : {"Bodycentric", "Jacobi"})
        for (const char* split : {"Kick-Drift", "Drift-Kick"})
            for (const auto& p : places) {
                SCOPED_TRACE(std::string(coords) + " " + split + ", " + p.name);
                const std::string integ =
                    std::string("IntegCoord: ") + coords + " " + split + " Order2\n";
                expect_second_order_removal(integ, p.place, 3.0, 3.5, 4.5);
            }
}

TEST(ZoravyPrune, TheBodyGoesAtTheLoggedTimeInEveryFormOfTheStep)
{
    // The third splitting, the corrector (which changes the output, not the
    // step) and the modified split, as above; and the fourth order, whose
    // sub-steps the removal splits at one moment: its error falls at least
    // fourfold per halving, and the map's own 16-fold, so that the removal's
    // soon dominates and no bound against the map's own error holds.
    const double any = 1e300;
    const struct { const char* integ; double within, low, high; } rows[] = {
        {"IntegCoord: Bodycentric Shift-Drift Order2\n", 3.0, 3.5, 4.5},
        {"IntegCoord: Jacobi Shift-Drift Order2\n", 3.0, 3.5, 4.5},
        {"IntegCoord: Bodycentric Kick-Drift Order2\nCorrector: True\n", 3.0, 3.5, 4.5},
        {"IntegCoord: Jacobi Kick-Drift Order2\nCorrector: True\n", 3.0, 3.5, 4.5},
        {"IntegCoord: Bodycentric Modified Kick-Drift Order2\n", 3.0, 3.5, 4.5},
        {"IntegCoord: Bodycentric Kick-Drift Order4\n", any, 3.5, 17.0},
        {"IntegCoord: Jacobi Kick-Drift Order4\n", any, 3.5, 17.0},
        {"IntegCoord: Bodycentric Drift-Kick Order4\n", any, 3.5, 17.0},
        {"IntegCoord: Jacobi Drift-Kick Order4\n", any, 3.5, 17.0},
    };
    for (const auto& row : rows)
        for (Place place : {HWP_FIRST, LWP}) {
            SCOPED_TRACE(row.integ + std::string(place == LWP ? "an LWP" : "an HWP first"));
            expect_second_order_removal(row.integ, place, row.within, row.low, row.high);
        }
}

TEST(ZoravyPrune, TheBodyGoesAtTheLoggedTimeWithEncounters)
{
    // With encounters the kick of the whole step is the changeover-weighted
    // kick of the outermost level, and the removal settles its share as in
    // other runs; left there, the body made an error of the first order, 20 to
    // 300 times the map's own here, halving with the step. Drift-Kick takes one
    // HWP with encounters, the other bodies are LWPs. A body that leaves far
    // from any encounter; and the same while a moon circles the planet of IdTag
    // 2 inside their encounter radius, so that the finer levels refine that
    // pair in every step (without encounters the moon ends 8e-3 AU off): with
    // Kick-Drift the body is listed first, and its removal moves both of them
    // down the body order. In the Jacobi Drift-Kick runs the removal's error,
    // of the second order, reaches three times the map's own on the planet,
    // which is small there.
    const char* const regularised = "IntegCoordZWPs: Barycentric Regularized\n";
    const struct {
        const char* name;
        const char* split;
        Place place;
        bool moon;
        const char* zwps;
    } rows[] = {
        {"an HWP listed after the survivors", "Kick-Drift", HWP_AFTER, false, ""},
        {"an LWP", "Kick-Drift", LWP, false, ""},
        {"an HWP listed first", "Kick-Drift", HWP_FIRST, false, ""},
        {"an LWP beside the one HWP", "Drift-Kick", ONE_HWP, false, ""},
        {"an HWP listed first, a moon", "Kick-Drift", HWP_FIRST, true, ""},
        {"an LWP beside the one HWP, a moon", "Drift-Kick", ONE_HWP, true, ""},
        {"an HWP listed after the survivors, a regularised ZWP", "Kick-Drift", HWP_AFTER, false,
         regularised},
        {"an HWP listed first, a moon, a regularised ZWP", "Kick-Drift", HWP_FIRST, true,
         regularised},
    };
    for (const char* coords : {"Bodycentric", "Jacobi"})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(coords) + " " + row.split + ", " + row.name);
            MomentExtras extras;
            extras.encounters = true;
            extras.zwps = row.zwps;
            extras.moon = row.moon;
            const std::string integ =
                std::string("IntegCoord: ") + coords + " " + row.split + " Order2\n";
            expect_second_order_removal(integ, row.place, 4.0, 3.5, 4.5, extras);
        }
}

TEST(ZoravyPrune, TestParticlesLoseTheBodyAtTheLoggedTimeToSecondOrder)
{
    // A ZWP's own steps end after the removal: its kicks carried the body's
    // pull, and the barycentre of the bodies that remain took it, up to the
    // ZWP's time. Left there, both made errors of the first order: 100 times
    // the map's own for barycentric ZWPs, 70 for bodycentric ones, 20 for
    // regularised ones, halving with the step.
    const char* const zwp_modes[] = {"Barycentric", "Bodycentric", "Barycentric Regularized"};
    for (const char* integ : {"IntegCoord: Bodycentric Kick-Drift Order2\n",
                              "IntegCoord: Jacobi Drift-Kick Order2\n"})
        for (const char* mode : zwp_modes) {
            SCOPED_TRACE(std::string(integ) + mode);
            MomentExtras extras;
            extras.zwps = std::string("IntegCoordZWPs: ") + mode + "\n";
            expect_second_order_removal(integ, HWP_AFTER, 3.0, 3.5, 4.5, extras);
        }
}

TEST(ZoravyPrune, TheBodyGoesAtTheLoggedTimeWithOnePlanetLeft)
{
    // The removal leaves the central body and one planet: the share taken
    // back must still be applied again with the two of them, whose centre
    // shift moves the planet with the central body's pull on it (bodycentric)
    // and whose ZWPs feel the planet. Left out, the share made an error of
    // the first order, halving with the step.
    const struct { const char* integ; Place place; const char* zwps; } rows[] = {
        {"IntegCoord: Bodycentric Kick-Drift Order2\n", HWP_AFTER, ""},
        {"IntegCoord: Bodycentric Drift-Kick Order2\n", HWP_FIRST, ""},
        {"IntegCoord: Jacobi Kick-Drift Order2\n", LWP, ""},
        {"IntegCoord: Bodycentric Kick-Drift Order2\n", HWP_AFTER,
         "IntegCoordZWPs: Barycentric\n"},
        {"IntegCoord: Jacobi Drift-Kick Order2\n", HWP_AFTER, "IntegCoordZWPs: Bodycentric\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.integ) + row.zwps);
        MomentExtras extras;
        extras.alone = true;
        extras.zwps = row.zwps;
        expect_second_order_removal(row.integ, row.place, 3.0, 3.5, 4.5, extras);
    }
}

TEST(ZoravyPrune, OdeIntegratorsRefuseIt)
{
    // The solvers step the system as a whole and never prune: a run that
    // asks for it stops at the set-up, before any file is written.
    for (const char* integ : {"Bulirsch-Stoer", "Runge-Kutta"}) {
        SCOPED_TRACE(integ);
        TempDir dir;
        const std::string text =
            std::string(COMMON) + "Integrator: " + integ +
            "\nPruneCollisions: True\nOutputFiles = body%d.dat\nOutputInterval = 4\n"
            "OutputCoord: Bodycentric\nOutputOrder: Time x1 x2 x3\n"
            "EnergyFile = energy.dat\nEnergyInterval = 4\n"
            "SaveFiles = save%d.dat\nSaveInterval = 400\nNHWPs = 2\n" +
            LEAVING + "\n";
        ChildResult r = run_zoravy(dir, text, true);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err, "Zoravy Error: PruneCollisions not supported with ODE integrations.\n");
        for (const char* name : {"body0.dat", "body1.dat", "energy.dat", "save0.dat",
                                 "state0.dat", "state1.dat"}) {
            struct stat st;
            EXPECT_NE(stat(dir.file(name).c_str(), &st), 0) << name;
        }
    }
}

// Regularised ZWPs prune at the end of the step of the massive bodies. A
// removal re-expresses each ZWP at its own time in the new frame, and the
// start of its last drift, found again from there, may then lie just past
// the step's time: every output, save and recovery of that step synchronises
// the ZWPs there. A body of 1e-3 solar masses leaves on a hyperbolic orbit
// and is pruned at count 601 (t = 1.202); the run writes every file on every
// step and saves at that count.
const char* const REGULARISED =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\nM = 1.0\n"
    "StepSize = 0.002\nIntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.01\n"
    "Tfinal = 1.25\nPruneCollisions: True\nOutputFiles = b%d.dat\nOutputTypes: HWPs\n"
    "OutputInterval = Steps 1\nOutputCoord: Bodycentric\n"
    "OutputOrder: Time x1 x2 x3 v1 v2 v3\nOutputData = Double\n"
    "EnergyFile = energy.dat\nEnergyInterval = Steps 1\n"
    "StateFiles = state%d.dat\nStateInterval = Steps 1\nStateCoord: Bodycentric\n"
    "StateOrder: IdTag x1 x2 x3 v1 v2 v3\nSaveFiles = save%d.dat\n"
    "InputOrder: IdTag Mass x1 x2 x3 v1 v2 v3\nNHWPs = 4\n";
const char* const REGULARISED_BODIES =
    "HWP = 1 0.001 0.43425495016951865 0.8531090496776613 0.013348600763193075 "
    "-5.763770214465126 3.1251862945605344 0.07119180691742147\n"
    "HWP = 2 0.0003 1.4264709702442127 -1.8848448938143938 -0.12076298921085385 "
    "3.067571599641486 2.4499599568074393 -0.04062086478367164\n"
    "HWP = 9 0.001 -8.96915986827602 35.138024516464895 12.78919501490929 "
    "-1.2219532857541024 1.4958221188247944 0.5444347270092276\n"
    "ZWP = 278 0.0 1.7114605100209437 0.6008628035957702 0.007698047661638228 "
    "-1.5922553445669618 4.311062170791843 -0.03670449411569767\n";

// n more ZWPs between 0.6 and 3 AU on near-circular orbits, spread by the
// golden ratio.
std::string more_zwps(int n)
{
    std::string lines;
    const double two_pi = 8 * std::atan(1.0);
    for (int k = 0; k < n; k++) {
        const double u = std::fmod(0.6180339887 * (k + 1), 1.0);
        const double r = 0.6 + 2.4 * u, phase = 2.399963 * k;
        const double speed = two_pi / std::sqrt(r) * (0.9 + 0.15 * std::fmod(0.37 * k, 1.0));
        char line[256];
        std::snprintf(line, sizeof line, "ZWP = %d 0.0 %.17g %.17g 0.01 %.17g %.17g 0.02\n",
                      300 + k, r * std::cos(phase), r * std::sin(phase),
                      -speed * std::sin(phase), speed * std::cos(phase));
        lines += line;
    }
    return lines;
}

std::map<std::string, std::string> folder_files(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const char* pattern : {"b%d.dat", "state%d.dat", "save%d.dat"})
        for (int k = 0; k < 700; k++) {
            char name[32];
            std::snprintf(name, sizeof name, pattern, k);
            struct stat st;
            if (stat(dir.file(name).c_str(), &st) == 0)
                files[name] = read_file(dir.file(name));
        }
    files["energy.dat"] = read_file(dir.file("energy.dat"));
    return files;
}

TEST(ZoravyPrune, RegularisedZwpsSynchroniseOnThePruneStep)
{
    // The log gives the time of the next step's kick: half a step later
    // with Drift-Kick.
    const struct {
        const char* name;
        std::string coords;
        int zwps, count;
        double t_log;
    } rows[] = {
        {"bodycentric, Kick-Drift", "Bodycentric Kick-Drift", 0, 601, 1.202},
        {"bodycentric, Drift-Kick", "Bodycentric Drift-Kick", 0, 601, 1.203},
        {"bodycentric, Drift-Kick, 200 ZWPs", "Bodycentric Drift-Kick", 199, 601, 1.203},
        {"Jacobi, Kick-Drift, 200 ZWPs", "Jacobi Kick-Drift", 199, 557, 1.114},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = std::string(REGULARISED) + "IntegCoord: " + row.coords +
                                 " Order2\nSaveInterval = Steps " +
                                 std::to_string(row.count) + "\nNZWPs = " +
                                 std::to_string(row.zwps + 1) + "\n" + REGULARISED_BODIES +
                                 more_zwps(row.zwps);
        TempDir full("/dev/shm");
        ChildResult r = run_zoravy(full, text, false);
        ASSERT_EQ(r.status, 0) << r.err;
        char logged[64];
        std::snprintf(logged, sizeof logged, "(t=%#14.8g,", row.t_log);
        EXPECT_NE(r.out.find(std::string("Pruning body ") + (row.zwps ? "  9" : "9")),
                  std::string::npos);
        EXPECT_NE(r.out.find(logged), std::string::npos) << r.out;
        const auto expected = folder_files(full);
        // The save of the prune step, counted, holds the reduced system.
        ASSERT_EQ(expected.count("save1.dat"), 1u);
        const std::string head = "462639 3\n" + std::to_string(row.count) + " 3 3 ";
        EXPECT_EQ(expected.at("save1.dat").compare(0, head.size(), head), 0)
            << expected.at("save1.dat").substr(0, 30);

        // Resumed from that save after the run completed, it writes every
        // file again to the byte.
        TempDir later("/dev/shm");
        for (const auto& f : expected)
            write_file(later.file(f.first.c_str()), f.second);
        ChildResult again = run_zoravy(later, text, true, {"-s", "save1.dat"});
        ASSERT_EQ(again.status, 0) << again.err;
        const auto got = folder_files(later);
        ASSERT_EQ(got.size(), expected.size());
        for (const auto& f : expected) {
            SCOPED_TRACE(f.first);
            EXPECT_TRUE(got.at(f.first) == f.second) << "files differ";
        }
    }
}

// Every file of a run of the first table's system and the log's pruning
// lines.
struct LoggedRun {
    std::map<std::string, std::string> files;
    std::vector<std::string> pruning;  // the log lines that begin "Pruning body"
    size_t at = std::string::npos;     // where the first of them stands in the log
    std::string log;
};

LoggedRun run_logged(const TempDir& dir, const std::string& text,
                     std::vector<std::string> args = {})
{
    LoggedRun run;
    ChildResult r = run_zoravy(dir, text, false, args);
    EXPECT_EQ(r.status, 0) << r.err;
    run.log = r.out;
    for (size_t at = r.out.find("Pruning body"); at != std::string::npos;
         at = r.out.find("Pruning body", at + 1)) {
        if (run.at == std::string::npos)
            run.at = at;
        run.pruning.push_back(r.out.substr(at, r.out.find('\n', at) + 1 - at));
    }
    run.files = folder_files(dir);
    return run;
}

// The log line of the leaving planet of the first table at Tinitial, from
// its state as given, about the star in the canonical bodycentric
// coordinates: its position relative to the star and its barycentric
// velocity.
std::string leaving_line_at_start()
{
    const double k2 = 0.0002959122082855911;  // G in AU^3 / (solar mass day^2)
    double m[4], x[4][3], v[4][3];
    const char* lines[4] = {LEAVING, STAYING[0], STAYING[1], STAYING[2]};
    double M = 1.0, P[3] = {0, 0, 0};
    for (int b = 0; b < 4; b++) {
        int tag;
        std::sscanf(lines[b], "%d %lf %lf %lf %lf %lf %lf %lf", &tag, &m[b], &x[b][0],
                    &x[b][1], &x[b][2], &v[b][0], &v[b][1], &v[b][2]);
        M += m[b];
        for (int k = 0; k < 3; k++)
            P[k] += m[b] * v[b][k];
    }
    double r2 = 0.0, v2 = 0.0;
    for (int k = 0; k < 3; k++) {
        const double w = v[0][k] - P[k] / M;
        r2 += x[0][k] * x[0][k];
        v2 += w * w;
    }
    const double r = std::sqrt(r2), E = 0.5 * v2 - k2 / r;
    char line[160];
    std::snprintf(line, sizeof line,
                  "Pruning body 1;  4 remaining (t=     0.0000000, r=%8.4g, a=%8.4g)\n", r,
                  -(k2 / 2.0) / E);
    return line;
}

TEST(ZoravyPrune, ABodyRemovedAtTheStartIsLoggedOnceAtTinitial)
{
    // The leaving planet of the first table fails the test at Tinitial.
    // Drift-Kick opens with a drift from there and removes it as the run is
    // created, before anything acts on it and before there is a log: the
    // run writes the line as it starts, and its files never hold the
    // planet. Kick-Drift tests first at the first step's drift, also at
    // Tinitial; the stages of its corrector are no moments of the run and
    // remove nothing. A restart from the saves, the one of count 0
    // included, writes every file again to the byte, and logs the removal
    // only when it lies after the save.
    const struct {
        const char* name;
        const char* integ;
        bool as_given;  // the line from the state as given (bodycentric, at the creation)
        bool first_record;  // the planet's file holds the record of Tinitial
    } rows[] = {
        {"bodycentric, Drift-Kick", "IntegCoord: Bodycentric Drift-Kick Order2\n", true, false},
        {"bodycentric, Drift-Kick, corrector",
         "IntegCoord: Bodycentric Drift-Kick Order2\nCorrector: True\n", true, false},
        {"Jacobi, Drift-Kick", "IntegCoord: Jacobi Drift-Kick Order2\n", false, false},
        {"bodycentric, Kick-Drift, corrector",
         "IntegCoord: Bodycentric Kick-Drift Order2\nCorrector: True\n", false, true},
    };
    std::string text = std::string(COMMON) +
                       "PruneCollisions = Yes\nOutputFiles = b%d.dat\nOutputInterval = 400\n"
                       "OutputCoord: Bodycentric\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n"
                       "OutputData = Double\nEnergyFile = energy.dat\nEnergyInterval = 400\n"
                       "SaveFiles = save%d.dat\nSaveInterval = 2000\nNHWPs = 5\n";
    text += std::string(LEAVING) + "\n";
    for (const char* l : STAYING)
        text += std::string(l) + "\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string options = std::string("Integrator: Symplectic\n") + row.integ + text;
        TempDir full;
        const LoggedRun whole = run_logged(full, options);
        ASSERT_EQ(whole.pruning.size(), 1u) << whole.log;
        EXPECT_EQ(whole.pruning[0].compare(0, 49, leaving_line_at_start(), 0, 49), 0)
            << whole.pruning[0];
        if (row.as_given) {
            EXPECT_EQ(whole.pruning[0], leaving_line_at_start());
        }
        const size_t started = whole.log.find("Starting integration (Tinitial = 0).\n");
        const size_t counted = whole.log.find("There are ");
        ASSERT_NE(started, std::string::npos);
        ASSERT_NE(counted, std::string::npos);
        EXPECT_EQ(whole.log.compare(counted, 35, row.first_record
                                                     ? "There are 5 particles in the system"
                                                     : "There are 4 particles in the system"),
                  0);
        if (row.first_record) {
            EXPECT_GT(whole.at, counted);
        } else {
            EXPECT_TRUE(started < whole.at && whole.at < counted);
            // The line comes right after the start line, whole.
            const std::string start_line = "Starting integration (Tinitial = 0).\n";
            EXPECT_EQ(whole.log.substr(started, start_line.size() + whole.pruning[0].size()),
                      start_line + whole.pruning[0]);
        }
        ASSERT_EQ(whole.files.count("b1.dat"), row.first_record ? 1u : 0u);
        if (row.first_record) {
            EXPECT_EQ(read_data(full.file("b1.dat")).rows.size(), 1u);
        }

        for (const char* save : {"save0.dat", "save1.dat"}) {
            SCOPED_TRACE(save);
            TempDir later;
            for (const auto& f : whole.files)
                write_file(later.file(f.first.c_str()), f.second);
            const LoggedRun again = run_logged(later, options, {"-s", save});
            // A removal in the first step comes after the save of count 0.
            const bool after = row.first_record && save == std::string("save0.dat");
            EXPECT_EQ(again.pruning,
                      after ? whole.pruning : std::vector<std::string>()) << again.log;
            ASSERT_EQ(again.files.size(), whole.files.size());
            for (const auto& f : whole.files) {
                SCOPED_TRACE(f.first);
                EXPECT_TRUE(again.files.at(f.first) == f.second) << "files differ";
            }
        }
    }
}

}  // namespace
