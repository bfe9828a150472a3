// The run executive: integrates a system from its state to the final time of
// the options, counting steps in whole numbers, and at each count writes the
// output, state, energy and save files that fall due, serves stop and
// recovery requests, and reports progress and CPU-time estimates to the log.
#include "datafiles/exec.h"
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "datafiles/progress.h"
#include "datafiles/restart.h"
#include "datafiles/run.h"
#include "datafiles/start_probe.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Templates leave room for the integer they are formatted with.
const size_t TEMPLATE_ROOM = 16;

void check_template(const char* templ)
{
    if (templ && std::strlen(templ) + TEMPLATE_ROOM >= ZRV_NAME_MAX)
        zrv_fatal(ENAMETOOLONG, nullptr, "check_length", templ);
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
void sync_data(run* r)
{
    body_files_sync(&r->outputs, r->sys, r->plan, r->name);
    if (r->energy_stream)
        sync_data_stream(r->energy_stream, r->opts->EnergyFile);
    for (int64_t i = r->unsynced_states_first; i <= r->unsynced_states_last; i++) {
        format_name(r->name, r->plan->state.templ, (int32_t)i);
        sync_data_file(r->name);
    }
    r->unsynced_states_first = 0;
    r->unsynced_states_last = -1;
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
            fill_energy_header(&hdr, opts, r->plan, r->E0, r->L0, r->first_energy);
            int err = zrv_write_header(&hdr, r->energy_stream);
            if (err)
                zrv_fatal(err, nullptr, "write_header", opts->EnergyFile);
        }
    } else {
        const int32_t format = opts->EnergyData;
        // Binary energy records carry no time: it follows from the header.
        cut_back_file(opts->EnergyFile, records_up_to(r->count, r->energy.interval),
                      opts->EnergyHeader != 0, ZRV_ENERGY, format, format == ZRV_TEXT ? 5 : 4);
        r->energy_stream = open_datafile(opts->EnergyFile, "a");
    }
    if (!r->energy_stream)
        zrv_fatal(errno ? errno : EIO, nullptr, "zrv_exec", opts->EnergyFile);
}

void start_fresh(run* r)
{
    r->count = 0.0;
    r->first = true;
    if (r->log)
        std::fprintf(r->log, "Starting integration (Tinitial = %.14g).\n", r->t0);
    // Bodies removed as the integration started, at Tinitial.
    zrv_start_log(r->sys, r->log);
}

void prepare(run* r, const char* restart)
{
    zrv_system* sys = r->sys;
    const zrv_options* opts = r->opts;
    const run_files* plan = r->plan;
    FILE* log = r->log;

    double t, *x, *v;
    r->E0 = zrv_energy(&t, &x, &v, sys);
    zrv_angmom(r->L0, x, v, sys);
    require_finite(r, 0.0, t, x, v, r->E0, r->L0);
    r->final = plan->final;
    // A step whose sign points away from Tfinal counts no step towards it.
    if (!run_countable(r->final)) {
        const char* why = "Tfinal is not a countable number of steps from Tinitial";
        if (option_on(opts->tfinal_in_steps) && r->final < 0.0)
            why = "Tfinal is a negative count of steps";
        else if (!option_on(opts->tfinal_in_steps) && r->h == 0.0)
            why = "StepSize is zero and Tfinal is not Tinitial";
        else if (r->final < 0.0)
            why = "StepSize points away from Tfinal";
        zrv_fatal(1, why, "zrv_exec", nullptr);
    }

    if (restart)
        restart_restore(r, restart);
    else
        start_fresh(r);
    if (log) {
        int32_t nh = zrv_nh(sys), nl = zrv_nl(sys), nz = zrv_nz(sys);
        std::fprintf(log, "There are %d particles in the system (%d HWP%s, %d LWP%s, %d ZWP%s).\n",
                     (int)zrv_n(sys), (int)nh, nh == 1 ? "" : "s", (int)nl,
                     nl == 1 ? "" : "s", (int)nz, nz == 1 ? "" : "s");
    }

    r->output.interval = plan->output.interval;
    check_template(opts->OutputFiles);
    body_files_start(&r->outputs, opts, sys);
    r->state.interval = plan->state.interval;
    check_template(opts->StateFiles);
    r->save.interval = plan->save.interval;
    check_template(opts->SaveFiles);
    r->energy.interval = plan->energy.interval;

    r->first_output = r->first_energy = r->t0;
    sys->ofiles_held = 0;
    if (restart)
        restart_check(r, restart);
    // Nothing is cut, emptied or replaced before here: a run that cannot
    // write its files ends now and leaves every file as it was.
    if (!r->at_end)
        probe_start_files(plan, opts, sys, restart ? r->count + 1.0 : 0.0);
    ku_held_log_commit(log);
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
        body_files_open(&r->outputs, sys, opts, plan, r->name,
                        r->fresh_outputs ? nullptr : restart, r->count, r->final, log);

    if (restart) {
        restart_write_at_save(r);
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
    save_file_name(r->name, r->plan, r->count);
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
            E = zrv_energy(nullptr, &x, &v, sys);
            t = record_time(r, count);
            zrv_angmom(L, x, v, sys);
            require_finite(r, count, t, x, v, E, L);
            error_stats(&r->sumE, &r->sumE2, &r->maxE, E, r->E0, &r->sumL, &r->sumL2,
                        &r->maxL, L, r->L0);
            estimate(r);
            r->n += 1.0;
        }
        if (out_due) {
            body_files_write(&r->outputs, t, x, v, r->first, r->first_output, sys, opts,
                             r->plan, r->name);
            r->first = false;
        }
        if (state_due) {
            write_state(count, t, x, v, sys, opts, r->plan, r->name);
            note_unsynced_state(r, state_file_number(r->plan, count));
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
    double *x, *v, L[3];
    double E = zrv_energy(nullptr, &x, &v, r->sys);
    const double t = record_time(r, r->count);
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
    body_files_close(sys, r->plan, r->name);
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
                         record_time(r, reached), reached);
        }
        flush_log(r->log);
    }
    sys->stop = 0;
}

}  // namespace

void flush_log(FILE* log)
{
    if (log && std::fflush(log) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fflush", "logfile");
}

void zrv_exec_planned(zrv_system* sys, const zrv_options* opts, FILE* log,
                      const run_files* plan)
{
    run r;
    r.sys = sys;
    r.opts = opts;
    r.plan = plan;
    r.log = log;
    r.t0 = plan->t0;
    r.h = plan->h;
    r.estimate_written = log == nullptr;
    FILE* caller_log = sys->log;
    sys->log = log;
    for (FILE*& f : sys->ofiles)
        f = nullptr;
    if (opts->Tfinal == unset_double)
        zrv_fatal(1, "Invalid output options---no Tfinal", "zrv_exec", nullptr);

    prepare(&r, plan->restart);
    double t_final = r.t0;
    double reached = r.at_end ? end_at_save(&r, &t_final) : step_loop(&r, &t_final);
    finish(&r, reached, t_final);
    sys->log = caller_log;
}

void zrv_exec(zrv_system* sys, const zrv_options* opts, FILE* log, const char* restart)
{
    run_files plan;
    plan_run_files(&plan, opts, sys);
    plan_restart(&plan, restart);
    zrv_exec_planned(sys, opts, log, &plan);
}
