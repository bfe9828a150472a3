// Run executive: zrv_exec with its step loop and output schedule, the save
// files and restart, the output quantities per body, the writers of output,
// state and energy files, and the progress and error-statistics reports.
#ifndef ZORAVY_DATAFILES_EXEC_H
#define ZORAVY_DATAFILES_EXEC_H

#include "core/core.h"
#include "kepler/kepler.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>

// ---- Run executive -----------------------------------------------------------

// Runs the system from its state to the final time of the options, writing
// every file the options ask for, progress lines to log (null: none), and
// serving the stop and recovery requests stored in sys->stop and
// sys->save_name. restart names a save file to resume from ("-": standard
// input), or is null. Every failure ends the process through zrv_error.
void zrv_exec(zrv_system* sys, const zrv_options* opts, FILE* log,
              const char* restart);

// A duration in the unit the run's reports use: seconds below an hour, hours
// below a day, days otherwise. *value receives the duration in that unit.
const char* duration_unit(double seconds, double* value);

// Before a run writes anything: ends the process when two files that it
// writes (output files of the bodies that may get one, the energy file,
// state and save files of the counts it reaches, the recovery file) would
// have one name, with EINVAL and a message naming both uses, or when one of
// them is one of the inputs (option files; for data files also the save of
// the restart, which saves replace by design), with status 1. Standard
// output, devices and pipes may be shared. recovery and restart may be null.
void check_file_names(const zrv_options* opts, const zrv_system* sys, const char* recovery,
                      char* const* inputs, int32_t ninputs, const char* restart);

// ---- Save files and restart ----------------------------------------------------

// Writes the dynamic state at step count `count` to file, through a temporary
// file in the same folder that is synced and then renamed over the target,
// so that the file always holds a whole save. Returns 0, or the error number
// of the first failed call (nothing is left behind then).
int zrv_save(const char* file, double count, zrv_system* sys);

// Reads a save file back into a system created from the same options and
// sets *count to its step count. A file that is short, garbled, or does not
// fit the system is refused as a whole and the system is left unchanged:
// 9 for a wrong magic number or version, ENODATA for a file that ends early,
// EINVAL for a malformed value, or an order map or IdTags that do not fit
// the system; otherwise the failing call's error number. Bodies pruned
// before the save are matched by IdTag, and their per-body data follow.
// Body counts that no run of the system's options can reach (classes grow
// only as ZWPs become LWPs, bodies leave only by pruning) are refused with
// EINVAL. A system with regularised ZWPs takes version 3 only, any other
// system anything but version 3; such a refusal returns 9. Both refusals
// write a line on standard error that gives the reason.
int zrv_restore(double* count, const char* file, zrv_system* sys);

// ---- Output quantities per body ------------------------------------------------

// Elements of one body as the files show them: fields 0..13 of elems, with
// the time of periapse, and the ten angles wrapped into [-pi, pi] and divided
// by angle_unit (unset_double: radians). The epoch stays blank.
void body_elements(kepler_elems* elems, const double* x, const double* v, double t,
                   double GM, double angle_unit);

// An angle wrapped into [-pi, pi] (pi and -pi stay) and then divided by
// angle_unit unless that is unset_double. Non-finite angles pass through.
double output_angle(double angle, double angle_unit);

// Value of the column with option token tag for body index body; a token
// that is not an output quantity gives a quiet NaN.
double column_value(int32_t tag, double t, const double* x, const double* v,
                    const kepler_elems* elems, int32_t body, const zrv_system* sys);

// SmartFloat reference values of body index body for the columns tags[0..ncols-1].
void offset_row(double* row, double t, const double* x, const double* v,
                int32_t body, const int32_t* tags, int32_t ncols, int32_t coord,
                double angle_unit, const zrv_system* sys);

// True when one of the columns is an orbital element (or the time of periapse).
bool columns_need_elements(const int32_t* tags, int32_t ncols);

// ---- Output, state and energy file writers -------------------------------------

enum { ZRV_NAME_MAX = 256 };  // bytes of the run's file-name buffer

// Formats a file-name template with its one integer into buf (ZRV_NAME_MAX
// bytes). A template that is not a single integer conversion, or a name that
// does not fit, ends the process (error 22 "format_name", 36 "check_length").
void format_name(char* buf, const char* templ, int32_t value);

// Whether body i gets an output file (its class is among OutputTypes), and
// the number of output files of the system as it stands.
bool output_selected(int32_t i, const zrv_options* opts, const zrv_system* sys);
int32_t output_file_count(const zrv_options* opts, const zrv_system* sys);

// Whether the output file of a selected body is there already.
bool output_files_exist(char* name_buffer, const zrv_options* opts, const zrv_system* sys);

// Before a restart cuts anything: ends the process (check_data_file) when
// the output file of a body lacks part of the keep records it wrote up to
// the save, or whose header records another form, other columns or
// coordinates, other constants or other times than this run's, written
// `interval` steps apart, would. A body that moves between the LWPs and the ZWPs
// writes only while its class is selected, so its file may hold fewer.
void check_outputs(char* name_buffer, const zrv_options* opts, const zrv_system* sys,
                   int64_t keep, double interval);

// Opens the output files (which < 0: all, which >= 0: body `which` alone,
// handed back open in streams[0]). With restart set, each file is first cut
// back to keep records (a file written only while its body is an LWP, to
// its records up to the time of output keep - 1, `interval` steps apart)
// and the SmartFloat rows are read back from its header into offset.
// Returns 1 when every file was opened and is held in streams, 0 otherwise
// (streams null: every file is closed again).
int open_output(FILE** streams, int32_t which, char* name_buffer,
                const zrv_options* opts, zrv_system* sys, double* offset,
                const char* restart, int64_t keep, double interval, int append);

// Writes one record to the output file of every selected body; first marks
// the first output of files begun by this run (headers, whose first record
// is of time first_time, and SmartFloat rows). A file found empty later (a
// body that comes to write after the first output) begins likewise, at the
// time of its record.
void write_outputs(double t, const double* x, const double* v, double* offset,
                   int first, double first_time, double interval, zrv_system* sys,
                   const zrv_options* opts, char* name_buffer, int held,
                   FILE** streams);

// Writes state file number index: one record per body, central body first.
void write_state(int32_t index, double t, const double* x, const double* v,
                 double interval, zrv_system* sys, const zrv_options* opts,
                 char* name_buffer);

// Writes one energy record: the relative energy error and the change of the
// angular momentum relative to |L0|, with the time in Text form.
void write_energy(double t, double E, double E0, const double* L,
                  const double* L0, int32_t format, FILE* stream,
                  const char* name);

// ---- Progress and error-statistics reports -----------------------------------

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
