// What the five data-file utilities share: version and usage texts, failure
// reports that always end the program, checked closing of streams, the test
// that ends a read loop, and the guard against writing over an input.
#ifndef ZORAVY_UTILITY_CONVENTIONS_H
#define ZORAVY_UTILITY_CONVENTIONS_H

#include "support/support.h"

#include <cstdio>

// The part of argv0 after its last '/'.
const char* util_program_name(const char* argv0);

// -v: the banner with the program's version callback to standard output;
// exits 0 (or reports that standard output could not take it).
[[noreturn]] void util_version(zrv_banner_callback version_cb);

// The usage text to standard error: the banner, usage_line printed with
// name, "Options:\n\n" and the option texts (null-terminated list); exits 1.
[[noreturn]] void util_usage(zrv_banner_callback version_cb,
                             const char* usage_line, const char* name,
                             const char* const* option_texts);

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
// writing would destroy the input before it is read.
void util_refuse_overwrite(const char* out_name, FILE* const* inputs, int n,
                           const char* function);

#endif
