// docs/options.md against the option language of the code: one entry per
// keyword of tag_db, the value words each entry lists against the words its
// keyword accepts, every default against what the options record gets when
// the keyword is left out, the unit words, metric prefixes and derived
// constants, the table of column words against the column codes and the
// rescaling of ZRconvert, and the output files that stay open against runs
// at that count and one above it.
#include "child_process.h"
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "datafiles/run_setup.h"
#include "docs/guide_markdown.h"
#include "options/option_files.h"
#include "options/options.h"
#include "programs/utility_runs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string& guide()
{
    static const std::string text = read_text(guide_path("options.md"));
    return text;
}

const std::vector<GuideSection>& sections()
{
    static const std::vector<GuideSection> s = guide_sections(guide());
    return s;
}

// One keyword's entry: a level-4 heading and its field lines ("- **Values:**
// ..." with the indented lines that continue it).
struct KeywordEntry {
    std::string name;
    int line = 0;
    std::map<std::string, std::vector<std::string>> fields;
};

std::vector<KeywordEntry> keyword_entries()
{
    std::vector<KeywordEntry> entries;
    for (const GuideSection& s : sections()) {
        if (s.level != 4)
            continue;
        KeywordEntry e;
        e.name = s.title;
        e.line = s.line;
        std::string field;
        for (const std::string& l : s.lines) {
            if (l.compare(0, 4, "- **") == 0 && l.find(":**") != std::string::npos) {
                size_t colon = l.find(":**");
                field = l.substr(4, colon - 4);
                e.fields[field].push_back(l.substr(colon + 3));
            } else if (!field.empty() && l.compare(0, 2, "  ") == 0) {
                e.fields[field].back() += " " + trim(l);
            } else {
                field.clear();
            }
        }
        entries.push_back(e);
    }
    return entries;
}

int32_t keyword_id(const std::string& name)
{
    for (int32_t i = 0; i < TAG_ROWS; i++)
        if (tag_db[i].ncontexts == 0 && name == tag_db[i].name)
            return i;
    return tag_unset;
}

int32_t value_word_id(const std::string& name)
{
    for (int32_t i = 0; i < TAG_ROWS; i++)
        if (tag_db[i].ncontexts > 0 && name == tag_db[i].name)
            return i;
    return tag_unset;
}

std::set<std::string> words_accepted_by(int32_t keyword)
{
    std::set<std::string> words;
    for (int32_t i = 0; i < TAG_ROWS; i++)
        for (int32_t k = 0; k < tag_db[i].ncontexts; k++)
            if (tag_db[i].contexts[k] == keyword)
                words.insert(tag_db[i].name);
    return words;
}

// The anchor that a heading gets: lower case, blanks as dashes, no punctuation.
std::string anchor_of(const std::string& title)
{
    std::string a;
    for (char c : title) {
        if (std::isalnum((unsigned char)c))
            a += (char)std::tolower((unsigned char)c);
        else if (c == ' ' || c == '-')
            a += '-';
    }
    return a;
}

// The words that a link to a section of the guide stands for: the code
// spans of the first column of that section's table.
std::set<std::string> linked_words(const std::string& text)
{
    std::set<std::string> words;
    for (size_t at = text.find("](#"); at != std::string::npos; at = text.find("](#", at + 1)) {
        std::string anchor = text.substr(at + 3, text.find(')', at) - at - 3);
        bool found = false;
        for (const GuideSection& s : sections()) {
            if (anchor_of(s.title) != anchor)
                continue;
            found = true;
            for (const auto& row : table_rows(s.lines))
                words.insert(span_of(row[0]));
            break;
        }
        EXPECT_TRUE(found) << "no section for the link #" << anchor;
    }
    return words;
}

TEST(OptionsGuide, OneEntryPerKeyword)
{
    std::map<std::string, int> entries;
    for (const KeywordEntry& e : keyword_entries())
        entries[e.name]++;
    for (int32_t i = 0; i < TAG_ROWS; i++) {
        if (tag_db[i].ncontexts != 0)
            continue;
        EXPECT_EQ(entries[tag_db[i].name], 1) << "entries of the keyword " << tag_db[i].name;
        entries.erase(tag_db[i].name);
    }
    for (const auto& extra : entries)
        ADD_FAILURE() << "an entry for " << extra.first << ", which is no keyword";
}

TEST(OptionsGuide, EntriesListTheWordsTheirKeywordAccepts)
{
    for (const KeywordEntry& e : keyword_entries()) {
        SCOPED_TRACE(e.name + " (options.md, line " + std::to_string(e.line) + ")");
        int32_t keyword = keyword_id(e.name);
        if (keyword == tag_unset)
            continue;  // reported by OneEntryPerKeyword
        ASSERT_EQ(e.fields.count("Values"), 1u);
        ASSERT_EQ(e.fields.at("Values").size(), 1u);
        ASSERT_EQ(e.fields.count("Default"), 1u);
        ASSERT_EQ(e.fields.at("Default").size(), 1u);
        const std::string& values = e.fields.at("Values")[0];
        std::set<std::string> listed = linked_words(values);
        for (const std::string& span : code_spans(values)) {
            if (keyword_id(span) != tag_unset)
                continue;  // another keyword, named in passing
            EXPECT_NE(value_word_id(span), tag_unset) << "`" << span << "` is no word";
            listed.insert(span);
        }
        EXPECT_EQ(listed, words_accepted_by(keyword));
    }
}

TEST(OptionsGuide, NeedsAndExcludesNameWordsOfTheLanguage)
{
    for (const KeywordEntry& e : keyword_entries()) {
        SCOPED_TRACE(e.name);
        for (const char* field : {"Needs", "Excludes"}) {
            auto it = e.fields.find(field);
            if (it == e.fields.end())
                continue;
            for (const std::string& text : it->second)
                for (const std::string& span : code_spans(text))
                    EXPECT_TRUE(keyword_id(span) != tag_unset || value_word_id(span) != tag_unset)
                        << "`" << span << "` in " << field;
        }
    }
}

// ---- Defaults ------------------------------------------------------------------

// The complete option file at the head of the guide, as logical lines (a
// line ending in a backslash joined with the next).
std::vector<std::string> complete_example()
{
    for (const GuideBlock& b : guide_blocks(guide())) {
        if (b.info.size() != 2 || b.info[0] != "zrv")
            continue;
        std::vector<std::string> logical;
        std::string pending;
        for (const std::string& l : split_lines(b.text)) {
            if (!l.empty() && l.back() == '\\') {
                pending += l.substr(0, l.size() - 1);
                continue;
            }
            logical.push_back(pending + l);
            pending.clear();
        }
        return logical;
    }
    return {};
}

// The keyword of a statement as written (before its separator), or "".
std::string statement_keyword(const std::string& line)
{
    std::string text = line.substr(0, line.find('#'));
    size_t sep = text.find(':');
    if (sep == std::string::npos)
        sep = text.find('=');
    return sep == std::string::npos ? std::string() : trim(text.substr(0, sep));
}

std::string statement_values(const std::string& line)
{
    std::string text = line.substr(0, line.find('#'));
    size_t sep = text.find(':');
    if (sep == std::string::npos)
        sep = text.find('=');
    return trim(text.substr(sep + 1));
}

// The example without the statements of keyword; found is set when it had one.
std::string example_without(const std::string& keyword, bool* found)
{
    std::string text;
    *found = false;
    for (const std::string& l : complete_example()) {
        if (statement_keyword(l) == keyword)
            *found = true;
        else
            text += l + "\n";
    }
    return text;
}

// Reads one option file into a record zeroed first (so that the bytes between
// fields compare equal) and applies the defaults.
void read_and_fill(zrv_options* opts, const std::string& file)
{
    std::memset(static_cast<void*>(opts), 0, sizeof *opts);
    zrv_blank_options(opts);
    zrv_read_option_file(opts, file.c_str(), nullptr);
    zrv_fill_options(opts);
}

// Moves what a record owns out of it, into text that can be compared: the
// particle rows that lines filled (row 0 only when a line gave the central
// body), their IdTags and Jacobi indices when they are columns, and the file
// names.
std::string take_owned(zrv_options* o)
{
    std::string owned;
    const int32_t first = o->central_given ? 0 : 1;
    const int32_t rows = o->HWP_lines + o->LWP_lines + o->ZWP_lines + first;
    if (o->data)
        owned.append(reinterpret_cast<const char*>(o->data + first * o->InputOrder_n),
                     sizeof(double) * (size_t)(rows - first) * (size_t)o->InputOrder_n);
    if (o->idtag_col != unset_int)
        owned.append(reinterpret_cast<const char*>(o->idtag), sizeof(int32_t) * (size_t)rows);
    if (o->jindex_col != unset_int)
        owned.append(reinterpret_cast<const char*>(o->jindex), sizeof(int32_t) * (size_t)rows);
    for (char* t : {o->UserInitFile, o->OutputFiles, o->StateFiles, o->SaveFiles, o->EnergyFile})
        owned += std::string(t ? t : "(none)") + "\n";
    zrv_free_options(o);
    return owned;
}

// What differs between two filled records, beyond the fields that only note
// that a statement was given (the IntegCoord, IntegCoordZWPs and Corrector
// markers) and the corrector bits of the ZWPs' options word, which an
// IntegCoordZWPs statement keeps and the default clears, and which the ZWP
// integration never reads.
std::string record_difference(zrv_options* a, zrv_options* b)
{
    if (take_owned(a) != take_owned(b))
        return "particle rows or file names differ";
    for (zrv_options* o : {a, b}) {
        o->IntegCoord = o->IntegCoordZWPs = o->Corrector = 0;
        o->zopts &= ~0x780u;
    }
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (size_t k = 0; k < sizeof *a; k++)
        if (pa[k] != pb[k])
            return "the records differ from byte " + std::to_string(k) + " on";
    return "";
}

void expect_literal_default(const std::string& keyword, const std::string& literal)
{
    ScratchDir dir;
    bool found = false;
    std::string without = example_without(keyword, &found);
    dir.write("without.zrv", without);
    dir.write("with.zrv", without + keyword + ": " + literal + "\n");
    ChildResult r = run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        zrv_options left_out, given;
        read_and_fill(&left_out, "without.zrv");
        read_and_fill(&given, "with.zrv");
        std::string difference = record_difference(&left_out, &given);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s\n", difference.c_str());
            std::exit(3);
        }
    });
    EXPECT_TRUE(r.exited && r.status == 0)
        << "leaving " << keyword << " out is not the same as " << keyword << ": " << literal
        << "\n" << r.err;
}

void expect_required(const std::string& keyword, const std::string& report)
{
    ScratchDir dir;
    bool found = false;
    dir.write("without.zrv", example_without(keyword, &found));
    ASSERT_TRUE(found) << "the complete example lacks the required keyword " << keyword;
    ChildResult r = run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        std::string program = std::string(ZORAVY_BIN_DIR) + "/Zoravy";
        execl(program.c_str(), "Zoravy", "-q", "without.zrv", (char*)nullptr);
        _exit(251);
    });
    EXPECT_TRUE(r.exited && r.status != 0) << "the example runs without " << keyword;
    EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(OptionsGuide, DefaultsAreWhatTheRecordGetsWithoutTheKeyword)
{
    ASSERT_FALSE(complete_example().empty());
    for (const KeywordEntry& e : keyword_entries()) {
        SCOPED_TRACE(e.name + " (options.md, line " + std::to_string(e.line) + ")");
        auto it = e.fields.find("Default");
        if (it == e.fields.end() || it->second.empty())
            continue;  // reported by EntriesListTheWordsTheirKeywordAccepts
        const std::string text = trim(it->second[0]);
        std::vector<std::string> spans = code_spans(text);
        if (starts_with(text, "none")) {
            continue;
        } else if (starts_with(text, "required (`")) {
            expect_required(e.name, spans[0]);
        } else if (starts_with(text, "required")) {
            expect_required(e.name, "Required option not defined. [" + e.name + "]");
        } else if (starts_with(text, "the value of `")) {
            std::string values;
            for (const std::string& l : complete_example())
                if (statement_keyword(l) == spans[0])
                    values = statement_values(l);
            ASSERT_FALSE(values.empty()) << "the complete example has no " << spans[0];
            expect_literal_default(e.name, values);
        } else if (starts_with(text, "`")) {
            expect_literal_default(e.name, spans[0]);
        } else {
            ADD_FAILURE() << "a default that no test reads: " << text;
        }
    }
}

// ---- Units ----------------------------------------------------------------------

double unit_field(const zrv_options& o, const std::string& keyword)
{
    if (keyword == "AngleUnit")
        return o.AngleUnit;
    if (keyword == "MassUnit")
        return o.MassUnit;
    if (keyword == "LengthUnit")
        return o.LengthUnit;
    return o.TimeUnit;
}

// The rows of the table under a heading of the guide.
GuideTable table_under(const std::string& title)
{
    const GuideSection* s = find_section(sections(), title);
    EXPECT_NE(s, nullptr) << "no section " << title;
    return s ? table_rows(s->lines) : GuideTable();
}

TEST(OptionsGuide, UnitWordsHaveTheSizesTheGuideGives)
{
    std::set<std::string> listed;
    for (const auto& row : table_under("Unit words")) {
        ASSERT_EQ(row.size(), 3u);
        const std::string word = span_of(row[0]);
        SCOPED_TRACE(word);
        std::string keyword = row[1];
        keyword[0] = (char)std::toupper((unsigned char)keyword[0]);
        keyword += "Unit";
        std::string statement = keyword + ": " + word;
        const char* lines[] = {statement.c_str(), nullptr};
        zrv_options opts;
        read_array(&opts, lines);
        EXPECT_EQ(unit_field(opts, keyword), std::strtod(row[2].c_str(), nullptr));
        zrv_free_options(&opts);
        listed.insert(word);
    }
    std::set<std::string> unit_words;
    for (const char* keyword : {"AngleUnit", "MassUnit", "LengthUnit", "TimeUnit"})
        for (const std::string& w : words_accepted_by(keyword_id(keyword)))
            unit_words.insert(w);
    EXPECT_EQ(listed, unit_words);
}

TEST(OptionsGuide, MetricPrefixesAreTheLettersTheLookupKnows)
{
    std::map<char, double> factors;
    for (const auto& row : table_under("Metric prefixes")) {
        ASSERT_EQ(span_of(row[0]).size(), 1u);
        factors[span_of(row[0])[0]] = std::strtod(row[1].c_str(), nullptr);
    }
    zrv_sort_options();
    const tag_entry* const* words = tag_index.rows + tag_index.nkeywords;
    for (int c = 0; c < 128; c++) {
        if (!std::isalpha(c))
            continue;
        std::string word = std::string(1, (char)c) + "AU";
        int32_t count = -1;
        double factor = 0.0;
        const tag_entry* const* found =
            lookup_tag(&count, word.c_str(), words, tag_index.nvalues, &factor);
        if (factors.count((char)c)) {
            ASSERT_EQ(count, 1) << word;
            EXPECT_STREQ(found[0]->name, "AU");
            EXPECT_EQ(factor, factors[(char)c]) << word;
        } else {
            EXPECT_EQ(count, 0) << word << " is read as a prefixed unit";
        }
    }
}

TEST(OptionsGuide, DerivedConstantsAreTheRunsGAndC)
{
    std::map<std::string, double> base;
    for (const auto& row : table_under("Derived constants"))
        base[row[0]] = std::strtod(span_of(row[1]).c_str(), nullptr);
    ASSERT_EQ(base.size(), 2u);
    struct Case {
        const char* time_unit;
        double T;  // days
    };
    const Case cases[] = {{"TimeUnit: d", 1.0}, {"TimeUnit: yr", 365.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time_unit);
        const char* lines[] = {"AngleUnit: rad", "LengthUnit: AU", "MassUnit: Msun", c.time_unit,
                               "M = 1", "StepSize = 1", "NHWPs = 2",
                               "InputOrder: Mass x1 x2 x3 v1 v2 v3", "1e-3 5 0 0 0 0.0076 0",
                               nullptr};
        zrv_options opts;
        read_array(&opts, lines);
        zrv_fill_options(&opts);
        zrv_system* sys = zrv_opts_init(&opts, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(zrv_gconst(sys), base["G"] * 1.0 * (c.T * c.T) / 1.0);
        EXPECT_EQ(zrv_clight(sys), base["c"] * c.T / 1.0);
        zrv_free(sys);
        zrv_free_options(&opts);
    }
}

// ---- Coordinates and columns --------------------------------------------------------

TEST(OptionsGuide, CoordinateWordsAreThoseOfTheIntegrationCoordinates)
{
    std::set<std::string> listed;
    for (const auto& row : table_under("Coordinates"))
        listed.insert(span_of(row[0]));
    std::set<std::string> words = words_accepted_by(tag_IntegCoord);
    for (const std::string& w : words_accepted_by(tag_IntegCoordZWPs))
        words.insert(w);
    EXPECT_EQ(listed, words);
}

TEST(OptionsGuide, ColumnWordsHaveTheirColumnCodes)
{
    std::set<int32_t> codes;
    for (const auto& row : table_under("Column words")) {
        ASSERT_EQ(row.size(), 4u);
        const std::string word = span_of(row[0]);
        SCOPED_TRACE(word);
        int32_t tag = value_word_id(word);
        ASSERT_NE(tag, tag_unset);
        int32_t code = std::atoi(row[3].c_str());
        EXPECT_EQ(token_to_column(tag), code);
        codes.insert(code);
    }
    for (int32_t code = 0; code < COL_CODES; code++)
        EXPECT_EQ(codes.count(code), 1u) << "no column word has the code " << code;
}

// ZRconvert -x rescales each column by the kind that the unit column names:
// one record of ones, with every column of the table, through factors 2
// (length), 3 (time), 5 (mass) and 7 (angle).
TEST(OptionsGuide, ColumnUnitsAreWhatZRconvertRescales)
{
    const std::map<std::string, double> factor = {
        {"length", 2.0}, {"time", 3.0}, {"mass", 5.0}, {"angle", 7.0},
        {"length/time", 2.0 / 3.0}, {"none", 1.0}};
    GuideTable rows = table_under("Column words");
    ASSERT_FALSE(rows.empty());
    std::vector<int32_t> cols;
    for (const auto& row : rows)
        cols.push_back(std::atoi(row[3].c_str()));
    ScratchDir dir;
    write_data(dir.file("ones.dat"), make_header(ZRV_OUTPUT, ZRV_DOUBLE, ZRV_BODYCENTRIC, cols),
               Rows{std::vector<double>(cols.size(), 1.0)});
    ChildResult r = run_program("ZRconvert", {"-x", "Length*2", "-x", "Time*3", "-x", "Mass*5",
                                              "-x", "Angle*7", dir.file("ones.dat"),
                                              dir.file("scaled.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    DataFile scaled = read_data(dir.file("scaled.dat"));
    ASSERT_EQ(scaled.rows.size(), 1u);
    for (size_t k = 0; k < rows.size(); k++) {
        SCOPED_TRACE(rows[k][0]);
        ASSERT_EQ(factor.count(rows[k][2]), 1u) << "unit " << rows[k][2];
        EXPECT_EQ(scaled.rows[0][k], factor.at(rows[k][2]));
    }
}

// ---- Output files held open ------------------------------------------------------------

// The number of output files that may stay open, as the OutputFiles entry
// gives it.
int held_files_in_guide()
{
    for (const GuideSection& s : sections()) {
        if (s.title != "OutputFiles")
            continue;
        std::string text;
        for (const std::string& l : s.lines)
            text += l + " ";
        std::smatch m;
        if (std::regex_search(text, m, std::regex("stay open .* at most ([0-9]+) of them")))
            return std::stoi(m[1]);
    }
    return -1;
}

int32_t held_at_end = -1;
void note_held(zrv_system* sys, void*) { held_at_end = sys->ofiles_held; }

// One step of the Sun, Jupiter, Saturn, one LWP and n - 4 ZWPs, with output
// files in dir for the classes `types`: whether the run held them open.
bool run_holds(const ScratchDir& dir, int n, const char* types)
{
    std::vector<std::string> text = {
        "AngleUnit: rad", "LengthUnit: AU", "MassUnit: Msun", "TimeUnit: d", "M = 1",
        "StepSize = 10", "Tfinal = 10", "N = " + std::to_string(n), "NLWPs = 1",
        "NZWPs = " + std::to_string(n - 4), "InputOrder: Mass x1 x2 x3 v1 v2 v3",
        "HWP = 9.5e-4 5.2 0 0 0 0.0075 0", "HWP = 2.9e-4 9.6 0 0 0 0.0056 0",
        "LWP = 1e-10 2.8 0 0 0 0.0103 0", "OutputFiles = " + dir.file("body%d.dat"),
        "OutputInterval = 10", "OutputCoord: Bodycentric", "OutputOrder: x1 x2 x3",
        std::string("OutputTypes: ") + types};
    for (int k = 0; k < n - 4; k++) {
        const double a = 2.0 + 0.005 * k;
        text.push_back("ZWP = 0 " + std::to_string(a) + " 0 0 0 " +
                       std::to_string(std::sqrt(2.959122082855911e-4 / a)) + " 0");
    }
    std::vector<const char*> lines;
    for (const std::string& t : text)
        lines.push_back(t.c_str());
    lines.push_back(nullptr);
    zrv_options o;
    zrv_blank_options(&o);
    zrv_read_option_array(&o, lines.data(), nullptr);
    zrv_fill_options(&o);
    zrv_system* sys = zrv_opts_init(&o, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(sys, nullptr);
    held_at_end = -1;
    if (sys) {
        exec_end_hook = note_held;
        zrv_exec(sys, &o, nullptr, nullptr);
        exec_end_hook = nullptr;
        zrv_free(sys);
    }
    zrv_free_options(&o);
    return held_at_end == 1;
}

// The output files stay open only when every body has one, there are at
// most as many as the guide says, and the open-file limit leaves room.
TEST(OptionsGuide, OutputFilesStayOpenUpToTheCountTheGuideGives)
{
    const int count = held_files_in_guide();
    ASSERT_GT(count, 4) << "the OutputFiles entry gives no count of files that stay open";
    EXPECT_EQ(count, ZRV_MAX_OFILES);
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= (rlim_t)count + 6)
        GTEST_SKIP() << "the open-file limit leaves no room for " << count << " files";
    struct Case {
        const char* name;
        int n;
        const char* types;
        bool lowered_limit;
        bool held;
    };
    const Case cases[] = {
        {"every body has a file", count, "HWPs LWPs ZWPs", false, true},
        {"one file more", count + 1, "HWPs LWPs ZWPs", false, false},
        {"the LWP without a file", count, "HWPs ZWPs", false, false},
        {"no room under the open-file limit", count, "HWPs LWPs ZWPs", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::optional<NoHolding> limit;
        if (c.lowered_limit)
            limit.emplace(count);
        EXPECT_EQ(run_holds(dir, c.n, c.types), c.held);
    }
}

}  // namespace
