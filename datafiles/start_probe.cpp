// The files a run writes at its start, tried before the run cuts back,
// empties or replaces any file, each the way the run will write it: a name
// in a folder that is not there, one that the run may not write or replace,
// a folder, or a pipe without a reader ends the run while every file is as
// it was.
#include "datafiles/start_probe.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <cmath>

namespace {

void require(const char* name, int way, const char* call)
{
    ku_target t;
    const char* failed_call = nullptr;
    int err = run_file_target(name, way, &t, &failed_call);
    if (!err)
        err = ku_try_write(&t, way, &failed_call);
    if (err)
        zrv_fatal(err, nullptr, call, name);
}

// The first count at or after first that is a multiple of interval.
double first_due(double first, double interval)
{
    return std::ceil(first / interval) * interval;
}

}  // namespace

void probe_start_files(const run_files* plan, const zrv_options* opts, const zrv_system* sys,
                       double first)
{
    if (plan->energy.templ)
        require(plan->energy.templ, plan->energy.way, "fopen");
    if (plan->output.templ) {
        char name[ZRV_NAME_MAX];
        for (int32_t i = 0; i < sys->N; i++)
            if (output_selected(i, opts, sys))
                require(output_file_name(name, plan, sys, i), plan->output.way, "open_output");
    }
    if (plan->state.templ) {
        const double count = first_due(first, plan->state.interval);
        if (count <= plan->final) {
            char name[ZRV_NAME_MAX];
            require(state_file_name(name, plan, count), plan->state.way, "fopen");
        }
    }
    if (plan->save.templ) {
        const double count = first_due(first, plan->save.interval);
        if (count <= plan->final) {
            char name[ZRV_NAME_MAX];
            require(save_file_name(name, plan, count), plan->save.way, "zrv_save");
        }
    }
    // A run without saves keeps its progress only in the recovery file.
    if (plan->recovery)
        require(plan->recovery, KU_WRITE_REPLACE, "zrv_save");
}
