// The continued-line reader (joining, growth of its own buffer, a caller's
// buffer of any size, end of input) and the classic option scanner.
#include "support/support.h"
#include "alloc_counter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A read-only stream over a copy of text.
struct MemStream {
    std::string text;
    FILE* f;
    explicit MemStream(const std::string& t) : text(t)
    {
        // fmemopen refuses a size of 0; an empty stream reads from a file.
        f = text.empty() ? std::tmpfile() : fmemopen(&text[0], text.size(), "r");
    }
    ~MemStream() { std::fclose(f); }
};

// Every logical line of the stream through owned buffers of -n bytes.
std::vector<std::string> owned_lines(const std::string& text, long n = -128)
{
    MemStream s(text);
    std::vector<std::string> lines;
    while (char* line = ku_read_line(nullptr, n, s.f)) {
        lines.emplace_back(line);
        std::free(line);
    }
    return lines;
}

struct LinesCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

TEST(ReadLine, LogicalLines)
{
    const LinesCase cases[] = {
        {"continued line", "a\\\nb\n", {"ab\n"}},
        {"a newline right after a continuation ends the line", "a\\\n\nb\n", {"a\n", "b\n"}},
        {"backslash not before a newline stays", "a\\b\n", {"a\\b\n"}},
        {"last line without newline", "x\ny", {"x\n", "y"}},
        {"continuation at the end of input", "x\\\n", {"x"}},
        {"empty stream", "", {}},
        {"blank lines are lines", "\n\n", {"\n", "\n"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owned_lines(c.input), c.lines);
    }
}

TEST(ReadLine, OwnedBufferGrowsByHalves)
{
    // From 128 bytes the buffer grows to 193, 290 and 436 bytes; a line of L
    // characters (newline included) needs L + 1. The number of reallocations
    // shows the sizes (where the allocator can be counted).
    struct Growth {
        size_t length;
        long long reallocs;
    };
    const Growth cases[] = {{127, 0}, {128, 1}, {192, 1}, {193, 2},
                            {289, 2}, {290, 3}, {301, 3}, {435, 3}, {436, 4}};
    for (const Growth& c : cases) {
        SCOPED_TRACE(c.length);
        std::string line(c.length - 1, 'q');
        line += '\n';
        MemStream s(line);
        std::ungetc(std::getc(s.f), s.f);  // the stream's own buffer first
        long long before = alloc_count();
        char* got = ku_read_line(nullptr, -128, s.f);
        long long after = alloc_count();
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), line);
        std::free(got);
        if (before >= 0) {
            EXPECT_EQ(after - before, 1 + c.reallocs);
        }
    }
    // A 1-byte start grows as well.
    EXPECT_EQ(owned_lines("ab\n", -1), std::vector<std::string>{"ab\n"});
}

TEST(ReadLine, CallersBuffer)
{
    MemStream s("abcdefg\nh\n");
    char buf[4];
    ASSERT_EQ(ku_read_line(buf, 4, s.f), buf);
    EXPECT_STREQ(buf, "abc");
    ASSERT_EQ(ku_read_line(buf, 4, s.f), buf);
    EXPECT_STREQ(buf, "def");
    ASSERT_EQ(ku_read_line(buf, 4, s.f), buf);
    EXPECT_STREQ(buf, "g\n");
    ASSERT_EQ(ku_read_line(buf, 4, s.f), buf);
    EXPECT_STREQ(buf, "h\n");
    EXPECT_EQ(ku_read_line(buf, 4, s.f), nullptr);
    EXPECT_EQ(ku_read_line(nullptr, 4, s.f), nullptr);
}

TEST(ReadLine, TooSmallCallersBufferIsRefusedWithoutReading)
{
    MemStream s("xy\n");
    char guard[3] = {'#', '#', '#'};
    errno = 0;
    EXPECT_EQ(ku_read_line(guard + 1, 0, s.f), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(guard[0], '#');
    EXPECT_EQ(guard[1], '#');  // a 0-byte buffer is not written at all
    EXPECT_EQ(guard[2], '#');
    errno = 0;
    EXPECT_EQ(ku_read_line(guard + 1, 1, s.f), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(guard[1], '\0');
    EXPECT_EQ(guard[2], '#');
    // Nothing was consumed.
    char buf[8];
    ASSERT_EQ(ku_read_line(buf, 8, s.f), buf);
    EXPECT_STREQ(buf, "xy\n");
}

// argv as the scanner wants it, over owned strings.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> t) : text(std::move(t))
    {
        for (std::string& s : text)
            ptrs.push_back(&s[0]);
        ptrs.push_back(nullptr);
    }
    int argc() const { return (int)text.size(); }
};

// The options returned, with their arguments, until -1.
std::string scan(const std::vector<std::string>& argv, const char* optstring,
                 int* end_index = nullptr)
{
    Args a(argv);
    ku_optind = 1;
    ku_opterr = 0;
    std::string seen;
    int c;
    while ((c = ku_getopt(a.argc(), a.ptrs.data(), optstring)) != -1) {
        seen += (char)c;
        if (c != '?' && ku_optarg)
            seen += std::string("=") + ku_optarg;
        seen += ' ';
    }
    if (end_index)
        *end_index = ku_optind;
    ku_opterr = 1;
    return seen;
}

struct ScanCase {
    const char* name;
    std::vector<std::string> argv;
    const char* optstring;
    std::string seen;
    int end_index;
};

TEST(GetOpt, ClassicScanning)
{
    const ScanCase cases[] = {
        {"grouped flags then an argument", {"p", "-ab", "x"}, "ab:", "a b=x ", 3},
        {"argument in the same word", {"p", "-bvalue", "f"}, "ab:", "b=value ", 2},
        {"unknown option", {"p", "-z", "-a"}, "ab:", "? a ", 3},
        {"colon is never an option", {"p", "-:"}, "a:", "? ", 2},
        {"missing argument moves on", {"p", "-b"}, "ab:", "? ", 2},
        {"double dash ends", {"p", "-a", "--", "-b"}, "ab:", "a ", 3},
        {"lone dash is an operand", {"p", "-", "-a"}, "a", "", 1},
        {"operand ends", {"p", "file", "-a"}, "a", "", 1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        int end = 0;
        EXPECT_EQ(scan(c.argv, c.optstring, &end), c.seen);
        EXPECT_EQ(end, c.end_index);
    }
}

}  // namespace
