// A run that cannot start, or is pointed at the wrong file, loses nothing,
// through the program: a file the run writes at its start that cannot be
// made, a log named as a file the run reads or writes, a link that leads
// one file of the run onto another (also to a file not there yet), a name
// that reaches a file of the run through another spelling of its folder, a
// name taken by a save's temporary file and a hard link to an option file are
// each refused before any file is cut or emptied, and every file of the
// folder (option files, links and the files of an earlier run) stays as it
// was. A name that begins with '-' is such a file too ("-" alone is standard
// output). A file-size limit ends the run with its own error line.
#include "datafiles/data_files.h"
#include "utility_runs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The Sun, Jupiter (IdTag 5) and Saturn (IdTag 6) for 1000 years on a
// half-year step: an output file per body every 100 years, the energy file
// every 10 and a save every 500.
const char* const BASE =
    "Integrator: Symplectic\nIntegCoord: Jacobi Kick-Drift Order2\n"
    "LengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\nAngleUnit: deg\n"
    "M = 1\nTinitial = 0\nTfinal = 1000\nStepSize = 0.5\nNHWPs = 3\n"
    "InputCoord: Bodycentric\n"
    "InputOrder: IdTag Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
    "ArgPeriapse MeanAnomaly\n"
    "HWP = 5 9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
    "HWP = 6 2.858859806661e-4 9.55491 0.05551 2.489 113.666 339.392 317.020\n"
    "OutputFiles = planet%d.dat\nOutputInterval = 100\nOutputCoord: Bodycentric\n"
    "OutputOrder: Time x1 x2 x3 v1 v2 v3\n"
    "EnergyFile = energy.dat\nEnergyInterval = 10\n"
    "SaveFiles = save%d.dat\nSaveInterval = 500\n";

std::string with(const Edits& edits) { return edited(BASE, edits); }

// The edit that adds state files of a template, one every interval years.
std::pair<std::string, std::string> state_files(const std::string& templ,
                                                const std::string& interval)
{
    return {"$", "StateFiles = " + templ + "\nStateInterval = " + interval +
                     "\nStateCoord: Bodycentric\nStateOrder: x1 x2 x3\n"};
}

// The shell command that makes a first run of the base options with the
// edits in the folder, its option file left in base.zrv.
std::string first_run_of(const Edits& edits)
{
    return "cat > base.zrv <<'EOF'\n" + with(edits) + "EOF\nZoravy -q base.zrv";
}

// Saves every 500 steps in three names (0 1 2 0 1), or in four (0 1 2 3 0).
const std::pair<std::string, std::string> SAVES_IN_3 = {"SaveInterval = 500",
                                                         "SaveInterval = 250\nSaveLimit = 3"};
const std::pair<std::string, std::string> SAVES_IN_4 = {"SaveInterval = 500",
                                                         "SaveInterval = 250\nSaveLimit = 4"};
// A first run that ends at count 1000, or goes on to count 2500.
const std::pair<std::string, std::string> ENDS_AT_500 = {"Tfinal = 1000", "Tfinal = 500"};
const std::pair<std::string, std::string> ENDS_AT_1250 = {"Tfinal = 1000", "Tfinal = 1250"};

// Every entry below a folder: a regular file by its bytes, a link by where
// it points, a folder by its entries, a pipe or socket by its kind.
using Snapshot = std::map<std::string, std::string>;

void snapshot_into(Snapshot* s, const std::string& dir, const std::string& prefix)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            (*s)[prefix + name] = "link to " + std::string(target, n > 0 ? (size_t)n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            (*s)[prefix + name] = "folder";
            snapshot_into(s, path, prefix + name + "/");
        } else if (!S_ISREG(st.st_mode)) {
            (*s)[prefix + name] = "special";  // a pipe or a socket, never read
        } else {
            (*s)[prefix + name] = read_file(path);
        }
    }
    closedir(d);
}

Snapshot snapshot(const std::string& dir)
{
    Snapshot s;
    snapshot_into(&s, dir, "");
    return s;
}

std::string refused(const std::string& what, const std::string& file)
{
    return "Zoravy Error: " + what + " in check_file_names().  [" + file + "]\n";
}

std::string os_error(int code, const std::string& call, const std::string& file)
{
    return "OS Error: " + std::string(std::strerror(code)) + " in " + call + "().  [" + file +
           "]\n";
}

struct Case {
    const char* name;
    bool first_run;                   // a run of the base options left its files first
    std::vector<std::string> before;  // shell commands in the folder before the run
    Edits edits;                      // to the options of the run
    std::vector<std::string> args;    // of the run (base.zrv is the option file)
    int status;
    std::string err;  // standard error after the echo of the statements
    // A shell command line that runs instead of Zoravy with args (the
    // programs found by their names): standard input and output as a user
    // gives them, or another program.
    const char* shell = nullptr;
    // Run as a user without privileges, who owns the folder and its files
    // (the commands before the run may give some to another user still).
    bool unprivileged = false;
};

// The unprivileged user and group of the rows that need one.
const uid_t NOBODY = 65534;

// Runs Zoravy with the arguments (or the shell command line) in dir, as an
// unprivileged user when asked.
ChildResult run_as(const std::string& dir, const std::vector<std::string>& args,
                   const char* shell, bool unprivileged)
{
    return run_in_child([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        if (unprivileged &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(249);
        alarm(60);
        if (shell) {
            const std::string path = std::string(ZORAVY_BIN_DIR) + ":" + std::getenv("PATH");
            setenv("PATH", path.c_str(), 1);
            execl("/bin/sh", "sh", "-c", shell, (char*)nullptr);
            _exit(251);
        }
        exec_program(program_path("Zoravy"), program_path("Zoravy"), args);
    });
}

ChildResult run_row(const Case& c, const std::string& dir)
{
    return run_as(dir, c.args, c.shell, c.unprivileged);
}

// Runs the shell commands in dir, with the programs found by their names.
void prepare(const std::string& dir, const std::vector<std::string>& commands)
{
    for (const std::string& command : commands)
        ASSERT_EQ(std::system(("PATH='" ZORAVY_BIN_DIR "':\"$PATH\"; cd '" + dir + "' && " +
                               command)
                                  .c_str()),
                  0)
            << command;
}

// Gives every file of dir that root owns, and dir itself, to the
// unprivileged user.
void give_away(const std::string& dir)
{
    ASSERT_EQ(std::system(("find '" + dir + "' -user 0 -exec chown 65534:65534 {} +").c_str()),
              0);
}

TEST(RunFiles, ARefusedRunLeavesEveryFileAsItWas)
{
    const Case cases[] = {
        // Files written at the start that cannot be made.
        {"output files in a folder that is not there", true, {},
         {{"planet%d", "out/planet%d"}}, {"-q", "base.zrv"}, ENOENT,
         os_error(ENOENT, "open_output", "out/planet0.dat")},
        {"save files in a folder that is not there", true, {},
         {{"save%d", "gone/save%d"}}, {"-q", "base.zrv"}, ENOENT,
         os_error(ENOENT, "zrv_save", "gone/save0.dat")},
        {"state files in a folder that is not there", true, {},
         {state_files("gone/st%d.txt", "500")},
         {"-q", "base.zrv"}, ENOENT, os_error(ENOENT, "fopen", "gone/st0.txt")},
        {"an output file that is a folder", true, {"rm planet6.dat", "mkdir planet6.dat"}, {},
         {"-q", "base.zrv"}, EISDIR, os_error(EISDIR, "open_output", "planet6.dat")},
        {"a restart whose state files go to a folder that is not there", true, {},
         {state_files("gone/st%d.txt", "500")},
         {"-q", "-s", "save1.dat", "base.zrv"}, ENOENT, os_error(ENOENT, "fopen", "gone/st2.txt")},
        {"a restart whose next save, a step on, goes to a folder that is not there", true,
         {"mkdir s1002"}, {{"save%d.dat\nSaveInterval = 500", "s%d/save.dat\nSaveInterval = 0.5"}},
         {"-q", "-s", "save1.dat", "base.zrv"}, ENOENT,
         os_error(ENOENT, "zrv_save", "s1001/save.dat")},
        {"a restart whose next save, three steps on, goes to a folder that is not there", true,
         {}, {{"save%d.dat\nSaveInterval = 500", "s%d/save.dat\nSaveInterval = 1.5"}},
         {"-q", "-s", "save1.dat", "base.zrv"}, ENOENT,
         os_error(ENOENT, "zrv_save", "s334/save.dat")},
        // Restarts that would change their files before the save or state
        // file that fails: the first run ended at count 1000 (saves at 0 and
        // 1000), or went on to count 2500 (a state file every 500 steps).
        {"a restart whose one save left, at Tfinal, goes to a folder that is not there", false,
         {first_run_of({ENDS_AT_500})}, {{"save%d.dat", "s%d/save.dat"}},
         {"-q", "-s", "save1.dat", "base.zrv"}, ENOENT,
         os_error(ENOENT, "zrv_save", "s2/save.dat")},
        // A restart from save 2 (count 1000) replaces every save due after
        // it: save 0 first, then save 1, or save 3 and then save 0.
        {"a restart that replaces a write-protected save after its first", false,
         {first_run_of({SAVES_IN_3, ENDS_AT_500}), "chmod 0444 save1.dat"}, {SAVES_IN_3},
         {"-q", "-s", "save2.dat", "base.zrv"}, EACCES, os_error(EACCES, "zrv_save", "save1.dat"),
         nullptr, true},
        {"a restart that replaces a write-protected save after the names start again", false,
         {first_run_of({SAVES_IN_4, ENDS_AT_500}), "chmod 0444 save0.dat"}, {SAVES_IN_4},
         {"-q", "-s", "save2.dat", "base.zrv"}, EACCES, os_error(EACCES, "zrv_save", "save0.dat"),
         nullptr, true},
        // From save 1 (count 1000) state files 3 and 4 are written again.
        {"a restart that empties a write-protected state file after its first", false,
         {first_run_of({state_files("st%d.txt", "250"), ENDS_AT_1250}), "chmod 0444 st4.txt"},
         {state_files("st%d.txt", "250")}, {"-q", "-s", "save1.dat", "base.zrv"}, EACCES,
         os_error(EACCES, "fopen", "st4.txt"), nullptr, true},
        {"the energy file named as the temporary file of a save behind a link", true,
         {"mkdir kept", "mv save1.dat kept/", "ln -s kept/save1.dat save1.dat"},
         {{"energy.dat", "kept/save1.dat.tmp"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The temporary file of save file 1 and the energy file have one name in "
         "check_file_names().  [kept/save1.dat.tmp]\n"},
        // The log named as a file the run reads or writes.
        {"the log named as the energy file", true, {}, {}, {"-l", "energy.dat", "base.zrv"}, 1,
         refused("The log is the energy file", "energy.dat")},
        {"the log named as an output file", true, {}, {}, {"-l", "planet5.dat", "base.zrv"}, 1,
         refused("The log is the output file of body 1 (IdTag 5)", "planet5.dat")},
        {"the log named as an included option file", true,
         {"sed -n '1,/^HWP = 6/p' base.zrv > inc.zrv"},
         {{"^[^]*HWP = 6[^\n]*\n", "Include: inc.zrv\n"}}, {"-l", "inc.zrv", "base.zrv"}, 1,
         refused("The log is one of the option files", "inc.zrv")},
        {"the log named as an output file of a restart", true, {},
         {}, {"-l", "planet5.dat", "-s", "save1.dat", "base.zrv"}, 1,
         refused("The log is the output file of body 1 (IdTag 5)", "planet5.dat")},
        {"the log named as the save of the restart", true, {},
         {}, {"-l", "save1.dat", "-s", "save1.dat", "base.zrv"}, 1,
         refused("The log is the save file of the restart", "save1.dat")},
        {"the log named as a state file not there yet", true, {},
         {state_files("st%d.txt", "500")},
         {"-l", "st2.txt", "base.zrv"}, 1, refused("The log is state file 2", "st2.txt")},
        {"a log not there yet, in a run whose files are refused", false, {},
         {{"energy.dat", "planet6.dat"}}, {"-l", "new.log", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 2 (IdTag 6) and the energy file have one name "
         "in check_file_names().  [planet6.dat]\n"},
        {"the log of a refused restart", true, {"echo old log > run.log"},
         {{"Tfinal = 1000", "Tfinal = 100"}}, {"-l", "run.log", "-s", "save1.dat", "base.zrv"},
         EINVAL,
         "Zoravy Error: Tfinal lies before the time of the save in zrv_exec().  [save1.dat]\n"},
        // Links, also to files that are not there yet.
        {"the energy file a link to an output file not there yet", false,
         {"ln -s planet5.dat e.dat"}, {{"energy.dat", "e.dat"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 1 (IdTag 5) and the energy file have one name "
         "in check_file_names().  [e.dat]\n"},
        {"an output file a link to another not there yet", false, {"ln -s o6.dat o5.dat"},
         {{"planet%d", "o%d"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 1 (IdTag 5) and the output file of body 2 "
         "(IdTag 6) have one name in check_file_names().  [o6.dat]\n"},
        {"the recovery file a link to a save", true, {"ln -s save0.dat recover.dat"}, {},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 0 and the recovery file have one name in "
         "check_file_names().  [recover.dat]\n"},
        {"a state file a link to an option file", true, {"ln -s base.zrv st1.txt"},
         {state_files("st%d.txt", "500")},
         {"-q", "base.zrv"}, 1, refused("State file 1 is one of the option files", "st1.txt")},
        // Temporary files of saves, and hard links.
        {"the energy file named as a save's temporary file", true, {},
         {{"save%d.dat", "run.sav"}, {"energy.dat", "run.sav.tmp"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The temporary file of save file 0 and the energy file have one name in "
         "check_file_names().  [run.sav.tmp]\n"},
        {"an output file named as a numbered save's temporary file", true, {},
         {{"planet%d.dat", "save%d.dat.tmp"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The temporary file of save file 0 and the output file of body 0 (the "
         "central body) have one name in check_file_names().  [save0.dat.tmp]\n"},
        {"the energy file named as the recovery file's temporary file", true, {},
         {{"energy.dat", "recover.dat.tmp"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The temporary file of the recovery file and the energy file have one "
         "name in check_file_names().  [recover.dat.tmp]\n"},
        {"a state file that is a hard link to the option file", true, {"ln base.zrv st0.txt"},
         {state_files("st%d.txt", "500")},
         {"-q", "base.zrv"}, 1, refused("State file 0 is one of the option files", "st0.txt")},
        // One file named with two spellings of its folder, and numbered
        // families whose template has a folder.
        {"the energy file an output file not there yet, named in its folder", false, {},
         {{"energy.dat", "./planet5.dat"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 1 (IdTag 5) and the energy file have one name "
         "in check_file_names().  [./planet5.dat]\n"},
        {"the energy file a state file of a folder, through the folder's dot", false,
         {"mkdir sub"}, {{"energy.dat", "sub/./st2.txt"}, state_files("sub/st%d.txt", "500")},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 2 have one name in "
         "check_file_names().  [sub/./st2.txt]\n"},
        {"the energy file a state file of a folder, through its parent", false,
         {"mkdir sub"},
         {{"energy.dat", "sub/../sub/st1.txt"}, state_files("sub/st%d.txt", "500")},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 1 have one name in "
         "check_file_names().  [sub/../sub/st1.txt]\n"},
        {"a state file of a folder a link to an option file", true,
         {"mkdir sub", "ln -s ../base.zrv sub/st1.txt"}, {state_files("sub/st%d.txt", "500")},
         {"-q", "base.zrv"}, 1,
         refused("State file 1 is one of the option files", "sub/st1.txt")},
        {"a state file of a folder a hard link to the energy file", true,
         {"mkdir sub", "ln energy.dat sub/st2.txt"}, {state_files("sub/st%d.txt", "500")},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 2 have one name in "
         "check_file_names().  [sub/st2.txt]\n"},
        {"state files named as the save files with another spelling of their folder", false,
         {}, {state_files("./save%d.dat", "500")}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: State file 0 and save file 0 have one name in "
         "check_file_names().  [./save0.dat]\n"},
        // Families whose numbers are few or read in octal.
        {"the energy file the only state file of a run", false, {},
         {{"energy.dat", "st0.txt"}, state_files("st%d.txt", "2000")}, {"-q", "base.zrv"},
         EINVAL,
         "Zoravy Error: The energy file and state file 0 have one name in "
         "check_file_names().  [st0.txt]\n"},
        {"the energy file an octal state file past 7", false, {},
         {{"energy.dat", "st10.txt"}, state_files("st%o.txt", "100")}, {"-q", "base.zrv"},
         EINVAL,
         "Zoravy Error: The energy file and state file 8 have one name in "
         "check_file_names().  [st10.txt]\n"},
        // A character conversion writes a NUL for number 0, which ends the
        // name there: names are compared as the file system sees them, and
        // a name cut to nothing is refused.
        {"state files whose number 0 is cut to the energy file's name", true, {},
         {{"energy.dat", "st"}, state_files("st%c", "500")}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 0 have one name in "
         "check_file_names().  [st]\n"},
        {"save files whose number 0 is cut to the energy file's name", true, {},
         {{"save%d.dat", "st%cx"}, {"energy.dat", "st"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 0 and the energy file have one name in "
         "check_file_names().  [st]\n"},
        {"the energy file named as the temporary file of a save cut by its NUL", true, {},
         {{"save%d.dat", "st%cx"}, {"energy.dat", "st.tmp"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The temporary file of save file 0 and the energy file have one name in "
         "check_file_names().  [st.tmp]\n"},
        {"output files and state files both cut to one name", true, {},
         {{"planet%d.dat", "a%c"}, state_files("a%cb", "500")}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 0 (the central body) and state file 0 have one "
         "name in check_file_names().  [a]\n"},
        {"the log named as a state file cut to it", true, {}, {state_files("st%c", "500")},
         {"-l", "st", "base.zrv"}, 1, refused("The log is state file 0", "st")},
        {"save files cut to an empty name", true, {}, {{"save%d.dat", "%c"}},
         {"-q", "base.zrv"}, ENOENT, refused("Save file 0 has an empty name", "%c")},
        {"output files cut to an empty name", true, {}, {{"planet%d.dat", "%c"}},
         {"-q", "base.zrv"}, ENOENT,
         refused("The output file of body 0 (the central body) has an empty name", "%c")},
        {"the energy file named as the last save that SaveLimit reaches", false, {},
         {{"energy.dat", "save1.dat"}, {"$", "SaveLimit = 2\n"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 1 and the energy file have one name in "
         "check_file_names().  [save1.dat]\n"},
        // Two numbers of one family that are one file, and one number of two.
        {"a save a link to another save", true, {"rm save2.dat", "ln -s save1.dat save2.dat"},
         {}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 1 and save file 2 have one name in "
         "check_file_names().  [save2.dat]\n"},
        {"a state file a link to a later one not there yet", false, {"ln -s st2.txt st1.txt"},
         {state_files("st%d.txt", "500")}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: State file 2 and state file 1 have one name in "
         "check_file_names().  [st1.txt]\n"},
        {"a state file a link to the save of its number", true, {"ln -s save1.dat st1.txt"},
         {state_files("st%d.txt", "500")}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 1 and state file 1 have one name in "
         "check_file_names().  [st1.txt]\n"},
        // A name longer than the longest a run makes (255 bytes) is refused,
        // never cut short.
        {"output files named with 256 bytes", false, {}, {{"planet%d.dat", "p%0255d"}},
         {"-q", "base.zrv"}, ENAMETOOLONG, os_error(ENAMETOOLONG, "check_length", "p%0255d")},
        // Names that begin with '-' are files like any other: only "-" alone
        // is standard output.
        {"an energy file named as an output file, both beginning with '-'", true, {},
         {{"planet%d", "-p%d"}, {"energy.dat", "-p5.dat"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The output file of body 1 (IdTag 5) and the energy file have one name "
         "in check_file_names().  [-p5.dat]\n"},
        {"the energy file named as the temporary file of a save beginning with '-'", true, {},
         {{"save%d.dat", "-run.sav"}, {"energy.dat", "-run.sav.tmp"}}, {"-q", "base.zrv"},
         EINVAL,
         "Zoravy Error: The temporary file of save file 0 and the energy file have one name in "
         "check_file_names().  [-run.sav.tmp]\n"},
        {"the log named as an energy file beginning with '-'", true, {},
         {{"energy.dat", "--e.dat"}}, {"-l", "--e.dat", "base.zrv"}, 1,
         refused("The log is the energy file", "--e.dat")},
        {"an output file beginning with '-' that is a folder", true, {"mkdir ./-p6.dat"},
         {{"planet%d", "-p%d"}}, {"-q", "base.zrv"}, EISDIR,
         os_error(EISDIR, "open_output", "-p6.dat")},
        // Each file tried the way the run writes it: a save is made as a new
        // temporary file and renamed over its target.
        {"the save a folder", true, {"mkdir saves"}, {{"save%d.dat", "saves"}},
         {"-q", "base.zrv"}, EISDIR, os_error(EISDIR, "zrv_save", "saves")},
        {"a later save a folder", true, {"rm save2.dat", "mkdir save2.dat"}, {},
         {"-q", "base.zrv"}, EISDIR, os_error(EISDIR, "zrv_save", "save2.dat")},
        {"a later save whose temporary name is a folder", true, {"mkdir save1.dat.tmp"}, {},
         {"-q", "base.zrv"}, EISDIR, os_error(EISDIR, "zrv_save", "save1.dat")},
        {"a write-protected save", true, {"chmod 0444 save1.dat"}, {}, {"-q", "base.zrv"},
         EACCES, os_error(EACCES, "zrv_save", "save1.dat"), nullptr, true},
        {"a write-protected energy file", true,
         {"chmod 0444 energy.dat", "echo the log of an earlier run > run.log"}, {},
         {"-l", "run.log", "base.zrv"}, EACCES, os_error(EACCES, "fopen", "energy.dat"), nullptr,
         true},
        {"a save of another user in a shared folder", true,
         {"chown 65533:65533 . save1.dat", "chmod 1777 .", "chmod 0666 save1.dat"}, {},
         {"-q", "base.zrv"}, EPERM, os_error(EPERM, "zrv_save", "save1.dat"), nullptr, true},
        {"a write-protected result of ZRconvert", true,
         {"ZRconvert -t 3 planet5.dat out.dat", "chmod 0444 out.dat"}, {}, {}, EACCES,
         os_error(EACCES, "fopen", "out.dat"), "ZRconvert -t 2 planet5.dat out.dat", true},
        // The recovery file is tried at the start like a save.
        {"the recovery file in a folder that is not there", true, {}, {},
         {"-q", "-r", "nodir/recover.dat", "base.zrv"}, ENOENT,
         os_error(ENOENT, "zrv_save", "nodir/recover.dat")},
        {"the recovery file a folder", true, {"mkdir recover.dat"}, {}, {"-q", "base.zrv"}, EISDIR,
         os_error(EISDIR, "zrv_save", "recover.dat")},
        // Outputs that are not regular files: opened as the run opens them,
        // without waiting.
        {"an output file a socket", true,
         {"rm planet6.dat",
          "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"planet6.dat\")'"},
         {}, {"-q", "base.zrv"}, ENXIO, os_error(ENXIO, "open_output", "planet6.dat")},
        {"an output file a pipe without a reader", true, {"rm planet6.dat", "mkfifo planet6.dat"},
         {}, {"-q", "base.zrv"}, ENXIO, os_error(ENXIO, "open_output", "planet6.dat")},
        // Option files from standard input are inputs too.
        {"the log named as the option file read from standard input", true, {}, {}, {}, 1,
         refused("The log is one of the option files", "base.zrv"), "Zoravy -l base.zrv < base.zrv"},
        {"the energy file named as the option file read from standard input", true, {},
         {{"energy.dat", "base.zrv"}}, {}, 1,
         refused("The energy file is one of the option files", "base.zrv"), "Zoravy -q < base.zrv"},
        // The estimate and the benchmark write their logs only where no
        // file of the run is.
        {"the log of an estimate named as the energy file", true, {}, {},
         {"-t", "0.2", "-l", "energy.dat", "base.zrv"}, 1,
         refused("The log is the energy file", "energy.dat")},
        {"the log of the benchmark named as the option file", true, {}, {},
         {"-b", "-l", "base.zrv", "base.zrv"}, 1,
         refused("The log is one of the option files", "base.zrv")},
        // A number in the name of a folder.
        {"the energy file a state file of a numbered folder, named in its folder", false,
         {"mkdir run0 run1 run2"},
         {{"energy.dat", "./run1/state.dat"}, state_files("run%d/state.dat", "500")},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 1 have one name in "
         "check_file_names().  [./run1/state.dat]\n"},
        {"the energy file a state file of a numbered folder that is a link", false,
         {"mkdir run0 run2 elsewhere", "ln -s elsewhere run1"},
         {{"energy.dat", "elsewhere/state.dat"}, state_files("run%d/state.dat", "500")},
         {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: The energy file and state file 1 have one name in "
         "check_file_names().  [run1/state.dat]\n"},
        // Standard output: the log's place unless the log goes elsewhere,
        // and a save's "-" is a file of that name.
        {"the energy file on standard output beside the log", true, {}, {{"energy.dat", "-"}},
         {"base.zrv"}, 1,
         refused("The energy file goes to standard output with the log: give the log a file "
                 "with -l, or none with -q",
                 "-")},
        {"the energy file named as standard output beside the log", true, {},
         {{"energy.dat", "/dev/stdout"}}, {"base.zrv"}, 1,
         refused("The energy file goes to standard output with the log: give the log a file "
                 "with -l, or none with -q",
                 "/dev/stdout")},
        {"saves named '-' and the energy file named as that file", false, {},
         {{"save%d.dat", "-"}, {"energy.dat", "./-"}}, {"-q", "base.zrv"}, EINVAL,
         "Zoravy Error: Save file 0 and the energy file have one name in "
         "check_file_names().  [./-]\n"},
        // Standard output appended to a file that the run reads.
        {"the log on standard output appended to the option file", true, {}, {}, {}, 1,
         refused("The log is one of the option files", "/dev/stdout"),
         "Zoravy -l /dev/stdout base.zrv >> base.zrv"},
        {"the energy file on standard output appended to the option file", true, {},
         {{"energy.dat", "/dev/stdout"}}, {}, 1,
         refused("The energy file is one of the option files", "/dev/stdout"),
         "Zoravy -q base.zrv >> base.zrv"},
        // Files of the utilities.
        {"ZRconvert's standard output appended to its input", true, {}, {}, {}, EINVAL,
         "Zoravy Error: Output file is also an input in convert().  [-]\n",
         "ZRconvert -t 3 planet5.dat >> planet5.dat"},
        {"two column files of ZRconvert -p that are one file", true,
         {"echo old > col1", "ln -s col1 col2"}, {}, {}, EINVAL,
         "Zoravy Error: Two output files are one file in convert().  [col2]\n",
         "ZRconvert -p col%d planet5.dat"},
    };
    std::string not_run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && geteuid() != 0) {
            // Files of another user can be made only by root.
            not_run += std::string(" '") + c.name + "'";
            continue;
        }
        TempDir dir;
        write_file(dir.file("base.zrv"), BASE);
        if (c.first_run) {
            ChildResult first = zoravy_in(dir.path, {"-q", "base.zrv"});
            ASSERT_EQ(first.status, 0) << first.err;
        }
        prepare(dir.path, c.before);
        write_file(dir.file("base.zrv"), with(c.edits));
        // What the commands gave to another user stays that user's.
        if (c.unprivileged)
            give_away(dir.path);
        const Snapshot before = snapshot(dir.path);
        ChildResult r = run_row(c, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(without_echo(r.err), c.err);
        EXPECT_TRUE(snapshot(dir.path) == before) << "a file changed";
    }
    if (!not_run.empty())
        GTEST_SKIP() << "rows that need the tests to run as root:" << not_run;
}

// Runs that the check must let go: files that share a device (devices
// take any number of writers), names that only seem to meet, names at the
// limits of their length, and a restart that replaces only the saves due
// after its own. Each runs and writes every file that is not a device, and
// changes nothing else.
TEST(RunFiles, RunsWhoseFilesDoNotClashWriteThem)
{
    struct Allowed {
        const char* name;
        std::vector<std::string> before;   // shell commands in the folder before the run
        Edits edits;                       // to the options of the run
        std::vector<std::string> args;     // of the run (base.zrv is the option file)
        std::vector<std::string> written;  // the files the run makes
        bool unprivileged = false;         // run as a user without privileges
    };
    // A template of 239 bytes, the longest taken, whose names are 255 bytes,
    // the longest made.
    const std::string longest = std::string(233, 'p') + "%0022d";
    auto longest_name = [](const std::string& number) {
        return std::string(233, 'p') + std::string(22 - number.size(), '0') + number;
    };
    const Allowed cases[] = {
        {"the energy file and the log on /dev/null", {}, {{"energy.dat", "/dev/null"}},
         {"-l", "/dev/null", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "save0.dat", "save1.dat", "save2.dat"}},
        {"output files and the energy file links to /dev/null",
         {"ln -s /dev/null planet5.dat", "ln -s /dev/null planet6.dat",
          "ln -s /dev/null energy.dat"},
         {}, {"-q", "base.zrv"}, {"planet0.dat", "save0.dat", "save1.dat", "save2.dat"}},
        // Not a device, but a run that must not be refused: a link named x
        // in the folder of the state files leads elsewhere, where the energy
        // file is named like a state file.
        {"state files beside a link named x, the energy file named like one where it leads",
         {"mkdir -p a/b", "ln -s a/b/x x"},
         {{"energy.dat", "a/b/st1.txt"}, state_files("st%d.txt", "500")}, {"-q", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "a/b/st1.txt", "save0.dat", "save1.dat",
          "save2.dat", "st0.txt", "st1.txt", "st2.txt"}},
        // Names of character conversions: number 0's ends at its NUL, and
        // a save's temporary file is beside the name so cut.
        {"state and save files of character conversions", {},
         {{"save%d.dat", "sv%c"}, state_files("st%c", "500")}, {"-q", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat", "sv", "sv\x01", "sv\x02",
          "st", "st\x01", "st\x02"}},
        // Saves at counts 0, 1000 and 2000 in two names: the third is save 0
        // again, and save2.dat is free.
        {"the energy file named as the save that SaveLimit takes back to 0", {},
         {{"energy.dat", "save2.dat"}, {"$", "SaveLimit = 2\n"}}, {"-q", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "save2.dat", "save0.dat", "save1.dat"}},
        {"output files named with 255 bytes from a template of 239", {},
         {{"planet%d.dat", longest}}, {"-q", "base.zrv"},
         {longest_name("0"), longest_name("5"), longest_name("6"), "energy.dat", "save0.dat",
          "save1.dat", "save2.dat"}},
        // Restarts that leave the write-protected files they do not write
        // again: the restart's own save (count 1000 in three names, or count
        // 2000 with no save due after it) and a state file before it.
        {"a restart from a write-protected save that it does not replace",
         {first_run_of({SAVES_IN_3, ENDS_AT_500}), "chmod 0444 save2.dat"}, {SAVES_IN_3},
         {"-q", "-s", "save2.dat", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat", "save0.dat", "save1.dat"},
         true},
        {"a restart from the last save, write-protected, with none due after it",
         {first_run_of({ENDS_AT_1250}), "chmod 0444 save2.dat"}, {ENDS_AT_1250},
         {"-q", "-s", "save2.dat", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat"}, true},
        // A restart from the save at count 0, of a run killed before its
        // next: its time agrees with its count exactly, also when it is a
        // Julian date.
        {"a restart from the save at count 0", {first_run_of({{"Tfinal = 1000", "Tfinal = 100"}})},
         {}, {"-q", "-s", "save0.dat", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat", "save1.dat", "save2.dat"}},
        {"a restart from the save at count 0 of a run from a Julian date",
         {first_run_of(
             {{"Tinitial = 0", "Tinitial = 2451545"}, {"Tfinal = 1000", "Tfinal = 2451645"}})},
         {{"Tinitial = 0", "Tinitial = 2451545"}, {"Tfinal = 1000", "Tfinal = 2452545"}},
         {"-q", "-s", "save0.dat", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat", "save1.dat", "save2.dat"}},
        {"a restart after a write-protected state file of an earlier count",
         {first_run_of({state_files("st%d.txt", "250"), ENDS_AT_1250}), "chmod 0444 st1.txt"},
         {state_files("st%d.txt", "250")}, {"-q", "-s", "save1.dat", "base.zrv"},
         {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat", "save2.dat", "st3.txt",
          "st4.txt"},
         true},
    };
    for (const Allowed& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("base.zrv"), BASE);
        prepare(dir.path, c.before);
        write_file(dir.file("base.zrv"), with(c.edits));
        if (c.unprivileged)
            give_away(dir.path);
        Snapshot want = snapshot(dir.path);
        ChildResult r = run_as(dir.path, c.args, nullptr, c.unprivileged);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_echo(r.err), "");
        const Snapshot got = snapshot(dir.path);
        for (const std::string& file : c.written) {
            auto it = got.find(file);
            EXPECT_TRUE(it != got.end() && !it->second.empty()) << file;
            want[file] = it != got.end() ? it->second : "";
        }
        EXPECT_TRUE(got == want) << "a file other than those written changed";
    }
}

// Writes that go through what stands at a name: whatever stands at a
// save's temporary name (a second name of another file, a link that leads
// nowhere) is removed and the save made new, the other file kept; a log
// named as the file that standard output appends to is appended to; and a
// run that waits in the open of a pipe for its reader ends at SIGTERM.
TEST(RunFiles, WritesThroughWhatStandsWhereItStandsKeepEveryOtherFile)
{
    TempDir plain, dir;
    write_file(plain.file("base.zrv"), BASE);
    const ChildResult plain_run = zoravy_in(plain.path, {"base.zrv"});
    ASSERT_EQ(plain_run.status, 0) << plain_run.err;
    const Snapshot want = snapshot(plain.path);
    const std::regex timing("\n(CPU     time|Elapsed time|Approx\\. time|Estimated CPU)[^\n]*");

    write_file(dir.file("base.zrv"), BASE);
    write_file(dir.file("keep.txt"), "kept\n");
    std::string lines;
    for (int k = 1; k <= 1000; k++)
        lines += std::to_string(k) + "\n";
    write_file(dir.file("master.log"), lines);
    ASSERT_EQ(link(dir.file("keep.txt").c_str(), dir.file("save1.dat.tmp").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("save0.dat.tmp").c_str()), 0);
    ASSERT_EQ(symlink("no/such/folder", dir.file("recover.dat.tmp").c_str()), 0);
    ChildResult r = run_in_child([&] {
        int fd = open(dir.file("master.log").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.path.c_str()) != 0)
            _exit(250);
        exec_program(program_path("Zoravy"), "Zoravy", {"-l", "/dev/stdout", "base.zrv"});
    });
    ASSERT_EQ(r.status, 0) << r.err;
    Snapshot got = snapshot(dir.path);
    EXPECT_EQ(got["keep.txt"], "kept\n");
    const std::string log = got["master.log"];
    EXPECT_EQ(log.substr(0, lines.size()), lines);
    EXPECT_EQ(std::regex_replace(log.substr(lines.size()), timing, ""),
              std::regex_replace(plain_run.out, timing, ""));
    for (const auto& f : want)
        if (f.first != "base.zrv")
            EXPECT_TRUE(got[f.first] == f.second) << f.first;
    EXPECT_EQ(got.count("save0.dat.tmp") + got.count("save1.dat.tmp"), 0u);
    EXPECT_EQ(got["recover.dat.tmp"], "link to no/such/folder");

    // A log on the file that standard error appends to, and an output file
    // that is a pipe whose reader reads to its end: each gets what a plain
    // run writes, nothing emptied.
    TempDir streams;
    write_file(streams.file("base.zrv"), BASE);
    write_file(streams.file("master.log"), lines);
    ASSERT_EQ(mkfifo(streams.file("planet6.dat").c_str(), 0600), 0);
    r = run_in_child([&] {
        int fd = open(streams.file("master.log").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, 2) < 0 || chdir(streams.path.c_str()) != 0)
            _exit(250);
        // The reader: it ends when the run closes the pipe.
        if (std::system("cat planet6.dat > got.dat &") != 0)
            _exit(250);
        usleep(200000);
        alarm(60);
        exec_program(program_path("Zoravy"), "Zoravy", {"-l", "/dev/stderr", "base.zrv"});
    });
    ASSERT_EQ(r.status, 0) << read_file(streams.file("master.log"));
    for (int k = 0; k < 500 && read_file(streams.file("got.dat")) != want.at("planet6.dat"); k++)
        usleep(10000);
    EXPECT_TRUE(read_file(streams.file("got.dat")) == want.at("planet6.dat"));
    const std::string err_log = read_file(streams.file("master.log"));
    EXPECT_EQ(err_log.substr(0, lines.size()), lines);
    EXPECT_EQ(std::regex_replace(err_log.substr(lines.size()), timing, ""),
              std::regex_replace(plain_run.out, timing, ""));

    // A device is a device whoever writes it: the energy file on /dev/null
    // beside a log on standard output that is /dev/null too runs.
    TempDir nulls;
    write_file(nulls.file("base.zrv"), with({{"energy.dat", "/dev/null"}}));
    r = run_in_child([&] {
        int fd = open("/dev/null", O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(nulls.path.c_str()) != 0)
            _exit(250);
        exec_program(program_path("Zoravy"), "Zoravy", {"base.zrv"});
    });
    EXPECT_EQ(r.status, 0) << r.err;

    // A state file that becomes a pipe without a reader after the start:
    // the run waits in its open, and SIGTERM ends it there.
    TempDir piped;
    write_file(piped.file("base.zrv"),
               with({{"Tfinal = 1000", "Tfinal = 2e6"}, {"Interval = \\d+", "Interval = 1e6"},
                     state_files("st%d.fifo", "1e6")}));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(piped.path.c_str()) != 0)
            _exit(250);
        alarm(60);
        exec_program(program_path("Zoravy"), "Zoravy", {"-q", "base.zrv"});
    }
    // State file 1 falls due two million steps after state file 0.
    for (int k = 0; k < 3000 && !file_exists(piped.file("st0.fifo")); k++)
        usleep(10000);
    ASSERT_EQ(mkfifo(piped.file("st1.fifo").c_str(), 0600), 0);
    // The kernel names where a process waits: a pipe's open waits for its
    // partner.
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    bool waiting = false;
    for (int k = 0; k < 3000 && !waiting; k++) {
        waiting = read_file(wchan).find("partner") != std::string::npos;
        if (!waiting)
            usleep(10000);
    }
    EXPECT_TRUE(waiting) << "the run never waited for the pipe";
    kill(pid, SIGTERM);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << "wait status " << ws;
}

// A restart whose energy file is named as the file that standard output
// appends to cuts that file back to the save and appends after it, as it
// does any energy file: the file ends as the uninterrupted run's.
TEST(RunFiles, ARestartThroughStandardOutputsFileContinuesIt)
{
    TempDir plain, dir;
    write_file(plain.file("base.zrv"), BASE);
    ChildResult r = zoravy_in(plain.path, {"-q", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(dir.file("base.zrv"), with({{"energy.dat", "/dev/stdout"}}));
    const auto run_appending = [&](const std::vector<std::string>& args) {
        return run_in_child([&] {
            int fd = open(dir.file("e.dat").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.path.c_str()) != 0)
                _exit(250);
            alarm(60);
            exec_program(program_path("Zoravy"), "Zoravy", args);
        });
    };
    r = run_appending({"-q", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_file(dir.file("e.dat")) == read_file(plain.file("energy.dat")));
    r = run_appending({"-q", "-s", "save1.dat", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("e.dat")) == read_file(plain.file("energy.dat")));
}

// A name that begins with '-' is an ordinary file: a run whose every file
// is named so writes, byte for byte, the files of a run of plain names, and
// a restart from its save ends with them again. "-" alone as the energy
// file is standard output, also when the options come from standard input.
TEST(RunFiles, NamesBeginningWithADashAreOrdinaryFiles)
{
    TempDir plain, dashed, piped;
    write_file(plain.file("base.zrv"), BASE);
    ChildResult r = zoravy_in(plain.path, {"-q", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Snapshot want = snapshot(plain.path);

    write_file(dashed.file("base.zrv"),
               with({{"planet%d", "-planet%d"}, {"energy.dat", "-energy.dat"},
                     {"save%d", "-save%d"}}));
    auto expect_dashed_files = [&] {
        const Snapshot got = snapshot(dashed.path);
        for (const auto& f : want) {
            if (f.first == "base.zrv")
                continue;
            auto it = got.find("-" + f.first);
            EXPECT_TRUE(it != got.end() && it->second == f.second) << f.first;
        }
        EXPECT_EQ(got.size(), want.size() + 1) << "the files and the log";
    };
    r = zoravy_in(dashed.path, {"-l", "-run.log", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(read_file(dashed.file("-run.log")).find("\nIntegration complete (Tfinal = 1000"),
              std::string::npos);
    expect_dashed_files();
    r = zoravy_in(dashed.path, {"-q", "-s", "-save1.dat", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_dashed_files();
    // Gone, such a file lacks its records as any other would.
    ASSERT_EQ(unlink(dashed.file("-energy.dat").c_str()), 0);
    r = zoravy_in(dashed.path, {"-q", "-s", "-save1.dat", "base.zrv"});
    EXPECT_EQ(r.status, ENODATA);
    EXPECT_EQ(r.err, "Zoravy Error: Data file missing, with the 51 records written up to the "
                     "save in check_data_file().  [-energy.dat]\n");

    write_file(piped.file("base.zrv"), with({{"energy.dat", "-"}}));
    r = run_in_child([&] {
        int fd = open(piped.file("base.zrv").c_str(), O_RDONLY);
        if (chdir(piped.path.c_str()) != 0 || fd < 0 || dup2(fd, 0) < 0)
            _exit(250);
        exec_program(program_path("Zoravy"), "Zoravy", {"-q", "-"});
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want.at("energy.dat"));
    EXPECT_FALSE(file_exists(piped.file("-")));
}

// The log waits for the check of the files, and then reads as it always
// did: the banner, the echo of the options and the run's lines, in place of
// an earlier log of that name.
TEST(RunFiles, AHeldLogReadsAsTheLogOnStandardOutput)
{
    TempDir dir;
    write_file(dir.file("base.zrv"), BASE);
    ChildResult out = zoravy_in(dir.path, {"base.zrv"});
    ASSERT_EQ(out.status, 0) << out.err;
    // The log of an earlier run, longer than this run's: none of its lines
    // is left.
    std::string earlier;
    for (int k = 0; k < 1000; k++)
        earlier += "a line of the log of an earlier run\n";
    write_file(dir.file("run.log"), earlier);
    ChildResult logged = zoravy_in(dir.path, {"-l", "run.log", "base.zrv"});
    ASSERT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(logged.out, "");
    // The time lines depend on the machine.
    const std::regex timing("\n(CPU     time|Elapsed time|Approx\\. time|Estimated CPU)[^\n]*");
    EXPECT_EQ(std::regex_replace(read_file(dir.file("run.log")), timing, ""),
              std::regex_replace(out.out, timing, ""));

    // A run refused before it could check its files writes its log only
    // where no file was.
    write_file(dir.file("bad.zrv"), std::string(BASE) + "NoSuchKeyword = 1\n");
    ChildResult bad = zoravy_in(dir.path, {"-l", "run.log", "bad.zrv"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(std::regex_replace(read_file(dir.file("run.log")), timing, ""),
              std::regex_replace(out.out, timing, ""));
    bad = zoravy_in(dir.path, {"-l", "new.log", "bad.zrv"});
    EXPECT_EQ(bad.status, 1);
    const std::string held = read_file(dir.file("new.log"));
    EXPECT_EQ(held.rfind("#\n# Zoravy version", 0), 0u) << held;
    EXPECT_NE(held.find("\nEnergyInterval = 10\n"), std::string::npos) << held;
}

// Under a file-size limit the write that passes it fails: the run ends with
// its error line and the status of the error, and the files keep what was
// written, the energy file the records of an unlimited run up to the limit.
// An open-file limit that leaves the run room for its own files beside the
// output files (seven descriptors more than the output files) lets it hold
// every output file open from start to end, with its state and save files
// in numbered families whose folders it reads at the start: no line about
// the limit in the log, and the files of a run without the limit.
TEST(RunFiles, AnOpenFileLimitThatLeavesRoomHoldsEveryOutputFile)
{
    const rlim_t OUTPUT_FILES = 3;
    TempDir free_run, limited;
    const std::string options = with({state_files("st%d.txt", "100")});
    write_file(free_run.file("base.zrv"), options);
    write_file(limited.file("base.zrv"), options);
    ChildResult r = zoravy_in(free_run.path, {"-l", "run.log", "base.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_in_child([&] {
        // Only the standard streams go with the program.
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        struct rlimit rl = {OUTPUT_FILES + 7, OUTPUT_FILES + 7};
        if (chdir(limited.path.c_str()) != 0 || setrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(250);
        exec_program(program_path("Zoravy"), "Zoravy", {"-l", "run.log", "base.zrv"});
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = read_file(limited.file("run.log"));
    EXPECT_EQ(log.find("OPEN_MAX"), std::string::npos) << log;
    for (const char* name : {"planet0.dat", "planet5.dat", "planet6.dat", "energy.dat",
                             "st10.txt", "save1.dat"}) {
        SCOPED_TRACE(name);
        const std::string made = read_file(limited.file(name));
        EXPECT_FALSE(made.empty());
        EXPECT_TRUE(made == read_file(free_run.file(name)));
    }
}

TEST(RunFiles, AFileSizeLimitEndsTheRunWithItsError)
{
    // The energy file, and a log that grows by a few lines at each save
    // while nothing else reaches a file (the saves go to a device): each
    // stops where the limit falls, the run with it.
    const struct {
        const char* name;
        rlim_t limit;
        Edits edits;
        std::vector<std::string> args;
        const char* file;
        const char* message;  // a pattern of standard error
    } cases[] = {
        {"the energy file", 40 * 1024, {{"EnergyInterval = 10", "EnergyInterval = 0.5"}},
         {"-q", "base.zrv"}, "energy.dat",
         "OS Error: File too large in [a-z_]+\\(\\)\\.  \\[energy\\.dat\\]\n"},
        {"the log", 4096,
         {{"OutputFiles[^]*", ""},
          {"$", "SaveFiles = /dev/null\nSaveInterval = 5\n"}},
         {"-l", "run.log", "base.zrv"}, "run.log",
         "OS Error: File too large in fflush\\(\\)\\.  \\[logfile\\]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir whole, limited;
        const std::string options = with(c.edits);
        write_file(whole.file("base.zrv"), options);
        write_file(limited.file("base.zrv"), options);
        ChildResult r = zoravy_in(whole.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string full = read_file(whole.file(c.file));
        ASSERT_GT(full.size(), 2 * c.limit);

        r = run_in_child([&] {
            struct rlimit rl = {c.limit, c.limit};
            if (chdir(limited.path.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0)
                _exit(250);
            exec_program(program_path("Zoravy"), "Zoravy", c.args);
        });
        EXPECT_FALSE(r.signaled) << "signal " << r.signal;
        EXPECT_EQ(r.status, EFBIG);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.message))) << r.err;
        const std::string kept = read_file(limited.file(c.file));
        EXPECT_EQ(kept.size(), c.limit);
        // The log's lines of times differ from run to run; up to the first
        // of them it is the whole run's.
        const size_t same = std::string(c.file) == "run.log" ? full.find("CPU") : kept.size();
        EXPECT_EQ(kept.substr(0, same), full.substr(0, same));
    }
}

}  // namespace
