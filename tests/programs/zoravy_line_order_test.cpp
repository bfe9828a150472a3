// The order of the particle lines through the program: the same bodies given
// with their classes in any order (across Include files and several option
// files, with the counts given or Automatic) make the same system, so every
// file a run writes is byte for byte the file of the run whose lines come in
// class order.
#include "datafiles/run_setup.h"
#include "utility_runs.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Everything but the counts and the particle lines: one step of 10 days to
// day 100; energy, output files of every body (held open), state files with
// each body's IdTag and mass, and a save file.
const std::string COMMON =
    "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1.00000597682\nStepSize = 10\nTfinal = 100\n"
    "InputOrder: Mass x1 x2 x3 v1 v2 v3 CaptRadius EncRadius IdTag JacIndex\n"
    "EnergyFile = energy.dat\nEnergyInterval = 10\n"
    "OutputFiles = body%d.dat\nOutputTypes: HWPs LWPs ZWPs\nOutputInterval = 20\n"
    "OutputCoord: Bodycentric\nOutputData = Double\n"
    "OutputOrder: Time x1 x2 x3 v1 v2 v3 SemiMajorAxis\n"
    "StateFiles = state%d.dat\nStateInterval = 50\nStateCoord: Bodycentric\n"
    "StateData = Double\nStateOrder: IdTag Mass x1 x2 x3 v1 v2 v3\n"
    "SaveFiles = save.dat\nSaveInterval = 50\n";

// The Sun, Jupiter and Saturn, three asteroids and three test particles;
// IdTags 0, 11-12, 21-23, 31-33. The Jacobi order (last column) is not the
// body order: the asteroids come before the planets in it.
const std::string SUN = " = 1.00000597682 0 0 0 0 0 0 0 0 0 0\n";
const std::string H1 = "HWP = 9.54786104043e-4 -3.5023653 -3.8169847 -1.5507963 "
                       "0.00565429 -0.00412490 -0.00190589 0.0005 0.35 11 4\n";
const std::string H2 = "HWP = 2.85583733151e-4 9.0755314 -3.0458353 -1.6483708 "
                       "0.00168318 0.00483525 0.00192462 0.0004 0.43 12 5\n";
const std::string L1 = "LWP = 1e-10 2.5 0 0 0 0.01088 0 1e-6 0.01 21 1\n";
const std::string L2 = "LWP = 2e-10 0 2.8 0 -0.01028 0 0.0001 1e-6 0.01 22 2\n";
const std::string L3 = "LWP = 3e-10 -3.1 0 0.01 0 -0.00977 0 1e-6 0.01 23 3\n";
const std::string Z1 = "ZWP = 0 1.5 0 0 0 0.014046 0.0001 0 0 31 6\n";
const std::string Z2 = "ZWP = 0 0 -4 0 0.008601 0 0 0 0 32 7\n";
const std::string Z3 = "ZWP = 0 0 0 7 0.006502 0 0 0 0 33 8\n";

const std::string GIVEN = "NHWPs = 3\nNLWPs = 3\nNZWPs = 3\n";

struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // written into the run's folder
    std::vector<std::string> args;             // Zoravy's option files
};

std::map<std::string, std::string> written_files(const std::string& dir)
{
    std::map<std::string, std::string> files = folder_files(dir);
    for (auto it = files.begin(); it != files.end();)
        it = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".zrv"
                 ? files.erase(it)
                 : std::next(it);
    return files;
}

std::map<std::string, std::string> run(const Case& c)
{
    TempDir dir;
    for (const auto& f : c.files)
        write_file(dir.path + "/" + f.first, f.second);
    const ChildResult r = zoravy_in(dir.path, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    return written_files(dir.path);
}

TEST(LineOrder, EveryOrderOfTheClassesWritesTheSameFiles)
{
    const Case in_order = {"classes in order, counts given",
                           {{"run.zrv", COMMON + GIVEN + "HWP" + SUN + H1 + H2 + L1 + L2 + L3 +
                                            Z1 + Z2 + Z3}},
                           {"-q", "run.zrv"}};
    const std::map<std::string, std::string> want = run(in_order);

    // The reference itself: the bodies in class order, each class in the
    // order of its lines.
    TempDir check;
    for (const auto& f : want)
        write_file(check.path + "/" + f.first, f.second);
    const DataFile state = read_data(check.path + "/state0.dat");
    ASSERT_EQ(state.rc, 0);
    const std::vector<double> ids = {0, 11, 12, 21, 22, 23, 31, 32, 33};
    const std::vector<double> masses = {1.00000597682, 9.54786104043e-4, 2.85583733151e-4,
                                        1e-10, 2e-10, 3e-10, 0, 0, 0};
    ASSERT_EQ(state.rows.size(), ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
        EXPECT_EQ(state.rows[i][0], ids[i]) << i;
        EXPECT_EQ(state.rows[i][1], masses[i]) << i;
    }
    for (const char* name : {"energy.dat", "save.dat", "state2.dat", "body0.dat",
                             "body12.dat", "body23.dat", "body33.dat"})
        EXPECT_EQ(want.count(name), 1u) << name;

    const Case cases[] = {
        {"classes reversed", {{"run.zrv", COMMON + GIVEN + Z1 + Z2 + Z3 + L1 + L2 + L3 + H1 +
                                              H2 + "HWP" + SUN}},
         {"-q", "run.zrv"}},
        {"interleaved, the central body given by a ZWP line",
         {{"run.zrv", COMMON + GIVEN + Z1 + L1 + H1 + "ZWP" + SUN + Z2 + L2 + Z3 + H2 + L3}},
         {"-q", "run.zrv"}},
        // The central body's line counts against no class: it may follow
        // every line of the class it is read as.
        {"the central body given by a ZWP line after every ZWP line",
         {{"run.zrv", COMMON + GIVEN + H1 + H2 + L1 + L2 + L3 + Z1 + Z2 + Z3 + "ZWP" + SUN}},
         {"-q", "run.zrv"}},
        {"the central body given by an LWP line after every LWP line, ZWPs first",
         {{"run.zrv", COMMON + GIVEN + Z1 + Z2 + Z3 + L1 + L2 + L3 + "LWP" + SUN + H1 + H2}},
         {"-q", "run.zrv"}},
        {"N given, the HWPs counted from it, ZWPs first",
         {{"run.zrv", COMMON + "N = 9\nNLWPs = 3\nNZWPs = 3\n" + Z1 + Z2 + Z3 + "HWP" + SUN +
                          H1 + H2 + L1 + L2 + L3}},
         {"-q", "run.zrv"}},
        {"counts Automatic, interleaved, the central body implicit",
         {{"run.zrv", COMMON + "N = Automatic\nNLWPs = Automatic\nNZWPs = Automatic\n" + L1 +
                          Z1 + H1 + L2 + Z2 + Z3 + H2 + L3}},
         {"-q", "run.zrv"}},
        {"lines in Include files",
         {{"run.zrv", COMMON + GIVEN + "Include: zwps.zrv\n" + L1 + "Include: hwps.zrv\n" + L2 +
                          L3},
          {"zwps.zrv", Z1 + Z2 + Z3},
          {"hwps.zrv", H1 + "HWP" + SUN + H2}},
         {"-q", "run.zrv"}},
        {"lines in two option files",
         {{"run.zrv", COMMON + GIVEN + Z1 + L1 + Z2}, {"more.zrv", H1 + L2 + Z3 + H2 + L3}},
         {"-q", "run.zrv", "more.zrv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> got = run(c);
        EXPECT_EQ(got.size(), want.size());
        for (const auto& f : want) {
            auto it = got.find(f.first);
            EXPECT_TRUE(it != got.end() && it->second == f.second) << f.first << " differs";
        }
    }
}

}  // namespace
