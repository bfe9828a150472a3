// The run executive: its log lines (time-dependent ones by pattern), the
// output schedule as one table, the stop and recovery requests, and output
// streams held open, opened for each write for lack of descriptors, or given
// up while opening, all writing the same files, also when bodies exchange
// places.
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "support/support.h"

#include "run_setup.h"
#include "child_process.h"
#include "core/init_params.h"
#include "core/restricted.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

std::string log_of(FILE* fp)
{
    std::string text = stream_bytes(fp);
    std::fclose(fp);
    return text;
}

// Matches the log line by line against patterns; "" stands for an empty line.
void expect_log(const std::string& log, const std::vector<std::string>& patterns)
{
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), patterns.size()) << log;
    for (size_t k = 0; k < lines.size(); k++)
        EXPECT_TRUE(matches(lines[k], patterns[k]))
            << "line " << k + 1 << ": " << lines[k] << "\n  pattern: " << patterns[k];
}

// The log without its CPU-time estimate lines, which come at a count that
// depends on the clock; *estimates receives them.
std::string without_estimates(const std::string& log, std::vector<std::string>* estimates)
{
    std::string rest;
    for (const std::string& l : lines_of(log)) {
        if (l.rfind("Estimated CPU time ", 0) == 0)
            estimates->push_back(l);
        else
            rest += l + "\n";
    }
    return rest;
}

// Requests as a signal handler makes them, made when the run reaches a count
// (seen by the executive at the next count), and CPU time spent in every step
// so that the time lines have something to show.
struct Request {
    zrv_system* sys = nullptr;
    double time = 0.0;
    const char* name = nullptr;
    int stop = 0;
};
Request g_request;
double g_burn = 0.0;

int step_hook(double t, double*, double*, int32_t, zrv_system*)
{
    if (g_request.sys && t >= g_request.time) {
        g_request.sys->save_name = g_request.name;
        g_request.sys->stop = g_request.stop;
        g_request.sys = nullptr;
    }
    // The process's CPU clock in nanoseconds: the clock ticks of the
    // executive's own readings are too coarse to measure a step.
    struct timespec a, b;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    do
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    while ((double)(b.tv_sec - a.tv_sec) + 1e-9 * (double)(b.tv_nsec - a.tv_nsec) < g_burn);
    return 0;
}

const std::string NUM = "-?[0-9]+\\.[0-9]{4}e[-+][0-9]{2}";
const std::string ERRORS = "Energy   errors: +" + NUM + " ave, " + NUM + " rms, " + NUM + " max";
const std::string MOMENTA = "Momentum errors: +" + NUM + " ave, " + NUM + " rms, " + NUM + " max";
const std::string ZERO_ERRORS = "Energy   errors:  0\\.0000e\\+00 ave, 0\\.0000e\\+00 rms, 0\\.0000e\\+00 max";
const std::string ZERO_MOMENTA = "Momentum errors:  0\\.0000e\\+00 ave, 0\\.0000e\\+00 rms, 0\\.0000e\\+00 max";
const std::string DURATION = " +[0-9]+\\.[0-9]{3} [shd]";

std::vector<std::string> times(const char* re, bool remaining)
{
    std::string r = re;
    std::vector<std::string> lines = {
        "CPU     time since " + r + "start:" + DURATION + " \\(" + NUM + " s per step\\)",
        "Elapsed time since " + r + "start:" + DURATION +
            " \\([0-9]+\\.[0-9]% CPU ave; [0-9]+\\.[0-9]% local\\)"};
    if (remaining)
        lines.push_back("Approx\\. time " + std::string(r.empty() ? "  " : "    ") +
                        "remaining:" + DURATION + " \\([0-9]+\\.[0-9]{3} [shd] local\\)");
    return lines;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Logs : ::testing::Test {
    TempDir dir{"/dev/shm"};
    void TearDown() override
    {
        user_step_hook = nullptr;
        g_request = Request();
        g_burn = 0.0;
    }
    // 100 steps with saves at 0, 40 and 80 and energy records every 10.
    std::string run(zrv_system* sys, const char* restart = nullptr)
    {
        RunOptions ro(dir.path, 100);
        ro.save("save%d.dat", 40, 2);
        ro.energy("energy.dat", 10, ZRV_TEXT);
        ro.filled();
        user_step_hook = step_hook;
        FILE* log = std::tmpfile();
        std::string r = restart ? dir.file(restart) : "";
        zrv_exec(sys, &ro.o, log, restart ? r.c_str() : nullptr);
        zrv_free(sys);
        return log_of(log);
    }
};

TEST_F(Logs, FreshRunWithSavesEstimateAndCompletion)
{
    g_burn = 0.002;  // 0.2 s of CPU time in 100 steps
    std::string log = run(OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP));
    // The estimate comes once, at the first measured count after ten clock
    // ticks of CPU time.
    std::vector<std::string> estimates;
    std::string rest = without_estimates(log, &estimates);
    ASSERT_EQ(estimates.size(), 1u) << log;
    EXPECT_TRUE(matches(estimates[0], "Estimated CPU time required: [0-9.e+-]+ [shd]\\."));
    const std::string d = literal(dir.path);
    expect_log(rest, join({{"Starting integration \\(Tinitial = 0\\)\\.",
                            "There are 6 particles in the system \\(6 HWPs, 0 LWPs, 0 ZWPs\\)\\.",
                            "", "SaveFile " + d + "/save0\\.dat written \\(Time = 0, Steps = 0\\)\\.",
                            ZERO_ERRORS, ZERO_MOMENTA, "",
                            "SaveFile " + d + "/save1\\.dat written \\(Time = 800, Steps = 40\\)\\.",
                            ERRORS, MOMENTA},
                           times("", true),
                           {"", "SaveFile " + d + "/save0\\.dat written \\(Time = 1600, Steps = 80\\)\\.",
                            ERRORS, MOMENTA},
                           times("", true),
                           {"", "Integration complete \\(Tfinal = 2000, Steps = 100\\)\\.", ERRORS,
                            MOMENTA},
                           times("", false)}));
}

TEST_F(Logs, RestartHaltAndRecoveryRequests)
{
    // Halted by a stop request with a recovery name at count 57.
    zrv_system* sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP);
    std::string recover = dir.file("recover.dat");
    g_request = {sys, 56 * RUN_STEP, recover.c_str(), 1};
    std::string log = run(sys);
    std::vector<std::string> lines = lines_of(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Integration halted (Time = 1140, Steps = 57).");
    EXPECT_EQ(read_file(recover).substr(0, 12), "462639 2\n57 ");

    // Resumed from it: the time lines speak of the restart, and an estimate
    // speaks of the remaining time. The 22 steps up to the save take several
    // clock ticks.
    g_burn = 0.002;
    std::vector<std::string> estimates;
    log = without_estimates(run(OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP), "recover.dat"), &estimates);
    for (const std::string& e : estimates)
        EXPECT_EQ(e.rfind("Estimated CPU time remaining: ", 0), 0u);
    const std::string d = literal(dir.path);
    expect_log(log, join({{"Restarting via SaveFile " + d +
                               "/recover\\.dat \\(Time = 1140, Steps = 57\\)\\.",
                           "There are 6 particles in the system \\(6 HWPs, 0 LWPs, 0 ZWPs\\)\\.",
                           "", "SaveFile " + d + "/save0\\.dat written \\(Time = 1600, Steps = 80\\)\\.",
                           ERRORS, MOMENTA},
                          times("re", true),
                          {"", "Integration complete \\(Tfinal = 2000, Steps = 100\\)\\.", ERRORS,
                           MOMENTA},
                          times("re", false)}));

    g_burn = 0.0;
    // A stop request without a name, made in the step to count 40, ends the
    // run at count 40 without writing anything there (neither the energy
    // record nor the save due): the energy file ends with count 30.
    sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP);
    g_request = {sys, 38.5 * RUN_STEP, nullptr, 1};
    log = run(sys);
    EXPECT_EQ(log.find("Steps = 40)"), log.rfind("Steps = 40)"));
    EXPECT_EQ(lines_of(log).back(), "Integration halted (Time = 800, Steps = 40).");
    std::string energy = read_file(dir.file("energy.dat"));
    EXPECT_EQ(lines_of(energy).back().substr(0, 17), "              600");

    // A hang-up request writes the recovery file and the run goes on.
    std::remove(recover.c_str());
    sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP);
    g_request = {sys, 12 * RUN_STEP, recover.c_str(), 0};
    log = run(sys);
    EXPECT_NE(log.find("Integration complete (Tfinal = 2000, Steps = 100)."), std::string::npos);
    EXPECT_EQ(read_file(recover).substr(0, 12), "462639 2\n13 ");
}

// The end-of-run hook of an embedding program: called once, after the
// final count, with the program's data pointer.
int g_end_calls = 0;
double g_end_time = -1;
void* g_end_data = nullptr;
void end_of_run(zrv_system* sys, void* data)
{
    g_end_calls++;
    g_end_data = data;
    g_end_time = zrv_tinitial(sys) + sys->elapsed[1];
}

TEST_F(Logs, EndOfRunHookIsCalledOnce)
{
    char marker[] = "user init file";
    exec_end_hook = end_of_run;
    user_hook_data = marker;
    std::string log = run(OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP));
    exec_end_hook = nullptr;
    user_hook_data = nullptr;
    EXPECT_EQ(g_end_calls, 1);
    EXPECT_EQ(g_end_data, (void*)marker);
    EXPECT_EQ(g_end_time, 2000.0);
    EXPECT_NE(log.find("Integration complete (Tfinal = 2000, Steps = 100)."), std::string::npos);
}

// A save template whose character conversion writes a NUL for number 0 names
// no file at all: the trial of the files written at the start fails on it as
// the save would, before the energy file of an earlier run is replaced.
TEST(StartTrial, ASaveNameCutToNothingIsTriedAsCut)
{
    TempDir dir("/dev/shm");
    write_file(dir.file("energy.dat"), "an earlier run\n");
    ChildResult r = run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        RunOptions ro(".", 10);
        ro.energy("energy.dat", 1, ZRV_TEXT);
        ro.save("save%d.dat", 5, 2);
        std::free(ro.o.SaveFiles);
        ro.o.SaveFiles = RunOptions::dup("%c");
        ro.filled();
        zrv_exec(OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP), &ro.o, nullptr, nullptr);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_EQ(r.err, "OS Error: No such file or directory in zrv_save().  []\n");
    EXPECT_EQ(read_file(dir.file("energy.dat")), "an earlier run\n");
}

TEST(ParticleCountLine, Plurals)
{
    OuterSolar sol;
    struct Case {
        int nh, nl, n;
        const char* line;
    };
    const Case cases[] = {
        {6, 0, 6, "There are 6 particles in the system (6 HWPs, 0 LWPs, 0 ZWPs).\n"},
        {1, 1, 2, "There are 2 particles in the system (1 HWP, 1 LWP, 0 ZWPs).\n"},
        {2, 3, 5, "There are 5 particles in the system (2 HWPs, 3 LWPs, 0 ZWPs).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InitParams p = sol.params();
        p.NH = c.nh;
        p.NL = c.nl;
        p.dzH = p.dzZ = RUN_STEP;
        p.hopts = ZRV_HOPT_JACOBI;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        TempDir d("/dev/shm");
        RunOptions ro(d.path, 0);
        FILE* log = std::tmpfile();
        zrv_exec(sys, &ro.o, log, nullptr);
        zrv_free(sys);
        std::vector<std::string> lines = lines_of(log_of(log));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1] + "\n", c.line);
    }
}

// Whole records of a data file (after its header).
int count_records(const std::string& name)
{
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (!fp)
        return -1;
    zrv_header hdr;
    int n = 0;
    double rec[ORDER_MAX];
    if (zrv_read_header(&hdr, fp) == 0)
        while (zrv_read_dataline(rec, hdr.format, hdr.ncols, hdr.width, nullptr, fp) == hdr.ncols)
            n++;
    std::fclose(fp);
    return n;
}

TEST(Schedule, OneTable)
{
    struct Case {
        const char* name;
        double tfinal;  // in time units (h = 20)
        double output_every;  // steps, or time when negative (-t)
        double save_every, save_limit;
        int output_records, energy_records;
        const char* states;  // state file numbers written
        const char* saves;   // save names in the order written
        const char* completion;
        double tinitial = 0;
    };
    const Case cases[] = {
        {"Tfinal equal to Tinitial: one record at count 0", 0, 5, 5, 3, 1, 1, "0", "0",
         "Tfinal = 0, Steps = 0"},
        {"an interval that rounds to 0 becomes 1", 100, -0.2, 100, 3, 6, 2, "0", "0",
         "Tfinal = 100, Steps = 5"},
        {"SaveLimit 3 cycles the names", 800, 100, 10, 3, 1, 9, "0", "01201",
         "Tfinal = 800, Steps = 40"},
        {"count 0 writes every requested file", 60, 100, 100, 3, 1, 1, "0", "0",
         "Tfinal = 60, Steps = 3"},
        // 5.5 steps to Tfinal and 1.5 steps between outputs: both round up.
        {"half a step rounds up", 110, -30, 100, 3, 4, 2, "0", "0", "Tfinal = 120, Steps = 6"},
        {"steps count from a later Tinitial", 1100, 5, 100, 3, 2, 2, "0", "0",
         "Tfinal = 1100, Steps = 5", 1000},
        // An interval in steps is taken as it stands: 999 steps hold only
        // the record at count 0.
        {"an interval of 1000 steps", 19980, 1000, 1000, 3, 1, 200, "0123456789", "0",
         "Tfinal = 19980, Steps = 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d("/dev/shm");
        RunOptions ro(d.path, 0);
        ro.o.Tfinal = c.tfinal;
        ro.o.Tinitial = c.tinitial;
        ro.o.tfinal_in_steps = 0;
        ro.output("b%d.dat", std::fabs(c.output_every), ZRV_DOUBLE, 1, {tag_Time});
        ro.o.OutputInterval_in_steps = c.output_every > 0;
        ro.state("s%d.dat", 100, ZRV_DOUBLE, 1, {tag_Mass});
        ro.energy("e.dat", 5, ZRV_FLOAT);
        ro.save("v%d", c.save_every, c.save_limit);
        ro.filled();
        zrv_system* sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP, 0, 0, c.tinitial);
        FILE* log = std::tmpfile();
        zrv_exec(sys, &ro.o, log, nullptr);
        zrv_free(sys);
        std::string text = log_of(log);

        for (int b = 0; b < 6; b++)
            EXPECT_EQ(count_records(d.file(("b" + std::to_string(b) + ".dat").c_str())),
                      c.output_records) << b;
        EXPECT_EQ(count_records(d.file("e.dat")), c.energy_records);
        std::string states;
        for (int k = 0; k < 10; k++)
            if (access(d.file(("s" + std::to_string(k) + ".dat").c_str()).c_str(), F_OK) == 0)
                states += std::to_string(k);
        EXPECT_EQ(states, c.states);
        std::string saves;
        for (const std::string& l : lines_of(text)) {
            size_t at = l.find("/v");
            if (l.rfind("SaveFile ", 0) == 0 && at != std::string::npos)
                saves += l[at + 2];
        }
        EXPECT_EQ(saves, c.saves);
        EXPECT_NE(text.find("Integration complete (" + std::string(c.completion) + ")."),
                  std::string::npos)
            << text;
    }
}

// The same run with its streams held open, opened for each write, and given
// up half way through opening them.
struct Holding : ::testing::Test {
    static void configure(RunOptions* ro)
    {
        ro->output("b%d.dat", 3, ZRV_TEXT, ZRV_JACOBI, {tag_Time, tag_x1, tag_v3, tag_IdTag});
        ro->energy("energy.dat", 2, ZRV_TEXT);
        ro->save("save%d.dat", 20, 2);
        ro->filled();
    }
    static std::string run(const std::string& dir)
    {
        RunOptions ro(dir, 60);
        configure(&ro);
        zrv_system* sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP);
        FILE* log = std::tmpfile();
        zrv_exec(sys, &ro.o, log, nullptr);
        zrv_free(sys);
        return log_of(log);
    }
};

TEST_F(Holding, HeldReopenedAndGivenUpWriteTheSameFiles)
{
    const char* open_max = "OPEN_MAX exceeded; OutputFiles will be opened sequentially.\n"
                           "This may impact performance if output is frequent.\n";
    TempDir held("/dev/shm"), reopened("/dev/shm"), given_up("/dev/shm");
    std::string log = run(held.path);
    EXPECT_EQ(log.find("OPEN_MAX"), std::string::npos);
    const auto expected = folder_files(held.path);
    ASSERT_EQ(expected.size(), 6u + 1u + 2u);

    // Too few descriptors to hold six streams: no line about it.
    {
        NoHolding limit(6);
        log = run(reopened.path);
    }
    EXPECT_EQ(log.find("OPEN_MAX"), std::string::npos);
    EXPECT_TRUE(folder_files(reopened.path) == expected);

    // Enough by the limit, but most are in use: the opens fail half way.
    ChildResult r = run_in_child([&] {
        struct rlimit rl;
        getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &rl);
        FILE* log = std::tmpfile();
        std::vector<int> fds;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
            fds.push_back(fd);
        for (int k = 0; k < 4; k++)  // the energy file, three output files
            close(fds[fds.size() - 1 - k]);
        RunOptions ro(given_up.path, 60);
        configure(&ro);
        zrv_system* sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP);
        zrv_exec(sys, &ro.o, log, nullptr);
        zrv_free(sys);
        std::fputs(log_of(log).c_str(), stderr);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("\n") + open_max), std::string::npos) << r.err;
    EXPECT_TRUE(folder_files(given_up.path) == expected);
}

// Regularised ZWPs with encounters in Jupiter's flyby: the passing particle
// is the second ZWP, takes the first one's place when it becomes an LWP and
// keeps it. Each body's file holds that body's records only, whether the
// streams are held or opened for each write, and SmartFloat references stay
// with their bodies: the values read back are the Text file's.
TEST(ExchangedBodies, KeepTheirOwnFiles)
{
    Restricted3 rp = restricted_flyby();
    std::swap_ranges(rp.x.begin() + 6, rp.x.begin() + 9, rp.x.begin() + 9);
    std::swap_ranges(rp.v.begin() + 6, rp.v.begin() + 9, rp.v.begin() + 9);
    const double renc[4] = {0, 0.3, 0, 0};
    std::vector<std::vector<double>> text_values(4);
    for (int format : {ZRV_TEXT, ZRV_SMARTFLOAT}) {
        std::map<std::string, std::string> first;
        for (bool held : {true, false}) {
            SCOPED_TRACE(std::string(format == ZRV_TEXT ? "Text" : "SmartFloat") +
                         (held ? ", held" : ", not held"));
            TempDir d("/dev/shm");
            RunOptions ro(d.path, 100);
            ro.output("b%d.dat", 1, format, ZRV_BODYCENTRIC,
                      {tag_Time, tag_x1, tag_v2, tag_IdTag, tag_SemiMajorAxis});
            ro.filled();
            zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.001, 1, renc);
            ASSERT_NE(sys, nullptr);
            testing::internal::CaptureStderr();
            {
                std::unique_ptr<NoHolding> limit(held ? nullptr : new NoHolding(4));
                zrv_exec(sys, &ro.o, nullptr, nullptr);
            }
            std::string err = testing::internal::GetCapturedStderr();
            ASSERT_NE(err.find("Transforming body 3 into a LWP"), std::string::npos) << err;
            EXPECT_EQ((std::vector<int32_t>(sys->idtag, sys->idtag + 4)),
                      (std::vector<int32_t>{0, 1, 3, 2}));
            zrv_free(sys);
            for (int b = 0; b < 4; b++) {
                SCOPED_TRACE(b);
                const std::string name = d.file(("b" + std::to_string(b) + ".dat").c_str());
                FILE* fp = open_datafile(name.c_str(), "r");
                zrv_header hdr;
                ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
                std::vector<double> values;
                double rec[ORDER_MAX];
                while (zrv_read_dataline(rec, hdr.format, hdr.ncols, hdr.width, hdr.refs, fp) ==
                       hdr.ncols) {
                    EXPECT_EQ(rec[3], b);
                    values.insert(values.end(), rec, rec + hdr.ncols);
                }
                std::fclose(fp);
                EXPECT_EQ(values.size(), 101u * 5u);
                if (format == ZRV_TEXT) {
                    text_values[b] = values;
                    continue;
                }
                ASSERT_EQ(values.size(), text_values[b].size());
                for (size_t k = 0; k < values.size(); k++)
                    ASSERT_NEAR(values[k], text_values[b][k],
                                1e-6 * (1 + std::fabs(text_values[b][k])))
                        << "value " << k;
            }
            auto files = folder_files(d.path);
            if (first.empty())
                first = files;
            else
                EXPECT_TRUE(files == first);
        }
    }
}

TEST(ManyBodies, OverFiveHundredTwelveAreNotHeldAndNotLogged)
{
    // 513 light bodies on circular orbits about a unit mass (G = 1).
    const int N = 513;
    std::vector<double> x(3 * N, 0.0), v(3 * N, 0.0), m(N, 1e-12);
    m[0] = 1.0;
    for (int i = 1; i < N; i++) {
        double r = 1.0 + 0.01 * i, a = 0.37 * i;
        x[3 * i] = r * std::cos(a);
        x[3 * i + 1] = r * std::sin(a);
        x[3 * i + 2] = 1e-3 * i;
        v[3 * i] = -std::sin(a) / std::sqrt(r);
        v[3 * i + 1] = std::cos(a) / std::sqrt(r);
    }
    InitParams p;
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NH = N;
    p.dzH = p.dzZ = 0.01;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    TempDir d("/dev/shm");
    RunOptions ro(d.path, 2);
    ro.output("b%d", 1, ZRV_DOUBLE, ZRV_BODYCENTRIC, {tag_Time, tag_x1});
    ro.filled();
    FILE* log = std::tmpfile();
    zrv_exec(sys, &ro.o, log, nullptr);
    zrv_free(sys);
    EXPECT_EQ(log_of(log).find("OPEN_MAX"), std::string::npos);
    auto files = folder_files(d.path);
    ASSERT_EQ(files.size(), (size_t)N);
    for (int i : {0, 1, 512}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(count_records(d.file(("b" + std::to_string(i)).c_str())), 3);
    }
}

}  // namespace
