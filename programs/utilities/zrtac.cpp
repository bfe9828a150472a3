// ZRtac: writes the records of one or more Energy or Output files in reverse
// order as one file whose header runs time backwards. Several inputs are read
// one after the other as one file (the pieces of a restarted run); all
// records are held in memory, column by column, in single or double precision.
#include "datafiles/datafiles.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

enum precision { PREC_AUTO, PREC_FLOAT, PREC_DOUBLE };

// Every record read so far, in one of the two kinds of column arrays.
struct tac_columns {
    double* dcols[ORDER_MAX];
    float* fcols[ORDER_MAX];
    int64_t capacity;  // records, common to every array
    int64_t total;     // records read
    bool in_double;
};

// Records kept free at the end of the arrays.
static const int64_t SPARE_RECORDS = 2;

// The option texts of the usage.
static const char* const OPTIONS[] = {
    "  -d\t     Force use of double (double precision) data vectors.\n",
    "  -f\t     Force use of float  (single precision) data vectors.\n",
    "  -h\t     Display this help message and exit.\n",
    "  -o FILE    Output file to FILE (instead of stdout).\n",
    "  -v\t     Display program version information and exit.\n",
    nullptr};

// The command line.
static const util_command COMMAND = {"ZRtac utility", "$Revision: 1.8 $",
                                     "\nUsage:  %s [options] [file1 [file2...]]\n\n",
                                     OPTIONS, "dfho:v", false};

// Double precision for files whose values a float would not carry: Double
// records, Text with more digits than a float keeps through a decimal round
// trip, and SmartFloat values, which are float offsets from double references.
static bool needs_double(const zrv_header* hdr)
{
    return hdr->format == ZRV_DOUBLE || hdr->format == ZRV_SMARTFLOAT ||
           (hdr->format == ZRV_TEXT && hdr->width > FLT_DIG);
}

// Reads one input file onto the end of the records held. The output may be
// one of the inputs, as it is written only once they are all read; the file
// that holds it until it is whole may not.
static void read_file(const char* name, const char* out_name, tac_columns* data,
                      zrv_header* ref, precision* prec)
{
    FILE* fp = open_datafile(name, "r");
    util_refuse_temp_overwrite(out_name, &fp, 1, "tac");
    zrv_header hdr;
    int rc = zrv_read_header(&hdr, fp);
    if (rc != 0)
        util_fail(rc, nullptr, "read_header", name);
    if (hdr.type != ZRV_ENERGY && hdr.type != ZRV_OUTPUT)
        util_fail(EINVAL, "Energy or Output file required", "read_header", name);
    if (data->total == 0)
        *ref = hdr;
    if (hdr.type != ref->type)
        util_fail(EINVAL, "File type mismatch", "tac", name);
    if (hdr.ncols != ref->ncols)
        util_fail(EINVAL, "Column count mismatch", "tac", name);
    for (int32_t k = 0; k < hdr.ncols; k++)
        if (hdr.cols[k] != ref->cols[k])
            util_fail(EINVAL, "Column type mismatch", "tac", name);

    if (*prec == PREC_AUTO) {
        *prec = needs_double(&hdr) ? PREC_DOUBLE : PREC_FLOAT;
        data->in_double = *prec == PREC_DOUBLE;
    }

    errno = 0;
    int64_t got = read_columns(data->in_double ? data->dcols : nullptr,
                               data->in_double ? nullptr : data->fcols,
                               &data->capacity, data->total, INT64_MAX,
                               SPARE_RECORDS, 0, &hdr, fp);
    data->total += got;
    if (errno == ENOMEM)
        util_fail(ENOMEM, nullptr, "realloc", name);
    // A value that cannot be read ends the program before anything is
    // written, as in the other utilities; a record cut short by the end of
    // the file leaves the whole records before it.
    util_check_read_end(fp, name);
    if (errno != 0 || !std::feof(fp))
        std::fprintf(stderr, "Warning: %s partly unread [last error: %s].\n", name,
                     std::strerror(errno));
    util_close(fp, name);
}

static void reverse_columns(tac_columns* data, int32_t ncols)
{
    for (int32_t k = 0; k < ncols; k++) {
        for (int64_t i = 0, j = data->total - 1; i < j; i++, j--) {
            if (data->in_double) {
                double t = data->dcols[k][i];
                data->dcols[k][i] = data->dcols[k][j];
                data->dcols[k][j] = t;
            } else {
                float t = data->fcols[k][i];
                data->fcols[k][i] = data->fcols[k][j];
                data->fcols[k][j] = t;
            }
        }
    }
}

int main(int argc, char** argv)
{
    const char* out_name = "-";
    precision prec = PREC_AUTO;
    int opt;
    while ((opt = util_next_option(&COMMAND, argc, argv)) != -1) {
        switch (opt) {
        case 'd':
            prec = PREC_DOUBLE;
            break;
        case 'f':
            prec = PREC_FLOAT;
            break;
        case 'o':
            out_name = optarg;
            break;
        default:
            util_usage(&COMMAND, argv[0]);
        }
    }

    tac_columns data = {};
    data.in_double = prec == PREC_DOUBLE;
    zrv_header ref;
    std::memset(&ref, 0, sizeof ref);
    static const char* const standard_input[] = {"-"};
    const char* const* names = optind < argc ? argv + optind : standard_input;
    int nnames = optind < argc ? argc - optind : 1;
    for (int i = 0; i < nnames; i++)
        read_file(names[i], out_name, &data, &ref, &prec);

    reverse_columns(&data, ref.ncols);
    // The last record read comes first and time runs backwards from it;
    // without records the start stays where it was.
    if (data.total > 0)
        ref.t0 = ref.t0 + (double)(data.total - 1) * ref.h * ref.interval;
    ref.h = -ref.h;

    // The result may replace one of the inputs: it takes the output's name
    // only once it is whole, so that a failed write never loses the input.
    FILE* out = util_open_output(out_name);
    int rc = zrv_write_header(&ref, out);
    if (rc != 0)
        util_fail(rc, nullptr, "write_header", out_name);
    int64_t written = write_columns(data.in_double ? data.dcols : nullptr,
                                    data.in_double ? nullptr : data.fcols,
                                    data.total, 0, 0, &ref, out);
    if (written < data.total)
        util_fail(errno ? errno : EIO, nullptr, "write_file", out_name);
    util_close_output(out, out_name);
    for (int32_t k = 0; k < ORDER_MAX; k++) {
        std::free(data.dcols[k]);
        std::free(data.fcols[k]);
    }
    return 0;
}
