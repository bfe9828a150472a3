// ZRarith: combines two data files record by record and column by column
// with one of the four arithmetic operations, for example to difference two
// runs. The result has the first file's header, its references combined the
// same way.
#include "datafiles/datafiles.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <unistd.h>

enum operation { OP_NONE, OP_ADD, OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE };

// The option texts of the usage.
static const char* const OPTIONS[] = {
    "  -a\t     Add      the two files: result = file1 + file2.\n",
    "  -d\t     Divide   the two files: result = file1 / file2.\n",
    "  -h\t     Display this help message and exit.\n",
    "  -m\t     Multiply the two files: result = file1 * file2.\n",
    "  -s\t     Subtract the two files: result = file1 - file2.\n",
    "  -v\t     Display program version information and exit.\n",
    nullptr};

// The command line.
static const util_command COMMAND = {"ZRarith utility", "$Revision: 1.8 $",
                                     "\nUsage:  %s option file1 file2 [result]\n\n",
                                     OPTIONS, "adhmsv", false};

// A zero divisor, of either sign, gives 0.0. Without an operation every
// value is the largest double.
static double combine(operation op, double a, double b)
{
    switch (op) {
    case OP_ADD:
        return a + b;
    case OP_SUBTRACT:
        return a - b;
    case OP_MULTIPLY:
        return a * b;
    case OP_DIVIDE:
        return b == 0.0 ? 0.0 : a / b;
    case OP_NONE:
        break;
    }
    return DBL_MAX;
}

// Combines n values; with one stream for both operands a difference is 0.0
// without computing (so also for infinities and NaN).
static void combine_row(operation op, bool one_stream, const double* a,
                        const double* b, double* result, int32_t n)
{
    for (int32_t k = 0; k < n; k++)
        result[k] = one_stream && op == OP_SUBTRACT ? 0.0 : combine(op, a[k], b[k]);
}

static void read_header_or_fail(zrv_header* hdr, FILE* fp, const char* name)
{
    int rc = zrv_read_header(hdr, fp);
    if (rc != 0)
        util_fail(rc, nullptr, "read_header", name);
}

// Reads one record; false when it comes back short (a read failure before
// the end of the file ends the program).
static bool read_record(double* row, const zrv_header* hdr, FILE* fp, const char* name)
{
    errno = 0;
    if (zrv_read_dataline(row, hdr->format, hdr->ncols, hdr->width, hdr->refs, fp) ==
        hdr->ncols)
        return true;
    util_check_read_end(fp, name);
    return false;
}

int main(int argc, char** argv)
{
    operation op = OP_NONE;
    int opt;
    while ((opt = util_next_option(&COMMAND, argc, argv)) != -1) {
        operation chosen = OP_NONE;
        switch (opt) {
        case 'a':
            chosen = OP_ADD;
            break;
        case 'd':
            chosen = OP_DIVIDE;
            break;
        case 'm':
            chosen = OP_MULTIPLY;
            break;
        case 's':
            chosen = OP_SUBTRACT;
            break;
        default:
            util_usage(&COMMAND, argv[0]);
        }
        if (op != OP_NONE)
            util_usage(&COMMAND, argv[0]);
        op = chosen;
    }
    int nfiles = argc - optind;
    // Without an operation there is no result to write.
    if (nfiles < 2 || nfiles > 3)
        util_usage(&COMMAND, argv[0]);
    const char* name1 = argv[optind];
    const char* name2 = argv[optind + 1];
    const char* out_name = nfiles == 3 ? argv[optind + 2] : "-";

    FILE* fp1 = open_datafile(name1, "r");
    bool one_stream = std::strcmp(name1, name2) == 0;
    FILE* fp2 = one_stream ? fp1 : open_datafile(name2, "r");
    zrv_header hdr1, hdr2;
    read_header_or_fail(&hdr1, fp1, name1);
    if (one_stream)
        hdr2 = hdr1;
    else
        read_header_or_fail(&hdr2, fp2, name2);
    if (hdr1.ncols != hdr2.ncols)
        util_fail(EINVAL, "Column count mismatch", nullptr, "zrarith");

    zrv_header out_hdr = hdr1;
    combine_row(op, one_stream, hdr1.refs, hdr2.refs, out_hdr.refs, hdr1.ncols);
    FILE* const inputs[] = {fp1, fp2};
    util_refuse_overwrite(out_name, inputs, 2, "zrarith");
    FILE* out = util_open_output(out_name);
    int rc = zrv_write_header(&out_hdr, out);
    if (rc != 0)
        util_fail(rc, nullptr, "write_header", out_name);

    double a[ORDER_MAX], b[ORDER_MAX], result[ORDER_MAX];
    while (read_record(a, &hdr1, fp1, name1)) {
        if (one_stream)
            std::memcpy(b, a, sizeof a);
        else if (!read_record(b, &hdr2, fp2, name2))
            break;
        combine_row(op, one_stream, a, b, result, out_hdr.ncols);
        if (zrv_write_dataline(result, out_hdr.type, out_hdr.format, out_hdr.ncols,
                               out_hdr.width, out_hdr.refs, out) != out_hdr.ncols)
            util_fail(errno, nullptr, "write_dataline", out_name);
    }

    util_close_output(out, out_name);
    util_close(fp1, name1);
    if (!one_stream)
        util_close(fp2, name2);
    return 0;
}
