// Cutting a data file back to its header and first records, as a restart
// does: comment lines stay with the record before them, and a file is never
// extended when it holds fewer records than asked for. Before it cuts, a
// restart refuses a file that lacks part of the records it must hold.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "child_process.h"
#include "data_files.h"
#include "programs/utility_runs.h"
#include "options/options.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

const std::string text_header =
    "462639 200 1 1 1 1\n"
    "0 1 1 2 6\n"
    "0  1  \n"
    "#\n# comment block\n#\n";
const std::string rec1 = " 0  1.5\n";
const std::string rec2 = " 1 -2.5\n";
const std::string rec3 = " 2  3.5\n";
const std::string notes = "# written after a record\n#\n";

const std::string double_header =
    "462639 220 1 1 1 1\n"
    "0 1 1 2 8\n"
    "0  1  \n";
const std::string drec1 = bytes_of<double>({0.0, 1.5});
const std::string drec2 = bytes_of<double>({1.0, -2.5});
const std::string drec3 = bytes_of<double>({2.0, 3.5});

struct Cut {
    const char* name;
    std::string before;
    int64_t keep;
    int result;
    std::string after;
};

TEST(TruncateDatafile, KeepsHeaderAndFirstRecords)
{
    const std::string text = text_header + rec1 + rec2 + rec3;
    const std::string binary = double_header + drec1 + drec2 + drec3;
    const Cut cases[] = {
        {"Text, no records kept", text, 0, 0, text_header},
        {"Text, two of three", text, 2, 0, text_header + rec1 + rec2},
        {"Text, all three", text, 3, 0, text},
        {"Text, more than it holds", text, 7, 0, text},
        {"Text, comments after the first record stay with it",
         text_header + rec1 + notes + rec2 + notes + rec3, 1, 0,
         text_header + rec1 + notes},
        {"Text, comments after the last kept record",
         text_header + rec1 + notes + rec2 + notes + rec3, 2, 0,
         text_header + rec1 + notes + rec2 + notes},
        {"Text, comments after the last record, more asked",
         text_header + rec1 + rec2 + notes, 5, 0, text_header + rec1 + rec2 + notes},
        {"Text, last record without its newline", text_header + rec1 + " 1 -2.5", 2, 0,
         text_header + rec1 + " 1 -2.5"},
        {"Double, no records kept", binary, 0, 0, double_header},
        {"Double, two of three", binary, 2, 0, double_header + drec1 + drec2},
        {"Double, more than it holds", binary, 4, 0, binary},
        {"Double, a huge count", binary, INT64_MAX / 2, 0, binary},
        {"Double, a partial record after the kept ones", binary + "xyz", 3, 0, binary},
        {"Double, the partial record is not a record", binary + "xyz", 4, 0,
         binary + "xyz"},
        {"a negative count", text, -1, EINVAL, text},
        {"a save file has no records", "462639 0\n1 2 3\n", 0, EBADF,
         "462639 0\n1 2 3\n"},
        // No file of the program's holds it: its header is refused.
        {"Double with a width that is not 8", "462639 220 1 1 1 1\n0 1 1 2 4\n0 1\n" + drec1,
         1, EINVAL, "462639 220 1 1 1 1\n0 1 1 2 4\n0 1\n" + drec1},
        {"a wrong magic", "462630 200\n", 0, EINVAL, "462630 200\n"},
    };
    TempDir dir;
    const std::string name = dir.file("cut.dat");
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.before);
        EXPECT_EQ(truncate_datafile(name.c_str(), c.keep), c.result);
        EXPECT_EQ(read_file(name), c.after);
    }
    EXPECT_EQ(truncate_datafile(dir.file("none.dat").c_str(), 0), ENOENT);
}

// A restart's cut-back leaves a file with the records up to the save and
// nothing after them, down to a single byte.
TEST(CutBackFile, LeavesNothingAfterTheKeptRecords)
{
    const std::string text = text_header + rec1 + rec2 + rec3;
    const std::string binary = double_header + drec1 + drec2 + drec3;
    const struct {
        const char* name;
        std::string before;
        int64_t keep;
        int32_t format;
        std::string after;
    } cases[] = {
        {"Text, one byte after the records", text + "x", 3, ZRV_TEXT, text},
        {"Text, a record and a byte after the kept ones", text + "x", 2, ZRV_TEXT,
         text_header + rec1 + rec2},
        {"Double, one byte after the records", binary + "x", 3, ZRV_DOUBLE, binary},
        {"Double, a record and a byte after the kept ones", binary + "x", 2, ZRV_DOUBLE,
         double_header + drec1 + drec2},
    };
    TempDir dir;
    const std::string name = dir.file("cut.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.before);
        cut_back_file(name.c_str(), c.keep, 1, ZRV_OUTPUT, c.format, 2);
        EXPECT_EQ(read_file(name), c.after);
    }
}

// A file written without a header is cut by the record layout the options
// give: 4 bytes a value in single precision, 8 in double.
TEST(CutBackFile, HeaderlessFilesByTheLayoutOfTheOptions)
{
    const std::string f1 = bytes_of<float>({0.0f, 1.5f}), f2 = bytes_of<float>({1.0f, -2.5f});
    const std::string f3 = bytes_of<float>({2.0f, 3.5f});
    const struct {
        const char* name;
        std::string before;
        int32_t format;
        std::string after;
    } cases[] = {
        {"Float", f1 + f2 + f3 + "x", ZRV_FLOAT, f1 + f2},
        {"Double", drec1 + drec2 + drec3 + "x", ZRV_DOUBLE, drec1 + drec2},
        {"Text", rec1 + rec2 + rec3, ZRV_TEXT, rec1 + rec2},
    };
    TempDir dir;
    const std::string name = dir.file("cut.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.before);
        cut_back_file(name.c_str(), 2, 0, ZRV_OUTPUT, c.format, 2);
        EXPECT_EQ(read_file(name), c.after);
    }
}

// A binary file of the most columns a record has is cut like any other.
TEST(TruncateDatafile, RecordsOfTheMostColumns)
{
    TempDir dir;
    const std::string name = dir.file("wide.dat");
    std::vector<int32_t> cols(ORDER_MAX, COL_X1);
    const Rows rows = {std::vector<double>(ORDER_MAX, 1.0), std::vector<double>(ORDER_MAX, 2.0)};
    write_data(name, make_header(ZRV_OUTPUT, ZRV_FLOAT, 0, cols), rows);
    const std::string whole = read_file(name);
    ASSERT_EQ(truncate_datafile(name.c_str(), 1), 0);
    EXPECT_EQ(read_file(name), whole.substr(0, whole.size() - 4 * ORDER_MAX));
}

TEST(SkipRecords, NextReadIsTheRecordAfterThem)
{
    const struct {
        const char* name;
        std::string file;
        int32_t format;
    } cases[] = {
        {"Text", text_header + rec1 + notes + rec2 + rec3, ZRV_TEXT},
        {"Double", double_header + drec1 + drec2 + drec3, ZRV_DOUBLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* fp = std::tmpfile();
        std::fwrite(c.file.data(), 1, c.file.size(), fp);
        ASSERT_EQ(skip_records(2, fp), 0);
        double v[2];
        ASSERT_EQ(zrv_read_dataline(v, c.format, 2, 8, nullptr, fp), 2);
        EXPECT_EQ(v[0], 2.0);
        EXPECT_EQ(v[1], 3.5);
        ASSERT_EQ(skip_records(0, fp), 0);  // rewinds: the first record is next
        ASSERT_EQ(zrv_read_dataline(v, c.format, 2, 8, nullptr, fp), 2);
        EXPECT_EQ(v[0], 0.0);
        std::fclose(fp);
    }
}

// The header a run writes into the files above: an Output file of the
// columns Time and x1 from t0 = 0 at step 1, a record every step, with G, c
// and the central mass 1, Text records of 6 digits.
zrv_header run_header(int32_t format)
{
    const int32_t tags[2] = {tag_Time, tag_x1};
    zrv_header hdr;
    zrv_fill_header(&hdr, ZRV_OUTPUT, format, ZRV_BARYCENTRIC, 0.0, 1.0, 1.0, 1.0, 0.0,
                    nullptr, 0.0, 1.0, 1.0, 1, 6, nullptr, tags, 2);
    return hdr;
}

// keep records are due; fewer whole ones are enough when least allows, but
// never a record cut short among them. The records continue only under a
// header that records what the run would write: the same kind, form,
// coordinates, columns, digits, constants and time base.
TEST(CheckDataFile, RefusesAFileThatLacksItsRecordsOrIsWrittenAnotherWay)
{
    using Edit = void (*)(zrv_header*);
    const Edit same = [](zrv_header*) {};
    const struct {
        const char* name;
        bool exists;
        std::string file;
        int64_t keep, least;
        int32_t format;  // of the run
        const char* err;  // "": the file passes
        Edit edit;        // of the run's header
        int status;
    } cases[] = {
        // A file the run wrote records to, gone or emptied since.
        {"no file", false, "", 2, 2, ZRV_TEXT,
         "Data file missing, with the 2 records written up to the save", same, ENODATA},
        {"an empty file", true, "", 2, 2, ZRV_TEXT,
         "Data file holds 0 of the 2 records written up to the save", same, ENODATA},
        {"no file where none may do", false, "", 2, 0, ZRV_TEXT, "", same, 0},
        {"an empty file where none may do", true, "", 2, 0, ZRV_TEXT, "", same, 0},
        {"Text, the records due and comments", true, text_header + rec1 + notes + rec2, 2, 2,
         ZRV_TEXT, "", same, 0},
        {"Text, more than due, the last cut short", true, text_header + rec1 + rec2 + " 2 ", 2, 2,
         ZRV_TEXT, "", same, 0},
        {"Text, one of two", true, text_header + rec1 + notes, 2, 2, ZRV_TEXT,
         "Data file holds 1 of the 2 records written up to the save", same, ENODATA},
        {"Text, one of three where one may do", true, text_header + rec1, 3, 1, ZRV_TEXT, "",
         same, 0},
        {"Text, none where one may do", true, text_header, 3, 1, ZRV_TEXT,
         "Data file holds 0 of the 3 records written up to the save", same, ENODATA},
        {"Text, a record without its newline", true, text_header + rec1 + " 1 -2.5", 3, 0, ZRV_TEXT,
         "Data file ends partway through record 2 of the 3 written up to the save", same, ENODATA},
        {"Double, the records due", true, double_header + drec1 + drec2, 2, 2, ZRV_DOUBLE, "",
         same, 0},
        {"Double, more than due, the last cut short", true,
         double_header + drec1 + drec2 + drec3.substr(0, 9), 2, 2, ZRV_DOUBLE, "", same, 0},
        {"Double, the last record due cut short", true,
         double_header + drec1 + drec2.substr(0, 15), 2, 0, ZRV_DOUBLE,
         "Data file ends partway through record 2 of the 2 written up to the save", same, ENODATA},
        // The digits of a binary form are its width, whatever the options say.
        {"Double, other digits asked for", true, double_header + drec1 + drec2, 2, 2, ZRV_DOUBLE,
         "", [](zrv_header* h) { h->width = 17; }, 0},
        {"another start time", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with another start time, step or interval",
         [](zrv_header* h) { h->t0 = 5.0; }, EINVAL},
        {"another step", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with another start time, step or interval",
         [](zrv_header* h) { h->h = 0.5; }, EINVAL},
        {"another interval", true, double_header + drec1 + drec2, 2, 2, ZRV_DOUBLE,
         "Data file written with another start time, step or interval",
         [](zrv_header* h) { h->interval = 2.0; }, EINVAL},
        {"another kind", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file of another kind", [](zrv_header* h) { h->type = ZRV_STATE; }, EINVAL},
        {"Text where the run writes Double", true, text_header + rec1 + rec2, 2, 2, ZRV_DOUBLE,
         "Data file written in another form", same, EINVAL},
        {"Double where the run writes Text", true, double_header + drec1 + drec2, 2, 2, ZRV_TEXT,
         "Data file written in another form", same, EINVAL},
        {"other coordinates", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written in other coordinates",
         [](zrv_header* h) { h->coord = ZRV_JACOBI; }, EINVAL},
        {"another column count", true, double_header + drec1 + drec2, 2, 2, ZRV_DOUBLE,
         "Inconsistent column count",
         [](zrv_header* h) { h->ncols = 3; h->cols[2] = COL_X2; }, EINVAL},
        {"the same count of other columns", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with other columns", [](zrv_header* h) { h->cols[1] = COL_X2; },
         EINVAL},
        {"other Text digits", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with another number of digits",
         [](zrv_header* h) { h->width = 7; }, EINVAL},
        {"another G", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with another gravitational constant",
         [](zrv_header* h) { h->G = 1.0000000000000002; }, EINVAL},
        {"another c", true, text_header + rec1 + rec2, 2, 2, ZRV_TEXT,
         "Data file written with another speed of light",
         [](zrv_header* h) { h->c = 0.99999999999999989; }, EINVAL},
        {"another central mass", true, double_header + drec1 + drec2, 2, 2, ZRV_DOUBLE,
         "Data file written with another central mass", [](zrv_header* h) { h->m0 = 2.0; },
         EINVAL},
    };
    TempDir dir;
    const std::string name = dir.file("check.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(name.c_str());
        if (c.exists)
            write_file(name, c.file);
        zrv_header expect = run_header(c.format);
        c.edit(&expect);
        ChildResult r = run_in_child([&] { check_data_file(name.c_str(), c.keep, c.least, 1, &expect); });
        std::string err = c.err[0] ? std::string("Zoravy Error: ") + c.err +
                                         " in check_data_file().  [" + name + "]\n"
                                   : "";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(read_file(name), c.file);
    }
}

}  // namespace
