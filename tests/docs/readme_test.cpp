// README.md against the programs: its build-and-run command builds every
// program that the guide to the programs describes, into the folder that the
// guide puts on the PATH; the logs it shows of the example run and of the
// restart are what Zoravy prints, apart from the figures of the time lines,
// which depend on the machine; and the restart ends with every file of the
// run as the first run left it.
#include "docs/guide_markdown.h"
#include "docs/guide_runs.h"
#include "options/option_files.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<GuideBlock>& readme_blocks()
{
    static const std::vector<GuideBlock> blocks =
        guide_blocks(read_text(std::string(ZORAVY_SOURCE_DIR) + "/README.md"));
    return blocks;
}

// The first block of shell commands that holds text and shows a result.
const GuideBlock* shown_commands_with(const std::string& text)
{
    for (const GuideBlock& b : readme_blocks())
        if (b.has_result && b.info.size() == 1 && b.info[0] == "sh" &&
            b.text.find(text) != std::string::npos)
            return &b;
    return nullptr;
}

// The commands of a line joined by "&&", trimmed.
std::vector<std::string> and_parts(const std::string& line)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t amp = line.find("&&"); amp != std::string::npos; amp = line.find("&&", at)) {
        parts.push_back(trim(line.substr(at, amp - at)));
        at = amp + 2;
    }
    parts.push_back(trim(line.substr(at)));
    return parts;
}

// The word after option in a command, or "".
std::string argument_of(const std::vector<std::string>& words, const std::string& option)
{
    for (size_t k = 0; k + 1 < words.size(); k++)
        if (words[k] == option)
            return words[k + 1];
    return "";
}

// The log with each time line cut to its label: their figures depend on the
// machine, their places do not. The estimate of the CPU time is left out
// whole: it comes once, at the first record of any file written when a
// tenth of a second of CPU time has been spent, so a slower machine (or a
// build with the sanitizers) writes it blocks earlier, and a restart writes
// one when it runs that long.
std::string without_time_figures(const std::string& log)
{
    static const char* const labels[] = {"CPU     time since ", "Elapsed time since ",
                                         "Approx. time   remaining:"};
    std::string out;
    for (std::string line : split_lines(log)) {
        if (line.compare(0, 19, "Estimated CPU time ") == 0)
            continue;
        for (const char* label : labels)
            if (line.compare(0, std::string(label).size(), label) == 0)
                line = line.substr(0, line.find(':') + 1);
        out += line + "\n";
    }
    return out;
}

// The log after the banner and the echo of the options: the lines after
// the last line "#".
std::string after_echo(const std::string& log)
{
    size_t end = log.rfind("\n#\n");
    return end == std::string::npos ? log : log.substr(end + 3);
}

struct RunCommand {
    std::string build_folder;        // cmake -B
    std::vector<std::string> build;  // the cmake commands
    std::string run;                 // the commands after them
};

RunCommand run_command()
{
    RunCommand c;
    const GuideBlock* b = shown_commands_with("examples/outer_solar.zrv");
    EXPECT_NE(b, nullptr) << "no ```sh block that runs examples/outer_solar.zrv";
    if (!b)
        return c;
    for (const std::string& part : and_parts(trim(b->text))) {
        if (part.compare(0, 6, "cmake ") == 0) {
            c.build.push_back(part);
            if (c.build_folder.empty())
                c.build_folder = argument_of(split_words(part), "-B");
        } else {
            c.run += (c.run.empty() ? "" : " && ") + part;
        }
    }
    return c;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> files_of(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = read_text(entry.path().string());
    return files;
}

TEST(Readme, RunCommandBuildsEveryProgramThatTheGuideRunsFromItsFolder)
{
    RunCommand c = run_command();
    ASSERT_FALSE(c.build_folder.empty()) << "no cmake -B";
    const std::string utilities = read_text(guide_path("utilities.md"));
    EXPECT_NE(utilities.find("export PATH=$PWD/" + c.build_folder + ":$PATH"), std::string::npos)
        << "docs/utilities.md puts another folder on the PATH";
    const std::vector<std::string> programs = program_titles(guide_sections(utilities));
    ASSERT_EQ(programs.size(), 6u);
    for (const std::string& command : c.build) {
        std::vector<std::string> words = split_words(command);
        if (argument_of(words, "--build").empty())
            continue;
        // Without --target the build makes every program; with it, only
        // the targets listed after it.
        std::vector<std::string> targets;
        bool listing = false;
        for (const std::string& w : words) {
            if (listing && w[0] == '-')
                listing = false;
            if (listing)
                targets.push_back(w);
            if (w == "--target" || w == "-t")
                listing = true;
        }
        if (std::find(words.begin(), words.end(), "--target") == words.end() &&
            std::find(words.begin(), words.end(), "-t") == words.end())
            return;
        for (const std::string& program : programs)
            EXPECT_NE(std::find(targets.begin(), targets.end(), program), targets.end())
                << program << " is not built";
        return;
    }
    ADD_FAILURE() << "no cmake --build";
}

TEST(Readme, ExampleRunAndRestartPrintWhatTheReadmeShows)
{
    RunCommand c = run_command();
    ASSERT_FALSE(c.build_folder.empty()) << "no cmake -B";
    const GuideBlock* run = shown_commands_with("examples/outer_solar.zrv");
    const GuideBlock* restart = shown_commands_with(" -s ");
    ASSERT_NE(restart, nullptr) << "no ```sh block of a restart";
    ASSERT_NE(run, restart);

    // The source tree as the command sees it, with the programs of this build
    // in the build folder.
    ScratchDir dir;
    namespace fs = std::filesystem;
    fs::create_directory_symlink(ZORAVY_BIN_DIR, dir.file(c.build_folder));
    fs::create_directory_symlink(std::string(ZORAVY_SOURCE_DIR) + "/examples",
                                 dir.file("examples"));
    ChildResult first = run_commands_in(dir.path, c.run);
    ASSERT_EQ(first.status, 0) << outcome(first);
    EXPECT_TRUE(shows_as(without_time_figures(run->result),
                         without_time_figures(after_echo(first.out))))
        << outcome(first);

    const std::string folder = dir.file("run");
    const std::map<std::string, std::string> files = files_of(folder);
    ChildResult again = run_commands_in(folder, restart->text);
    ASSERT_EQ(again.status, 0) << outcome(again);
    EXPECT_TRUE(shows_as(without_time_figures(restart->result),
                         without_time_figures(after_echo(again.out))))
        << outcome(again);
    EXPECT_TRUE(again.out.find("Restarting") != std::string::npos);
    std::map<std::string, std::string> after = files_of(folder);
    EXPECT_EQ(after.size(), files.size());
    for (const auto& f : files)
        EXPECT_TRUE(after[f.first] == f.second) << f.first << " differs from the first run's";
}

}  // namespace
