// Output files through the program follow their bodies: with regularised
// ZWPs and encounters a ZWP that passes a planet becomes an LWP and later a
// ZWP again, and moves between places of the system while it does. Every
// record of a body's file must be that body's position, as a state file of
// the same time gives it, whichever classes OutputTypes chooses; a restart
// from a save taken during the passage must end with the files of the
// uninterrupted run.
#include "datafiles/run_setup.h"
#include "utility_runs.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The guide's passage of a test particle (body 2) by Jupiter at 0.05 Hill
// radii, with a second particle (body 3) that never comes near: body 2 is
// an LWP from day 0 to about day 91. Output and state files every 10 days,
// in Double, so that records compare exactly; a save every 40 days.
std::string passage(const char* types, const char* order, int tfinal)
{
    return std::string(
               "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
               "M = 1\nStepSize = 1\nEncounters: True\n"
               "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.001\n"
               "NHWPs = 2\nNZWPs = 2\n"
               "InputOrder: Mass x1 x2 x3 v1 v2 v3 EncRadius\n"
               "HWP = 9.547919384243e-4 5.2 0 0 0 0.0075478 0 0.355\n"
               "ZWP = 0 5.2178 0 0 0 0.0075478 0.0082136 0\n"
               "ZWP = 0 -3 0 0 0 -0.0099 0 0\n"
               "OutputFiles = body%d.dat\nOutputInterval = 10\nOutputCoord: Barycentric\n"
               "OutputData = Double\nStateFiles = state%d.dat\nStateInterval = 10\n"
               "StateCoord: Barycentric\nStateData = Double\nStateOrder: IdTag x1 x2 x3\n"
               "SaveFiles = save.dat\nSaveInterval = 40\n"
               "OutputTypes: ") +
           types + "\nOutputOrder: " + order + "\nTfinal = " + std::to_string(tfinal) + "\n";
}

const int TFINAL = 150;
const int STATES = TFINAL / 10 + 1;

// The position of body `id` in state file k.
std::vector<double> state_position(const std::string& dir, int k, int id)
{
    for (const std::vector<double>& row : read_data(dir + "/state" + std::to_string(k) + ".dat").rows)
        if ((int)row[0] == id)
            return {row[1], row[2], row[3]};
    ADD_FAILURE() << "no body " << id << " in state file " << k;
    return {};
}

struct Case {
    const char* name;
    const char* types;
    const char* order;
    std::vector<int> every_time;  // bodies with a record at every output
    std::vector<int> some_times;  // bodies with records while they are LWPs
    std::vector<int> none;        // bodies without a file
};

// Each record of body id's file is the body's state position at the next
// state time that has it: records in order, none of another body. Returns
// how many records the file holds.
size_t check_body_file(const std::string& dir, int id, bool with_time)
{
    const std::string name = dir + "/body" + std::to_string(id) + ".dat";
    const DataFile file = read_data(name);
    EXPECT_EQ(file.rc, 0) << name;
    EXPECT_TRUE(file.clean_end) << name;
    const Rows& rows = file.rows;
    size_t p = 0;
    for (int k = 0; k < STATES && p < rows.size(); k++) {
        const std::vector<double> x = state_position(dir, k, id);
        const size_t first = with_time ? 1 : 0;
        const std::vector<double> record(rows[p].begin() + first, rows[p].begin() + first + 3);
        if (with_time && rows[p][0] != 10.0 * k)
            continue;
        if (record == x)
            p++;
        else if (with_time)
            ADD_FAILURE() << "body " << id << " at day " << 10 * k << " holds another position";
    }
    EXPECT_EQ(p, rows.size()) << "body " << id << ": records that are not its positions";
    return rows.size();
}

TEST(BodyFiles, EveryRecordIsItsBodysPositionThroughAPassage)
{
    const Case cases[] = {
        {"planet and particles, held open, without times", "HWPs ZWPs", "x1 x2 x3",
         {0, 1, 2, 3}, {}, {}},
        {"particles alone, without times", "ZWPs", "x1 x2 x3", {2, 3}, {}, {0, 1}},
        {"particles alone, with times", "ZWPs", "Time x1 x2 x3", {2, 3}, {}, {0, 1}},
        {"every class", "HWPs LWPs ZWPs", "Time x1 x2 x3", {0, 1, 2, 3}, {}, {}},
        {"LWPs and ZWPs", "LWPs ZWPs", "x1 x2 x3", {2, 3}, {}, {0, 1}},
        {"the planets alone", "HWPs", "x1 x2 x3", {0, 1}, {}, {2, 3}},
        {"the LWPs alone", "LWPs", "Time x1 x2 x3", {}, {2}, {0, 1, 3}},
        {"planets and LWPs", "HWPs LWPs", "Time x1 x2 x3", {0, 1}, {2}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool with_time = std::string(c.order).find("Time") == 0;
        TempDir whole, resumed;
        write_file(whole.file("run.zrv"), passage(c.types, c.order, TFINAL));
        ChildResult r = zoravy_in(whole.path, {"-q", "run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (int id : c.every_time)
            EXPECT_EQ(check_body_file(whole.path, id, with_time), (size_t)STATES) << id;
        for (int id : c.some_times) {
            size_t n = check_body_file(whole.path, id, with_time);
            EXPECT_GT(n, 0u) << id;
            EXPECT_LT(n, (size_t)STATES) << id;
            // Begun late, the file's header gives the time of its first record.
            const DataFile late = read_data(whole.path + "/body" + std::to_string(id) + ".dat");
            ASSERT_FALSE(late.rows.empty());
            EXPECT_EQ(late.hdr.t0, late.rows[0][0]) << id;
            EXPECT_GT(late.hdr.t0, 0.0) << id;
        }
        for (int id : c.none)
            EXPECT_FALSE(file_exists(whole.path + "/body" + std::to_string(id) + ".dat")) << id;

        // Ended at day 70, so that its last save (day 40) falls inside the
        // passage, then resumed from that save to the end.
        write_file(resumed.file("run.zrv"), passage(c.types, c.order, 70));
        r = zoravy_in(resumed.path, {"-q", "run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        write_file(resumed.file("run.zrv"), passage(c.types, c.order, TFINAL));
        r = zoravy_in(resumed.path, {"-q", "-s", "save.dat", "run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::map<std::string, std::string> want = folder_files(whole.path);
        const std::map<std::string, std::string> got = folder_files(resumed.path);
        EXPECT_EQ(got.size(), want.size());
        for (const auto& f : want) {
            auto it = got.find(f.first);
            EXPECT_TRUE(it != got.end() && it->second == f.second) << f.first << " differs";
        }
    }
}

// A particle (body 2) on an eccentric orbit about Jupiter, its pericentre
// inside Jupiter's encounter radius and its apocentre outside: an LWP three
// times (from about day 100, 375 and 645, for some 75 days each). Output
// every 5 days, a save every 200 days (day 200 between two passages, day
// 400 in one).
std::string orbiter(const char* types, const char* data)
{
    return std::string(
               "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
               "M = 1\nStepSize = 1\nEncounters: True\n"
               "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.001\n"
               "NHWPs = 2\nNZWPs = 1\n"
               "InputOrder: Mass x1 x2 x3 v1 v2 v3 EncRadius\n"
               "HWP = 9.547919384243e-4 5.2 0 0 0 0.0075478 0 0.05\n"
               "ZWP = 0 5.328 0 0 0 0.0084878 0 0\n"
               "OutputFiles = body%d.dat\nOutputInterval = 5\nOutputCoord: Barycentric\n"
               "OutputOrder: Time x1 x2 x3\nSaveFiles = save%d.dat\nSaveInterval = 200\n"
               "Tfinal = 800\nOutputTypes: ") +
           types + "\nOutputData = " + data + "\n";
}

// The particle's SmartFloat file keeps the references of its first record
// through every later passage: it reads as the Double file of the same run
// to float precision, and a restart from either save ends with the files of
// the uninterrupted run.
TEST(BodyFiles, AParticleThatIsAnLwpAgainKeepsTheReferencesOfItsFile)
{
    for (const char* types : {"LWPs", "HWPs LWPs"}) {
        SCOPED_TRACE(types);
        TempDir exact, smart;
        write_file(exact.file("run.zrv"), orbiter(types, "Double"));
        write_file(smart.file("run.zrv"), orbiter(types, "SmartFloat"));
        for (const TempDir* dir : {&exact, &smart}) {
            ChildResult r = zoravy_in(dir->path, {"-q", "run.zrv"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const Rows want = read_data(exact.file("body2.dat")).rows;
        const Rows got = read_data(smart.file("body2.dat")).rows;
        ASSERT_EQ(got.size(), want.size());
        int passages = 0;
        for (size_t k = 0; k < want.size(); k++) {
            passages += k == 0 || want[k][0] != want[k - 1][0] + 5.0;
            EXPECT_EQ(got[k][0], want[k][0]) << "record " << k;
            for (size_t c = 1; c < 4; c++)
                EXPECT_NEAR(got[k][c], want[k][c], 1e-6 * std::fabs(want[k][c]))
                    << "record " << k << ", column " << c;
        }
        EXPECT_EQ(passages, 3);

        const std::map<std::string, std::string> whole = folder_files(smart.path);
        for (const char* save : {"save1.dat", "save2.dat"}) {
            SCOPED_TRACE(save);
            TempDir resumed;
            copy_folder(smart.path, resumed.path);
            ChildResult r = zoravy_in(resumed.path, {"-q", "-s", save, "run.zrv"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(folder_files(resumed.path) == whole) << "a file differs";
        }
    }
}

// A file written only while its body is an LWP, without a Time column,
// does not say which of its records come after a save: a restart from a
// save inside the passage is refused and changes no file.
TEST(BodyFiles, ARestartCannotCutBackLwpRecordsWithoutTimes)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), passage("LWPs", "x1 x2 x3", 70));
    ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> before = folder_files(dir.path);
    r = zoravy_in(dir.path, {"-q", "-s", "save.dat", "run.zrv"});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "Zoravy Error: Records written only while the body is an LWP need a Time "
                     "column to be cut back in check_outputs().  [body2.dat]\n");
    EXPECT_TRUE(folder_files(dir.path) == before) << "a file changed";
}

// An output file that is a link to a device keeps nothing: a restart from
// a save inside the passage leaves it alone and ends with the other files
// of the uninterrupted run.
TEST(BodyFiles, AnOutputOnADeviceIsLeftAloneByARestart)
{
    TempDir whole, resumed;
    write_file(whole.file("run.zrv"), passage("LWPs", "Time x1 x2 x3", TFINAL));
    ChildResult r = zoravy_in(whole.path, {"-q", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(symlink("/dev/null", resumed.file("body2.dat").c_str()), 0);
    write_file(resumed.file("run.zrv"), passage("LWPs", "Time x1 x2 x3", 70));
    r = zoravy_in(resumed.path, {"-q", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(resumed.file("run.zrv"), passage("LWPs", "Time x1 x2 x3", TFINAL));
    r = zoravy_in(resumed.path, {"-q", "-s", "save.dat", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> want = folder_files(whole.path);
    std::map<std::string, std::string> got = folder_files(resumed.path);
    want.erase("body2.dat");
    got.erase("body2.dat");
    EXPECT_TRUE(got == want);
}

// A restart with few file descriptors to spare: whatever the program
// cannot open is an error, never taken for a file without records. The
// passage, with the LWPs alone written and an energy file, is resumed from
// its save inside the passage under a limit that leaves one descriptor free
// beside the standard streams and five taken before the program starts
// (the energy file, open when the output files are cut back, takes it).
// The restart fails; run again without the limit, it ends with the files of
// the uninterrupted run: nothing was lost.
TEST(BodyFiles, ARestartShortOfDescriptorsLosesNoRecord)
{
    const auto options = [](int tfinal) {
        return passage("LWPs", "Time x1 x2 x3", tfinal) +
               "EnergyFile = energy.dat\nEnergyInterval = 10\n";
    };
    TempDir whole, resumed;
    write_file(whole.file("run.zrv"), options(TFINAL));
    ChildResult r = zoravy_in(whole.path, {"-q", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(resumed.file("run.zrv"), options(70));
    r = zoravy_in(resumed.path, {"-q", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(resumed.file("run.zrv"), options(TFINAL));
    ASSERT_GT(read_file(resumed.file("body2.dat")).size(), 0u);
    r = run_in_child([&] {
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        for (int k = 0; k < 5; k++)
            if (open("/dev/null", O_RDONLY) < 0)
                _exit(250);
        struct rlimit rl = {9, 9};
        if (chdir(resumed.path.c_str()) != 0 || setrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(250);
        exec_program(program_path("Zoravy"), "Zoravy", {"-q", "-s", "save.dat", "run.zrv"});
    });
    // (The status is EMFILE; a leak checker at the exit may change it,
    // short of descriptors itself.)
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind("OS Error: Too many open files in fopen().  [body2.dat]\n", 0), 0u)
        << r.err;
    r = zoravy_in(resumed.path, {"-q", "-s", "save.dat", "run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(folder_files(resumed.path) == folder_files(whole.path)) << "records were lost";
}

}  // namespace
