// Conventions shared by the data-file utilities: banner and usage texts,
// failure reports, closing streams with their write errors checked, the
// refusal to open an input file again as the output, and output files
// replaced only once whole.
#include "programs/utilities/conventions.h"
#include "datafiles/datafiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <string>
#include <vector>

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

namespace {

// Whether the regular file named (or standard output, for "-") is one that
// one of the n open input streams reads.
bool reads_from(const char* name, FILE* const* inputs, int n)
{
    struct stat out;
    bool is_stdout = std::strcmp(name, "-") == 0;
    if ((is_stdout ? fstat(fileno(stdout), &out) : stat(name, &out)) != 0 ||
        !S_ISREG(out.st_mode))
        return false;  // not there yet, or not a file that writing would truncate
    for (int i = 0; i < n; i++) {
        struct stat in;
        if (fstat(fileno(inputs[i]), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return true;
    }
    return false;
}

}  // namespace

void util_refuse_overwrite(const char* out_name, FILE* const* inputs, int n,
                           const char* function)
{
    if (reads_from(out_name, inputs, n))
        util_fail(EINVAL, "Output file is also an input", function, out_name);
    util_refuse_temp_overwrite(out_name, inputs, n, function);
}

void util_refuse_temp_overwrite(const char* out_name, FILE* const* inputs, int n,
                                const char* function)
{
    if (std::strcmp(out_name, "-") == 0)
        return;
    std::string temp;
    const char* call = nullptr;
    if (zrv_replace_temp_name(out_name, &temp, &call) == 0 && !temp.empty() &&
        reads_from(temp.c_str(), inputs, n))
        util_fail(EINVAL, "Temporary file of the output is an input", function,
                  temp.c_str());
}

namespace {

// Outputs opened and not yet whole. Never freed: the handler that removes
// their temporary files runs at the program's end, after static objects
// may have gone.
std::vector<zrv_replacement*>* const pending_outputs = new std::vector<zrv_replacement*>;

// Every way out of a utility before its outputs are whole (a refusal, a
// failed read or write, the usage) passes through exit: the old files stay.
void abandon_pending_outputs()
{
    for (zrv_replacement* r : *pending_outputs)
        zrv_replace_abandon(r);
    pending_outputs->clear();
}

zrv_replacement* pending_output(FILE* fp)
{
    for (zrv_replacement* r : *pending_outputs)
        if (r->fp == fp)
            return r;
    return nullptr;
}

}  // namespace

FILE* util_open_output(const char* name)
{
    if (std::strcmp(name, "-") == 0)
        return open_datafile(name, "w");
    static const bool registered = std::atexit(abandon_pending_outputs) == 0;
    if (!registered)
        util_fail(ENOMEM, nullptr, "atexit", name);
    zrv_replacement* r = new zrv_replacement;
    const char* call = nullptr;
    int err = zrv_replace_open(r, name, &call);
    if (err) {
        delete r;
        util_fail(err, nullptr, "fopen", name);
    }
    pending_outputs->push_back(r);
    return r->fp;
}

void util_close_outputs(FILE* const* fps, const char* const* names, int n)
{
    // A full disk or a lost write shows here for any of them, while every
    // name still holds its old file.
    for (int i = 0; i < n; i++) {
        if (!pending_output(fps[i])) {
            util_close(fps[i], names[i]);
            continue;
        }
        bool lost_write = std::ferror(fps[i]) != 0;
        int saved = errno;
        if (std::fflush(fps[i]) != 0)
            util_fail(errno, nullptr, "fclose", names[i]);
        if (lost_write)
            util_fail(saved, nullptr, "fclose", names[i]);
    }
    for (int i = 0; i < n; i++) {
        zrv_replacement* r = pending_output(fps[i]);
        if (!r)
            continue;
        pending_outputs->erase(std::find(pending_outputs->begin(), pending_outputs->end(), r));
        const char* call = nullptr;
        int err = zrv_replace_commit(r, &call);
        delete r;
        if (err)
            util_fail(err, nullptr, call, names[i]);
    }
}

void util_close_output(FILE* fp, const char* name)
{
    util_close_outputs(&fp, &name, 1);
}
