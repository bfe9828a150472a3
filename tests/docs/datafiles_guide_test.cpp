// docs/datafiles.md against the data-file layer: the mark of a data file,
// the tables of header codes against the codes that readers accept and the
// names that the option language and ZRstats give them, and the Python
// reader (tools/zoravy_data.py, which the guide shows) against the
// library's own reading of files of every kind and form. The reader runs in
// the real python3, which CI installs.
#include "child_process.h"
#include "datafiles/datafiles.h"
#include "docs/guide_markdown.h"
#include "options/option_files.h"
#include "options/options.h"
#include "programs/utility_runs.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string& guide()
{
    // The guide is read on the first call only and kept in a function-local static, so every test
    // shares one copy of the text.
    static const std::string text = read_text(guide_path("datafiles.md"));
    return text;
}

const GuideSection& section(const std::string& title)
{
    // The sections are parsed once and reused by every lookup.
    static const std::vector<GuideSection> all = guide_sections(guide());
    // When the title is missing, a non-fatal failure is recorded and this empty section is
    // returned. Callers then see no lines and stop at their own ASSERT instead of dereferencing a
    // null pointer.
    static const GuideSection none;
    const GuideSection* s = find_section(all, title);
    EXPECT_NE(s, nullptr) << "no section " << title;
    return s ? *s : none;
}

// Splits a table cell at commas and trims each item, so "Text, Float" gives {"Text", "Float"}. An
// empty cell gives an empty vector, and a trailing comma adds no empty item.
std::vector<std::string> split_list(const std::string& cell)
{
    std::vector<std::string> items;
    std::istringstream in(cell);
    std::string item;
    while (std::getline(in, item, ','))
        items.push_back(trim(item));
    return items;
}

TEST(DataFilesGuide, TheHeaderBeginsWithTheMagicNumber)
{
    const GuideSection& s = section("The header");
    ASSERT_FALSE(s.lines.empty());
    std::string text;
    for (const std::string& l : s.lines)
        text += l + "\n";
    // The trailing comma is part of the match, so a longer number that only begins with the magic
    // digits does not pass.
    EXPECT_NE(text.find("Line 1: the number " + std::to_string(ZRV_MAGIC) + ","),
              std::string::npos);
}

// The three tables under "Header codes": kinds with the forms and
// coordinates they allow, and the digits of the forms and coordinates.
struct CodeTables {
    GuideTable kinds;
    std::map<std::string, int> forms, coords;
};

CodeTables code_tables()
{
    CodeTables t;
    // The three tables must come in the order kinds, forms, coordinates. With any other count the
    // tables stay empty and the test that uses them stops at its ASSERT on empty kinds.
    std::vector<GuideTable> tables = guide_tables(section("Header codes").lines);
    EXPECT_EQ(tables.size(), 3u);
    if (tables.size() != 3)
        return t;
    t.kinds = tables[0];
    // Column 0 holds the name and column 1 the digit. atoi makes a non-numeric cell 0.
    for (const auto& row : tables[1])
        t.forms[row[0]] = std::atoi(row[1].c_str());
    for (const auto& row : tables[2])
        t.coords[row[0]] = std::atoi(row[1].c_str());
    return t;
}

TEST(DataFilesGuide, HeaderCodesAreTheValidOnes)
{
    CodeTables t = code_tables();
    ASSERT_FALSE(t.kinds.empty());
    std::set<int> listed;
    for (const auto& row : t.kinds) {
        // A kind row has four cells: the name, the kind digit, the list of forms and the list of
        // coordinates.
        ASSERT_EQ(row.size(), 4u);
        int kind = std::atoi(row[1].c_str());
        for (const std::string& form : split_list(row[2])) {
            ASSERT_EQ(t.forms.count(form), 1u) << form;
            for (const std::string& coord : split_list(row[3])) {
                ASSERT_EQ(t.coords.count(coord), 1u) << coord;
                // Each header code is three decimal digits: kind, then form, then coordinate. For
                // example, kind 2, form 1 and coordinate 3 give 200 + 10 + 3 = 213. A code listed
                // twice is still one member of the set.
                listed.insert(100 * kind + 10 * t.forms[form] + t.coords[coord]);
            }
        }
    }
    // The sweep covers -1 through 1000. The library must accept exactly the listed codes, so both
    // ends of the range and every unlisted three-digit code must be refused.
    for (int code = -1; code <= 1000; code++)
        EXPECT_EQ(zrv_valid_header_code(code) != 0, listed.count(code) == 1) << code;
}

// The digits of forms and coordinates are what the option words store, and
// the names of the kinds are what ZRstats calls files of each kind.
TEST(DataFilesGuide, DigitsAndNamesAreThoseOfTheOptionsAndOfZRstats)
{
    CodeTables t = code_tables();
    // Each entry pairs the start of an option statement with the guide's map from names to digits
    // and a pointer to the option member that the statement sets.
    struct Digits {
        const char* statement;                // the keyword and its separator
        const std::map<std::string, int>* names;
        int32_t zrv_options::*field;
    };
    const Digits digits[] = {{"OutputData = ", &t.forms, &zrv_options::OutputData},
                             {"OutputCoord: ", &t.coords, &zrv_options::OutputCoord}};
    for (const Digits& d : digits) {
        for (const auto& name : *d.names) {
            SCOPED_TRACE(name.first);
            std::string statement = d.statement + name.first;
            // read_array takes a null-terminated array of lines.
            const char* lines[] = {statement.c_str(), nullptr};
            // A fresh options object for each name keeps one statement's value from carrying into
            // the next check.
            zrv_options opts;
            read_array(&opts, lines);
            EXPECT_EQ(opts.*d.field, name.second);
        }
    }
    ScratchDir dir;
    for (const auto& row : t.kinds) {
        SCOPED_TRACE(row[0]);
        int kind = std::atoi(row[1].c_str());
        std::string name = dir.file(row[0] + ".dat");
        // A save file is written by hand as the magic number and 0. Every other kind gets a Text
        // header with Barycentric coordinates, one time column and no records.
        if (kind == ZRV_SAVE)
            dir.write(row[0] + ".dat", std::to_string(ZRV_MAGIC) + " 0\n");
        else
            write_data(name, make_header(kind, ZRV_TEXT, ZRV_BARYCENTRIC, {COL_TIME}), {});
        ChildResult r = run_program("ZRstats", {"-s", name});
        EXPECT_EQ(r.status, 0) << r.err;
        // The first line of `ZRstats -s` must name the class exactly as the guide's kind column
        // does. at(0) throws when there is no output, and gtest reports that as a failure.
        EXPECT_EQ(split_lines(r.out).at(0), "class  =  " + row[0]);
    }
}

// ---- The Python reader -----------------------------------------------------------

// The reader as the source tree holds it, and as the guide shows it.
std::string python_reader()
{
    return read_text(std::string(ZORAVY_SOURCE_DIR) + "/tools/zoravy_data.py");
}

std::string python_reader_shown()
{
    // The block must have exactly the two info words "python" and "zoravy_data.py", and the first
    // such block wins. With no match, the empty string makes the comparison below fail.
    for (const GuideBlock& b : guide_blocks(guide()))
        if (b.info.size() == 2 && b.info[0] == "python" && b.info[1] == "zoravy_data.py")
            return b.text;
    return "";
}

TEST(DataFilesGuide, TheGuideShowsThePythonReaderOfTheSourceTree)
{
    ASSERT_FALSE(python_reader().empty()) << "no tools/zoravy_data.py";
    // The shown block and the source file must match byte for byte.
    EXPECT_EQ(python_reader_shown(), python_reader());
}

// Prints what the reader makes of a file, every number with repr, which
// gives back the same double.
const char* const PRINT_FILE =
    "import sys\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "from zoravy_data import read_datafile\n"
    "h, rows = read_datafile(sys.argv[2])\n"
    "for key in ('kind', 'format', 'coord', 'ncols', 'width', 'idtag', 'state_time',\n"
    "            'G', 'c', 'm0', 't0', 'h', 'interval'):\n"
    "    print(key, repr(h.get(key, 0)))\n"
    "print('cols', *h.get('cols', []))\n"
    "print('refs', *[repr(r) for r in h.get('refs', [])])\n"
    "print('rows', len(rows))\n"
    "for r in rows:\n"
    "    print(*[repr(v) for v in r])\n";

// What the Python reader prints, read back: the header lines by name, then
// the rows.
struct PythonView {
    // Each printed line is keyed by its first word, and the numbers are parsed from the rest. Keys
    // that the header lacks were printed as 0 by the script.
    std::map<std::string, std::vector<double>> fields;
    Rows rows;
};

PythonView read_with_python(const ScratchDir& dir, const std::string& file)
{
    PythonView view;
    // The child runs the script with the scratch folder as the import path and the file to read.
    // execlp returns only when python3 could not be started, so the message and status 127 follow
    // only then.
    ChildResult r = run_in_child([&] {
        execlp("python3", "python3", "-c", PRINT_FILE, dir.path.c_str(), file.c_str(),
               (char*)nullptr);
        std::fputs("python3 could not be started: CI installs it (.ci/run)\n", stderr);
        std::exit(127);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    size_t nrows = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<double> numbers;
        std::string w;
        while (words >> w)
            numbers.push_back(std::strtod(w.c_str(), nullptr));
        view.fields[key] = numbers;
        // The "rows" line ends the header part. Its number says how many of the following lines
        // are records.
        if (key == "rows") {
            nrows = numbers.empty() ? 0 : (size_t)numbers[0];
            break;
        }
    }
    // Reading stops after nrows lines or at the end of the output. A short output therefore gives
    // fewer rows, and the row comparison fails.
    while (view.rows.size() < nrows && std::getline(in, line)) {
        std::vector<double> row;
        for (const std::string& w : split_words(line))
            row.push_back(std::strtod(w.c_str(), nullptr));
        view.rows.push_back(row);
    }
    return view;
}

double field(const PythonView& v, const std::string& key)
{
    auto it = v.fields.find(key);
    // Returns -999.0 when the key is absent or its line held no numbers.
    return it == v.fields.end() || it->second.empty() ? -999.0 : it->second[0];
}

struct FileCase {
    const char* name;
    int32_t type, format, coord;
    std::vector<int32_t> cols;  // Output and State files
    // The number of values in each record. For Energy files there are no column codes, so this
    // also gives the count of -1 codes in the header.
    size_t ncols;
    // A nonzero cut leaves the last record partial. The library and the reader must both drop it,
    // which leaves three rows.
    long cut;                   // bytes cut off the end of the file
};

TEST(DataFilesGuide, PythonReaderReadsWhatTheLibraryReads)
{
    const std::string reader = python_reader();
    ASSERT_FALSE(reader.empty()) << "no tools/zoravy_data.py";
    ScratchDir dir;
    // The reader is copied into the scratch folder, which read_with_python puts first on sys.path.
    dir.write("zoravy_data.py", reader);
    const std::vector<int32_t> elements = {COL_TIME, COL_SEMIMAJORAXIS, COL_ECCENTRICITY,
                                           COL_INCLINATION, COL_IDTAG};
    const std::vector<int32_t> state = {COL_IDTAG, COL_MASS, COL_X1, COL_X2, COL_X3, COL_V1,
                                        COL_V2, COL_V3};
    const FileCase cases[] = {
        {"energy, Text", ZRV_ENERGY, ZRV_TEXT, ZRV_BARYCENTRIC, {}, 5, 0},
        {"energy, Float", ZRV_ENERGY, ZRV_FLOAT, ZRV_BARYCENTRIC, {}, 4, 0},
        {"energy, Double", ZRV_ENERGY, ZRV_DOUBLE, ZRV_BARYCENTRIC, {}, 4, 0},
        {"output, Text", ZRV_OUTPUT, ZRV_TEXT, ZRV_BODYCENTRIC, elements, 5, 0},
        {"output, Float", ZRV_OUTPUT, ZRV_FLOAT, ZRV_JACOBI, elements, 5, 0},
        {"output, Double", ZRV_OUTPUT, ZRV_DOUBLE, ZRV_BARYCENTRIC, elements, 5, 0},
        {"output, SmartFloat", ZRV_OUTPUT, ZRV_SMARTFLOAT, ZRV_JACOBI, elements, 5, 0},
        {"state, Text", ZRV_STATE, ZRV_TEXT, ZRV_JACOBI, state, 8, 0},
        {"state, Float", ZRV_STATE, ZRV_FLOAT, ZRV_BODYCENTRIC, state, 8, 0},
        {"state, Double", ZRV_STATE, ZRV_DOUBLE, ZRV_BARYCENTRIC, state, 8, 0},
        {"output, Double, last record cut short", ZRV_OUTPUT, ZRV_DOUBLE, ZRV_BODYCENTRIC,
         elements, 5, 3},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> refs;
        if (c.type == ZRV_ENERGY)
            refs = {-1.2345678901234e-5, 3.5e-6, -2.25e-7, 1.0625e-4};
        // Text Energy files get an extra leading 0, giving five refs to match their five columns.
        if (c.type == ZRV_ENERGY && c.format == ZRV_TEXT)
            refs.insert(refs.begin(), 0.0);
        if (c.format == ZRV_SMARTFLOAT)
            refs = {100.0, 5.2026, 0.04849, 0.0227416, 0.0};
        // Energy files get ncols column codes of -1, and the other kinds get their own list of
        // columns.
        zrv_header hdr = make_header(c.type, c.format, c.coord,
                                     c.type == ZRV_ENERGY ? std::vector<int32_t>(c.ncols, -1)
                                                          : c.cols,
                                     100.0, 0.5, 20.0, 15, refs);
        // state_time is set on every header but compared only for State files.
        hdr.state_time = 7305.25;
        Rows rows;
        for (int k = 0; k < 4; k++) {
            std::vector<double> row;
            for (size_t j = 0; j < c.ncols; j++)
                row.push_back((j == 0 ? 100.0 + 10.0 * k : 5.2026 - 1e-7 * k * j) *
                              (j % 2 ? 1.0 : -1.0) / (j + 1));
            rows.push_back(row);
        }
        // Every case writes to the same name in the scratch folder.
        std::string name = dir.file("data.dat");
        write_data(name, hdr, rows);
        if (c.cut) {
            struct stat st;
            ASSERT_EQ(stat(name.c_str(), &st), 0);
            // The file is shortened by cut bytes from its end.
            ASSERT_EQ(truncate(name.c_str(), st.st_size - c.cut), 0);
        }
        DataFile library = read_data(name);
        ASSERT_EQ(library.rc, 0);
        PythonView python = read_with_python(dir, name);
        // Exact comparison of doubles holds because repr prints a form that strtod parses back to
        // the same double.
        EXPECT_EQ(field(python, "kind"), library.hdr.type);
        EXPECT_EQ(field(python, "format"), library.hdr.format);
        EXPECT_EQ(field(python, "coord"), library.hdr.coord);
        EXPECT_EQ(field(python, "ncols"), library.hdr.ncols);
        EXPECT_EQ(field(python, "width"), library.hdr.width);
        EXPECT_EQ(field(python, "t0"), library.hdr.t0);
        EXPECT_EQ(field(python, "h"), library.hdr.h);
        EXPECT_EQ(field(python, "interval"), library.hdr.interval);
        // G, c, m0 and the column codes are compared only for Output and State files.
        if (c.type != ZRV_ENERGY) {
            EXPECT_EQ(field(python, "G"), library.hdr.G);
            EXPECT_EQ(field(python, "c"), library.hdr.c);
            EXPECT_EQ(field(python, "m0"), library.hdr.m0);
            // Output files are checked by idtag and State files by state_time.
            EXPECT_EQ(field(python, c.type == ZRV_OUTPUT ? "idtag" : "state_time"),
                      c.type == ZRV_OUTPUT ? library.hdr.idtag : library.hdr.state_time);
            EXPECT_EQ(python.fields["cols"],
                      std::vector<double>(library.hdr.cols, library.hdr.cols + c.ncols));
        }
        // refs are compared only for the cases that were given refs: the Energy cases and
        // SmartFloat.
        if (c.type == ZRV_ENERGY || c.format == ZRV_SMARTFLOAT) {
            EXPECT_EQ(python.fields["refs"],
                      std::vector<double>(library.hdr.refs, library.hdr.refs + c.ncols));
        }
        EXPECT_EQ(python.rows, library.rows);
        // The cut case must lose exactly its partial last record.
        EXPECT_EQ(library.rows.size(), c.cut ? 3u : 4u);
    }
}

}  // namespace
