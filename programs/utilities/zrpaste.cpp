// ZRpaste: joins data files into one, side by side (record n of the output
// holds record n of every input, columns in file order) or, with -r, one
// after the other. The output header is the first file's, with the columns of
// all inputs when pasting side by side.
#include "datafiles/datafiles.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// Most inputs: one per column of the widest record.
enum { PASTE_MAX = ORDER_MAX };

struct paste_input {
    const char* name;
    FILE* fp;
    zrv_header hdr;
};

// The option texts of the usage.
static const char* const OPTIONS[] = {
    "  -h\t     Display this help message and exit.\n",
    "  -o FILE    Write output to FILE instead of stdout.\n",
    "  -r\t     Paste rows sequentially instead of columns.\n",
    "  -v\t     Display program version information and exit.\n",
    nullptr};

// The command line.
static const util_command COMMAND = {"ZRpaste utility", "$Revision: 1.9 $",
                                     "\nUsage:  %s [options] [file1] [file2..]\n\n",
                                     OPTIONS, "ho:rv", false};

// Refuses inputs that cannot be joined the way asked.
static void check_inputs(const paste_input* in, int n, bool rows)
{
    const zrv_header& first = in[0].hdr;
    for (int i = 0; i < n; i++) {
        const zrv_header& hdr = in[i].hdr;
        if (i > 0 && hdr.type != first.type)
            util_fail(EINVAL, "File type mismatch", "paste", in[i].name);
        if (hdr.type != ZRV_ENERGY && hdr.type != ZRV_OUTPUT && hdr.type != ZRV_STATE)
            util_fail(EBADF, "Cannot process file type", "convert", in[i].name);
        if (!rows)
            continue;
        if (hdr.ncols != first.ncols)
            util_fail(EINVAL, "Column count mismatch", "paste", in[i].name);
        for (int32_t k = 0; k < hdr.ncols; k++)
            if (hdr.cols[k] != first.cols[k])
                util_fail(EINVAL, "Column type mismatch", "paste", in[i].name);
    }
}

// Side by side. A SmartFloat output keeps every input's stored offsets and
// references as they are; any other output takes the inputs' true values.
static void paste_columns(paste_input* in, int n, const zrv_header* out_hdr,
                          FILE* out, const char* out_name)
{
    bool keep_offsets = out_hdr->format == ZRV_SMARTFLOAT;
    double row[ORDER_MAX];
    for (;;) {
        bool short_record = false;
        int32_t filled = 0;
        for (int i = 0; i < n; i++) {
            const zrv_header& hdr = in[i].hdr;
            errno = 0;
            int got = zrv_read_dataline(row + filled, hdr.format, hdr.ncols, hdr.width,
                                        keep_offsets ? nullptr : hdr.refs, in[i].fp);
            if (got != hdr.ncols) {
                util_check_read_end(in[i].fp, in[i].name);
                short_record = true;
            } else {
                filled += hdr.ncols;
            }
        }
        if (short_record)
            return;
        if (zrv_write_dataline(row, out_hdr->type, out_hdr->format, out_hdr->ncols,
                               out_hdr->width, nullptr, out) != out_hdr->ncols)
            util_fail(errno, nullptr, "write_dataline", out_name);
    }
}

// One file after the other, each read with its own references.
static void paste_rows(paste_input* in, int n, const zrv_header* out_hdr, FILE* out,
                       const char* out_name)
{
    double row[ORDER_MAX];
    for (int i = 0; i < n; i++) {
        const zrv_header& hdr = in[i].hdr;
        errno = 0;
        while (zrv_read_dataline(row, hdr.format, hdr.ncols, hdr.width, hdr.refs,
                                 in[i].fp) == hdr.ncols) {
            if (zrv_write_dataline(row, out_hdr->type, out_hdr->format, out_hdr->ncols,
                                   out_hdr->width, out_hdr->refs, out) != out_hdr->ncols)
                util_fail(errno, nullptr, "write_dataline", out_name);
            errno = 0;
        }
        util_check_read_end(in[i].fp, in[i].name);
    }
}

int main(int argc, char** argv)
{
    const char* out_name = "-";
    bool rows = false;
    int opt;
    while ((opt = util_next_option(&COMMAND, argc, argv)) != -1) {
        switch (opt) {
        case 'o':
            out_name = optarg;
            break;
        case 'r':
            rows = true;
            break;
        default:
            util_usage(&COMMAND, argv[0]);
        }
    }
    int n = optind < argc ? argc - optind : 1;
    if (n > PASTE_MAX)
        util_fail(EMFILE, nullptr, nullptr, "paste");
    paste_input in[PASTE_MAX];
    int stdin_uses = 0;
    for (int i = 0; i < n; i++) {
        in[i].name = optind < argc ? argv[optind + i] : "-";
        if (ku_is_dash(in[i].name) && ++stdin_uses > 1)
            util_fail(EINVAL, "Standard input named more than once", "paste", "-");
    }
    for (int i = 0; i < n; i++) {
        in[i].fp = open_datafile(in[i].name, "r");
        int rc = zrv_read_header(&in[i].hdr, in[i].fp);
        if (rc != 0)
            util_fail(rc, nullptr, "read_header", in[i].name);
    }
    check_inputs(in, n, rows);

    zrv_header out_hdr = in[0].hdr;
    if (!rows) {
        int32_t total = 0;
        for (int i = 0; i < n; i++)
            total += in[i].hdr.ncols;
        if (total > ORDER_MAX)
            util_fail(EINVAL, "Too many columns", "paste", nullptr);
        out_hdr.ncols = 0;
        for (int i = 0; i < n; i++) {
            for (int32_t k = 0; k < in[i].hdr.ncols; k++) {
                out_hdr.cols[out_hdr.ncols] = in[i].hdr.cols[k];
                out_hdr.refs[out_hdr.ncols] = in[i].hdr.refs[k];
                out_hdr.ncols++;
            }
        }
    }

    FILE* inputs[PASTE_MAX];
    for (int i = 0; i < n; i++)
        inputs[i] = in[i].fp;
    util_refuse_overwrite(out_name, inputs, n, "paste");
    FILE* out = util_open_output(out_name);
    int rc = zrv_write_header(&out_hdr, out);
    if (rc != 0)
        util_fail(rc, nullptr, "write_header", out_name);
    if (rows)
        paste_rows(in, n, &out_hdr, out, out_name);
    else
        paste_columns(in, n, &out_hdr, out, out_name);

    for (int i = 0; i < n; i++)
        util_close(in[i].fp, in[i].name);
    util_close_output(out, out_name);
    return 0;
}
