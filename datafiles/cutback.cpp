// Skipping the first records of a data file and cutting a file back to them,
// as a restarted run does with the files it appends to. A file is never
// extended: asking for more records than it holds leaves it as it is.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"

#include <cerrno>
#include <cstdint>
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
