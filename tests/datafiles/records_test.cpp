// One record at a time: the Text row layout, the Energy row, SmartFloat
// references, and damaged records (cut short, garbage, a partial value),
// which must show in the count and errno and never read out of bounds.
#include "datafiles/datafiles.h"
#include "data_files.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs write against a fresh temporary stream, stores what it returns in *result, and returns the
// bytes the stream then holds, so each case checks both the count and the exact text.
std::string written(const std::function<int(FILE*)>& write, int* result)
{
    FILE* fp = std::tmpfile();
    *result = write(fp);
    std::string text = stream_bytes(fp);
    // The bytes are taken before closing, because a std::tmpfile stream is removed when it is
    // closed.
    std::fclose(fp);
    return text;
}

TEST(WriteDataline, TextLayouts)
{
    const double one[] = {1.5};
    const double four[] = {1.0, -2.0, 0.5, 1e-3};
    const double five[] = {2.0, 1e-10, -1e-10, 0.0, 123.456789};
    const struct {
        const char* name;
        std::function<int(FILE*)> write;
        int result;
        const char* text;
    } cases[] = {
        {"positive values get a blank", [&](FILE* fp) {
             return zrv_write_dataline(one, ZRV_OUTPUT, ZRV_TEXT, 1, 3, nullptr, fp); },
         1, " 1.5\n"},
        {"one blank between values", [&](FILE* fp) {
             // Each value gets one blank before it plus a sign column, so positives show two
             // blanks and -2 shows one.
             return write_text_row(four, 4, 2, fp); },
         4, " 1 -2  0.5  0.001\n"},
        {"Energy Text with 4 columns is a general row", [&](FILE* fp) {
             // With ZRV_ENERGY but only 4 columns the text matches the general row above, so in
             // these cases the Energy layout needs 5 columns as well.
             return zrv_write_dataline(four, ZRV_ENERGY, ZRV_TEXT, 4, 3, nullptr, fp); },
         4, " 1 -2  0.5  0.001\n"},
        {"Energy row", [&](FILE* fp) {
             // The first value has a wide field and the rest are in six-digit exponent form, so
             // 123.456789 becomes 1.234568e+02.
             return zrv_write_dataline(five, ZRV_ENERGY, ZRV_TEXT, 5, 3, nullptr, fp); },
         5, "                2   1.000000e-10 -1.000000e-10  0.000000e+00  1.234568e+02\n"},
        {"5 columns of an Output file are a general row", [&](FILE* fp) {
             // The same five values as a general row: 123.456789 shows as 123, and the 1e-10
             // values stay short.
             return zrv_write_dataline(five, ZRV_OUTPUT, ZRV_TEXT, 5, 3, nullptr, fp); },
         5, " 2  1e-10 -1e-10  0  123\n"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name.
        SCOPED_TRACE(c.name);
        int result = 0;
        EXPECT_EQ(written(c.write, &result), c.text);
        EXPECT_EQ(result, c.result);
    }
}

TEST(SmartFloat, ValueEqualToTheReferenceIsExact)
{
    const double refs[] = {5.2000000000000002, -1e300, 0.1};
    FILE* fp = std::tmpfile();
    ASSERT_EQ(zrv_write_dataline(refs, ZRV_OUTPUT, ZRV_SMARTFLOAT, 3, 0, refs, fp), 3);
    // Each value equal to its reference is written as 0.0f, even -1e300, which lies far outside
    // float range.
    EXPECT_EQ(stream_bytes(fp), bytes_of<float>({0.0f, 0.0f, 0.0f}));
    std::rewind(fp);
    double back[3];
    // The 4 is the byte size of a stored float, as in the damaged-record test.
    ASSERT_EQ(zrv_read_dataline(back, ZRV_SMARTFLOAT, 3, 4, refs, fp), 3);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(bits_of(back[k]), bits_of(refs[k]));
    // Without references the stored floats come back as they are.
    std::rewind(fp);
    ASSERT_EQ(zrv_read_dataline(back, ZRV_SMARTFLOAT, 3, 4, nullptr, fp), 3);
    EXPECT_EQ(back[1], 0.0);
    std::fclose(fp);
}

struct Damaged {
    const char* name;
    std::string data;  // what follows the header
    int32_t format;
    int expected;      // count returned by the read after the whole records
    int error;         // errno then (0: unchanged)
};

TEST(ReadDataline, DamagedRecordsReportedNotDropped)
{
    // For example, "Double: one value short" holds 5 doubles: the first read takes 1, 2, 3, and
    // the next finds 4, 5 and then the end, so it returns 2 with ENODATA.
    const Damaged cases[] = {
        {"Text: clean end", " 1 2 3\n", ZRV_TEXT, 0, 0},
        {"Text: trailing blank lines", " 1 2 3\n\n  \n", ZRV_TEXT, 0, 0},
        {"Text: record cut short", " 1 2 3\n 4 5", ZRV_TEXT, 2, ENODATA},
        {"Text: garbage in a field", " 1 2 3\n 4 x 6\n", ZRV_TEXT, 1, EINVAL},
        {"Text: garbage in the first field", " 1 2 3\n abc 5 6\n", ZRV_TEXT, 0, EINVAL},
        {"Text: half a number", " 1 2 3\n 4 5e 6\n", ZRV_TEXT, 1, EINVAL},
        {"Text: endless field", " 1 2 3\n" + std::string(100000, '7'), ZRV_TEXT, 0, EINVAL},
        {"Text: comment lines between records", " 1 2 3\n# note\n#\n", ZRV_TEXT, 0, 0},
        {"Double: clean end", bytes_of<double>({1, 2, 3}), ZRV_DOUBLE, 0, 0},
        {"Double: one value short", bytes_of<double>({1, 2, 3, 4, 5}), ZRV_DOUBLE, 2, ENODATA},
        {"Double: part of a first value", bytes_of<double>({1, 2, 3}) + "abc", ZRV_DOUBLE, 0,
         ENODATA},
        {"Float: a value and a half", bytes_of<float>({1, 2, 3, 4}) + "ab", ZRV_FLOAT, 1,
         ENODATA},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* fp = std::tmpfile();
        std::fwrite(c.data.data(), 1, c.data.size(), fp);
        std::rewind(fp);
        // Double values take 8 bytes; Float and Text are given 4.
        int32_t size = c.format == ZRV_DOUBLE ? 8 : 4;
        // v[3] = 99 is a sentinel just past the 3-value record.
        double v[4] = {0, 0, 0, 99};
        ASSERT_EQ(zrv_read_dataline(v, c.format, 3, size, nullptr, fp), 3);
        EXPECT_EQ(v[2], 3.0);
        // errno is cleared first, so an expected 0 means the read left it untouched.
        errno = 0;
        EXPECT_EQ(zrv_read_dataline(v, c.format, 3, size, nullptr, fp), c.expected);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(v[3], 99.0);  // nothing stored past the record
        std::fclose(fp);
    }
}

TEST(ReadDataline, TextOverflowIsAValueNotAnError)
{
    FILE* fp = std::tmpfile();
    // 1e999 overflows, -1e-400 underflows, and 4.9e-324 lies near the smallest subnormal.
    std::fputs("1e999 -1e-400 4.9e-324\n", fp);
    std::rewind(fp);
    double v[3];
    errno = 0;
    ASSERT_EQ(zrv_read_dataline(v, ZRV_TEXT, 3, 6, nullptr, fp), 3);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(std::isinf(v[0]));
    // Bits are compared because -0.0 == 0.0, and only the bits show that the sign survived.
    EXPECT_EQ(bits_of(v[1]), bits_of(-0.0));
    // 4.9e-324 rounds to the smallest subnormal double, which prints as 5e-324.
    EXPECT_EQ(v[2], 5e-324);
    std::fclose(fp);
}

}  // namespace
