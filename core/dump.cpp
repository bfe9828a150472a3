// Binary state dump: a system record with the arrays it owns, written as a
// raw memory image and read back into a new system by the same build. The
// portable restart mechanism is the save file; this is an extra facility.
#include "core/internal.h"
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

const unsigned char DUMP_TAG = 11;
// Bodies beyond this many are taken for a damaged image.
const int32_t MAX_BODIES = 1 << 26;

// Writes n items and warns about a short write; the dump goes on.
void put(const void* data, size_t size, size_t n, FILE* fp, int line)
{
    if (n && std::fwrite(data, size, n, fp) != n)
        ku_error_action(-1, "fwrite", __FILE__, line, 0);
}

// Reads n items into a fresh allocation; null after a warning when the
// allocation or the read fails.
void* take(size_t size, size_t n, FILE* fp, int line, bool* failed)
{
    if (*failed)
        return nullptr;
    void* data = std::malloc(size * (n ? n : 1));
    if (!data) {
        *failed = true;
        zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
        return nullptr;
    }
    if (std::fread(data, size, n, fp) != n) {
        if (!std::ferror(fp))
            errno = ENODATA;
        ku_error_action(-1, "fread", __FILE__, line, 0);
        std::free(data);
        *failed = true;
        return nullptr;
    }
    return data;
}

// The counts of an image that can be laid out at all.
bool plausible(const zrv_system* s)
{
    return s->N >= 1 && s->N <= MAX_BODIES && s->NH >= 1 && s->NH <= s->NM && s->NM <= s->N &&
           s->integ >= 0 && s->integ <= 2 && (s->Ltype == 0 || s->Ltype == 1) &&
           s->tab_capacity >= 0 && s->tab_capacity <= 1000 &&
           s->block_size >= 69 * (size_t)s->N && s->block_size <= ((size_t)1 << 40);
}

// A pointer into the old block moved to the same place in the new one; an
// array of len doubles that would not lie wholly inside the block, or that
// does not start on a double of it, marks the image as damaged. The old
// pointers belong to another process: they are compared as numbers only.
double* relocate(double* p, const double* old_block, double* new_block, size_t size,
                 size_t len, bool* damaged)
{
    if (!p)
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t base = reinterpret_cast<uintptr_t>(old_block);
    const uintptr_t offset = at - base;
    if (at < base || offset % sizeof(double) != 0 || offset / sizeof(double) > size ||
        size - offset / sizeof(double) < len) {
        *damaged = true;
        return nullptr;
    }
    return new_block + offset / sizeof(double);
}

// The order map: every body once, the central body first.
bool valid_order(const int32_t* imap, int32_t n)
{
    std::vector<char> seen(n, 0);
    for (int32_t k = 0; k < n; k++) {
        if (imap[k] < 0 || imap[k] >= n || seen[imap[k]] || (k == 0) != (imap[k] == 0))
            return false;
        seen[imap[k]] = 1;
    }
    return true;
}

}  // namespace

void zrv_dump_state(const zrv_system* sys, const char* name)
{
    FILE* fp = std::fopen(name, "wb");
    if (!fp) {
        ku_error_action(-1, "fopen", __FILE__, __LINE__, 0);
        return;
    }
    const size_t N = (size_t)sys->N;
    const size_t row = 3 * (size_t)zwp_nx(sys) * (size_t)sys->tab_capacity;
    put(&DUMP_TAG, 1, 1, fp, __LINE__);
    put(sys, sizeof *sys, 1, fp, __LINE__);
    if (sys->enc_flags)
        put(sys->enc_flags, 1, ZRV_ENC_LEVELS * N, fp, __LINE__);
    if (sys->htab_x)
        put(sys->htab_x, sizeof(double), row, fp, __LINE__);
    if (sys->htab_v)
        put(sys->htab_v, sizeof(double), row, fp, __LINE__);
    if (sys->idtag)
        put(sys->idtag, sizeof(int32_t), N, fp, __LINE__);
    put(sys->block, sizeof(double), sys->block_size, fp, __LINE__);
    // The Jacobi order and positions follow the block, so that the loaded
    // system integrates in the same order.
    if (sys->imap) {
        put(sys->imap, sizeof(int32_t), N, fp, __LINE__);
        put(sys->jindex, sizeof(int32_t), N, fp, __LINE__);
    }
    if (std::fclose(fp) != 0)
        ku_error_action(-1, "fclose", __FILE__, __LINE__, 0);
}

zrv_system* zrv_load_state(const char* name)
{
    FILE* fp = std::fopen(name, "rb");
    if (!fp) {
        ku_error_action(-1, "fopen", __FILE__, __LINE__, 0);
        return nullptr;
    }
    unsigned char tag = 0;
    bool failed = std::fread(&tag, 1, 1, fp) != 1;
    if (!failed && tag != DUMP_TAG) {
        // Some other kind of file: its bytes are no record image.
        errno = EINVAL;
        ku_error_action(-1, "fread", __FILE__, __LINE__, 0);
        std::fclose(fp);
        return nullptr;
    }
    zrv_system* sys = static_cast<zrv_system*>(std::calloc(1, sizeof(zrv_system)));
    if (!sys) {
        std::fclose(fp);
        zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
        return nullptr;
    }
    zrv_system image;
    if (failed || std::fread(&image, sizeof image, 1, fp) != 1 || !plausible(&image)) {
        errno = std::ferror(fp) ? errno : EINVAL;
        ku_error_action(-1, "fread", __FILE__, __LINE__, 0);
        std::fclose(fp);
        std::free(sys);
        return nullptr;
    }
    *sys = image;
    // Nothing of the old process survives: no pointer, stream or callback
    // is used before it is replaced or cleared.
    sys->enc_flags = nullptr;
    sys->enc_list = nullptr;
    sys->htab_x = sys->htab_v = nullptr;
    sys->idtag = sys->imap = sys->jindex = nullptr;
    sys->block = nullptr;
    sys->pool = nullptr;
    sys->log = nullptr;
    sys->start_log = nullptr;
    std::memset(sys->ofiles, 0, sizeof sys->ofiles);
    sys->ofiles_held = 0;
    sys->save_name = nullptr;
    sys->stop = 0;
    sys->hookF = nullptr;
    sys->hookS = nullptr;
    sys->hookD = nullptr;
    sys->extra_force = nullptr;
    sys->extra_energy = nullptr;

    const size_t N = (size_t)sys->N;
    const size_t row = 3 * (size_t)zwp_nx(sys) * (size_t)sys->tab_capacity;
    if (!pool_init(sys)) {
        failed = true;
        zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
    }
    if (image.enc_flags) {
        sys->enc_flags = static_cast<uint8_t*>(take(1, ZRV_ENC_LEVELS * N, fp, __LINE__, &failed));
        // The lists are scratch of one step: only their storage is needed.
        sys->enc_list = static_cast<int32_t*>(
            std::calloc((size_t)ZRV_ENC_LEVELS * (N + 1), sizeof(int32_t)));
        if (!sys->enc_list && !failed) {
            failed = true;
            zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
        }
    }
    if (image.htab_x)
        sys->htab_x = static_cast<double*>(take(sizeof(double), row, fp, __LINE__, &failed));
    if (image.htab_v)
        sys->htab_v = static_cast<double*>(take(sizeof(double), row, fp, __LINE__, &failed));
    // The IdTags keep room for the order map and the Jacobi positions.
    int32_t* tags = nullptr;
    if (image.idtag && !failed) {
        tags = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 3 * N));
        if (!tags || std::fread(tags, sizeof(int32_t), N, fp) != N) {
            if (tags)
                ku_error_action(std::ferror(fp) ? -1 : ENODATA, "fread", __FILE__, __LINE__, 0);
            else
                zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
            failed = true;
        }
        sys->idtag = tags;
    }
    sys->block = static_cast<double*>(take(sizeof(double), sys->block_size, fp, __LINE__, &failed));
    if (image.imap && !failed) {
        int32_t* map = tags ? tags + N : static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * N));
        if (!map || std::fread(map, sizeof(int32_t), 2 * N, fp) != 2 * N) {
            if (map)
                ku_error_action(std::ferror(fp) ? -1 : ENODATA, "fread", __FILE__, __LINE__, 0);
            else
                zrv_error(0, "Insufficient memory", "zrv_init", nullptr);
            if (map && !tags)
                std::free(map);
            failed = true;
        } else {
            sys->imap = map;
            sys->jindex = map + N;
        }
    }
    std::fclose(fp);

    bool damaged = false;
    if (!failed) {
        const double* old = image.block;
        const size_t size = sys->block_size;
        double* nb = sys->block;
        const size_t v3 = 3 * N;
        for (int s = 0; s < 2; s++) {
            zrv_state* st = &sys->state[s];
            st->x = relocate(st->x, old, nb, size, v3, &damaged);
            st->x_err = relocate(st->x_err, old, nb, size, v3, &damaged);
            st->v = relocate(st->v, old, nb, size, v3, &damaged);
            st->v_err = relocate(st->v_err, old, nb, size, v3, &damaged);
        }
        for (double** p : {&sys->m, &sys->rcapt, &sys->renc, &sys->eta, &sys->inv_eta})
            *p = relocate(*p, old, nb, size, N, &damaged);
        for (double** p : {&sys->zwp_dt, &sys->zwp_energy, &sys->zwp_pot, &sys->zwp_t,
                           &sys->zwp_tprev, &sys->zwp_hx, &sys->zwp_hv, &sys->ode_work})
            *p = relocate(*p, old, nb, size, 1, &damaged);
        for (double** p : {&sys->zwp_saved_x, &sys->zwp_saved_v})
            *p = relocate(*p, old, nb, size, v3, &damaged);
        for (double*& w : sys->work)
            w = relocate(w, old, nb, size, v3, &damaged);
        // What every run reads must be there.
        if (!sys->state[0].x || !sys->state[0].v || !sys->state[0].x_err ||
            !sys->state[0].v_err || !sys->state[1].x || !sys->state[1].v || !sys->m ||
            !sys->eta || !sys->inv_eta)
            damaged = true;
        if (sys->imap && !valid_order(sys->imap, sys->N))
            damaged = true;
        if (damaged) {
            errno = EINVAL;
            ku_error_action(-1, "fread", __FILE__, __LINE__, 0);
        }
    }
    if (failed || damaged) {
        // A half-read or inconsistent state is of no use: release everything.
        free_system(sys);
        return nullptr;
    }
    return sys;
}
