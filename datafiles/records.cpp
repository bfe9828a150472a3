// Reading and writing one data-file record in Text, Float, Double or
// SmartFloat form. Binary records hold the machine's own IEEE 754 values with
// no separators; SmartFloat stores float differences from per-column
// references. Everything converts through fixed buffers of ORDER_MAX values.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"

#include <cerrno>
#include <cstring>

int zrv_write_binary(const double* values, int32_t n, int32_t as_double, FILE* fp)
{
    if (n < 0 || n > ORDER_MAX) {
        errno = EDOM;
        return -1;
    }
    if (as_double)
        return (int)std::fwrite(values, sizeof(double), (size_t)n, fp);
    float buf[ORDER_MAX];
    for (int32_t k = 0; k < n; k++)
        buf[k] = (float)values[k];
    return (int)std::fwrite(buf, sizeof(float), (size_t)n, fp);
}

int write_text_row(const double* values, int32_t n, int32_t digits, FILE* fp)
{
    digits = zrv_text_digits(digits);
    for (int32_t k = 0; k < n; k++) {
        if (k > 0 && std::fputc(' ', fp) == EOF)
            return -1;
        if (std::fprintf(fp, "% .*g", digits, values[k]) < 2)
            return -1;
    }
    if (std::fputc('\n', fp) == EOF)
        return -1;
    return n;
}

// The energy file's Text row: time, then the relative errors of energy and
// of the three components of the angular momentum.
static int write_energy_row(const double* values, FILE* fp)
{
    int n = std::fprintf(fp, "%17.15g  %13.6e %13.6e %13.6e %13.6e\n", values[0],
                         values[1], values[2], values[3], values[4]);
    return n < 70 ? -1 : 5;
}

int zrv_write_dataline(const double* values, int32_t type, int32_t format,
                       int32_t ncols, int32_t digits, const double* refs,
                       FILE* fp)
{
    if (ncols < 1 || ncols > ORDER_MAX) {
        errno = EDOM;
        return -1;
    }
    switch (format) {
    case ZRV_TEXT:
        if (type == ZRV_ENERGY && ncols == 5)
            return write_energy_row(values, fp);
        return write_text_row(values, ncols, digits, fp);
    case ZRV_FLOAT:
        return zrv_write_binary(values, ncols, 0, fp);
    case ZRV_DOUBLE:
        return zrv_write_binary(values, ncols, 1, fp);
    case ZRV_SMARTFLOAT: {
        if (!refs)
            return zrv_write_binary(values, ncols, 0, fp);
        float buf[ORDER_MAX];
        for (int32_t k = 0; k < ncols; k++)
            buf[k] = (float)(values[k] - refs[k]);
        return (int)std::fwrite(buf, sizeof(float), (size_t)ncols, fp);
    }
    default:
        errno = EDOM;
        return -1;
    }
}

// Reads ncols values of size bytes; returns the whole values read. A record
// cut short sets errno (ENODATA, or the read's own error).
static int read_binary(void* buf, int32_t ncols, size_t size, FILE* fp)
{
    size_t want = (size_t)ncols * size;
    size_t got = std::fread(buf, 1, want, fp);
    if (got < want && (got > 0 || ferror(fp)))
        errno = ferror(fp) && errno ? errno : ENODATA;
    return (int)(got / size);
}

static int read_text(double* values, int32_t ncols, FILE* fp)
{
    for (int32_t k = 0; k < ncols; k++) {
        int status = scan_double(fp, &values[k], k == 0);
        if (status == SCAN_OK)
            continue;
        if (k > 0 || status != SCAN_END)
            errno = scan_errno(status);
        return k;
    }
    return ncols;
}

int zrv_read_dataline(double* values, int32_t format, int32_t ncols,
                      int32_t size, const double* refs, FILE* fp)
{
    if (ncols < 1 || ncols > ORDER_MAX) {
        errno = EDOM;
        return -1;
    }
    switch (format) {
    case ZRV_TEXT:
        return read_text(values, ncols, fp);
    case ZRV_DOUBLE:
        if (size != (int32_t)sizeof(double)) {
            errno = ERANGE;
            return -1;
        }
        return read_binary(values, ncols, sizeof(double), fp);
    case ZRV_FLOAT:
    case ZRV_SMARTFLOAT: {
        if (size != (int32_t)sizeof(float)) {
            errno = ERANGE;
            return -1;
        }
        float buf[ORDER_MAX];
        int n = read_binary(buf, ncols, sizeof(float), fp);
        for (int k = 0; k < n; k++)
            values[k] = buf[k];
        if (format == ZRV_SMARTFLOAT && refs)
            for (int k = 0; k < n; k++)
                values[k] += refs[k];
        return n;
    }
    default:
        errno = EDOM;
        return -1;
    }
}
