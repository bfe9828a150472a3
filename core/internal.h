// Functions shared between the modules of the integration core; not for
// callers outside core/.
#ifndef ZORAVY_CORE_INTERNAL_H
#define ZORAVY_CORE_INTERNAL_H

#include "core/core.h"

enum { POOL_INITIAL_CAPACITY = 32 };

// Vector pool set-up and release (pool.cpp). pool_init returns 1 on success.
int pool_init(zrv_system* sys);
void pool_free(zrv_system* sys);

#endif
