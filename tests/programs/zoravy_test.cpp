// Zoravy end to end: the command line, the log, quiet and log-file modes,
// option files from standard input, restart from a save file, kill recovery
// on signals, and the reports of bad input.
#include "child_process.h"
#include "datafiles/data_files.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string ZORAVY = std::string(ZORAVY_BIN_DIR) + "/Zoravy";

// A run of the outer solar system: Jacobi coordinates with the corrector,
// an energy file, output files of every body and periodic saves.
std::string run_options(const char* tfinal)
{
    return std::string(
               "Integrator: Symplectic\n"
               "IntegCoord: Jacobi Kick-Drift Order2\n"
               "Corrector: True\n"
               "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
               "M = 1.00000597682\nTinitial = 0\nStepSize = 10\n") +
           "Tfinal = " + tfinal + "\n" +
           "NHWPs = 5\n"
           "InputCoord: Bodycentric\n"
           "InputOrder: Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse "
           "MeanAnomaly\n"
           "9.547919384243e-4  5.20260 0.04849 1.303 100.464 273.867  20.020\n"
           "2.858859806661e-4  9.55491 0.05551 2.489 113.666 339.392 317.020\n"
           "4.366244043351e-5 19.21845 0.04630 0.773  74.006  96.999 142.238\n"
           "5.151389020466e-5 30.11039 0.00899 1.770 131.784 273.187 256.228\n"
           "EnergyFile = energy.dat\nEnergyInterval = 1000\nEnergyData = Text\n"
           "OutputFiles = body%d.dat\nOutputInterval = 5000\nOutputCoord: Bodycentric\n"
           "OutputData = Double\nOutputOrder: Time x1 x2 x3 v1 v2 v3 SemiMajorAxis\n"
           "SaveFiles = save%d.dat\nSaveInterval = 100000\nSaveLimit = 2\n";
}

struct ProgramRun {
    int status = -1;
    int signal = 0;
    std::string out, err;
};

// Replaces the (child) process by Zoravy with the arguments.
[[noreturn]] void exec_zoravy(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string prog = ZORAVY;
    argv.push_back(&prog[0]);
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(251);
}

// Starts Zoravy in dir with the arguments; stdout and stderr go to files.
pid_t start(const std::string& dir, const std::vector<std::string>& args,
            const std::string& stdin_file = "")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        // The program's signals as a shell at a terminal gives them: a test
        // run in the background inherits SIGINT ignored.
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (!stdin_file.empty()) {
            int in = open(stdin_file.c_str(), O_RDONLY);
            dup2(in, 0);
        }
        exec_zoravy(args);
    }
    return pid;
}

ProgramRun finish(pid_t pid, const std::string& dir)
{
    ProgramRun r;
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws))
        r.signal = WTERMSIG(ws);
    r.out = read_file(dir + "/stdout.txt");
    r.err = read_file(dir + "/stderr.txt");
    return r;
}

ProgramRun zoravy(const std::string& dir, const std::vector<std::string>& args,
           const std::string& stdin_file = "")
{
    return finish(start(dir, args, stdin_file), dir);
}

// The log without the lines that depend on the machine's speed.
std::string stable_log(const std::string& log)
{
    static const std::regex timing(
        "(Estimated CPU time required|CPU     time since start|Elapsed time since start|"
        "Approx. time   remaining)[^\n]*\n");
    return std::regex_replace(log, timing, "");
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(Zoravy, VersionAndHelp)
{
    TempDir dir;
    ProgramRun v = zoravy(dir.path, {"-v"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(
        v.out, std::regex("Zoravy version 1\\.0\\.9 \\(linux-bgq/[^)]+\\), released 2013/06/04\\.\n"
                          "See [^ ]+ for current information\\.\n"
                          "Relay questions and bug reports to .+\\.\n")))
        << v.out;
    EXPECT_EQ(v.err, "");

    ProgramRun h = zoravy(dir.path, {"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, "");
    std::string banner = v.out;
    std::string usage =
        "\nUsage:  " + ZORAVY + " [options] [file1.zrv ...]\nOptions:\n\n"
        "  -b\t    Benchmark machine's Zoravy performance and exit.\n"
        "  -h\t    Display this help message and exit.\n"
        "  -l LFILE  Log diagnostic output to LFILE instead of standard output.\n"
        "  -q\t    Quiet mode--do not produce diagnostic output.\n"
        "  -r RFILE  Set kill recovery file name to RFILE (default: recover.dat).\n"
        "              (Specify /dev/null to disable signal handling.)\n"
        "  -s SFILE  Restart the integration using SaveFile SFILE.\n"
        "              (The original input files must also be given.)\n"
        "  -t TCPU   Estimate required CPU time; use TCPU seconds of effort and exit.\n"
        "              (No output files will be created or modified.)\n"
        "  -v\t    Display driver/Zoravy version information and exit.\n";
    EXPECT_EQ(h.err, banner + usage);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"-x"}, std::vector<std::string>{"-l"}}) {
        ProgramRun b = zoravy(dir.path, bad);
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.err, banner + usage);
    }
}

TEST(Zoravy, NormalRunLogQuietAndLogFile)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("200000"));
    ProgramRun r = zoravy(dir.path, {"run.zrv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("#\n# Zoravy version 1.0.9", 0), 0u);
    EXPECT_TRUE(contains(r.out, "\nStepSize = 10\n"));
    EXPECT_TRUE(contains(r.out, "\nStarting integration (Tinitial = 0).\n"));
    EXPECT_TRUE(contains(r.out, "There are 5 particles in the system (5 HWPs, 0 LWPs, 0 ZWPs).\n"));
    EXPECT_TRUE(contains(r.out, "SaveFile save1.dat written (Time = 100000, Steps = 10000).\n"));
    EXPECT_TRUE(contains(r.out, "\nIntegration complete (Tfinal = 200000, Steps = 20000).\n"));
    std::string energy = read_file(dir.file("energy.dat"));
    std::string body3 = read_file(dir.file("body3.dat"));
    ASSERT_FALSE(energy.empty());

    // The same options on standard input give the same log.
    ProgramRun s = zoravy(dir.path, {}, dir.file("run.zrv"));
    EXPECT_EQ(stable_log(s.out), stable_log(r.out));

    // Quiet: nothing on standard output, the same files.
    unlink(dir.file("energy.dat").c_str());
    ProgramRun q = zoravy(dir.path, {"-q", "run.zrv"});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(read_file(dir.file("energy.dat")), energy);
    EXPECT_EQ(read_file(dir.file("body3.dat")), body3);

    // A log file takes the whole log.
    ProgramRun l = zoravy(dir.path, {"-l", "run.log", "run.zrv"});
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(stable_log(read_file(dir.file("run.log"))), stable_log(r.out));
}

TEST(Zoravy, RestartFromAPeriodicSaveGivesTheSameFiles)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("300000"));
    ASSERT_EQ(zoravy(dir.path, {"-q", "run.zrv"}).status, 0);
    const char* files[] = {"energy.dat", "body0.dat", "body1.dat", "body4.dat"};
    std::vector<std::string> whole;
    for (const char* f : files)
        whole.push_back(read_file(dir.file(f)));
    // save1.dat holds count 10000 (Time 100000); the run goes on from it.
    ASSERT_EQ(zoravy(dir.path, {"-q", "-s", "save1.dat", "run.zrv"}).status, 0);
    for (size_t k = 0; k < whole.size(); k++)
        EXPECT_EQ(read_file(dir.file(files[k])), whole[k]) << files[k];
}

// Waits until the file holds at least n bytes.
bool wait_for_size(const std::string& name, size_t n, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (read_file(name).size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Zoravy, KillRecovery)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e7"));
    ASSERT_EQ(zoravy(dir.path, {"-q", "run.zrv"}).status, 0);
    std::string energy = read_file(dir.file("energy.dat"));
    std::string body2 = read_file(dir.file("body2.dat"));

    // SIGINT: one more count, the recovery file, the halted line, status 0.
    // The energy file is made only once the run (and its handler) is under
    // way, so the old one goes first.
    unlink(dir.file("energy.dat").c_str());
    pid_t pid = start(dir.path, {"run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), 2000, 60));
    kill(pid, SIGINT);
    ProgramRun a = finish(pid, dir.path);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(contains(a.out, "\nIntegration halted (Time = ")) << a.out;
    ASSERT_FALSE(read_file(dir.file("recover.dat")).empty());

    // SIGTERM on the restarted run stops it again.
    pid = start(dir.path, {"-s", "recover.dat", "run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), energy.size() / 2, 60));
    kill(pid, SIGTERM);
    ProgramRun b = finish(pid, dir.path);
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(contains(b.out, "\nIntegration halted (Time = "));

    // The second restart completes the run with the uninterrupted files.
    ProgramRun c = zoravy(dir.path, {"-s", "recover.dat", "run.zrv"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(contains(c.out, "\nIntegration complete (Tfinal = 20000000"));
    EXPECT_EQ(read_file(dir.file("energy.dat")), energy);
    EXPECT_EQ(read_file(dir.file("body2.dat")), body2);
}

// A test particle on regularised steps that passes Jupiter again and again:
// each step of the massive bodies moves it by a bounded number of its own
// steps, so SIGTERM is served at the next count as in any run.
TEST(Zoravy, TermHaltsARunOfRegularisedZwps)
{
    TempDir dir;
    write_file(dir.file("run.zrv"),
               "AngleUnit: rad\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
               "M = 1\nTfinal = 3.65e7\nStepSize = 1\nEncounters: True\n"
               "IntegCoordZWPs: Barycentric Regularized\nStepSizeZWPs = 0.001\n"
               "NHWPs = 2\nNZWPs = 1\nInputOrder: Mass x1 x2 x3 v1 v2 v3 EncRadius\n"
               "HWP = 9.547919384243e-4 5.2 0 0 0 0.0075478 0 0.355\n"
               "ZWP = 0 5.2178 0 0 0 0.0075478 0.0082136 0\n"
               "EnergyFile = energy.dat\nEnergyInterval = 100\n");
    pid_t pid = start(dir.path, {"run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), 20000, 60));
    kill(pid, SIGTERM);
    ProgramRun r = finish(pid, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nIntegration halted (Time = ")) << r.out;
    EXPECT_FALSE(read_file(dir.file("recover.dat")).empty());
}

TEST(Zoravy, HangUpSavesAndGoesOn)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e7"));
    pid_t pid = start(dir.path, {"-r", "hup.dat", "run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), 2000, 60));
    kill(pid, SIGHUP);
    ProgramRun r = finish(pid, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(read_file(dir.file("hup.dat")).empty());
    EXPECT_TRUE(contains(r.out, "\nIntegration complete (Tfinal = 20000000"));
    EXPECT_FALSE(contains(r.out, "halted"));
}

// A hang-up asks for a save and for the run to go on: a recovery file that
// cannot be written is reported and the run goes on to its uninterrupted
// files.
TEST(Zoravy, HangUpWithAnUnwritableRecoveryFileGoesOn)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e7"));
    ASSERT_EQ(zoravy(dir.path, {"-q", "run.zrv"}).status, 0);
    const std::string energy = read_file(dir.file("energy.dat"));
    unlink(dir.file("energy.dat").c_str());
    // The recovery file's folder is there when the run starts (which tries
    // it) and gone when the hang-up comes.
    ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
    pid_t pid = start(dir.path, {"-r", "gone/hup.dat", "run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), 2000, 60));
    ASSERT_EQ(rmdir(dir.file("gone").c_str()), 0);
    kill(pid, SIGHUP);
    ProgramRun r = finish(pid, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Zoravy Error: Recovery file not written (No such file or directory); the "
                     "run goes on in zrv_save().  [gone/hup.dat]\n");
    EXPECT_TRUE(contains(r.out, "\nIntegration complete (Tfinal = 20000000"));
    EXPECT_EQ(read_file(dir.file("energy.dat")), energy);
}

TEST(Zoravy, WithoutRecoveryASignalKills)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e7"));
    pid_t pid = start(dir.path, {"-r", "/dev/null", "run.zrv"});
    ASSERT_TRUE(wait_for_size(dir.file("energy.dat"), 2000, 60));
    kill(pid, SIGINT);
    ProgramRun r = finish(pid, dir.path);
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_TRUE(read_file(dir.file("recover.dat")).empty());
}

// Whether the process is asleep in the kernel (state S of /proc), as in a
// read or open that waits; true at once where there is no /proc to ask.
bool sleeping(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") S") == 0;
}

// A restart whose save comes from a FIFO that sends nothing waits in the
// open of the FIFO (no process writes it) or in its read (a writer is there
// but silent). The run has written nothing yet: a stop signal ends it at
// once, by the signal, leaving no file and no log, where the kill recovery
// would wait for a step count that never comes.
TEST(Zoravy, AStopEndsARunWaitingForItsSaveAtOnce)
{
    struct Case {
        const char* name;
        int sig;
        bool writer;  // a silent writer holds the FIFO open
    };
    const Case cases[] = {
        {"SIGTERM in the read", SIGTERM, true},
        {"SIGINT in the read", SIGINT, true},
        {"SIGTERM in the open", SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("run.zrv"), run_options("2e7"));
        ASSERT_EQ(mkfifo(dir.file("save.fifo").c_str(), 0600), 0);
        pid_t pid = start(dir.path, {"-l", "run.log", "-s", "save.fifo", "run.zrv"});
        int writer = -1;
        if (c.writer) {
            // Returns once the run has opened the FIFO, its handlers in place.
            writer = open(dir.file("save.fifo").c_str(), O_WRONLY);
            ASSERT_GE(writer, 0);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sleeping(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, c.sig);
        int ws = 0;
        bool ended = false;
        while (!(ended = waitpid(pid, &ws, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
        }
        if (writer >= 0)
            close(writer);
        EXPECT_TRUE(ended) << "the run still waits for its save";
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == c.sig);
        for (const char* f : {"run.log", "recover.dat", "energy.dat", "body1.dat", "save0.dat"})
            EXPECT_FALSE(file_exists(dir.file(f))) << f;
        EXPECT_EQ(read_file(dir.file("stderr.txt")), "");
    }
}

TEST(Zoravy, EstimateWritesNoFiles)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e6"));
    ProgramRun t = zoravy(dir.path, {"-t", "0.5", "run.zrv"});
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(std::regex_search(
        t.out, std::regex("\nDetermining run time; please wait\\.\\.\\.\n"
                          "Estimated CPU time required: [0-9.]+ s \\([0-9.e-]+ s per step\\)\\.\n$")))
        << t.out;
    ProgramRun q = zoravy(dir.path, {"-q", "-t", "0.5", "run.zrv"});
    EXPECT_TRUE(std::regex_match(q.out, std::regex("[0-9.e-]+\n"))) << q.out;
    EXPECT_GT(std::atof(q.out.c_str()), 0.0);
    // One step cannot be measured.
    write_file(dir.file("one.zrv"), run_options("10"));
    ProgramRun one = zoravy(dir.path, {"-q", "-t", "0.5", "one.zrv"});
    EXPECT_EQ(one.out, "-1\n");
    for (const char* f : {"energy.dat", "body1.dat", "save0.dat"})
        EXPECT_TRUE(read_file(dir.file(f)).empty()) << f;
}

// The built-in benchmark runs for the fixed length it was made with.
TEST(Zoravy, BenchmarkWritesNoFiles)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2e6"));
    // The score with three significant digits, trailing zeros kept.
    ProgramRun b = zoravy(dir.path, {"-q", "-b", "run.zrv"});
    EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(std::regex_match(b.out, std::regex("([0-9]\\.[0-9]{2}|[0-9]{2}\\.[0-9]|[0-9]{3}\\.)\n")))
        << b.out;
    for (const char* f : {"energy.dat", "body1.dat", "save0.dat"})
        EXPECT_TRUE(read_file(dir.file(f)).empty()) << f;
}

TEST(Zoravy, BadInput)
{
    TempDir dir;
    ProgramRun missing = zoravy(dir.path, {"-q", "nothere.zrv"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(contains(missing.err, "OS Error: No such file or directory"));
    EXPECT_TRUE(contains(missing.err, "[nothere.zrv]"));

    std::string opts = run_options("1000");
    std::string no_step = std::regex_replace(opts, std::regex("StepSize = 10\n"), "");
    write_file(dir.file("nostep.zrv"), no_step);
    ProgramRun s = zoravy(dir.path, {"-q", "nostep.zrv"});
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(contains(s.err, "ZRV Syntax Error: Required option not defined. [StepSize]"))
        << s.err;

    std::string no_bodies = std::regex_replace(opts, std::regex("NHWPs = 5\n"), "");
    no_bodies = std::regex_replace(no_bodies, std::regex("\n[0-9][^\n]*"), "");
    write_file(dir.file("nobodies.zrv"), no_bodies);
    ProgramRun p = zoravy(dir.path, {"-q", "nobodies.zrv"});
    EXPECT_NE(p.status, 0);
    EXPECT_TRUE(contains(p.err, "no particles")) << p.err;

    // A number that is not a number.
    std::string nan_end = std::regex_replace(opts, std::regex("Tfinal = 1000\n"), "Tfinal = nan\n");
    write_file(dir.file("nan.zrv"), nan_end);
    ProgramRun n = zoravy(dir.path, {"-q", "nan.zrv"});
    EXPECT_EQ(n.status, 1);
    EXPECT_TRUE(contains(n.err, "ZRV Syntax Error: Values inconsistent/incomplete.")) << n.err;

    // The log may not overwrite an option file, nor the save to restart
    // from, nor the recovery file.
    write_file(dir.file("run.zrv"), opts);
    ProgramRun l = zoravy(dir.path, {"-l", "run.zrv", "run.zrv"});
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(contains(l.err, "[run.zrv]"));
    EXPECT_EQ(read_file(dir.file("run.zrv")), opts);
    write_file(dir.file("keep.dat"), "saved state");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l", "keep.dat", "-s", "keep.dat", "run.zrv"},
          std::vector<std::string>{"-l", "keep.dat", "-r", "keep.dat", "run.zrv"}}) {
        ProgramRun k = zoravy(dir.path, args);
        EXPECT_EQ(k.status, 1);
        EXPECT_EQ(read_file(dir.file("keep.dat")), "saved state");
    }
}

// The corrector, in either order of its stages: Reverse exchanges the roles
// of kick and drift, which gives another corrector of the same order, and
// both take the energy error of the map down by orders of magnitude.
TEST(Zoravy, CorrectorInEitherOrder)
{
    TempDir dir;
    std::string errors[3];
    const char* words[3] = {"True", "True Reverse", "No"};
    for (int k = 0; k < 3; k++) {
        std::string opts = std::regex_replace(run_options("20000"), std::regex("Corrector: True"),
                                              std::string("Corrector: ") + words[k]);
        opts = std::regex_replace(opts, std::regex("StepSize = 10"), "StepSize = 50");
        write_file(dir.file("run.zrv"), opts);
        ProgramRun r = zoravy(dir.path, {"run.zrv"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        std::string out = r.out;
        std::string last;
        std::regex max_error("Energy   errors: +[-0-9.e+]+ ave, [-0-9.e+]+ rms, ([-0-9.e+]+) max");
        for (std::sregex_iterator it(out.begin(), out.end(), max_error), end; it != end; ++it)
            last = (*it)[1];
        errors[k] = last;
        ASSERT_FALSE(last.empty()) << r.out;
    }
    const double corrected = std::atof(errors[0].c_str());
    const double reversed = std::atof(errors[1].c_str());
    const double plain = std::atof(errors[2].c_str());
    EXPECT_LT(300 * corrected, plain);
    EXPECT_LT(300 * reversed, plain);
    EXPECT_NE(errors[0], errors[1]);  // the stages really ran in the other order
}

// The fourth-order map cannot carry close encounters: an option file asking
// for both is refused before anything runs.
TEST(Zoravy, FourthOrderWithEncountersIsRefused)
{
    TempDir dir;
    std::string opts = run_options("1000");
    opts = std::regex_replace(opts, std::regex("Order2"), "Order4");
    opts = std::regex_replace(opts, std::regex("InputOrder: Mass"), "InputOrder: Mass EncRadius");
    opts = std::regex_replace(opts, std::regex("\n([0-9.e-]+) "), "\n$1 0.1 ");
    write_file(dir.file("enc.zrv"), opts + "Encounters = Yes\n");
    ProgramRun r = zoravy(dir.path, {"-q", "enc.zrv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Zoravy Error: Must use Order2 when enc active in zrv_init().\n");
    EXPECT_TRUE(read_file(dir.file("energy.dat")).empty());
    // The same file with the second-order map runs.
    write_file(dir.file("enc2.zrv"),
               std::regex_replace(opts, std::regex("Order4"), "Order2") + "Encounters = Yes\n");
    ProgramRun ok = zoravy(dir.path, {"-q", "enc2.zrv"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// Standard output that cannot take what is written is a failure.
TEST(Zoravy, LostStandardOutputIsAFailure)
{
    TempDir dir;
    write_file(dir.file("run.zrv"), run_options("2000"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v"}, std::vector<std::string>{"-q", "-t", "0.2", "run.zrv"},
          std::vector<std::string>{"run.zrv"}}) {
        ChildResult r = run_in_child([&] {
            if (chdir(dir.path.c_str()) != 0)
                _exit(250);
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            exec_zoravy(args);
        });
        EXPECT_EQ(r.status, 28) << args[0];
        EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    }
}

}  // namespace
