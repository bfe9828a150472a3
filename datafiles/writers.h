// Writers of a run's data files: the body-specific output files (held open
// for the whole run or reopened for every write, cut back on a restart), the
// system state files and the energy file, with the checks a restart makes
// of the output files before it cuts any.
#ifndef ZORAVY_DATAFILES_WRITERS_H
#define ZORAVY_DATAFILES_WRITERS_H

#include "core/core.h"
#include "datafiles/datafiles.h"
#include "datafiles/run_files.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>

// Whether body i gets an output file (its class is among OutputTypes), and
// the number of output files of the system as it stands.
bool output_selected(int32_t i, const zrv_options* opts, const zrv_system* sys);
int32_t output_file_count(const zrv_options* opts, const zrv_system* sys);

// Whether body i may write an output file in the run: it does now, or it is
// a ZWP that writes while it is an LWP (the LWPs chosen, the ZWPs not).
bool output_may_write(int32_t i, const zrv_options* opts, const zrv_system* sys);

// The SmartFloat references of an output file that was written before (a
// restarted one, or one whose body writes again), from its own header, into
// row.
void read_offset_row(double* row, const char* name, const zrv_options* opts);

// Whether the output file of a selected body is there already.
bool output_files_exist(char* name_buffer, const run_files* plan, const zrv_options* opts,
                        const zrv_system* sys);

// Before a restart cuts anything: ends the process (check_data_file) when
// the output file of a body lacks part of the keep records it wrote up to
// the save, or whose header records another form, other columns or
// coordinates, other constants or other times than this run's would. A body
// that moves between the LWPs and the ZWPs writes only while its class is
// selected: its file (also that of a ZWP at the save) holds the records up
// to the save's time, whatever follows them.
void check_outputs(char* name_buffer, const run_files* plan, const zrv_options* opts,
                   const zrv_system* sys, int64_t keep);

// Opens the output files (which < 0: all, which >= 0: body `which` alone,
// handed back open in streams[0]). With restart set, each file is first cut
// back to keep records (a file written only while its body is an LWP, also
// one of a ZWP at the save, to its records up to the time of output keep - 1,
// and emptied when that leaves none) and the SmartFloat rows are read back
// from its header into offset. Returns 1 when every file was
// opened and is held in streams, 0 otherwise (streams null: every file is
// closed again).
int open_output(FILE** streams, int32_t which, char* name_buffer, const run_files* plan,
                const zrv_options* opts, zrv_system* sys, double* offset,
                const char* restart, int64_t keep, int append);

// Writes one record to the output file of every selected body; first marks
// the first output of files begun by this run (headers, whose first record
// is of time first_time, and SmartFloat rows). A file found empty later (a
// body that comes to write after the first output) begins likewise, at the
// time of its record.
void write_outputs(double t, const double* x, const double* v, double* offset,
                   int first, double first_time, zrv_system* sys,
                   const zrv_options* opts, const run_files* plan, char* name_buffer,
                   int held, FILE** streams);

// Writes the state file of count: one record per body, central body first.
void write_state(double count, double t, const double* x, const double* v, zrv_system* sys,
                 const zrv_options* opts, const run_files* plan, char* name_buffer);

// The energy file's header, with the references E0 and L0 and the time of
// its first record.
void fill_energy_header(zrv_header* hdr, const zrv_options* opts, const run_files* plan,
                        double E0, const double* L0, double first_time);

// Writes one energy record: the relative energy error and the change of the
// angular momentum relative to |L0|, with the time in Text form.
void write_energy(double t, double E, double E0, const double* L,
                  const double* L0, int32_t format, FILE* stream,
                  const char* name);

#endif
