// Conventions shared by the data-file utilities: banner and usage texts,
// failure reports, closing streams with their write errors checked, and the
// refusal to open an input file again as the output.
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>

const char* util_program_name(const char* argv0)
{
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

namespace {

// The command whose banner is printed: a banner callback takes no data of
// its own.
const util_command* banner_command = nullptr;

void command_version(FILE* stream, const char* prefix)
{
    zrv_util_version(stream, banner_command->name, banner_command->revision, prefix);
}

[[noreturn]] void print_version(const util_command* c)
{
    banner_command = c;
    zrv_banner(stdout, command_version, "");
    util_close(stdout, "-");
    std::exit(0);
}

}  // namespace

void util_usage(const util_command* c, const char* argv0)
{
    banner_command = c;
    zrv_banner(stderr, command_version, "");
    std::fprintf(stderr, c->usage_line, c->full_name ? argv0 : util_program_name(argv0));
    std::fputs("Options:\n\n", stderr);
    for (const char* const* text = c->options; *text; text++)
        std::fputs(*text, stderr);
    std::exit(1);
}

int util_next_option(const util_command* c, int argc, char** argv)
{
    opterr = 0;  // an unknown option is answered by the usage text
    int opt = getopt(argc, argv, c->optstring);
    if (opt == 'v')
        print_version(c);
    if (opt == 'h' || opt == '?' || opt == ':')
        util_usage(c, argv[0]);
    return opt;
}

void util_fail(int code, const char* message, const char* function,
               const char* detail)
{
    zrv_fatal(code, message, function, detail);
}

void util_check_read_end(FILE* fp, const char* name)
{
    if (errno != 0 && !std::feof(fp))
        util_fail(errno, nullptr, "read_dataline", name);
}

void util_close(FILE* fp, const char* name)
{
    if (fp == stdin)
        return;
    if (fp == stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            util_fail(errno, nullptr, "fclose", name);
        return;
    }
    // fclose reports a failed final flush, but not a write that failed
    // earlier: the stream's error flag tells of that one.
    bool lost_write = std::ferror(fp) != 0;
    int saved = errno;
    if (std::fclose(fp) != 0)
        util_fail(errno, nullptr, "fclose", name);
    if (lost_write)
        util_fail(saved, nullptr, "fclose", name);
}

void util_refuse_overwrite(const char* out_name, FILE* const* inputs, int n,
                           const char* function)
{
    struct stat out;
    bool is_stdout = std::strcmp(out_name, "-") == 0;
    if ((is_stdout ? fstat(fileno(stdout), &out) : stat(out_name, &out)) != 0 ||
        !S_ISREG(out.st_mode))
        return;  // not there yet, or not a file that writing would truncate
    for (int i = 0; i < n; i++) {
        struct stat in;
        if (fstat(fileno(inputs[i]), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            util_fail(EINVAL, "Output file is also an input", function, out_name);
    }
}
