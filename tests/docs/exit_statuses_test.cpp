// The table of exit statuses in docs/utilities.md against runs: each row
// below provokes one cause that the guide gives for a status and must end
// with that status, and every cause of the guide's table (its cells cut at
// "; ") is provoked by at least one row. A row runs its shell commands,
// whose last one gives the status, in a folder of its own that holds the
// files of the guide's example run (planets.zrv run once), as an ordinary
// user: when the tests run as root, as the user nobody, so that the modes
// of files count; a row's commands as root come first where a file must
// belong to another user.
#include "docs/guide_markdown.h"
#include "options/option_files.h"

#include "child_process.h"

#include <cstdlib>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const uid_t NOBODY = 65534;

struct StatusRun {
    int status;
    const char* cause;              // words of the guide's cause that this run provokes
    const char* commands;           // sh commands; the last one gives the status
    const char* as_root = nullptr;  // run first, as root: files of another user
    bool needs_memory_limit = false;
};

// The example run of the guide made endless, without saves.
#define LONG_RUN \
    "grep -v '^Save' planets.zrv | sed 's/^Tfinal = 1000$/Tfinal = 1e8/' > long.zrv && "

// A named pipe that the shell holds open for reading and writing: a reader
// of it waits for records that never come.
#define HELD_PIPE(name) "mkfifo " name " && exec 3<>" name " && "

// The signal rows: a utility, Zoravy without its handler, Zoravy reading
// its options; the program ends by the signal half a second after it started.
#define SIGNAL_RUNS(status, sig)                                                        \
    {status, sig " to a utility",                                                       \
     HELD_PIPE("records") "timeout --preserve-status -s " sig                           \
                          " 0.5 ZRconvert -t 6 records out.dat"},                       \
    {status, sig " to `Zoravy` with `-r /dev/null`",                                    \
     LONG_RUN "timeout --preserve-status -s " sig " 0.5 Zoravy -q -r /dev/null long.zrv"}, \
    {status, sig " to `Zoravy` before its run starts, while it reads its options",      \
     HELD_PIPE("options") "timeout --preserve-status -s " sig " 0.5 Zoravy -q < options"}

// The endless run halted by a signal once it runs: its status, with a
// recovery file written and the halted line logged.
#define HALTED_RUN(sig)                                                                \
    {0, "a run halted by SIGINT or SIGTERM once it has written its recovery file",     \
     LONG_RUN "Zoravy -l run.log long.zrv & pid=$!\n"                                  \
              "until grep -q '^Starting' run.log 2>/dev/null; do sleep 0.1; done\n"   \
              "kill -" sig " $pid; wait $pid; status=$?\n"                             \
              "[ -s recover.dat ] && grep -q '^Integration halted' run.log && exit $status"}

const StatusRun RUNS[] = {
    {0, "a run that completes", "Zoravy -q planets.zrv"},
    HALTED_RUN("TERM"),
    HALTED_RUN("INT"),
    {0, "a restart from the save at `Tfinal`", "Zoravy -q -s save2.dat planets.zrv"},
    {0, "`Zoravy -h` and `Zoravy -v`", "Zoravy -h 2> /dev/null && Zoravy -v"},
    {0, "`-v` of a utility", "ZRtac -v"},
    {0, "`ZRstats` of a file without records",
     "ZRconvert -b 2000 planet5.dat empty.dat && ZRstats empty.dat"},

    {1, "an option file that cannot be read", "echo 'Tfinal = soon' > bad.zrv && Zoravy -q bad.zrv"},
    {1, "options without particles",
     "grep -v '^[56] ' planets.zrv > none.zrv && Zoravy -q none.zrv"},
    {1, "or without `Tfinal`", "grep -v '^Tfinal' planets.zrv > endless.zrv && Zoravy -q endless.zrv"},
    {1, "a system that the set-up refuses",
     "sed 's/^5 9/5 -9/' planets.zrv > negative.zrv && Zoravy -q negative.zrv"},
    {1, "an option that the program does not have", "Zoravy -x planets.zrv"},
    {1, "an option that the program does not have", "ZRconvert -y planet5.dat"},
    {1, "or one without its argument", "ZRconvert -t"},
    {1, "or one without its argument", "Zoravy -l"},
    {1, "`-h` of a utility", "ZRtac -h"},
    {1, "a command line that a utility answers with its usage", "ZRconvert -c 0 planet5.dat"},
    {1, "a command line that a utility answers with its usage", "ZRconvert -s energy.dat"},
    {1, "a command line that a utility answers with its usage", "ZRarith -a planet5.dat"},
    {1, "a file of a run named as one of its option files",
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = own.zrv/' planets.zrv > own.zrv && "
     "Zoravy -q own.zrv"},
    {1, "or as the save it restarts from",
     "cp save1.dat restart.dat && "
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = restart.dat/' planets.zrv > r.zrv && "
     "Zoravy -q -s restart.dat r.zrv"},
    {1, "a log named as a file of the run", "Zoravy -l energy.dat planets.zrv"},
    {1, "a data file on standard output beside the log",
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = -/' planets.zrv > out.zrv && Zoravy out.zrv"},
    {1, "a file of another user in a shared folder with the sticky bit", "Zoravy -q planets.zrv",
     "chown 65533:65533 . save1.dat && chmod 1777 . && chmod 0666 save1.dat"},
    {1, "a file of another user in a shared folder with the sticky bit",
     "ZRconvert -t 3 planet5.dat out.dat",
     "cp planet5.dat out.dat && chown 65533:65533 . out.dat && chmod 1777 . && "
     "chmod 0666 out.dat"},

    {2, "a file to read that is not there", "Zoravy -q nothere.zrv"},
    {2, "a file to read that is not there",
     "echo 'Include: nothere.zrv' > include.zrv && Zoravy -q include.zrv"},
    {2, "a file to read that is not there", "Zoravy -q -s nothere.dat planets.zrv"},
    {2, "a file to read that is not there", "ZRstats nothere.dat"},
    {2, "a folder in a name that is not there", "ZRconvert planet5.dat nofolder/x.dat"},

    {6, "a pipe without a reader",
     "mkfifo pipe && sed 's/^EnergyFile = energy.dat$/EnergyFile = pipe/' planets.zrv > p.zrv "
     "&& Zoravy -q p.zrv"},
    {6, "or a socket",
     "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"sock\")' && "
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = sock/' planets.zrv > s.zrv && "
     "Zoravy -q s.zrv"},

    {9, "a save for `-s` that is not a save file",
     "cp planet5.dat notasave.dat && Zoravy -q -s notasave.dat planets.zrv"},
    {9, "a restart that changes `Regularized`",
     R"(sed -e 's/^NHWPs = 3$/NHWPs = 3\nNZWPs = 1/' \
    -e 's/^Corrector: True$/IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.02/' \
    -e '$a ZWP = 7 0 2.7675 0.0758 10.59 80.33 73.60 77.37' planets.zrv > zwps.zrv
Zoravy -q zwps.zrv 2> /dev/null
grep -v '^IntegCoordZWPs' zwps.zrv > plain.zrv
Zoravy -q -s save1.dat plain.zrv)"},
    {9, "a save file given to a utility", "ZRstats save0.dat"},

    {12, "memory that runs out",
     "ZRconvert -d energy.dat energy.bin && (ulimit -v 40000; "
     "head -c 200000000 /dev/zero | cat energy.bin - | ZRtac -o reversed.dat)",
     nullptr, true},

    {13, "a file that the user may not write (mode 0444)",
     "ZRconvert -t 3 planet5.dat out.dat && chmod 0444 out.dat && "
     "ZRconvert -t 2 planet5.dat out.dat"},
    {13, "a file that the user may not write (mode 0444)",
     "chmod 0444 energy.dat && Zoravy -q planets.zrv"},
    {13, "or read", "chmod 0 planet6.dat && ZRstats planet6.dat"},
    {13, "or read", "chmod 0 planets.zrv && Zoravy -q planets.zrv"},
    {13, "a folder in which the user may not make a file",
     "mkdir locked && chmod 0555 locked && ZRconvert planet5.dat locked/x.dat"},

    {20, "a name that goes through a file as if it were a folder",
     "ZRconvert planet5.dat planet6.dat/x.dat"},

    {21, "a folder at the name of a file to write", "mkdir out.dat && ZRconvert planet5.dat out.dat"},
    {21, "a folder at the name of a file to write",
     "rm energy.dat && mkdir energy.dat && Zoravy -q planets.zrv"},
    {21, "a folder given as an option file", "mkdir options && Zoravy -q options"},

    {22, "a restart that the files refuse",
     "sed 's/OutputCoord: Bodycentric/OutputCoord: Jacobi/' planets.zrv > jacobi.zrv && "
     "Zoravy -q -s save1.dat jacobi.zrv"},
    {22, "two files of a run that would be one file",
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = save0.dat/' planets.zrv > clash.zrv && "
     "Zoravy -q clash.zrv"},
    {22, "orbital elements that place no body",
     "sed 's/MeanAnomaly$/TimePeriapse/' planets.zrv > periapse.zrv && Zoravy -q periapse.zrv"},
    {22, "a record with a value that is not a number",
     "sed '$s/^ 1000 .*/ 1000 x 0 0/' planet5.dat > bad.dat && ZRstats bad.dat"},
    {22, "a header with a column code outside the table",
     "sed '3s/.*/99 7 8 9/' planet5.dat > bad.dat && ZRstats bad.dat"},
    {22, "an output of a utility that is one of its inputs", "ZRconvert planet5.dat planet5.dat"},
    {22, "files that `ZRpaste`, `ZRarith` or `ZRtac` cannot join",
     "ZRpaste -r planet5.dat energy.dat"},
    {22, "files that `ZRpaste`, `ZRarith` or `ZRtac` cannot join",
     "ZRarith -a planet5.dat energy.dat"},
    {22, "files that `ZRpaste`, `ZRarith` or `ZRtac` cannot join", "ZRtac planet5.dat energy.dat"},
    {22, "a column that the file does not have", "ZRconvert -c 9 planet5.dat"},
    {22, "a `ZRconvert -p` pattern without an integer conversion",
     "ZRconvert -p 'col%s' planet5.dat"},

    {24, "`ZRpaste` given more than 32 files",
     "ZRpaste $(for k in $(seq 33); do echo planet5.dat; done)"},

    {27, "a file larger than `ulimit -f` allows",
     "(ulimit -f 1; ZRconvert -t 20 planet5.dat big.dat)"},
    {27, "a file larger than `ulimit -f` allows", "(ulimit -f 1; Zoravy -q planets.zrv)"},

    {28, "a full disk (or `/dev/full`)", "ZRconvert -t 6 planet5.dat /dev/full"},
    {28, "a full disk (or `/dev/full`)",
     "sed 's/^EnergyFile = energy.dat$/EnergyFile = \\/dev\\/full/' planets.zrv > full.zrv && "
     "Zoravy -q full.zrv"},

    // A test particle at rest almost on the barycentre of the Sun and
    // Jupiter, about which it drifts: its own steps last some 1e-9 days.
    {33, "a regularised ZWP that makes no progress",
     R"(cat > origin.zrv << 'END'
AngleUnit: rad
LengthUnit: AU
MassUnit: Msun
TimeUnit: d
M = 1
Tfinal = 365
StepSize = 1
IntegCoordZWPs: Barycentric Regularized
StepSizeZWPs = 0.001
NHWPs = 2
NZWPs = 1
InputOrder: Mass x1 x2 x3 v1 v2 v3
HWP = 9.547919384243e-4 5.2 0 0 0 0.0075478 0
ZWP = 0 0.0049604221378879891 0 0 0 7.1997043731444153e-06 0
END
Zoravy -q origin.zrv 2> /dev/null)"},

    {34, "as for two bodies given at one place without `Corrector`",
     R"(cat > same.zrv << 'END'
AngleUnit: deg
LengthUnit: AU
MassUnit: Msun
TimeUnit: yr
M = 1
Tfinal = 10
StepSize = 0.1
NHWPs = 3
InputOrder: Mass x1 x2 x3 v1 v2 v3
HWP = 1e-3 1 0 0 0 6 0
HWP = 1e-3 1 0 0 0 6 0
END
Zoravy -q same.zrv)"},

    {36, "a component of 256 bytes or more", "ZRstats $(printf %0256d 0)"},
    {36, "a component of 252 bytes or more where the file is first written under `NAME.tmp`",
     "ZRconvert planet5.dat $(printf %0252d 0)"},
    {36, "a component of 252 bytes or more where the file is first written under `NAME.tmp`",
     "Zoravy -q -r $(printf %0252d 0) planets.zrv"},
    {36, "template of 240 bytes or more",
     "sed \"s/^OutputFiles = planet%d.dat$/OutputFiles = $(printf %0240d 0)%d/\" planets.zrv "
     "> long_names.zrv && Zoravy -q long_names.zrv"},

    {40, "a loop of symbolic links at a name", "ln -s loop loop && ZRconvert planet5.dat loop"},

    {61, "lacks records written up to the save",
     "sed '/^ 500 /,$d' planet5.dat > cut.dat && mv cut.dat planet5.dat && "
     "Zoravy -q -s save1.dat planets.zrv"},
    {61, "is missing or empty", "rm energy.dat && Zoravy -q -s save1.dat planets.zrv"},
    {61, "is missing or empty", ": > planet6.dat && Zoravy -q -s save1.dat planets.zrv"},

    SIGNAL_RUNS(129, "SIGHUP"),
    SIGNAL_RUNS(130, "SIGINT"),
    {137, "SIGKILL (`kill -9`) to any program",
     LONG_RUN "timeout --preserve-status -s KILL 0.5 Zoravy -q long.zrv"},
    {137, "SIGKILL (`kill -9`) to any program",
     HELD_PIPE("records") "timeout --preserve-status -s KILL 0.5 ZRtac records"},
    SIGNAL_RUNS(143, "SIGTERM"),
};

// The guide's table: each status with the causes of its row.
std::map<int, std::vector<std::string>> guide_statuses()
{
    std::map<int, std::vector<std::string>> statuses;
    const std::vector<GuideSection> sections =
        guide_sections(read_text(guide_path("utilities.md")));
    const GuideSection* s = find_section(sections, "Exit statuses");
    EXPECT_NE(s, nullptr) << "no section Exit statuses";
    if (!s)
        return statuses;
    for (const auto& row : table_rows(s->lines)) {
        EXPECT_EQ(row.size(), 2u);
        const int status = std::stoi(row.at(0));
        EXPECT_EQ(statuses.count(status), 0u) << "status " << status << " listed twice";
        std::vector<std::string>& causes = statuses[status];
        const std::string& cell = row.at(1);
        size_t at = 0;
        for (size_t cut = cell.find("; "); cut != std::string::npos; cut = cell.find("; ", at)) {
            causes.push_back(cell.substr(at, cut - at));
            at = cut + 2;
        }
        causes.push_back(cell.substr(at));
    }
    return statuses;
}

bool as_root() { return geteuid() == 0; }

// sh -c commands in dir with the programs first on the PATH, as nobody
// when the tests run as root (or as root when asked).
ChildResult run_row_commands(const std::string& dir, const std::string& commands, bool root)
{
    return run_in_child([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        if (as_root() && !root &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(249);
        const char* path = std::getenv("PATH");
        const std::string search =
            std::string(ZORAVY_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin");
        setenv("PATH", search.c_str(), 1);
        alarm(60);
        execl("/bin/sh", "sh", "-c", commands.c_str(), (char*)nullptr);
        _exit(251);
    });
}

// The option file of the guide's example run.
std::string planets_example()
{
    for (const GuideBlock& b : guide_blocks(read_text(guide_path("utilities.md"))))
        if (b.info.size() == 2 && b.info[0] == "zrv" && b.info[1] == "planets.zrv")
            return b.text;
    return "";
}

TEST(ExitStatuses, EveryCauseInTheGuidesTableGivesItsStatus)
{
    const std::map<int, std::vector<std::string>> guide = guide_statuses();
    ASSERT_FALSE(guide.empty());
    // Every run stands for a cause of its status in the guide, and every
    // cause of the guide has a run.
    std::map<std::pair<int, std::string>, int> runs_of_cause;
    for (const StatusRun& run : RUNS) {
        auto it = guide.find(run.status);
        if (it == guide.end()) {
            ADD_FAILURE() << "the guide lists no status " << run.status;
            continue;
        }
        bool found = false;
        for (const std::string& cause : it->second)
            if (cause.find(run.cause) != std::string::npos) {
                runs_of_cause[{run.status, cause}]++;
                found = true;
            }
        EXPECT_TRUE(found) << "status " << run.status << ": the guide should give " << run.cause;
    }
    for (const auto& row : guide)
        for (const std::string& cause : row.second)
            EXPECT_GT(runs_of_cause[std::make_pair(row.first, cause)], 0)
                << "status " << row.first << ": no run provokes " << cause;

    const std::string planets = planets_example();
    ASSERT_FALSE(planets.empty());
    for (const StatusRun& run : RUNS) {
        SCOPED_TRACE(std::to_string(run.status) + ", " + run.cause + ": " + run.commands);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves more address space than any limit leaves.
        if (run.needs_memory_limit)
            continue;
#endif
        if (run.as_root && !as_root()) {
            ADD_FAILURE() << "rows with files of another user need the tests to run as root";
            continue;
        }
        ScratchDir dir;
        dir.write("planets.zrv", planets);
        if (as_root()) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir.path + "'").c_str()), 0);
        }
        ChildResult first = run_row_commands(dir.path, "Zoravy -q planets.zrv", false);
        ASSERT_EQ(first.status, 0) << first.err;
        if (run.as_root) {
            ChildResult setup = run_row_commands(dir.path, run.as_root, true);
            ASSERT_EQ(setup.status, 0) << setup.err;
        }
        ChildResult r = run_row_commands(dir.path, run.commands, false);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, run.status) << r.err;
    }
}

}  // namespace
