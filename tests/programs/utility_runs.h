// Helpers of the utilities' end-to-end tests: running a built program with
// arguments (and a file as its standard input), writing small data files
// through the data-file layer, and reading results back as headers and rows.
#ifndef ZORAVY_TESTS_UTILITY_RUNS_H
#define ZORAVY_TESTS_UTILITY_RUNS_H

#include "child_process.h"
#include "datafiles/data_files.h"
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

inline std::string program_path(const char* program)
{
    return std::string(ZORAVY_BIN_DIR) + "/" + program;
}

// In a child: replaces the process by the program at path with the
// arguments, argv[0] being argv0; status 251 when that fails.
[[noreturn]] inline void exec_program(const std::string& path, const std::string& argv0,
                                      const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string name = argv0;
    argv.push_back(&name[0]);
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(251);
}

// Runs the program with argv[0] set to its full path (or to argv0 when
// given) and the named file (if any) as standard input.
inline ChildResult run_program(const char* program, const std::vector<std::string>& args,
                               const std::string& stdin_file = "",
                               const std::string& argv0 = "")
{
    std::string path = program_path(program);
    return run_in_child([&] {
        if (!stdin_file.empty()) {
            int fd = open(stdin_file.c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0)
                _exit(250);
            close(fd);
        }
        exec_program(path, argv0.empty() ? path : argv0, args);
    });
}

// Changes to an option file's text: each pattern (an ECMAScript regular
// expression) replaced by its text, in order.
using Edits = std::vector<std::pair<std::string, std::string>>;

inline std::string edited(const std::string& text, const Edits& edits)
{
    std::string result = text;
    for (const auto& e : edits)
        result = std::regex_replace(result, std::regex(e.first), e.second);
    return result;
}

// Standard error without the statements that a report echoes ('>' lines).
inline std::string without_echo(const std::string& err)
{
    std::string kept;
    for (const std::string& line : lines_of(err))
        if (line.empty() || line[0] != '>')
            kept += line + "\n";
    return kept;
}

// Runs Zoravy in dir. An alarm ends a run that would never end (the
// program's own handlers take only SIGINT, SIGTERM and SIGHUP).
inline ChildResult zoravy_in(const std::string& dir, const std::vector<std::string>& args)
{
    const std::string path = program_path("Zoravy");
    return run_in_child([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        alarm(60);
        exec_program(path, path, args);
    });
}

using Rows = std::vector<std::vector<double>>;

// A header for a test file: Energy files get their references from refs
// (with the leading 0 of the Text time column included by the caller).
inline zrv_header make_header(int32_t type, int32_t format, int32_t coord,
                              const std::vector<int32_t>& cols, double t0 = 0.0,
                              double h = 1.0, double interval = 1.0, int32_t width = 17,
                              const std::vector<double>& refs = {})
{
    zrv_header hdr = {};
    hdr.magic = ZRV_MAGIC;
    hdr.type = type;
    hdr.format = format;
    hdr.coord = coord;
    hdr.G = 2.959122082855911e-4;
    hdr.c = 173.1446326846569;
    hdr.m0 = 1.0;
    hdr.idtag = 7;
    hdr.state_time = 0.0;
    hdr.t0 = t0;
    hdr.h = h;
    hdr.interval = interval;
    hdr.width = format == ZRV_TEXT ? width : format == ZRV_DOUBLE ? 8 : 4;
    hdr.ncols = (int32_t)cols.size();
    for (int32_t k = 0; k < ORDER_MAX; k++) {
        hdr.cols[k] = k < hdr.ncols ? cols[k] : COL_NONE;
        hdr.refs[k] = k < (int32_t)refs.size() ? refs[k] : 0.0;
    }
    return hdr;
}

inline void write_data(const std::string& name, const zrv_header& hdr, const Rows& rows)
{
    FILE* fp = std::fopen(name.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(zrv_write_header(&hdr, fp), 0);
    for (const auto& row : rows)
        ASSERT_EQ(zrv_write_dataline(row.data(), hdr.type, hdr.format, hdr.ncols,
                                     hdr.width, hdr.refs, fp),
                  hdr.ncols);
    ASSERT_EQ(std::fclose(fp), 0);
}

struct DataFile {
    int rc = -1;  // header reader's result
    zrv_header hdr = {};
    Rows rows;
    bool clean_end = false;  // reading stopped at the end of the file
};

inline DataFile read_data(const std::string& name, bool with_refs = true)
{
    DataFile f;
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (!fp)
        return f;
    f.rc = zrv_read_header(&f.hdr, fp);
    if (f.rc == 0 && f.hdr.ncols > 0) {
        std::vector<double> row(ORDER_MAX);
        errno = 0;
        while (zrv_read_dataline(row.data(), f.hdr.format, f.hdr.ncols, f.hdr.width,
                                 with_refs ? f.hdr.refs : nullptr,
                                 fp) == f.hdr.ncols)
            f.rows.emplace_back(row.begin(), row.begin() + f.hdr.ncols);
        f.clean_end = errno == 0 && std::feof(fp);
    }
    std::fclose(fp);
    return f;
}

// The banner that -v prints and the usage starts with.
inline std::string banner_of(const char* name_text, const char* revision)
{
    return std::string(name_text) + ", revision " + revision + ".\nUsing " +
           zrv_version_string() + "\nSee " + zrv_web_page() +
           " for current information.\nRelay questions and bug reports to " +
           zrv_contact_address() + ".\n";
}

#endif
