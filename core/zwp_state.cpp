// The per-ZWP slots of regularised ZWPs and the room of the HWP tables, and
// which bodies may change class between ZWP and LWP.
#include "core/core.h"
#include "core/internal.h"

#include <cstdlib>

int32_t zwp_slot_count(const zrv_system* sys)
{
    return sys->zwp_t ? (int32_t)(sys->zwp_hx - sys->zwp_tprev) : 0;
}

// Only a regularised ZWP's encounter check turns it into an LWP, and only an
// LWP with a slot turns back; bodies keep their slots whatever their class.
int32_t zrv_zwp_exchanges(const zrv_system* sys) { return sys->zwp_t && sys->enc ? 1 : 0; }

int32_t zrv_changes_class(const zrv_system* sys, int32_t i)
{
    return zrv_zwp_exchanges(sys) && i >= sys->NM - sys->tab_base ? 1 : 0;
}

int zwp_tables_reserve(zrv_system* sys, int32_t capacity)
{
    if (capacity <= sys->tab_capacity)
        return 1;
    // Rows of the perturbers present now; the tables never hold more.
    const size_t bytes = sizeof(double) * 3 * (size_t)zwp_nx(sys) * (size_t)capacity;
    double* tx = static_cast<double*>(std::realloc(sys->htab_x, bytes));
    if (!tx)
        return 0;
    sys->htab_x = tx;
    double* tv = static_cast<double*>(std::realloc(sys->htab_v, bytes));
    if (!tv)
        return 0;
    sys->htab_v = tv;
    sys->tab_capacity = capacity;
    return 1;
}
