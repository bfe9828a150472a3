// Helpers shared between the modules of the data-file layer (and the run's
// restart code, which cuts files back the same way); not for other callers.
#ifndef ZORAVY_DATAFILES_INTERNAL_H
#define ZORAVY_DATAFILES_INTERNAL_H

#include "datafiles/datafiles.h"

#include <cstdint>
#include <cstdio>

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

#endif
