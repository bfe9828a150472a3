// ZRstats end to end: the exact summary of a small file, Energy column
// names, a file without records, header-only summaries, save files, and
// standard deviations that stay right when the spread is tiny beside the mean.
#include "utility_runs.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(ZRstats, SummaryOfATextOutputFile)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    // The arguments give tinit 0, h 0.5 and interval 2, so dt is 1. Records then fall at times 0
    // to 3, and width is 8.
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_TEXT, 2, {COL_X1, COL_NONE}, 0.0, 0.5, 2.0, 8);
    hdr.G = 1.5;
    hdr.c = 2.0;
    hdr.m0 = 0.25;
    // In column 1 the values 1, 3, 3, 1 have mean 2 and every deviation is 1, so sdev is 1. The
    // minimum appears at times 0 and 3 and tmin1 is 0, and the maximum at times 1 and 2 gives
    // tmax1 1: ties report the earliest time. In column 2 the values 0 to -3 have mean -1.5, and
    // sqrt((2.25+0.25+0.25+2.25)/4) = 1.118..., which is dividing by n, not n - 1.
    write_data(in, hdr, {{1, 0}, {3, -1}, {3, -2}, {1, -3}});
    ChildResult r = run_program("ZRstats", {in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Times 0, 1, 2, 3 (h x interval = 1); column 1 holds 1, 3, 3, 1.
    EXPECT_EQ(r.out,
              "class  =  Output\n"
              "format =  Text\n"
              "coord  =  Jacobi\n"
              "G      =  1.5\n"
              "c      =  2\n"
              "M      =  0.25\n"
              "tinit  =  0\n"
              "tfinal =  3\n"
              "dt     =  1\n"
              "ncol   =  2\n"
              "nrec   =  4\n"
              "\n"
              "data1  =  x1\n"
              "tmin1  =  0\n"
              " min1  =  1\n"
              "mean1  =  2\n"
              " max1  =  3\n"
              "tmax1  =  1\n"
              "sdev1  =  1\n"
              "\n"
              "data2  =  0\n"  // a code without a name
              "tmin2  =  3\n"
              " min2  = -3\n"
              "mean2  = -1.5\n"
              " max2  =  0\n"
              "tmax2  =  0\n"
              "sdev2  =  1.11803398874989\n");
}

// Every column code has its name, each a different one: the words of the
// output orders, from Time to JacIndex.
TEST(ZRstats, EveryColumnCodeByName)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    std::vector<int32_t> codes;
    // Every code from 0 up to COL_CODES - 1, in one record of ones.
    for (int32_t code = 0; code < COL_CODES; code++)
        codes.push_back(code);
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, codes),
               {std::vector<double>(COL_CODES, 1.0)});
    ChildResult r = run_program("ZRstats", {in});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (int32_t k = 1; k <= COL_CODES; k++) {
        SCOPED_TRACE(k);
        // The trailing space matters: "data1" is followed by two spaces and "data10" by one. So
        // "\ndata1 " finds only the first column's line.
        const std::string key = "\ndata" + std::to_string(k) + " ";
        size_t at = r.out.find(key);
        ASSERT_NE(at, std::string::npos);
        at = r.out.find("=  ", at) + 3;
        const std::string name = r.out.substr(at, r.out.find('\n', at) - at);
        // A name starting with a letter shows that no code fell back to printing a number.
        EXPECT_TRUE(std::isalpha((unsigned char)name[0])) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), (size_t)COL_CODES);
    EXPECT_NE(r.out.find("\ndata1  =  Time\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ndata26 =  JacIndex\n"), std::string::npos) << r.out;
}

TEST(ZRstats, EnergyColumnNames)
{
    TempDir dir;
    std::string f4 = dir.file("f4.dat"), t5 = dir.file("t5.dat");
    // The codes are all -1, so the Energy column names come from the column count. Four columns
    // start with dE/E, and five put Time first.
    write_data(f4, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1, -1, -1}, 0, 1, 1, 4,
                               {-0.5, 0, 0, 1}),
               {{1e-12, 0, 0, 1e-14}});
    write_data(t5, make_header(ZRV_ENERGY, ZRV_TEXT, 0, {0, -1, -1, -1, -1}, 0, 1, 1, 8,
                               {0, -0.5, 0, 0, 1}),
               {{0, 1e-12, 0, 0, 1e-14}});
    const struct {
        const char* name;
        std::string file;
        std::vector<const char*> names;
    } cases[] = {
        {"Float, four columns", f4, {"dE/E", "dL1/L", "dL2/L", "dL3/L"}},
        {"Text, five columns", t5, {"Time", "dE/E", "dL1/L", "dL2/L", "dL3/L"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = run_program("ZRstats", {"-s", c.file});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string lines = "\n";
        for (size_t k = 0; k < c.names.size(); k++)
            lines += "data" + std::to_string(k + 1) + "  =  " + c.names[k] + "\n";
        // With -s the output ends with the column-name lines after one blank line.
        EXPECT_EQ(r.out.substr(r.out.size() - lines.size()), lines);
        EXPECT_EQ(r.out.find("class  =  Energy\n"), 0u);
    }
}

TEST(ZRstats, FileWithoutRecords)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    // There are no records. tinit is 10, and h 2 times interval 3 gives the dt of 6 expected
    // below.
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1, COL_V1}, 10.0, 2.0, 3.0), {});
    const std::string before = read_file(in);
    ChildResult r = run_program("ZRstats", {in});
    // A valid file that holds nothing to summarise: the header's lines, the
    // count 0 and the column names, and a warning; no final time before the
    // initial one, no extreme or undefined statistics.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: " + in + " has no records.\n");
    const char* expected_tail =
        "M      =  1\n"
        "tinit  =  10\n"
        "dt     =  6\n"
        "ncol   =  2\n"
        "nrec   =  0\n"
        "\n"
        "data1  =  x1\n"
        "data2  =  v1\n";
    ASSERT_GE(r.out.size(), std::strlen(expected_tail));
    EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(expected_tail)), expected_tail) << r.out;
    // Summarising must leave the input file byte for byte as it was.
    EXPECT_EQ(read_file(in), before);
}

TEST(ZRstats, HeaderOnlyReadsNoRecords)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    // A State file in Float form, with h 0.5 and interval 4, so dt is 2.
    write_data(in, make_header(ZRV_STATE, ZRV_FLOAT, 1, {COL_MASS, COL_IDTAG}, 5.0, 0.5, 4.0),
               {{1, 2}});
    // A damaged record would stop a full summary; -s never reaches it.
    write_file(in, read_file(in) + "xy");
    ChildResult r = run_program("ZRstats", {"-s", in});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header-only summary has no nrec line, unlike the full one.
    EXPECT_EQ(r.out.substr(r.out.find("M      = ")),
              "M      =  1\n"
              "tinit  =  5\n"
              "dt     =  2\n"
              "ncol   =  2\n"
              "\n"
              "data1  =  Mass\n"
              "data2  =  IdTag\n");
}

TEST(ZRstats, SaveFile)
{
    TempDir dir;
    std::string in = dir.file("save.dat");
    // Only the header's six lines are printed for a save file. Its rows "1 2 3" are not
    // summarised.
    write_file(in, "462639 0\n1 2 3\n");
    ChildResult r = run_program("ZRstats", {in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "class  =  Save\n"
              "format =  Text\n"
              "coord  =  Barycentric\n"
              "G      =  0\n"
              "c      =  0\n"
              "M      =  0\n");
}

// Nearly constant columns: a semi-major axis that varies in its ninth
// digit, values far from zero, and a column of one repeated value.
TEST(ZRstats, StandardDeviationOfASmallSpread)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    Rows rows;
    for (int i = 0; i < 1000; i++) {
        // The values alternate above and below the centre. Column 1 has a spread of 1e-9 on a mean
        // of 5.2, column 2 a spread of 1 on 1e8, and column 3 is constant.
        double pm = i % 2 ? 1.0 : -1.0;  // +-1 alternating: sdev exactly 1
        rows.push_back({5.2 + pm * 1e-9, 1e8 + pm, 0.1});
    }
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0,
                               {COL_SEMIMAJORAXIS, COL_X1, COL_ECCENTRICITY}),
               rows);
    ChildResult r = run_program("ZRstats", {in});
    ASSERT_EQ(r.status, 0) << r.err;
    auto value = [&](const char* name) {
        size_t at = r.out.find(std::string(name) + "  = ");
        EXPECT_NE(at, std::string::npos) << name;
        // The offset of 9 skips the five-letter name, two spaces and "= ", and strtod takes the
        // sign or space that follows. A missing name gives -1, so the checks after it fail.
        return at == std::string::npos ? -1.0 : std::strtod(r.out.c_str() + at + 9, nullptr);
    };
    // The tolerance of 1e-15 asks for the 1e-9 spread to six digits, even though it is about 2e-10
    // of the mean.
    EXPECT_NEAR(value("sdev1"), 1e-9, 1e-15);
    EXPECT_NEAR(value("sdev2"), 1.0, 1e-9);
    // A column of one repeated value must give exactly zero, not a tiny rounding remainder.
    EXPECT_EQ(value("sdev3"), 0.0);
    EXPECT_NEAR(value("mean2"), 1e8, 1e-6);
}

TEST(ZRstats, DamagedRecordIsAFailure)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}), {{1}});
    // The second record " 2x" cannot be parsed. The whole run fails with EINVAL naming
    // read_dataline and the file, and does not summarise only the good record.
    write_file(in, read_file(in) + " 2x\n 3\n");
    ChildResult r = run_program("ZRstats", {in});
    EXPECT_EQ(r.status, EINVAL);
    EXPECT_EQ(r.err, "OS Error: Invalid argument in read_dataline().  [" + in + "]\n");
}

TEST(ZRstats, ReadsStandardInputAndWritesTheNamedOutput)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.txt");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_X1}, 0, 1, 1, 4, {100.0}),
               {{100.5}, {99.5}});
    // The file is fed as standard input, and -o sends the summary to out.txt, so standard output
    // stays empty.
    ChildResult r = run_program("ZRstats", {"-o", out}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string text = read_file(out);
    // The SmartFloat reference is 100. The true values 100.5 and 99.5 give min 99.5, mean 100 and
    // max 100.5.
    EXPECT_NE(text.find(" min1  =  99.5\nmean1  =  100\n max1  =  100.5\n"), std::string::npos)
        << text;
}

}  // namespace
