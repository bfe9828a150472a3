// Skipping the first records of a data file and cutting a file back to them,
// as a restarted run does with the files it appends to. A file is never
// extended: asking for more records than it holds leaves it as it is.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Moves over up to nrec Text records. *left: how many of them the file
// lacks; *partial: whether it then ends partway through the next one (its
// last line has no newline).
static int skip_text_records(int64_t nrec, FILE* fp, int64_t* left, bool* partial)
{
    int last = '\n';  // the stream stands at the start of a line
    while (nrec > 0) {
        int ch = getc_unlocked(fp);
        if (ch == EOF)
            break;
        last = ch;
        if (ch != '\n')
            continue;
        nrec--;
        ch = getc_unlocked(fp);
        if (ch == '#') {
            nrec++;  // a comment line after a record belongs to that record
            last = ch;
        } else if (ch != EOF) {
            ungetc(ch, fp);
        }
    }
    *left = nrec;
    *partial = nrec > 0 && last != '\n';
    return ferror(fp) ? (errno ? errno : EIO) : 0;
}

// Checks the request and the layout of a header's records; *record is the
// size in bytes of one binary record (0 for Text, or when nrec is 0).
static int record_layout(const zrv_header* hdr, int64_t nrec, int64_t* record)
{
    *record = 0;
    if (nrec < 0)
        return EINVAL;
    if (hdr->type == ZRV_SAVE)
        return EBADF;  // a save file has no records of this format
    if (nrec == 0 || hdr->format == ZRV_TEXT)
        return 0;
    if (hdr->ncols < 1 || hdr->ncols > ORDER_MAX)
        return EDOM;
    int32_t size = hdr->format == ZRV_DOUBLE ? 8 : 4;
    if (hdr->width != size)
        return ERANGE;
    *record = (int64_t)size * hdr->ncols;
    return 0;
}

int skip_data_records(const zrv_header* hdr, int64_t nrec, FILE* fp)
{
    int64_t record;
    int err = record_layout(hdr, nrec, &record);
    if (err || nrec == 0)
        return err;
    if (hdr->format == ZRV_TEXT) {
        int64_t left;
        bool partial;
        return skip_text_records(nrec, fp, &left, &partial);
    }
    // No file holds more records than this; seek to the end instead of
    // letting the offset overflow.
    if (nrec > INT64_MAX / record)
        return fseeko(fp, 0, SEEK_END) == 0 ? 0 : (errno ? errno : EIO);
    if (fseeko(fp, (off_t)(nrec * record), SEEK_CUR) != 0)
        return errno ? errno : EIO;
    return 0;
}

int skip_records(int64_t nrec, FILE* fp)
{
    zrv_header hdr;
    int err = zrv_read_header(&hdr, fp);
    if (err)
        return err;
    return skip_data_records(&hdr, nrec, fp);
}

int truncate_datafile(const char* name, int64_t nrec)
{
    FILE* fp = std::fopen(name, "rb+");
    if (!fp)
        return errno ? errno : EIO;
    int err = skip_records(nrec, fp);
    if (!err) {
        off_t keep = ftello(fp);
        struct stat st;
        if (keep < 0 || fstat(fileno(fp), &st) != 0)
            err = errno ? errno : EIO;
        else if (keep < st.st_size && ftruncate(fileno(fp), keep) != 0)
            err = errno ? errno : EIO;
    }
    std::fclose(fp);
    return err;
}

// Where the first keep records of a data file end, as a restart finds them.
struct kept_records {
    off_t end = 0;           // just after record keep, or the end of a shorter file
    off_t size = 0;          // bytes in the file
    int64_t whole = 0;       // whole records up to keep
    bool cut_short = false;  // fewer than keep, and part of one more after them
    bool has_header = false;
    zrv_header hdr;          // the file's header, when it has one
};

bool holds_records(const char* name)
{
    // "-" is standard output, whose records no name can reach again.
    if (ku_is_dash(name))
        return false;
    ku_target t;
    const char* call = nullptr;
    int err = ku_write_target(name, KU_WRITE_APPEND, true, &t, &call);
    if (err)
        zrv_fatal(err, nullptr, call, name);
    // A name of the regular file that standard output writes (/dev/stdout
    // under the shell's ">>") reaches its records as any file's name does.
    struct stat st;
    return t.kind == KU_TARGET_FILE ||
           (t.kind == KU_TARGET_STDOUT && fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode));
}

// Opens a data file for update and finds its first keep records. Null when
// there is nothing to cut: standard output, a device or a pipe, no file, or
// an empty one (made, but not written to). Any other failure ends the
// process.
static FILE* find_kept_records(const char* name, int64_t keep, int with_header, int32_t type,
                               int32_t format, int32_t ncols, kept_records* kept)
{
    if (!holds_records(name))
        return nullptr;
    FILE* fp = std::fopen(name, "rb+");
    if (!fp) {
        if (errno == ENOENT)
            return nullptr;  // nothing was written to it yet
        zrv_fatal(errno ? errno : EIO, nullptr, "fopen", name);
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fstat", name);
    if (st.st_size == 0) {
        std::fclose(fp);
        return nullptr;
    }
    kept->size = st.st_size;
    zrv_header hdr;
    if (!with_header) {
        // A file without a header: the records start at the beginning, laid
        // out as the options say. Cutting a file that has a header by that
        // layout would keep the wrong records.
        if (zrv_read_header(&hdr, fp) == 0)
            zrv_fatal(EINVAL, "Header in a file that the options write without one",
                      "cut_back_file", name);
        rewind(fp);
        std::memset(&hdr, 0, sizeof hdr);
        hdr.type = type;
        hdr.format = format;
        hdr.ncols = ncols;
        hdr.width = format == ZRV_DOUBLE ? 8 : 4;
    } else {
        int err = zrv_read_header(&hdr, fp);
        if (err)
            zrv_fatal(err, nullptr, "read_header", name);
        kept->has_header = true;
        kept->hdr = hdr;
    }
    int64_t record;
    int err = record_layout(&hdr, keep, &record);
    if (!err && record == 0) {
        // Text, or nothing to keep: read up to the end of record keep.
        int64_t left = 0;
        if (keep > 0)
            err = skip_text_records(keep, fp, &left, &kept->cut_short);
        kept->whole = keep - left;
    } else if (!err) {
        // Binary records have one size: the file's length tells how many
        // whole ones it holds. A file that holds fewer keeps all it has.
        off_t start = ftello(fp);
        if (start < 0)
            zrv_fatal(errno ? errno : EIO, nullptr, "ftello", name);
        const int64_t bytes = st.st_size > start ? (int64_t)(st.st_size - start) : 0;
        kept->whole = bytes / record < keep ? bytes / record : keep;
        kept->cut_short = kept->whole < keep && bytes % record != 0;
        int moved = kept->whole == keep
                        ? fseeko(fp, (off_t)(start + keep * record), SEEK_SET)
                        : fseeko(fp, 0, SEEK_END);
        if (moved != 0)
            err = errno ? errno : EIO;
    }
    if (err)
        zrv_fatal(err, nullptr, "skip_records", name);
    kept->end = ftello(fp);
    if (kept->end < 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "ftello", name);
    return fp;
}

// The header as a reader finds it after the writer formatted it: widths
// the form fixes, whole intervals and numbers as printed. A file written by
// a run of the same options always matches it.
static zrv_header as_written(const zrv_header* hdr, const char* name)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        zrv_fatal(errno ? errno : ENOMEM, nullptr, "open_memstream", name);
    int err = zrv_write_header(hdr, out);
    if (std::fclose(out) != 0 && !err)
        err = errno ? errno : ENOMEM;
    zrv_header read = *hdr;
    if (!err) {
        FILE* in = fmemopen(text, size, "r");
        err = in ? zrv_read_header(&read, in) : (errno ? errno : ENOMEM);
        if (in)
            std::fclose(in);
    }
    std::free(text);
    if (err)
        zrv_fatal(err, nullptr, "write_header", name);
    return read;
}

// What a file's header records differently from the header this run would
// write into it; null when the run's records belong after the file's.
// (SmartFloat references belong to the file; an energy file's references
// follow from the option files' state and are not compared.)
static const char* header_difference(const zrv_header* file, const zrv_header* run)
{
    if (file->type != run->type)
        return "Data file of another kind";
    if (file->format != run->format)
        return "Data file written in another form";
    if (file->coord != run->coord)
        return "Data file written in other coordinates";
    if (file->ncols != run->ncols)
        return "Inconsistent column count";
    for (int32_t k = 0; k < run->ncols; k++)
        if (file->cols[k] != run->cols[k])
            return "Data file written with other columns";
    if (file->width != run->width)
        return "Data file written with another number of digits";
    if (file->G != run->G)
        return "Data file written with another gravitational constant";
    if (file->c != run->c)
        return "Data file written with another speed of light";
    if (file->m0 != run->m0)
        return "Data file written with another central mass";
    // Records appended on another time base (another start, step or
    // interval) would not continue the ones in the file.
    if (file->t0 != run->t0 || file->h != run->h || file->interval != run->interval)
        return "Data file written with another start time, step or interval";
    return nullptr;
}

int64_t records_until(const char* name, int32_t time_col, double t_end, double dir,
                      int with_header, int32_t type, int32_t format, int32_t ncols,
                      double* last_time, bool* whole_after)
{
    if (last_time)
        *last_time = NAN;
    if (whole_after)
        *whole_after = false;
    // Only a file that is not there has no records: any other failure to
    // read it is an error, never an answer.
    if (!holds_records(name))
        return 0;
    FILE* fp = std::fopen(name, "rb");
    if (!fp) {
        if (errno == ENOENT)
            return 0;
        zrv_fatal(errno ? errno : EIO, nullptr, "fopen", name);
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fstat", name);
    if (st.st_size == 0) {
        std::fclose(fp);
        return 0;  // made, but not written to
    }
    zrv_header hdr;
    if (with_header) {
        int err = zrv_read_header(&hdr, fp);
        if (err)
            zrv_fatal(err, nullptr, "read_header", name);
    } else {
        std::memset(&hdr, 0, sizeof hdr);
        hdr.type = type;
        hdr.format = format;
        hdr.ncols = ncols;
        hdr.width = format == ZRV_DOUBLE ? 8 : 4;
    }
    double values[ORDER_MAX];
    int64_t n = 0;
    while (zrv_read_dataline(values, hdr.format, hdr.ncols, hdr.width,
                             with_header ? hdr.refs : nullptr, fp) == hdr.ncols) {
        if (!(dir * (values[time_col] - t_end) < 0.0)) {
            if (whole_after)
                *whole_after = true;
            break;
        }
        if (last_time)
            *last_time = values[time_col];
        n++;
    }
    std::fclose(fp);
    return n;
}

void check_data_file(const char* name, int64_t keep, int64_t least, int with_header,
                     const zrv_header* expect)
{
    kept_records kept;
    FILE* fp = find_kept_records(name, keep, with_header, expect->type, expect->format,
                                 expect->ncols, &kept);
    if (!fp) {
        // Standard output, devices and pipes keep nothing; a file that is
        // missing or empty lacks every record the run wrote to it up to the
        // save.
        if (least == 0 || !holds_records(name))
            return;
        char why[160];
        struct stat st;
        if (name_taken(name, &st))
            std::snprintf(why, sizeof why,
                          "Data file holds 0 of the %lld records written up to the save",
                          (long long)keep);
        else
            std::snprintf(why, sizeof why,
                          "Data file missing, with the %lld records written up to the save",
                          (long long)keep);
        zrv_fatal(ENODATA, why, "check_data_file", name);
    }
    std::fclose(fp);
    if (kept.has_header) {
        zrv_header written = as_written(expect, name);
        // A file that may begin after the run's start has its own start.
        if (least == 0)
            written.t0 = kept.hdr.t0;
        const char* difference = header_difference(&kept.hdr, &written);
        if (difference)
            zrv_fatal(EINVAL, difference, "check_data_file", name);
    }
    if (kept.whole == keep || (!kept.cut_short && kept.whole >= least))
        return;
    char why[160];
    if (kept.cut_short)
        std::snprintf(why, sizeof why,
                      "Data file ends partway through record %lld of the %lld written up to "
                      "the save",
                      (long long)kept.whole + 1, (long long)keep);
    else
        std::snprintf(why, sizeof why,
                      "Data file holds %lld of the %lld records written up to the save",
                      (long long)kept.whole, (long long)keep);
    zrv_fatal(ENODATA, why, "check_data_file", name);
}

void cut_back_file(const char* name, int64_t keep, int with_header, int32_t type,
                   int32_t format, int32_t ncols)
{
    kept_records kept;
    FILE* fp = find_kept_records(name, keep, with_header, type, format, ncols, &kept);
    if (!fp)
        return;
    if (kept.end < kept.size && ftruncate(fileno(fp), kept.end) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "ftruncate", name);
    if (std::fclose(fp) != 0)
        zrv_fatal(errno ? errno : EIO, nullptr, "fclose", name);
}
