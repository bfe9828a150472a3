// Zoravy with PruneCollisions: a massive body that leaves at the start of
// the run takes nothing with it. The bodies that stay end where the same
// system without it ends, started from their own bodycentric states, within
// the error that the step makes on each of them, in canonical bodycentric
// and Jacobi coordinates, whichever place of the Jacobi order the body
// leaves from, with and without post-Newtonian terms; and so do the test
// particles, in each of their coordinate systems.
#include "datafiles/data_files.h"
#include "utility_runs.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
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

States run_options(const std::string& text)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), text);
    const std::string path = program_path("Zoravy");
    ChildResult r = run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        execl(path.c_str(), path.c_str(), "-q", "run.zrv", (char*)nullptr);
        _exit(251);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    States states;
    for (const std::vector<double>& row : read_data(dir.file("state1.dat")).rows)
        if (row[0] != 0)
            states[(int)row[0]] = std::vector<double>(row.begin() + 1, row.end());
    return states;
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

States run_particles(const std::string& integrator, bool with_leaving)
{
    std::string text = std::string(COMMON) + integrator;
    text += with_leaving ? "PruneCollisions = Yes\nNHWPs = 3\n" : "NHWPs = 2\n";
    text += "NZWPs = 2\n";
    text += with_leaving ? PARTICLES_LEAVING : "";
    return run_options(text + PARTICLES_STAYING + PARTICLES);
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
    // error.
    const struct {
        const char* name;
        const char* coords;
        const char* zwps;
        double within;  // of the ZWP's step error, from the run without the planet
    } rows[] = {
        {"bodycentric, barycentric ZWPs", "Bodycentric", "Barycentric\nStepSizeZWPs = 4", 1e-3},
        {"bodycentric, bodycentric ZWPs", "Bodycentric", "Bodycentric\nStepSizeZWPs = 4", 1e-3},
        {"bodycentric, regularised ZWPs", "Bodycentric",
         "Barycentric Regularized\nStepSizeZWPs = 0.01", 0.25},
        {"jacobi, barycentric ZWPs", "Jacobi", "Barycentric\nStepSizeZWPs = 4", 1e-3},
        {"jacobi, bodycentric ZWPs", "Jacobi", "Bodycentric\nStepSizeZWPs = 4", 1e-3},
        {"jacobi, regularised ZWPs", "Jacobi", "Barycentric Regularized\nStepSizeZWPs = 0.01",
         0.25},
    };
    const States reference = run_particles("Integrator: Bulirsch-Stoer 1e-15\n", false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string integ = std::string("Integrator: Symplectic\nIntegCoord: ") +
                                  row.coords + " Drift-Kick Order2\nIntegCoordZWPs: " +
                                  row.zwps + "\n";
        const States own_steps = run_particles(integ, false);
        const States pruned = run_particles(integ, true);
        ASSERT_EQ(pruned.count(1), 0u) << "the planet that leaves is gone";
        expect_as_without_the_body(pruned, own_steps, reference, 3, 4, row.within);
    }
}

}  // namespace
