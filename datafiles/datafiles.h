// Data files: the header record zrv_header, header and column codes, and the
// functions that open data files, read and write their headers and records in
// Text, Float, Double and SmartFloat form, cut them back and move whole files
// into per-column arrays and back.
#ifndef ZORAVY_DATAFILES_H
#define ZORAVY_DATAFILES_H

#include <cstdint>
#include <cstdio>
#include <string>

enum {
    ORDER_MAX = 32,       // values in a record, columns in a header
    ZRV_MAGIC = 462639,   // first number of every data file
};

// File kinds (hundreds digit of the header code).
enum { ZRV_SAVE = 0, ZRV_ENERGY = 1, ZRV_OUTPUT = 2, ZRV_STATE = 3 };
// Data formats (tens digit).
enum { ZRV_TEXT = 0, ZRV_FLOAT = 1, ZRV_DOUBLE = 2, ZRV_SMARTFLOAT = 3 };
// Coordinates (units digit).
enum { ZRV_BARYCENTRIC = 0, ZRV_BODYCENTRIC = 1, ZRV_JACOBI = 2 };

// Column codes of Output and State files; -1 marks a column without a code.
enum {
    COL_NONE = -1,
    COL_TIME = 0, COL_X1, COL_X2, COL_X3, COL_V1, COL_V2, COL_V3,
    COL_SEMIMAJORAXIS, COL_ECCENTRICITY, COL_INCLINATION, COL_LONGASCENDNODE,
    COL_ARGPERIAPSE, COL_LONGPERIAPSE, COL_TIMEPERIAPSE, COL_PERIDISTANCE,
    COL_MEANANOMALY, COL_TRUEANOMALY, COL_MEANLONGITUDE, COL_TRUELONGITUDE,
    COL_MEANLATITUDE, COL_TRUELATITUDE, COL_MASS, COL_ENCRADIUS,
    COL_CAPTRADIUS, COL_IDTAG, COL_JACINDEX,
    COL_CODES = 26
};

// In-memory header of a data file; a plain value that owns nothing.
struct zrv_header {
    double G;
    double c;
    double m0;
    double state_time;
    double t0;
    double h;
    double interval;
    double refs[ORDER_MAX];  // Energy: E0, Lx0, Ly0, Lz0 (Text: 0 first); SmartFloat offsets
    int32_t magic;
    int32_t idtag;
    int32_t width;           // Text: significant digits; binary: bytes per value
    int32_t ncols;
    int32_t cols[ORDER_MAX];
    int32_t type;
    int32_t format;
    int32_t coord;
};

// 1 when 100*type + 10*format + coord is a valid header code.
int zrv_valid_header_code(int32_t code);
// 1 when code is a column code of the table or COL_NONE.
int zrv_valid_column_code(int32_t code);
// Significant digits of Text records: width clamped into 1..20, as every
// Text header holds them and every Text record is written with them.
int32_t zrv_text_digits(int32_t width);

// Opens a data file in binary mode ("r" becomes "rb", "r+" "rb+"); "-" is
// stdin for 'r' modes, stdout otherwise; a null name gives null. A failed
// open ends the program through zrv_error with errno and "fopen".
FILE* open_datafile(const char* name, const char* mode);

// A file written in place of another, which it replaces only once it is
// whole: for a regular file, or a name not yet taken, the data go to a
// temporary file beside it (beside the end of any chain of symbolic links,
// which stay), made new, that keeps the old file's permissions and is
// synced and renamed over it at commit; standard output, devices and pipes
// are written directly. A target the user may not write, or may not rename
// over, is refused at the open. Each function returns 0 or an error number,
// with the failing call in *call.
struct zrv_replacement {
    FILE* fp;            // where the data go
    bool direct;         // standard output, a device or a pipe, written in place
    std::string target;  // the file replaced
    std::string temp;    // the temporary file beside it
};
// "-" is standard output when dash_is_stdout, else a file of that name.
int zrv_replace_open(zrv_replacement* r, const char* name, bool dash_is_stdout,
                     const char** call);
// The steps of the commit, for outputs that must all be whole before any
// takes its name: the data synced and the stream closed (the temporary file
// is removed when that fails), then the rename (the temporary file is
// removed when it fails); the caller then syncs the folders
// (ku_sync_folder of target).
int zrv_replace_sync(zrv_replacement* r, const char** call);
int zrv_replace_rename(zrv_replacement* r, const char** call);
// The whole commit: sync, rename and the sync of the folder, so that the
// new name lasts; the temporary file is gone whatever happens.
int zrv_replace_commit(zrv_replacement* r, const char** call);
// Closes and removes the temporary file: the target stays as it was.
void zrv_replace_abandon(zrv_replacement* r);

// Reads the header from the start of the stream and leaves the stream at the
// first record. Returns 0 (errno cleared), 22 for a missing or wrong magic or
// a column count outside 0..32 (no column is stored then), 9 for an invalid
// code, otherwise the failing read's error number (ENODATA when the file ends
// inside the header, EINVAL for a malformed number).
int zrv_read_header(zrv_header* hdr, FILE* fp);

// Writes the header at the stream's position. Returns 0, 9 for an invalid
// code or a save file, 22 for a column count outside 1..32 (nothing written
// in either case), or the failing write's error number.
int zrv_write_header(const zrv_header* hdr, FILE* fp);

// Fills every field of hdr from a run's parameters. L0 (three doubles) serves
// Energy files only; refs and tags (ncols each) may be null.
void zrv_fill_header(zrv_header* hdr, int32_t type, int32_t format,
                     int32_t coord, double state_time, double G, double c,
                     double m0, double E0, const double* L0, double t0,
                     double h, double interval, int32_t idtag, int32_t width,
                     const double* refs, const int32_t* tags, int32_t ncols);

// Reads one record of ncols values. Returns ncols for a whole record, 0 at a
// clean end of the data, fewer than ncols for a damaged record (errno is then
// ENODATA for a record cut short, EINVAL for a malformed Text value, or the
// read's error number), -1 with errno 33 (ncols outside 1..32, bad format) or
// 34 (size does not fit the format). size is the header's width, refs the
// SmartFloat references or null. Text skips '#' comment lines.
int zrv_read_dataline(double* values, int32_t format, int32_t ncols,
                      int32_t size, const double* refs, FILE* fp);

// Writes one record. Returns ncols (5 for the Energy Text row), the number of
// values the stream accepted in binary forms, or -1 (errno 33 for ncols
// outside 1..32 or a bad format).
int zrv_write_dataline(const double* values, int32_t type, int32_t format,
                       int32_t ncols, int32_t digits, const double* refs,
                       FILE* fp);

// Writes n (at most 32) values as doubles or as floats; returns the number
// of values the stream accepted.
int zrv_write_binary(const double* values, int32_t n, int32_t as_double, FILE* fp);

// Writes one general Text row "% .*g" with blanks between values; returns n
// or -1.
int write_text_row(const double* values, int32_t n, int32_t digits, FILE* fp);

// Option token (Mass .. JacIndex) to column code, -1 for any other token;
// column code to token, tag_no_column (128) for a code outside 0..25.
int32_t token_to_column(int32_t tag);
int32_t column_to_token(int32_t code);

// Rewinds the stream, reads its header and skips nrec records. Returns the
// header reader's error, 22 for a negative nrec, 33/34 for a header whose
// records cannot be sized, the seek's result for binary files, else 0.
int skip_records(int64_t nrec, FILE* fp);

// Cuts the named file back to its header and first nrec records (with the
// comment lines that follow them). A file holding no more than nrec records
// is left as it is. Returns 0, the header reader's or skip's error, or the
// error number of the failed open, position query or truncation.
int truncate_datafile(const char* name, int64_t nrec);

// Reads up to max records (INT64_MAX: all) from the stream's position into
// the column arrays dcols/fcols (either may be null), growing them from
// *capacity; records go from index min(start, capacity) on, with spare
// records kept free at the end. Returns the number read; errno is left as it
// was after a clean end and tells of a damaged last record otherwise.
int64_t read_columns(double** dcols, float** fcols, int64_t* capacity,
                     int64_t start, int64_t max, int64_t spare, int no_refs,
                     const zrv_header* hdr, FILE* fp);

// Writes nrec records from the column arrays (the double ones when given),
// after the header when with_header is set. Returns the number written.
int64_t write_columns(double* const* dcols, float* const* fcols, int64_t nrec,
                      int with_header, int no_refs, const zrv_header* hdr,
                      FILE* fp);

#endif
