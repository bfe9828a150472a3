// Progress and error-statistics reports of a run, and its CPU-time estimate.
#ifndef ZORAVY_DATAFILES_PROGRESS_H
#define ZORAVY_DATAFILES_PROGRESS_H

#include <cstdio>

// A duration in the unit the run's reports use: seconds below an hour, hours
// below a day, days otherwise. *value receives the duration in that unit.
const char* duration_unit(double seconds, double* value);

// Adds one measurement: the relative energy error (E - E0 when E0 = 0) and
// the length of the change of L relative to |L0| (plain when |L0| = 0).
void error_stats(double* sumE, double* sumE2, double* maxE, double E, double E0,
                 double* sumL, double* sumL2, double* maxL, const double* L,
                 const double* L0);

// The run's CPU-time estimate is due after its first timed step (the count
// after start + 1) and before its last. From `spent` CPU seconds since the
// first step: the time the whole run needs (start 0), or the time that
// remains (a restart from start); zero while none is due.
bool estimate_due(double start, double count, double final);
double cpu_estimate(double spent, double start, double count, double final);

// Writes the averaged errors and, once a step has been timed, the CPU and
// elapsed times with the CPU time per step; with final >= 0 also the
// estimated remaining time.
void report_progress(double* last_cpu, double* last_wall, FILE* log, double n,
                     double sumE, double sumE2, double maxE, double sumL,
                     double sumL2, double maxL, double start, double wall0,
                     double cpu0, double count, double final);

#endif
