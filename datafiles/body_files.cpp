// The output files that follow the bodies of a run: held streams, SmartFloat
// reference rows that move with their bodies, and the files to sync before
// the next save.
#include "datafiles/body_files.h"
#include "datafiles/internal.h"
#include "datafiles/schedule.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Whether the output streams of n files can stay open for the whole run.
bool can_hold(int32_t nfiles, const zrv_system* sys)
{
    if (nfiles != sys->N || nfiles > ZRV_MAX_OFILES)
        return false;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return false;
    return rl.rlim_cur == RLIM_INFINITY || (rlim_t)nfiles + 6 < rl.rlim_cur;
}

void remember_layout(body_files* f, const zrv_options* opts, const zrv_system* sys)
{
    f->row_body.clear();
    for (int32_t i = 0; i < sys->N; i++)
        if (output_selected(i, opts, sys))
            f->row_body.push_back(output_number(sys, i));
    f->layout[0] = sys->NH;
    f->layout[1] = sys->NM;
    f->layout[2] = sys->N;
}

// Whether the bodies with output files are those of the layout, in order.
bool layout_holds(const body_files* f, const zrv_options* opts, const zrv_system* sys)
{
    if (sys->NH != f->layout[0] || sys->NM != f->layout[1] || sys->N != f->layout[2])
        return false;
    size_t j = 0;
    for (int32_t i = 0; i < sys->N; i++)
        if (output_selected(i, opts, sys)) {
            if (j == f->row_body.size() || f->row_body[j] != output_number(sys, i))
                return false;
            j++;
        }
    return j == f->row_body.size();
}

// Whether the file of name holds a byte: begun before.
bool begun(const char* name)
{
    struct stat st;
    return name_taken(name, &st) && st.st_size > 0;
}

// After bodies left the run, changed class or exchanged places, the output
// files are numbered anew; the SmartFloat rows move with their bodies.
// Without IdTags a body could not be told from the one that took its index.
void follow_bodies(body_files* f, const zrv_options* opts, const zrv_system* sys,
                   const run_files* plan, char* name)
{
    if (layout_holds(f, opts, sys))
        return;
    if (!sys->idtag)
        zrv_fatal(EINVAL, "Body counts changed in a run without IdTags", "zrv_exec",
                  opts->OutputFiles);
    const int32_t ncols = opts->OutputOrder_n;
    std::vector<int32_t> old_body = f->row_body;
    std::vector<double> old_offset = f->offset;
    remember_layout(f, opts, sys);
    // SmartFloat output has a row for each file written, also where no body
    // had a file at the start (a ZWP that becomes an LWP while the LWPs
    // alone are chosen).
    if (opts->OutputData != ZRV_SMARTFLOAT)
        return;
    f->offset.assign(f->row_body.size() * (size_t)ncols, 0.0);
    // Bodies may also have changed places (ZWPs and LWPs exchange them).
    std::map<int32_t, size_t> old_row;
    for (size_t k = 0; k < old_body.size(); k++)
        old_row.emplace(old_body[k], k);
    for (size_t j = 0; j < f->row_body.size(); j++) {
        auto it = old_row.find(f->row_body[j]);
        if (it == old_row.end()) {
            // A body that comes to write: a file it wrote before (as an LWP
            // earlier in the run) goes on with the references of its header;
            // one it begins now gets those of its first record.
            format_name(name, plan->output.templ, f->row_body[j]);
            if (begun(name))
                read_offset_row(&f->offset[j * ncols], name, opts);
            continue;
        }
        std::memcpy(&f->offset[j * ncols], &old_offset[it->second * ncols],
                    sizeof(double) * ncols);
    }
}

// The output files just written by name: the bodies of the layout join the
// files to sync (the layout is the same at every output until bodies leave
// or change class).
void note_unsynced(body_files* f)
{
    std::vector<int32_t>& ids = f->unsynced;
    if (ids == f->row_body)
        return;
    if (ids.empty()) {
        ids = f->row_body;
        return;
    }
    ids.insert(ids.end(), f->row_body.begin(), f->row_body.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

double* rows(body_files* f) { return f->offset.empty() ? nullptr : f->offset.data(); }

}  // namespace

void body_files_start(body_files* f, const zrv_options* opts, const zrv_system* sys)
{
    if (opts->OutputFiles && opts->OutputData == ZRV_SMARTFLOAT) {
        const int32_t nfiles = output_file_count(opts, sys);
        try {
            f->offset.assign((size_t)nfiles * (size_t)opts->OutputOrder_n, 0.0);
        } catch (const std::bad_alloc&) {
            zrv_fatal(ENOMEM, nullptr, "zrv_exec", "offset[]");
        }
    }
    remember_layout(f, opts, sys);
}

void body_files_open(body_files* f, zrv_system* sys, const zrv_options* opts,
                     const run_files* plan, char* name, const char* restart, double count,
                     double final, FILE* log)
{
    const int64_t keep = records_up_to(count, plan->output.interval);
    const int32_t nfiles = output_file_count(opts, sys);
    // A fresh run that reaches no count writes no output file at all.
    bool hold = can_hold(nfiles, sys) && (restart || final >= count);
    if (hold) {
        hold = open_output(sys->ofiles, -1, name, plan, opts, sys, rows(f), restart, keep, 0);
        if (!hold && log)
            std::fprintf(log,
                         "\nOPEN_MAX exceeded; OutputFiles will be opened sequentially.\n"
                         "This may impact performance if output is frequent.\n");
    } else if (restart) {
        open_output(nullptr, -1, name, plan, opts, sys, rows(f), restart, keep, 0);
    }
    sys->ofiles_held = hold ? 1 : 0;
}

void body_files_write(body_files* f, double t, const double* x, const double* v, int first,
                      double first_time, zrv_system* sys, const zrv_options* opts,
                      const run_files* plan, char* name)
{
    follow_bodies(f, opts, sys, plan, name);
    write_outputs(t, x, v, rows(f), first, first_time, sys, opts, plan, name, sys->ofiles_held,
                  sys->ofiles);
    if (!sys->ofiles_held)
        note_unsynced(f);
}

// Held streams belong to every body, so stream k is body k's file. (Held
// streams of bodies removed by pruning were synced when closed.)
void body_files_sync(body_files* f, zrv_system* sys, const run_files* plan, char* name)
{
    if (sys->ofiles_held)
        for (int32_t k = 0; k < ZRV_MAX_OFILES && sys->ofiles[k]; k++)
            sync_data_stream(sys->ofiles[k], output_file_name(name, plan, sys, k));
    for (int32_t id : f->unsynced) {
        format_name(name, plan->output.templ, id);
        sync_data_file(name);
    }
    f->unsynced.clear();
}

void body_files_close(zrv_system* sys, const run_files* plan, char* name)
{
    if (!sys->ofiles_held)
        return;
    for (int32_t k = 0; k < ZRV_MAX_OFILES && sys->ofiles[k]; k++) {
        close_data_stream(sys->ofiles[k], output_file_name(name, plan, sys, k));
        sys->ofiles[k] = nullptr;
    }
    sys->ofiles_held = 0;
}
