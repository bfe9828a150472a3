// The schedule of a run: intervals in whole steps, the final count, and the
// counts at which each file kind falls due.
#include "datafiles/schedule.h"

#include <climits>
#include <cmath>

namespace {

// 2^52: a double of this size or more holds a whole number already.
const double WHOLE_NUMBERS = 4503599627370496.0;
// 2^53: from here on count + 1 == count, so no count beyond it is reached.
const double COUNTABLE = 9007199254740992.0;

double nearest_whole(double x)
{
    return std::fabs(x) >= WHOLE_NUMBERS ? x : std::floor(x + 0.5);
}

}  // namespace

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

bool option_on(int32_t flag) { return flag != 0 && flag != unset_int; }

int32_t saturated_int(double x)
{
    if (!(x < (double)INT32_MAX))
        return x > 0.0 ? INT32_MAX : 0;
    return x > (double)INT32_MIN ? (int32_t)x : INT32_MIN;
}

double run_interval(const char* file, double value, int32_t in_steps, double h)
{
    if (!file)
        return 0.0;
    double unit = option_on(in_steps) ? 1.0 : h;
    double interval = nearest_whole(std::fabs(value / unit));
    // A zero step (allowed only when Tfinal is Tinitial) takes one record
    // per count, like any interval shorter than a step.
    if (interval == 0.0 || !std::isfinite(interval))
        interval = 1.0;
    return interval;
}

double run_final_count(const zrv_options* opts, double t0, double h)
{
    if (option_on(opts->tfinal_in_steps))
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

int64_t records_up_to(double count, double interval)
{
    return (int64_t)std::floor(count / interval) + 1;
}
