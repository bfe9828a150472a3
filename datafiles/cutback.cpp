// Skipping the first records of a data file and cutting a file back to them,
// as a restarted run does with the files it appends to. A file is never
// extended: asking for more records than it holds leaves it as it is.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"
#include "support/support.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static int skip_text_records(int64_t nrec, FILE* fp)
{
    while (nrec > 0) {
        int ch = getc_unlocked(fp);
        if (ch == EOF)
            break;
        if (ch != '\n')
            continue;
        nrec--;
        ch = getc_unlocked(fp);
        if (ch == '#')
            nrec++;  // a comment line after a record belongs to that record
        else if (ch != EOF)
            ungetc(ch, fp);
    }
    return ferror(fp) ? (errno ? errno : EIO) : 0;
}

int skip_data_records(const zrv_header* hdr, int64_t nrec, FILE* fp)
{
    if (nrec < 0)
        return EINVAL;
    if (hdr->type == ZRV_SAVE)
        return EBADF;  // a save file has no records of this format
    if (nrec == 0)
        return 0;
    if (hdr->format == ZRV_TEXT)
        return skip_text_records(nrec, fp);
    if (hdr->ncols < 1 || hdr->ncols > ORDER_MAX)
        return EDOM;
    int32_t size = hdr->format == ZRV_DOUBLE ? 8 : 4;
    if (hdr->width != size)
        return ERANGE;
    int64_t record = (int64_t)size * hdr->ncols;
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

void cut_back_file(const char* name, int64_t keep, int with_header, int32_t type,
                   int32_t format, int32_t ncols)
{
    FILE* fp = std::fopen(name, "rb+");
    if (!fp) {
        if (errno == ENOENT)
            return;  // nothing was written to it yet
        zrv_error(errno, nullptr, "fopen", name);
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0)
        zrv_error(errno ? errno : EIO, nullptr, "fstat", name);
    if (st.st_size == 0) {
        std::fclose(fp);
        return;  // created, but nothing written: nothing to cut
    }
    int err;
    if (!with_header) {
        // A file without a header: the records start at the beginning, laid
        // out as the options say. Cutting a file that has a header by that
        // layout would keep the wrong records.
        zrv_header hdr;
        if (zrv_read_header(&hdr, fp) == 0)
            zrv_error(EINVAL, "Header in a file that the options write without one",
                      "cut_back_file", name);
        rewind(fp);
        zrv_header layout;
        std::memset(&layout, 0, sizeof layout);
        layout.type = type;
        layout.format = format;
        layout.ncols = ncols;
        layout.width = format == ZRV_DOUBLE ? 8 : 4;
        err = skip_data_records(&layout, keep, fp);
    } else {
        zrv_header hdr;
        err = zrv_read_header(&hdr, fp);
        if (err)
            zrv_error(err, nullptr, "read_header", name);
        err = skip_data_records(&hdr, keep, fp);
    }
    if (err)
        zrv_error(err, nullptr, "skip_records", name);
    off_t pos = ftello(fp);
    if (pos < 0)
        zrv_error(errno ? errno : EIO, nullptr, "ftello", name);
    if (pos < st.st_size && ftruncate(fileno(fp), pos) != 0)
        zrv_error(errno ? errno : EIO, nullptr, "ftruncate", name);
    if (std::fclose(fp) != 0)
        zrv_error(errno ? errno : EIO, nullptr, "fclose", name);
}
