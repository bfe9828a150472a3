// Reading and writing data-file headers: the table of refusals, damaged and
// truncated headers, the save-file first line, and a Text header read from
// standard input through a pipe.
#include "datafiles/datafiles.h"
#include "options/options.h"
#include "child_process.h"
#include "data_files.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Fills an Output Jacobi header, then sets ncols afterwards, so counts the writer must refuse,
// such as 33, 0 or -1, reach it unchanged; the fill itself is given 0 in place of a negative
// count.
zrv_header output_header(int32_t format, int32_t ncols)
{
    zrv_header hdr;
    zrv_fill_header(&hdr, ZRV_OUTPUT, format, ZRV_JACOBI, 0, 1, 1, 1, 0, nullptr,
                    0, 1, 1, 3, 6, nullptr, nullptr, ncols < 0 ? 0 : ncols);
    hdr.ncols = ncols;
    return hdr;
}

// Starts from a valid two-column Text header and replaces only the three code parts, so each
// refusal comes from the code alone.
zrv_header with_code(int32_t type, int32_t format, int32_t coord)
{
    zrv_header hdr = output_header(ZRV_TEXT, 2);
    hdr.type = type;
    hdr.format = format;
    hdr.coord = coord;
    return hdr;
}

// Reads a header from the given text; returns the reader's result.
int read_header_from(const std::string& text, zrv_header* hdr)
{
    // The text is left at the stream's end with no rewind; the header reader is relied on to start
    // from the beginning, as the round trip also does.
    FILE* fp = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), fp);
    int err = zrv_read_header(hdr, fp);
    std::fclose(fp);
    return err;
}

// Writing a header with the given code parts, or the given column count.
std::function<int(FILE*)> header_with_code(int32_t type, int32_t format, int32_t coord)
{
    // The header is built inside the lambda, when the case is run on its own stream.
    return [=](FILE* fp) {
        zrv_header h = with_code(type, format, coord);
        return zrv_write_header(&h, fp);
    };
}

std::function<int(FILE*)> header_with_columns(int32_t format, int32_t ncols)
{
    return [=](FILE* fp) {
        zrv_header h = output_header(format, ncols);
        return zrv_write_header(&h, fp);
    };
}

// One refused call: header writes return 9 for a code and 22 for a column count, record functions
// return -1 with errno set to EDOM or ERANGE.
struct Refusal {
    const char* name;
    std::function<int(FILE*)> call;  // the refused call on an empty stream
    int result;
    int error;  // errno expected after a record function's -1
};

// Each call gets an empty temporary stream, and after the refusal the stream must still be empty,
// so no partial header or record is left behind. Header writes have an error field of 0, so their
// errno is not checked.
TEST(Refusals, NothingWrittenNothingStored)
{
    const double values[ORDER_MAX + 1] = {};
    double out[ORDER_MAX + 1];
    // Format 12 is refused because a two-digit format would run into the next digit of the code:
    // 200 + 12 * 10 + 0 = 320, the code of State in SmartFloat.
    const Refusal cases[] = {
        {"save file header", header_with_code(ZRV_SAVE, 0, 0), 9, 0},
        {"Energy in Bodycentric (101)", header_with_code(ZRV_ENERGY, ZRV_TEXT, 1), 9, 0},
        {"State in SmartFloat (330)", header_with_code(ZRV_STATE, ZRV_SMARTFLOAT, 0), 9, 0},
        {"Energy in SmartFloat (130)", header_with_code(ZRV_ENERGY, ZRV_SMARTFLOAT, 0), 9, 0},
        {"file kind 4", header_with_code(4, 0, 0), 9, 0},
        {"negative kind", header_with_code(-1, 0, 0), 9, 0},
        {"format 12 would read as code 320", header_with_code(ZRV_OUTPUT, 12, 0), 9, 0},
        {"coordinates 3", header_with_code(ZRV_OUTPUT, ZRV_TEXT, 3), 9, 0},
        {"33 columns", header_with_columns(ZRV_TEXT, 33), 22, 0},
        {"negative column count", header_with_columns(ZRV_DOUBLE, -1), 22, 0},
        {"no columns", header_with_columns(ZRV_FLOAT, 0), 22, 0},
        {"Energy header with 33 references", [](FILE* fp) {
             // This Energy header is valid in its codes; only its count of 33 references is at
             // fault.
             zrv_header h = with_code(ZRV_ENERGY, ZRV_DOUBLE, 0);
             h.ncols = 33;
             return zrv_write_header(&h, fp); }, 22, 0},
        {"write a record of 33 values", [&](FILE* fp) {
             // 33 values, no values and format 4 are each refused with EDOM before anything is
             // written.
             return zrv_write_dataline(values, ZRV_OUTPUT, ZRV_DOUBLE, 33, 6, nullptr, fp); },
         -1, EDOM},
        {"write a record of no values", [&](FILE* fp) {
             return zrv_write_dataline(values, ZRV_OUTPUT, ZRV_TEXT, 0, 6, nullptr, fp); },
         -1, EDOM},
        {"write a record in format 4", [&](FILE* fp) {
             return zrv_write_dataline(values, ZRV_OUTPUT, 4, 3, 6, nullptr, fp); },
         -1, EDOM},
        {"write 33 binary values", [&](FILE* fp) {
             return zrv_write_binary(values, 33, 1, fp); }, -1, EDOM},
        {"read Float with size 8", [&](FILE* fp) {
             // A width that does not match the format is ERANGE: Float and SmartFloat records are
             // 4 bytes and Double records 8, the widths the round trip reads back.
             return zrv_read_dataline(out, ZRV_FLOAT, 3, 8, nullptr, fp); }, -1, ERANGE},
        {"read Double with size 4", [&](FILE* fp) {
             return zrv_read_dataline(out, ZRV_DOUBLE, 3, 4, nullptr, fp); }, -1, ERANGE},
        {"read SmartFloat with size 8", [&](FILE* fp) {
             return zrv_read_dataline(out, ZRV_SMARTFLOAT, 3, 8, nullptr, fp); }, -1, ERANGE},
        {"read a record of 33 values", [&](FILE* fp) {
             return zrv_read_dataline(out, ZRV_DOUBLE, 33, 8, nullptr, fp); }, -1, EDOM},
        {"read a record of no values", [&](FILE* fp) {
             return zrv_read_dataline(out, ZRV_TEXT, 0, 6, nullptr, fp); }, -1, EDOM},
        {"read a record in format 5", [&](FILE* fp) {
             return zrv_read_dataline(out, 5, 2, 8, nullptr, fp); }, -1, EDOM},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        // errno is cleared first so that a value left by an earlier case cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.call(fp), c.result);
        if (c.error) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(stream_bytes(fp), "");
        std::fclose(fp);
    }
}

struct ReadRefusal {
    const char* name;
    std::string text;
    int result;
};

TEST(Refusals, HeadersReadWithoutStoringPastTheFault)
{
    // A wrong or missing magic, a missing code and an out-of-range column count give 22; a code
    // that is no valid combination of kind, format and coordinates gives 9, as 103 does with
    // coordinates 3. The 33-column case supplies a long line of 1s, so it cannot fail for running
    // short of text.
    const ReadRefusal cases[] = {
        {"wrong magic", "462638 200 1 1 1 1\n0 1 1 1 6\n0  \n", 22},
        {"empty file", "", 22},
        {"magic alone", "462639", 22},
        {"magic is not a number", "magic 200\n", 22},
        {"code 103", "462639 103\n0 1 1 4 8\n", 9},
        {"code 330", "462639 330 0 1 1 1\n", 9},
        {"code 400", "462639 400\n", 9},
        {"negative code", "462639 -200\n", 9},
        {"33 columns announced",
         "462639 220 1 1 1 1\n0 1 1 33 8\n" + std::string(33 * 3, '1') + "\n", 22},
        {"a negative column count", "462639 220 1 1 1 1\n0 1 1 -4 8\n0 1 2 3\n", 22},
    };
    for (const ReadRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_header hdr;
        EXPECT_EQ(read_header_from(c.text, &hdr), c.result);
        // The column count and codes were never taken from the file.
        EXPECT_EQ(hdr.ncols, -1);
        for (int k = 0; k < ORDER_MAX; k++)
            EXPECT_EQ(hdr.cols[k], -1);
    }
}

// The result tells a header cut short (ENODATA, the text ending before a needed field) from a
// field that is present but no number or out of range (EINVAL). 99999999999 exceeds the largest
// int32_t, 2147483647, and 0.5x is refused although it starts with a number.
TEST(ReadHeader, DamagedHeadersFailClearly)
{
    const struct {
        const char* name;
        const char* text;
        int result;
    } cases[] = {
        {"ends inside line 1", "462639 201 7 1", ENODATA},
        {"ends inside line 2", "462639 201 7 1 1 1\n0 0.5 1", ENODATA},
        {"ends before the column codes", "462639 201 7 1 1 1\n0 0.5 1 4 6\n0 1 ", ENODATA},
        {"garbage for G", "462639 201 7 G 1 1\n0 0.5 1 1 6\n0\n", EINVAL},
        {"half a number", "462639 201 7 1 1 1\n0 0.5x 1 1 6\n0\n", EINVAL},
        {"IdTag too large", "462639 201 99999999999 1 1 1\n0 0.5 1 1 6\n0\n", EINVAL},
        {"SmartFloat references cut short", "462639 231 7 1 1 1\n0 1 1 2 4\n0 1\n 0.5", ENODATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_header hdr;
        EXPECT_EQ(read_header_from(c.text, &hdr), c.result);
    }
}

// errno is set to EAGAIN first, so reading 0 afterwards shows that the reader clears it on a save
// file.
TEST(ReadHeader, SaveFileFirstLineAndEnergyTimeColumn)
{
    zrv_header save;
    errno = EAGAIN;
    // Code 0 is the save file: only its first line is taken as header, so the next line is not
    // read as one and ncols, width and interval stay -1.
    ASSERT_EQ(read_header_from("462639 0\n3 2 1\n", &save), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(save.magic, ZRV_MAGIC);
    EXPECT_EQ(save.type, 0);
    EXPECT_EQ(save.format, 0);
    EXPECT_EQ(save.coord, 0);
    EXPECT_EQ(save.ncols, -1);
    EXPECT_EQ(save.width, -1);
    EXPECT_EQ(save.interval, -1.0);
    EXPECT_EQ(save.t0, 0.0);

    zrv_header energy;
    // Code 100 is an Energy Text header; its third line holds references rather than column codes,
    // and the reader supplies the codes itself: the time for column 0 and none for the rest.
    ASSERT_EQ(read_header_from("462639 100\n0 1 1 5 8\n0 -1e+00 0 0 1\n#\n", &energy), 0);
    EXPECT_EQ(energy.cols[0], COL_TIME);
    for (int k = 1; k < 5; k++)
        EXPECT_EQ(energy.cols[k], COL_NONE);
    EXPECT_EQ(energy.refs[1], -1.0);
    EXPECT_EQ(energy.refs[4], 1.0);
}

// The column codes run from COL_NONE (a column without a code) to the last
// of the table, JacIndex: both ends go out and come back, and a code one
// beyond either end is refused on writing and on reading.
TEST(ColumnCodes, TheEndsOfTheTableAndOneBeyond)
{
    const struct {
        int32_t code;
        bool valid;
    } cases[] = {
        {COL_NONE, true}, {COL_JACINDEX, true}, {COL_NONE - 1, false}, {COL_CODES, false}};
    // JacIndex must be the last code of the table, so that COL_CODES is the first code beyond it.
    ASSERT_EQ(COL_JACINDEX, COL_CODES - 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(zrv_valid_column_code(c.code), c.valid ? 1 : 0);
        zrv_header out = output_header(ZRV_TEXT, 2);
        out.cols[0] = COL_TIME;
        out.cols[1] = c.code;
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        // An invalid code is refused with EINVAL, and nothing is written.
        EXPECT_EQ(zrv_write_header(&out, fp), c.valid ? 0 : EINVAL);
        if (!c.valid) {
            EXPECT_EQ(stream_bytes(fp), "");
        }
        std::fclose(fp);
        // The same header read from a file that holds the code.
        const std::string text =
            "462639 202 1 1 1 1\n0 1 1 2 6\n0 " + std::to_string(c.code) + "\n";
        zrv_header in;
        ASSERT_EQ(read_header_from(text, &in), c.valid ? 0 : EINVAL);
        if (c.valid) {
            EXPECT_EQ(in.ncols, 2);
            EXPECT_EQ(in.cols[0], COL_TIME);
            EXPECT_EQ(in.cols[1], c.code);
        }
    }
}

TEST(FillHeader, IntervalInWholeSteps)
{
    // The interval is kept in whole steps of at least one: 0.5 and -3 become 1, 10.7 is cut down
    // to 10, and 1e20 is already whole.
    const struct { double asked, stored; } cases[] = {
        {0.5, 1.0}, {10.7, 10.0}, {1.0, 1.0}, {-3.0, 1.0}, {1e20, 1e20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        zrv_header hdr;
        zrv_fill_header(&hdr, ZRV_OUTPUT, ZRV_TEXT, 0, 0, 1, 1, 1, 0, nullptr, 0,
                        1, c.asked, 0, 6, nullptr, nullptr, 1);
        EXPECT_EQ(hdr.interval, c.stored);
    }
    zrv_header hdr;
    // With no references and no tags, a SmartFloat header marks each reference unset_double and
    // each column COL_NONE.
    zrv_fill_header(&hdr, ZRV_OUTPUT, ZRV_SMARTFLOAT, 2, 0, 1, 1, 1, 0, nullptr,
                    0, 1, 1, 0, 4, nullptr, nullptr, 2);
    EXPECT_EQ(hdr.refs[1], unset_double);  // no references given
    EXPECT_EQ(hdr.cols[1], COL_NONE);
}

// A Text header with a comment block, read from standard input that is a
// pipe: no character of the first record is lost, and the failed rewind of
// the pipe leaves no error number behind.
TEST(ReadHeader, TextHeaderFromAPipe)
{
    const std::string data =
        "462639 200 5 1 1 1\n"
        "0 0.5 1 3 6\n"
        "0  1  2  \n"
        "# one\n#\n# three\n# four\n# five\n"
        "-1.25 3 4\n"
        "7 8 9\n";
    // Run in a child because the process's standard input is replaced by the pipe. All the data is
    // written and the write end closed before reading, so the reader meets the end of the pipe
    // after the last record. If the pipe cannot be made or filled, the child prints nothing and
    // the output check fails.
    ChildResult r = run_in_child([&] {
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], data.data(), data.size()) != (ssize_t)data.size())
            return;
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
        FILE* in = open_datafile("-", "r");
        zrv_header hdr;
        errno = 0;
        int err = zrv_read_header(&hdr, in);
        // Taken right after the header read, before the record read can change errno.
        int after = errno;
        double v[3] = {0, 0, 0};
        int n = zrv_read_dataline(v, hdr.format, hdr.ncols, hdr.width, nullptr, in);
        std::printf("%d %d %d %d %g %g %g\n", err, after, hdr.idtag, n, v[0], v[1], v[2]);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 0 5 3 -1.25 3 4\n");
}

TEST(OpenDatafile, StandardStreamsAndFailures)
{
    // A null name gives a null stream; "-" gives stdin for reading and stdout for writing and
    // appending.
    EXPECT_EQ(open_datafile(nullptr, "r"), nullptr);
    EXPECT_EQ(open_datafile("-", "r"), stdin);
    EXPECT_EQ(open_datafile("-", "w"), stdout);
    EXPECT_EQ(open_datafile("-", "a"), stdout);

    TempDir dir;
    const std::string name = dir.file("update.dat");
    write_file(name, "abc");
    FILE* fp = open_datafile(name.c_str(), "r+");  // opened "rb+": may write
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::fputc('X', fp), 'X');
    std::fclose(fp);
    EXPECT_EQ(read_file(name), "Xbc");

    const std::string missing = dir.file("missing.dat");
    // In a child, because a missing file ends the process: the exit status is the errno value, and
    // stderr holds one line naming the error, the call and the file.
    ChildResult r = run_in_child([&] { open_datafile(missing.c_str(), "r"); });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_EQ(r.err, "OS Error: " + std::string(std::strerror(ENOENT)) +
                         " in fopen().  [" + missing + "]\n");
}

}  // namespace
