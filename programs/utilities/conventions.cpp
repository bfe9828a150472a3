// Conventions shared by the data-file utilities: banner and usage texts,
// failure reports, closing streams with their write errors checked, the
// refusal to open an input file again as the output, and output files
// replaced only once whole, whose temporary files go also when a signal
// stops the program.
#include "programs/utilities/conventions.h"
#include "datafiles/datafiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// Whether what writing name reaches is a regular file that one of the n
// open input streams reads.
bool reads_from(const char* name, FILE* const* inputs, int n)
{
    ku_target t;
    const char* call = nullptr;
    if (ku_write_target(name, KU_WRITE_REPLACE, true, &t, &call) != 0)
        return false;  // the open reports it
    // Standard output, or standard error's file, may be a regular file
    // that an input is (the shell's ">> input").
    struct stat out;
    if ((t.kind == KU_TARGET_STDOUT ? fstat(STDOUT_FILENO, &out) : stat(name, &out)) != 0 ||
        !S_ISREG(out.st_mode))
        return false;  // not there yet, or not a file that writing would change
    for (int i = 0; i < n; i++) {
        struct stat in;
        if (fstat(fileno(inputs[i]), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return true;
    }
    return false;
}

// The file that a replacement of name writes, spelled one way whatever the
// name's spelling (its folder resolved); "" for standard output, a device
// or a pipe, or a name that cannot be written (the open reports it).
std::string replaced_file(const char* name)
{
    ku_target t;
    const char* call = nullptr;
    if (ku_write_target(name, KU_WRITE_REPLACE, true, &t, &call) != 0 ||
        t.kind != KU_TARGET_FILE)
        return "";
    std::string path;
    return ku_resolve_folder(t.path, &path) == 0 ? path : t.path;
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
    ku_target t;
    const char* call = nullptr;
    if (ku_write_target(out_name, KU_WRITE_REPLACE, true, &t, &call) == 0 && !t.temp.empty() &&
        reads_from(t.temp.c_str(), inputs, n))
        util_fail(EINVAL, "Temporary file of the output is an input", function, t.temp.c_str());
}

void util_refuse_shared_outputs(const char* const* names, int n, const char* function)
{
    std::vector<std::string> files;
    for (int i = 0; i < n; i++) {
        files.push_back(replaced_file(names[i]));
        for (int j = 0; j < i && !files[i].empty(); j++)
            if (files[j] == files[i])
                util_fail(EINVAL, "Two output files are one file", function, names[i]);
    }
}

namespace {

// An output opened and not yet whole, in a list that the signal handler
// walks: a node is built whole before it is linked in, and the name of its
// temporary file is a plain copy, so that the handler reads nothing but
// atomic links and C strings.
struct pending_output {
    zrv_replacement r;
    char* temp;                          // r.temp, or null for a device or pipe
    std::atomic<pending_output*> next;
};
static_assert(std::atomic<pending_output*>::is_always_lock_free,
              "the signal handler reads the list's links");

// The head of the list: an atomic without a destructor, which the handler
// at exit still finds after the static objects have gone.
std::atomic<pending_output*> pending_head{nullptr};

// The signals that end a utility by default and that a user or a terminal
// sends to stop one: the interrupt, the termination request and the
// hang-up of the terminal it runs in.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int NSTOP = (int)(sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]);
struct sigaction previous_action[NSTOP];

// Removes the temporary files of the outputs and ends the process by the
// signal, with its default action, so that a shell sees the status it
// would see without the handler. Async-signal-safe: unlink on data built
// before the signal could come, then ku_end_by_signal.
void remove_pending_temps(int sig)
{
    for (pending_output* p = pending_head.load(); p; p = p->next.load())
        if (p->temp)
            unlink(p->temp);
    ku_end_by_signal(sig);
}

// While the outputs are pending, a stop signal removes their temporary
// files; one that the program was started with ignored (a run under nohup,
// a background job) stays ignored.
void install_stop_handlers()
{
    struct sigaction sa = {};
    sa.sa_handler = remove_pending_temps;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOP_SIGNALS)
        sigaddset(&sa.sa_mask, sig);
    for (int k = 0; k < NSTOP; k++) {
        sigaction(STOP_SIGNALS[k], nullptr, &previous_action[k]);
        if (previous_action[k].sa_handler != SIG_IGN)
            sigaction(STOP_SIGNALS[k], &sa, nullptr);
    }
}

void restore_stop_handlers()
{
    for (int k = 0; k < NSTOP; k++)
        sigaction(STOP_SIGNALS[k], &previous_action[k], nullptr);
}

// Holds the stop signals back while the list changes, while a temporary
// file is made and listed, and while the outputs take their names: a
// signal that comes meanwhile is served once the list tells again which
// temporary files exist. A renamed file is off the list before the signal
// is served, so nothing of its target is removed.
class stop_signals_held {
public:
    stop_signals_held()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : STOP_SIGNALS)
            sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~stop_signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    stop_signals_held(const stop_signals_held&) = delete;
    stop_signals_held& operator=(const stop_signals_held&) = delete;

private:
    sigset_t saved_;
};

// Links p in at the head; the first output pending installs the handlers.
// Called with the stop signals held.
void add_pending(pending_output* p)
{
    p->next.store(pending_head.load());
    if (!p->next.load())
        install_stop_handlers();
    pending_head.store(p);
}

// Unlinks p; the last output pending restores the signals' actions. Called
// with the stop signals held.
void remove_pending(pending_output* p)
{
    std::atomic<pending_output*>* link = &pending_head;
    while (link->load() != p)
        link = &link->load()->next;
    link->store(p->next.load());
    if (!pending_head.load())
        restore_stop_handlers();
}

void free_pending(pending_output* p)
{
    delete[] p->temp;
    delete p;
}

// Every way out of a utility before its outputs are whole (a refusal, a
// failed read or write, the usage) passes through exit: the old files stay.
void abandon_pending_outputs()
{
    stop_signals_held held;
    while (pending_output* p = pending_head.load()) {
        zrv_replace_abandon(&p->r);
        remove_pending(p);
        free_pending(p);
    }
}

pending_output* find_pending(FILE* fp)
{
    for (pending_output* p = pending_head.load(); p; p = p->next.load())
        if (p->r.fp == fp)
            return p;
    return nullptr;
}

}  // namespace

FILE* util_open_output(const char* name)
{
    // A file-size limit ends a write with an error that the utility reports
    // (and its temporary file goes), not the process with a signal: set
    // once, before the first output.
    static const bool size_limit_reported = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)size_limit_reported;
    ku_target t;
    const char* call = nullptr;
    int err = ku_write_target(name, KU_WRITE_REPLACE, true, &t, &call);
    if (err)
        util_fail(err, nullptr, "fopen", name);
    if (t.kind == KU_TARGET_STDOUT)
        return stdout;
    if (t.kind == KU_TARGET_STREAM) {
        // Written where it stands. A pipe waits here for its reader, with
        // the stop signals free to end the program meanwhile.
        int fd = ku_open_write(name, &t, KU_WRITE_EMPTY, &call);
        FILE* fp = fd < 0 ? nullptr : fdopen(fd, "w");
        if (!fp)
            util_fail(errno, nullptr, "fopen", name);
        return fp;
    }
    static const bool registered = std::atexit(abandon_pending_outputs) == 0;
    if (!registered)
        util_fail(ENOMEM, nullptr, "atexit", name);
    pending_output* p = new pending_output;
    p->temp = nullptr;
    // The temporary file is on the list before a signal can be served.
    stop_signals_held held;
    err = zrv_replace_open(&p->r, name, true, &call);
    if (err) {
        delete p;
        util_fail(err, nullptr, "fopen", name);
    }
    if (!p->r.direct) {
        p->temp = new char[p->r.temp.size() + 1];
        std::memcpy(p->temp, p->r.temp.c_str(), p->r.temp.size() + 1);
    }
    add_pending(p);
    return p->r.fp;
}

void util_close_outputs(FILE* const* fps, const char* const* names, int n)
{
    // A full disk or a lost write shows here for any of them, while every
    // name still holds its old file.
    for (int i = 0; i < n; i++) {
        if (!find_pending(fps[i])) {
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
    // Every output is synced before any takes its name: a failure leaves
    // all of them as they were (the program's exit removes the temporary
    // files).
    std::vector<std::pair<pending_output*, const char*>> synced;
    for (int i = 0; i < n; i++) {
        pending_output* p = find_pending(fps[i]);
        if (!p)
            continue;
        const char* call = nullptr;
        int err = zrv_replace_sync(&p->r, &call);
        if (err)
            util_fail(err, nullptr, call, names[i]);
        synced.emplace_back(p, names[i]);
    }
    // A stop signal waits until every output has its name: then all of
    // them are new. The folders are synced once all are renamed, each
    // once, so that the new names last.
    stop_signals_held held;
    std::vector<std::pair<std::string, const char*>> folders;  // a file of each, its name
    for (const auto& output : synced) {
        pending_output* p = output.first;
        remove_pending(p);
        const char* call = nullptr;
        int err = zrv_replace_rename(&p->r, &call);
        const std::string target = p->r.target;
        free_pending(p);
        if (err)
            util_fail(err, nullptr, call, output.second);
        bool seen = false;
        for (const auto& f : folders)
            seen = seen || ku_folder_of(f.first) == ku_folder_of(target);
        if (!seen)
            folders.emplace_back(target, output.second);
    }
    for (const auto& f : folders) {
        int err = ku_sync_folder(f.first);
        if (err)
            util_fail(err, nullptr, "fsync", f.second);
    }
}

void util_close_output(FILE* fp, const char* name)
{
    util_close_outputs(&fp, &name, 1);
}
