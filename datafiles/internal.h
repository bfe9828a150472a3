// Helpers shared between the modules of the data-file layer: scanning
// numbers, skipping and cutting back records, checking a file before a
// restart appends to it, and opening, syncing and closing data streams.
#ifndef ZORAVY_DATAFILES_INTERNAL_H
#define ZORAVY_DATAFILES_INTERNAL_H

#include "datafiles/datafiles.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

// Outcome of scanning one free-format number from a stream.
enum scan_status {
    SCAN_OK = 0,   // a whole number was read
    SCAN_END,      // end of file before any character of a number
    SCAN_BAD,      // a field that is not a number (consumed)
    SCAN_ERROR     // the stream reported a read error (errno set)
};

// White space separates numbers; the character after a number is left on
// the stream. skip_comments also passes over lines starting with '#' where a
// number would begin.
int scan_double(FILE* fp, double* value, bool skip_comments);
int scan_int(FILE* fp, int32_t* value);

// Error number for a scan that failed: ENODATA at an end of file, EINVAL for
// a malformed field, the read's errno (EIO when none) for a read error.
int scan_errno(int status);

// Reads up to and including the next newline; with comments, also every
// following line that starts with '#'. The first character of the next line
// stays on the stream.
void skip_line(FILE* fp, bool comments);

// Moves the stream from the end of the header over nrec records; binary
// forms by seeking, Text by counting newlines (a newline followed by a '#'
// line does not count, so comments stay with the record before them).
// Returns 0 or an error number.
int skip_data_records(const zrv_header* hdr, int64_t nrec, FILE* fp);

// Whether a file of that name is there, with its status in *st (may be
// null). A lookup that fails for another reason than a name that is not
// there (a folder the user may not search, a loop of links) ends the
// process: it is an error, never the answer "not there".
bool name_taken(const char* name, struct stat* st = nullptr);

// Opens a data stream without reporting a failure: "-" is standard input
// for reading; for writing, what the name reaches decides (ku_write_target:
// standard output, a device or pipe written where it stands, or a regular
// file emptied or appended to). Null, with errno set, when the open fails.
FILE* open_data_stream(const char* name, const char* mode);

// Whether a data file's name reaches records that a restart can check and
// cut back: a regular file, also the one that standard output writes when
// named so (not "-", which no name reaches again); a device or a pipe keeps
// nothing.
bool holds_records(const char* name);

// Cuts a data file back to its first keep records before a restart appends
// to it. With a header the file says how its records are laid out; without
// one, type, format and ncols do. A missing or empty file, and a name that
// holds no records (holds_records), are left as they are; any other failure
// ends the process naming the call and the file.
void cut_back_file(const char* name, int64_t keep, int with_header, int32_t type,
                   int32_t format, int32_t ncols);

// Before a restart cuts anything: refuses (through zrv_error, naming the
// file) a data file that lacks part of its first keep records, which every
// run up to the save wrote: one that ends partway through one of them, or
// holds fewer than least whole ones (ENODATA); and one whose header records
// anything else than the header expect of this run would: its kind, form,
// coordinates, columns, digits, G, c, central mass or the time base of its
// records (EINVAL). A file without a header is laid out by expect's type,
// format and column count. A missing or empty file is refused (ENODATA)
// unless least is 0; standard output passes.
void check_data_file(const char* name, int64_t keep, int64_t least, int with_header,
                     const zrv_header* expect);

// The number of leading records of a data file whose time, in column
// time_col, comes before t_end in the direction dir (+1 or -1): the records
// to keep of a file that holds records at some outputs only. Laid out as
// cut_back_file takes it; a missing or empty file has none. last_time (may
// be null) receives the time of the last of them (NaN when there is none),
// whole_after whether a whole record at or after t_end follows them.
int64_t records_until(const char* name, int32_t time_col, double t_end, double dir,
                      int with_header, int32_t type, int32_t format, int32_t ncols,
                      double* last_time = nullptr, bool* whole_after = nullptr);

// Makes what was written to a data stream durable: flushes it and, for a
// regular file, syncs it to the disk (standard output is flushed only). A
// failure ends the process through zrv_error ("fflush", "fsync") with name.
void sync_data_stream(FILE* fp, const char* name);

// The same for a data file written and closed earlier, found by its name;
// "-" (standard output) and a file that is no longer there are passed over.
void sync_data_file(const char* name);

// Closes a data stream (standard output is flushed instead); a failure ends
// the process through zrv_error with the word "fclose" and the name.
void close_data_stream(FILE* fp, const char* name);

#endif
