// Jacobi interior masses, and pruning: massive bodies that are clearly
// escaping the central body are removed from the run, every per-body array
// is compacted and the body counts drop; the bodies that stay, the ZWPs
// among them, keep their positions and velocities relative to the central
// body, and feel the removed ones up to the moment of the removal.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

// eta[b]: masses of the bodies from Jacobi position 1 up to b's own position
// (central body excluded); inv_eta[b] = 1/(m0 + eta[b]).
void jacobi_masses(double* eta, double* inv_eta, const double* m,
                   const int32_t* imap, int n)
{
    eta[0] = 0.0;
    inv_eta[0] = 1.0 / m[0];
    // The running sums along the order are the library's partial sums.
    kepler_jacmasses(nullptr, inv_eta, eta, m, imap, n);
}

// Moves the entries of bodies i+1 .. n-1 down by one body.
template <typename T>
static void remove_entry(T* arr, int width, int i, int n)
{
    if (arr && i < n - 1)
        std::memmove(arr + (size_t)width * i, arr + (size_t)width * (i + 1),
                     sizeof(T) * (size_t)width * (n - 1 - i));
}

// The coordinates in which the massive bodies are integrated belong to the
// whole system: canonical bodycentric velocities are barycentric, Jacobi
// coordinates hang on the interior masses, and pseudo-velocities on both. A
// removal must leave every remaining body where it is and moving as it does
// relative to the central body, so each set that holds the integration
// coordinates is carried to plain bodycentric positions and velocities
// before the arrays are compacted, and back into the coordinates of the
// reduced system afterwards. Set 0 always holds them; set 1 does only while
// it is the set being stepped (otherwise it is a copy that the next
// synchronisation replaces).
static bool holds_integration_state(const zrv_system* sys, int set)
{
    return set == 0 || sys->cur == 1;
}

static bool jacobi_run(const zrv_system* sys)
{
    return (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI;
}

// With fixed HWPs the canonical velocities are measured from the barycentre
// of the central body and the HWPs alone (as the output takes them), which
// the removal of an LWP leaves where it is: they stay as they are.
static bool fixed_barycentre(const zrv_system* sys)
{
    return !jacobi_run(sys) && sys->fixH > 0;
}

// Integration coordinates to bodycentric positions and velocities (true
// velocities in place of pseudo-velocities).
static void to_bodycentric(zrv_system* sys, zrv_state* st)
{
    const int NM = sys->NM;
    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    const double c2 = sys->c * sys->c;
    if (jacobi_run(sys)) {
        // Velocities from pseudo-velocities, with the interior masses and
        // Jacobi distances they were formed with; the change is folded in
        // through the velocity compensation array.
        if (pn)
            postn_pseudo2jacobi(st->v_err, st->x, st->v, sys->inv_eta, sys->imap, NM, sys->G,
                                c2);
        double* arrays[4] = {st->x, st->x_err, st->v, st->v_err};
        for (double* a : arrays)
            kepler_jac2body(a, nullptr, a, sys->m, sys->inv_eta, sys->imap, NM);
        return;
    }
    // Canonical bodycentric: the positions are bodycentric already; the
    // barycentric velocities lose the central body's velocity. The
    // pseudo-velocities are not linear in the velocities: their
    // compensation terms are folded in first and only the remainder is
    // carried along as an increment.
    if (pn) {
        kahan_vec_add(st->v, st->v_err, NM);
        postn_pseudo2bary(st->v, st->x, st->v, sys->m, NM, sys->G, c2);
    }
    kepler_bary2body(st->v, st->v, sys->m, NM);
    kepler_bary2body(st->v_err, st->v_err, sys->m, NM);
}

// Bodycentric positions and velocities back to the integration coordinates
// of the (reduced) system, with its interior masses.
static void from_bodycentric(zrv_system* sys, zrv_state* st)
{
    const int NM = sys->NM;
    if (NM < 2)
        return;  // the central body alone: nothing left to express
    const bool pn = (sys->hopts & ZRV_HOPT_PN) != 0;
    const double c2 = sys->c * sys->c;
    if (jacobi_run(sys)) {
        double* arrays[4] = {st->x, st->x_err, st->v, st->v_err};
        for (double* a : arrays)
            kepler_body2jac(a, a, sys->m, sys->inv_eta, sys->imap, NM);
        if (pn)
            postn_jacobi2pseudo(st->v_err, st->x, st->v, sys->inv_eta, sys->imap, NM, sys->G,
                                c2);
        return;
    }
    kepler_body2bary(st->v, st->v, sys->m, NM);
    kepler_body2bary(st->v_err, st->v_err, sys->m, NM);
    if (pn)
        postn_bary2pseudo(st->v, st->x, st->v, sys->m, NM, sys->G, c2);
}

static void remove_body(zrv_system* sys, int i)
{
    const int N = sys->N;
    zwp_slots_remove_body(sys, i);
    for (int set = 0; set < 2; set++) {
        zrv_state* st = &sys->state[set];
        remove_entry(st->x, 3, i, N);
        remove_entry(st->x_err, 3, i, N);
        remove_entry(st->v, 3, i, N);
        remove_entry(st->v_err, 3, i, N);
    }
    remove_entry(sys->m, 1, i, N);
    remove_entry(sys->rcapt, 1, i, N);
    remove_entry(sys->renc, 1, i, N);
    remove_entry(sys->eta, 1, i, N);
    remove_entry(sys->inv_eta, 1, i, N);
    remove_entry(sys->idtag, 1, i, N);

    if (sys->ofiles_held == 1) {
        FILE* f = sys->ofiles[i];
        if (f) {
            // Closed between saves: synced first, so that the next save finds
            // the body's records on the disk like those of every other file.
            const char* call;
            int err = ku_sync_stream(f, &call);
            if (err)
                zrv_fatal(err, nullptr, call, nullptr);
            if (f != stdout && std::fclose(f) != 0)
                zrv_fatal(errno ? errno : EIO, nullptr, "fclose", nullptr);
        }
        remove_entry(sys->ofiles, 1, i, N);
        sys->ofiles[N - 1] = nullptr;
    }

    // The order map loses body i's position; every later body moves down one
    // index. jindex, indexed by body, loses body i's entry.
    if (sys->imap) {
        int32_t* imap = sys->imap;
        int p = 1;
        while (p < N && imap[p] != i)
            p++;
        for (int k = 1; k < N; k++) {
            if (k >= p && k + 1 < N)
                imap[k] = imap[k + 1];
            if (k < N - 1 && imap[k] > i)
                imap[k]--;
        }
        imap[N - 1] = 0;
        if (sys->jindex)
            remove_entry(sys->jindex, 1, i, N);
    }

    if (i < sys->NH)
        sys->NH--;
    sys->NM--;
    sys->N--;
}

// Inside a step, set 0 reaches a drift's start after the kick (and shift)
// of that moment, which stands for the time on both sides of it; share is
// the part applied for the time after it (negative: the part still owed for
// the time before it). A removal at that moment must leave the survivors
// with the removed bodies' pull (and, bodycentric, their momentum in the
// centre shift) up to it and not after: the share is taken back with the
// whole system and applied again with the bodies that remain. Kicks and
// shifts commute here (the kick keeps the total momentum and the shift moves
// every body alike), so their order within the share does not matter.
static bool takes_back_share(const zrv_system* sys, double share)
{
    // Encounter runs kick with the pair flags of the step, which index the
    // bodies as they were; fixed HWPs stand still under any kick.
    return share != 0 && !sys->enc && !sys->fixH;
}

static void apply_share(zrv_system* sys, double share)
{
    if (share < 0) {
        symp_shift(sys, share);
        symp_kick(sys, share);
    } else {
        symp_kick(sys, share);
        symp_shift(sys, share);
    }
}

static int prune_sharing(zrv_system* sys, double t, double* x, double* v, double share);

int prune_bodies(zrv_system* sys, double t, double* x, double* v)
{
    return prune_sharing(sys, t, x, v, 0.0);
}

int prune_in_step(zrv_system* sys, double share)
{
    if (sys->NM <= 1)
        return sys->NM;
    zrv_state* st = &sys->state[0];
    return prune_sharing(sys, sys->t0 + sys->elapsed[0], st->x, st->v, share);
}

static int prune_sharing(zrv_system* sys, double t, double* x, double* v, double share)
{
    const double g = sys->G * sys->m[0];
    std::vector<int> gone;  // allocated only when a body fails the test

    for (int i = 1; i < sys->NM; i++) {
        const double* xi = x + 3 * i;
        const double* vi = v + 3 * i;
        double r = std::sqrt(xi[0] * xi[0] + xi[1] * xi[1] + xi[2] * xi[2]);
        double vsq = vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2];
        // The potential is doubled on purpose: only bodies faster than
        // sqrt(2) times the escape speed are removed.
        double e = 0.5 * vsq - 2.0 * g / r;
        if (e <= 0.0)
            continue;
        if (sys->log) {
            int n_now = sys->N - (int)gone.size();
            double E = 0.5 * vsq - g / r;
            double a = -(g / 2.0) / E;
            int w = (int)std::log10((double)n_now);
            int tag = sys->idtag ? sys->idtag[i] : i;
            std::fprintf(sys->log,
                         "Pruning body %*d; %*d remaining (t=%#14.8g, r=%8.4g, a=%8.4g)\n",
                         w + 1, tag, w + 2, n_now - 1, t, r, a);
        }
        gone.push_back(i);
    }
    if (gone.empty())
        return sys->NM;

    const bool take_back = takes_back_share(sys, share);
    if (take_back)
        apply_share(sys, -share);
    const bool convert = !fixed_barycentre(sys);
    for (int set = 0; set < 2; set++)
        if (convert && holds_integration_state(sys, set))
            to_bodycentric(sys, &sys->state[set]);
    // The ZWPs' coordinates hang on the barycentre that the removal moves:
    // they are re-expressed from the massive bodies as the removal finds
    // them in the set being stepped.
    const bool zwps = convert && sys->N > sys->NM;
    std::vector<double> found;
    std::vector<uint8_t> leaving;
    zwp_removal removal = {};
    if (zwps) {
        const int NM = sys->NM;
        const zrv_state* stepped = &sys->state[sys->cur];
        found.insert(found.end(), sys->m, sys->m + NM);
        found.insert(found.end(), stepped->x, stepped->x + 3 * NM);
        found.insert(found.end(), stepped->v, stepped->v + 3 * NM);
        leaving.assign(NM, 0);
        for (int i : gone)
            leaving[i] = 1;
        removal.t = sys->elapsed[sys->cur];
        removal.n = NM;
        removal.nx = zwp_nx(sys);
        removal.m = found.data();
        removal.x = found.data() + NM;
        removal.v = found.data() + 4 * NM;
        removal.gone = leaving.data();
    }
    // Highest index first, so that the indices still to remove stay valid.
    for (size_t k = gone.size(); k-- > 0;)
        remove_body(sys, gone[k]);
    jacobi_masses(sys->eta, sys->inv_eta, sys->m, sys->imap, sys->N);
    for (int set = 0; set < 2; set++)
        if (convert && holds_integration_state(sys, set))
            from_bodycentric(sys, &sys->state[set]);
    if (take_back && sys->NM > 1)
        apply_share(sys, share);
    if (zwps)
        zwp_keep_across_removal(sys, &removal);
    return sys->NM;
}
