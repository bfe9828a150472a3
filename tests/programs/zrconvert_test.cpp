// ZRconvert end to end: forms and precisions, the Energy file's time column,
// column selection, time window and thinning, unit rescaling, per-column
// files, SmartFloat references, and the refusals of bad options and inputs.
#include "utility_runs.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

Rows time_rows(int n, double t0, double step)
{
    Rows rows;
    for (int i = 0; i < n; i++)
        rows.push_back({t0 + i * step, 1.0 + i, -0.5 * i});
    return rows;
}

// Lines of a Text file that are records (not header or comment lines).
std::vector<std::string> record_lines(const std::string& text, int header_lines)
{
    std::vector<std::string> lines;
    size_t at = 0;
    int n = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at + 1);
        if (n++ >= header_lines && line[0] != '#')
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(ZRconvert, FloatEnergyFileToTextGainsATimeColumn)
{
    TempDir dir;
    std::string in = dir.file("energy.dat"), out = dir.file("out.dat");
    Rows rows = {{1e-12, -2e-13, 0.0, 3.5e-14}, {2e-12, -4e-13, 1e-15, 7e-14}};
    write_data(in, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1, -1, -1}, 10.0, 0.5, 4.0, 4,
                               {-0.5, 0.1, 0.2, 0.3}),
               rows);
    ChildResult r = run_program("ZRconvert", {"-t", "12", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.format, ZRV_TEXT);
    EXPECT_EQ(f.hdr.ncols, 5);
    EXPECT_EQ(f.hdr.width, 8);  // Energy Text files are written with 8 digits
    EXPECT_EQ(std::vector<double>(f.hdr.refs, f.hdr.refs + 5),
              (std::vector<double>{0, -0.5, 0.1, 0.2, 0.3}));
    // The Energy row, with the time from the header (10 + k x 0.5 x 4).
    std::vector<std::string> lines = record_lines(read_file(out), 3);
    ASSERT_EQ(lines.size(), 2u);
    for (int k = 0; k < 2; k++) {
        char expected[128];
        std::snprintf(expected, sizeof expected, "%17.15g  %13.6e %13.6e %13.6e %13.6e\n",
                      10.0 + 2.0 * k, (double)(float)rows[k][0], (double)(float)rows[k][1],
                      (double)(float)rows[k][2], (double)(float)rows[k][3]);
        EXPECT_EQ(lines[k], expected);
    }

    // Fewer than the four columns kept: no time column.
    for (const char* kept : {"1,2,3", "2,4", "3"}) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(run_program("ZRconvert", {"-t", "12", "-c", kept, in, out}).status, 0);
        EXPECT_EQ(read_data(out).hdr.ncols, (int32_t)(std::strlen(kept) + 1) / 2);
    }
    r = run_program("ZRconvert", {"-t", "12", "-c", "2", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    f = read_data(out);
    EXPECT_EQ(f.hdr.ncols, 1);
    auto eight_digits = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "% .8g", (double)(float)v);
        return std::strtod(text, nullptr);
    };
    EXPECT_EQ(f.rows, (Rows{{eight_digits(rows[0][1])}, {eight_digits(rows[1][1])}}));
}

TEST(ZRconvert, TextEnergyFileToBinaryLosesItsTimeColumn)
{
    TempDir dir;
    std::string in = dir.file("energy.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_ENERGY, ZRV_TEXT, 0, {0, -1, -1, -1, -1}, 0, 1, 1, 8,
                               {0, -0.5, 0.1, 0.2, 0.3}),
               {{0, 1e-12, 2e-12, 3e-12, 4e-12}, {1, 5e-12, 6e-12, 7e-12, 8e-12}});
    ASSERT_EQ(run_program("ZRconvert", {"-d", in, out}).status, 0);
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.ncols, 4);
    EXPECT_EQ(std::vector<double>(f.hdr.refs, f.hdr.refs + 4),
              (std::vector<double>{-0.5, 0.1, 0.2, 0.3}));
    EXPECT_EQ(f.rows, (Rows{{1e-12, 2e-12, 3e-12, 4e-12}, {5e-12, 6e-12, 7e-12, 8e-12}}));

    // -T on an Energy file acts as -t: the file keeps its five columns.
    ASSERT_EQ(run_program("ZRconvert", {"-T", "9", in, out}).status, 0);
    EXPECT_EQ(read_data(out).hdr.ncols, 5);
}

TEST(ZRconvert, ColumnSelection)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1, COL_V1}),
               time_rows(3, 0, 1));
    ChildResult r = run_program("ZRconvert", {"-c", "3,1", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.ncols, 2);
    EXPECT_EQ(f.hdr.cols[0], COL_TIME);
    EXPECT_EQ(f.hdr.cols[1], COL_V1);
    EXPECT_EQ(f.rows, (Rows{{0, 0}, {1, -0.5}, {2, -1}}));

    // -c given twice adds to the selection.
    ASSERT_EQ(run_program("ZRconvert", {"-c", "2", "-c", "1", in, out}).status, 0);
    EXPECT_EQ(read_data(out).rows, (Rows{{0, 1}, {1, 2}, {2, 3}}));

    for (const char* bad : {"0", "33", "1,,2", "x", "2,"}) {
        SCOPED_TRACE(bad);
        r = run_program("ZRconvert", {"-c", bad, in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\nUsage:  "), std::string::npos);
    }
    r = run_program("ZRconvert", {"-c", "1,4", in, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "Zoravy Error: Selected column not in file in convert().  [" + in + "]\n");
}

// The window keeps records with tbegin <= t <= tend; -r keeps its first
// record and every ratio-th after it. The header's times are the records'.
TEST(ZRconvert, WindowAndThinning)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1, COL_V1}, 0.0, 0.5,
                               2.0),
               time_rows(20, 0, 1));
    const struct {
        std::vector<std::string> args;
        std::vector<double> times;
    } cases[] = {
        {{"-b", "2.5", "-e", "15", "-r", "3"}, {3, 6, 9, 12, 15}},
        {{"-b", "1.5", "-r", "3"}, {2, 5, 8, 11, 14, 17}},
        {{"-e", "4", "-r", "0"}, {0, 1, 2, 3, 4}},
        {{"-b", "4", "-e", "4"}, {4}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(in);
        args.push_back(out);
        SCOPED_TRACE(c.args[1]);
        ASSERT_EQ(run_program("ZRconvert", args).status, 0);
        DataFile f = read_data(out);
        ASSERT_EQ(f.rows.size(), c.times.size());
        for (size_t k = 0; k < f.rows.size(); k++) {
            EXPECT_EQ(f.rows[k][0], c.times[k]);
            EXPECT_EQ(f.hdr.t0 + k * f.hdr.h * f.hdr.interval, c.times[k]);
        }
    }
    // No record in the window: a header alone, its start moved onto the
    // first time of the record grid in the window (steps of 1 here).
    for (double begin : {100.0, 100.25}) {
        SCOPED_TRACE(begin);
        ASSERT_EQ(run_program("ZRconvert", {"-b", std::to_string(begin), in, out}).status, 0);
        DataFile f = read_data(out);
        EXPECT_EQ(f.rc, 0);
        EXPECT_TRUE(f.rows.empty());
        EXPECT_EQ(f.hdr.t0, std::ceil(begin));
    }
}

TEST(ZRconvert, UnitRescaling)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1, COL_V1}, 730.5,
                                 36.525, 1.0);
    write_data(in, hdr, {{730.5, 2.0, 0.01}, {767.025, 2.5, 0.02}});
    ChildResult r = run_program("ZRconvert", {"-x", "Time/365.25", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    EXPECT_DOUBLE_EQ(f.hdr.t0, 2.0);
    EXPECT_DOUBLE_EQ(f.hdr.h, 0.1);
    EXPECT_DOUBLE_EQ(f.hdr.G, hdr.G * 365.25 * 365.25);
    EXPECT_DOUBLE_EQ(f.hdr.c, hdr.c * 365.25);
    EXPECT_EQ(f.hdr.m0, hdr.m0);
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(f.rows[0][0], 2.0);
    EXPECT_DOUBLE_EQ(f.rows[1][0], 2.1);
    EXPECT_EQ(f.rows[0][1], 2.0);
    EXPECT_DOUBLE_EQ(f.rows[0][2], 0.01 * 365.25);

    // Factors accumulate over several -x.
    ASSERT_EQ(run_program("ZRconvert", {"-x", "Length*2", "-x", "Length*3", "-x", "Mass/4",
                                        in, out}).status,
              0);
    f = read_data(out);
    EXPECT_EQ(f.rows[1][1], 15.0);
    EXPECT_EQ(f.rows[1][2], 0.12);
    EXPECT_EQ(f.hdr.m0, 0.25);
    EXPECT_DOUBLE_EQ(f.hdr.G, hdr.G * 216.0 * 4.0);

    for (const char* bad : {"Time/0", "Time/abc", "Time*", "Foo*2", "time*2", "Time+2"}) {
        SCOPED_TRACE(bad);
        r = run_program("ZRconvert", {"-x", bad, in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\nUsage:  "), std::string::npos);
    }
}

// The relative errors of an Energy file have no unit, its time column and
// its references have.
TEST(ZRconvert, EnergyFileUnits)
{
    TempDir dir;
    std::string in = dir.file("energy.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_ENERGY, ZRV_TEXT, 0, {0, -1, -1, -1, -1}, 0, 4, 1, 8,
                               {0, -0.5, 0.125, 0.25, 1.0}),
               {{0, 1e-12, 2e-12, 3e-12, 4e-12}, {4, 5e-12, 6e-12, 7e-12, 8e-12}});
    ChildResult r = run_program("ZRconvert", {"-x", "Time/2", "-x", "Mass*3", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.h, 2.0);
    // E = mass length^2 / time^2 = 12; L = mass length^2 / time = 6.
    EXPECT_EQ(std::vector<double>(f.hdr.refs, f.hdr.refs + 5),
              (std::vector<double>{0, -6, 0.75, 1.5, 6}));
    EXPECT_EQ(f.rows, (Rows{{0, 1e-12, 2e-12, 3e-12, 4e-12}, {2, 5e-12, 6e-12, 7e-12, 8e-12}}));

    // Which reference is E0 is unknown in an Energy file of two columns.
    ASSERT_EQ(run_program("ZRconvert", {"-c", "2,3", in, out}).status, 0);
    std::string partial = dir.file("partial.dat");
    write_file(partial, read_file(out));
    r = run_program("ZRconvert", {"-x", "Mass*3", partial, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err,
              "Zoravy Error: Cannot rescale a partial Energy file in convert().  [" + partial +
                  "]\n");
}

TEST(ZRconvert, PartitionIntoColumnFiles)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X1, COL_V1}, 0, 1, 1, 6),
               time_rows(4, 0, 1));
    std::string pattern = dir.path + "/col%02d.dat";
    ChildResult r = run_program("ZRconvert", {"-d", "-p", pattern, in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    Rows rows = time_rows(4, 0, 1);
    const int32_t codes[] = {COL_TIME, COL_X1, COL_V1};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        char name[32];
        std::snprintf(name, sizeof name, "col%02d.dat", k + 1);
        DataFile f = read_data(dir.file(name));
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.hdr.ncols, 1);
        EXPECT_EQ(f.hdr.cols[0], codes[k]);
        EXPECT_EQ(f.hdr.format, ZRV_DOUBLE);
        ASSERT_EQ(f.rows.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(f.rows[i][0], rows[i][k]);
    }
    EXPECT_EQ(read_file(dir.file("col04.dat")), "");
}

TEST(ZRconvert, PartitionPatternRefusals)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME}), {{0}});
    std::string long_pattern = std::string(4100, 'a') + "%d";
    const struct {
        std::string pattern;
        int status;
    } cases[] = {
        {"col%s.dat", EINVAL},  {"col%d%d.dat", EINVAL}, {"col.dat", EINVAL},
        {"col%%d.dat", EINVAL}, {"col%5%d.dat", EINVAL}, {"col%.2d.dat", EINVAL},
        {"col%ld.dat", EINVAL}, {long_pattern, ENAMETOOLONG},
        {"c%99999d", ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 20));
        ChildResult r = run_program("ZRconvert", {"-p", dir.path + "/" + c.pattern, in});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, std::string("OS Error: ") + std::strerror(c.status) +
                             " in check_spec().  [" + dir.path + "/" + c.pattern + "]\n");
    }
    // The longest pattern and the longest name are taken by the check (no
    // system makes a file of such a name, so opening it fails), one more
    // character of either is refused by it.
    const struct {
        const char* name;
        std::string pattern;
        bool checked;
    } limits[] = {
        {"4096 characters", std::string(4094, 'a') + "%d", false},
        {"4097 characters", std::string(4095, 'a') + "%d", true},
        {"names of 4096 characters", std::string(4090, 'a') + "%6d", false},
        {"names of 4097 characters", std::string(4090, 'a') + "%7d", true},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.name);
        ChildResult r = run_program("ZRconvert", {"-p", c.pattern, in});
        EXPECT_EQ(r.status, ENAMETOOLONG);
        EXPECT_EQ(r.err.find("check_spec") != std::string::npos, c.checked) << r.err;
    }
    // A pattern that names the input as its second file: refused before
    // any column file is made.
    std::string two = dir.file("f1.dat");
    write_data(dir.file("f2.dat"), make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X1}),
               {{0, 1}});
    ChildResult same = run_program("ZRconvert", {"-p", dir.path + "/f%d.dat", dir.file("f2.dat")});
    EXPECT_EQ(same.status, EINVAL);
    EXPECT_EQ(same.err, "Zoravy Error: Output file is also an input in convert().  [" +
                            dir.file("f2.dat") + "]\n");
    EXPECT_FALSE(file_exists(two)) << "a column file was left behind";
    ChildResult r = run_program("ZRconvert", {"-p", dir.path + "/c%d", in, dir.file("out")});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "Zoravy Error: Cannot specify both -p and output file.  [" +
                         dir.file("out") + "]\n");
    // Valid patterns with flags, width and a literal percent sign.
    for (const char* ok : {"a%%%-3d.x", "b%+05i", "c% d"}) {
        SCOPED_TRACE(ok);
        EXPECT_EQ(run_program("ZRconvert", {"-p", dir.path + "/" + ok, in}).status, 0);
    }
    EXPECT_EQ(read_data(dir.file("a%1  .x")).rows, (Rows{{0}}));
    EXPECT_EQ(read_data(dir.file("b+0001")).rows, (Rows{{0}}));
    EXPECT_EQ(read_data(dir.file("c 1")).rows, (Rows{{0}}));
}

TEST(ZRconvert, SmartFloatReferencesFromTheFirstRecord)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat"), state = dir.file("state.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0,
                               {COL_TIME, COL_X1, COL_SEMIMAJORAXIS, COL_MEANANOMALY}, 100.0,
                               0.25, 1.0, 17),
               {{100.0, 0.3, 5.2, 1.0}, {100.25, 0.4, 5.2000001, 2.0}});
    ChildResult r = run_program("ZRconvert", {"-T", "0", "-s", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    ASSERT_EQ(f.hdr.format, ZRV_SMARTFLOAT);
    ASSERT_EQ(f.hdr.ncols, 5);
    // Added time and Time take the record's time; the semi-major axis its
    // first value; the other columns 0.
    EXPECT_EQ(std::vector<double>(f.hdr.refs, f.hdr.refs + 5),
              (std::vector<double>{100, 100, 0, 5.2, 0}));
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.rows[1][0], 100.25);
    EXPECT_EQ(f.rows[1][3], 5.2 + (double)(float)(5.2000001 - 5.2));
    EXPECT_EQ(f.rows[1][1], 100.25);
    EXPECT_EQ(f.rows[1][2], (double)(float)0.4);

    // A refused input leaves an existing output file as it was.
    write_data(state, make_header(ZRV_STATE, ZRV_TEXT, 0, {COL_X1}), {{1}});
    std::string before = read_file(out);
    r = run_program("ZRconvert", {"-s", state, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nUsage:  "), std::string::npos);
    EXPECT_EQ(read_file(out), before);
}

// SmartFloat references of every column code from a first record: the
// slowly varying elements (a, q, e, i and the time of pericentre) keep their
// first value, Time takes the record's time, every other column 0.
TEST(ZRconvert, SmartFloatReferenceOfEveryColumn)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    std::vector<int32_t> codes;
    std::vector<double> first;
    for (int32_t code = 0; code < COL_CODES; code++) {
        codes.push_back(code);
        first.push_back(10.0 + code);
    }
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, codes, 100.0, 0.25, 1.0), {first});
    ChildResult r = run_program("ZRconvert", {"-s", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    ASSERT_EQ(f.hdr.ncols, COL_CODES);
    for (int32_t code = 0; code < COL_CODES; code++) {
        SCOPED_TRACE(code);
        const bool kept = code == COL_SEMIMAJORAXIS || code == COL_PERIDISTANCE ||
                          code == COL_ECCENTRICITY || code == COL_INCLINATION ||
                          code == COL_TIMEPERIAPSE;
        EXPECT_EQ(f.hdr.refs[code], code == COL_TIME ? 100.0 : kept ? first[code] : 0.0);
    }
}

TEST(ZRconvert, AddedTimeColumn)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_STATE, ZRV_DOUBLE, 2, {COL_MASS}, 1.0, 0.5, 2.0), {{3}, {4}});
    ASSERT_EQ(run_program("ZRconvert", {"-T", "17", in, out}).status, 0);
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.cols[0], COL_TIME);
    EXPECT_EQ(f.hdr.cols[1], COL_MASS);
    EXPECT_EQ(f.rows, (Rows{{1, 3}, {2, 4}}));

    // The column is added to 31 columns, the most that leave room for it.
    std::vector<int32_t> room(31, COL_X1);
    write_data(in, make_header(ZRV_OUTPUT, ZRV_FLOAT, 0, room), {std::vector<double>(31, 1.0)});
    ASSERT_EQ(run_program("ZRconvert", {"-T", "5", in, out}).status, 0);
    EXPECT_EQ(read_data(out).hdr.ncols, 32);

    std::vector<int32_t> full(32, COL_X1);
    write_data(in, make_header(ZRV_OUTPUT, ZRV_FLOAT, 0, full), {std::vector<double>(32, 1.0)});
    ChildResult r = run_program("ZRconvert", {"-T", "5", in, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err,
              "Zoravy Error: Cannot add column: ORDER_MAX exceeded in convert().  [" + in + "]\n");
}

TEST(ZRconvert, TextDoubleTextRoundTrip)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), mid = dir.file("mid.dat"), out = dir.file("out.dat");
    Rows rows;
    for (int i = 0; i < 50; i++)
        rows.push_back({0.1 * i, std::exp(0.37 * i), -1.0 / 3.0 * i, 1e-300 * i});
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 1, {COL_TIME, COL_X1, COL_X2, COL_X3}, 0,
                               0.1, 1, 17),
               rows);
    ASSERT_EQ(run_program("ZRconvert", {"-d", in, mid}).status, 0);
    EXPECT_EQ(read_data(mid).rows, rows);
    ChildResult r = run_program("ZRconvert", {"-t", "17"}, mid);  // standard input and output
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(in));
}

TEST(ZRconvert, DamagedInputs)
{
    TempDir dir;
    std::string text = dir.file("text.dat"), binary = dir.file("binary.dat"),
                empty = dir.file("empty.dat"), out = dir.file("out.dat");
    write_data(text, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}), {{1}});
    write_file(text, read_file(text) + " 2e\n 3\n");
    ChildResult r = run_program("ZRconvert", {"-d", text, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "OS Error: Invalid argument in read_dataline().  [" + text + "]\n");

    // A record cut short by the end of the file ends the records quietly.
    write_data(binary, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1, COL_X2}), {{1, 2}});
    write_file(binary, read_file(binary) + std::string(8, '\0'));
    r = run_program("ZRconvert", {"-t", "5", binary, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_data(out).rows, (Rows{{1, 2}}));

    // No record at all: the header alone, in the new form.
    write_data(empty, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1}), {});
    r = run_program("ZRconvert", {"-t", "5", empty, out});
    EXPECT_EQ(r.status, 0) << r.err;
    DataFile converted = read_data(out);
    EXPECT_EQ(converted.hdr.format, ZRV_TEXT);
    EXPECT_EQ(converted.hdr.width, 5);
    EXPECT_EQ(converted.rows, Rows{});
}

TEST(ZRconvert, BadNumbersInOptions)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}), {{1}});
    const std::vector<std::string> cases[] = {
        {"-b", "soon"}, {"-e", "1x"}, {"-r", "two"}, {"-t", "-1"}, {"-T", "x"},
        {"-r", "99999999999"}, {"-b", "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        ChildResult r = run_program("ZRconvert", {c[0], c[1], in});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\nUsage:  "), std::string::npos);
    }
}

}  // namespace


// Every column of every kind of file under all four factors at once, with
// the header's constants and times; references rescale as their columns.
TEST(ZRconvert, UnitRulesOfEveryColumnOfEveryFileKind)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    const std::vector<std::string> factors = {"-x", "Angle*2", "-x", "Length*3",
                                              "-x", "Mass*5",  "-x", "Time*7"};
    const double length = 3, mass = 5, time = 7;
    // The unit of every column code, in the order of the codes.
    const double T = time, L = length, V = length / time, A = 2, MASS = mass;
    const double unit[COL_CODES] = {
        T,                    // Time
        L, L, L, V, V, V,     // x1 x2 x3 v1 v2 v3
        L, 1, A, A, A, A,     // SemiMajorAxis Eccentricity Inclination LongAscendNode
                              // ArgPeriapse LongPeriapse
        T, L,                 // TimePeriapse PeriDistance
        A, A, A, A, A, A,     // Mean and True Anomaly, Longitude, Latitude
        MASS, L, L, 1, 1,     // Mass EncRadius CaptRadius IdTag JacIndex
    };
    std::vector<int32_t> every_code;
    for (int32_t code = 0; code < COL_CODES; code++)
        every_code.push_back(code);
    struct Kind {
        const char* name;
        int32_t type, format;
        std::vector<int32_t> cols;
        std::vector<double> refs, row;
        std::vector<double> out_refs, out_row;
    };
    std::vector<Kind> kinds;
    for (int32_t type : {ZRV_OUTPUT, ZRV_STATE}) {
        for (int32_t format : {ZRV_TEXT, ZRV_DOUBLE, ZRV_SMARTFLOAT}) {
            if (type == ZRV_STATE && format == ZRV_SMARTFLOAT)
                continue;
            Kind k;
            k.name = type == ZRV_OUTPUT ? "Output" : "State";
            k.type = type;
            k.format = format;
            k.cols = every_code;
            std::vector<double> units(unit, unit + COL_CODES);
            k.row.assign(COL_CODES, 1.0);
            k.out_row = units;
            if (format == ZRV_SMARTFLOAT) {
                k.refs.assign(COL_CODES, 1.0);
                k.out_refs = units;
            }
            kinds.push_back(k);
        }
    }
    // Energy files: relative errors have no unit; E0 is mass length^2 /
    // time^2, L0 mass length^2 / time.
    const double E0 = mass * length * length / (time * time);
    const double L0 = mass * length * length / time;
    kinds.push_back({"Energy", ZRV_ENERGY, ZRV_TEXT, {0, -1, -1, -1, -1},
                     {0, 1, 1, 1, 1}, {2, 1e-9, 2e-9, 3e-9, 4e-9},
                     {0, E0, L0, L0, L0}, {2 * time, 1e-9, 2e-9, 3e-9, 4e-9}});
    kinds.push_back({"Energy", ZRV_ENERGY, ZRV_DOUBLE, {-1, -1, -1, -1},
                     {1, 1, 1, 1}, {1e-9, 2e-9, 3e-9, 4e-9},
                     {E0, L0, L0, L0}, {1e-9, 2e-9, 3e-9, 4e-9}});
    for (const Kind& k : kinds) {
        SCOPED_TRACE(std::string(k.name) + " in form " + std::to_string(k.format));
        zrv_header hdr = make_header(k.type, k.format, 0, k.cols, 10.0, 0.5, 2.0, 17, k.refs);
        hdr.state_time = 4.0;
        write_data(in, hdr, {k.row});
        std::vector<std::string> args = factors;
        args.push_back(in);
        args.push_back(out);
        ChildResult r = run_program("ZRconvert", args);
        ASSERT_EQ(r.status, 0) << r.err;
        DataFile f = read_data(out);
        ASSERT_EQ(f.hdr.ncols, (int32_t)k.cols.size());
        ASSERT_EQ(f.rows.size(), 1u);
        for (size_t c = 0; c < k.cols.size(); c++) {
            SCOPED_TRACE("column " + std::to_string(c + 1));
            EXPECT_DOUBLE_EQ(f.rows[0][c], k.out_row[c]);
            // A Text header keeps references to 12 digits.
            if (!k.out_refs.empty()) {
                EXPECT_NEAR(f.hdr.refs[c], k.out_refs[c], 1e-11 * std::fabs(k.out_refs[c]));
            }
        }
        // Energy headers hold no constants, and only State headers the
        // time of the state.
        if (k.type != ZRV_ENERGY) {
            EXPECT_DOUBLE_EQ(f.hdr.G, hdr.G * length * length * length / (mass * time * time));
            EXPECT_DOUBLE_EQ(f.hdr.c, hdr.c * length / time);
            EXPECT_EQ(f.hdr.m0, hdr.m0 * mass);
        }
        if (k.type == ZRV_STATE) {
            EXPECT_EQ(f.hdr.state_time, 4.0 * time);
        }
        EXPECT_EQ(f.hdr.t0, 10.0 * time);
        EXPECT_EQ(f.hdr.h, 0.5 * time);
        EXPECT_EQ(f.hdr.interval, 2.0);
        std::remove(out.c_str());
    }
}
