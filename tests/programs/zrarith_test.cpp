// ZRarith end to end: the four operations column by column, zero divisors,
// one file named twice, files of different lengths, combined references and
// the refusals.
#include "utility_runs.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each option reruns ZRarith into the same output file, so every read sees only that run's result.
// For example, "-a" on the first rows gives 1+4=5 and 6+0.5=6.5, and "-d" on the second rows gives
// 2/8=0.25 and -3/0.25=-12.
TEST(ZRarith, FourOperations)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1});
    write_data(a, hdr, {{1, 6}, {2, -3}});
    write_data(b, hdr, {{4, 0.5}, {8, 0.25}});
    const struct {
        const char* option;
        Rows rows;
    } cases[] = {
        {"-a", {{5, 6.5}, {10, -2.75}}},
        {"-s", {{-3, 5.5}, {-6, -3.25}}},
        {"-m", {{4, 3}, {16, -0.75}}},
        {"-d", {{0.25, 12}, {0.25, -12}}},
    };
    for (const auto& c : cases) {
        // The trace names the failing option, since all four runs share one output path and one
        // assertion body.
        SCOPED_TRACE(c.option);
        ChildResult r = run_program("ZRarith", {c.option, a, b, out});
        ASSERT_EQ(r.status, 0) << r.err;
        DataFile f = read_data(out);
        EXPECT_EQ(f.rows, c.rows);
        EXPECT_EQ(f.hdr.type, ZRV_OUTPUT);
        EXPECT_EQ(f.hdr.format, ZRV_DOUBLE);
    }
}

// Without an operation the result has the first file's header, and every
// value and every reference is the largest double.
TEST(ZRarith, NoOperationGivesTheLargestDouble)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    zrv_header ha = make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 1, {COL_TIME, COL_X1}, 5.0, 0.5,
                                2.0, 4, {1.0, 2.0});
    write_data(a, ha, {{1, 6}, {2, -3}});
    // The second file differs from the first in type, form and column codes, yet the run must
    // succeed and print no error text.
    write_data(b, make_header(ZRV_STATE, ZRV_DOUBLE, 0, {COL_MASS, COL_V1}), {{4, 0.5}, {8, 0.25}});
    ChildResult r = run_program("ZRarith", {a, b, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    DataFile f = read_data(out);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.hdr.type, ZRV_OUTPUT);
    EXPECT_EQ(f.hdr.format, ZRV_SMARTFLOAT);
    EXPECT_EQ(f.hdr.coord, 1);
    EXPECT_EQ(f.hdr.t0, 5.0);
    EXPECT_EQ(f.hdr.cols[1], COL_X1);
    EXPECT_EQ(f.rows, (Rows{{1.7976931348623157e308, 1.7976931348623157e308},
                            {1.7976931348623157e308, 1.7976931348623157e308}}));
    for (int k = 0; k < 2; k++)
        EXPECT_EQ(f.hdr.refs[k], 1.7976931348623157e308);
}

TEST(ZRarith, ZeroDivisorsGiveZeroAndNaNStaysNaN)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat");
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1, COL_X2, COL_X3});
    write_data(a, hdr, {{1, -2, 3}});
    write_data(b, hdr, {{0.0, -0.0, std::nan("")}});
    // With no output path the result goes to standard output. It is saved to a file here so that
    // read_data can parse it.
    ChildResult r = run_program("ZRarith", {"-d", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = dir.file("out.dat");
    write_file(out, r.out);
    DataFile f = read_data(out);
    ASSERT_EQ(f.rows.size(), 1u);
    // Bit patterns are compared because -0.0 == 0.0 holds for doubles. Both 1/0.0 and -2/-0.0 must
    // give positive zero, while 3/NaN must stay NaN.
    EXPECT_EQ(bits_of(f.rows[0][0]), bits_of(0.0));
    EXPECT_EQ(bits_of(f.rows[0][1]), bits_of(0.0));
    EXPECT_TRUE(std::isnan(f.rows[0][2]));
}

TEST(ZRarith, DifferenceOfAFileWithItself)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), copy = dir.file("copy.dat"), out = dir.file("out.dat");
    write_data(a, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_TIME, COL_X1}, 0, 1, 1, 4,
                              {0.0, 3.0}),
               {{0, 3.25}, {1, 2.5}, {2, INFINITY}});
    write_file(copy, read_file(a));
    // The same checks run against a byte-for-byte copy and against the same path named twice.
    // References 0-0 and 3-3 give 0 either way.
    for (const std::string& second : {copy, a}) {
        SCOPED_TRACE(second == a ? "one name twice" : "two copies");
        ChildResult r = run_program("ZRarith", {"-s", a, second, out});
        ASSERT_EQ(r.status, 0) << r.err;
        DataFile f = read_data(out);
        EXPECT_EQ(f.hdr.refs[0], 0.0);
        EXPECT_EQ(f.hdr.refs[1], 0.0);
        ASSERT_EQ(f.rows.size(), 3u);
        EXPECT_EQ(f.rows[0], (std::vector<double>{0, 0}));
        EXPECT_EQ(f.rows[1], (std::vector<double>{0, 0}));
        // In the two-copies case the third row holds INFINITY in both files, so its value is left
        // unchecked there.
        if (second == a) {  // one stream: no computing, so inf - inf is 0 too
            EXPECT_EQ(f.rows[2], (std::vector<double>{0, 0}));
        }
    }
    // Read once from standard input when "-" is named twice.
    ChildResult r = run_program("ZRarith", {"-a", "-", "-", out}, a);
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.refs[1], 6.0);
    EXPECT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[0], (std::vector<double>{0, 6.5}));
}

// The first file has 100 records and the second 80, so the result has 80 records. The last one is
// 79×1=79. The headers differ in type, form and coordinate value without causing a refusal.
TEST(ZRarith, ShorterFileEndsTheResult)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    Rows ra, rb;
    for (int i = 0; i < 100; i++)
        ra.push_back({(double)i});
    for (int i = 0; i < 80; i++)
        rb.push_back({1.0});
    write_data(a, make_header(ZRV_ENERGY, ZRV_TEXT, 0, {COL_TIME}), ra);
    write_data(b, make_header(ZRV_OUTPUT, ZRV_FLOAT, 2, {COL_X1}), rb);
    ASSERT_EQ(run_program("ZRarith", {"-m", a, b, out}).status, 0);
    DataFile f = read_data(out);
    EXPECT_EQ(f.rows.size(), 80u);
    EXPECT_EQ(f.rows.back(), (std::vector<double>{79}));
    EXPECT_EQ(f.hdr.type, ZRV_ENERGY);  // the first file's header
}

// With SmartFloat files the references add as well as the values: 1000+24=1024 and
// 1000.5+24.25=1024.75.
TEST(ZRarith, SumOfSmartFloatFilesAddsTheReferences)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    write_data(a, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_SEMIMAJORAXIS}, 0, 1, 1, 4,
                              {1000.0}),
               {{1000.5}});
    write_data(b, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_SEMIMAJORAXIS}, 0, 1, 1, 4,
                              {24.0}),
               {{24.25}});
    ASSERT_EQ(run_program("ZRarith", {"-a", a, b, out}).status, 0);
    DataFile f = read_data(out);
    EXPECT_EQ(f.hdr.refs[0], 1024.0);
    EXPECT_EQ(f.rows, (Rows{{1024.75}}));
}

// Four columns against five is refused with status EINVAL. This happens before anything is written
// to the output path.
TEST(ZRarith, ColumnCountMismatch)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    write_data(a, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1, -1, -1}), {{1, 2, 3, 4}});
    write_data(b, make_header(ZRV_ENERGY, ZRV_TEXT, 0, {0, -1, -1, -1, -1}),
               {{0, 1, 2, 3, 4}});
    ChildResult r = run_program("ZRarith", {"-a", a, b, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "Zoravy Error: Column count mismatch.  [zrarith]\n");
    EXPECT_EQ(read_file(out), "");  // never opened
}

// The second file has one good record and then a line that is not a number. It is hit while the
// first file still has records, so the run fails with EINVAL naming the second file rather than
// ending quietly the way a shorter file does.
TEST(ZRarith, DamagedSecondFileIsAFailure)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1});
    write_data(a, hdr, {{1}, {2}, {3}});
    write_data(b, hdr, {{1}});
    write_file(b, read_file(b) + " nonsense\n 3\n");
    ChildResult r = run_program("ZRarith", {"-a", a, b, out});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "OS Error: Invalid argument in read_dataline().  [" + b + "]\n");
}

}  // namespace
