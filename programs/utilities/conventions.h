// What the five data-file utilities share: the command line with its version
// and usage texts, failure reports that always end the program, checked closing of streams, the test
// that ends a read loop, the guard against writing over an input, and output
// files that take their names only once whole.
#ifndef ZORAVY_UTILITY_CONVENTIONS_H
#define ZORAVY_UTILITY_CONVENTIONS_H

#include "support/support.h"

#include <cstdio>

// The part of argv0 after its last '/'.
const char* util_program_name(const char* argv0);

// A utility's command line: the name and revision its version line shows,
// the usage line (printed with the program's name), the option texts of the
// usage (null-terminated) and getopt's option string. The usage names the
// program by the last component of argv[0], or by argv[0] as called when
// full_name is set.
struct util_command {
    const char* name;
    const char* revision;
    const char* usage_line;
    const char* const* options;
    const char* optstring;
    bool full_name;
};

// The next option of the command line, as getopt gives it, or -1 after the
// last. -v is answered with the banner on standard output (exit 0, or the
// report that standard output could not take it); -h, an unknown option and
// a missing argument with the usage.
int util_next_option(const util_command* c, int argc, char** argv);

// The usage text to standard error: the banner, the usage line with the
// program's name, "Options:\n\n" and the option texts; exits 1.
[[noreturn]] void util_usage(const util_command* c, const char* argv0);

// Reports through zrv_error and ends the program: with code as its status,
// or with status 1 when code is 0 (a failure whose error number was lost).
[[noreturn]] void util_fail(int code, const char* message,
                            const char* function, const char* detail);

// Called when a record read came back short: a read that failed before the
// end of the file ends the program with errno, "read_dataline" and name.
// A clean end, or a record cut short by the end of the file, returns.
void util_check_read_end(FILE* fp, const char* name);

// Closes a stream the program opened; standard output is flushed instead
// and standard input left alone. A stream that lost a write, or a failed
// close, ends the program with errno, "fclose" and name.
void util_close(FILE* fp, const char* name);

// Ends the program with "Output file is also an input" (function word and
// the output name as detail) when out_name ("-": standard output) is a
// regular file that one of the n open input streams reads: opening it for
// writing would destroy the input before it is read. Then checks the
// output's temporary file as util_refuse_temp_overwrite does.
void util_refuse_overwrite(const char* out_name, FILE* const* inputs, int n,
                           const char* function);

// Ends the program with "Temporary file of the output is an input" (function
// word and the temporary file's name as detail) when the temporary file that
// util_open_output writes for out_name is a file that one of the n open
// input streams reads: opening it would empty the input, and its renaming
// would take the input's name away.
void util_refuse_temp_overwrite(const char* out_name, FILE* const* inputs, int n,
                                const char* function);

// Ends the program with "Two output files are one file" (function word and
// the second name as detail) when two of the n names reach one file: the
// second output would take the first one's place.
void util_refuse_shared_outputs(const char* const* names, int n, const char* function);

// Opens an output named on the command line ("-", or a name of what
// standard output writes: standard output; devices and pipes are written
// where they stand, and a pipe's open waits for its reader with the stop
// signals free to end the program). A file is written to a temporary file
// beside it, which takes the name only in util_close_outputs: should the
// program end before that, through any failure or by SIGINT, SIGTERM or
// SIGHUP (while outputs are pending these signals remove the temporary
// files and then end the program as they would have), the temporary file is
// removed and the name keeps the file it had, or stays free. A failed open
// ends the program with the error number, "fopen" and name.
FILE* util_open_output(const char* name);

// Makes the n outputs of util_open_output whole under their names: the data
// of every one are written out and synced before any takes its name, so
// that a full disk or a failed sync leaves all of them as they were; then
// each is renamed in turn, with the stop signals held until all are
// renamed. A failure ends
// the program with the failing call and the name.
void util_close_outputs(FILE* const* fps, const char* const* names, int n);

// util_close_outputs for one output.
void util_close_output(FILE* fp, const char* name);

#endif
