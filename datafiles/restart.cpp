// A restart from a save: the save read back, the files it appends to checked
// before any is cut, and the files of new names begun at the save's count.
#include "datafiles/restart.h"
#include "datafiles/exec.h"
#include "datafiles/internal.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <sys/stat.h>

namespace {

// A restart goes on from the save's time with the step that the save's
// count was taken with, also when no data file records the step.
void check_restart_time(run* r, const char* restart)
{
    double t;
    zrv_energy(&t, nullptr, nullptr, r->sys);
    const double expected = record_time(r, r->count);
    // The clock sums its steps with compensation, so a save of these options
    // holds its count's time to a few units in the last place: of the time
    // since the start, and of the initial time added to it. A StepSize
    // changed in its fourth digit or its tenth lies far outside, also when
    // the time is counted from a large initial time such as a Julian date.
    const double tolerance =
        1e-10 * std::fabs(r->h * r->count) + 4 * DBL_EPSILON * std::fabs(r->t0);
    if (!(std::fabs(t - expected) <= tolerance))
        zrv_fatal(EINVAL, "StepSize does not fit the time and step count of the save",
                  "zrv_exec", restart);
}

// The time of the first record at or after count of a file written every
// interval steps.
double first_record_time(const run* r, double count, double interval)
{
    return record_time(r, std::ceil(count / interval) * interval);
}

// Output and energy files whose names hold the process id are new to a
// restart when none of them is there yet: they start as a fresh run's do,
// with the first record at or after the save's count.
void begin_new_names(run* r)
{
    const zrv_options* opts = r->opts;
    if (opts->EnergyFile && (opts->pid_names & ZRV_PID_ENERGY) &&
        !name_taken(opts->EnergyFile)) {
        r->fresh_energy = true;
        r->first_energy = first_record_time(r, r->count, r->energy.interval);
    }
    if (r->output.interval != 0.0 && (opts->pid_names & ZRV_PID_OUTPUT) &&
        !output_files_exist(r->name, r->plan, opts, r->sys)) {
        r->fresh_outputs = true;
        r->first = true;
        r->first_output = first_record_time(r, r->count, r->output.interval);
    }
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
        fill_energy_header(&expect, opts, r->plan, r->E0, r->L0, r->t0);
        check_data_file(opts->EnergyFile, keep, keep, opts->EnergyHeader != 0, &expect);
    }
    if (r->output.interval != 0.0 && !r->fresh_outputs)
        check_outputs(r->name, r->plan, opts, r->sys,
                      records_up_to(r->count, r->output.interval));
}

}  // namespace

void restart_restore(run* r, const char* restart)
{
    const zrv_options* opts = r->opts;
    zrv_system* sys = r->sys;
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
    if (r->log) {
        std::fprintf(r->log, "Restarting via SaveFile %s (Time = %.14g, Steps = %.14g).\n",
                     restart, record_time(r, r->count), r->count);
        flush_log(r->log);
    }
}

void restart_check(run* r, const char* restart)
{
    begin_new_names(r);
    check_restart_files(r);
    check_restart_time(r, restart);
}

void restart_write_at_save(run* r)
{
    const bool output_due = r->fresh_outputs && std::fmod(r->count, r->output.interval) == 0.0;
    const bool energy_due = r->fresh_energy && std::fmod(r->count, r->energy.interval) == 0.0;
    if (!output_due && !energy_due)
        return;
    double *x, *v, L[3];
    double E = zrv_energy(nullptr, &x, &v, r->sys);
    const double t = record_time(r, r->count);
    zrv_angmom(L, x, v, r->sys);
    if (output_due) {
        body_files_write(&r->outputs, t, x, v, r->first, r->first_output, r->sys, r->opts,
                         r->plan, r->name);
        r->first = false;
    }
    if (energy_due)
        write_energy(t, E, r->E0, L, r->L0, r->opts->EnergyData, r->energy_stream,
                     r->opts->EnergyFile);
}
