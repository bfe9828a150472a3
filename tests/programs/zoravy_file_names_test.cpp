// Runs whose files would share a name, through the program: two writers of
// one file leave one of them, and a written file that is an option file or
// the save of a restart destroys the input. Each is refused before anything
// is written, with a message that names the file and both uses, and every
// file of the folder stays as it was; a repeated IdTag that names no file
// is reported and the run goes on.
#include "datafiles/run_setup.h"
#include "utility_runs.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The Sun with two planets (IdTags 1 and 2) for 1000 days on a 10-day step,
// an output file per body every 100 days and a save every 500.
const char* const BASE =
    "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
    "M = 1.0\nTinitial = 0\nTfinal = 1000\nStepSize = 10\nNHWPs = 3\n"
    "InputCoord: Bodycentric\n"
    "InputOrder: IdTag Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
    "ArgPeriapse MeanAnomaly\n"
    "HWP = 1 9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
    "HWP = 2 2.858859806661e-4 9.55491 0.05551 2.489 113.666 339.392 317.020\n"
    "OutputFiles = b%d.dat\nOutputInterval = 100\nOutputCoord: Bodycentric\n"
    "OutputOrder: Time x1 x2 x3\n"
    "SaveFiles = save%d.dat\nSaveInterval = 500\n";

std::string with(const Edits& edits) { return edited(BASE, edits); }

const char* const IN_USE = "ZRV Syntax Error: Data value in use. [IdTag]\n";

std::string clash(const std::string& a, const std::string& b, const std::string& file)
{
    return "Zoravy Error: " + a + " and " + b + " have one name in check_file_names().  [" +
           file + "]\n";
}

std::string overwrites(const std::string& what, const std::string& input, const std::string& file)
{
    return "Zoravy Error: " + what + " is " + input + " in check_file_names().  [" + file +
           "]\n";
}

struct Case {
    const char* name;
    Edits edits;                    // to the options of the second run
    std::vector<std::string> args;  // of the second run, after -q
    int status;
    std::string err;  // standard error after the echo of the statements
};

TEST(FileNames, RunsWhoseFilesShareANameAreRefusedAndTouchNothing)
{
    const Case cases[] = {
        {"two bodies with one IdTag", {{"HWP = 2 ", "HWP = 1 "}}, {"run.zrv"}, EINVAL,
         IN_USE + clash("The output file of body 1 (IdTag 1)", "the output file of body 2 (IdTag 1)",
                        "b1.dat")},
        {"a planet with the central body's IdTag 0", {{"HWP = 2 ", "HWP = 0 "}}, {"run.zrv"},
         EINVAL,
         IN_USE + clash("The output file of body 0 (the central body)",
                        "the output file of body 2 (IdTag 0)", "b0.dat")},
        {"the energy file named as a body's output file",
         {{"$", "EnergyFile = b2.dat\nEnergyInterval = 100\n"}}, {"run.zrv"}, EINVAL,
         clash("The output file of body 2 (IdTag 2)", "the energy file", "b2.dat")},
        {"state files numbered into the output files",
         {{"$", "StateFiles = b%d.dat\nStateInterval = 100\nStateCoord: Bodycentric\n"
                "StateOrder: x1 x2 x3\n"}},
         {"run.zrv"}, EINVAL,
         clash("The output file of body 0 (the central body)", "state file 0", "b0.dat")},
        {"state files numbered into the save files, past the first",
         {{"$", "StateFiles = save%d.dat\nStateInterval = 1000\nStateCoord: Bodycentric\n"
                "StateOrder: x1 x2 x3\n"}},
         {"run.zrv"}, EINVAL, clash("State file 0", "save file 0", "save0.dat")},
        {"state and save files of two templates that meet at 10",
         {{"SaveFiles = save%d.dat\nSaveInterval = 500", "SaveFiles = x%d.dat\nSaveInterval = 100"},
          {"$", "StateFiles = x%02d.dat\nStateInterval = 100\nStateCoord: Bodycentric\n"
                "StateOrder: x1 x2 x3\n"}},
         {"run.zrv"}, EINVAL, clash("State file 10", "save file 10", "x10.dat")},
        {"a save file that is the recovery file", {{"save%d.dat", "recover.dat"}}, {"run.zrv"},
         EINVAL, clash("Save file 0", "the recovery file", "recover.dat")},
        {"the energy file that is the option file",
         {{"$", "EnergyFile = run.zrv\nEnergyInterval = 100\n"}}, {"run.zrv"}, 1,
         overwrites("The energy file", "one of the option files", "run.zrv")},
        {"the energy file that is the option file under another path",
         {{"$", "EnergyFile = ./sub/../run.zrv\nEnergyInterval = 100\n"}}, {"run.zrv"}, 1,
         overwrites("The energy file", "one of the option files", "./sub/../run.zrv")},
        {"save files named as an option file given through a link",
         {{"save%d.dat", "run.zrv"}}, {"link.zrv"}, 1,
         overwrites("Save file 0", "one of the option files", "run.zrv")},
        {"the recovery file that is the option file", {}, {"-r", "run.zrv", "run.zrv"}, 1,
         overwrites("The recovery file", "one of the option files", "run.zrv")},
        {"an output file that is the second option file", {{"b%d.dat", "more%d.zrv"}},
         {"run.zrv", "more2.zrv"}, 1,
         overwrites("The output file of body 2 (IdTag 2)", "one of the option files",
                    "more2.zrv")},
        {"the energy file that is an included option file",
         {{"$", "Include: more2.zrv\nEnergyFile = more2.zrv\nEnergyInterval = 100\n"}},
         {"run.zrv"}, 1, overwrites("The energy file", "one of the option files", "more2.zrv")},
        {"the energy file that is the save of the restart",
         {{"$", "EnergyFile = save1.dat\nEnergyInterval = 100\n"}}, {"-s", "save1.dat", "run.zrv"},
         1, overwrites("The energy file", "the save file of the restart", "save1.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink("run.zrv", dir.file("link.zrv").c_str()), 0);
        write_file(dir.file("more2.zrv"), "# nothing more\n");
        // A run of the base options leaves its files, which the refused run
        // must leave as they are.
        write_file(dir.file("run.zrv"), BASE);
        ChildResult first = zoravy_in(dir.path, {"-q", "run.zrv"});
        ASSERT_EQ(first.status, 0) << first.err;
        write_file(dir.file("run.zrv"), with(c.edits));
        const auto before = folder_files(dir.path);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = zoravy_in(dir.path, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(without_echo(r.err), c.err);
        EXPECT_TRUE(folder_files(dir.path) == before) << "a file changed";
    }
}

// What may share a name: a repeated IdTag that names no file is reported
// and the run goes on; a restart from the recovery file writes it again.
TEST(FileNames, NamesThatMayBeShared)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), with({{"HWP = 2 ", "HWP = 1 "}, {"OutputFiles[^]*", ""}}) +
                                         "SaveFiles = save%d.dat\nSaveInterval = 500\n");
    ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_echo(r.err), IN_USE);
    EXPECT_TRUE(file_exists(dir.file("save0.dat")));

    write_file(dir.file("recover.dat"), read_file(dir.file("save0.dat")));
    r = zoravy_in(dir.path, {"-q", "-s", "recover.dat", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
