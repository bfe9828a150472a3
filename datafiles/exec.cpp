// The run executive: integrates a system from its state to the final time of
// the options, counting steps in whole numbers, and at each count writes the
// output, state, energy and save files that fall due, serves stop and
// recovery requests, and reports progress and CPU-time estimates to the log.
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// 2^52: a double of this size or more holds a whole number already.
const double WHOLE_NUMBERS = 4503599627370496.0;
// 2^53: from here on count + 1 == count, so no count beyond it is reached.
const double COUNTABLE = 9007199254740992.0;

// Templates leave room for the integer they are formatted with.
const size_t TEMPLATE_ROOM = 16;

double nearest_whole(double x)
{
    return std::fabs(x) >= WHOLE_NUMBERS ? x : std::floor(x + 0.5);
}

// A flag of the options that defaults to off: set only when a statement set it.
bool flag_on(int32_t flag) { return flag != 0 && flag != unset_int; }

int32_t saturated_int(double x)
{
    if (!(x < (double)INT32_MAX))
        return x > 0.0 ? INT32_MAX : 0;
    return x > (double)INT32_MIN ? (int32_t)x : INT32_MIN;
}

void flush_log(FILE* log)
{
    if (log && std::fflush(log) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "logfile");
}

// One file kind of the schedule: its interval in steps (0: never due) and
// the next count at which it falls due.
struct schedule {
    double interval = 0.0;
    double next = 0.0;
};

void schedule_interval(schedule* s, const char* file, double value, int32_t in_steps,
                       double h)
{
    s->interval = run_interval(file, value, in_steps, h);
}

// Due counts are the whole multiples of the interval; the first one at or
// after count (remainders of whole numbers are exact).
void schedule_start(schedule* s, double count)
{
    if (s->interval == 0.0)
        return;
    s->next = count - std::fmod(count, s->interval);
    if (s->next < count)
        s->next += s->interval;
}

bool schedule_due(schedule* s, double count)
{
    if (s->interval == 0.0 || count != s->next)
        return false;
    s->next += s->interval;
    return true;
}

void check_template(const char* templ)
{
    if (templ && std::strlen(templ) + TEMPLATE_ROOM >= ZRV_NAME_MAX)
        zrv_fatal(ENAMETOOLONG, nullptr, "check_length", templ);
}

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

// Everything one call of zrv_exec keeps.
struct run {
    zrv_system* sys;
    const zrv_options* opts;
    FILE* log;
    double t0, h;
    double E0, L0[3];
    double count, start, final;
    schedule output, state, energy, save;
    double save_limit;
    FILE* energy_stream = nullptr;
    char name[ZRV_NAME_MAX];

    // SmartFloat reference rows, one per output file, and the body (IdTag, or
    // index) each belongs to; laid out for the body counts in layout[].
    std::vector<double> offset;
    std::vector<int32_t> row_body;
    int32_t layout[3] = {0, 0, 0};

    // Files written one open at a time since the last save, to be synced
    // before the next: the output files by body, the state files by index
    // (a run of consecutive indices; first > last when there is none).
    std::vector<int32_t> unsynced_outputs;
    int32_t unsynced_states_first = 0, unsynced_states_last = -1;

    // Error statistics and progress.
    double n = 0, sumE = 0, sumE2 = 0, maxE = 0, sumL = 0, sumL2 = 0, maxL = 0;
    double last_cpu = 0, last_wall = 0, wall0 = 0, cpu0 = 0;
    bool first = false, estimate_written = false, stop_seen = false;

    // A restart whose names hold the process id ("%P") writes files of new
    // names: each starts with its header, holding the records from the
    // save's count on. first_output is the time of an output file's first
    // record, the energy file's the same for it.
    bool fresh_outputs = false, fresh_energy = false;
    // A restart from the save of the final count: nothing to integrate or write.
    bool at_end = false;
    double first_output = 0.0, first_energy = 0.0;
};

int32_t body_id(const zrv_system* sys, int32_t i) { return sys->idtag ? sys->idtag[i] : i; }

void remember_layout(run* r)
{
    const zrv_system* sys = r->sys;
    r->row_body.clear();
    for (int32_t i = 0; i < sys->N; i++)
        if (output_selected(i, r->opts, sys))
            r->row_body.push_back(body_id(sys, i));
    r->layout[0] = sys->NH;
    r->layout[1] = sys->NM;
    r->layout[2] = sys->N;
}

// Whether the bodies with output files are those of the layout, in order.
bool layout_holds(const run* r)
{
    const zrv_system* sys = r->sys;
    if (sys->NH != r->layout[0] || sys->NM != r->layout[1] || sys->N != r->layout[2])
        return false;
    size_t j = 0;
    for (int32_t i = 0; i < sys->N; i++)
        if (output_selected(i, r->opts, sys)) {
            if (j == r->row_body.size() || r->row_body[j] != body_id(sys, i))
                return false;
            j++;
        }
    return j == r->row_body.size();
}

// After bodies left the run, changed class or exchanged places, the output
// files are numbered anew; the SmartFloat rows move with their bodies.
// Without IdTags a body could not be told from the one that took its index.
void follow_bodies(run* r)
{
    zrv_system* sys = r->sys;
    if (layout_holds(r))
        return;
    if (!sys->idtag)
        zrv_fatal(EINVAL, "Body counts changed in a run without IdTags", "zrv_exec",
                  r->opts->OutputFiles);
    const int32_t ncols = r->opts->OutputOrder_n;
    std::vector<int32_t> old_body = r->row_body;
    std::vector<double> old_offset = r->offset;
    remember_layout(r);
    if (old_offset.empty())
        return;
    r->offset.assign(r->row_body.size() * (size_t)ncols, 0.0);
    // Bodies may also have changed places (ZWPs and LWPs exchange them).
    std::map<int32_t, size_t> old_row;
    for (size_t k = 0; k < old_body.size(); k++)
        old_row.emplace(old_body[k], k);
    for (size_t j = 0; j < r->row_body.size(); j++) {
        auto it = old_row.find(r->row_body[j]);
        if (it == old_row.end())
            continue;  // a body without a row of its own writes plain values
        std::memcpy(&r->offset[j * ncols], &old_offset[it->second * ncols],
                    sizeof(double) * ncols);
    }
}

const char* held_name(run* r, int32_t k)
{
    // Held streams belong to every body, so stream k is body k's file.
    format_name(r->name, r->opts->OutputFiles, body_id(r->sys, k));
    return r->name;
}

// The output files just written by name: the bodies of the layout join the
// files to sync (the layout is the same at every output until bodies leave
// or change class).
void note_unsynced_outputs(run* r)
{
    std::vector<int32_t>& ids = r->unsynced_outputs;
    if (ids == r->row_body)
        return;
    if (ids.empty()) {
        ids = r->row_body;
        return;
    }
    ids.insert(ids.end(), r->row_body.begin(), r->row_body.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

void note_unsynced_state(run* r, int32_t index)
{
    if (r->unsynced_states_first > r->unsynced_states_last)
        r->unsynced_states_first = index;
    r->unsynced_states_last = index;
}

// Data on disk must reach at least the count of every save written, also
// after the machine goes down: every data file written since the last save
// is synced before the save that names the count replaces the last one.
// (Held streams of bodies removed by pruning were synced when closed.)
void sync_data(run* r)
{
    zrv_system* sys = r->sys;
    const zrv_options* opts = r->opts;
    if (sys->ofiles_held)
        for (int32_t k = 0; k < ZRV_MAX_OFILES && sys->ofiles[k]; k++)
            sync_data_stream(sys->ofiles[k], held_name(r, k));
    if (r->energy_stream)
        sync_data_stream(r->energy_stream, opts->EnergyFile);
    for (int32_t id : r->unsynced_outputs) {
        format_name(r->name, opts->OutputFiles, id);
        sync_data_file(r->name);
    }
    r->unsynced_outputs.clear();
    for (int64_t i = r->unsynced_states_first; i <= r->unsynced_states_last; i++) {
        format_name(r->name, opts->StateFiles, (int32_t)i);
        sync_data_file(r->name);
    }
    r->unsynced_states_first = 0;
    r->unsynced_states_last = -1;
}

// Records of a file of the interval written at counts 0 to count.
int64_t records_up_to(double count, double interval)
{
    return (int64_t)std::floor(count / interval) + 1;
}

// Columns of an energy record: binary records carry no time.
int32_t energy_columns(int32_t format) { return format == ZRV_TEXT ? 5 : 4; }

// The header of the energy file, with the run's references E0 and L0 and
// the time of its first record.
void fill_energy_header(zrv_header* hdr, const run* r, double first_time)
{
    zrv_fill_header(hdr, ZRV_ENERGY, r->opts->EnergyData, 0, 0.0, 0.0, 0.0, 0.0, r->E0, r->L0,
                    first_time, r->h, r->energy.interval, 0, 0, nullptr, nullptr, 0);
}

// The time of the first record at or after count of a file written every
// interval steps.
double first_record_time(const run* r, double count, double interval)
{
    return r->t0 + r->h * (std::ceil(count / interval) * interval);
}

bool name_exists(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0;
}

// A restart appends to the data files after the records of the save's
// count. A file that lacks some of them (written after the last sync of a
// machine that went down, or cut by hand) is refused before any file is cut.
void check_restart_files(run* r)
{
    const zrv_options* opts = r->opts;
    if (opts->EnergyFile && !r->fresh_energy) {
        int64_t keep = records_up_to(r->count, r->energy.interval);
        zrv_header expect;
        fill_energy_header(&expect, r, r->t0);
        check_data_file(opts->EnergyFile, keep, keep, opts->EnergyHeader != 0, &expect);
    }
    if (r->output.interval != 0.0 && !r->fresh_outputs)
        check_outputs(r->name, opts, r->sys, records_up_to(r->count, r->output.interval),
                      r->output.interval);
}

// A state or energy that is not finite ends the run before anything more
// is written: every later record would be garbage.
void require_finite(run* r, double count, double t, const double* x, const double* v,
                    double E, const double* L)
{
    bool finite = std::isfinite(E) && std::isfinite(L[0]) && std::isfinite(L[1]) &&
                  std::isfinite(L[2]);
    const int32_t n = 3 * r->sys->N;
    for (int32_t k = 0; k < n && finite; k++)
        finite = std::isfinite(x[k]) && std::isfinite(v[k]);
    if (finite)
        return;
    std::snprintf(r->name, sizeof r->name, "Time = %.14g, Steps = %.14g", t, count);
    zrv_fatal(ERANGE, "State or energy not finite", "zrv_exec", r->name);
}

void open_energy(run* r, const char* restart)
{
    const zrv_options* opts = r->opts;
    if (!restart || r->fresh_energy) {
        r->energy_stream = open_datafile(opts->EnergyFile, "w");
        if (opts->EnergyHeader) {
            zrv_header hdr;
            fill_energy_header(&hdr, r, r->first_energy);
            int err = zrv_write_header(&hdr, r->energy_stream);
            if (err)
                zrv_fatal(err, nullptr, "write_header", opts->EnergyFile);
        }
    } else {
        cut_back_file(opts->EnergyFile, records_up_to(r->count, r->energy.interval),
                      opts->EnergyHeader != 0, ZRV_ENERGY, opts->EnergyData,
                      energy_columns(opts->EnergyData));
        r->energy_stream = open_datafile(opts->EnergyFile, "a");
    }
    if (!r->energy_stream)
        zrv_fatal(errno ? errno : EIO, nullptr, "zrv_exec", opts->EnergyFile);
}

void open_outputs(run* r, const char* restart, int32_t nfiles)
{
    zrv_system* sys = r->sys;
    const zrv_options* opts = r->opts;
    int64_t keep = records_up_to(r->count, r->output.interval);
    double* offset = r->offset.empty() ? nullptr : r->offset.data();
    // A fresh run that reaches no count writes no output file at all.
    bool hold = can_hold(nfiles, sys) && (restart || r->final >= r->count);
    if (hold) {
        hold = open_output(sys->ofiles, -1, r->name, opts, sys, offset, restart, keep,
                           r->output.interval, 0);
        if (!hold && r->log)
            std::fprintf(r->log,
                         "\nOPEN_MAX exceeded; OutputFiles will be opened sequentially.\n"
                         "This may impact performance if output is frequent.\n");
    } else if (restart) {
        open_output(nullptr, -1, r->name, opts, sys, offset, restart, keep, r->output.interval,
                    0);
    }
    sys->ofiles_held = hold ? 1 : 0;
}

// A restart goes on from the save's time with the step that the save's
// count was taken with, also when no data file records the step.
void check_restart_time(run* r, const char* restart)
{
    double t;
    zrv_energy(&t, nullptr, nullptr, r->sys);
    const double expected = r->t0 + r->h * r->count;
    // The clock sums its steps with compensation, so a save of these options
    // holds its count's time to a few units in the last place; a StepSize
    // changed in its fourth digit or its tenth lies far outside.
    const double tolerance = 1e-10 * (std::fabs(r->t0) + std::fabs(r->h * r->count));
    if (!(std::fabs(t - expected) <= tolerance))
        zrv_fatal(EINVAL, "StepSize does not fit the time and step count of the save",
                  "zrv_exec", restart);
}

// Output and energy files whose names hold the process id are new to a
// restart when none of them is there yet: they start as a fresh run's do,
// with the first record at or after the save's count.
void begin_new_names(run* r)
{
    const zrv_options* opts = r->opts;
    if (opts->EnergyFile && (opts->pid_names & ZRV_PID_ENERGY) &&
        !name_exists(opts->EnergyFile)) {
        r->fresh_energy = true;
        r->first_energy = first_record_time(r, r->count, r->energy.interval);
    }
    if (r->output.interval != 0.0 && (opts->pid_names & ZRV_PID_OUTPUT) &&
        !output_files_exist(r->name, opts, r->sys)) {
        r->fresh_outputs = true;
        r->first = true;
        r->first_output = first_record_time(r, r->count, r->output.interval);
    }
}

// New files whose first record is the save's own count get it before the
// restart steps on (the other files hold it already).
void write_at_save(run* r)
{
    const bool output_due = r->fresh_outputs && std::fmod(r->count, r->output.interval) == 0.0;
    const bool energy_due = r->fresh_energy && std::fmod(r->count, r->energy.interval) == 0.0;
    if (!output_due && !energy_due)
        return;
    double t, *x, *v, L[3];
    double E = zrv_energy(&t, &x, &v, r->sys);
    zrv_angmom(L, x, v, r->sys);
    if (output_due) {
        follow_bodies(r);
        write_outputs(t, x, v, r->offset.empty() ? nullptr : r->offset.data(), r->first,
                      r->first_output, r->output.interval, r->sys, r->opts, r->name,
                      r->sys->ofiles_held, r->sys->ofiles);
        r->first = false;
        if (!r->sys->ofiles_held)
            note_unsynced_outputs(r);
    }
    if (energy_due)
        write_energy(t, E, r->E0, L, r->L0, r->opts->EnergyData, r->energy_stream,
                     r->opts->EnergyFile);
}

void prepare(run* r, const char* restart)
{
    zrv_system* sys = r->sys;
    const zrv_options* opts = r->opts;
    FILE* log = r->log;

    double t, *x, *v;
    r->E0 = zrv_energy(&t, &x, &v, sys);
    zrv_angmom(r->L0, x, v, sys);
    require_finite(r, 0.0, t, x, v, r->E0, r->L0);
    r->final = run_final_count(opts, r->t0, r->h);
    // A step whose sign points away from Tfinal counts no step towards it.
    if (!run_countable(r->final)) {
        const char* why = "Tfinal is not a countable number of steps from Tinitial";
        if (flag_on(opts->tfinal_in_steps) && r->final < 0.0)
            why = "Tfinal is a negative count of steps";
        else if (!flag_on(opts->tfinal_in_steps) && r->h == 0.0)
            why = "StepSize is zero and Tfinal is not Tinitial";
        else if (r->final < 0.0)
            why = "StepSize points away from Tfinal";
        zrv_fatal(1, why, "zrv_exec", nullptr);
    }

    if (restart) {
        // The save's state replaces the created one: what the start removed
        // was logged by the run that wrote the save.
        zrv_start_log(sys, nullptr);
        // Without headers the references of SmartFloat records are nowhere
        // on disk, so such files cannot be continued.
        if (opts->OutputFiles && opts->OutputData == ZRV_SMARTFLOAT && !opts->OutputHeader)
            zrv_fatal(EINVAL, "SmartFloat OutputFiles without OutputHeader cannot be restarted",
                      "zrv_exec", restart);
        int err = zrv_restore(&r->count, restart, sys);
        if (err)
            zrv_fatal(err, nullptr, "zrv_restore", restart);
        if (r->count > r->final) {
            // Counts of another step say nothing of times: that first.
            check_restart_time(r, restart);
            zrv_fatal(EINVAL, "Tfinal lies before the time of the save", "zrv_exec", restart);
        }
        r->at_end = r->count == r->final;
        if (log) {
            std::fprintf(log, "Restarting via SaveFile %s (Time = %.14g, Steps = %.14g).\n",
                         restart, r->t0 + r->h * r->count, r->count);
            flush_log(log);
        }
    } else {
        r->count = 0.0;
        r->first = true;
        if (log)
            std::fprintf(log, "Starting integration (Tinitial = %.14g).\n", r->t0);
        // Bodies removed as the integration started, at Tinitial.
        zrv_start_log(sys, log);
    }
    if (log) {
        int32_t nh = zrv_nh(sys), nl = zrv_nl(sys), nz = zrv_nz(sys);
        std::fprintf(log, "There are %d particles in the system (%d HWP%s, %d LWP%s, %d ZWP%s).\n",
                     (int)zrv_n(sys), (int)nh, nh == 1 ? "" : "s", (int)nl,
                     nl == 1 ? "" : "s", (int)nz, nz == 1 ? "" : "s");
    }

    schedule_interval(&r->output, opts->OutputFiles, opts->OutputInterval,
                      opts->OutputInterval_in_steps, r->h);
    check_template(opts->OutputFiles);
    int32_t nfiles = opts->OutputFiles ? output_file_count(opts, sys) : 0;
    if (opts->OutputFiles && opts->OutputData == ZRV_SMARTFLOAT) {
        try {
            r->offset.assign((size_t)nfiles * (size_t)opts->OutputOrder_n, 0.0);
        } catch (const std::bad_alloc&) {
            zrv_fatal(ENOMEM, nullptr, "zrv_exec", "offset[]");
        }
    }
    remember_layout(r);
    schedule_interval(&r->state, opts->StateFiles, opts->StateInterval,
                      opts->StateInterval_in_steps, r->h);
    check_template(opts->StateFiles);
    schedule_interval(&r->save, opts->SaveFiles, opts->SaveInterval,
                      opts->SaveInterval_in_steps, r->h);
    check_template(opts->SaveFiles);
    schedule_interval(&r->energy, opts->EnergyFile, opts->EnergyInterval,
                      opts->EnergyInterval_in_steps, r->h);
    r->save_limit = run_save_limit(opts);

    r->first_output = r->first_energy = r->t0;
    sys->ofiles_held = 0;
    if (restart) {
        begin_new_names(r);
        check_restart_files(r);
        check_restart_time(r, restart);
    }
    if (r->at_end) {
        // Nothing to write: the files hold every record up to Tfinal.
        r->start = r->count;
        r->wall0 = ku_wall_time();
        r->cpu0 = ku_cpu_time();
        return;
    }
    if (opts->EnergyFile)
        open_energy(r, restart);
    if (r->output.interval != 0.0)
        open_outputs(r, r->fresh_outputs ? nullptr : restart, nfiles);

    if (restart) {
        write_at_save(r);
        // The save was written after its count's outputs: resume at the next.
        zrv_step(sys);
        r->count += 1.0;
    }
    r->start = r->count;
    for (schedule* s : {&r->output, &r->state, &r->energy, &r->save})
        schedule_start(s, r->count);
    r->wall0 = ku_wall_time();
    r->cpu0 = ku_cpu_time();
}

// The estimate of the whole run's CPU time, once enough CPU time was spent
// since the first step to measure it.
void estimate(run* r)
{
    if (r->estimate_written || !estimate_due(r->start, r->count, r->final))
        return;
    double spent = ku_cpu_time() - r->cpu0;
    if (spent * ku_clock_ticks() <= 10.0)
        return;
    double est = cpu_estimate(spent, r->start, r->count, r->final);
    if (!(est > 0.0))
        return;
    double value;
    const char* unit = duration_unit(est, &value);
    std::fprintf(r->log, "Estimated CPU time %s: %.3g %s.\n",
                 r->start == 0.0 ? "required" : "remaining", value, unit);
    flush_log(r->log);
    r->estimate_written = true;
}

void write_save(run* r, double t)
{
    double index = std::fmod(std::trunc(r->count / r->save.interval), r->save_limit);
    format_name(r->name, r->opts->SaveFiles, saturated_int(index));
    int err = zrv_save(r->name, r->count, r->sys);
    if (err)
        zrv_fatal(err, nullptr, "zrv_save", r->name);
    if (r->log) {
        std::fprintf(r->log, "\nSaveFile %s written (Time = %.14g, Steps = %.14g).\n",
                     r->name, t, r->count);
        report_progress(&r->last_cpu, &r->last_wall, r->log, r->n, r->sumE, r->sumE2,
                        r->maxE, r->sumL, r->sumL2, r->maxL, r->start, r->wall0,
                        r->cpu0, r->count, r->final);
        flush_log(r->log);
    }
}

// A recovery save asked for by a hang-up, which asks the run to go on, is
// reported on standard error when it cannot be written and the run goes on;
// one that comes with a stop ends the run with the error.
void write_recovery(run* r, const char* recovery, double count)
{
    int err = zrv_save(recovery, count, r->sys);
    if (!err)
        return;
    if (r->sys->stop)
        zrv_fatal(err, nullptr, "zrv_save", recovery);
    std::string why = std::string("Recovery file not written (") + std::strerror(err) +
                      "); the run goes on";
    zrv_error(0, why.c_str(), "zrv_save", recovery);
}

// The step loop; returns the count of the last state reached and, through
// t_final, the time of the final count when the run got there.
double step_loop(run* r, double* t_final)
{
    zrv_system* sys = r->sys;
    const zrv_options* opts = r->opts;
    double reached = r->count;
    while (r->count <= r->final) {
        const double count = r->count;
        reached = count;
        bool out_due = schedule_due(&r->output, count);
        bool state_due = schedule_due(&r->state, count);
        bool energy_due = schedule_due(&r->energy, count);
        bool save_due = schedule_due(&r->save, count);
        if (count == r->start + 1.0)
            r->cpu0 = ku_cpu_time();  // the start count's writes are not timed

        if (sys->stop) {
            if (r->stop_seen || !sys->save_name)
                break;
            r->stop_seen = true;
        }
        const char* recovery = sys->save_name;

        double t = 0.0, *x = nullptr, *v = nullptr, E = 0.0, L[3] = {0.0, 0.0, 0.0};
        if (out_due || state_due || energy_due || save_due || recovery || count == r->final) {
            E = zrv_energy(&t, &x, &v, sys);
            zrv_angmom(L, x, v, sys);
            require_finite(r, count, t, x, v, E, L);
            error_stats(&r->sumE, &r->sumE2, &r->maxE, E, r->E0, &r->sumL, &r->sumL2,
                        &r->maxL, L, r->L0);
            estimate(r);
            r->n += 1.0;
        }
        if (out_due) {
            follow_bodies(r);
            write_outputs(t, x, v, r->offset.empty() ? nullptr : r->offset.data(),
                          r->first, r->first_output, r->output.interval, sys, opts, r->name,
                          sys->ofiles_held, sys->ofiles);
            r->first = false;
            if (!sys->ofiles_held)
                note_unsynced_outputs(r);
        }
        if (state_due) {
            int32_t index = saturated_int(count / r->state.interval);
            write_state(index, t, x, v, r->state.interval, sys, opts, r->name);
            note_unsynced_state(r, index);
        }
        if (energy_due)
            write_energy(t, E, r->E0, L, r->L0, opts->EnergyData, r->energy_stream,
                         opts->EnergyFile);
        if (save_due || recovery)
            sync_data(r);
        if (save_due)
            write_save(r, t);
        if (recovery) {
            write_recovery(r, recovery, count);
            sys->save_name = nullptr;
        }

        if (count != r->final) {
            if (sys->stop && (r->stop_seen || !sys->save_name))
                break;
            zrv_step(sys);
        } else {
            *t_final = t;
        }
        r->count = count + 1.0;
    }
    return reached;
}

// A restart from the save of the final count: the final state is measured
// for the closing report, and nothing is written.
double end_at_save(run* r, double* t_final)
{
    double t, *x, *v, L[3];
    double E = zrv_energy(&t, &x, &v, r->sys);
    zrv_angmom(L, x, v, r->sys);
    require_finite(r, r->count, t, x, v, E, L);
    error_stats(&r->sumE, &r->sumE2, &r->maxE, E, r->E0, &r->sumL, &r->sumL2, &r->maxL, L,
                r->L0);
    r->n += 1.0;
    *t_final = t;
    const double reached = r->count;
    r->count += 1.0;
    return reached;
}

void finish(run* r, double reached, double t_final)
{
    zrv_system* sys = r->sys;
    if (exec_end_hook)
        exec_end_hook(sys, user_hook_data);
    if (sys->ofiles_held) {
        for (int32_t k = 0; k < ZRV_MAX_OFILES && sys->ofiles[k]; k++) {
            close_data_stream(sys->ofiles[k], held_name(r, k));
            sys->ofiles[k] = nullptr;
        }
        sys->ofiles_held = 0;
    }
    if (r->energy_stream)
        close_data_stream(r->energy_stream, r->opts->EnergyFile);
    if (r->log) {
        if (!sys->stop) {
            std::fprintf(r->log, "\nIntegration complete (Tfinal = %.14g, Steps = %.14g).\n",
                         t_final, r->final);
            report_progress(&r->last_cpu, &r->last_wall, r->log, r->n, r->sumE, r->sumE2,
                            r->maxE, r->sumL, r->sumL2, r->maxL, r->start, r->wall0,
                            r->cpu0, r->count, -1.0);
        } else {
            std::fprintf(r->log, "\nIntegration halted (Time = %.14g, Steps = %.14g).\n",
                         r->t0 + r->h * reached, reached);
        }
        flush_log(r->log);
    }
    sys->stop = 0;
}

}  // namespace

double run_interval(const char* file, double value, int32_t in_steps, double h)
{
    if (!file)
        return 0.0;
    double unit = flag_on(in_steps) ? 1.0 : h;
    double interval = nearest_whole(std::fabs(value / unit));
    // A zero step (allowed only when Tfinal is Tinitial) takes one record
    // per count, like any interval shorter than a step.
    if (interval == 0.0 || !std::isfinite(interval))
        interval = 1.0;
    return interval;
}

double run_final_count(const zrv_options* opts, double t0, double h)
{
    if (flag_on(opts->tfinal_in_steps))
        return nearest_whole(opts->Tfinal);
    if (opts->Tfinal == t0)
        return 0.0;  // no step to take, whatever the step size
    return nearest_whole((opts->Tfinal - t0) / h);
}

double run_save_limit(const zrv_options* opts)
{
    return opts->SaveLimit == unset_double ? 1e6 : std::fmax(opts->SaveLimit, 1.0);
}

bool run_countable(double final) { return final >= 0.0 && final < COUNTABLE; }

bool estimate_due(double start, double count, double final)
{
    return start + 1 < count && count < final;
}

double cpu_estimate(double spent, double start, double count, double final)
{
    if (!estimate_due(start, count, final))
        return 0.0;
    double done_before = start == 0.0 ? 0.0 : count;
    return spent * (final - done_before) / (count - start - 1.0);
}

void zrv_exec(zrv_system* sys, const zrv_options* opts, FILE* log, const char* restart)
{
    run r;
    r.sys = sys;
    r.opts = opts;
    r.log = log;
    r.t0 = zrv_tinitial(sys);
    r.h = zrv_eff_stepsize(sys);
    r.estimate_written = log == nullptr;
    FILE* caller_log = sys->log;
    sys->log = log;
    for (FILE*& f : sys->ofiles)
        f = nullptr;
    if (opts->Tfinal == unset_double)
        zrv_fatal(1, "Invalid output options---no Tfinal", "zrv_exec", nullptr);

    prepare(&r, restart);
    double t_final = r.t0;
    double reached = r.at_end ? end_at_save(&r, &t_final) : step_loop(&r, &t_final);
    finish(&r, reached, t_final);
    sys->log = caller_log;
}
