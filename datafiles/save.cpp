// Save files: the dynamic state of a running integration as text, from which
// a run created from the same options resumes; runs with regularised ZWPs
// add the state that their steps carry (version 3). A save goes to a
// temporary file that is synced and renamed over the target, so the target
// always holds a whole save (devices and pipes are written directly); a
// restore reads the whole file and checks it against the system before
// anything of the system changes.
#include "datafiles/exec.h"
#include "datafiles/datafiles.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- Writing ---------------------------------------------------------------

// Remembers the first failure of a sequence of writes.
struct save_writer {
    FILE* fp;
    int err;
};

static void check_write(save_writer* w, int result)
{
    if (result < 0 && !w->err)
        w->err = errno ? errno : EIO;
}

// Rows first..end-1 of two arrays of three values a row, as pairs of lines.
static void write_rows(save_writer* w, const double* a, const double* b, int32_t first,
                       int32_t end)
{
    for (int32_t i = first; i < end; i++) {
        const double* p = a + 3 * (size_t)i;
        const double* q = b + 3 * (size_t)i;
        check_write(w, std::fprintf(w->fp, "%.17g %.17g %.17g\n%.17g %.17g %.17g\n", p[0],
                                    p[1], p[2], q[0], q[1], q[2]));
    }
}

static void write_ints(save_writer* w, const int32_t* a, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; i++)
        check_write(w, std::fprintf(w->fp, " %d", (int)a[i]));
    check_write(w, std::fputc('\n', w->fp) == EOF ? -1 : 0);
}

// Systems with regularised ZWPs: each ZWP (and each LWP that was one) has
// a slot of its own.
static bool has_zwp_slots(const zrv_system* sys) { return sys->zwp_t != nullptr; }

// The state that the steps of regularised ZWPs carry from one to the next,
// after the lines every save has: the slots' place and the HWP tables'
// extent, the Jacobi order in full, each slot's times, two-body quantities,
// state before its last drift and perturbers of its last kick, and the
// tables when the next step may read them without filling them again.
static void write_regularised(save_writer* w, const zrv_system* sys)
{
    const int32_t N = sys->N, NM = sys->NM, nx = zrv_zwp_nx(sys);
    const int32_t first = NM - sys->tab_base;
    check_write(w, std::fprintf(w->fp, "%d %d %d %d %.17g %.17g\n", (int)sys->tab_base,
                                (int)nx, (int)sys->tab_rows, (int)sys->tab_capacity,
                                sys->tab_t0, sys->tZ_target));
    if (sys->imap) {
        write_ints(w, sys->jindex, 0, N);
        if (N > NM)
            write_ints(w, sys->imap, NM, N);
    }
    for (int32_t p = first; p < N; p++) {
        const int32_t k = p - first;
        check_write(w, std::fprintf(w->fp, "%.17g %.17g %.17g %.17g %.17g\n", sys->zwp_t[k],
                                    sys->zwp_tprev[k], sys->zwp_energy[k], sys->zwp_dt[k],
                                    sys->zwp_pot[k]));
        write_rows(w, sys->zwp_saved_x, sys->zwp_saved_v, p, p + 1);
        write_rows(w, zrv_zwp_hx(sys, k), zrv_zwp_hv(sys, k), 0, nx);
    }
    if (sys->tab_rows > 0)
        write_rows(w, sys->htab_x, sys->htab_v, 0, (sys->tab_rows + 1) * nx);
}

static void write_save(save_writer* w, double count, const zrv_system* sys)
{
    const int32_t N = sys->N, NM = sys->NM;
    const zrv_state* s0 = &sys->state[0];
    const int version = has_zwp_slots(sys) ? ZRV_SAVE_VERSION_REGULARISED : ZRV_SAVE_VERSION;
    check_write(w, std::fprintf(w->fp, "%d %d\n", (int)ZRV_MAGIC, version));
    check_write(w, std::fprintf(w->fp, "%.17g %d %d %d %.17g %.17g\n", count, (int)sys->NH,
                                (int)NM, (int)N, sys->elapsed[0], sys->elapsed_err[0]));
    if (N > NM)
        check_write(w, std::fprintf(w->fp, "%.17g %.17g\n", sys->tZ, sys->tZ_err));
    if (sys->integ != 0)
        check_write(w, std::fprintf(w->fp, "%.17g\n", sys->ode_h));
    if (sys->idtag)
        write_ints(w, sys->idtag, 0, N);
    if (sys->imap)
        write_ints(w, sys->imap, 0, NM);
    if (N > 1) {
        write_rows(w, s0->x, s0->v, 1, N);
        write_rows(w, s0->x_err, s0->v_err, 1, N);
    }
    if (has_zwp_slots(sys))
        write_regularised(w, sys);
    check_write(w, std::fflush(w->fp) == 0 ? 0 : -1);
}

// The file that a name leads to through symbolic links that point to no
// file yet: the end of the chain, which the save creates as it would behind
// a link to an existing file. A name that is no link stays itself.
static int dangling_link_target(const char* file, std::string* target)
{
    // The kernel's bound on links followed in one lookup.
    const int MAX_LINKS = 40;
    std::string path = file;
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno ? errno : EIO;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == MAX_LINKS)
            return ELOOP;
        std::vector<char> buf((size_t)st.st_size + 2);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0)
            return n < 0 && errno ? errno : ENOENT;
        if ((size_t)n >= buf.size() - 1)
            return ENAMETOOLONG;  // grew since lstat
        std::string next(buf.data(), (size_t)n);
        // A relative link is read from the folder that holds it.
        size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    *target = path;
    return 0;
}

int zrv_save(const char* file, double count, zrv_system* sys)
{
    // A device or a pipe is written directly; a regular file (or a name not
    // yet taken) is replaced through a temporary file beside it, and through
    // a symbolic link the file it points to is replaced (or created, when
    // the link points to no file yet), keeping the link.
    struct stat st;
    errno = 0;
    const bool exists = stat(file, &st) == 0;
    if (!exists && errno != ENOENT)
        return errno ? errno : EIO;
    if (exists && !S_ISREG(st.st_mode)) {
        save_writer w = {std::fopen(file, "w"), 0};
        if (!w.fp)
            return errno ? errno : EIO;
        write_save(&w, count, sys);
        check_write(&w, std::fclose(w.fp) == 0 ? 0 : -1);
        if (w.err) {
            errno = w.err;
            return w.err;
        }
        if (save_hook)
            save_hook(sys, count);
        return 0;
    }
    std::string target = file;
    if (exists) {
        if (char* real = realpath(file, nullptr)) {
            target = real;
            std::free(real);
        }
    } else {
        int err = dangling_link_target(file, &target);
        if (err)
            return err;
    }
    // One fixed name: a save cut short by a kill leaves it behind, and the
    // next save takes it over. It is never followed as a link.
    const std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    save_writer w = {fd >= 0 ? fdopen(fd, "w") : nullptr, 0};
    if (!w.fp) {
        int err = errno ? errno : EIO;
        if (fd >= 0)
            close(fd);
        return err;
    }
    write_save(&w, count, sys);

    // Only a file whose every byte reached the disk may replace the old save:
    // then the name holds the old save or the new one, whole, whatever
    // happens to the process or the machine.
    if (!w.err)
        check_write(&w, fsync(fileno(w.fp)));
    check_write(&w, std::fclose(w.fp) == 0 ? 0 : -1);
    if (!w.err)
        check_write(&w, std::rename(temp.c_str(), target.c_str()));
    if (w.err) {
        std::remove(temp.c_str());
        errno = w.err;
        return w.err;
    }
    if (save_hook)
        save_hook(sys, count);
    return 0;
}

// ---- Reading ---------------------------------------------------------------

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Free-format numbers from the whole text of a save file. The first failure
// is kept: ENODATA when the text ends early, EINVAL for a field that is not
// a number of the expected kind.
struct save_reader {
    const char* p;
    const char* end;
    int err;
};

bool next_token(save_reader* r, std::string* out)
{
    if (r->err)
        return false;
    while (r->p < r->end && is_blank(*r->p))
        r->p++;
    if (r->p == r->end) {
        r->err = ENODATA;
        return false;
    }
    const char* start = r->p;
    while (r->p < r->end && !is_blank(*r->p))
        r->p++;
    out->assign(start, r->p);
    return true;
}

bool read_real(save_reader* r, double* value)
{
    std::string tok;
    if (!next_token(r, &tok))
        return false;
    char* stop = nullptr;
    *value = std::strtod(tok.c_str(), &stop);
    // Everything a save holds is finite; NaN or infinity means damage.
    if (*stop != '\0' || !std::isfinite(*value)) {
        r->err = EINVAL;
        return false;
    }
    return true;
}

bool read_int(save_reader* r, int32_t* value)
{
    std::string tok;
    if (!next_token(r, &tok))
        return false;
    char* stop = nullptr;
    errno = 0;
    long v = std::strtol(tok.c_str(), &stop, 10);
    if (*stop != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        r->err = EINVAL;
        return false;
    }
    *value = (int32_t)v;
    return true;
}

// A whole file ends with the newline after its last value; a file cut short
// anywhere lacks it or lacks values.
bool at_clean_end(save_reader* r)
{
    bool newline = false;
    for (; r->p < r->end; r->p++) {
        if (!is_blank(*r->p))
            return false;
        newline = newline || *r->p == '\n';
    }
    return newline;
}

// Everything a save file holds, before it goes into the system.
struct saved_state {
    double count = 0.0;
    int32_t version = 0;
    int32_t NH = 0, NM = 0, N = 0;
    double elapsed = 0.0, elapsed_err = 0.0;
    double tZ = 0.0, tZ_err = 0.0, ode_h = 0.0;
    bool has_tZ = false, has_ode_h = false;
    std::vector<int32_t> idtag, imap;
    std::vector<double> x, v, x_err, v_err;  // bodies 1..N-1, three values each

    // Regularised ZWPs (version 3): the slots from body NM - tab_base on.
    bool regularised = false;
    int32_t tab_base = 0, nx = 0, tab_rows = -1, tab_capacity = 0;
    double tab_t0 = 0.0, tZ_target = 0.0;
    std::vector<int32_t> jindex, imap_tail;  // jindex of bodies 0..N-1; imap NM..N-1
    std::vector<double> slot;                // t, tprev, energy, dt, pot of each slot
    std::vector<double> zx, zv;              // state before the last drift
    std::vector<double> hx, hv;              // perturbers of the last kick, nx rows a slot
    std::vector<double> tx, tv;              // table rows 0..tab_rows, nx rows each

    int32_t first_slot() const { return NM - tab_base; }
};

bool read_text(const char* file, std::string* text, int* err)
{
    bool standard = file[0] == '-' && file[1] == '\0';
    errno = 0;
    FILE* fp = standard ? stdin : std::fopen(file, "r");
    if (!fp) {
        *err = errno ? errno : EIO;
        return false;
    }
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text->append(buf, got);
    *err = std::ferror(fp) ? (errno ? errno : EIO) : 0;
    std::fclose(fp);
    return *err == 0;
}

// Appends count rows of three values to each of a and b, read as the
// writer's pairs of lines.
bool read_rows(save_reader* r, std::vector<double>* a, std::vector<double>* b, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        for (std::vector<double>* out : {a, b})
            for (int d = 0; d < 3; d++) {
                double value;
                if (!read_real(r, &value))
                    return false;
                out->push_back(value);
            }
    return true;
}

bool read_ints(save_reader* r, std::vector<int32_t>* a, int32_t count)
{
    a->resize(count);
    for (int32_t i = 0; i < count; i++)
        if (!read_int(r, &(*a)[i]))
            return false;
    return true;
}

// The part of a version-3 file that regularised ZWPs add; 0 or an error
// number. The counts it holds must fit the system's slots and tables.
int parse_regularised(save_reader* r, const zrv_system* sys, saved_state* s)
{
    read_int(r, &s->tab_base);
    read_int(r, &s->nx);
    read_int(r, &s->tab_rows);
    read_int(r, &s->tab_capacity);
    read_real(r, &s->tab_t0);
    read_real(r, &s->tZ_target);
    if (r->err)
        return r->err;
    const int32_t first = s->first_slot();
    const int32_t nx = sys->Ltype == 1 ? s->NM : s->NH;
    if (!(s->NH <= first && first <= s->NM && s->N - first <= zrv_zwp_slots(sys)))
        return EINVAL;
    if (s->nx != nx || nx > zrv_zwp_nx(sys))
        return EINVAL;
    if (!(sys->tab_capacity <= s->tab_capacity && s->tab_capacity <= sys->tab_limit &&
          -1 <= s->tab_rows && s->tab_rows < s->tab_capacity))
        return EINVAL;
    if (!std::isfinite(s->tab_t0) || !std::isfinite(s->tZ_target))
        return EINVAL;

    if (sys->imap && read_ints(r, &s->jindex, s->N))
        read_ints(r, &s->imap_tail, s->N - s->NM);
    for (int32_t k = 0; k < s->N - first && !r->err; k++) {
        for (int e = 0; e < 5; e++) {
            double value;
            if (read_real(r, &value))
                s->slot.push_back(value);
        }
        if (read_rows(r, &s->zx, &s->zv, 1))
            read_rows(r, &s->hx, &s->hv, nx);
    }
    if (s->tab_rows > 0)
        read_rows(r, &s->tx, &s->tv, (s->tab_rows + 1) * nx);
    if (r->err)
        return r->err;

    if (sys->imap) {
        // Jacobi indices as the creation checks them: positive and distinct.
        std::vector<int32_t> sorted(s->jindex.begin() + 1, s->jindex.end());
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty() && sorted[0] <= 0)
            return EINVAL;
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return EINVAL;
        // The ZWPs' part of the order map: each ZWP once.
        std::vector<char> seen(s->N, 0);
        for (int32_t b : s->imap_tail) {
            if (b < s->NM || b >= s->N || seen[b])
                return EINVAL;
            seen[b] = 1;
        }
    }
    return 0;
}

// Whether a run of the system's options can have reached the saved counts
// (version 0 carries NM alone and takes NH and N from the system). Pruning,
// when it is on, removes HWPs and LWPs but never ZWPs; ZWPs become LWPs and
// back only when regularised ZWPs meet encounters. So no class grows but the
// LWPs, and those only by former ZWPs.
bool counts_reachable(const saved_state& s, const zrv_system* sys)
{
    const int32_t NZ = sys->N - sys->NM, saved_NZ = s.N - s.NM;
    if (s.NH > sys->NH || saved_NZ > NZ || s.N - s.NH > sys->N - sys->NH)
        return false;
    if (!sys->prune && (s.N != sys->N || s.NH != sys->NH))
        return false;
    return saved_NZ == NZ || zrv_zwp_exchanges(sys);
}

// Step counts are whole numbers that a double holds exactly (up to 2^53).
bool whole_count(double c)
{
    return std::isfinite(c) && c >= 0.0 && c <= 9007199254740992.0 && std::floor(c) == c;
}

// Parses and checks the counts against the system; 0 or an error number.
// A file whose version does not suit the system gets the reason in *why.
int parse_save(const std::string& text, const zrv_system* sys, saved_state* s,
               const char** why)
{
    save_reader r = {text.data(), text.data() + text.size(), 0};
    int32_t magic = 0;
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return ENODATA;  // nothing was written
    if (!read_int(&r, &magic) || !read_int(&r, &s->version) || magic != ZRV_MAGIC ||
        s->version / 100 != 0)
        return EBADF;
    // Regularised ZWPs carry state of their own, which version 3 alone holds.
    s->regularised = s->version == ZRV_SAVE_VERSION_REGULARISED;
    if (has_zwp_slots(sys) && !s->regularised) {
        *why = "Save file lacks the state of regularised ZWPs";
        return EBADF;
    }
    if (!has_zwp_slots(sys) && s->regularised) {
        *why = "Save file is of a run with regularised ZWPs";
        return EBADF;
    }

    // A failed read stops every later one (the reader keeps its error).
    read_real(&r, &s->count);
    if (s->version == 0) {
        // The oldest form: only NM; NH and N are those of the system.
        s->NH = sys->NH;
        s->N = sys->N;
        read_int(&r, &s->NM);
    } else {
        read_int(&r, &s->NH);
        read_int(&r, &s->NM);
        read_int(&r, &s->N);
    }
    read_real(&r, &s->elapsed);
    read_real(&r, &s->elapsed_err);
    if (r.err)
        return r.err;
    // The counts must fit the arrays of the system they go into, and be
    // counts that its run can have come to.
    if (!(1 <= s->NH && s->NH <= s->NM && s->NM <= s->N && s->N <= sys->N))
        return EINVAL;
    if (!counts_reachable(*s, sys)) {
        *why = "Body counts of the save cannot come from a run of these options";
        return EINVAL;
    }
    if (!whole_count(s->count) || !std::isfinite(s->elapsed))
        return EINVAL;

    if (s->version >= 2) {
        s->has_tZ = s->N > s->NM;
        if (s->has_tZ) {
            read_real(&r, &s->tZ);
            read_real(&r, &s->tZ_err);
        }
        s->has_ode_h = sys->integ != 0;
        if (s->has_ode_h)
            read_real(&r, &s->ode_h);
    }
    if (sys->idtag) {
        s->idtag.resize(s->N);
        for (int32_t i = 0; i < s->N; i++)
            if (!read_int(&r, &s->idtag[i]))
                break;
    }
    if (sys->imap) {
        s->imap.resize(s->NM);
        for (int32_t k = 0; k < s->NM; k++)
            if (!read_int(&r, &s->imap[k]))
                break;
    }
    if (s->N > 1 && read_rows(&r, &s->x, &s->v, s->N - 1))
        read_rows(&r, &s->x_err, &s->v_err, s->N - 1);
    if (r.err)
        return r.err;
    if (s->regularised) {
        int err = parse_regularised(&r, sys, s);
        if (err)
            return err;
    }
    if (!at_clean_end(&r))
        return r.p < r.end && !is_blank(*r.p) ? EINVAL : ENODATA;

    if (sys->imap) {
        // The Jacobi order: a permutation of the massive bodies, central first.
        std::vector<char> seen(s->NM, 0);
        for (int32_t k = 0; k < s->NM; k++) {
            int32_t b = s->imap[k];
            if (b < 0 || b >= s->NM || seen[b] || (k == 0) != (b == 0))
                return EINVAL;
            seen[b] = 1;
        }
    }
    return 0;
}

// from[k]: the body of the system that saved body k is. Bodies are known by
// their IdTags; without IdTags nothing may have left the run.
int match_bodies(const saved_state& s, const zrv_system* sys, std::vector<int32_t>* from)
{
    from->resize(s.N);
    for (int32_t k = 0; k < s.N; k++)
        (*from)[k] = k;
    if (!sys->idtag)
        return s.NH == sys->NH && s.NM == sys->NM && s.N == sys->N ? 0 : EINVAL;
    if (s.N == sys->N && std::equal(s.idtag.begin(), s.idtag.end(), sys->idtag))
        return 0;

    // Each saved tag must name exactly one body of the system, and no body
    // twice; the central body stays first.
    std::vector<std::pair<int32_t, int32_t>> by_tag(sys->N);
    for (int32_t p = 0; p < sys->N; p++)
        by_tag[p] = {sys->idtag[p], p};
    std::sort(by_tag.begin(), by_tag.end());
    std::vector<char> used(sys->N, 0);
    for (int32_t k = 0; k < s.N; k++) {
        auto range = std::equal_range(by_tag.begin(), by_tag.end(),
                                      std::make_pair(s.idtag[k], INT32_MIN),
                                      [](const std::pair<int32_t, int32_t>& a,
                                         const std::pair<int32_t, int32_t>& b) {
                                          return a.first < b.first;
                                      });
        if (range.second - range.first != 1)
            return EINVAL;
        int32_t p = range.first->second;
        if (used[p] || (k == 0) != (p == 0))
            return EINVAL;
        used[p] = 1;
        (*from)[k] = p;
    }
    return 0;
}

bool is_identity(const std::vector<int32_t>& from, const zrv_system* sys)
{
    if ((int32_t)from.size() != sys->N)
        return false;
    for (size_t k = 0; k < from.size(); k++)
        if (from[k] != (int32_t)k)
            return false;
    return true;
}

// arr[k] = arr[from[k]] for every k, through a copy of what is read.
template <typename T> void gather(T* arr, const std::vector<int32_t>& from)
{
    if (!arr || from.empty())
        return;
    size_t used = (size_t)*std::max_element(from.begin(), from.end()) + 1;
    std::vector<T> old(arr, arr + used);
    for (size_t k = 0; k < from.size(); k++)
        arr[k] = old[from[k]];
}

// Slots belong to the bodies that were ZWPs at the creation: the saved
// bodies from the first slot on must be the system's bodies with slots, and
// no others.
int check_slot_bodies(const saved_state& s, const zrv_system* sys,
                      const std::vector<int32_t>& from)
{
    const int32_t first = sys->NM - sys->tab_base;
    for (int32_t k = 0; k < s.N; k++)
        if ((k >= s.first_slot()) != (from[k] >= first))
            return EINVAL;
    return 0;
}

// The order map of the saved bodies: its massive part from the file, the
// ZWP positions from the system's map with the bodies renumbered.
int saved_imap(const saved_state& s, const zrv_system* sys,
               const std::vector<int32_t>& from, std::vector<int32_t>* imap)
{
    if (s.regularised) {
        // Saved whole: the ZWPs' part follows the exchanges with the LWPs.
        imap->assign(s.imap.begin(), s.imap.end());
        imap->insert(imap->end(), s.imap_tail.begin(), s.imap_tail.end());
        return 0;
    }
    std::vector<int32_t> index_of(sys->N, -1);
    for (int32_t k = 0; k < s.N; k++)
        index_of[from[k]] = k;
    imap->assign(s.imap.begin(), s.imap.end());
    for (int32_t p = sys->NM; p < sys->N; p++) {
        int32_t b = sys->imap[p];
        if (b >= 0 && b < sys->N && index_of[b] >= s.NM)
            imap->push_back(index_of[b]);
    }
    return (int32_t)imap->size() == s.N ? 0 : EINVAL;
}

// The state of regularised ZWPs, into a system whose counts are restored.
void restore_regularised(const saved_state& s, zrv_system* sys)
{
    const int32_t nx = s.nx, first = s.first_slot();
    const size_t n3 = 3 * (size_t)nx;
    sys->tab_base = s.tab_base;
    sys->tab_rows = s.tab_rows;
    sys->tab_t0 = s.tab_t0;
    sys->tZ_target = s.tZ_target;
    // Jacobi indices stay with the positions when bodies exchange places.
    if (sys->imap)
        std::copy(s.jindex.begin(), s.jindex.end(), sys->jindex);
    double* fields[5] = {sys->zwp_t, sys->zwp_tprev, sys->zwp_energy, sys->zwp_dt,
                         sys->zwp_pot};
    for (int32_t k = 0; k < s.N - first; k++) {
        for (int e = 0; e < 5; e++)
            fields[e][k] = s.slot[5 * (size_t)k + e];
        std::copy_n(&s.zx[3 * (size_t)k], 3, sys->zwp_saved_x + 3 * (size_t)(first + k));
        std::copy_n(&s.zv[3 * (size_t)k], 3, sys->zwp_saved_v + 3 * (size_t)(first + k));
        std::copy_n(&s.hx[n3 * k], n3, zrv_zwp_hx(sys, k));
        std::copy_n(&s.hv[n3 * k], n3, zrv_zwp_hv(sys, k));
    }
    std::copy(s.tx.begin(), s.tx.end(), sys->htab_x);
    std::copy(s.tv.begin(), s.tv.end(), sys->htab_v);
}

}  // namespace

int zrv_restore(double* count, const char* file, zrv_system* sys)
{
    std::string text;
    int err = 0;
    if (!read_text(file, &text, &err))
        return err;
    saved_state s;
    const char* why = nullptr;
    err = parse_save(text, sys, &s, &why);
    std::vector<int32_t> from, imap;
    if (!err)
        err = match_bodies(s, sys, &from);
    if (!err && s.regularised)
        err = check_slot_bodies(s, sys, from);
    if (!err && sys->imap)
        err = saved_imap(s, sys, from, &imap);
    // The tables grow before anything else changes; grown tables are still
    // the system's own.
    if (!err && s.regularised && !zrv_zwp_tables_reserve(sys, s.tab_capacity))
        err = ENOMEM;
    if (err) {
        if (why)
            zrv_error(0, why, "zrv_restore", file);
        errno = err;
        return err;
    }

    // Everything is known to fit: from here on nothing can fail.
    if (!is_identity(from, sys)) {
        gather(sys->m, from);
        gather(sys->rcapt, from);
        gather(sys->renc, from);
        gather(sys->jindex, from);
    }
    sys->NH = s.NH;
    sys->NM = s.NM;
    sys->N = s.N;
    sys->elapsed[0] = s.elapsed;
    sys->elapsed_err[0] = s.elapsed_err;
    if (s.has_tZ) {
        sys->tZ = s.tZ;
        sys->tZ_err = s.tZ_err;
    }
    if (s.has_ode_h)
        sys->ode_h = s.ode_h;
    if (sys->idtag)
        std::copy(s.idtag.begin(), s.idtag.end(), sys->idtag);
    if (sys->imap)
        std::copy(imap.begin(), imap.end(), sys->imap);
    // Interior masses of the Jacobi order, as the integrator keeps them.
    sys->eta[0] = 0.0;
    sys->inv_eta[0] = 1.0 / sys->m[0];
    kepler_jacmasses(nullptr, sys->inv_eta, sys->eta, sys->m, sys->imap, sys->N);

    zrv_state* s0 = &sys->state[0];
    if (s.N > 1) {
        std::copy(s.x.begin(), s.x.end(), s0->x + 3);
        std::copy(s.v.begin(), s.v.end(), s0->v + 3);
        std::copy(s.x_err.begin(), s.x_err.end(), s0->x_err + 3);
        std::copy(s.v_err.begin(), s.v_err.end(), s0->v_err + 3);
    }
    if (s.regularised)
        restore_regularised(s, sys);
    *count = s.count;
    if (restore_hook)
        restore_hook(sys, s.count);
    return 0;
}
