// The plan of a run's files: the kinds the options ask for, their intervals
// and the numbers they reach, and the names of the files, made from the
// options' printf-style templates with one integer. Formatting is bounded by
// the run's name buffer; a name that does not fit is refused, never cut.
#include "datafiles/run_files.h"
#include "datafiles/datafiles.h"
#include "datafiles/schedule.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The number of integer conversions in templ (flags, width and precision
// allowed, no length modifier, no '*'), or -1 for any other conversion.
int integer_conversions(const char* templ)
{
    int count = 0;
    for (const char* p = templ; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0'", *p))
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        if (!*p || !std::strchr("cdiouxX", *p))
            return -1;
        count++;
    }
    return count;
}

// The last number of a family of files written every `interval` steps up
// to count final, numbered by count / interval (modulo limit when set).
int64_t last_number(double final, double interval, double limit)
{
    if (interval == 0.0 || !run_countable(final))
        return -1;
    double last = std::floor(final / interval);
    if (limit > 0.0 && last >= limit)
        last = limit - 1.0;
    return last > (double)INT32_MAX ? INT32_MAX : (int64_t)last;
}

}  // namespace

void format_name(char* buf, const char* templ, int32_t value)
{
    // The template is a format string from an option file: anything but one
    // integer conversion would read arguments that are not there.
    int conversions = integer_conversions(templ);
    if (conversions < 0 || conversions > 1)
        zrv_fatal(EINVAL, "Invalid file-name template", "format_name", templ);
    int n = std::snprintf(buf, ZRV_NAME_MAX, templ, (int)value);
    if (n < 0 || n >= ZRV_NAME_MAX) {
        buf[0] = '\0';
        zrv_fatal(ENAMETOOLONG, nullptr, "check_length", templ);
    }
}

void plan_run_files(run_files* plan, const zrv_options* opts, const zrv_system* sys)
{
    plan->t0 = zrv_tinitial(sys);
    plan->h = zrv_eff_stepsize(sys);
    plan->final = run_final_count(opts, plan->t0, plan->h);
    plan->output = {opts->OutputFiles,
                    run_interval(opts->OutputFiles, opts->OutputInterval,
                                 opts->OutputInterval_in_steps, plan->h),
                    -1};
    plan->state.templ = opts->StateFiles;
    plan->state.interval = run_interval(opts->StateFiles, opts->StateInterval,
                                        opts->StateInterval_in_steps, plan->h);
    plan->state.last = last_number(plan->final, plan->state.interval, 0.0);
    plan->energy = {opts->EnergyFile,
                    run_interval(opts->EnergyFile, opts->EnergyInterval,
                                 opts->EnergyInterval_in_steps, plan->h),
                    -1};
    plan->save_limit = run_save_limit(opts);
    plan->save.templ = opts->SaveFiles;
    plan->save.interval = run_interval(opts->SaveFiles, opts->SaveInterval,
                                       opts->SaveInterval_in_steps, plan->h);
    plan->save.way = KU_WRITE_REPLACE;
    plan->save.last = last_number(plan->final, plan->save.interval, std::ceil(plan->save_limit));
}

int32_t output_number(const zrv_system* sys, int32_t i) { return sys->idtag ? sys->idtag[i] : i; }

const char* output_file_name(char* buf, const run_files* plan, const zrv_system* sys, int32_t i)
{
    format_name(buf, plan->output.templ, output_number(sys, i));
    return buf;
}

int32_t state_file_number(const run_files* plan, double count)
{
    return saturated_int(count / plan->state.interval);
}

const char* state_file_name(char* buf, const run_files* plan, double count)
{
    format_name(buf, plan->state.templ, state_file_number(plan, count));
    return buf;
}

const char* save_file_name(char* buf, const run_files* plan, double count)
{
    double index = std::fmod(std::trunc(count / plan->save.interval), plan->save_limit);
    format_name(buf, plan->save.templ, saturated_int(index));
    return buf;
}

void plan_restart(run_files* plan, const char* restart)
{
    plan->restart = restart;
    const int way = restart ? KU_WRITE_APPEND : KU_WRITE_EMPTY;
    plan->output.way = way;
    plan->energy.way = way;
}

int run_file_target(const char* name, int way, ku_target* t, const char** call)
{
    return ku_write_target(name, way, way != KU_WRITE_REPLACE, t, call);
}
