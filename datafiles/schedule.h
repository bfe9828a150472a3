// The schedule of a run: step counts held as whole numbers in doubles (count
// k is the state at t0 + k h), every interval of the options turned into a
// whole number of steps, the final count, and the counts at which a file
// kind falls due (the whole multiples of its interval).
#ifndef ZORAVY_DATAFILES_SCHEDULE_H
#define ZORAVY_DATAFILES_SCHEDULE_H

#include "options/options.h"

#include <cstdint>

// One file kind of the schedule: its interval in steps (0: never due) and
// the next count at which it falls due.
struct schedule {
    double interval = 0.0;
    double next = 0.0;
};

// The first due count at or after count.
void schedule_start(schedule* s, double count);

// Whether the kind falls due at count, which the loop reaches in order;
// moves on to the next due count when it does.
bool schedule_due(schedule* s, double count);

// The interval of a file kind in whole steps (at least 1; 0 when the file
// is not named), from its option value, in steps or in time with step h.
double run_interval(const char* file, double value, int32_t in_steps, double h);

// The count of the last step of the run: Tfinal in steps, or its distance
// from t0 in steps of h, rounded to a whole number; run_countable says
// whether a run of whole steps from count 0 reaches it.
double run_final_count(const zrv_options* opts, double t0, double h);
bool run_countable(double final);

// The numbers of save files before they start again at 0 (at least 1).
double run_save_limit(const zrv_options* opts);

// Records of a file of the interval written at counts 0 to count.
int64_t records_up_to(double count, double interval);

// A flag of the options that defaults to off: set only when a statement set it.
bool option_on(int32_t flag);

// x cut to an integer, saturating at the ends of the range (NaN gives 0).
int32_t saturated_int(double x);

#endif
