// Restarts that check what they find, through the program: Zoravy resumes
// from a save (-s) only when every data file holds the records written up
// to the save's count and the save's body counts are ones that a run of the
// same options can reach. Anything else is refused with a message that
// names the file, and no file changes. What a run can leave behind is kept:
// a data file never written, records past the save cut short by a kill.
// Saves are written through symbolic links, also ones that point to no
// file yet.
#include "core/restricted.h"
#include "datafiles/data_files.h"
#include "datafiles/run_setup.h"
#include "utility_runs.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string ZORAVY = std::string(ZORAVY_BIN_DIR) + "/Zoravy";

// Seconds after which a run counts as hung: the alarm ends it.
const unsigned RUN_LIMIT = 30;

struct Outcome {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;
    std::string err;
};

// Zoravy -q with the arguments in dir; standard error is kept in log_dir.
Outcome zoravy(const std::string& dir, const std::string& log_dir,
           const std::vector<std::string>& args)
{
    const std::string err_name = log_dir + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0)
            _exit(250);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<std::string> words = {ZORAVY, "-q"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        alarm(RUN_LIMIT);  // kept across the exec
        execv(ZORAVY.c_str(), argv.data());
        _exit(251);
    }
    Outcome r;
    int ws = 0;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid)
        return r;
    if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws))
        r.signal = WTERMSIG(ws);
    r.err = read_file(err_name);
    return r;
}

// What the option file of a row holds besides Jupiter and Saturn (IdTags
// 101 and 102) about the Sun.
struct RunSetup {
    const char* output_data = "Text";
    bool output_header = true;
    bool zwp = false;    // an asteroid as a ZWP, IdTag 201
    bool prune = false;  // PruneCollisions (no body comes near being removed)
    bool saves_only = false;  // no energy or output files
    bool julian = false;      // times counted from Julian date 2451545
    int output_every = 100;   // days between output records
    const char* taken_back = "";  // file statements that the ones below replace
};

// 400 steps of 10 days; an energy and an output record every 10 steps; a
// save every 150 steps in two files, so that save1.dat holds count 150 and
// save0.dat count 300. Every body has an output file, held open.
std::string options(const RunSetup& s)
{
    std::string text =
        "Integrator: Symplectic\n"
        "IntegCoord: Jacobi Kick-Drift Order2\n"
        "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
        "M = 1.00000597682\n" +
        std::string(s.julian ? "Tinitial = 2451545\nTfinal = 2455545\n"
                             : "Tinitial = 0\nTfinal = 4000\n") +
        "StepSize = 10\nNHWPs = 3\n";
    text += s.zwp ? "NZWPs = 1\n" : "";
    text +=
        "InputCoord: Bodycentric\n"
        "InputOrder: IdTag Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
        "ArgPeriapse MeanAnomaly\n"
        "HWP = 101 9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
        "HWP = 102 2.858859806661e-4 9.55491 0.05551 2.489 113.666 339.392 317.020\n";
    text += s.zwp ? "ZWP = 201 0 2.7675 0.0758 10.59 80.33 73.60 77.37\n" : "";
    text += s.prune ? "PruneCollisions = Yes\n" : "";
    text += "SaveFiles = save%d.dat\nSaveInterval = 1500\nSaveLimit = 2\n";
    if (s.saves_only)
        return text;
    text += s.taken_back;
    text +=
        "EnergyFile = energy.dat\nEnergyInterval = 100\nEnergyData = Text\n"
        "OutputFiles = body%d.dat\nOutputInterval = " + std::to_string(s.output_every) +
        "\nOutputCoord: Bodycentric\nOutputOrder: Time x1 x2 x3 v1 v2 v3\n";
    text += std::string("OutputData = ") + s.output_data + "\n";
    text += std::string("OutputHeader = ") + (s.output_header ? "Yes" : "No") + "\n";
    return text;
}

// Where each record of a data file starts, and where the last one ends. A
// file with a header has three header lines (and, in Text, comment lines
// starting with '#'); a binary record has ncols values of width bytes.
std::vector<size_t> records(const std::string& data, bool header, int width = 0, int ncols = 7)
{
    size_t at = 0;
    for (int line = 0; header && line < 3; line++)
        at = data.find('\n', at) + 1;
    std::vector<size_t> starts;
    if (width > 0) {
        for (; at <= data.size(); at += (size_t)width * ncols)
            starts.push_back(at);
        return starts;
    }
    while (at < data.size()) {
        if (data[at] != '#')
            starts.push_back(at);
        at = data.find('\n', at) + 1;
    }
    starts.push_back(data.size());
    return starts;
}

// Cuts a file of the folder to its first bytes.
void cut(const std::string& dir, const char* name, size_t bytes)
{
    std::string data = read_file(dir + "/" + name);
    ASSERT_LT(bytes, data.size()) << name;
    write_file(dir + "/" + name, data.substr(0, bytes));
}

// Cuts a Text data file `into` bytes after the start of record k (from 0).
void cut_text(const std::string& dir, const char* name, size_t k, size_t into, bool header = true)
{
    std::vector<size_t> at = records(read_file(dir + "/" + name), header);
    ASSERT_LT(k + 1, at.size()) << name;
    cut(dir, name, at[k] + into);
}

// A text with some of its lines (numbered from 0) replaced, or dropped
// where the replacement is empty.
std::string edit_lines(const std::string& text,
                       const std::vector<std::pair<size_t, std::string>>& edits)
{
    std::vector<std::string> lines = lines_of(text);
    std::vector<bool> dropped(lines.size(), false);
    for (const auto& e : edits) {
        if (e.second.empty())
            dropped[e.first] = true;
        else
            lines[e.first] = e.second;
    }
    std::string out;
    for (size_t k = 0; k < lines.size(); k++)
        if (!dropped[k])
            out += lines[k] + "\n";
    return out;
}

void edit_save(const std::string& dir, const char* name,
               const std::vector<std::pair<size_t, std::string>>& edits)
{
    std::string path = dir + "/" + name;
    std::string text = read_file(path);
    write_file(path, edit_lines(text, edits));
}

// Line 2 of a save (step count, NH, NM, N, times) with `replaced` fields
// after the step count given anew as fields.
std::string counts_line(const std::string& dir, const char* save, const std::string& fields,
                        int replaced)
{
    std::string text = lines_of(read_file(dir + "/" + save))[1];
    size_t from = text.find(' ') + 1, to = from;
    for (int k = 0; k < replaced; k++)
        to = text.find(' ', to) + 1;
    return text.substr(0, from) + fields + " " + text.substr(to);
}

using Files = std::map<std::string, std::string>;

// One row: the options, what is done to the first run's files, and what the
// restart from save1.dat (count 150: 16 records of each data file) ends
// with. A refused restart must leave every file as it found it; one that
// goes on is checked by `after` against the first run's files.
struct Case {
    const char* name;
    RunSetup setup;
    std::function<void(const std::string& dir)> damage;
    std::string err;  // the whole of standard error
    int status;
    std::function<void(const std::string& dir, const Files& first)> after = nullptr;
};

void run_rows(const std::vector<Case>& rows)
{
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir, logs;
        write_file(dir.file("run.zrv"), options(row.setup));
        Outcome first = zoravy(dir.path, logs.path, {"run.zrv"});
        ASSERT_EQ(first.status, 0) << first.err;
        const Files whole = folder_files(dir.path);
        row.damage(dir.path);
        const Files before = folder_files(dir.path);
        Outcome restart = zoravy(dir.path, logs.path, {"-s", "save1.dat", "run.zrv"});
        EXPECT_EQ(restart.signal, 0);
        EXPECT_EQ(restart.status, row.status);
        EXPECT_EQ(restart.err, row.err);
        if (row.status != 0)
            EXPECT_TRUE(folder_files(dir.path) == before) << "a file changed";
        else if (row.after)
            row.after(dir.path, whole);
    }
}

// Every file of the folder as the first run left it, except those named.
void expect_files_as_first(const std::string& dir, const Files& first,
                           const std::vector<std::string>& except = {})
{
    Files now = folder_files(dir);
    for (const auto& f : first) {
        if (std::find(except.begin(), except.end(), f.first) != except.end())
            continue;
        EXPECT_TRUE(now[f.first] == f.second) << f.first << " differs";
    }
}

// A data file refused: the save at count 150 comes after 16 records.
std::string ends_partway(int record, const char* file)
{
    return "Zoravy Error: Data file ends partway through record " + std::to_string(record) +
           " of the 16 written up to the save in check_data_file().  [" + file + "]\n";
}

std::string holds(int records, const char* file)
{
    return "Zoravy Error: Data file holds " + std::to_string(records) +
           " of the 16 records written up to the save in check_data_file().  [" + file + "]\n";
}

// The restart's option file with one text replaced.
std::function<void(const std::string&)> options_changed(const std::string& from,
                                                         const std::string& to)
{
    return [from, to](const std::string& d) {
        std::string opts = read_file(d + "/run.zrv");
        size_t at = opts.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        write_file(d + "/run.zrv", opts.replace(at, from.size(), to));
    };
}

const char* const COUNTS =
    "Zoravy Error: Body counts of the save cannot come from a run of these options in "
    "zrv_restore().  [save1.dat]\n"
    "OS Error: Invalid argument in zrv_restore().  [save1.dat]\n";

// Restarts that must not go on from the files and saves they find, and a
// save through a link to a file not yet made.
TEST(RestartChecks, DamagedFilesSavesAndLinks)
{
    RunSetup text, with_zwp, pruned, pruned_zwp, binary, headerless, saves_only, saves_julian,
        sparse;
    saves_only.saves_only = true;
    saves_julian.saves_only = saves_julian.julian = true;
    sparse.output_every = 2000;  // one record, at the start, before the save
    with_zwp.zwp = true;
    pruned.prune = true;
    pruned_zwp.prune = pruned_zwp.zwp = true;
    binary.output_data = "Double";
    headerless.output_header = false;
    run_rows({
        // Data files that lack records written up to the save: a machine
        // that went down before they reached the disk, or a file cut by hand.
        {"a Text output file ending partway through a record before the save's count", text,
         [](const std::string& d) { cut_text(d, "body101.dat", 11, 20); },
         ends_partway(12, "body101.dat"), ENODATA},
        {"a Text output file ending partway through the save's own record", text,
         [](const std::string& d) { cut_text(d, "body102.dat", 15, 1); },
         ends_partway(16, "body102.dat"), ENODATA},
        {"a Text output file ending between records before the save's count", text,
         [](const std::string& d) { cut_text(d, "body102.dat", 10, 0); },
         holds(10, "body102.dat"), ENODATA},
        {"the central body's file with its header alone", text,
         [](const std::string& d) { cut_text(d, "body0.dat", 0, 0); },
         holds(0, "body0.dat"), ENODATA},
        {"the energy file ending partway through a record", text,
         [](const std::string& d) { cut_text(d, "energy.dat", 5, 30); },
         ends_partway(6, "energy.dat"), ENODATA},
        {"a Double output file ending partway through a record", binary,
         [](const std::string& d) {
             std::vector<size_t> at = records(read_file(d + "/body0.dat"), true, 8);
             cut(d, "body0.dat", at[12] + 5);
         },
         ends_partway(13, "body0.dat"), ENODATA},
        // A file gone since: made anew, it would hold the records after the
        // save without a header, which no reader takes.
        {"an output file missing", text,
         [](const std::string& d) { unlink((d + "/body102.dat").c_str()); },
         "Zoravy Error: Data file missing, with the 16 records written up to the save in "
         "check_data_file().  [body102.dat]\n",
         ENODATA},
        {"an output file missing that held one record before the save", sparse,
         [](const std::string& d) { unlink((d + "/body102.dat").c_str()); },
         "Zoravy Error: Data file missing, with the 1 records written up to the save in "
         "check_data_file().  [body102.dat]\n",
         ENODATA},
        {"the energy file missing", text,
         [](const std::string& d) { unlink((d + "/energy.dat").c_str()); },
         "Zoravy Error: Data file missing, with the 16 records written up to the save in "
         "check_data_file().  [energy.dat]\n",
         ENODATA},
        {"an output file emptied", text, [](const std::string& d) { cut(d, "body0.dat", 0); },
         holds(0, "body0.dat"), ENODATA},
        {"a Text output file without a header ending between records", headerless,
         [](const std::string& d) { cut_text(d, "body101.dat", 8, 0, false); },
         holds(8, "body101.dat"), ENODATA},
        // Options changed between the runs: the records in the files are on
        // another time base than the ones a restart would append (a save of
        // a ZWP run written before the schedule followed the ZWP step is one
        // such case).
        {"a step changed between the runs", text,
         [](const std::string& d) {
             std::string opts = read_file(d + "/run.zrv");
             write_file(d + "/run.zrv",
                        opts.replace(opts.find("StepSize = 10"), 13, "StepSize = 5"));
         },
         "Zoravy Error: Data file written with another start time, step or interval in "
         "check_data_file().  [energy.dat]\n",
         EINVAL},
        // Counts that no run of the options reaches.
        {"an HWP count lowered from 3 to 1 (one bit)", text,
         [](const std::string& d) {
             edit_save(d, "save1.dat", {{1, counts_line(d, "save1.dat", "1", 1)}});
         },
         COUNTS, EINVAL},
        {"a body fewer without pruning", text,
         [](const std::string& d) {
             // Lines: magic, counts, IdTags, two lines a body for the states
             // of bodies 1 and 2, the same for their compensation terms.
             edit_save(d, "save1.dat",
                       {{1, counts_line(d, "save1.dat", "2 2 2", 3)},
                        {2, " 0 101"}, {5, ""}, {6, ""}, {9, ""}, {10, ""}});
         },
         COUNTS, EINVAL},
        {"a ZWP counted as an LWP without encounters", with_zwp,
         [](const std::string& d) {
             // Without ZWPs a save has no line of the ZWP time.
             edit_save(d, "save1.dat", {{1, counts_line(d, "save1.dat", "3 4", 2)}, {2, ""}});
         },
         COUNTS, EINVAL},
        {"an HWP counted as an LWP with pruning", pruned,
         [](const std::string& d) {
             edit_save(d, "save1.dat", {{1, counts_line(d, "save1.dat", "2", 1)}});
         },
         COUNTS, EINVAL},
        {"a ZWP gone with pruning, which removes massive bodies only", pruned_zwp,
         [](const std::string& d) {
             // Lines: magic, counts, ZWP time, IdTags, order map, then bodies
             // 1 to 3 (the ZWP last), states and compensation terms.
             edit_save(d, "save1.dat",
                       {{1, counts_line(d, "save1.dat", "3 3 3", 3)}, {2, ""},
                        {3, " 0 101 102"}, {9, ""}, {10, ""}, {15, ""}, {16, ""}});
         },
         COUNTS, EINVAL},
        {"a version-0 save whose massive-body count takes in the ZWP", with_zwp,
         [](const std::string& d) {
             // Version 0 holds the step count, NM and the times on line 2,
             // and no ZWP time.
             std::string counts = lines_of(read_file(d + "/save1.dat"))[1];
             edit_save(d, "save1.dat",
                       {{0, "462639 0"}, {1, "150 4 " + counts.substr(counts.find(" 1500 ") + 1)},
                        {2, ""}});
         },
         COUNTS, EINVAL},
        // Restarts at the edges of the run: a Tfinal before the save, a
        // step that the save's time and count refute where no data file
        // records the step, a save of more bodies than the options.
        {"Tfinal before the save", text, options_changed("Tfinal = 4000", "Tfinal = 1000"),
         "Zoravy Error: Tfinal lies before the time of the save in zrv_exec().  [save1.dat]\n",
         EINVAL},
        {"another step in a run that writes saves alone", saves_only,
         options_changed("StepSize = 10", "StepSize = 5"),
         "Zoravy Error: StepSize does not fit the time and step count of the save in "
         "zrv_exec().  [save1.dat]\n",
         EINVAL},
        {"a step changed in its fifth digit", saves_only,
         options_changed("StepSize = 10", "StepSize = 10.001"),
         "Zoravy Error: StepSize does not fit the time and step count of the save in "
         "zrv_exec().  [save1.dat]\n",
         EINVAL},
        {"a step changed in its eleventh digit, the time a Julian date", saves_julian,
         options_changed("StepSize = 10", "StepSize = 10.000000003"),
         "Zoravy Error: StepSize does not fit the time and step count of the save in "
         "zrv_exec().  [save1.dat]\n",
         EINVAL},
        {"a longer step, which puts the save's count past Tfinal", saves_only,
         options_changed("StepSize = 10", "StepSize = 40"),
         "Zoravy Error: StepSize does not fit the time and step count of the save in "
         "zrv_exec().  [save1.dat]\n",
         EINVAL},
        {"a save of more bodies than the options", text,
         [](const std::string& d) {
             std::string opts = read_file(d + "/run.zrv");
             size_t saturn = opts.find("HWP = 102");
             opts.erase(saturn, opts.find('\n', saturn) + 1 - saturn);
             write_file(d + "/run.zrv", opts.replace(opts.find("NHWPs = 3"), 9, "NHWPs = 2"));
         },
         "Zoravy Error: The save holds more bodies than these options in zrv_restore().  "
         "[save1.dat]\n"
         "OS Error: Invalid argument in zrv_restore().  [save1.dat]\n",
         EINVAL},
        // A save name that is a symbolic link to no file yet: the save is
        // written where the link points, and the link stays.
        {"a save name linked to a file not yet made", text,
         [](const std::string& d) {
             ASSERT_EQ(mkdir((d + "/kept").c_str(), 0755), 0);
             unlink((d + "/save0.dat").c_str());
             ASSERT_EQ(symlink("kept/save0.dat", (d + "/save0.dat").c_str()), 0);
         },
         "", 0,
         [](const std::string& d, const Files& first) {
             struct stat st;
             ASSERT_EQ(lstat((d + "/save0.dat").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_TRUE(read_file(d + "/kept/save0.dat") == first.at("save0.dat"));
             expect_files_as_first(d, first);
         }},
    });
}

// What a run can leave behind, and a step that differs from the first run's
// by rounding alone, which a restart takes as they are: these rows guard the
// checks against refusing too much.
TEST(RestartChecks, KeepWhatARunLeaves)
{
    RunSetup text, binary, saves_only;
    binary.output_data = "Double";
    saves_only.saves_only = true;
    run_rows({
        // The next double above 10: the save's time and count agree with it
        // to rounding.
        {"a step written with a difference in its last bit", saves_only,
         options_changed("StepSize = 10", "StepSize = 10.000000000000002"), "", 0},
        {"records after the save's own cut short by a kill", text,
         [](const std::string& d) {
             cut_text(d, "body101.dat", 16, 3);
             cut_text(d, "energy.dat", 30, 12);
         },
         "", 0, [](const std::string& d, const Files& first) { expect_files_as_first(d, first); }},
        {"a Double output file cut short after the save's records", binary,
         [](const std::string& d) {
             std::vector<size_t> at = records(read_file(d + "/body0.dat"), true, 8);
             cut(d, "body0.dat", at[16] + 5);
         },
         "", 0, [](const std::string& d, const Files& first) { expect_files_as_first(d, first); }},
    });
}

// The file a refused restart names: the energy file is checked first, then
// the output files in body order (the central body's first).
std::string written_another_way(const char* what, const char* file)
{
    return std::string("Zoravy Error: ") + what + " in check_data_file().  [" + file + "]\n";
}

// A restart appends records in the way its options say: options changed
// since the first run would put records of another form, other columns or
// another system under the header of the file. Such a restart is refused
// before any file is cut; with the options unchanged it goes on and ends
// with the files of the uninterrupted run.
TEST(RestartChecks, OptionsThatTheFilesRecord)
{
    RunSetup text;
    const char* const ORDER = "OutputOrder: Time x1 x2 x3 v1 v2 v3";
    run_rows({
        {"the options unchanged", text, [](const std::string&) {}, "", 0,
         [](const std::string& d, const Files& first) { expect_files_as_first(d, first); }},
        {"output records in Double after Text", text,
         options_changed("OutputData = Text", "OutputData = Double"),
         written_another_way("Data file written in another form", "body0.dat"), EINVAL},
        {"output records in SmartFloat after Text", text,
         options_changed("OutputData = Text", "OutputData = SmartFloat"),
         written_another_way("Data file written in another form", "body0.dat"), EINVAL},
        {"a column more", text, options_changed(ORDER, std::string(ORDER) + " Inclination"),
         written_another_way("Inconsistent column count", "body0.dat"), EINVAL},
        {"a column fewer", text, options_changed(ORDER, "OutputOrder: Time x1 x2 x3 v1 v2"),
         written_another_way("Inconsistent column count", "body0.dat"), EINVAL},
        {"the same count of other columns", text,
         options_changed(ORDER, "OutputOrder: Time v1 v2 v3 x1 x2 x3"),
         written_another_way("Data file written with other columns", "body0.dat"), EINVAL},
        {"Jacobi output after bodycentric", text,
         options_changed("OutputCoord: Bodycentric", "OutputCoord: Jacobi"),
         written_another_way("Data file written in other coordinates", "body0.dat"), EINVAL},
        {"Text records of other digits", text,
         options_changed("OutputData = Text", "OutputData = Text\nOutputDigits = 10"),
         written_another_way("Data file written with another number of digits", "body0.dat"),
         EINVAL},
        {"another central mass", text, options_changed("M = 1.00000597682", "M = 1"),
         written_another_way("Data file written with another central mass", "body0.dat"),
         EINVAL},
        // Twice the mass unit doubles G alone; lengths and times four and
        // eight times longer keep G and double c.
        {"another G", text, options_changed("MassUnit: Msun", "MassUnit: 2 Msun"),
         written_another_way("Data file written with another gravitational constant",
                             "body0.dat"),
         EINVAL},
        {"another c", text,
         options_changed("LengthUnit: AU\nMassUnit: Msun\nTimeUnit: d",
                         "LengthUnit: 4 AU\nMassUnit: Msun\nTimeUnit: 8 d"),
         written_another_way("Data file written with another speed of light", "body0.dat"),
         EINVAL},
        {"energy records in Double after Text", text,
         options_changed("EnergyData = Text", "EnergyData = Double"),
         written_another_way("Data file written in another form", "energy.dat"), EINVAL},
        {"energy records in Float after Text", text,
         options_changed("EnergyData = Text", "EnergyData = Float"),
         written_another_way("Data file written in another form", "energy.dat"), EINVAL},
        {"an output file that holds energy records", text,
         [](const std::string& d) {
             write_file(d + "/body101.dat", read_file(d + "/energy.dat"));
         },
         written_another_way("Data file of another kind", "body101.dat"), EINVAL},
    });
}

// A name with the process id that a later statement of the same keyword
// replaces is gone: the file of the later name is the run's own, which a
// restart continues to the files of the uninterrupted run, and refuses to
// begin anew when it is missing.
TEST(RestartChecks, AProcessIdTakenBackByALaterStatement)
{
    RunSetup energy, outputs;
    energy.taken_back = "EnergyFile = energy%P.dat\n";
    outputs.taken_back = "OutputFiles = body%P_%d.dat\n";
    auto as_first = [](const std::string& d, const Files& first) {
        expect_files_as_first(d, first);
        EXPECT_EQ(folder_files(d).size(), first.size()) << "a file of another name";
    };
    const std::string missing =
        "Zoravy Error: Data file missing, with the 16 records written up to the save in "
        "check_data_file().  ";
    run_rows({
        {"the energy file, continued", energy, [](const std::string&) {}, "", 0, as_first},
        {"the energy file, missing", energy,
         [](const std::string& d) { ASSERT_EQ(unlink((d + "/energy.dat").c_str()), 0); },
         missing + "[energy.dat]\n", ENODATA},
        {"the output files, continued", outputs, [](const std::string&) {}, "", 0, as_first},
        {"the output files, every one missing", outputs,
         [](const std::string& d) {
             for (const char* name : {"/body0.dat", "/body101.dat", "/body102.dat"})
                 ASSERT_EQ(unlink((d + name).c_str()), 0) << name;
         },
         missing + "[body0.dat]\n", ENODATA},
    });
}

// Jupiter's flyby of a particle (IdTag 12) in days and AU, with a second
// particle (IdTag 13) that never comes near, both regularised ZWPs with
// encounters on steps of 5 days: the first is an LWP from about count 35 to
// count 85. Output files of the LWPs only, every 5 steps, without headers
// (a file first written after count 0 has none); a save every 60 steps.
// Times are given in days; the run counts them in units of `unit` days.
std::string flyby_options(double tfinal, double unit = 1)
{
    const Restricted3 rp = restricted_flyby();
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    auto time = [&](double days) { return number(days / unit); };
    std::string text =
        "Integrator: Symplectic\n"
        "IntegCoord: Jacobi Kick-Drift Order2\n"
        "IntegCoordZWPs: Barycentric Regularized\n"
        "Encounters = Yes\n"
        "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: " +
        (unit == 1 ? std::string("d") : number(unit) + " d") + "\nM = 1\nTinitial = 0\n" +
        "StepSize = " + time(5) + "\nStepSizeZWPs = " + time(0.001) + "\n" +
        "NHWPs = 2\nNZWPs = 2\n"
        "InputCoord: Barycentric\n"
        "InputOrder: IdTag Mass EncRadius x1 x2 x3 v1 v2 v3\n";
    const double renc[4] = {0, 0.3, 0.1, 0};
    for (int i = 1; i < rp.bodies(); i++) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "%s = %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                      i == 1 ? "HWP" : "ZWP", 10 + i, rp.m[i], renc[i], rp.x[3 * i],
                      rp.x[3 * i + 1], rp.x[3 * i + 2], rp.v[3 * i] * unit,
                      rp.v[3 * i + 1] * unit, rp.v[3 * i + 2] * unit);
        text += line;
    }
    return text + "Tfinal = " + time(tfinal) +
           "\nOutputFiles = body%d.dat\nOutputTypes: LWPs\nOutputInterval = " + time(25) +
           "\nOutputCoord: Barycentric\nOutputData = Text\nOutputHeader = No\n"
           "OutputOrder: Time x1 x2 x3\n"
           "SaveFiles = save.dat\nSaveInterval = " +
           time(300) + "\n";
}

// A particle that became an LWP during the run has output only from then
// on: its file holds fewer records than the save's count would give it, and
// a restart takes it as it is. The run extended from its save at count 60
// leaves the files of a run made at once, also when its step is less than
// its unit of time.
TEST(RestartChecks, AZwpThatBecameAnLwpKeepsItsShorterFile)
{
    // Without headers, in each form: a binary file's records are read by the
    // size of its form alone.
    const struct {
        const char* data;
        int width;    // bytes of a value, 0 for Text
        double unit;  // days in the run's unit of time
    } forms[] = {{"Text", 0, 1}, {"Double", 8, 1}, {"Float", 4, 1}, {"Text", 0, 10}};
    for (const auto& form : forms) {
        const char* data = form.data;
        SCOPED_TRACE(std::string(data) + " in units of " + std::to_string((int)form.unit) +
                     " days");
        auto with = [&](double tfinal) {
            return edited(flyby_options(tfinal, form.unit),
                          {{"OutputData = Text", std::string("OutputData = ") + data}});
        };
        TempDir whole, extended, logs;
        write_file(whole.file("run.zrv"), with(500));
        Outcome r = zoravy(whole.path, logs.path, {"run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        write_file(extended.file("short.zrv"), with(300));
        r = zoravy(extended.path, logs.path, {"short.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = read_file(extended.file("body12.dat"));
        ASSERT_FALSE(file.empty());
        // Count 60 is the 13th output count; the LWP wrote fewer.
        const size_t written = records(file, false, form.width, 4).size() - 1;
        ASSERT_GT(written, 0u);
        ASSERT_LT(written, 13u);
        if (form.width) {
            ASSERT_EQ(file.size() % (4u * form.width), 0u);
        }

        write_file(extended.file("run.zrv"), with(500));
        r = zoravy(extended.path, logs.path, {"-s", "save.dat", "run.zrv"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(read_file(extended.file("body12.dat")) == read_file(whole.file("body12.dat")));
    }
}

// With headers the particle's file begins, header and all, at its first
// record (day 175, count 35), and holds nothing at a save before it: one at
// count 30, the particle still a ZWP, or at count 34, an LWP since the step
// before whose first output is still to come. A restart from that save,
// whether the first run ended there or went on past the particle's first
// records, ends with every file of the uninterrupted run, byte for byte:
// SmartFloat references from the first record (its time in the Time
// column), and no record written twice. A SmartFloat file reads as the
// Double file of the same run to float precision.
TEST(RestartChecks, AFileBegunAfterTheSaveEndsAsInTheUninterruptedRun)
{
    const struct {
        const char* name;
        int save_every;  // days: save1.dat holds this day
        int lwps;        // massive bodies at the save: 3 once the particle is an LWP
    } saves[] = {{"the particle a ZWP at the save", 150, 2},
                 {"the particle an LWP not yet written at the save", 170, 3}};
    for (const auto& s : saves) {
        auto with = [&](const char* data, int tfinal) {
            return edited(flyby_options(tfinal),
                          {{"OutputData = Text", std::string("OutputData = ") + data},
                           {"OutputHeader = No", "OutputHeader = Yes"},
                           {"SaveFiles = save\\.dat\nSaveInterval = 300",
                            "SaveFiles = save%d.dat\nSaveInterval = " +
                                std::to_string(s.save_every)}});
        };
        std::map<std::string, DataFile> particle;  // of the uninterrupted run, by form
        for (const char* data : {"SmartFloat", "Double"}) {
            TempDir whole, logs;
            write_file(whole.file("run.zrv"), with(data, 500));
            Outcome r = zoravy(whole.path, logs.path, {"run.zrv"});
            ASSERT_EQ(r.status, 0) << r.err;
            // Line 2 of a save: the step count, NH and NM first.
            const std::string counts = lines_of(read_file(whole.file("save1.dat")))[1];
            ASSERT_EQ(counts.rfind(std::to_string(s.save_every / 5) + " 2 " +
                                       std::to_string(s.lwps) + " ",
                                   0),
                      0u)
                << s.name << ": " << counts;
            particle[data] = read_data(whole.file("body12.dat"));
            const DataFile& file = particle[data];
            ASSERT_FALSE(file.rows.empty());
            EXPECT_EQ(file.hdr.t0, 175.0);
            EXPECT_EQ(file.rows[0][0], 175.0);
            if (std::string(data) == "SmartFloat") {
                EXPECT_EQ(file.hdr.refs[0], 175.0) << "the reference of the Time column";
            }
            for (bool went_on : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + ", " + data +
                             (went_on ? ", the first run went on" : ", the first run ended"));
                TempDir resumed;
                if (went_on) {
                    copy_folder(whole.path, resumed.path);
                } else {
                    write_file(resumed.file("run.zrv"), with(data, s.save_every));
                    r = zoravy(resumed.path, logs.path, {"run.zrv"});
                    ASSERT_EQ(r.status, 0) << r.err;
                    write_file(resumed.file("run.zrv"), with(data, 500));
                }
                r = zoravy(resumed.path, logs.path, {"-s", "save1.dat", "run.zrv"});
                EXPECT_EQ(r.status, 0) << r.err;
                const Files want = folder_files(whole.path);
                const Files got = folder_files(resumed.path);
                EXPECT_EQ(got.size(), want.size());
                for (const auto& f : want) {
                    auto it = got.find(f.first);
                    EXPECT_TRUE(it != got.end() && it->second == f.second) << f.first << " differs";
                }
            }
        }
        const Rows& smart = particle["SmartFloat"].rows;
        const Rows& exact = particle["Double"].rows;
        ASSERT_EQ(smart.size(), exact.size());
        for (size_t k = 0; k < smart.size(); k++)
            for (size_t j = 0; j < smart[k].size(); j++)
                EXPECT_NEAR(smart[k][j], exact[k][j], 1e-6 * std::fmax(1.0, std::fabs(exact[k][j])))
                    << "record " << k << ", column " << j;
    }
}

// Without a Time column the particle's file does not say which of its
// records come after the save, also when the particle is a ZWP at the save
// (count 30) and every record came later: the restart is refused and
// changes no file.
TEST(RestartChecks, AFileWithGapsWithoutTimesIsRefusedAlsoForAZwpAtTheSave)
{
    TempDir dir, logs;
    write_file(dir.file("run.zrv"),
               edited(flyby_options(500),
                      {{"OutputOrder: Time x1 x2 x3", "OutputOrder: x1 x2 x3"},
                       {"SaveFiles = save\\.dat\nSaveInterval = 300",
                        "SaveFiles = save%d.dat\nSaveInterval = 150"}}));
    Outcome r = zoravy(dir.path, logs.path, {"run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines_of(read_file(dir.file("save1.dat")))[1].rfind("30 2 2 ", 0), 0u);
    ASSERT_FALSE(read_file(dir.file("body12.dat")).empty());
    const Files before = folder_files(dir.path);
    r = zoravy(dir.path, logs.path, {"-s", "save1.dat", "run.zrv"});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "Zoravy Error: Records written only while the body is an LWP need a Time "
                     "column to be cut back in check_outputs().  [body12.dat]\n");
    EXPECT_TRUE(folder_files(dir.path) == before) << "a file changed";
}

// With neither the LWPs nor the ZWPs chosen the particle never writes: the
// name its output file would have is free for another file of the run (here
// the energy file), which a restart continues as any other.
TEST(RestartChecks, TheNameOfAParticleThatNeverWritesIsFree)
{
    TempDir dir, logs;
    write_file(dir.file("run.zrv"),
               edited(flyby_options(500),
                      {{"OutputTypes: LWPs", "OutputTypes: HWPs"},
                       {"SaveFiles = save\\.dat\nSaveInterval = 300",
                        "SaveFiles = save%d.dat\nSaveInterval = 150"}}) +
                   "EnergyFile = body12.dat\nEnergyInterval = 25\n");
    Outcome r = zoravy(dir.path, logs.path, {"run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Files whole = folder_files(dir.path);
    ASSERT_EQ(read_data(dir.file("body12.dat")).hdr.type, ZRV_ENERGY);
    r = zoravy(dir.path, logs.path, {"-s", "save1.dat", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(folder_files(dir.path) == whole) << "a file differs";
}

// A kill tears at most the last record of a file, written after the last
// save: the save syncs every file before it is written. A file with gaps
// (records only while its body is an LWP) can hold fewer records in all than
// the outputs up to the save. A torn last record after a whole one of the
// save's own output (also when that is the body's first), or of a later
// one, comes after the save: it is cut off with the rest, and the restart
// leaves the file of the uninterrupted run; so too when the body was a ZWP
// at the save and all its records came later. One torn before the save's
// output (a file cut by hand) is refused as in any file, and no file
// changes.
TEST(RestartChecks, ATornLastRecordOfAFileWithGapsIsCutOffOnlyAfterTheSave)
{
    // In days, and in units of 10 days with a step of half a unit, where
    // the particle becomes an LWP a few steps later.
    const struct {
        double unit;
        const char* save_every;   // an output interval
        int first;                // the count of the particle's first record
        const char* transformed;  // the line of the particle that becomes an LWP
    } units[] = {{1, "25", 35, "Transforming body 12 into a LWP, tz=[0.45, 0.46], tp=0.47\n"},
                 {10, "2.5", 40, "Transforming body 12 into a LWP, tz=[0.05, 0.05], tp=0.05\n"}};
    for (const auto& u : units) {
        SCOPED_TRACE("in units of " + std::to_string((int)u.unit) + " days");
        TempDir whole, logs;
        // A save at every output (count 5k in save<k>.dat): at count 30 (day
        // 150) the particle is a ZWP, the save at its first record is its
        // first as an LWP, and save12.dat holds count 60 (day 300).
        write_file(whole.file("run.zrv"),
                   edited(flyby_options(400, u.unit),
                          {{"SaveFiles = save\\.dat\nSaveInterval = [0-9]+",
                            std::string("SaveFiles = save%d.dat\nSaveInterval = ") +
                                u.save_every}}));
        const std::string first_save = "save" + std::to_string(u.first / 5) + ".dat";
        const double first_day = 5.0 * u.first;
        Outcome r = zoravy(whole.path, logs.path, {"run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Line 2 of a save: the step count, NH and NM first.
        auto counts = [&](const std::string& save) {
            return lines_of(read_file(whole.file(save.c_str())))[1];
        };
        ASSERT_EQ(counts("save6.dat").rfind("30 2 2 ", 0), 0u);
        ASSERT_EQ(counts(first_save).rfind(std::to_string(u.first) + " 2 3 ", 0), 0u);
        const std::string file = read_file(whole.file("body12.dat"));
        const std::vector<size_t> at = records(file, false);
        // Fewer records in all than the 13 outputs up to the save at count
        // 60 (day 300).
        ASSERT_LT(at.size() - 1, 13u);
        // Where the record of a day starts.
        auto record_of = [&](double day) {
            for (size_t k = 0; k + 1 < at.size(); k++)
                if (std::atof(file.c_str() + at[k]) == day / u.unit)
                    return at[k];
            ADD_FAILURE() << "no record of day " << day;
            return file.size();
        };
        ASSERT_EQ(record_of(first_day), 0u) << "the particle's first record";
        const struct {
            const char* name;
            const char* save;
            size_t cut;  // bytes kept
            int status;
            std::string err;
        } cases[] = {
            {"the last record torn", "save12.dat", file.size() - 5, 0, ""},
            {"the first record after the save torn", "save12.dat", record_of(325.0) + 20, 0, ""},
            {"the record after the save's own, the particle's first, torn", first_save.c_str(),
             record_of(first_day + 25) + 20, 0, ""},
            {"a record after the first torn, the particle a ZWP at the save", "save6.dat",
             record_of(225.0) + 20, 0, u.transformed},
            {"a record before the save torn", "save12.dat", record_of(250.0) + 20, ENODATA,
             "Zoravy Error: Data file ends partway through record " +
                 std::to_string((250 - 5 * u.first) / 25 + 1) +
                 " of the 13 written up to the save in check_data_file().  [body12.dat]\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir torn;
            copy_folder(whole.path, torn.path);
            write_file(torn.file("body12.dat"), file.substr(0, c.cut));
            const std::map<std::string, std::string> before = folder_files(torn.path);
            r = zoravy(torn.path, logs.path, {"-s", c.save, "run.zrv"});
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            if (c.status == 0)
                EXPECT_TRUE(read_file(torn.file("body12.dat")) == file);
            else
                EXPECT_TRUE(folder_files(torn.path) == before) << "a file changed";
        }
    }
}

}  // namespace

namespace {

// A restart from the save of the final count (save0.dat holds count 300 of
// a run to day 3000) has nothing to integrate: it closes as a run does, with
// the real Tfinal and the error lines of the final state, and touches no
// file.
TEST(RestartChecks, ARestartFromTheFinalSaveClosesTheRunAndTouchesNothing)
{
    TempDir dir;
    std::string opts = options(RunSetup());
    write_file(dir.file("run.zrv"), opts.replace(opts.find("Tfinal = 4000"), 13, "Tfinal = 3000"));
    ChildResult first = zoravy_in(dir.path, {"-q", "run.zrv"});
    ASSERT_EQ(first.status, 0) << first.err;
    const Files before = folder_files(dir.path);
    ChildResult r = zoravy_in(dir.path, {"-s", "save0.dat", "run.zrv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string closing = r.out.substr(r.out.find("Restarting via"));
    EXPECT_TRUE(matches(closing,
                        "Restarting via SaveFile save0\\.dat \\(Time = 3000, Steps = 300\\)\\.\n"
                        "There are 3 particles in the system \\(3 HWPs, 0 LWPs, 0 ZWPs\\)\\.\n"
                        "\nIntegration complete \\(Tfinal = 3000, Steps = 300\\)\\.\n"
                        "Energy   errors: .* ave, .* rms, .* max\n"
                        "Momentum errors: .* ave, .* rms, .* max\n"
                        "CPU     time since restart: .*\n"
                        "Elapsed time since restart: .*\n"))
        << closing;
    // The error lines measure the one state of the restart, the final one:
    // the root mean square and the largest are the size of its error and the
    // average the error itself (signed, for the energy), that of the energy
    // file's last record (the momentum error the length of its three
    // components), to the digits that each shows.
    DataFile energy = read_data(dir.file("energy.dat"));
    ASSERT_EQ(energy.rc, 0);
    ASSERT_FALSE(energy.rows.empty());
    const std::vector<double>& last = energy.rows.back();
    ASSERT_EQ(last[0], 3000.0);
    const double expected[2] = {
        last[1], std::sqrt(last[2] * last[2] + last[3] * last[3] + last[4] * last[4])};
    const char* const heads[2] = {"Energy   errors: ", "Momentum errors: "};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(heads[k]);
        const size_t at = closing.find(heads[k]);
        ASSERT_NE(at, std::string::npos);
        double ave = 0, rms = 0, max = 0;
        ASSERT_EQ(std::sscanf(closing.c_str() + at + std::strlen(heads[k]),
                              "%lf ave, %lf rms, %lf max", &ave, &rms, &max),
                  3);
        EXPECT_NEAR(ave, expected[k], 6e-5 * std::fabs(expected[k]));
        EXPECT_EQ(rms, std::fabs(ave));
        EXPECT_EQ(max, std::fabs(ave));
    }
    EXPECT_TRUE(folder_files(dir.path) == before) << "a file changed";
}

// Names with the process id ("%P") are new to every restart: the restart
// from save1.dat (count 150, day 1500) starts each such output and energy
// file with its header and the records of the uninterrupted run from the
// save's count on (the first of them at the first output time from the
// save on), and every file is one that ZRstats reads. The energy file, the
// output files or both take the process id.
TEST(RestartChecks, NamesWithTheProcessIdStartAtTheSave)
{
    struct Case {
        const char* name;
        bool energy, outputs;
        int interval;  // days between records
    };
    const Case cases[] = {{"both, every 100 days", true, true, 100},
                          {"the energy file alone", true, false, 100},
                          {"the output files alone", false, true, 100},
                          {"both, every 400 days", true, true, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string opts = options(RunSetup());
        if (c.energy)
            opts.replace(opts.find("energy.dat"), 10, "energy%P.dat");
        if (c.outputs)
            opts.replace(opts.find("body%d.dat"), 10, "body%P_%d.dat");
        const std::string every = std::to_string(c.interval);
        opts.replace(opts.find("EnergyInterval = 100"), 20, "EnergyInterval = " + every);
        opts.replace(opts.find("OutputInterval = 100"), 20, "OutputInterval = " + every);
        write_file(dir.file("run.zrv"), opts);
        ChildResult r = zoravy_in(dir.path, {"-q", "run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Files first = folder_files(dir.path);
        r = zoravy_in(dir.path, {"-q", "-s", "save1.dat", "run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Files now = folder_files(dir.path);

        // The first run's files and the restart's, paired by what follows the
        // process id in their names.
        std::map<std::string, std::string> old_name, new_name;
        for (const auto& f : now) {
            const std::string& name = f.first;
            if (!(c.outputs && name.compare(0, 4, "body") == 0) &&
                !(c.energy && name.compare(0, 6, "energy") == 0))
                continue;
            const size_t digits = name.find_first_of("0123456789");
            const std::string kind = name.substr(0, digits) +
                                     name.substr(name.find_first_not_of("0123456789", digits));
            (first.count(name) ? old_name : new_name)[kind] = name;
            EXPECT_EQ(run_program("ZRstats", {dir.file(name.c_str())}).status, 0) << name;
        }
        // Energy and the files of bodies 0, 101, 102.
        ASSERT_EQ(old_name.size(), (c.energy ? 1u : 0u) + (c.outputs ? 3u : 0u));
        const int from = (1500 + c.interval - 1) / c.interval;  // the first record from the save
        for (const auto& o : old_name) {
            SCOPED_TRACE(o.first);
            ASSERT_EQ(new_name.count(o.first), 1u);
            const DataFile whole = read_data(dir.file(o.second.c_str()));
            const DataFile fresh = read_data(dir.file(new_name[o.first].c_str()));
            ASSERT_EQ(fresh.rc, 0);
            EXPECT_TRUE(fresh.clean_end);
            EXPECT_EQ(fresh.hdr.t0, (double)from * c.interval);
            ASSERT_EQ(whole.rows.size(), 4000u / c.interval + 1);
            EXPECT_TRUE(fresh.rows == Rows(whole.rows.begin() + from, whole.rows.end()));
            EXPECT_TRUE(now.at(o.second) == first.at(o.second)) << "the first run's file changed";
        }
    }
}

}  // namespace
