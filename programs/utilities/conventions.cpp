// Conventions shared by the data-file utilities: banner and usage texts,
// failure reports, closing streams with their write errors checked, and the
// refusal to open an input file again as the output.
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

const char* util_program_name(const char* argv0)
{
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

void util_version(zrv_banner_callback version_cb)
{
    zrv_banner(stdout, version_cb, "");
    util_close(stdout, "-");
    std::exit(0);
}

void util_usage(zrv_banner_callback version_cb, const char* usage_line,
                const char* name, const char* const* option_texts)
{
    zrv_banner(stderr, version_cb, "");
    std::fprintf(stderr, usage_line, name);
    std::fputs("Options:\n\n", stderr);
    for (const char* const* text = option_texts; *text; text++)
        std::fputs(*text, stderr);
    std::exit(1);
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
