// The five utilities on data files that a damaged disk, a hand edit or a
// careless user makes: a value that is no number, a header width no file
// holds, a column code outside the table, a file without records. Every row
// gives the status and the whole of standard error; every input is the same
// byte for byte afterwards, and every output is a data file that ZRstats
// reads.
#include "utility_runs.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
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
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a[0] == '@' ? dir.file(a.c_str() + 1) : a);
        ChildResult r = run_bounded(c.program, args);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        for (const auto& in : inputs)
            EXPECT_EQ(read_file(dir.file(in.first.c_str())), in.second) << in.first;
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

}  // namespace
