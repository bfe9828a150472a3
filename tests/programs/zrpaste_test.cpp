// ZRpaste end to end: files side by side and one after the other, the
// output header, the refusals, and SmartFloat inputs.
#include "utility_runs.h"

#include <gtest/gtest.h>

namespace {

// Row i, column k holds base + 100*i + k, so every value in a file is different. For example, base
// 0.5, row 2, column 1 gives 201.5, so a value pasted into the wrong row or column shows up.
Rows numbered_rows(int n, int ncols, double base)
{
    Rows rows;
    for (int i = 0; i < n; i++) {
        std::vector<double> row;
        for (int k = 0; k < ncols; k++)
            row.push_back(base + 100.0 * i + k);
        rows.push_back(row);
    }
    return rows;
}

TEST(ZRpaste, ColumnsSideBySide)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), out = dir.file("out.dat");
    // The first input is Text with width 9, and the second is Double. The checks below expect the
    // output to take its form and width from the first file.
    zrv_header ha = make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X1, COL_X2}, 0, 1, 1, 9);
    write_data(a, ha, numbered_rows(10, 3, 0.5));
    write_data(b, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_V1, COL_MASS}),
               numbered_rows(5, 2, 0.25));
    ChildResult r = run_program("ZRpaste", {"-o", out, a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(out);
    // Line 3: the first file's codes, then the second's.
    size_t line3 = text.find('\n', text.find('\n') + 1) + 1;
    // The substring's length counts the newline, so the trailing space before it is compared as
    // well.
    EXPECT_EQ(text.substr(line3, text.find('\n', line3) - line3 + 1), "0  1  2  4  21 \n");
    DataFile f = read_data(out);
    // Text and width 9 come from the first input's header, not from the Double second input.
    EXPECT_EQ(f.hdr.format, ZRV_TEXT);
    EXPECT_EQ(f.hdr.width, 9);
    ASSERT_EQ(f.rows.size(), 5u);  // the shorter file ends the pasting
    // Only the first five rows of each input are rebuilt, because the first file's other five rows
    // are never pasted.
    Rows ra = numbered_rows(5, 3, 0.5), rb = numbered_rows(5, 2, 0.25);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(f.rows[i], (std::vector<double>{ra[i][0], ra[i][1], ra[i][2], rb[i][0],
                                                  rb[i][1]}));
}

TEST(ZRpaste, RowsOneFileAfterTheOther)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat");
    Rows rows = numbered_rows(3, 2, 1.0);
    write_data(a, make_header(ZRV_OUTPUT, ZRV_DOUBLE, 0, {COL_TIME, COL_X1}), rows);
    // b is a byte copy of a, so the two headers agree in every column type and count that -r
    // compares.
    write_file(b, read_file(a));
    // Without -o the pasted file goes to standard output. That text is saved to a file so that
    // read_data can parse it.
    ChildResult r = run_program("ZRpaste", {"-r", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = dir.file("out.dat");
    write_file(out, r.out);
    Rows twice = rows;
    twice.insert(twice.end(), rows.begin(), rows.end());
    // With -r the rows of b follow those of a: three rows, then the same three again.
    EXPECT_EQ(read_data(out).rows, twice);
}

TEST(ZRpaste, Refusals)
{
    TempDir dir;
    std::string out = dir.file("out.dat"), a = dir.file("a.dat"), other = dir.file("other.dat"),
                energy = dir.file("energy.dat"), save = dir.file("save.dat"),
                one = dir.file("one.dat");
    write_data(one, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME}), {{0}});
    write_data(a, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X1}), {{0, 1}});
    write_data(other, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_TIME, COL_X2}), {{0, 1}});
    write_data(energy, make_header(ZRV_ENERGY, ZRV_FLOAT, 0, {-1, -1, -1, -1}), {{0, 1, 2, 3}});
    // The text of a save file, which paste refuses with EBADF from convert() rather than with a
    // paste() error.
    write_file(save, "462639 0\n");
    std::vector<std::string> twelve_col_files;
    // Each of the three files has twelve columns, so side by side they would make 36. That is past
    // the 32 accepted in LimitsAcceptedAndOnePast.
    std::vector<int32_t> twelve(12, COL_X1);
    for (const char* name : {"c1.dat", "c2.dat", "c3.dat"}) {
        twelve_col_files.push_back(dir.file(name));
        write_data(dir.file(name), make_header(ZRV_OUTPUT, ZRV_FLOAT, 0, twelve),
                   numbered_rows(2, 12, 0.0));
    }
    // None of the 33 names exists, yet the expected error is EMFILE and not a failure to open. So
    // the count of inputs is refused before any of them is opened.
    std::vector<std::string> many(33, dir.file("does-not-exist.dat"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"column type with -r", {"-r", a, other}, EINVAL,
         "Zoravy Error: Column type mismatch in paste().  [" + other + "]\n"},
        {"column count with -r", {"-r", a, one}, EINVAL,
         "Zoravy Error: Column count mismatch in paste().  [" + one + "]\n"},
        {"more columns than the first with -r", {"-r", one, a}, EINVAL,
         "Zoravy Error: Column count mismatch in paste().  [" + a + "]\n"},
        {"file type", {a, energy}, EINVAL,
         "Zoravy Error: File type mismatch in paste().  [" + energy + "]\n"},
        {"save file", {save}, EBADF,
         "Zoravy Error: Cannot process file type in convert().  [" + save + "]\n"},
        {"too many columns", twelve_col_files, EINVAL,
         "Zoravy Error: Too many columns in paste().\n"},
        {"33 names", many, EMFILE, "OS Error: Too many open files.  [paste]\n"},
        {"standard input twice", {"-", a, "-"}, EINVAL,
         "Zoravy Error: Standard input named more than once in paste().  [-]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same -o path. Only the exit status and the exact standard error
        // text are checked.
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_program("ZRpaste", args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // The same three files go one after the other.
    std::vector<std::string> args = {"-r", "-o", out};
    args.insert(args.end(), twelve_col_files.begin(), twelve_col_files.end());
    // One after the other, the twelve-column files pass, since only side-by-side pasting adds up
    // columns. Each file has 2 rows, so the output has 6.
    ASSERT_EQ(run_program("ZRpaste", args).status, 0);
    EXPECT_EQ(read_data(out).rows.size(), 6u);
}

// The most inputs and the most columns side by side are taken, and one more
// of either is refused.
TEST(ZRpaste, LimitsAcceptedAndOnePast)
{
    TempDir dir;
    std::string out = dir.file("out.dat");
    std::vector<std::string> singles;
    // This makes ORDER_MAX + 1 files. The 32-input case drops the last one, and the 33-input case
    // uses them all. File i holds i and i + 100, so each input's value can be told apart.
    for (int i = 0; i <= ORDER_MAX; i++) {
        singles.push_back(dir.file(("single" + std::to_string(i) + ".dat").c_str()));
        write_data(singles.back(), make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}),
                   numbered_rows(2, 1, i));
    }
    std::string sixteen = dir.file("sixteen.dat"), seventeen = dir.file("seventeen.dat");
    // Sixteen twice gives the 32 accepted columns. Sixteen and seventeen give 33, one past the
    // limit.
    write_data(sixteen, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, std::vector<int32_t>(16, COL_X2)),
               numbered_rows(2, 16, 0.5));
    write_data(seventeen,
               make_header(ZRV_OUTPUT, ZRV_TEXT, 0, std::vector<int32_t>(17, COL_X3)),
               numbered_rows(2, 17, 0.25));
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        int columns;  // of the output, or 0 when refused
        int status;
        std::string err;
    } cases[] = {
        {"32 inputs", std::vector<std::string>(singles.begin(), singles.end() - 1), 32, 0, ""},
        {"33 inputs", singles, 0, EMFILE, "OS Error: Too many open files.  [paste]\n"},
        {"32 columns", {sixteen, sixteen}, 32, 0, ""},
        {"33 columns", {sixteen, seventeen}, 0, EINVAL,
         "Zoravy Error: Too many columns in paste().\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ChildResult r = run_program("ZRpaste", args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Refused cases leave nothing to read, so only accepted ones check the output.
        if (c.columns == 0)
            continue;
        DataFile f = read_data(out);
        ASSERT_EQ(f.hdr.ncols, c.columns);
        ASSERT_EQ(f.rows.size(), 2u);
        // Each input's values in its place: the last column is the last
        // input's last one.
        const Rows last = read_data(c.inputs.back()).rows;
        EXPECT_EQ(f.rows[1].back(), last[1].back());
        EXPECT_EQ(f.rows[1].front(), read_data(c.inputs.front()).rows[1].front());
        // The output is removed after each accepted case, so a later case cannot read a file left
        // behind by an earlier one.
        std::remove(out.c_str());
    }
}

// Side by side into a SmartFloat output the stored offsets are copied
// bit for bit and both files' references go to the header; into any other
// form the true values are written.
TEST(ZRpaste, SmartFloatInputs)
{
    TempDir dir;
    std::string a = dir.file("a.dat"), b = dir.file("b.dat"), t = dir.file("t.dat"),
                out = dir.file("out.dat");
    // A SmartFloat header with reference 5.2. The rows differ from it by 1e-7 and -3e-7, so what
    // is stored is the offsets.
    write_data(a, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_SEMIMAJORAXIS}, 0, 1, 1, 4,
                              {5.2}),
               {{5.2 + 1e-7}, {5.2 - 3e-7}});
    write_data(b, make_header(ZRV_OUTPUT, ZRV_SMARTFLOAT, 0, {COL_ECCENTRICITY, COL_TIME}, 0, 1,
                              1, 4, {0.05, 1e6}),
               {{0.05 + 2e-9, 1e6}, {0.05, 1e6 + 1}});
    write_data(t, make_header(ZRV_OUTPUT, ZRV_TEXT, 0, {COL_X1}, 0, 1, 1, 17), {{1.5}, {2.5}});
    ASSERT_EQ(run_program("ZRpaste", {"-o", out, a, b}).status, 0);
    // Reading with false gives the rows as stored. Equal rows below mean the output's offsets are
    // the inputs' own values, not recomputed ones.
    DataFile fa = read_data(a, false), fb = read_data(b, false), fo = read_data(out, false);
    ASSERT_EQ(fo.rows.size(), 2u);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(fo.rows[i], (std::vector<double>{fa.rows[i][0], fb.rows[i][0], fb.rows[i][1]}));
    // One reference for each output column, in paste order: a's single reference, then b's two.
    EXPECT_EQ(std::vector<double>(fo.hdr.refs, fo.hdr.refs + 3),
              (std::vector<double>{5.2, 0.05, 1e6}));

    // With the Text file t first, the output is Text. a's column must then appear as the true
    // value read with the default reading.
    ASSERT_EQ(run_program("ZRpaste", {"-o", out, t, a}).status, 0);
    DataFile true_a = read_data(a), text = read_data(out);
    ASSERT_EQ(text.rows.size(), 2u);
    EXPECT_EQ(text.rows[0], (std::vector<double>{1.5, true_a.rows[0][0]}));
    EXPECT_EQ(text.rows[1], (std::vector<double>{2.5, true_a.rows[1][0]}));
}

}  // namespace
