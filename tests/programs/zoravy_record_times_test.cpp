// Zoravy's record times: the record of step count k holds the time
// t0 + h × k (t0 = Tinitial, h the run's effective step), in every output
// file's Time column, in the header and the Time column of every state file,
// in the text energy file and in the log's closing line, whatever the
// system's clock reads after the rounding of its sums and of the half step
// by which Drift-Kick keeps it ahead of the records.
#include "datafiles/data_files.h"
#include "utility_runs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Every file every step, in years; Jupiter and Saturn from elements.
const char* const FILES =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\nM = 1.0\n"
    "EnergyFile = energy.dat\nEnergyInterval = Steps 1\nEnergyData = Text\n"
    "OutputFiles = body%d.dat\nOutputTypes: HWPs ZWPs\nOutputInterval = Steps 1\n"
    "OutputCoord: Bodycentric\nOutputData = Double\nOutputOrder: Time x1 x2 x3\n"
    "StateFiles = state%d.dat\nStateInterval = Steps 1\nStateCoord: Bodycentric\n"
    "StateData = Double\nStateOrder: Time IdTag x1 x2 x3\n"
    "InputOrder: Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse "
    "MeanAnomaly\n";
const char* const HWPS =
    "HWP = 9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
    "HWP = 2.858859806661e-4 9.55491 0.05551 2.489 113.666 339.392 317.020\n";
// A ZWP between them.
const char* const ZWP = "ZWP = 0 7.1 0.12 4.0 50.0 120.0 200.0\n";

std::string file_name(const TempDir& dir, const char* pattern, int k)
{
    char name[32];
    std::snprintf(name, sizeof name, pattern, k);
    return dir.file(name);
}

TEST(ZoravyRecordTimes, EveryRecordIsAtTheInitialTimePlusWholeSteps)
{
    const struct {
        const char* name;
        const char* options;  // the map, the times and the bodies besides the planets
        double t0, h;         // Tinitial and the effective step
        int steps;
        int bodies;  // output files
    } rows[] = {
        // The clock reads 0.010000000000000002 after one step.
        {"one Drift-Kick step", "IntegCoord: Bodycentric Drift-Kick\nTinitial = 0\n"
                                "StepSize = 0.01\nTfinal = 0.01\nNHWPs = 3\n",
         0.0, 0.01, 1, 3},
        {"Drift-Kick Order4 with the corrector, from a Tinitial of its own",
         "IntegCoord: Jacobi Drift-Kick Order4\nCorrector: True\nTinitial = -3.3\n"
         "StepSize = 0.07\nTfinal = 66.7\nNHWPs = 3\n",
         -3.3, 0.07, 1000, 3},
        // The ZWPs' step is the run's.
        {"Drift-Kick, ZWPs on a longer common step",
         "IntegCoord: Bodycentric Drift-Kick\nIntegCoordZWPs: Bodycentric\nTinitial = 0\n"
         "StepSize = 0.01\nStepSizeZWPs = 0.03\nTfinal = 30\nNHWPs = 3\nNZWPs = 1\n",
         0.0, 0.03, 1000, 4},
        {"Drift-Kick, regularised ZWPs",
         "IntegCoord: Jacobi Drift-Kick\nIntegCoordZWPs: Barycentric Regularized\n"
         "StepSizeZWPs = 0.02\nTinitial = 0\nStepSize = 0.01\nTfinal = 10\n"
         "NHWPs = 3\nNZWPs = 1\n",
         0.0, 0.01, 1000, 4},
        {"Kick-Drift", "IntegCoord: Bodycentric Kick-Drift\nTinitial = 0\nStepSize = 0.01\n"
                       "Tfinal = 10\nNHWPs = 3\n",
         0.0, 0.01, 1000, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = std::string(FILES) + row.options + HWPS;
        if (row.bodies == 4)
            text += ZWP;
        TempDir dir;
        write_file(dir.file("run.zrv"), text);
        ChildResult r = zoravy_in(dir.path, {"run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto time_of = [&row](int k) { return row.t0 + row.h * k; };
        char line[96];
        std::snprintf(line, sizeof line, "Integration complete (Tfinal = %.14g, Steps = %d).",
                      time_of(row.steps), row.steps);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;

        int off = 0;  // records at another time than their count's
        for (int b = 0; b < row.bodies; b++) {
            SCOPED_TRACE("body " + std::to_string(b));
            const DataFile f = read_data(file_name(dir, "body%d.dat", b));
            ASSERT_EQ(f.rows.size(), (size_t)row.steps + 1);
            for (int k = 0; k <= row.steps; k++)
                off += f.rows[k][0] != time_of(k);
        }
        for (int k = 0; k <= row.steps; k++) {
            const DataFile f = read_data(file_name(dir, "state%d.dat", k));
            ASSERT_EQ(f.rc, 0) << "state file " << k;
            off += f.hdr.state_time != time_of(k);
            ASSERT_EQ(f.rows.size(), (size_t)row.bodies);
            for (const std::vector<double>& body : f.rows)
                off += body[0] != time_of(k);
        }
        // The energy file writes its times to 15 digits.
        const DataFile energy = read_data(dir.file("energy.dat"));
        ASSERT_EQ(energy.rows.size(), (size_t)row.steps + 1);
        for (int k = 0; k <= row.steps; k++) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.15g", time_of(k));
            off += energy.rows[k][0] != std::strtod(shown, nullptr);
        }
        EXPECT_EQ(off, 0);
    }
}

}  // namespace
