// The files a run writes at its start, tried before the run cuts back,
// empties or replaces any file, each the way the run will write it: a name
// in a folder that is not there, one that the run may not write or replace,
// a folder, or a pipe without a reader ends the run while every file is as
// it was.
#include "datafiles/start_probe.h"
#include "datafiles/name_clash.h"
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

// Whether the run writes file number k of a family from count first on:
// numbers ceil(first / interval) to floor(final / interval), taken modulo
// limit when limit is not 0 (saves cycle through their names).
bool written_from(int64_t k, double first, const run_family* fam, double final, double limit)
{
    const double first_k = std::ceil(first / fam->interval);
    const double last_k = std::floor(final / fam->interval);
    const double n = (double)k;
    if (last_k < first_k)
        return false;  // none is due from first on
    if (limit == 0.0)
        return n >= first_k && n <= last_k;
    if (last_k - first_k + 1.0 >= limit)
        return true;
    const double a = std::fmod(first_k, limit);
    const double b = std::fmod(last_k, limit);
    return a <= b ? n >= a && n <= b : n >= a || n <= b;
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
    // State and save files: the first due, which the run may make, and
    // every one that is there already and that the run empties or replaces
    // from its start on.
    if (plan->state.templ) {
        const double count = first_due(first, plan->state.interval);
        if (count <= plan->final) {
            char name[ZRV_NAME_MAX];
            require(state_file_name(name, plan, count), plan->state.way, "fopen");
        }
        for (const auto& member : family_members_present(plan->state.templ, plan->state.last))
            if (written_from(member.first, first, &plan->state, plan->final, 0.0))
                require(member.second.c_str(), plan->state.way, "fopen");
    }
    if (plan->save.templ) {
        const double count = first_due(first, plan->save.interval);
        if (count <= plan->final) {
            char name[ZRV_NAME_MAX];
            require(save_file_name(name, plan, count), plan->save.way, "zrv_save");
        }
        const double limit = std::ceil(plan->save_limit);
        for (const auto& member : family_members_present(plan->save.templ, plan->save.last))
            if (written_from(member.first, first, &plan->save, plan->final, limit))
                require(member.second.c_str(), plan->save.way, "zrv_save");
    }
    // A run without saves keeps its progress only in the recovery file.
    if (plan->recovery)
        require(plan->recovery, KU_WRITE_REPLACE, "zrv_save");
}
