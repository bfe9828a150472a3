// The user's guides in docs/ read the way their tests need them: the fenced
// code blocks with their info strings (a ```text block is the shown result of
// the block before it), the sections under their headings, the rows of
// tables, the code spans of a line, and shown output compared with real
// output ("..." on a line of its own stands for any number of lines).
#ifndef ZORAVY_TESTS_GUIDE_MARKDOWN_H
#define ZORAVY_TESTS_GUIDE_MARKDOWN_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct GuideBlock {
    std::vector<std::string> info;  // words of the info string after the fence
    std::string text;               // the lines between the fences
    int line = 0;                   // line of the opening fence, from 1
    bool has_result = false;        // a ```text block follows
    std::string result;
};

struct GuideSection {
    int level = 0;                   // number of '#' of the heading; 0 before the first
    std::string title;
    int line = 0;                    // line of the heading
    std::vector<std::string> lines;  // body up to the next heading, code blocks left out
};

inline std::string guide_path(const std::string& name)
{
    return std::string(ZORAVY_SOURCE_DIR) + "/docs/" + name;
}

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

inline std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

inline bool is_fence(const std::string& line) { return line.compare(0, 3, "```") == 0; }

// Every fenced block in order; each ```text block is attached as the result
// of the block before it (a text block with no block before it is kept as a
// block of its own, so that a test can refuse it).
inline std::vector<GuideBlock> guide_blocks(const std::string& markdown)
{
    std::vector<GuideBlock> blocks;
    std::vector<std::string> lines = split_lines(markdown);
    for (size_t i = 0; i < lines.size(); i++) {
        if (!is_fence(lines[i]))
            continue;
        GuideBlock b;
        b.info = split_words(lines[i].substr(3));
        b.line = (int)i + 1;
        for (i++; i < lines.size() && !is_fence(lines[i]); i++)
            b.text += lines[i] + "\n";
        bool is_result = b.info.size() == 1 && b.info[0] == "text";
        if (is_result && !blocks.empty() && !blocks.back().has_result &&
            !(blocks.back().info.size() == 1 && blocks.back().info[0] == "text")) {
            blocks.back().has_result = true;
            blocks.back().result = b.text;
        } else {
            blocks.push_back(b);
        }
    }
    return blocks;
}

inline std::vector<GuideSection> guide_sections(const std::string& markdown)
{
    std::vector<GuideSection> sections(1);
    std::vector<std::string> lines = split_lines(markdown);
    bool in_code = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        if (is_fence(l)) {
            in_code = !in_code;
            continue;
        }
        if (in_code)
            continue;
        size_t hashes = l.find_first_not_of('#');
        if (hashes > 0 && hashes != std::string::npos && l[hashes] == ' ') {
            GuideSection s;
            s.level = (int)hashes;
            s.title = trim(l.substr(hashes));
            s.line = (int)i + 1;
            sections.push_back(s);
        } else {
            sections.back().lines.push_back(l);
        }
    }
    return sections;
}

// The section with this title (the first one), or null.
inline const GuideSection* find_section(const std::vector<GuideSection>& sections,
                                        const std::string& title)
{
    for (const GuideSection& s : sections)
        if (s.title == title)
            return &s;
    return nullptr;
}

// The titles of the sections of docs/utilities.md that describe a program:
// those of level 2 with a line "Synopsis:".
inline std::vector<std::string> program_titles(const std::vector<GuideSection>& sections)
{
    std::vector<std::string> titles;
    for (const GuideSection& s : sections) {
        if (s.level != 2)
            continue;
        for (const std::string& l : s.lines)
            if (l.compare(0, 9, "Synopsis:") == 0) {
                titles.push_back(s.title);
                break;
            }
    }
    return titles;
}

// The texts between pairs of backticks.
inline std::vector<std::string> code_spans(const std::string& line)
{
    std::vector<std::string> spans;
    size_t at = 0;
    for (;;) {
        size_t open = line.find('`', at);
        if (open == std::string::npos)
            return spans;
        size_t close = line.find('`', open + 1);
        if (close == std::string::npos)
            return spans;
        spans.push_back(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

using GuideTable = std::vector<std::vector<std::string>>;

// The tables among lines, in order: the rows of each without its heading row
// and the row of dashes under it; each cell trimmed.
inline std::vector<GuideTable> guide_tables(const std::vector<std::string>& lines)
{
    std::vector<GuideTable> tables;
    int row_number = 0;
    for (const std::string& l : lines) {
        if (l.empty() || l[0] != '|') {
            row_number = 0;
            continue;
        }
        if (row_number == 0)
            tables.emplace_back();
        if (row_number++ < 2)
            continue;
        std::vector<std::string> cells;
        size_t at = 1;
        for (size_t bar = l.find('|', at); bar != std::string::npos; bar = l.find('|', at)) {
            cells.push_back(trim(l.substr(at, bar - at)));
            at = bar + 1;
        }
        tables.back().push_back(cells);
    }
    return tables;
}

// The first table among lines (empty when there is none).
inline GuideTable table_rows(const std::vector<std::string>& lines)
{
    std::vector<GuideTable> tables = guide_tables(lines);
    return tables.empty() ? GuideTable() : tables[0];
}

// The text of a cell that is one code span, such as `Mass`.
inline std::string span_of(const std::string& cell)
{
    std::vector<std::string> spans = code_spans(cell);
    return spans.size() == 1 ? spans[0] : std::string();
}

// Whether actual shows what expected shows, line by line with trailing blanks
// ignored; a line "..." in expected stands for any number of lines.
inline bool shows_as(const std::vector<std::string>& expected, size_t e,
                     const std::vector<std::string>& actual, size_t a)
{
    auto rtrim = [](const std::string& s) {
        size_t end = s.find_last_not_of(" \t");
        return end == std::string::npos ? std::string() : s.substr(0, end + 1);
    };
    if (e == expected.size())
        return a == actual.size();
    if (expected[e] == "...") {
        for (size_t skip = a; skip <= actual.size(); skip++)
            if (shows_as(expected, e + 1, actual, skip))
                return true;
        return false;
    }
    return a < actual.size() && rtrim(expected[e]) == rtrim(actual[a]) &&
           shows_as(expected, e + 1, actual, a + 1);
}

inline bool shows_as(const std::string& expected, const std::string& actual)
{
    return shows_as(split_lines(expected), 0, split_lines(actual), 0);
}

#endif
