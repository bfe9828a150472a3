// What every utility shares: the version banner on -v, the exact usage text
// on -h and on unknown options, the program name in it, the statuses, the
// report of an input that does not exist, write failures on a full device and
// the refusal to write over an input, or over the file that holds an output
// until it is whole.
#include "utility_runs.h"

#include <gtest/gtest.h>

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

}  // namespace
