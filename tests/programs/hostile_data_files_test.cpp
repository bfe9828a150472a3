// The five utilities on data files that a damaged disk, a hand edit or a
// careless user makes: a value that is no number, a header width no file
// holds, a column code outside the table, a file without records. Every row
// gives the status and the whole of standard error; every input is the same
// byte for byte afterwards, and every output is a data file that ZRstats
// reads.
#include "utility_runs.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/resource.h>

namespace {

// A Text Output file of columns Time, x1, x2 with records at t = 0 .. 10.
std::string output_file(const std::string& width_field = "10",
                        const std::string& codes = "0  1  2  ", int bad_record = -1)
{
    std::string text = "462639 200 1 1 100 1\n0 1 1 3 " + width_field + "\n" + codes +
                       "\n#\n# Zoravy body-specific file (Barycentric coordinates).\n#\n";
    for (int i = 0; i < 11; i++) {
        char row[64];
        std::snprintf(row, sizeof row, " %d %g %g\n", i, 0.5 * i + 1, 0.25 * i - 2);
        text += i == bad_record ? std::string(" 3 1.2.3 -1.25\n") : std::string(row);
    }
    return text;
}

// Runs a utility with at most 10 MB per file written and 20 s of time, so
// that a width that asks for gigabytes of digits cannot fill the disk.
ChildResult run_bounded(const char* program, const std::vector<std::string>& args)
{
    const std::string path = program_path(program);
    return run_in_child([&] {
        struct rlimit size = {10 << 20, 10 << 20};
        setrlimit(RLIMIT_FSIZE, &size);
        alarm(20);
        exec_program(path, path, args);
    });
}

// Runs a utility as run_bounded does, "@x" in args standing for the file x
// in the folder.
ChildResult run_on_files(const TempDir& dir, const char* program,
                         const std::vector<std::string>& args)
{
    std::vector<std::string> expanded;
    for (const std::string& a : args)
        expanded.push_back(a[0] == '@' ? dir.file(a.c_str() + 1) : a);
    return run_bounded(program, expanded);
}

// Each file of the folder holds the text it was given, byte for byte.
void expect_unchanged(const TempDir& dir, const std::map<std::string, std::string>& files)
{
    for (const auto& f : files)
        EXPECT_EQ(read_file(dir.file(f.first.c_str())), f.second) << f.first;
}

TEST(HostileDataFiles, RefusedOrReadUnderOneRule)
{
    TempDir dir;
    zrv_header empty_hdr = make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1, COL_V1}, 10.0, 2.0, 3.0);
    std::string header_only;
    {
        const std::string name = dir.file("hdr_only.dat");
        write_data(name, empty_hdr, {});
        header_only = read_file(name);
    }
    // Record 4 of 11 holds 1.2.3; the widths of 2^31 - 1 and 1e7 digits; a
    // column code of three digits; a Float file whose values are 8 bytes.
    const std::map<std::string, std::string> inputs = {
        {"good.dat", output_file()},
        {"bad.dat", output_file("10", "0  1  2  ", 4)},
        {"wide.dat", output_file("2147483647")},
        {"wide7.dat", output_file("10000000")},
        {"code100.dat", output_file("10", "0  100 2  ")},
        {"below.dat", output_file("10", "0  -2 2  ")},
        {"hdr_only.dat", header_only},
        {"float8.dat", "462639 210 1 1 100 1\n0 1 1 1 8\n1  \n"},
    };
    const std::string bad = dir.file("bad.dat"), code100 = dir.file("code100.dat"),
                      out = dir.file("out.dat");
    const std::string bad_number =
        "OS Error: Invalid argument in read_dataline().  [" + bad + "]\n";
    const std::string bad_code = "OS Error: Invalid argument in read_header().  [" + code100 + "]\n";
    const Rows good_rows = [] {
        Rows r;
        for (int i = 0; i < 11; i++)
            r.push_back({(double)i, 0.5 * i + 1, 0.25 * i - 2});
        return r;
    }();

    // What the output must hold (when the row names one).
    using Check = std::function<void(const DataFile&)>;
    const Check text_of_20_digits = [&](const DataFile& f) {
        EXPECT_EQ(f.hdr.format, ZRV_TEXT);
        EXPECT_EQ(f.hdr.width, 20);
    };
    const Check same_records_of_20_digits = [&](const DataFile& f) {
        text_of_20_digits(f);
        EXPECT_EQ(f.rows, good_rows);
    };
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> args;  // "@x" stands for the file x in the folder
        int status;
        std::string err;
        Check output;  // null: no output file at all
    };
    const Case cases[] = {
        // A value that is no number: ZRtac refuses the file, as the other
        // utilities do, before it writes anything.
        {"ZRtac over its own input", "ZRtac", {"-o", "@bad.dat", "@bad.dat"}, EINVAL, bad_number,
         nullptr},
        {"ZRtac", "ZRtac", {"-o", "@out.dat", "@bad.dat"}, EINVAL, bad_number, nullptr},
        {"ZRtac after a good file", "ZRtac", {"-o", "@out.dat", "@good.dat", "@bad.dat"}, EINVAL,
         bad_number, nullptr},
        // Widths no file holds: read as the 20 digits every Text header and
        // record is written with.
        {"ZRconvert, width 2^31 - 1", "ZRconvert", {"@wide.dat", "@out.dat"}, 0, "",
         same_records_of_20_digits},
        {"ZRconvert, width 1e7", "ZRconvert", {"@wide7.dat", "@out.dat"}, 0, "",
         same_records_of_20_digits},
        {"ZRtac -o, width 2^31 - 1", "ZRtac", {"-o", "@out.dat", "@wide.dat"}, 0, "",
         [&](const DataFile& f) {
             text_of_20_digits(f);
             EXPECT_EQ(f.hdr.t0, 10.0);
             EXPECT_EQ(f.hdr.h, -1.0);
             EXPECT_EQ(f.rows.size(), 11u);
         }},
        {"ZRarith -a, width 2^31 - 1", "ZRarith", {"-a", "@wide.dat", "@good.dat", "@out.dat"}, 0,
         "",
         [&](const DataFile& f) {
             text_of_20_digits(f);
             ASSERT_EQ(f.rows.size(), 11u);
             EXPECT_EQ(f.rows[10], (std::vector<double>{20, 12, 1}));
         }},
        {"ZRpaste -o, width 2^31 - 1", "ZRpaste", {"-o", "@out.dat", "@wide.dat", "@good.dat"}, 0,
         "",
         [&](const DataFile& f) {
             text_of_20_digits(f);
             EXPECT_EQ(f.hdr.ncols, 6);
             EXPECT_EQ(f.rows.size(), 11u);
         }},
        {"ZRconvert -t 2^31 - 1", "ZRconvert", {"-t", "2147483647", "@good.dat", "@out.dat"}, 0,
         "", same_records_of_20_digits},
        {"a Float file of 8-byte values", "ZRstats", {"@float8.dat"}, EINVAL,
         "OS Error: Invalid argument in read_header().  [" + dir.file("float8.dat") + "]\n",
         nullptr},
        // Column codes outside the table: refused where the header is read.
        {"ZRconvert, code 100", "ZRconvert", {"@code100.dat", "@out.dat"}, EINVAL, bad_code,
         nullptr},
        {"ZRtac, code 100", "ZRtac", {"-o", "@out.dat", "@code100.dat"}, EINVAL, bad_code, nullptr},
        {"ZRarith, code 100", "ZRarith", {"-a", "@code100.dat", "@good.dat", "@out.dat"}, EINVAL,
         bad_code, nullptr},
        {"ZRpaste, code 100", "ZRpaste", {"-o", "@out.dat", "@code100.dat"}, EINVAL, bad_code,
         nullptr},
        {"ZRstats, code 100", "ZRstats", {"-o", "@out.dat", "@code100.dat"}, EINVAL, bad_code,
         nullptr},
        {"ZRstats, code -2", "ZRstats", {"@below.dat"}, EINVAL,
         "OS Error: Invalid argument in read_header().  [" + dir.file("below.dat") + "]\n",
         nullptr},
        // Files without records.
        {"ZRconvert -t 6 of a header", "ZRconvert", {"-t", "6", "@hdr_only.dat", "@out.dat"}, 0,
         "",
         [&](const DataFile& f) {
             EXPECT_EQ(f.hdr.format, ZRV_TEXT);
             EXPECT_EQ(f.hdr.width, 6);
             EXPECT_EQ(f.hdr.t0, 10.0);
             EXPECT_EQ(f.hdr.ncols, 2);
             EXPECT_TRUE(f.rows.empty());
         }},
        {"ZRtac of a header", "ZRtac", {"-o", "@out.dat", "@hdr_only.dat"}, 0, "",
         [&](const DataFile& f) {
             // No last record to start from: the start stays, time runs back.
             EXPECT_EQ(f.hdr.t0, 10.0);
             EXPECT_EQ(f.hdr.h, -2.0);
             EXPECT_EQ(f.hdr.interval, 3.0);
             EXPECT_TRUE(f.rows.empty());
         }},
        {"ZRstats of a header", "ZRstats", {"-o", "@out.dat", "@hdr_only.dat"}, 0,
         "Warning: " + dir.file("hdr_only.dat") + " has no records.\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& in : inputs)
            write_file(dir.file(in.first.c_str()), in.second);
        std::remove(out.c_str());
        ChildResult r = run_on_files(dir, c.program, c.args);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        expect_unchanged(dir, inputs);
        if (c.output) {
            DataFile f = read_data(out);
            ASSERT_EQ(f.rc, 0);
            EXPECT_TRUE(f.clean_end);
            c.output(f);
            ChildResult stats = run_bounded("ZRstats", {out});
            EXPECT_TRUE(stats.exited && stats.status == 0) << stats.err;
        } else if (std::string(c.program) != "ZRstats" || c.status != 0) {
            EXPECT_FALSE(file_exists(out));
        }
    }
    // The summary of the file without records says so and stops there.
    ChildResult r = run_bounded("ZRstats", {dir.file("hdr_only.dat")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("tfinal"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("mean"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nrec   =  0\n\ndata1  =  x1\ndata2  =  v1\n"), std::string::npos)
        << r.out;
}

// The names in a folder.
std::set<std::string> folder_names(const std::string& path)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
        names.insert(e.path().filename().string());
    return names;
}

// A value that is no number in the middle of an input: the utilities that
// write as they read have written the header and the records before it when
// they find it. Every output then stays as it was, absent or the old file
// byte for byte, and no temporary file is left beside it; an output that
// comes out whole replaces the old file.
TEST(HostileDataFiles, RefusalMidFileLeavesEveryOutputAsItWas)
{
    TempDir dir;
    const std::map<std::string, std::string> inputs = {
        {"good.dat", output_file()},
        {"bad.dat", output_file("10", "0  1  2  ", 4)},
    };
    const std::string bad_number =
        "OS Error: Invalid argument in read_dataline().  [" + dir.file("bad.dat") + "]\n";
    // The file each output held before the run, when it was there.
    const std::string old_output = output_file("6");
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> args;   // "@x" stands for the file x in the folder
        std::vector<std::string> outputs;
        int status;
        size_t records;  // of each output, on success
    };
    const Case cases[] = {
        {"ZRconvert", "ZRconvert", {"@bad.dat", "@out.dat"}, {"out.dat"}, EINVAL, 0},
        {"ZRconvert -d", "ZRconvert", {"-d", "@bad.dat", "@out.dat"}, {"out.dat"}, EINVAL, 0},
        {"ZRconvert -s", "ZRconvert", {"-s", "@bad.dat", "@out.dat"}, {"out.dat"}, EINVAL, 0},
        {"ZRconvert -T 8 -c 2", "ZRconvert", {"-T", "8", "-c", "2", "@bad.dat", "@out.dat"},
         {"out.dat"}, EINVAL, 0},
        {"ZRconvert -p", "ZRconvert", {"-p", "@col%d.dat", "@bad.dat"},
         {"col1.dat", "col2.dat", "col3.dat"}, EINVAL, 0},
        {"ZRpaste -o", "ZRpaste", {"-o", "@out.dat", "@good.dat", "@bad.dat"}, {"out.dat"},
         EINVAL, 0},
        {"ZRpaste -r", "ZRpaste", {"-r", "-o", "@out.dat", "@good.dat", "@bad.dat"},
         {"out.dat"}, EINVAL, 0},
        {"ZRarith -s", "ZRarith", {"-s", "@good.dat", "@bad.dat", "@out.dat"}, {"out.dat"},
         EINVAL, 0},
        {"ZRstats -o", "ZRstats", {"-o", "@out.dat", "@bad.dat"}, {"out.dat"}, EINVAL, 0},
        {"ZRtac -o", "ZRtac", {"-o", "@out.dat", "@bad.dat"}, {"out.dat"}, EINVAL, 0},
        // Whole outputs take the place of the old files.
        {"ZRconvert, whole", "ZRconvert", {"-d", "@good.dat", "@out.dat"}, {"out.dat"}, 0, 11},
        {"ZRconvert -p, whole", "ZRconvert", {"-p", "@col%d.dat", "@good.dat"},
         {"col1.dat", "col2.dat", "col3.dat"}, 0, 11},
        {"ZRpaste -r, whole", "ZRpaste", {"-r", "-o", "@out.dat", "@good.dat", "@good.dat"},
         {"out.dat"}, 0, 22},
        {"ZRarith -a, whole", "ZRarith", {"-a", "@good.dat", "@good.dat", "@out.dat"},
         {"out.dat"}, 0, 11},
    };
    for (const Case& c : cases) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existed ? ", over an old file" : ", new"));
            std::filesystem::remove_all(dir.path);
            std::filesystem::create_directory(dir.path);
            for (const auto& in : inputs)
                write_file(dir.file(in.first.c_str()), in.second);
            if (existed)
                for (const std::string& o : c.outputs)
                    write_file(dir.file(o.c_str()), old_output);
            const std::set<std::string> before = folder_names(dir.path);
            ChildResult r = run_on_files(dir, c.program, c.args);
            ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
            EXPECT_EQ(r.status, c.status);
            expect_unchanged(dir, inputs);
            std::set<std::string> expected = before;
            for (const std::string& o : c.outputs) {
                const std::string name = dir.file(o.c_str());
                if (c.status != 0) {
                    EXPECT_EQ(file_exists(name), existed) << o;
                    if (existed) {
                        EXPECT_EQ(read_file(name), old_output) << o;
                    }
                    continue;
                }
                expected.insert(o);
                DataFile f = read_data(name);
                ASSERT_EQ(f.rc, 0) << o;
                EXPECT_TRUE(f.clean_end) << o;
                EXPECT_EQ(f.rows.size(), c.records) << o;
                ChildResult stats = run_bounded("ZRstats", {name});
                EXPECT_TRUE(stats.exited && stats.status == 0) << o << ": " << stats.err;
            }
            if (c.status != 0)
                EXPECT_EQ(r.err, bad_number);
            else
                EXPECT_EQ(r.err, "");
            // No temporary file, nothing else.
            EXPECT_EQ(folder_names(dir.path), expected);
        }
    }
}

}  // namespace
