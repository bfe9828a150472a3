// ZRtac end to end: records in reverse order under a header that runs time
// backwards, several inputs as one, refusals, the precision the records are
// held in, and damaged inputs.
#include "utility_runs.h"

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Reversal of one Text file: the input has t0 0 and steps of h 1 times interval 1, so its three
// records sit at times 0, 1 and 2, which the Time column repeats.
TEST(ZRtac, ReversesRecordsAndRunsTimeBackwards)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 1, {COL_TIME, COL_X1}, 0.0, 1.0, 1.0, 6),
               {{0, 10}, {1, 11}, {2, 12}});
    // The -o option names the output file, so standard output stays empty and standard error is
    // checked to be empty as well.
    ChildResult r = run_program("ZRtac", {"-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    DataFile f = read_data(out);
    ASSERT_EQ(f.rc, 0);
    // The reversed header starts at the old last time, 0 + (3 - 1) x 1 x 1 = 2. Its h changes sign
    // while interval and coord stay, so each later record lies one step earlier.
    EXPECT_EQ(f.hdr.t0, 2.0);
    EXPECT_EQ(f.hdr.h, -1.0);
    EXPECT_EQ(f.hdr.interval, 1.0);
    EXPECT_EQ(f.hdr.type, ZRV_OUTPUT);
    EXPECT_EQ(f.hdr.coord, 1);
    // Only the record order changes; each record keeps its own columns, Time included.
    EXPECT_EQ(f.rows, (Rows{{2, 12}, {1, 11}, {0, 10}}));
    EXPECT_TRUE(f.clean_end);
    // The Time column agrees with the times the header gives.
    for (size_t k = 0; k < f.rows.size(); k++)
        EXPECT_EQ(f.rows[k][0], f.hdr.t0 + k * f.hdr.h * f.hdr.interval);
}

TEST(ZRtac, SeveralFilesAreReversedAsOne)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat");
    // Both inputs share this header: double format, h 0.5, interval 2, starting at t0 0.
    zrv_header hdr = make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1}, 0.0, 0.5, 2.0);
    write_data(a, hdr, {{0, 1}, {1, 2}, {2, 3}});
    // The second file goes on where the first stops: three records of 0.5 x 2 each bring the time
    // to 3.
    hdr.t0 = 3.0;
    write_data(b, hdr, {{3, 4}, {4, 5}});
    // Without -o the result goes to standard output. It is stored in a file so that read_data can
    // parse it like any other output.
    ChildResult r = run_program("ZRtac", {a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = dir.file("out.dat");
    write_file(out, r.out);
    DataFile f = read_data(out);
    // All five records come out in one descending sequence, so the files are reversed as a whole
    // and not one by one.
    EXPECT_EQ(f.rows, (Rows{{4, 5}, {3, 4}, {2, 3}, {1, 2}, {0, 1}}));
    EXPECT_EQ(f.hdr.t0, 4.0);  // the first file's t0 + 4 steps of 0.5 x 2
    EXPECT_EQ(f.hdr.h, -0.5);
}

TEST(ZRtac, Refusals)
{
    TempDir dir;
    // Each case puts an acceptable Output file first, except the energy case, and then a second
    // file that differs in one respect.
    std::string out = dir.file("out.dat"), output = dir.file("output.dat"),
                state = dir.file("state.dat"), three = dir.file("three.dat"),
                other = dir.file("other.dat"), energy = dir.file("energy.dat");
    write_data(output, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X1}), {{0, 1}});
    write_data(state, make_header(ZRV_STATE, ZRV_TEXT, 0, {COL_X1, COL_X2}), {{0, 1}});
    // Three columns, against the two of the Output file read before it.
    write_data(three, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {0, 1, 2}), {{0, 1, 2}});
    // Same column count as the Output file, but a different kind of second column.
    write_data(other, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_V1}), {{0, 1}});
    // A valid Energy file in first place, so the Output file after it is refused for its type
    // alone.
    write_data(energy, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1}), {{0, 1}});
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string err;
    } cases[] = {
        {"state file", {state},
         "Zoravy Error: Energy or Output file required in read_header().  [" + state + "]\n"},
        {"column count", {output, three},
         "Zoravy Error: Column count mismatch in tac().  [" + three + "]\n"},
        {"column type", {output, other},
         "Zoravy Error: Column type mismatch in tac().  [" + other + "]\n"},
        {"file type", {energy, output},
         "Zoravy Error: File type mismatch in tac().  [" + output + "]\n"},
    };
    // The expected message names the later file in each pair, which shows that the first file sets
    // what every other input must match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.files.begin(), c.files.end());
        ChildResult r = run_program("ZRtac", args);
        // Each refusal exits with EINVAL and writes nothing to standard output.
        EXPECT_EQ(r.status, EINVAL);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(ZRtac, TenDigitTextKeepsItsDigitsUnlessForcedToFloat)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    // The last header argument gives ten digits, so each value is written with ten significant
    // digits.
    write_data(in, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}, 0, 1, 1, 10),
               {{0.1234567891}, {2.718281828}});
    ASSERT_EQ(run_program("ZRtac", {"-o", out, in}).status, 0);
    std::string text = read_file(out);
    // Values are written one per line with a leading space, reversed, and with all ten digits
    // kept.
    EXPECT_NE(text.find("\n 2.718281828\n 0.1234567891\n"), std::string::npos) << text;

    ASSERT_EQ(run_program("ZRtac", {"-d", "-f", "-o", out, in}).status, 0);  // later wins
    // Each value rounded to single precision, then written with 10 digits.
    auto through_float = [](double v) {
        char text[64];
        // The cast to float rounds to single precision. The text is then made with the same ten
        // digits the output uses and read back.
        std::snprintf(text, sizeof text, "% .10g", (double)(float)v);
        return std::strtod(text, nullptr);
    };
    DataFile f = read_data(out);
    EXPECT_EQ(f.rows, (Rows{{through_float(2.718281828)}, {through_float(0.1234567891)}}));
    // Rounding to float really changes the value, so this test can tell the -f output from the
    // default one.
    EXPECT_NE(f.rows[0][0], 2.718281828);
}

// Values that a float cannot carry survive without -f: eight-digit Text
// (16777217 is 2^24 + 1) and SmartFloat offsets from a large reference.
TEST(ZRtac, NoValueIsRoundedToFloatUnasked)
{
    TempDir dir;
    std::string text8 = dir.file("text8.dat"), smart = dir.file("smart.dat"),
                out = dir.file("out.dat");
    // Eight-digit Text can hold 16777217 exactly, but a float cannot, because it needs 25 bits of
    // mantissa.
    write_data(text8, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}, 0, 1, 1, 8),
               {{16777217.0}, {1.0}});
    // Near 1e8 a float's spacing is 8 (1e8 lies between 2^26 and 2^27), so the offsets 0.25 and
    // -0.125 would vanish if rounded.
    write_data(smart, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_SEMIMAJORAXIS}, 0, 1, 1, 4,
                                  {1.0e8}),
               {{1.0e8 + 0.25}, {1.0e8 - 0.125}});
    const struct {
        const char* name;
        std::vector<std::string> files;
        Rows rows;
    } cases[] = {
        {"8-digit text", {text8}, {{1.0}, {16777217.0}}},
        {"SmartFloat", {smart}, {{1.0e8 - 0.125}, {1.0e8 + 0.25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.files.begin(), c.files.end());
        ChildResult r = run_program("ZRtac", args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Exact equality: each value must come back bit for bit.
        EXPECT_EQ(read_data(out).rows, c.rows);
    }
}

TEST(ZRtac, ReversingTwiceGivesTheFileBack)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), once = dir.file("once.dat"),
                twice = dir.file("twice.dat");
    Rows rows;
    for (int i = 0; i < 300; i++)
        rows.push_back({0.1 * i, std::sqrt(2.0 + i), -1.0 / (i + 3)});
    // With t0 0.5, h 0.25 and interval 3 over 300 records, the first reversal gives t0 0.5 + 299 x
    // 0.75 = 224.75 and h -0.25. The second gives 224.75 - 224.25 = 0.5, which is exact in binary.
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 2, {COL_TIME, COL_X1, COL_V1}, 0.5,
                               0.25, 3.0),
               rows);
    ASSERT_EQ(run_program("ZRtac", {"-o", once, in}).status, 0);
    ASSERT_EQ(run_program("ZRtac", {"-o", twice, once}).status, 0);
    DataFile a = read_data(in), b = read_data(twice);
    EXPECT_EQ(b.rows, a.rows);
    EXPECT_EQ(b.hdr.t0, a.hdr.t0);
    EXPECT_EQ(b.hdr.h, a.hdr.h);
    // The first reversal's first record is the input's last one, so the round trip is not the
    // identity by doing nothing.
    EXPECT_EQ(read_data(once).rows.front(), rows.back());
}

TEST(ZRtac, ReversesInPlace)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1}), {{1}, {2}, {3}});
    // Input and output are the same path, so the result must replace the file it was read from.
    ASSERT_EQ(run_program("ZRtac", {"-o", in, in}).status, 0);
    EXPECT_EQ(read_data(in).rows, (Rows{{3}, {2}, {1}}));
    // The replaced file keeps its permissions, also through a link to it.
    std::string link = dir.file("link.dat");
    ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
    // Mode 0444 shows that the permissions survive even on a file with no write permission.
    for (mode_t mode : {0600, 0640, 0444}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(in.c_str(), mode), 0);
        ASSERT_EQ(run_program("ZRtac", {"-o", link, link}).status, 0);
        struct stat st;
        // stat follows the link, so this checks the mode of the real file behind it.
        ASSERT_EQ(stat(in.c_str(), &st), 0);
        // The mask keeps the permission and special bits and drops the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    EXPECT_EQ(read_data(in).rows, (Rows{{1}, {2}, {3}}));  // reversed three more times
    // Through a link to no file yet, the result is made where the link
    // points, and the link stays.
    std::string dangling = dir.file("dangling.dat"), made = dir.file("made.dat");
    // The relative target is resolved against the link's own directory, so the result should
    // appear as made.dat in the temporary directory.
    ASSERT_EQ(symlink("made.dat", dangling.c_str()), 0);
    ASSERT_EQ(run_program("ZRtac", {"-o", dangling, in}).status, 0);
    struct stat lst;
    // lstat does not follow the link, so S_ISLNK confirms the link itself was not replaced by a
    // regular file.
    ASSERT_EQ(lstat(dangling.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(read_data(made).rows, (Rows{{3}, {2}, {1}}));
}

// A write that fails halfway (here the file-size limit) must not cost the
// input that the result was to replace.
TEST(ZRtac, FailedInPlaceReversalKeepsTheInput)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    Rows rows;
    // 2000 doubles are well past the 4096-byte limit set below, so the write must fail partway.
    for (int k = 0; k < 2000; k++)
        rows.push_back({(double)k});
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_X1}), rows);
    std::string before = read_file(in);
    std::string path = program_path("ZRtac");
    ChildResult r = run_in_child([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process, so the utility's own failure path runs.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        execl(path.c_str(), path.c_str(), "-o", in.c_str(), in.c_str(), (char*)nullptr);
        // Reached only if execl fails; 251 keeps that case apart from the utility's own exit
        // statuses.
        _exit(251);
    });
    EXPECT_NE(r.status, 0);
    // The input must still hold exactly its original bytes.
    EXPECT_EQ(read_file(in), before);
    // -A also lists dot files, except . and .., so a hidden temporary file would show up here.
    ChildResult ls = run_in_child([&] { execl("/bin/ls", "ls", "-A", dir.path.c_str(), (char*)nullptr); });
    EXPECT_EQ(ls.out, "in.dat\n");  // no temporary file left behind
}

TEST(ZRtac, FileEndingInsideARecordIsReversedWithAWarning)
{
    TempDir dir;
    std::string in = dir.file("in.dat"), out = dir.file("out.dat");
    write_data(in, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1}),
               {{0, 5}, {1, 6}});
    std::string data = read_file(in);
    // The twelve bytes are fewer than the sixteen a two-column double record needs, so they cannot
    // form a record.
    write_file(in, data + std::string(12, '\0'));  // one and a half values
    ChildResult r = run_program("ZRtac", {"-o", out, in});
    EXPECT_EQ(r.status, 0);
    // Running out of data inside a record is reported with ENODATA as a warning only, and the exit
    // status stays 0.
    EXPECT_EQ(r.err, "Warning: " + in + " partly unread [last error: " + std::strerror(ENODATA) +
                         "].\n");
    // Only the two whole records are reversed; the trailing bytes are dropped.
    EXPECT_EQ(read_data(out).rows, (Rows{{1, 6}, {0, 5}}));
}

TEST(ZRtac, ReadsStandardInput)
{
    TempDir dir;
    std::string in = dir.file("in.dat");
    // Energy file in float format with t0 0, h 2 and interval 5, over four unnamed columns.
    write_data(in, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1, -1, -1}, 0, 2, 5),
               {{1, 2, 3, 4}, {5, 6, 7, 8}});
    // With no file names the utility reads the third argument's file from standard input and
    // writes to standard output.
    ChildResult r = run_program("ZRtac", {}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = dir.file("out.dat");
    write_file(out, r.out);
    DataFile f = read_data(out);
    EXPECT_EQ(f.rows, (Rows{{5, 6, 7, 8}, {1, 2, 3, 4}}));
    // One step back from the end: 0 + 1 x 2 x 5 = 10.
    EXPECT_EQ(f.hdr.t0, 10.0);
    EXPECT_EQ(f.hdr.h, -2.0);
}

}  // namespace
