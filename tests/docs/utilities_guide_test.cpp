// docs/utilities.md against the programs: each program's section gives its
// synopsis and a table of its options, which must be those that the
// program's own usage text (-h) lists, with an argument where it takes one.
#include "docs/guide_markdown.h"
#include "programs/utility_runs.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Option letters and whether each takes an argument.
using OptionLetters = std::map<char, bool>;

// From the usage text: lines "  -x" followed by a tab, or by a blank and
// the argument's name in capitals.
OptionLetters usage_options(const std::string& usage)
{
    OptionLetters letters;
    for (const std::string& l : split_lines(usage)) {
        if (l.size() < 4 || l.compare(0, 3, "  -") != 0 || !std::isalpha((unsigned char)l[3]))
            continue;
        bool argument = l.size() > 5 && l[4] == ' ' && std::isupper((unsigned char)l[5]);
        letters[l[3]] = argument;
    }
    return letters;
}

// From the guide's table: first cells such as `-b` or `-l LFILE`.
OptionLetters guide_options(const GuideTable& table)
{
    OptionLetters letters;
    for (const auto& row : table) {
        std::string option = span_of(row[0]);
        EXPECT_TRUE(option.size() >= 2 && option[0] == '-') << row[0];
        if (option.size() < 2)
            continue;
        EXPECT_EQ(letters.count(option[1]), 0u) << option << " listed twice";
        letters[option[1]] = option.size() > 2;
    }
    return letters;
}

TEST(UtilitiesGuide, EachProgramsOptionsAreThoseOfItsUsage)
{
    const std::vector<GuideSection> sections = guide_sections(read_text(guide_path("utilities.md")));
    const std::vector<std::string> described = program_titles(sections);
    // The programs that the build makes.
    const std::vector<std::string> programs = {"Zoravy", "ZRstats", "ZRconvert",
                                               "ZRpaste", "ZRarith", "ZRtac"};
    EXPECT_EQ(described, programs);
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const GuideSection* s = find_section(sections, program);
        ASSERT_NE(s, nullptr);
        std::string synopsis;
        for (const std::string& l : s->lines)
            if (l.compare(0, 9, "Synopsis:") == 0)
                synopsis = span_of(l);
        ASSERT_FALSE(synopsis.empty()) << "no synopsis";
        ChildResult r = run_program(program.c_str(), {"-h"}, "", program);
        EXPECT_NE(r.err.find("Usage:  " + synopsis + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(guide_options(table_rows(s->lines)), usage_options(r.err));
    }
}

}  // namespace
