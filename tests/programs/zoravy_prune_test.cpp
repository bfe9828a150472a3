// Zoravy with PruneCollisions: a massive body that leaves at the start of
// the run takes nothing with it. The bodies that stay end where the same
// system without it ends, started from their own bodycentric states, within
// the error that the step makes on each of them, in canonical bodycentric
// and Jacobi coordinates, whichever place of the Jacobi order the body
// leaves from, with and without post-Newtonian terms.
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

States run(const std::string& integrator, bool pn, bool prune, int leaving_place)
{
    TempDir dir;
    std::vector<std::string> lines(std::begin(STAYING), std::end(STAYING));
    if (leaving_place >= 0)
        lines.insert(lines.begin() + leaving_place, LEAVING);
    std::string text = std::string(COMMON) + integrator;
    text += pn ? "PostNewtonian: True\n" : "";
    text += prune ? "PruneCollisions = Yes\n" : "";
    text += "NHWPs = " + std::to_string(lines.size() + 1) + "\n";
    for (const std::string& l : lines)
        text += l + "\n";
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

double distance(const std::vector<double>& a, const std::vector<double>& b, int from)
{
    return std::hypot(a[from] - b[from], a[from + 1] - b[from + 1], a[from + 2] - b[from + 2]);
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
        for (int tag = 2; tag <= 4; tag++) {
            SCOPED_TRACE("IdTag " + std::to_string(tag));
            ASSERT_EQ(pruned.count(tag), 1u);
            for (int from : {0, 3}) {
                const char* what = from == 0 ? "position" : "velocity";
                const double step_error = distance(own_steps.at(tag), reference.at(tag), from);
                ASSERT_GT(step_error, 0.0) << what;
                // Within the planet's own step error of the reference...
                EXPECT_LE(distance(pruned.at(tag), reference.at(tag), from), 2 * step_error)
                    << what;
                // ... and, as the removal changes nothing but rounding, far
                // closer still to the run that never had the body.
                EXPECT_LE(distance(pruned.at(tag), own_steps.at(tag), from), 1e-3 * step_error)
                    << what;
            }
        }
    }
}

}  // namespace
