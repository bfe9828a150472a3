// The files a run writes, checked before it writes anything: two of them
// under one name would leave one writer's data in place of the other's, and
// a written file that is one of the files the run reads (an option file, the
// save it restarts from) would destroy its input. Names are compared as the
// paths they open (the folder resolved, links followed) and, for files that
// exist, as the same file under another name. State and save files, which a
// template numbers, are matched by reading a name back through the template.
#include "datafiles/exec.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool is_stdio(const char* name) { return name[0] == '-' && name[1] == '\0'; }

// The path a name opens: its folder resolved (links and dots), its last
// component as written. A folder that does not resolve leaves the name.
std::string resolved_path(const std::string& name)
{
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return name;
    std::string path = real;
    std::free(real);
    return path == "/" ? path + last : path + "/" + last;
}

// A file that exists as a regular file, by device and inode; "" otherwise
// (devices and pipes take any number of writers).
std::string file_identity(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    return std::to_string((unsigned long long)st.st_dev) + ":" +
           std::to_string((unsigned long long)st.st_ino);
}

// Whether a name is a device or a pipe that every writer may share.
bool shared_device(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A template of numbered names, split around its one conversion ("%%" read
// as a percent sign in the literal parts); numbers 0..last are in use.
struct numbered {
    const char* templ = nullptr;
    std::string prefix, suffix;
    char conversion = 0;  // c, d, i, o, u, x or X; 0 when there is none
    int64_t last = -1;
    const char* kind = "";
};

numbered split_template(const char* templ, int64_t last, const char* kind)
{
    numbered t;
    t.templ = templ;
    t.last = last;
    t.kind = kind;
    std::string* part = &t.prefix;
    for (const char* p = templ; *p; p++) {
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
    int length = std::snprintf(buf, NAME_ROOM, t.templ, (int)value);
    return length >= 0 && length < NAME_ROOM && name == buf ? value : -1;
}

// One file the run writes or reads: its name and what it is for.
struct use {
    std::string name;
    std::string what;
    bool input = false;  // a file the run reads
};

// The check itself: every file named so far, by path and by identity.
struct names {
    std::map<std::string, use> by_path, by_identity;
    std::vector<std::pair<numbered, numbered>> families;  // as written, as resolved
    char buf[NAME_ROOM];
};

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = (char)(text[0] - 'a' + 'A');
    return text;
}

// A written file that is an input ends the run as a log file would (status
// 1); two written files under one name end it with EINVAL.
[[noreturn]] void clash(const use& a, const use& b, const std::string& name)
{
    if (a.input || b.input) {
        const use& written = a.input ? b : a;
        const use& read = a.input ? a : b;
        std::string message = capitalised(written.what) + " is " + read.what;
        zrv_fatal(1, message.c_str(), "check_file_names", name.c_str());
    }
    std::string message = capitalised(a.what) + " and " + b.what + " have one name";
    zrv_fatal(EINVAL, message.c_str(), "check_file_names", name.c_str());
}

use family_member(const numbered& t, int64_t number, const std::string& name)
{
    return {name, std::string(t.kind) + " " + std::to_string(number)};
}

// Refuses the name when a file named before, or a member of a numbered
// family, has it.
void check_against(names* n, const use& u, const std::string& path, const std::string& identity)
{
    auto it = n->by_path.find(path);
    if (it != n->by_path.end())
        clash(it->second, u, u.name);
    if (!identity.empty()) {
        it = n->by_identity.find(identity);
        if (it != n->by_identity.end())
            clash(it->second, u, u.name);
    }
    for (const auto& f : n->families) {
        int64_t k = number_of(f.first, u.name, n->buf);
        if (k < 0)
            k = number_of(f.second, path, n->buf);
        if (k >= 0)
            clash(family_member(f.first, k, u.name), u, u.name);
    }
}

// Names a file of the run; with check, a name in use before is refused.
void add_name(names* n, const char* name, const std::string& what, bool input = false,
              bool check = true)
{
    if (!name || is_stdio(name) || shared_device(name))
        return;
    use u = {name, what, input};
    const std::string path = resolved_path(name);
    const std::string identity = file_identity(name);
    if (check)
        check_against(n, u, path, identity);
    n->by_path.emplace(path, u);
    if (!identity.empty())
        n->by_identity.emplace(identity, u);
}

// The template with its folder resolved, when the folder holds no number;
// percent signs of the folder's path are doubled.
std::string resolved_template(const char* templ)
{
    std::string t = templ;
    size_t slash = t.rfind('/');
    if (slash != std::string::npos && t.find('%') < slash)
        return t;
    std::string path = resolved_path(t.substr(0, slash == std::string::npos ? 0 : slash + 1) + "x");
    path.pop_back();
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped + (slash == std::string::npos ? t : t.substr(slash + 1));
}

// Adds a numbered family after checking it against the names so far and
// against the families before it (the smaller family is written out).
void add_family(names* n, const char* templ, int64_t last, const char* kind,
                std::vector<std::string>* keep)
{
    if (!templ || last < 0 || is_stdio(templ))
        return;
    if (!split_template(templ, last, kind).conversion) {
        // One name for every number: a file like any other.
        add_name(n, templ, std::string(kind) + " 0");
        return;
    }
    keep->push_back(resolved_template(templ));
    numbered plain = split_template(templ, last, kind);
    numbered resolved = split_template(keep->back().c_str(), last, kind);
    for (const auto& named : n->by_path) {
        int64_t k = number_of(plain, named.second.name, n->buf);
        if (k < 0)
            k = number_of(resolved, named.first, n->buf);
        if (k >= 0)
            clash(named.second, family_member(plain, k, named.second.name), named.second.name);
    }
    for (const auto& f : n->families) {
        const bool mine_smaller = last <= f.first.last;
        const numbered& small = mine_smaller ? plain : f.first;
        const numbered& large = mine_smaller ? f.first : plain;
        char name[ZRV_NAME_MAX];
        for (int64_t k = 0; k <= small.last; k++) {
            format_name(name, small.templ, (int32_t)k);
            int64_t j = number_of(large, name, n->buf);
            if (j >= 0)
                clash(family_member(small, k, name), family_member(large, j, name), name);
        }
    }
    n->families.emplace_back(plain, resolved);
}

// The last number of a family of files written every `interval` steps up
// to count final, numbered by count / interval (modulo limit when set).
int64_t last_number(double final, double interval, double limit)
{
    if (interval == 0.0 || !run_countable(final))
        return -1;
    double last = std::floor(final / interval);
    if (limit > 0.0 && last >= limit)
        last = limit - 1.0;
    return last > (double)INT32_MAX ? INT32_MAX : (int64_t)last;
}

// Whether body i may write an output file in the run: it does now, or it is
// a ZWP that may become an LWP while the LWPs are chosen.
bool may_write_output(int32_t i, const zrv_options* opts, const zrv_system* sys)
{
    if (output_selected(i, opts, sys))
        return true;
    bool lwps = false;
    for (int k = 0; k < 3; k++)
        lwps = lwps || opts->OutputTypes[k] == tag_LWPs;
    return lwps && zrv_zwp_exchanges(sys) && i >= sys->NM;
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

void check_file_names(const zrv_options* opts, const zrv_system* sys, const char* recovery,
                      char* const* inputs, int32_t ninputs, const char* restart)
{
    names n;
    std::vector<std::string> templates;
    templates.reserve(2);  // the families keep pointers into these
    const double h = zrv_eff_stepsize(sys);
    const double final = run_final_count(opts, zrv_tinitial(sys), h);

    for (int32_t k = 0; k < ninputs; k++)
        add_name(&n, inputs[k], "one of the option files", true, false);
    // Saves replace the save of the restart by design; data files may not.
    add_family(&n, opts->SaveFiles,
               last_number(final,
                           run_interval(opts->SaveFiles, opts->SaveInterval,
                                        opts->SaveInterval_in_steps, h),
                           std::ceil(run_save_limit(opts))),
               "save file", &templates);
    add_name(&n, recovery, "the recovery file");
    add_name(&n, restart, "the save file of the restart", true, false);

    if (opts->OutputFiles && !is_stdio(opts->OutputFiles))
        for (int32_t i = 0; i < sys->N; i++)
            if (may_write_output(i, opts, sys)) {
                char name_buffer[ZRV_NAME_MAX];
                format_name(name_buffer, opts->OutputFiles, sys->idtag ? sys->idtag[i] : i);
                const std::string name = name_buffer;
                add_name(&n, name.c_str(), output_use(i, sys));
            }
    add_name(&n, opts->EnergyFile, "the energy file");
    add_family(&n, opts->StateFiles,
               last_number(final,
                           run_interval(opts->StateFiles, opts->StateInterval,
                                        opts->StateInterval_in_steps, h),
                           0.0),
               "state file", &templates);
}
