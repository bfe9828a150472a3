// The files a run writes, checked before it writes anything: two of them
// that are one file would leave one writer's data in place of the other's,
// and a written file that is one of the files the run reads (an option
// file, the save it restarts from) would destroy its input. Names are
// compared as the files they reach: symbolic links followed to their last
// target (also one that is not there yet, which writing creates), the
// folder resolved, and, for files that are there, as the same file under
// another name. State and save files, which a template numbers, are matched
// by reading a name back through the template, and those already in their
// folder by the file each one reaches.
#include "datafiles/name_clash.h"
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A lookup that fails for another reason than a name that is not there
// (a folder the user may not search, a loop of links) ends the run: the
// check could not tell which file the name reaches. The log, which the run
// has not written yet, is dropped with it.
FILE* g_log_stream = nullptr;

bool not_there(int err) { return err == ENOENT || err == ENOTDIR; }

void lookup_failed(int err, const char* call, const std::string& name)
{
    if (not_there(err))
        return;
    ku_held_log_drop(g_log_stream);
    zrv_fatal(err, nullptr, call, name.c_str());
}

// The path a name writes to: the end of its chain of links, with the folder
// resolved (links and dots) and the last component as the last link names
// it. A folder that is not there leaves the name as the links give it.
std::string resolved_path(const std::string& name)
{
    std::string target;
    int err = ku_link_target(name.c_str(), &target);
    if (err) {
        lookup_failed(err, "readlink", name);
        target = name;
    }
    std::string path;
    err = ku_resolve_folder(target, &path);
    if (err) {
        lookup_failed(err, "realpath", name);
        return target;
    }
    return path;
}

std::string identity_of(const struct stat* st)
{
    return std::to_string((unsigned long long)st->st_dev) + ":" +
           std::to_string((unsigned long long)st->st_ino);
}

// A file that exists as a regular file, by device and inode; "" otherwise
// (devices and pipes take any number of writers).
std::string file_identity(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        lookup_failed(errno, "stat", name);
        return "";
    }
    return S_ISREG(st.st_mode) ? identity_of(&st) : "";
}

// The regular file under what writing a name reaches when that is no file
// of its own: the file that standard output or standard error writes; ""
// for a device or a pipe.
std::string stream_identity(const ku_target& t, const std::string& name)
{
    struct stat st;
    if ((t.kind == KU_TARGET_STDOUT ? fstat(STDOUT_FILENO, &st) : stat(name.c_str(), &st)) != 0 ||
        !S_ISREG(st.st_mode))
        return "";
    return identity_of(&st);
}

// The file that standard input reads, when it is a regular file: an option
// file or a save read from "-" is that file.
std::string standard_input_identity()
{
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    return identity_of(&st);
}

// A template of numbered names, split around its one conversion ("%%" read
// as a percent sign in the literal parts); numbers 0..last are in use.
struct numbered {
    std::string templ;
    std::string prefix, suffix;
    char conversion = 0;  // c, d, i, o, u, x or X; 0 when there is none
    int64_t last = -1;
};

numbered split_template(const std::string& templ, int64_t last)
{
    numbered t;
    t.templ = templ;
    t.last = last;
    std::string* part = &t.prefix;
    for (const char* p = templ.c_str(); *p; p++) {
        if (*p != '%') {
            *part += *p;
            continue;
        }
        if (p[1] == '%') {
            *part += '%';
            p++;
            continue;
        }
        while (*p && !std::strchr("cdiouxX", *p))
            p++;
        if (!*p)
            break;
        t.conversion = *p;
        part = &t.suffix;
    }
    return t;
}

// Bytes of a resolved name: a path and a name of the run.
const int NAME_ROOM = PATH_MAX + ZRV_NAME_MAX;

// The number under which the template gives exactly this name, or -1.
int64_t number_of(const numbered& t, const std::string& name, char* buf)
{
    if (t.last < 0)
        return -1;
    if (name.size() <= t.prefix.size() + t.suffix.size() ||
        name.compare(0, t.prefix.size(), t.prefix) != 0 ||
        name.compare(name.size() - t.suffix.size(), t.suffix.size(), t.suffix) != 0)
        return -1;
    std::string middle =
        name.substr(t.prefix.size(), name.size() - t.prefix.size() - t.suffix.size());
    long long value;
    if (t.conversion == 'c') {
        // Numbers that agree modulo 256 give one character (after any
        // padding): the least of them.
        value = (unsigned char)middle.back();
    } else {
        int base = t.conversion == 'o' ? 8 : (t.conversion == 'x' || t.conversion == 'X') ? 16 : 10;
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(middle.c_str(), &end, base);
        if (errno || *end != '\0' || value < 0 || value > INT32_MAX)
            return -1;
    }
    if (value > t.last)
        return -1;
    // The resolved template can be longer than a name of the run: formatted
    // here without the run's limit.
    int length = std::snprintf(buf, NAME_ROOM, t.templ.c_str(), (int)value);
    return length >= 0 && length < NAME_ROOM && name == buf ? value : -1;
}

// The name that number 0 gets, as the file system sees it, when it does not
// read back through the template: a character conversion writes a NUL for 0
// (and for every multiple of 256), which ends the name there, and a
// precision of 0 writes no digit for 0. Such a name is checked as a name of
// its own; every other number's name reads back. false when 0's name does.
bool unreadable_zero(const numbered& t, char* buf, std::string* name)
{
    if (t.last < 0)
        return false;
    int length = std::snprintf(buf, NAME_ROOM, t.templ.c_str(), 0);
    if (length < 0 || length >= NAME_ROOM)
        return false;
    *name = buf;
    return number_of(t, *name, buf) != 0;
}

// Whether number k names the file of number 0 in a template whose 0 does
// not read back.
bool zero_alias(const numbered& t, int64_t k)
{
    return k == 0 || (t.conversion == 'c' && k % 256 == 0);
}

// How a file of the run is used.
enum use_kind {
    USE_WRITTEN,   // a data file the run writes
    USE_SAVE,      // a save file (or its temporary file)
    USE_RECOVERY,  // the recovery file
    USE_INPUT,     // an option file
    USE_RESTART,   // the save of the restart: saves and the recovery file may write it again
    USE_LOG,
};

bool is_read(use_kind kind) { return kind == USE_INPUT || kind == USE_RESTART; }

// One file of the run: its name and what it is for; a member of a numbered
// family knows its family and number.
struct use {
    std::string name;
    std::string what;
    use_kind kind = USE_WRITTEN;
    int way = KU_WRITE_EMPTY;  // how the run writes it (ku_write_way)
    int family = -1;
    int64_t number = -1;
};

// A numbered family: its template as written and with its folder resolved.
struct family {
    std::string kind;  // "save file", "state file", "temporary file of save file"
    numbered plain, resolved;
    bool saves = false;  // save files or their temporary files
    int way = KU_WRITE_EMPTY;  // how the run writes its members
    std::map<int64_t, std::string> present;  // members that are there already
};

// The check itself: every file named so far, by path and by identity.
struct names {
    std::map<std::string, use> by_path, by_identity;
    std::vector<family> families;
    FILE* log_stream = nullptr;
    bool log_on_stdout = false;  // the log goes to standard output
    char buf[NAME_ROOM];
};

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = (char)(text[0] - 'a' + 'A');
    return text;
}

// Whether two uses of one file are allowed: the restart's save written
// again by the saves or by the recovery file.
bool may_share(const use& a, const use& b)
{
    if (a.kind != USE_RESTART && b.kind != USE_RESTART)
        return false;
    const use& other = a.kind == USE_RESTART ? b : a;
    return other.kind == USE_SAVE || other.kind == USE_RECOVERY;
}

// A log named as another file of the run, and a written file that is an
// input, end the run with status 1; two written files under one name end it
// with EINVAL. A run refused here writes no log: the log's name may be that
// of a file of the run which is not there yet.
[[noreturn]] void clash(const names* n, const use& a, const use& b, const std::string& name)
{
    ku_held_log_drop(n->log_stream);
    if (a.kind == USE_LOG || b.kind == USE_LOG) {
        const use& other = a.kind == USE_LOG ? b : a;
        std::string message = "The log is " + other.what;
        zrv_fatal(1, message.c_str(), "check_file_names", name.c_str());
    }
    const bool a_read = is_read(a.kind);
    const bool b_read = is_read(b.kind);
    if (a_read || b_read) {
        const use& written = a_read ? b : a;
        const use& read = a_read ? a : b;
        std::string message = capitalised(written.what) + " is " + read.what;
        zrv_fatal(1, message.c_str(), "check_file_names", name.c_str());
    }
    std::string message = capitalised(a.what) + " and " + b.what + " have one name";
    zrv_fatal(EINVAL, message.c_str(), "check_file_names", name.c_str());
}

// A name that a template formats to nothing (a NUL or no digit first) is no
// file at all: refused, like a clash, before anything is written.
[[noreturn]] void empty_name(const names* n, const std::string& what, const char* templ)
{
    ku_held_log_drop(n->log_stream);
    std::string message = capitalised(what) + " has an empty name";
    zrv_fatal(ENOENT, message.c_str(), "check_file_names", templ);
}

use family_member(const names* n, int f, int64_t number, const std::string& name)
{
    use u;
    u.name = name;
    u.what = n->families[(size_t)f].kind + " " + std::to_string(number);
    u.kind = n->families[(size_t)f].saves ? USE_SAVE : USE_WRITTEN;
    u.way = n->families[(size_t)f].way;
    u.family = f;
    u.number = number;
    return u;
}

void check_pair(const names* n, const use& a, const use& b, const std::string& name)
{
    if (a.family >= 0 && a.family == b.family && a.number == b.number)
        return;  // one file seen twice
    if (!may_share(a, b))
        clash(n, a, b, name);
}

// Refuses the name when a file named before, or a member of a numbered
// family, is the same file.
void check_against(names* n, const use& u, const std::string& path, const std::string& identity)
{
    auto it = n->by_path.find(path);
    if (it != n->by_path.end())
        check_pair(n, it->second, u, u.name);
    if (!identity.empty()) {
        it = n->by_identity.find(identity);
        if (it != n->by_identity.end())
            check_pair(n, it->second, u, u.name);
    }
    for (size_t f = 0; f < n->families.size(); f++) {
        for (int64_t k : {number_of(n->families[f].plain, u.name, n->buf),
                          number_of(n->families[f].resolved, path, n->buf)})
            if (k >= 0)
                check_pair(n, family_member(n, (int)f, k, u.name), u, u.name);
    }
}

// A data file that goes to standard output beside the log would mix its
// records into the log's lines, where no reader can take them apart.
[[noreturn]] void on_log_stream(const names* n, const use& u)
{
    ku_held_log_drop(n->log_stream);
    std::string message = capitalised(u.what) +
                          " goes to standard output with the log: give the log a file with -l, "
                          "or none with -q";
    zrv_fatal(1, message.c_str(), "check_file_names", u.name.c_str());
}

// Names a file of the run; a written name in use before is refused (a file
// that is read may be read twice). Standard output, devices and pipes take
// any number of writers.
void add_use(names* n, const use& u)
{
    if (u.name.empty())
        return;
    if (is_read(u.kind) && ku_is_dash(u.name.c_str())) {
        const std::string identity = standard_input_identity();
        if (!identity.empty())
            n->by_identity.emplace(identity, u);
        return;
    }
    if (!is_read(u.kind)) {
        // A name that cannot be written is refused by the trial of the
        // run's files, with the error the write meets.
        ku_target t;
        const char* call = nullptr;
        if (run_file_target(u.name.c_str(), u.way, &t, &call) == 0 && t.kind != KU_TARGET_FILE) {
            if (t.kind == KU_TARGET_STDOUT && n->log_on_stdout && u.kind != USE_LOG)
                on_log_stream(n, u);
            // Any number of writers may share it, but it must not be a file
            // that the run reads (standard output appended to an option
            // file, say).
            const std::string identity = stream_identity(t, u.name);
            auto it = n->by_identity.find(identity);
            if (!identity.empty() && it != n->by_identity.end() && is_read(it->second.kind))
                check_pair(n, it->second, u, u.name);
            return;
        }
    }
    const std::string path = resolved_path(u.name);
    const std::string identity = file_identity(u.name);
    if (!is_read(u.kind))
        check_against(n, u, path, identity);
    n->by_path.emplace(path, u);
    if (!identity.empty())
        n->by_identity.emplace(identity, u);
}

void add_name(names* n, const char* name, const std::string& what, use_kind kind = USE_WRITTEN,
              int way = KU_WRITE_EMPTY)
{
    if (!name)
        return;
    use u;
    u.name = name;
    u.what = what;
    u.kind = kind;
    u.way = way;
    add_use(n, u);
}

// The temporary file that a replacement of name writes first, or "" when
// there is none (standard output, a device or a pipe, or a name that cannot
// be written, which the trial refuses).
std::string temporary_name(const std::string& name)
{
    ku_target t;
    const char* call = nullptr;
    return run_file_target(name.c_str(), KU_WRITE_REPLACE, &t, &call) == 0 ? t.temp : "";
}

// The template with the folders before its number resolved (the number
// may stand in the name of a folder); percent signs of the resolved path
// are doubled. The folder is resolved through its entry ".", which is never
// a link (a file of the folder could be one, and would lead elsewhere).
std::string resolved_template(const std::string& t)
{
    const size_t slash = t.rfind('/', t.find('%'));
    const std::string folder = slash == std::string::npos ? "" : t.substr(0, slash + 1);
    std::string path = resolved_path(folder + ".");
    path.pop_back();
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped + (slash == std::string::npos ? t : t.substr(slash + 1));
}

// The members of a family that are there already (links that lead nowhere
// yet included), by number: only these can reach another file through a
// link or be another file's second name. The folder that holds the numbered
// part of the name is read once, whether the number is in the file's name
// or in the name of a folder on its path.
std::map<int64_t, std::string> present_members(const numbered& t, char* buf)
{
    std::map<int64_t, std::string> members;
    const size_t slash = t.prefix.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : t.prefix.substr(0, slash + 1);
    const size_t below = t.suffix.find('/');
    const std::string rest = below == std::string::npos ? "" : t.suffix.substr(below);
    DIR* dir = opendir(parent.empty() ? "." : parent.c_str());
    if (!dir)
        return members;
    struct stat st;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = parent + entry->d_name + rest;
        // A numbered folder leads its files wherever it leads, also those
        // not there yet.
        const int64_t k = number_of(t, name, buf);
        if (k >= 0 && (rest.empty() || lstat(name.c_str(), &st) == 0 ||
                       (stat((parent + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))))
            members.emplace(k, name);
    }
    closedir(dir);
    return members;
}

// Adds a numbered family: checks it against the families before it (the
// smaller family is written out, as its templates give it and with its
// folder resolved) and the names so far, then its members that are in the
// folder already, by the files they reach.
int add_family(names* n, const std::string& templ, int64_t last, const std::string& kind,
               bool saves, int way)
{
    family fam;
    fam.kind = kind;
    fam.saves = saves;
    fam.way = way;
    fam.plain = split_template(templ, last);
    fam.resolved = split_template(resolved_template(templ), last);
    fam.present = present_members(fam.plain, n->buf);
    const int index = (int)n->families.size();
    n->families.push_back(fam);
    const family& me = n->families.back();
    for (int f = 0; f < index; f++) {
        const family& other = n->families[(size_t)f];
        const bool mine_smaller = last <= other.plain.last;
        const family& small = mine_smaller ? me : other;
        const family& large = mine_smaller ? other : me;
        const int small_f = mine_smaller ? index : f;
        const int large_f = mine_smaller ? f : index;
        char name[NAME_ROOM], path[NAME_ROOM];
        std::string zero;
        const bool unreadable = unreadable_zero(small.plain, n->buf, &zero);
        for (int64_t k = 0; k <= small.plain.last; k++) {
            // Checked as a name of its own (add_numbered).
            if (unreadable && zero_alias(small.plain, k))
                continue;
            int length = std::snprintf(name, NAME_ROOM, small.plain.templ.c_str(), (int)k);
            if (length < 0 || length >= NAME_ROOM)
                continue;
            int64_t j = number_of(large.plain, name, n->buf);
            if (j < 0) {
                // The same file through another spelling of the folder.
                length = std::snprintf(path, NAME_ROOM, small.resolved.templ.c_str(), (int)k);
                if (length >= 0 && length < NAME_ROOM)
                    j = number_of(large.resolved, path, n->buf);
            }
            if (j >= 0)
                clash(n, family_member(n, small_f, k, name), family_member(n, large_f, j, name),
                      name);
        }
    }
    for (const auto& named : n->by_path) {
        for (int64_t k : {number_of(me.plain, named.second.name, n->buf),
                          number_of(me.resolved, named.first, n->buf)})
            if (k >= 0)
                check_pair(n, named.second, family_member(n, index, k, named.second.name),
                           named.second.name);
    }
    for (const auto& member : me.present)
        add_use(n, family_member(n, index, member.first, member.second));
    return index;
}

// A numbered family of the run's files, numbers 0..last; saves also reserve
// the temporary files they write first.
void add_numbered(names* n, const char* templ, int64_t last, const char* kind, bool saves,
                  int way)
{
    if (!templ || last < 0)
        return;
    const std::string temp_kind = std::string("the temporary file of ") + kind;
    const use_kind written = saves ? USE_SAVE : USE_WRITTEN;
    if (!split_template(templ, last).conversion) {
        // One name for every number: a file like any other.
        add_name(n, templ, std::string(kind) + " 0", written, way);
        if (saves)
            add_name(n, temporary_name(templ).c_str(), temp_kind + " 0", written);
        return;
    }
    const int f = add_family(n, templ, last, kind, saves, way);
    // Number 0 when its name does not read back through the template: the
    // name the file system sees, and the temporary file beside it.
    std::string zero;
    const bool unreadable = unreadable_zero(n->families[(size_t)f].plain, n->buf, &zero);
    if (unreadable) {
        if (zero.empty())
            empty_name(n, std::string(kind) + " 0", templ);
        add_use(n, family_member(n, f, 0, zero));
    }
    if (!saves)
        return;
    // A temporary file is made new under its name, as a file.
    const int temps =
        add_family(n, std::string(templ) + ".tmp", last, temp_kind, true, KU_WRITE_EMPTY);
    if (unreadable)
        add_use(n, family_member(n, temps, 0, temporary_name(zero)));
    // A save behind a link writes its temporary file beside the link's target.
    const std::map<int64_t, std::string> saves_present = n->families[(size_t)f].present;
    for (const auto& member : saves_present)
        add_use(n, family_member(n, temps, member.first, temporary_name(member.second)));
}

std::string output_use(int32_t i, const zrv_system* sys)
{
    std::string what = "the output file of body " + std::to_string(i);
    if (i == 0)
        return what + " (the central body)";
    if (sys->idtag)
        what += " (IdTag " + std::to_string(sys->idtag[i]) + ")";
    return what;
}

}  // namespace

std::map<int64_t, std::string> family_members_present(const char* templ, int64_t last)
{
    char buf[NAME_ROOM];
    const numbered t = split_template(templ, last);
    if (!t.conversion) {
        std::map<int64_t, std::string> one;
        if (last >= 0 && name_taken(templ))
            one.emplace(0, templ);
        return one;
    }
    return present_members(t, buf);
}

void check_file_names(const run_files* plan, const zrv_options* opts, const zrv_system* sys)
{
    names n;
    n.log_stream = g_log_stream = plan->log_stream;
    n.log_on_stdout = plan->log_on_stdout;
    if (plan->log) {
        ku_target t;
        const char* call = nullptr;
        n.log_on_stdout = run_file_target(plan->log, KU_WRITE_EMPTY, &t, &call) == 0 &&
                          t.kind == KU_TARGET_STDOUT;
    }
    for (const char* input : plan->inputs)
        add_name(&n, input, "one of the option files", USE_INPUT);
    add_name(&n, plan->restart, "the save file of the restart", USE_RESTART);
    add_name(&n, plan->log_on_stdout ? "-" : plan->log, "the log", USE_LOG);
    if (sys)
        add_numbered(&n, plan->save.templ, plan->save.last, "save file", true, plan->save.way);
    if (plan->recovery) {
        add_name(&n, plan->recovery, "the recovery file", USE_RECOVERY, KU_WRITE_REPLACE);
        add_name(&n, temporary_name(plan->recovery).c_str(),
                 "the temporary file of the recovery file", USE_RECOVERY);
    }
    if (sys) {
        if (plan->output.templ)
            for (int32_t i = 0; i < sys->N; i++)
                if (output_may_write(i, opts, sys)) {
                    char name[ZRV_NAME_MAX];
                    output_file_name(name, plan, sys, i);
                    if (name[0] == '\0')
                        empty_name(&n, output_use(i, sys), plan->output.templ);
                    add_name(&n, name, output_use(i, sys), USE_WRITTEN, plan->output.way);
                }
        add_name(&n, plan->energy.templ, "the energy file", USE_WRITTEN, plan->energy.way);
        add_numbered(&n, plan->state.templ, plan->state.last, "state file", false,
                     plan->state.way);
    }
}
