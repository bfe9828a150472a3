// The data-file header: validation of header codes, and reading, writing and
// filling the in-memory header zrv_header. The header is always text,
// whatever the format of the records after it.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "options/options.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

static int32_t written_width(const zrv_header* hdr);

// Sets every field to a mark of "not read": -1 for codes, counts and the interval, 0 for the
// physical values. A header that fails partway then keeps nothing from an earlier read.
static void blank_header(zrv_header* hdr)
{
    hdr->G = hdr->c = hdr->m0 = hdr->state_time = hdr->t0 = hdr->h = 0.0;
    hdr->interval = -1.0;
    hdr->magic = hdr->idtag = hdr->width = hdr->ncols = -1;
    hdr->type = hdr->format = hdr->coord = -1;
    for (int32_t k = 0; k < ORDER_MAX; k++) {
        hdr->refs[k] = 0.0;
        hdr->cols[k] = -1;
    }
}

// Field-by-field reader that stops at the first failure and remembers it.
struct header_reader {
    FILE* fp;
    // The scan_errno of the first field that failed, or 0 while every field so far was read.
    int err;
};

// Reads nothing once an earlier field has failed, so a run of reads needs one check of err at the
// end. Returns whether this one field was read.
static bool read_double(header_reader* r, double* out)
{
    if (r->err)
        return false;
    int status = scan_double(r->fp, out, false);
    r->err = scan_errno(status);
    return status == SCAN_OK;
}

static bool read_int(header_reader* r, int32_t* out)
{
    if (r->err)
        return false;
    int status = scan_int(r->fp, out);
    r->err = scan_errno(status);
    return status == SCAN_OK;
}

// Returns EINVAL for a wrong magic number, EBADF for a code that is not valid, or the scan's error
// number for a later field. Save headers end after the code.
int zrv_read_header(zrv_header* hdr, FILE* fp)
{
    rewind(fp);  // fails harmlessly on a pipe, which is already at its start
    blank_header(hdr);
    int32_t magic = 0, code = 0;
    if (scan_int(fp, &magic) != SCAN_OK || scan_int(fp, &code) != SCAN_OK ||
        magic != ZRV_MAGIC)
        return EINVAL;
    hdr->magic = magic;
    if (!zrv_valid_header_code(code))
        return EBADF;
    // The code holds three decimal digits. For example, 245 gives type 2, format 4 and coordinates
    // 5.
    hdr->type = code / 100;
    hdr->format = (code / 10) % 10;
    hdr->coord = code % 10;
    if (hdr->type == ZRV_SAVE) {
        errno = 0;
        return 0;
    }

    header_reader r = {fp, 0};
    // An output header holds an IdTag in the place where a state header holds its time. Energy
    // headers hold neither, and also leave out G, c and m0, as zrv_write_header writes them.
    if (hdr->type == ZRV_OUTPUT)
        read_int(&r, &hdr->idtag);
    else if (hdr->type == ZRV_STATE)
        read_double(&r, &hdr->state_time);
    if (hdr->type != ZRV_ENERGY) {
        read_double(&r, &hdr->G);
        read_double(&r, &hdr->c);
        read_double(&r, &hdr->m0);
    }
    read_double(&r, &hdr->t0);
    read_double(&r, &hdr->h);
    read_double(&r, &hdr->interval);
    int32_t ncols = -1;
    if (read_int(&r, &ncols) && (ncols < 0 || ncols > ORDER_MAX))
        return EINVAL;  // outside the format; nothing is stored by this count
    // After a failed read, ncols stays -1, so the column loop below does not run.
    hdr->ncols = r.err ? -1 : ncols;
    int32_t width = -1;
    if (read_int(&r, &width))
        hdr->width = width;
    for (int32_t k = 0; k < hdr->ncols && !r.err; k++) {
        if (hdr->type == ZRV_ENERGY)
            read_double(&r, &hdr->refs[k]);
        else if (read_int(&r, &hdr->cols[k]) && !zrv_valid_column_code(hdr->cols[k]))
            return EINVAL;  // no column of the format; it could not be written back
    }
    if (r.err)
        return r.err;
    // Text records are read in free format whatever the digits; the width
    // is kept under the rule by which Text is written. A binary width must
    // be the size of the format's values.
    if (hdr->format == ZRV_TEXT)
        hdr->width = zrv_text_digits(width);
    else if (width != written_width(hdr))
        return EINVAL;
    // A Text energy file has five columns, and its first is time; zrv_fill_header gives that
    // column the reference 0.
    if (hdr->type == ZRV_ENERGY && hdr->ncols == 5)
        hdr->cols[0] = COL_TIME;
    // Only Text headers end in '#' comment lines, so only for Text does skip_line pass over them.
    skip_line(fp, hdr->format == ZRV_TEXT);
    // A SmartFloat header has one more line after the column line: one reference value per column,
    // as zrv_write_header adds it.
    if (hdr->format == ZRV_SMARTFLOAT) {
        for (int32_t k = 0; k < hdr->ncols; k++)
            if (!read_double(&r, &hdr->refs[k]))
                return r.err;
        skip_line(fp, false);
    }
    // This catches a read error that came up while lines were skipped, which no scan reported.
    if (ferror(fp))
        return errno ? errno : EIO;
    errno = 0;  // the rewind of a pipe leaves ESPIPE behind although nothing failed
    return 0;
}

// Appends printf-style text to the header being built.
static void append(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into the stack buffer first. If the text needs 128 bytes or more, vsnprintf returns its
// length n, and the text is formatted again into a string of n + 1 bytes. For n = 200, that is 201
// bytes, of which 200 are appended. The list is started again because the first pass used it up.
static void append(std::string* out, const char* format, ...)
{
    char piece[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0)
        return;
    if ((size_t)n < sizeof piece) {
        out->append(piece, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    out->append(big.data(), (size_t)n);
}

// This text follows a Text energy header. The reader passes over these '#' lines through
// skip_line.
static const char* const energy_comments =
    "#      ^^ E0 ^^          ^^ Lx0 ^^          ^^ Ly0 ^^          ^^ Lz0 ^^\n"
    "#\n"
    "# Zoravy system energy/angular momentum conservation file.\n"
    "#\n"
    "#\n"
    "# Column order: t      (E-E0)/E0   (Lx-Lx0)/L0   (Ly-Ly0)/L0   (Lz-Lz0)/L0\n"
    "#\n";

static const char* const column_legend =
    "# Line 3 encodes the data type for each column as follows:\n"
    "#\n"
    "#  0-Time (= Epoch)  1-x1 2-x2 3-x3   4-v1 5-v2 6-v3\n"
    "#  7-SemiMajorAxis   8-Eccentricity   9-Inclination\n"
    "# 10-LongAscendNode 11-ArgPeriapse   12-LongPeriapse\n"
    "# 13-TimePeriapse   14-PeriDistance  15-MeanAnomaly\n"
    "# 16-TrueAnomaly    17-MeanLongitude 18-TrueLongitude\n"
    "# 19-MeanLatitude   20-TrueLatitude  21-Mass\n"
    "# 22-EncRadius      23-CaptRadius    24-IdTag\n"
    "# 25-JacIndex\n"
    "#\n";

// Chosen by hdr.coord for the title line of a Text output or state header.
static const char* const coordinate_names[] = {
    "(Barycentric coordinates).", "(Bodycentric coordinates).",
    "(Jacobi coordinates)."};

// Bytes per value in the binary forms, significant digits (1..20) in Text.
static int32_t written_width(const zrv_header* hdr)
{
    switch (hdr->format) {
    case ZRV_TEXT:
        return zrv_text_digits(hdr->width);
    case ZRV_DOUBLE:
        return 8;
    default:
        return 4;
    }
}

// Builds the whole header in memory and writes it with one fwrite. Returns EBADF for a code that
// is not valid or for a save header, EINVAL for a bad column count or column code, and errno (EIO
// when it is unset) for a short write.
int zrv_write_header(const zrv_header* hdr_in, FILE* fp)
{
    const zrv_header hdr = *hdr_in;
    int32_t code = 100 * hdr.type + 10 * hdr.format + hdr.coord;
    // Each digit is checked on its own. Without this check, type 1 with format 12 would give 220,
    // the code of type 2 with format 2.
    bool parts_valid = hdr.type >= 0 && hdr.format >= 0 && hdr.format <= 9 &&
                       hdr.coord >= 0 && hdr.coord <= 9;
    if (!parts_valid || !zrv_valid_header_code(code) || hdr.type == ZRV_SAVE)
        return EBADF;
    // Checked before anything is written, so a refused header leaves no
    // half-written file behind.
    if (hdr.ncols < 1 || hdr.ncols > ORDER_MAX)
        return EINVAL;
    for (int32_t k = 0; hdr.type != ZRV_ENERGY && k < hdr.ncols; k++)
        if (!zrv_valid_column_code(hdr.cols[k]))
            return EINVAL;  // "%-3d" would run it into the next code

    std::string out;
    out.reserve(4096);
    append(&out, "%d %d", ZRV_MAGIC, code);
    // An energy header has only the magic number and the code on its first line.
    if (hdr.type == ZRV_ENERGY)
        out += '\n';
    else
        append(&out, " %.17g %.17g %.17g %.17g\n",
               hdr.type == ZRV_OUTPUT ? (double)hdr.idtag : hdr.state_time,
               hdr.G, hdr.c, hdr.m0);
    // Writes written_width and not hdr.width, so Text digits appear in the normalised form that
    // zrv_read_header keeps.
    append(&out, "%.17g %.17g %.17g %d %d\n", hdr.t0, hdr.h, hdr.interval,
           hdr.ncols, written_width(&hdr));
    for (int32_t k = 0; k < hdr.ncols; k++) {
        const char* sep = k + 1 < hdr.ncols ? " " : "\n";
        if (hdr.type != ZRV_ENERGY)
            append(&out, "%-3d", hdr.cols[k]);
        else if (k == 0 && hdr.refs[0] == 0.0)
            append(&out, "0%s", sep);
        else
            append(&out, "% .*e%s", k == 0 ? 15 : 11, hdr.refs[k], sep);
    }
    if (hdr.type != ZRV_ENERGY)
        out += '\n';
    if (hdr.format == ZRV_SMARTFLOAT) {
        for (int32_t k = 0; k < hdr.ncols; k++)
            append(&out, "%s% .*g", k ? " " : "", 17, hdr.refs[k]);
        out += '\n';
    }
    if (hdr.format == ZRV_TEXT) {
        if (hdr.type == ZRV_ENERGY) {
            out += energy_comments;
        } else {
            out += "#\n# Zoravy ";
            out += hdr.type == ZRV_OUTPUT ? "body-specific" : "system state";
            out += " file ";
            out += coordinate_names[hdr.coord];
            out += "\n#\n";
            out += column_legend;
        }
    }
    // Cleared so that a short write which sets no errno reports EIO rather than an older value.
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), fp) != out.size())
        return errno ? errno : EIO;
    return 0;
}

// For energy headers, the arguments coord, width and refs are ignored. Instead, the coordinates
// are barycentric, the width is 8, and the references are E0 and the three parts of L0 (zeros when
// L0 is null), after a 0 for the time column in Text. Column codes come from tags for every type.
void zrv_fill_header(zrv_header* hdr, int32_t type, int32_t format,
                     int32_t coord, double state_time, double G, double c,
                     double m0, double E0, const double* L0, double t0,
                     double h, double interval, int32_t idtag, int32_t width,
                     const double* refs, const int32_t* tags, int32_t ncols)
{
    hdr->G = G;
    hdr->c = c;
    hdr->m0 = m0;
    hdr->state_time = state_time;
    hdr->t0 = t0;
    hdr->h = h;
    hdr->type = type;
    hdr->format = format;
    hdr->idtag = idtag;
    hdr->magic = ZRV_MAGIC;
    // The interval is cut to a whole number of at least 1. For example, 2.7 gives 2, and 0.5 or
    // NaN gives 1.
    hdr->interval = interval >= 1.0 ? std::floor(interval) : 1.0;
    for (int32_t k = 0; k < ORDER_MAX; k++) {
        hdr->refs[k] = 0.0;
        hdr->cols[k] = COL_NONE;
    }
    if (type == ZRV_ENERGY) {
        hdr->coord = ZRV_BARYCENTRIC;
        hdr->width = 8;
        const double L[3] = {L0 ? L0[0] : 0.0, L0 ? L0[1] : 0.0, L0 ? L0[2] : 0.0};
        int32_t k = 0;
        hdr->ncols = format == ZRV_TEXT ? 5 : 4;
        if (format == ZRV_TEXT)
            hdr->refs[k++] = 0.0;
        hdr->refs[k++] = E0;
        for (double l : L)
            hdr->refs[k++] = l;
    } else {
        hdr->coord = coord;
        hdr->width = width;
        hdr->ncols = ncols;
        // The ORDER_MAX bound stops a count that is too large from running past refs.
        // zrv_write_header refuses such a count later.
        for (int32_t k = 0; k < ncols && k < ORDER_MAX; k++)
            hdr->refs[k] = refs ? refs[k] : unset_double;
    }
    for (int32_t k = 0; k < hdr->ncols && k < ORDER_MAX; k++)
        hdr->cols[k] = tags ? token_to_column(tags[k]) : COL_NONE;
}
