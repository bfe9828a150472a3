// Whole files in per-column arrays: growth of the arrays, appending files
// after one another, writing the columns back, and a damaged last record.
#include "datafiles/datafiles.h"
#include "options/options.h"
#include "data_files.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A Double Output file of n records: t = k, x1 = -k/4.
FILE* double_file(int n)
{
    const int32_t tags[] = {tag_Time, tag_x1};
    zrv_header hdr;
    zrv_fill_header(&hdr, ZRV_OUTPUT, ZRV_DOUBLE, ZRV_BODYCENTRIC, 0, 1, 1, 1, 0,
                    nullptr, 0, 1, 1, 0, 8, nullptr, tags, 2);
    FILE* fp = std::tmpfile();
    zrv_write_header(&hdr, fp);
    for (int k = 0; k < n; k++) {
        // Record k holds t = k and x1 = -k/4. Quarters such as -75.0 at k = 300 are exact in
        // float, so the float checks below can compare exactly.
        const double rec[2] = {(double)k, -k / 4.0};
        zrv_write_dataline(rec, ZRV_OUTPUT, ZRV_DOUBLE, 2, 8, nullptr, fp);
    }
    return fp;
}

// The destructor frees every array with free, so any array placed here must come from the malloc
// family.
struct Columns {
    double* d[2] = {nullptr, nullptr};
    float* f[2] = {nullptr, nullptr};
    // Capacity counts records; 0 means no arrays are held yet.
    int64_t capacity = 0;
    ~Columns()
    {
        for (int k = 0; k < 2; k++) {
            std::free(d[k]);
            std::free(f[k]);
        }
    }
};

TEST(ReadColumns, GrowsGeometricallyAboveTheSpareRecords)
{
    // The capacity is a power of two that holds the records, never less than 128, plus 2 spare. So
    // 128 records give 128 + 2 = 130, 129 give 256 + 2 = 258, and 257 give 512 + 2 = 514.
    const struct { int records; int64_t capacity; } cases[] = {
        {1, 130}, {128, 130}, {129, 258}, {257, 514}, {300, 514}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        FILE* fp = double_file(c.records);
        zrv_header hdr;
        ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
        Columns cols;
        cols.d[0] = cols.d[1] = reinterpret_cast<double*>(0x1);  // overwritten at capacity 0
        cols.f[0] = cols.f[1] = nullptr;
        errno = 0;
        EXPECT_EQ(read_columns(cols.d, cols.f, &cols.capacity, 0, INT64_MAX, 2, 0, &hdr, fp),
                  c.records);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(cols.capacity, c.capacity);
        for (int k = 0; k < c.records; k++) {
            ASSERT_EQ(cols.d[0][k], k);
            ASSERT_EQ(cols.d[1][k], -k / 4.0);
            ASSERT_EQ(cols.f[1][k], (float)(-k / 4.0));
        }
        std::fclose(fp);
    }
}

TEST(ReadColumns, AppendsAfterEarlierFilesAndStopsAtMax)
{
    Columns cols;
    FILE* a = double_file(5);
    FILE* b = double_file(4);
    zrv_header hdr;
    ASSERT_EQ(zrv_read_header(&hdr, a), 0);
    // The first call stops at its limit and leaves the stream on the fourth record, so the second
    // call, which stores from index 3, picks up times 3 and 4.
    EXPECT_EQ(read_columns(cols.d, nullptr, &cols.capacity, 0, 3, 0, 0, &hdr, a), 3);
    EXPECT_EQ(read_columns(cols.d, nullptr, &cols.capacity, 3, INT64_MAX, 0, 0, &hdr, a), 2);
    ASSERT_EQ(zrv_read_header(&hdr, b), 0);
    // The second file's records are stored from index 5, after the first file's, and their times
    // restart at 0.
    EXPECT_EQ(read_columns(cols.d, nullptr, &cols.capacity, 5, INT64_MAX, 0, 0, &hdr, b), 4);
    const double times[] = {0, 1, 2, 3, 4, 0, 1, 2, 3};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(cols.d[0][k], times[k]) << k;
    EXPECT_EQ(read_columns(cols.d, nullptr, &cols.capacity, 9, 0, 0, 0, &hdr, b), 0);
    std::fclose(a);
    std::fclose(b);
}

TEST(ReadColumns, DamagedLastRecordLeavesAnErrorNumber)
{
    FILE* fp = double_file(3);
    // Four bytes are less than one 8-byte value, so only three whole records can be read. ENODATA
    // then reports the leftover bytes.
    std::fwrite("abcd", 1, 4, fp);  // half of a value of a fourth record
    zrv_header hdr;
    ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
    Columns cols;
    errno = 0;
    EXPECT_EQ(read_columns(cols.d, nullptr, &cols.capacity, 0, INT64_MAX, 0, 0, &hdr, fp), 3);
    EXPECT_EQ(errno, ENODATA);
    std::fclose(fp);
}

TEST(WriteColumns, RoundTripThroughEveryForm)
{
    const int32_t tags[] = {tag_Time, tag_SemiMajorAxis};
    // SmartFloat stores each value's offset from its column reference as a float. For 5.21, the
    // float rounding applies only to 0.01, not to 5.21 itself.
    const double refs[] = {100.0, 5.2};
    for (int32_t format : {ZRV_TEXT, ZRV_FLOAT, ZRV_DOUBLE, ZRV_SMARTFLOAT}) {
        SCOPED_TRACE(format);
        Columns in;
        in.capacity = 3;
        for (int k = 0; k < 2; k++)
            in.d[k] = static_cast<double*>(std::malloc(3 * sizeof(double)));
        const double a[] = {5.21, 5.19, 5.2};
        for (int i = 0; i < 3; i++) {
            in.d[0][i] = 100.0 + i;
            in.d[1][i] = a[i];
        }
        zrv_header hdr;
        // The last number is 17 digits for Text and the bytes per value for the binary forms: 8
        // for Double, 4 for Float and SmartFloat.
        zrv_fill_header(&hdr, ZRV_OUTPUT, format, ZRV_JACOBI, 0, 1, 1, 1, 0, nullptr,
                        100, 1, 1, 0, format == ZRV_TEXT ? 17 : format == ZRV_DOUBLE ? 8 : 4,
                        refs, tags, 2);
        FILE* fp = std::tmpfile();
        EXPECT_EQ(write_columns(in.d, nullptr, 3, 1, 0, &hdr, fp), 3);
        zrv_header back;
        ASSERT_EQ(zrv_read_header(&back, fp), 0);
        Columns out;
        ASSERT_EQ(read_columns(out.d, out.f, &out.capacity, 0, INT64_MAX, 0, 0, &back, fp), 3);
        for (int i = 0; i < 3; i++) {
            for (int k = 0; k < 2; k++) {
                double v = in.d[k][i];
                // In the time column, 101 - 100 = 1 is exact in float, so SmartFloat gives times
                // back unchanged. Text at 17 digits and Double return every value exactly.
                double want = format == ZRV_FLOAT        ? (double)(float)v
                              : format == ZRV_SMARTFLOAT ? refs[k] + (double)(float)(v - refs[k])
                                                         : v;
                EXPECT_EQ(out.d[k][i], want) << i << "," << k;
            }
        }
        // From the float columns (no references, values as stored) again.
        FILE* again = std::tmpfile();
        // Only the count of this second write is checked; the stream is not read back.
        EXPECT_EQ(write_columns(nullptr, out.f, 3, 0, 1, &back, again), 3);
        std::fclose(again);
        std::fclose(fp);
    }
}

TEST(WriteColumns, StopsAtTheFirstRefusedRecord)
{
    zrv_header hdr;
    zrv_fill_header(&hdr, ZRV_OUTPUT, ZRV_DOUBLE, 0, 0, 1, 1, 1, 0, nullptr, 0, 1,
                    1, 0, 8, nullptr, nullptr, 2);
    double col[1] = {1.0};
    double* cols[2] = {col, col};
    FILE* fp = std::tmpfile();
    // A count of zero writes nothing and returns 0.
    EXPECT_EQ(write_columns(cols, nullptr, 0, 0, 0, &hdr, fp), 0);
    hdr.format = 7;  // no such form: the first record is refused
    EXPECT_EQ(write_columns(cols, nullptr, 1, 0, 0, &hdr, fp), 0);
    // The stream is empty, so neither call left a header or any part of a record behind.
    EXPECT_EQ(stream_bytes(fp), "");
    std::fclose(fp);
}

}  // namespace
