// Vector pool of a system: scratch vectors of 3N doubles lent to the
// operators and given back, last in first out, so that a step allocates
// nothing once the pool holds what the step needs.
#include "core/core.h"
#include "core/internal.h"
#include "support/support.h"

#include <cerrno>
#include <cstdlib>

int pool_init(zrv_system* sys)
{
    sys->pool_count = 0;
    sys->pool_capacity = POOL_INITIAL_CAPACITY;
    sys->pool = static_cast<double**>(std::malloc(POOL_INITIAL_CAPACITY * sizeof(double*)));
    return sys->pool != nullptr;
}

void pool_free(zrv_system* sys)
{
    if (sys->pool) {
        for (int32_t i = 0; i < sys->pool_count; i++)
            std::free(sys->pool[i]);
        std::free(sys->pool);
    }
    sys->pool = nullptr;
    sys->pool_count = 0;
}

double* zrv_newvec(zrv_system* sys)
{
    if (sys->pool_count > 0)
        return sys->pool[--sys->pool_count];
    double* vec = static_cast<double*>(std::malloc(3 * (size_t)sys->N * sizeof(double)));
    if (!vec)
        zrv_fatal(ENOMEM, nullptr, "zrv_newvec", nullptr);
    return vec;
}

void zrv_delvec(double* vec, zrv_system* sys)
{
    if (sys->pool_count >= sys->pool_capacity) {
        size_t grown = 2 * (size_t)sys->pool_capacity;
        double** bigger = static_cast<double**>(std::realloc(sys->pool, grown * sizeof(double*)));
        if (!bigger) {
            std::free(vec);
            return;
        }
        sys->pool = bigger;
        sys->pool_capacity = (int32_t)grown;
    }
    sys->pool[sys->pool_count++] = vec;
}

// There is no locking anywhere; the second names behave identically.
double* zrv_newvec_unlocked(zrv_system* sys) { return zrv_newvec(sys); }
void zrv_delvec_unlocked(double* vec, zrv_system* sys) { zrv_delvec(vec, sys); }
