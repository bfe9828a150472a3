// Destruction of a system: releases everything the record owns.
#include "core/internal.h"

#include <cstdlib>

void free_system(zrv_system* sys)
{
    pool_free(sys);
    std::free(sys->enc_flags);
    std::free(sys->enc_list);
    std::free(sys->start_log);
    std::free(sys->htab_x);
    std::free(sys->htab_v);
    // imap and jindex live behind the IdTags when both exist; otherwise in
    // an allocation of their own.
    if (sys->idtag)
        std::free(sys->idtag);
    else
        std::free(sys->imap);
    std::free(sys->block);
    std::free(sys);
}

void zrv_free(zrv_system* sys)
{
    if (sys)
        free_system(sys);
}
