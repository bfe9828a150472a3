// Save files: the dynamic state of a running integration as text, from which
// a run created from the same options resumes. A save goes to a temporary
// file that is synced and renamed over the target, so the target always
// holds a whole save (devices and pipes are written directly); a restore reads the whole file and checks it against
// the system before anything of the system changes.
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

static void write_vectors(save_writer* w, const double* a, const double* b, int32_t n)
{
    for (int32_t i = 1; i < n; i++) {
        const double* p = a + 3 * (size_t)i;
        const double* q = b + 3 * (size_t)i;
        check_write(w, std::fprintf(w->fp, "%.17g %.17g %.17g\n%.17g %.17g %.17g\n", p[0],
                                    p[1], p[2], q[0], q[1], q[2]));
    }
}

static void write_save(save_writer* w, double count, const zrv_system* sys)
{
    const int32_t N = sys->N, NM = sys->NM;
    const zrv_state* s0 = &sys->state[0];
    check_write(w, std::fprintf(w->fp, "%d %d\n", (int)ZRV_MAGIC, (int)ZRV_SAVE_VERSION));
    check_write(w, std::fprintf(w->fp, "%.17g %d %d %d %.17g %.17g\n", count, (int)sys->NH,
                                (int)NM, (int)N, sys->elapsed[0], sys->elapsed_err[0]));
    if (N > NM)
        check_write(w, std::fprintf(w->fp, "%.17g %.17g\n", sys->tZ, sys->tZ_err));
    if (sys->integ != 0)
        check_write(w, std::fprintf(w->fp, "%.17g\n", sys->ode_h));
    if (sys->idtag) {
        for (int32_t i = 0; i < N; i++)
            check_write(w, std::fprintf(w->fp, " %d", (int)sys->idtag[i]));
        check_write(w, std::fputc('\n', w->fp) == EOF ? -1 : 0);
    }
    if (sys->imap) {
        for (int32_t k = 0; k < NM; k++)
            check_write(w, std::fprintf(w->fp, " %d", (int)sys->imap[k]));
        check_write(w, std::fputc('\n', w->fp) == EOF ? -1 : 0);
    }
    if (N > 1) {
        write_vectors(w, s0->x, s0->v, N);
        write_vectors(w, s0->x_err, s0->v_err, N);
    }
    check_write(w, std::fflush(w->fp) == 0 ? 0 : -1);
}

int zrv_save(const char* file, double count, zrv_system* sys)
{
    // A device or a pipe is written directly; a regular file (or a name not
    // yet taken) is replaced through a temporary file beside it, and through
    // a symbolic link the file it points to is replaced, keeping the link.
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
    if (*stop != '\0') {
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

bool read_pairs(save_reader* r, std::vector<double>* a, std::vector<double>* b, int32_t n)
{
    a->resize(3 * (size_t)(n - 1));
    b->resize(3 * (size_t)(n - 1));
    for (int32_t i = 0; i < n - 1; i++)
        for (std::vector<double>* out : {a, b})
            for (int d = 0; d < 3; d++)
                if (!read_real(r, &(*out)[3 * (size_t)i + d]))
                    return false;
    return true;
}

bool whole_count(double c)
{
    return std::isfinite(c) && c >= 0.0 && std::floor(c) == c;
}

// Parses and checks the counts against the system; 0 or an error number.
int parse_save(const std::string& text, const zrv_system* sys, saved_state* s)
{
    save_reader r = {text.data(), text.data() + text.size(), 0};
    int32_t magic = 0;
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return ENODATA;  // nothing was written
    if (!read_int(&r, &magic) || !read_int(&r, &s->version) || magic != ZRV_MAGIC ||
        s->version / 100 != 0)
        return EBADF;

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
    // The counts must fit the arrays of the system they go into.
    if (!(1 <= s->NH && s->NH <= s->NM && s->NM <= s->N && s->N <= sys->N))
        return EINVAL;
    if (s->N > s->NM && sys->N == sys->NM)
        return EINVAL;  // ZWPs in a system that has none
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
    if (s->N > 1 && read_pairs(&r, &s->x, &s->v, s->N))
        read_pairs(&r, &s->x_err, &s->v_err, s->N);
    if (r.err)
        return r.err;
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

// The per-ZWP arrays follow the ZWPs, which are numbered from NM on.
int gather_zwps(zrv_system* sys, const saved_state& s, const std::vector<int32_t>& from)
{
    if (!sys->zwp_dt)
        return 0;
    std::vector<int32_t> zfrom;
    for (int32_t k = s.NM; k < s.N; k++) {
        if (from[k] < sys->NM)
            return EINVAL;  // a massive body of the system saved as a ZWP
        zfrom.push_back(from[k] - sys->NM);
    }
    for (double* arr : {sys->zwp_dt, sys->zwp_energy, sys->zwp_pot, sys->zwp_t, sys->zwp_tprev})
        gather(arr, zfrom);
    return 0;
}

// The order map of the saved bodies: its massive part from the file, the
// ZWP positions from the system's map with the bodies renumbered.
int saved_imap(const saved_state& s, const zrv_system* sys,
               const std::vector<int32_t>& from, std::vector<int32_t>* imap)
{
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

}  // namespace

int zrv_restore(double* count, const char* file, zrv_system* sys)
{
    std::string text;
    int err = 0;
    if (!read_text(file, &text, &err))
        return err;
    saved_state s;
    err = parse_save(text, sys, &s);
    std::vector<int32_t> from, imap;
    if (!err)
        err = match_bodies(s, sys, &from);
    if (!err && sys->imap)
        err = saved_imap(s, sys, from, &imap);
    if (err) {
        errno = err;
        return err;
    }

    // Everything is known to fit: from here on nothing can fail but the
    // per-ZWP arrays, which are checked before any array changes.
    if (!is_identity(from, sys)) {
        err = gather_zwps(sys, s, from);
        if (err) {
            errno = err;
            return err;
        }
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
    *count = s.count;
    if (restore_hook)
        restore_hook(sys, s.count);
    return 0;
}
