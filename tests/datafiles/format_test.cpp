// The data-file format as a whole: files written through the header and
// record functions compared byte for byte with hand-written golden files,
// the golden files read back, and a round trip over every valid header code.
#include "datafiles/datafiles.h"
#include "options/options.h"
#include "data_files.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Written into the G and c fields of the headers and expected back with ==, so the header text
// must keep every bit of both values.
const double G = 0.0002959122082855911;
const double C = 173.1446326846569;

// Stores 1 in a uint16_t and looks at its first byte in memory: that byte is 1 only on a machine
// that stores the low-order byte first, the byte order of the golden binary records.
bool little_endian()
{
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// One golden file: its header, the digits passed to every record write (the binary cases pass 0)
// and the rows written after the header, in order.
struct GoldenCase {
    const char* name;
    const char* file;
    zrv_header hdr;
    int32_t digits;
    std::vector<std::vector<double>> rows;
};

std::vector<GoldenCase> golden_cases()
{
    const double L0[3] = {0.0, 0.0, 1.25};
    // Each hdr starts as {} in the aggregate and is filled by zrv_fill_header right after, so the
    // golden headers come from the same fill function the round trip uses.
    std::vector<GoldenCase> cases(5);

    cases[0] = {"Energy, Text", "energy_text.dat", {}, 8,
                {{0, 0, 0, 0, 0}, {1.0, 1.5e-12, -2.5e-13, 0.0, 3.125e-10}}};
    zrv_fill_header(&cases[0].hdr, ZRV_ENERGY, ZRV_TEXT, 0, 0.0, 0.0, 0.0, 0.0,
                    -0.5, L0, 0.0, 0.1, 10.0, 0, 0, nullptr, nullptr, 0);

    // The Float rows hold values a float cannot keep as they are: 0.1 only rounded and 1e300 not
    // at all, so ReadBack expects each of them as (float) of the value.
    cases[1] = {"Energy, Float", "energy_float.dat", {}, 0,
                {{0.5, -0.25, 0.0, 3.0}, {0.1, 1e300, -0.0, 1.0}}};
    zrv_fill_header(&cases[1].hdr, ZRV_ENERGY, ZRV_FLOAT, 0, 0.0, 0.0, 0.0, 0.0,
                    -0.5, L0, 0.0, 0.1, 10.0, 0, 0, nullptr, nullptr, 0);

    const int32_t cartesian[] = {tag_Time, tag_x1, tag_x2, tag_x3};
    cases[2] = {"Output, Text, Bodycentric", "output_text_bodycentric.dat", {}, 20,
                {{0.0, 1.5, -2.25, 0.1}, {0.5, 1e-5, -0.0, 1e300}}};
    zrv_fill_header(&cases[2].hdr, ZRV_OUTPUT, ZRV_TEXT, ZRV_BODYCENTRIC, 0.0, G,
                    C, 1.0, 0.0, nullptr, 0.0, 0.1, 5.0, 7, 25, nullptr,
                    cartesian, 4);

    const int32_t elements[] = {tag_Time, tag_SemiMajorAxis, tag_Eccentricity,
                                tag_MeanLongitude};
    const double refs[] = {0.0, 5.2, 0.048, 0.0};
    // The SmartFloat rows sit close to the references 5.2 and 0.048, so each stored float is a
    // small difference from its column's reference.
    cases[3] = {"Output, SmartFloat, Jacobi", "output_smartfloat_jacobi.dat", {}, 0,
                {{0.0, 5.25, 0.0485, 1.0}, {0.5, 5.2, 0.048, -1.0}}};
    zrv_fill_header(&cases[3].hdr, ZRV_OUTPUT, ZRV_SMARTFLOAT, ZRV_JACOBI, 0.0, G,
                    C, 1.0, 0.0, nullptr, 0.0, 0.1, 5.0, 3, 4, refs, elements, 4);

    const int32_t bodies[] = {tag_Mass, tag_x1, tag_x2, tag_x3, tag_IdTag};
    // The State rows include 1e-310, a subnormal double, which the Double format must write and
    // read unchanged.
    cases[4] = {"State, Double", "state_double_bodycentric.dat", {}, 0,
                {{1.0, 0.0, 0.0, 0.0, 0.0}, {0.001, 5.2, -0.1, 1e-310, 7.0}}};
    zrv_fill_header(&cases[4].hdr, ZRV_STATE, ZRV_DOUBLE, ZRV_BODYCENTRIC, 365.25,
                    G, C, 1.0, 0.0, nullptr, 0.0, 0.1, 1.0, 0, 8, nullptr, bodies, 5);
    return cases;
}

TEST(GoldenFiles, WrittenByteForByte)
{
    if (!little_endian())
        GTEST_SKIP() << "golden binary records are little-endian";
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh temporary stream per case, so each comparison holds only this case's header and
        // rows.
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(zrv_write_header(&c.hdr, fp), 0);
        // A record write returns the number of values written; any other result ends the test at
        // once.
        for (const std::vector<double>& row : c.rows)
            ASSERT_EQ(zrv_write_dataline(row.data(), c.hdr.type, c.hdr.format,
                                         c.hdr.ncols, c.digits, c.hdr.refs, fp),
                      c.hdr.ncols);
        // The whole stream, header and every record, must equal the golden file byte for byte.
        EXPECT_EQ(stream_bytes(fp), read_file(golden_path(c.file)));
        std::fclose(fp);
    }
}

TEST(GoldenFiles, ReadBack)
{
    if (!little_endian())
        GTEST_SKIP() << "golden binary records are little-endian";
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // Opened in binary mode, since the Float, Double and SmartFloat golden files hold raw
        // records after the header.
        FILE* fp = std::fopen(golden_path(c.file).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        zrv_header hdr;
        ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
        EXPECT_EQ(hdr.type, c.hdr.type);
        EXPECT_EQ(hdr.format, c.hdr.format);
        EXPECT_EQ(hdr.coord, c.hdr.coord);
        EXPECT_EQ(hdr.ncols, c.hdr.ncols);
        // Every golden header was filled with h = 0.1, so the reader must bring back that exact
        // double from the header text.
        EXPECT_EQ(hdr.h, 0.1);
        // References are compared only where the header carries them: Energy files and SmartFloat
        // files.
        if (hdr.type == ZRV_ENERGY || hdr.format == ZRV_SMARTFLOAT) {
            for (int k = 0; k < hdr.ncols; k++)
                EXPECT_TRUE(same_value(hdr.refs[k], c.hdr.refs[k])) << k;
        }
        // G, c and the column codes are checked only for Output and State headers.
        if (hdr.type != ZRV_ENERGY) {
            EXPECT_EQ(hdr.G, G);
            EXPECT_EQ(hdr.c, C);
            for (int k = 0; k < hdr.ncols; k++)
                EXPECT_EQ(hdr.cols[k], c.hdr.cols[k]) << k;
        }
        for (const std::vector<double>& row : c.rows) {
            double got[ORDER_MAX];
            ASSERT_EQ(zrv_read_dataline(got, hdr.format, hdr.ncols, hdr.width,
                                        hdr.refs, fp),
                      hdr.ncols);
            for (int k = 0; k < hdr.ncols; k++) {
                double want = row[k];
                // Float keeps each value as a float: 0.1 comes back as the double nearest to
                // (float)0.1, not as 0.1.
                if (hdr.format == ZRV_FLOAT)
                    want = (float)row[k];
                // SmartFloat keeps the difference from the column reference as a float. For the
                // first row's semi-major axis, 5.25 - 5.2 is about 0.05; rounded to float and
                // added back to 5.2 it gives a value near, but not exactly, 5.25.
                if (hdr.format == ZRV_SMARTFLOAT)
                    want = hdr.refs[k] + (double)(float)(row[k] - hdr.refs[k]);
                EXPECT_TRUE(same_value(got[k], want)) << k << ": " << got[k];
            }
        }
        double extra[ORDER_MAX];
        // A further read must return 0: the golden files end right after their last row.
        EXPECT_EQ(zrv_read_dataline(extra, hdr.format, hdr.ncols, hdr.width,
                                    hdr.refs, fp),
                  0);
        std::fclose(fp);
    }
}

// Header line 2 says how many digits Text records hold, clamped into 1..20.
TEST(GoldenFiles, TextDigitsClampedInTheHeader)
{
    const int32_t tags[] = {tag_Time};
    const struct { int32_t asked; const char* line2; } cases[] = {
        {25, "0 1 1 1 20\n"}, {0, "0 1 1 1 1\n"}, {-3, "0 1 1 1 1\n"},
        {17, "0 1 1 1 17\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        zrv_header hdr;
        zrv_fill_header(&hdr, ZRV_OUTPUT, ZRV_TEXT, ZRV_JACOBI, 0, 1, 1, 1, 0,
                        nullptr, 0, 1, 1, 0, c.asked, nullptr, tags, 1);
        FILE* fp = std::tmpfile();
        ASSERT_EQ(zrv_write_header(&hdr, fp), 0);
        std::string text = stream_bytes(fp);
        std::fclose(fp);
        size_t line2 = text.find('\n') + 1;
        EXPECT_EQ(text.substr(line2, text.find('\n', line2) + 1 - line2), c.line2);
        EXPECT_EQ(hdr.width, c.asked);  // the record keeps what was asked
    }
}

// ---- Round trip over every valid header code ------------------------------

const double NaN = std::numeric_limits<double>::quiet_NaN();
// Each value tests a limit of a form: both zeros, the smallest subnormal 5e-324, another
// subnormal, magnitudes beyond the float range, NaN, and fractions that binary cannot hold
// exactly.
const double specials[] = {0.0,  -0.0, 5e-324, -1e-310, 1e300, -1e300,
                           NaN,  0.1,  -7.25,  1.0 / 3.0};

// What a value is after a trip through the form (ref: the column's
// SmartFloat reference).
double expected_after(double v, int32_t format, double ref)
{
    // Text and Double take the default: with the 17 digits the round trip asks for, a Text value
    // comes back as the double written.
    switch (format) {
    case ZRV_FLOAT:
        return (double)(float)v;
    case ZRV_SMARTFLOAT:
        return ref + (double)(float)(v - ref);
    default:
        return v;
    }
}

TEST(RoundTrip, EveryValidHeaderCode)
{
    const int32_t tags[8] = {tag_Time, tag_x1, tag_x2, tag_x3,
                             tag_v1,   tag_v2, tag_v3, tag_Mass};
    const double refs[8] = {0.0, 1e300, -7.25, 0.1, 1.0, -2.0, 0.0, 5e-324};
    const double L0[3] = {0.25, -1.5e-3, 7.0};
    int tried = 0;
    // A code is read as three digits, kind, format and coordinates, so every code from 1 to 399 is
    // offered and the validity check picks the ones to try; 231, for example, is Output in
    // SmartFloat with coordinates 1.
    for (int32_t code = 1; code < 400; code++) {
        if (!zrv_valid_header_code(code))
            continue;
        SCOPED_TRACE(code);
        tried++;
        int32_t type = code / 100, format = (code / 10) % 10, coord = code % 10;
        zrv_header hdr;
        // Every code gets the same eight tags and references, and header values such as m0 =
        // 1.0000001 and h = 1/3 that the header text can bring back only if it keeps their full
        // precision.
        zrv_fill_header(&hdr, type, format, coord, 12.5, G, C, 1.0000001, -3.25,
                        L0, -100.0, 1.0 / 3.0, 4.0, 42, 17, refs, tags, 8);
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        // The header is read back below from this same stream without a seek; the reader is relied
        // on to start from the beginning.
        ASSERT_EQ(zrv_write_header(&hdr, fp), 0);
        // Rows that put every special value into every column.
        const int nspecial = sizeof specials / sizeof specials[0];
        std::vector<std::vector<double>> rows;
        // Row r puts specials[(r + k) % 10] in column k, so over the ten rows each column meets
        // each special value once; with eight columns, row 3 holds specials 3 to 9 and then 0.
        for (int r = 0; r < nspecial; r++) {
            std::vector<double> row(hdr.ncols);
            for (int k = 0; k < hdr.ncols; k++)
                row[k] = specials[(r + k) % nspecial];
            // Of the special values only 1/3 needs more digits than these to come back as written,
            // so it alone is swapped for a value that fits.
            if (type == ZRV_ENERGY && format == ZRV_TEXT && row[0] == 1.0 / 3.0)
                row[0] = 0.125;  // the Energy row holds 15 digits of the time
            if (type == ZRV_ENERGY && format == ZRV_TEXT)
                for (int k = 1; k < 5; k++)
                    if (row[k] == 1.0 / 3.0)
                        row[k] = 2.5e-9;  // and 7 digits of each error
            // Record writes get 17 digits, enough for Text to give back any double.
            ASSERT_EQ(zrv_write_dataline(row.data(), type, format, hdr.ncols, 17,
                                         hdr.refs, fp),
                      hdr.ncols);
            rows.push_back(row);
        }

        zrv_header back;
        errno = 0;
        ASSERT_EQ(zrv_read_header(&back, fp), 0);
        EXPECT_EQ(back.magic, ZRV_MAGIC);
        EXPECT_EQ(back.type, type);
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.coord, type == ZRV_ENERGY ? 0 : coord);
        EXPECT_EQ(back.ncols, hdr.ncols);
        // Text keeps the digit count asked for, 17, which lies inside 1..20; Double records are 8
        // bytes and Float and SmartFloat records 4.
        EXPECT_EQ(back.width, format == ZRV_TEXT    ? hdr.width
                              : format == ZRV_DOUBLE ? 8
                                                     : 4);
        EXPECT_EQ(back.t0, -100.0);
        EXPECT_EQ(back.h, 1.0 / 3.0);
        EXPECT_EQ(back.interval, 4.0);
        if (type == ZRV_OUTPUT) {
            EXPECT_EQ(back.idtag, 42);
        }
        if (type == ZRV_STATE) {
            EXPECT_EQ(back.state_time, 12.5);
        }
        if (type != ZRV_ENERGY) {
            EXPECT_EQ(back.G, G);
            EXPECT_EQ(back.c, C);
            EXPECT_EQ(back.m0, 1.0000001);
            for (int k = 0; k < 8; k++)
                EXPECT_EQ(back.cols[k], hdr.cols[k]);
        } else {
            // References of Energy files hold 12 (first: 16) significant digits.
            for (int k = format == ZRV_TEXT ? 1 : 0; k < back.ncols; k++)
                EXPECT_EQ(back.refs[k], hdr.refs[k]);
        }
        if (format == ZRV_SMARTFLOAT) {
            for (int k = 0; k < 8; k++)
                EXPECT_TRUE(same_value(back.refs[k], refs[k])) << k;
        }

        // Rows are read in the order written; the references read back, not refs, decide what the
        // SmartFloat values come back as.
        for (const std::vector<double>& row : rows) {
            double got[ORDER_MAX];
            ASSERT_EQ(zrv_read_dataline(got, back.format, back.ncols, back.width,
                                        back.refs, fp),
                      back.ncols);
            for (int k = 0; k < back.ncols; k++) {
                double want = expected_after(row[k], format, back.refs[k]);
                EXPECT_TRUE(same_value(got[k], want))
                    << "column " << k << ": wrote " << row[k] << ", read " << got[k];
            }
        }
        double extra[ORDER_MAX];
        errno = 0;
        EXPECT_EQ(zrv_read_dataline(extra, back.format, back.ncols, back.width,
                                    back.refs, fp),
                  0);
        EXPECT_EQ(errno, 0);  // a clean end of the data
        std::fclose(fp);
    }
    // 24 codes in all, split by kind as 3 Energy, 12 Output and 9 State.
    EXPECT_EQ(tried, 3 + 12 + 9);
}

}  // namespace
