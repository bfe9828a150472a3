// The dynamic state of a system as a save file holds it: written value by
// value into a sink and read back from a source that the save module gives,
// so that the layout of the state lives with the state. Reading checks
// everything against the system (counts a run of its options can reach,
// bodies known by their IdTags, the regularised ZWPs' slots and tables)
// before anything of the system changes.
#include "core/internal.h"
#include "kepler/kepler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

// ---- Writing ---------------------------------------------------------------

namespace {

// Rows first..end-1 of two arrays of three values a row, as pairs of lines.
void write_rows(const zrv_state_sink* w, const double* a, const double* b, int32_t first,
                int32_t end)
{
    for (int32_t i = first; i < end; i++)
        for (const double* row : {a + 3 * (size_t)i, b + 3 * (size_t)i}) {
            for (int d = 0; d < 3; d++)
                w->real(w->data, row[d]);
            w->end_line(w->data);
        }
}

// The state that the steps of regularised ZWPs carry from one to the next,
// after the lines every save has: the slots' place and the HWP tables'
// extent, the Jacobi order in full, each slot's times, two-body quantities,
// state before its last drift and perturbers of its last kick, and the
// tables when the next step may read them without filling them again.
void write_regularised(const zrv_state_sink* w, const zrv_system* sys)
{
    const int32_t N = sys->N, NM = sys->NM, nx = zwp_nx(sys);
    const int32_t first = NM - sys->tab_base;
    for (int32_t value : {sys->tab_base, nx, sys->tab_rows, sys->tab_capacity})
        w->integer(w->data, value);
    w->real(w->data, sys->tab_t0);
    w->real(w->data, sys->tZ_target);
    w->end_line(w->data);
    if (sys->imap) {
        w->integers(w->data, sys->jindex, N);
        if (N > NM)
            w->integers(w->data, sys->imap + NM, N - NM);
    }
    for (int32_t p = first; p < N; p++) {
        const int32_t k = p - first;
        for (double value : {sys->zwp_t[k], sys->zwp_tprev[k], sys->zwp_energy[k],
                             sys->zwp_dt[k], sys->zwp_pot[k]})
            w->real(w->data, value);
        w->end_line(w->data);
        write_rows(w, sys->zwp_saved_x, sys->zwp_saved_v, p, p + 1);
        write_rows(w, zwp_hx_slot(sys, k), zwp_hv_slot(sys, k), 0, nx);
    }
    if (sys->tab_rows > 0)
        write_rows(w, sys->htab_x, sys->htab_v, 0, (sys->tab_rows + 1) * nx);
}

}  // namespace

int zrv_state_version(const zrv_system* sys)
{
    return sys->zwp_t ? ZRV_SAVE_VERSION_REGULARISED : ZRV_SAVE_VERSION;
}

void zrv_state_extent(const zrv_system* sys, int64_t* values, int64_t* line_values)
{
    // A save never holds more bodies than the system (a run only loses
    // bodies, and former ZWPs among the massive ones stay within N): line 2,
    // the ZWP time and the ODE step; IdTags and the order map, at most N
    // each; a position, a velocity and their compensation terms for every
    // body but the central one.
    const int64_t N = sys->N;
    int64_t total = 6 + 2 + 1 + N + N + 12 * (N - 1);
    if (sys->zwp_t) {
        // The slots' place and the tables' extent, the Jacobi indices and
        // the ZWPs' order map; each slot's five times and quantities, its
        // state before the last drift and its perturbers; at most tab_limit
        // rows of the tables.
        const int64_t nx = zwp_nx(sys), slots = zwp_slot_count(sys);
        total += 6 + N + N + slots * (5 + 6 + 6 * nx) + 6 * nx * (int64_t)sys->tab_limit;
    }
    *values = total;
    // The longest line is one of IdTags or Jacobi indices, or line 2.
    *line_values = std::max<int64_t>(6, N);
}

void zrv_write_state(const zrv_system* sys, double count, const zrv_state_sink* w)
{
    const int32_t N = sys->N, NM = sys->NM;
    const zrv_state* s0 = &sys->state[0];
    w->real(w->data, count);
    for (int32_t value : {sys->NH, NM, N})
        w->integer(w->data, value);
    w->real(w->data, sys->elapsed[0]);
    w->real(w->data, sys->elapsed_err[0]);
    w->end_line(w->data);
    if (N > NM) {
        w->real(w->data, sys->tZ);
        w->real(w->data, sys->tZ_err);
        w->end_line(w->data);
    }
    if (sys->integ != 0) {
        w->real(w->data, sys->ode_h);
        w->end_line(w->data);
    }
    if (sys->idtag)
        w->integers(w->data, sys->idtag, N);
    if (sys->imap)
        w->integers(w->data, sys->imap, NM);
    if (N > 1) {
        write_rows(w, s0->x, s0->v, 1, N);
        write_rows(w, s0->x_err, s0->v_err, 1, N);
    }
    if (sys->zwp_t)
        write_regularised(w, sys);
}

// ---- Reading ---------------------------------------------------------------

namespace {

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

// Appends count rows of three values to each of a and b, read as the
// writer's pairs of lines.
bool read_rows(const zrv_state_source* r, std::vector<double>* a, std::vector<double>* b,
               int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        for (std::vector<double>* out : {a, b})
            for (int d = 0; d < 3; d++) {
                double value;
                if (!r->real(r->data, &value))
                    return false;
                out->push_back(value);
            }
    return true;
}

bool read_ints(const zrv_state_source* r, std::vector<int32_t>* a, int32_t count)
{
    a->resize(count);
    for (int32_t i = 0; i < count; i++)
        if (!r->integer(r->data, &(*a)[i]))
            return false;
    return true;
}

// The part of a version-3 file that regularised ZWPs add; 0 or an error
// number. The counts it holds must fit the system's slots and tables.
int parse_regularised(const zrv_state_source* r, const zrv_system* sys, saved_state* s)
{
    r->integer(r->data, &s->tab_base);
    r->integer(r->data, &s->nx);
    r->integer(r->data, &s->tab_rows);
    r->integer(r->data, &s->tab_capacity);
    r->real(r->data, &s->tab_t0);
    r->real(r->data, &s->tZ_target);
    if (int err = r->error(r->data))
        return err;
    const int32_t first = s->first_slot();
    const int32_t nx = sys->Ltype == 1 ? s->NM : s->NH;
    if (!(s->NH <= first && first <= s->NM && s->N - first <= zwp_slot_count(sys)))
        return EINVAL;
    if (s->nx != nx || nx > zwp_nx(sys))
        return EINVAL;
    if (!(sys->tab_capacity <= s->tab_capacity && s->tab_capacity <= sys->tab_limit &&
          -1 <= s->tab_rows && s->tab_rows < s->tab_capacity))
        return EINVAL;
    if (!std::isfinite(s->tab_t0) || !std::isfinite(s->tZ_target))
        return EINVAL;

    if (sys->imap && read_ints(r, &s->jindex, s->N))
        read_ints(r, &s->imap_tail, s->N - s->NM);
    for (int32_t k = 0; k < s->N - first && !r->error(r->data); k++) {
        for (int e = 0; e < 5; e++) {
            double value;
            if (r->real(r->data, &value))
                s->slot.push_back(value);
        }
        if (read_rows(r, &s->zx, &s->zv, 1))
            read_rows(r, &s->hx, &s->hv, nx);
    }
    if (s->tab_rows > 0)
        read_rows(r, &s->tx, &s->tv, (s->tab_rows + 1) * nx);
    if (int err = r->error(r->data))
        return err;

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

// Reads and checks the state against the system; 0 or an error number. A
// reason beyond the number goes to *why.
int parse_state(const zrv_state_source* r, int version, const zrv_system* sys,
                saved_state* s, const char** why)
{
    s->version = version;
    s->regularised = version == ZRV_SAVE_VERSION_REGULARISED;
    // A failed read stops every later one (the reader keeps its error).
    r->real(r->data, &s->count);
    if (s->version == 0) {
        // The oldest form: only NM; NH and N are those of the system.
        s->NH = sys->NH;
        s->N = sys->N;
        r->integer(r->data, &s->NM);
    } else {
        r->integer(r->data, &s->NH);
        r->integer(r->data, &s->NM);
        r->integer(r->data, &s->N);
    }
    r->real(r->data, &s->elapsed);
    r->real(r->data, &s->elapsed_err);
    if (int err = r->error(r->data))
        return err;
    // The counts must fit the arrays of the system they go into, and be
    // counts that its run can have come to.
    if (!(1 <= s->NH && s->NH <= s->NM && s->NM <= s->N))
        return EINVAL;
    if (s->N > sys->N) {
        *why = "The save holds more bodies than these options";
        return EINVAL;
    }
    if (!counts_reachable(*s, sys)) {
        *why = "Body counts of the save cannot come from a run of these options";
        return EINVAL;
    }
    if (!whole_count(s->count) || !std::isfinite(s->elapsed))
        return EINVAL;

    if (s->version >= 2) {
        s->has_tZ = s->N > s->NM;
        if (s->has_tZ) {
            r->real(r->data, &s->tZ);
            r->real(r->data, &s->tZ_err);
        }
        s->has_ode_h = sys->integ != 0;
        if (s->has_ode_h)
            r->real(r->data, &s->ode_h);
    }
    if (sys->idtag) {
        s->idtag.resize(s->N);
        for (int32_t i = 0; i < s->N; i++)
            if (!r->integer(r->data, &s->idtag[i]))
                break;
    }
    if (sys->imap) {
        s->imap.resize(s->NM);
        for (int32_t k = 0; k < s->NM; k++)
            if (!r->integer(r->data, &s->imap[k]))
                break;
    }
    if (s->N > 1 && read_rows(r, &s->x, &s->v, s->N - 1))
        read_rows(r, &s->x_err, &s->v_err, s->N - 1);
    if (int err = r->error(r->data))
        return err;
    if (s->regularised) {
        int err = parse_regularised(r, sys, s);
        if (err)
            return err;
    }
    if (int err = r->finish(r->data))
        return err;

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
        std::copy_n(&s.hx[n3 * k], n3, zwp_hx_slot(sys, k));
        std::copy_n(&s.hv[n3 * k], n3, zwp_hv_slot(sys, k));
    }
    std::copy(s.tx.begin(), s.tx.end(), sys->htab_x);
    std::copy(s.tv.begin(), s.tv.end(), sys->htab_v);
}


}  // namespace

int zrv_read_state(zrv_system* sys, int version, const zrv_state_source* source,
                   double* count, const char** why)
{
    saved_state s;
    int err = parse_state(source, version, sys, &s, why);
    std::vector<int32_t> from, imap;
    if (!err)
        err = match_bodies(s, sys, &from);
    if (!err && s.regularised)
        err = check_slot_bodies(s, sys, from);
    if (!err && sys->imap)
        err = saved_imap(s, sys, from, &imap);
    // The tables grow before anything else changes; grown tables are still
    // the system's own.
    if (!err && s.regularised && !zwp_tables_reserve(sys, s.tab_capacity))
        err = ENOMEM;
    if (err)
        return err;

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
    return 0;
}
