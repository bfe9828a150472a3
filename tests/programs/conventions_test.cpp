// What every utility shares: the version banner on -v, the exact usage text
// on -h and on unknown options, the program name in it, the statuses, the
// report of an input that does not exist, write failures on a full device and
// the refusal to write over an input, or over the file that holds an output
// until it is whole, and what a signal in the middle of an output leaves.
#include "kill_points.h"
#include "programs/utilities/conventions.h"
#include "utility_runs.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

struct Utility {
    const char* program;
    const char* name_text;
    const char* revision;
    bool bare_name;           // usage names the program without its folders
    const char* usage_line;   // with %s for the name
    const char* options;
    std::vector<std::string> needed;  // arguments besides the files
};

const Utility utilities[] = {
    {"ZRconvert", "ZRconvert utility", "1.21", false,
     "\nUsage:  %s [options] [old-file [new-file]]\n\n",
     "  -b TIME1  Begin output at Time TIME1 (in -x units).\n"
     "  -c COL    Output only column(s) COL (first column is 1).\n"
     "              (Comma-separated list; or, specify -c multiple times.)\n"
     "  -d\t    Convert input to binary type Double.\n"
     "  -e TIME2  End output at Time TIME2 (in -x units).\n"
     "  -f\t    Convert input to binary type Float.\n"
     "  -h\t    Display this help message and exit.\n"
     "  -p FSPEC  Partition (split) output columns into individually numbered files.\n"
     "              (Filespec FSPEC must contain one %d or equivalent.)\n"
     "  -r RATIO  Reduce input sampling rate by (integer) RATIO.\n"
     "  -s\t    Convert input to binary type SmartFloat.\n"
     "    \t      (OutputFiles only.)\n"
     "  -t PREC   Convert input to plain Text using PREC digits of precision.\n"
     "  -T PREC   Same as -t, except a Time field is added as column 1.\n"
     "  -v\t    Display program version information and exit.\n"
     "  -x EXPR   Expand a base unit according to EXPR. Syntax for EXPR is\n"
     "              {Angle|Length|Mass|Time}{*|/}<number>; for example:\n"
     "              -x Time/365.25 or -x 'Mass*2e33' (quote '*' in shell commands).\n",
     {}},
    {"ZRstats", "ZRstats utility", "1.10", true, "\nUsage:  %s [options] [input]\n\n",
     "  -h\t     Display this help message and exit.\n"
     "  -o FILE    Write output to FILE instead of stdout.\n"
     "  -s\t     Summarize header data only (skip column statistics).\n"
     "  -v\t     Display program version information and exit.\n",
     {}},
    {"ZRpaste", "ZRpaste utility", "1.9", true,
     "\nUsage:  %s [options] [file1] [file2..]\n\n",
     "  -h\t     Display this help message and exit.\n"
     "  -o FILE    Write output to FILE instead of stdout.\n"
     "  -r\t     Paste rows sequentially instead of columns.\n"
     "  -v\t     Display program version information and exit.\n",
     {}},
    {"ZRarith", "ZRarith utility", "1.8", true,
     "\nUsage:  %s option file1 file2 [result]\n\n",
     "  -a\t     Add      the two files: result = file1 + file2.\n"
     "  -d\t     Divide   the two files: result = file1 / file2.\n"
     "  -h\t     Display this help message and exit.\n"
     "  -m\t     Multiply the two files: result = file1 * file2.\n"
     "  -s\t     Subtract the two files: result = file1 - file2.\n"
     "  -v\t     Display program version information and exit.\n",
     {"-a"}},
    {"ZRtac", "ZRtac utility", "1.8", true, "\nUsage:  %s [options] [file1 [file2...]]\n\n",
     "  -d\t     Force use of double (double precision) data vectors.\n"
     "  -f\t     Force use of float  (single precision) data vectors.\n"
     "  -h\t     Display this help message and exit.\n"
     "  -o FILE    Output file to FILE (instead of stdout).\n"
     "  -v\t     Display program version information and exit.\n",
     {}},
};

std::string usage_of(const Utility& u)
{
    std::string path = program_path(u.program);
    const std::string& name = u.bare_name ? std::string(u.program) : path;
    char line[512];
    std::snprintf(line, sizeof line, u.usage_line, name.c_str());
    return banner_of(u.name_text, u.revision) + line + "Options:\n\n" + u.options;
}

TEST(UtilityConventions, VersionBannerOnStandardOutput)
{
    for (const Utility& u : utilities) {
        SCOPED_TRACE(u.program);
        ChildResult r = run_program(u.program, {"-v"});
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner_of(u.name_text, u.revision));
        EXPECT_EQ(r.err, "");
    }
}

TEST(UtilityConventions, UsageOnHelpAndUnknownOptions)
{
    for (const Utility& u : utilities) {
        for (const char* option : {"-h", "-z"}) {
            SCOPED_TRACE(std::string(u.program) + " " + option);
            ChildResult r = run_program(u.program, {option});
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, usage_of(u));
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(UtilityConventions, UsageOnWrongFileCounts)
{
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"ZRconvert", {"a", "b", "c"}},
        {"ZRstats", {"a", "b"}},
        {"ZRarith", {"-a", "a"}},
        {"ZRarith", {"-a", "a", "b", "c", "d"}},
        {"ZRarith", {"-a", "-s", "a", "b"}},  // one operation at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + std::string(" with ") + std::to_string(c.args.size()));
        ChildResult r = run_program(c.program, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\nUsage:  "), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(UtilityConventions, MissingInputNamesOpenAndTheFile)
{
    TempDir dir;
    std::string missing = dir.file("missing.dat");
    for (const Utility& u : utilities) {
        SCOPED_TRACE(u.program);
        std::vector<std::string> args = u.needed;
        args.push_back(missing);
        if (std::string(u.program) == "ZRarith")
            args.push_back(missing);
        ChildResult r = run_program(u.program, args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, ENOENT);
        EXPECT_EQ(r.err, "OS Error: No such file or directory in fopen().  [" + missing + "]\n");
    }
}

// An output in a folder that does not exist is reported as a failed open of
// the output, by every program alike, and nothing is made.
TEST(UtilityConventions, OutputThatCannotBeOpenedNamesFopen)
{
    TempDir dir;
    const std::string in = dir.file("in.dat"), out = dir.file("none/out.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1}), {{0, 1}, {1, 2}});
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"ZRconvert", {in, out}},
        {"ZRconvert", {"-p", dir.file("none/col%d.dat"), in}},
        {"ZRstats", {"-o", out, in}},
        {"ZRpaste", {"-o", out, in}},
        {"ZRarith", {"-a", in, in, out}},
        {"ZRtac", {"-o", out, in}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + std::string(" ") + c.args[0]);
        ChildResult r = run_program(c.program, c.args);
        EXPECT_EQ(r.status, ENOENT);
        const std::string named = c.args[0] == "-p" ? dir.file("none/col1.dat") : out;
        EXPECT_EQ(r.err, "OS Error: No such file or directory in fopen().  [" + named + "]\n");
        EXPECT_FALSE(file_exists(dir.file("none")));
    }
}

// A full device takes nothing: the lost output must end in a failure.
TEST(UtilityConventions, FullDeviceIsAFailure)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    Rows rows;
    for (int i = 0; i < 400; i++)
        rows.push_back({(double)i, 1.0 + i, 2.0 * i});
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1, 4}), rows);
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"ZRconvert", {in, "/dev/full"}},
        {"ZRconvert", {"-d", in, "/dev/full"}},
        {"ZRstats", {"-o", "/dev/full", in}},
        {"ZRpaste", {"-o", "/dev/full", in, in}},
        {"ZRarith", {"-a", in, in, "/dev/full"}},
        {"ZRtac", {"-o", "/dev/full", in}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildResult r = run_program(c.program, c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, ENOSPC);
        EXPECT_NE(r.err.find("OS Error: No space left on device in "), std::string::npos)
            << r.err;
    }
    // The same device as standard output, where each writes without -o.
    const struct {
        const char* program;
        std::vector<std::string> args;
    } to_stdout[] = {
        {"ZRconvert", {in}},
        {"ZRconvert", {"-d", in, "-"}},
        {"ZRstats", {in}},
        {"ZRpaste", {in, in}},
        {"ZRarith", {"-a", in, in, "-"}},
        {"ZRtac", {in}},
    };
    for (const auto& c : to_stdout) {
        SCOPED_TRACE(std::string(c.program) + " to standard output");
        const std::string path = program_path(c.program);
        ChildResult r = run_in_child([&] {
            int fd = open("/dev/full", O_WRONLY);
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(250);
            close(fd);
            exec_program(path, path, c.args);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, ENOSPC);
        EXPECT_NE(r.err.find("OS Error: No space left on device in "), std::string::npos)
            << r.err;
    }
}

TEST(UtilityConventions, OutputThatIsAnInputIsRefused)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1}), {{0, 1}, {1, 2}});
    std::string before = read_file(in);
    // Other names of the same file: a path through "." , a symbolic link and
    // a hard link.
    const std::string link = dir.file("link.dat"), hard = dir.file("hard.dat");
    ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
    for (const std::string& same : {dir.path + "/./in.dat", link, hard}) {
        const struct {
            const char* program;
            std::vector<std::string> args;
            const char* function;
            bool from_stdin;  // the input is standard input, redirected from the file
        } cases[] = {
            {"ZRconvert", {"-d", in, same}, "convert", false},
            {"ZRconvert", {"-d", "-", same}, "convert", true},
            {"ZRstats", {"-o", same, in}, "zrstats", false},
            {"ZRstats", {"-o", same}, "zrstats", true},
            {"ZRpaste", {"-o", same, in}, "paste", false},
            {"ZRpaste", {"-o", same}, "paste", true},
            {"ZRarith", {"-a", in, in, same}, "zrarith", false},
            {"ZRarith", {"-a", "-", "-", same}, "zrarith", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.program) + " writing to " + same +
                         (c.from_stdin ? " from standard input" : ""));
            ChildResult r = run_program(c.program, c.args, c.from_stdin ? in : "");
            EXPECT_EQ(r.status, EINVAL);
            EXPECT_EQ(r.err, std::string("Zoravy Error: Output file is also an input in ") +
                                 c.function + "().  [" + same + "]\n");
            EXPECT_EQ(read_file(in), before);
            // Nothing was written beside it either.
            EXPECT_FALSE(file_exists(in + ".tmp"));
        }
    }
}

// An output is written beside its name, to the name with ".tmp" added,
// until it is whole. An input of that name would be emptied before it is
// read and then take the output's name: refused before anything is written.
TEST(UtilityConventions, TemporaryFileThatIsAnInputIsRefused)
{
    TempDir dir;
    const std::string out = dir.file("out.dat"), temp = out + ".tmp",
                      col_temp = dir.file("col2.dat.tmp"), good = dir.file("good.dat");
    Rows rows;
    for (int i = 0; i < 3; i++)
        rows.push_back({(double)i, 1.0 + i});
    const zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1});
    write_data(good, hdr, rows);
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* function;
        std::string input;  // the input named as a temporary file
    } cases[] = {
        {"ZRconvert", {"-d", temp, out}, "convert", temp},
        {"ZRconvert", {"-p", dir.file("col%d.dat"), col_temp}, "convert", col_temp},
        {"ZRstats", {"-o", out, temp}, "zrstats", temp},
        {"ZRpaste", {"-o", out, good, temp}, "paste", temp},
        {"ZRpaste", {"-r", "-o", out, good, temp}, "paste", temp},
        {"ZRarith", {"-a", good, temp, out}, "zrarith", temp},
        {"ZRtac", {"-o", out, good, temp}, "tac", temp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + std::string(" ") + c.args[0]);
        write_data(c.input, hdr, rows);
        const std::string before = read_file(c.input);
        ChildResult r = run_program(c.program, c.args);
        EXPECT_EQ(r.status, EINVAL);
        EXPECT_EQ(r.err, std::string("Zoravy Error: Temporary file of the output is an input in ") +
                             c.function + "().  [" + c.input + "]\n");
        EXPECT_EQ(read_file(c.input), before);
        EXPECT_FALSE(file_exists(out));
        EXPECT_FALSE(file_exists(dir.file("col1.dat")));
        std::remove(c.input.c_str());
    }
}

// A utility that writes files, and the files it writes.
struct Writer {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
    bool summary;  // writes its output only once the input is read
};

// The utilities at work on a Text file of a few megabytes: every one that
// writes a file, ZRconvert also with one file per column.
std::vector<Writer> writers_in(const TempDir& dir)
{
    const std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    Rows rows;
    for (int i = 0; i < 30000; i++)
        rows.push_back({0.5 * i, 1.0 + 1e-3 * i, std::cos(0.01 * i), std::sin(0.01 * i)});
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1, 2, 3}), rows);
    return {
        {"ZRconvert", {"-t", "12", in, out}, {out}, false},
        {"ZRconvert",
         {"-p", dir.file("col%d.dat"), in},
         {dir.file("col1.dat"), dir.file("col2.dat"), dir.file("col3.dat"), dir.file("col4.dat")},
         false},
        {"ZRstats", {"-o", out, in}, {out}, true},
        {"ZRpaste", {"-o", out, in, in}, {out}, false},
        {"ZRarith", {"-a", in, in, out}, {out}, false},
        {"ZRtac", {"-o", out, in}, {out}, false},
    };
}

std::set<std::string> folder_entries(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// An output named through symbolic links into another folder replaces the
// file at the end of the chain, each link read from the folder that holds
// it; the links stay, and no temporary file is left in either folder. The
// output is named with its folder and, from the link's own folder, without.
TEST(UtilityConventions, AnOutputThroughLinksIntoAnotherFolderReplacesTheTarget)
{
    TempDir dir;
    const std::string in = dir.file("in.dat"), a = dir.file("a"), b = dir.file("b");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1}), {{0, 1}, {1, 2}, {2, 4}});
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link in dir, its text
        bool target_exists;
    } shapes[] = {
        {"relative, target there", {{"a/l.dat", "../b/t.dat"}}, true},
        {"relative, no target yet", {{"a/l.dat", "../b/t.dat"}}, false},
        {"absolute, no target yet", {{"a/l.dat", b + "/t.dat"}}, false},
        {"chain through the link's folder",
         {{"a/l.dat", "m.dat"}, {"a/m.dat", "../b/t.dat"}}, false},
        {"chain through the target's folder",
         {{"a/l.dat", "../b/m.dat"}, {"b/m.dat", "t.dat"}}, true},
    };
    const struct {
        const char* program;
        std::vector<std::string> before;  // arguments before the output
        std::vector<std::string> after;
        bool output_flag;  // -o before the output
    } writers[] = {
        {"ZRconvert", {"-t", "8", in}, {}, false},
        {"ZRtac", {}, {in}, true},
    };
    for (const auto& w : writers) {
        // What the program writes to a plain file.
        const std::string plain = dir.file("plain.dat");
        std::vector<std::string> args = w.before;
        if (w.output_flag)
            args.push_back("-o");
        args.push_back(plain);
        args.insert(args.end(), w.after.begin(), w.after.end());
        ASSERT_EQ(run_program(w.program, args).status, 0);
        const std::string expected = read_file(plain);
        std::remove(plain.c_str());
        for (const auto& shape : shapes)
            for (bool from_link_folder : {false, true}) {
                SCOPED_TRACE(std::string(w.program) + ", " + shape.name +
                             (from_link_folder ? ", named from its folder" : ""));
                ASSERT_EQ(system(("rm -rf '" + a + "' '" + b + "'").c_str()), 0);
                ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
                ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
                for (const auto& l : shape.links)
                    ASSERT_EQ(symlink(l.second.c_str(), dir.file(l.first.c_str()).c_str()), 0);
                if (shape.target_exists)
                    write_file(b + "/t.dat", "old\n");
                std::vector<std::string> argv = w.before;
                if (w.output_flag)
                    argv.push_back("-o");
                argv.push_back(from_link_folder ? "l.dat" : a + "/l.dat");
                argv.insert(argv.end(), w.after.begin(), w.after.end());
                const std::string path = program_path(w.program);
                ChildResult r = run_in_child([&] {
                    if (from_link_folder && chdir(a.c_str()) != 0)
                        _exit(250);
                    exec_program(path, path, argv);
                });
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(read_file(b + "/t.dat"), expected);
                for (const auto& l : shape.links) {
                    char text[4096];
                    ssize_t n = readlink(dir.file(l.first.c_str()).c_str(), text, sizeof text);
                    ASSERT_GT(n, 0) << l.first << " is no longer a link";
                    EXPECT_EQ(std::string(text, (size_t)n), l.second);
                }
                std::set<std::string> in_a, in_b = {"t.dat"};
                for (const auto& l : shape.links)
                    (l.first[0] == 'a' ? in_a : in_b).insert(l.first.substr(2));
                EXPECT_EQ(folder_entries(a), in_a);
                EXPECT_EQ(folder_entries(b), in_b);
            }
    }
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Starts a utility as a shell at a terminal starts it: the stop signals at
// their default actions (a test run in the background inherits SIGINT
// ignored), but for one left ignored as nohup leaves SIGHUP. Its standard
// error goes to err_file.
pid_t start_utility(const Writer& w, const std::string& err_file, int ignored)
{
    const std::string path = program_path(w.program);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, sig == ignored ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0)
            _exit(250);
        // A utility that never ends fails the test instead of holding it.
        alarm(120);
        exec_program(path, path, w.args);
    }
    return pid;
}

// Stops the utility once the temporary file holds at least `from` bytes
// and still fewer than `whole`, the size of the finished output: the
// utility is then in the middle of its output, before any output takes its
// name. False, with the utility ended, when it got past that moment first.
bool stop_mid_output(pid_t pid, const std::string& temp, off_t from, off_t whole)
{
    for (;;) {
        struct stat st;
        int ws = 0;
        if (stat(temp.c_str(), &st) == 0 && st.st_size >= from) {
            kill(pid, SIGSTOP);
            waitpid(pid, &ws, WUNTRACED);
            if (!WIFSTOPPED(ws))
                return false;
            if (stat(temp.c_str(), &st) == 0 && st.st_size < whole)
                return true;
            kill(pid, SIGCONT);
            waitpid(pid, &ws, 0);
            return false;
        }
        if (waitpid(pid, &ws, WNOHANG) == pid)
            return false;
        std::this_thread::yield();
    }
}

// One run of a writer: an old file under each output name (or none), the
// utility stopped when its first output's temporary file reaches the part
// `moment` of the whole output (a summary: as soon as the file is there,
// while the input is read), given the signal and let go. A run that
// gets past that moment before it can be stopped shows nothing and is made
// again. The wait status, or -1 when no run was caught in the middle.
int interrupt(const Writer& w, const std::vector<off_t>& whole, double moment, int sig,
              bool old_files, int ignored, const std::string& err_file)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        for (const std::string& out : w.outputs) {
            std::remove((out + ".tmp").c_str());
            std::remove(out.c_str());
            if (old_files)
                write_file(out, "old " + base_name(out) + "\n");
        }
        pid_t pid = start_utility(w, err_file, ignored);
        off_t from = w.summary ? 0 : (off_t)(moment * whole[0]);
        if (!stop_mid_output(pid, w.outputs[0] + ".tmp", from, whole[0]))
            continue;
        kill(pid, sig);
        kill(pid, SIGCONT);
        int ws = 0;
        waitpid(pid, &ws, 0);
        return ws;
    }
    return -1;
}

// Each writer run to its end: the bytes of each output.
std::vector<std::vector<std::string>> whole_outputs(const std::vector<Writer>& writers)
{
    std::vector<std::vector<std::string>> bytes;
    for (const Writer& w : writers) {
        ChildResult r = run_program(w.program, w.args);
        EXPECT_EQ(r.status, 0) << r.err;
        bytes.emplace_back();
        for (const std::string& out : w.outputs) {
            bytes.back().push_back(read_file(out));
            std::remove(out.c_str());
        }
    }
    return bytes;
}

std::vector<off_t> sizes_of(const std::vector<std::string>& bytes)
{
    std::vector<off_t> sizes;
    for (const std::string& b : bytes)
        sizes.push_back((off_t)b.size());
    return sizes;
}

// SIGINT, SIGTERM and SIGHUP in the middle of an output end the utility as
// they always did, with the status of the signal, and leave each output
// name with its old file or none, and no temporary file. One that the
// utility was started with ignored stays ignored.
TEST(UtilityConventions, StopSignalsInTheMiddleOfAnOutputLeaveNoTemporaryFile)
{
    TempDir dir, logs;
    const std::string err_file = logs.file("stderr.txt");
    const std::vector<Writer> writers = writers_in(dir);
    const std::vector<std::vector<std::string>> whole = whole_outputs(writers);
    const struct {
        int sig;
        double moment;    // part of the output written when the signal comes
        bool old_files;   // the output names hold files before the run
        int ignored;      // signal ignored from the start
    } tries[] = {
        {SIGTERM, 0.0, false, 0}, {SIGTERM, 1.0 / 3, true, 0}, {SIGTERM, 2.0 / 3, true, 0},
        {SIGINT, 0.0, true, 0},   {SIGINT, 1.0 / 3, false, 0}, {SIGINT, 2.0 / 3, true, 0},
        {SIGHUP, 0.5, true, 0},   {SIGHUP, 0.5, true, SIGHUP},
    };
    for (size_t k = 0; k < writers.size(); k++) {
        const Writer& w = writers[k];
        for (const auto& t : tries) {
            SCOPED_TRACE(std::string(w.program) + " " + w.args[0] + ", " + strsignal(t.sig) +
                         (t.ignored ? " ignored" : "") + " at " + std::to_string(t.moment) +
                         (t.old_files ? ", old files" : ", no old files"));
            int ws = interrupt(w, sizes_of(whole[k]), t.moment, t.sig, t.old_files, t.ignored,
                               err_file);
            ASSERT_NE(ws, -1) << "the utility ended before it could be stopped";
            std::set<std::string> expected = {"in.dat"};
            if (t.ignored) {
                // It goes on to its end, and its outputs are whole.
                EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << read_file(err_file);
                for (size_t i = 0; i < w.outputs.size(); i++) {
                    EXPECT_EQ(read_file(w.outputs[i]), whole[k][i]) << w.outputs[i];
                    expected.insert(base_name(w.outputs[i]));
                }
            } else {
                EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == t.sig)
                    << "wait status " << ws << "; " << read_file(err_file);
                for (const std::string& out : w.outputs) {
                    if (t.old_files) {
                        EXPECT_EQ(read_file(out), "old " + base_name(out) + "\n");
                        expected.insert(base_name(out));
                    }
                }
            }
            EXPECT_EQ(folder_entries(dir.path), expected);
        }
        for (const std::string& out : w.outputs)
            std::remove(out.c_str());
    }
}

// A kill that cannot be caught leaves the temporary file beside each old
// file; the next run that writes the same names takes it over and leaves
// the new files alone.
TEST(UtilityConventions, KillLeavesATemporaryFileThatTheNextRunTakesOver)
{
    TempDir dir, logs;
    const std::string err_file = logs.file("stderr.txt");
    const std::vector<Writer> writers = writers_in(dir);
    const std::vector<std::vector<std::string>> whole = whole_outputs(writers);
    for (size_t k = 0; k < writers.size(); k++) {
        const Writer& w = writers[k];
        SCOPED_TRACE(std::string(w.program) + " " + w.args[0]);
        int ws = interrupt(w, sizes_of(whole[k]), 0.5, SIGKILL, true, 0, err_file);
        ASSERT_NE(ws, -1) << "the utility ended before it could be stopped";
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) << "wait status " << ws;
        for (const std::string& out : w.outputs) {
            EXPECT_EQ(read_file(out), "old " + base_name(out) + "\n");
            EXPECT_TRUE(file_exists(out + ".tmp")) << out;
        }
        ChildResult r = run_program(w.program, w.args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected = {"in.dat"};
        for (size_t i = 0; i < w.outputs.size(); i++) {
            EXPECT_EQ(read_file(w.outputs[i]), whole[k][i]) << w.outputs[i];
            expected.insert(base_name(w.outputs[i]));
        }
        EXPECT_EQ(folder_entries(dir.path), expected);
        for (const std::string& out : w.outputs)
            std::remove(out.c_str());
    }
}

// Under a file-size limit the write that passes it fails: the utility ends
// with its error line and the status of the error, and leaves neither a
// temporary file nor an output.
TEST(UtilityConventions, AFileSizeLimitIsAFailureThatLeavesNoTemporaryFile)
{
    const rlim_t LIMIT = 64 * 1024;
    TempDir dir;
    for (const Writer& w : writers_in(dir)) {
        if (w.summary)
            continue;  // a summary stays below the limit
        SCOPED_TRACE(std::string(w.program) + " " + w.args[0]);
        const std::set<std::string> before = folder_entries(dir.path);
        ChildResult r = run_in_child([&] {
            struct rlimit rl = {LIMIT, LIMIT};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
                _exit(250);
            exec_program(program_path(w.program), w.program, w.args);
        });
        EXPECT_FALSE(r.signaled) << "signal " << r.signal;
        EXPECT_EQ(r.status, EFBIG);
        EXPECT_NE(r.err.find("OS Error: File too large in "), std::string::npos) << r.err;
        EXPECT_EQ(folder_entries(dir.path), before);
    }
}

}  // namespace

namespace {

// The outputs of a utility that writes several (ZRconvert -p): when any
// open, sync or rename of theirs fails, the program ends with the error and
// every name holds a whole file, old or new, with no temporary file left;
// none is renamed before every one is synced. The outputs are written
// through the utilities' own functions in a child, where the failure is
// injected.
TEST(UtilityConventions, AFailureAtEachCallOfSeveralOutputsLeavesWholeFiles)
{
    TempDir dir;
    const std::vector<std::string> names = {dir.file("col1"), dir.file("col2"),
                                            dir.file("col3")};
    for (fail_call call : {FAIL_OPEN, FAIL_FSYNC, FAIL_RENAME}) {
        std::set<int> renewed_at_failure;  // how many files were new after each failure
        for (int nth = 1; nth <= 10; nth++) {
            SCOPED_TRACE("call kind " + std::to_string(call) + ", number " + std::to_string(nth));
            for (const std::string& name : names)
                write_file(name, "old " + base_name(name) + "\n");
            ChildResult r = run_in_child([&] {
                arm_fail_point(call, nth, EIO);
                FILE* fps[3];
                const char* given[3];
                for (int k = 0; k < 3; k++) {
                    given[k] = names[k].c_str();
                    fps[k] = util_open_output(given[k]);
                    std::fprintf(fps[k], "new %s\n", base_name(names[k]).c_str());
                }
                util_close_outputs(fps, given, 3);
                _exit(0);
            });
            std::set<std::string> expected;
            int renewed = 0;
            for (const std::string& name : names) {
                const std::string left = read_file(name);
                EXPECT_TRUE(left == "old " + base_name(name) + "\n" ||
                            left == "new " + base_name(name) + "\n")
                    << left;
                renewed += left[0] == 'n';
                expected.insert(base_name(name));
            }
            EXPECT_EQ(folder_entries(dir.path), expected);
            if (r.status == 0) {
                EXPECT_EQ(renewed, 3);
                break;
            }
            EXPECT_EQ(r.status, EIO) << r.err;
            renewed_at_failure.insert(renewed);
        }
        // Every temporary file is made and synced before any takes its name;
        // the folder is synced once all have, so that the new names last.
        if (call == FAIL_RENAME) {
            EXPECT_FALSE(renewed_at_failure.empty());
        } else {
            EXPECT_TRUE(renewed_at_failure.count(0)) << "a failure before the renames";
            EXPECT_TRUE(renewed_at_failure.count(3)) << "a failure of the folder after them";
            EXPECT_FALSE(renewed_at_failure.count(1) || renewed_at_failure.count(2));
        }
    }
}

// A utility that writes to a pipe without a reader waits in its open with
// the stop signals free: SIGTERM ends it at once, and the folder keeps what
// it held.
TEST(UtilityConventions, AStopSignalEndsTheWaitForAPipesReader)
{
    TempDir dir;
    write_data(dir.file("in.dat"), make_header(ZRV_OUTPUT, ZRV_TEXT, ZRV_BODYCENTRIC, {COL_TIME}),
               {{1.0}, {2.0}});
    ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
    const std::set<std::string> before = folder_entries(dir.path);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(30);
        exec_program(program_path("ZRconvert"), "ZRconvert",
                     {dir.file("in.dat"), dir.file("out.fifo")});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << "wait status " << ws;
    EXPECT_EQ(folder_entries(dir.path), before);
}

// What stands at an output's temporary name is removed, never written
// through (a second name of another file stays that file's), and a name of
// the file that standard output or standard error appends to is written
// there, after what the file held.
TEST(UtilityConventions, TemporaryNamesAreMadeNewAndStandardOutputIsAppendedTo)
{
    TempDir dir;
    write_data(dir.file("in.dat"), make_header(ZRV_OUTPUT, ZRV_TEXT, ZRV_BODYCENTRIC, {COL_TIME}),
               {{1.0}, {2.0}});
    ChildResult plain = run_program("ZRconvert", {"-t", "3", dir.file("in.dat")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    write_file(dir.file("keep.txt"), "kept\n");
    ASSERT_EQ(link(dir.file("keep.txt").c_str(), dir.file("out.dat.tmp").c_str()), 0);
    ChildResult r = run_program("ZRconvert", {"-t", "3", dir.file("in.dat"), dir.file("out.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("keep.txt")), "kept\n");
    EXPECT_EQ(read_file(dir.file("out.dat")), plain.out);
    EXPECT_FALSE(file_exists(dir.file("out.dat.tmp")));

    for (int fd : {1, 2}) {
        const std::string name = fd == 1 ? "/dev/stdout" : "/dev/stderr";
        SCOPED_TRACE(name);
        write_file(dir.file("summary.txt"), "1\n2\n");
        r = run_in_child([&] {
            int out = open(dir.file("summary.txt").c_str(), O_WRONLY | O_APPEND);
            if (out < 0 || dup2(out, fd) < 0)
                _exit(250);
            exec_program(program_path("ZRconvert"), "ZRconvert",
                         {"-t", "3", dir.file("in.dat"), name});
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("summary.txt")), "1\n2\n" + plain.out);
    }
}

}  // namespace
