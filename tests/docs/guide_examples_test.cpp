// Every example of the user's guides runs as the guide shows it. The blocks
// of one guide run in order in one scratch folder, so that a command finds
// the files that earlier examples saved or wrote:
//   ```zrv NAME        a complete option file: saved as NAME, then Zoravy -q NAME
//                      must succeed, or, with a ```text block after it, fail
//                      with exactly that text on standard error;
//   ```zrv part NAME   part of an option file: saved as NAME and read alone
//                      by the option reader; the ```text block after it shows
//                      either the echo of the statements (without the "#"
//                      lines around it) or the report of a refused statement;
//   ```sh              shell commands, with the programs on the PATH: they
//                      must succeed, and a ```text block after them shows
//                      their standard output;
//   ```python NAME     a Python file saved as NAME for the commands.
#include "child_process.h"
#include "docs/guide_markdown.h"
#include "docs/guide_runs.h"
#include "options/option_files.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Zoravy -q on one option file in dir.
ChildResult run_zoravy(const ScratchDir& dir, const std::string& name)
{
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        std::string program = std::string(ZORAVY_BIN_DIR) + "/Zoravy";
        execl(program.c_str(), "Zoravy", "-q", name.c_str(), (char*)nullptr);
        _exit(251);
    });
}

// The option reader alone on one file in dir, echoing to standard output.
ChildResult read_part(const ScratchDir& dir, const std::string& name)
{
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            _exit(250);
        zrv_options opts;
        zrv_blank_options(&opts);
        zrv_read_option_file(&opts, name.c_str(), stdout);
        zrv_free_options(&opts);
    });
}

// sh -e -c commands in dir, with the built programs first on the PATH.
ChildResult run_commands(const ScratchDir& dir, const std::string& commands)
{
    return run_commands_in(dir.path, commands, ZORAVY_BIN_DIR);
}

// The echo without the "#" lines that open and close it.
std::string echo_body(const std::string& echo)
{
    std::vector<std::string> lines = split_lines(echo);
    std::string body;
    for (size_t k = 1; k + 1 < lines.size(); k++)
        body += lines[k] + "\n";
    return body;
}

void check_option_file(const GuideBlock& b, const ScratchDir& dir)
{
    const std::string& name = b.info[1];
    dir.write(name, b.text);
    ChildResult r = run_zoravy(dir, name);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    if (!b.has_result) {
        EXPECT_EQ(r.status, 0) << outcome(r);
        return;
    }
    EXPECT_NE(r.status, 0) << "the option file was accepted";
    EXPECT_TRUE(shows_as(b.result, r.err)) << outcome(r);
}

void check_option_part(const GuideBlock& b, const ScratchDir& dir)
{
    ASSERT_GE(b.info.size(), 3u) << "```zrv part needs a file name";
    const std::string& name = b.info[2];
    dir.write(name, b.text);
    ChildResult r = read_part(dir, name);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    if (r.status == 0) {
        EXPECT_TRUE(r.err.empty()) << outcome(r);
        if (b.has_result) {
            EXPECT_TRUE(shows_as(b.result, echo_body(r.out))) << outcome(r);
        }
        return;
    }
    EXPECT_TRUE(b.has_result) << "refused, and the guide shows no report\n" << outcome(r);
    EXPECT_TRUE(shows_as(b.result, r.err)) << outcome(r);
}

void check_commands(const GuideBlock& b, const ScratchDir& dir)
{
    ChildResult r = run_commands(dir, b.text);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << outcome(r);
    if (b.has_result) {
        EXPECT_TRUE(shows_as(b.result, r.out)) << outcome(r);
    }
}

void check_guide(const std::string& guide)
{
    std::string markdown = read_text(guide_path(guide));
    ASSERT_FALSE(markdown.empty()) << guide;
    ScratchDir dir;
    for (const GuideBlock& b : guide_blocks(markdown)) {
        SCOPED_TRACE(guide + ", line " + std::to_string(b.line));
        const std::string kind = b.info.empty() ? "" : b.info[0];
        if (kind == "zrv" && b.info.size() >= 2 && b.info[1] == "part") {
            check_option_part(b, dir);
        } else if (kind == "zrv" && b.info.size() == 2) {
            check_option_file(b, dir);
        } else if (kind == "sh" && b.info.size() == 1) {
            check_commands(b, dir);
        } else if (kind == "python" && b.info.size() == 2) {
            dir.write(b.info[1], b.text);
            EXPECT_FALSE(b.has_result) << "a Python file shows no output of its own";
        } else {
            ADD_FAILURE() << "a code block that no test runs: ```" << kind;
        }
    }
}

TEST(GuideExamples, OptionFiles) { check_guide("options.md"); }
TEST(GuideExamples, DataFiles) { check_guide("datafiles.md"); }
TEST(GuideExamples, Utilities) { check_guide("utilities.md"); }

}  // namespace
