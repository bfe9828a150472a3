// Whole files in columns: every record of a data file read into one growable
// array per column (doubles, floats or both), and such arrays written back
// record by record. Utilities that reorder or combine records use these.
#include "datafiles/datafiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

// Reallocates every column to capacity records; false (errno ENOMEM) when
// one reallocation fails, the columns already grown then stay grown.
static bool grow_columns(double** dcols, float** fcols, int32_t ncols,
                         int64_t capacity)
{
    // The bound is checked for doubles only; float columns need fewer bytes, so the same limit
    // covers them.
    if (capacity > (int64_t)(SIZE_MAX / sizeof(double))) {
        errno = ENOMEM;
        return false;
    }
    // Each column's double array and then its float array grow in turn; a failed realloc leaves
    // that old block in place, so the caller's pointers stay valid.
    for (int32_t k = 0; k < ncols; k++) {
        if (dcols) {
            void* p = std::realloc(dcols[k], (size_t)capacity * sizeof(double));
            if (!p)
                return false;
            dcols[k] = static_cast<double*>(p);
        }
        if (fcols) {
            void* p = std::realloc(fcols[k], (size_t)capacity * sizeof(float));
            if (!p)
                return false;
            fcols[k] = static_cast<float*>(p);
        }
    }
    return true;
}

int64_t read_columns(double** dcols, float** fcols, int64_t* capacity,
                     int64_t start, int64_t max, int64_t spare, int no_refs,
                     const zrv_header* hdr, FILE* fp)
{
    int32_t ncols = hdr->ncols;
    if (ncols < 1 || ncols > ORDER_MAX) {
        errno = EDOM;
        return 0;
    }
    // A zero capacity means no column has been allocated yet, so each is set to null and the first
    // realloc acts as malloc.
    if (*capacity == 0) {
        for (int32_t k = 0; k < ncols; k++) {
            if (dcols)
                dcols[k] = nullptr;
            if (fcols)
                fcols[k] = nullptr;
        }
    }
    if (max <= 0)
        return 0;
    if (spare < 0)
        spare = 0;
    // start is clamped to [0, capacity], so records go on from at most the end of what is already
    // held.
    int64_t index = start < 0 ? 0 : start < *capacity ? start : *capacity;
    const double* refs = no_refs ? nullptr : hdr->refs;
    double record[ORDER_MAX];
    for (int64_t n = 0; n < max; n++, index++) {
        // A short or unreadable line stops the read, and the count of records stored so far is
        // returned.
        if (zrv_read_dataline(record, hdr->format, ncols, hdr->width, refs, fp) != ncols)
            return n;
        // Growth always keeps room for spare records past index. For example, with spare 10,
        // capacity 0 becomes 138, then 10 + 2·128 = 266.
        if (*capacity <= index + spare) {
            int64_t grown = *capacity <= spare ? spare + 128
                                               : spare + 2 * (*capacity - spare);
            // On failure capacity keeps its old value even if some columns already grew.
            if (!grow_columns(dcols, fcols, ncols, grown))
                return n;
            *capacity = grown;
        }
        for (int32_t k = 0; k < ncols; k++) {
            // Both arrays can be filled in one pass, the float column holding rounded copies.
            if (dcols)
                dcols[k][index] = record[k];
            if (fcols)
                fcols[k][index] = (float)record[k];
        }
    }
    return max;
}

int64_t write_columns(double* const* dcols, float* const* fcols, int64_t nrec,
                      int with_header, int no_refs, const zrv_header* hdr,
                      FILE* fp)
{
    // The header is written even when there are no records.
    if (with_header)
        zrv_write_header(hdr, fp);
    if (nrec <= 0)
        return 0;
    int32_t ncols = hdr->ncols;
    if (ncols < 1 || ncols > ORDER_MAX) {
        errno = EDOM;
        return 0;
    }
    if (!dcols && !fcols) {
        errno = EINVAL;
        return 0;
    }
    const double* refs = no_refs ? nullptr : hdr->refs;
    double record[ORDER_MAX];
    for (int64_t i = 0; i < nrec; i++) {
        for (int32_t k = 0; k < ncols; k++)
            record[k] = dcols ? dcols[k][i] : (double)fcols[k][i];
        // On a failed write, i is the number of records already written.
        if (zrv_write_dataline(record, hdr->type, hdr->format, ncols, hdr->width,
                               refs, fp) != ncols)
            return i;
    }
    return nrec;
}
