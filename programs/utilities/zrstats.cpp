// ZRstats: summarises one data file as "name = value" lines: the file's kind,
// constants and times, and per column the minimum and maximum with their
// times, the mean and the standard deviation, from one pass over the records.
#include "datafiles/datafiles.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unistd.h>

// Running statistics of one column. The spread is gathered as the mean and
// the sum of squared deviations from it (Welford's update), which stays
// accurate when the spread is tiny beside the values themselves, as for a
// nearly constant semi-major axis; sum of squares minus squared mean would
// cancel to noise there.
struct column_stats {
    double min, tmin, max, tmax;
    double sum;
    double mean_run, dev2;  // running mean and sum of squared deviations
};

static const char* const kind_names[] = {"Save", "Energy", "Output", "State"};
static const char* const format_names[] = {"Text", "Float", "Double", "SmartFloat"};
static const char* const coord_names[] = {"Barycentric", "Bodycentric", "Jacobi"};
static const char* const energy_names[] = {"Time", "dE/E", "dL1/L", "dL2/L", "dL3/L"};
static const char* const column_names[COL_CODES] = {
    "Time", "x1", "x2", "x3", "v1", "v2", "v3", "SemiMajorAxis", "Eccentricity",
    "Inclination", "LongAscendNode", "ArgPeriapse", "LongPeriapse",
    "TimePeriapse", "PeriDistance", "MeanAnomaly", "TrueAnomaly",
    "MeanLongitude", "TrueLongitude", "MeanLatitude", "TrueLatitude", "Mass",
    "EncRadius", "CaptRadius", "IdTag", "JacIndex"};

// The option texts of the usage.
static const char* const OPTIONS[] = {
    "  -h\t     Display this help message and exit.\n",
    "  -o FILE    Write output to FILE instead of stdout.\n",
    "  -s\t     Summarize header data only (skip column statistics).\n",
    "  -v\t     Display program version information and exit.\n",
    nullptr};

// The command line.
static const util_command COMMAND = {"ZRstats utility", "$Revision: 1.10 $",
                                     "\nUsage:  %s [options] [input]\n\n",
                                     OPTIONS, "ho:sv", false};

static void put_name(FILE* out, const char* name, const char* value)
{
    std::fprintf(out, "%-6s =  %s\n", name, value);
}

static void put_number(FILE* out, const char* name, double value)
{
    std::fprintf(out, "%-6s = % .15g\n", name, value);
}

// "<name><k>" with the column number counting from 1.
static void put_column_number(FILE* out, const char* name, int32_t k, double value)
{
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "%s%d", name, (int)k + 1);
    put_number(out, numbered, value);
}

// The data<k> line: the column's name, or the number 0 when it has none.
static void put_column_name(FILE* out, const zrv_header* hdr, int32_t k)
{
    const char* name = nullptr;
    if (hdr->type == ZRV_ENERGY) {
        int32_t index = hdr->ncols == 5 ? k : k + 1;  // no time column in 4
        if (index < 5)
            name = energy_names[index];
    } else if (hdr->cols[k] >= 0 && hdr->cols[k] < COL_CODES) {
        name = column_names[hdr->cols[k]];
    }
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "data%d", (int)k + 1);
    if (name)
        put_name(out, numbered, name);
    else
        put_number(out, numbered, 0.0);
}

// The names of all columns, after an empty line.
static void put_column_names(FILE* out, const zrv_header* hdr)
{
    std::fputc('\n', out);
    for (int32_t k = 0; k < hdr->ncols; k++)
        put_column_name(out, hdr, k);
}

static void add_value(column_stats* s, double v, double t, int64_t nrec)
{
    s->sum += v;
    if (v < s->min) {
        s->min = v;
        s->tmin = t;
    }
    if (v > s->max) {
        s->max = v;
        s->tmax = t;
    }
    double delta = v - s->mean_run;
    s->mean_run += delta / (double)nrec;
    s->dev2 += delta * (v - s->mean_run);
}

// Reads every record and writes the time lines and the column statistics.
static void summarise_records(const zrv_header* hdr, FILE* in, const char* in_name,
                              FILE* out)
{
    column_stats stats[ORDER_MAX];
    for (column_stats& s : stats)
        s = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, 0.0, 0.0, 0.0};
    int32_t ncols = hdr->ncols;
    double step = hdr->h * hdr->interval;
    int64_t nrec = 0;
    double row[ORDER_MAX];
    errno = 0;
    while (zrv_read_dataline(row, hdr->format, ncols, hdr->width, hdr->refs, in) ==
           ncols) {
        double t = hdr->t0 + (double)nrec * hdr->h * hdr->interval;
        nrec++;
        for (int32_t k = 0; k < ncols; k++)
            add_value(&stats[k], row[k], t, nrec);
    }
    util_check_read_end(in, in_name);
    if (nrec == 0) {
        // Nothing to take statistics of: no final time, no minima or means.
        std::fprintf(stderr, "Warning: %s has no records.\n", in_name);
        put_number(out, "tinit", hdr->t0);
        put_number(out, "dt", step);
        put_number(out, "ncol", ncols);
        put_number(out, "nrec", 0.0);
        put_column_names(out, hdr);
        return;
    }

    put_number(out, "tinit", hdr->t0);
    put_number(out, "tfinal", hdr->t0 + (double)(nrec - 1) * hdr->h * hdr->interval);
    put_number(out, "dt", step);
    put_number(out, "ncol", ncols);
    put_number(out, "nrec", (double)nrec);
    for (int32_t k = 0; k < ncols; k++) {
        const column_stats& s = stats[k];
        double mean = s.sum / (double)nrec;
        double variance = nrec > 0 ? s.dev2 / (double)nrec : 0.0;
        std::fputc('\n', out);
        put_column_name(out, hdr, k);
        put_column_number(out, "tmin", k, s.tmin);
        put_column_number(out, " min", k, s.min);
        put_column_number(out, "mean", k, mean);
        put_column_number(out, " max", k, s.max);
        put_column_number(out, "tmax", k, s.tmax);
        put_column_number(out, "sdev", k, variance > 0.0 ? std::sqrt(variance) : 0.0);
    }
}

int main(int argc, char** argv)
{
    const char* out_name = "-";
    bool header_only = false;
    int opt;
    while ((opt = util_next_option(&COMMAND, argc, argv)) != -1) {
        switch (opt) {
        case 'o':
            out_name = optarg;
            break;
        case 's':
            header_only = true;
            break;
        default:
            util_usage(&COMMAND, argv[0]);
        }
    }
    if (argc - optind > 1)
        util_usage(&COMMAND, argv[0]);
    const char* in_name = optind < argc ? argv[optind] : "-";

    FILE* in = open_datafile(in_name, "r");
    zrv_header hdr;
    int rc = zrv_read_header(&hdr, in);
    if (rc != 0)
        util_fail(rc, nullptr, "read_header", in_name);
    util_refuse_overwrite(out_name, &in, 1, "zrstats");
    FILE* out = util_open_output(out_name);

    put_name(out, "class", kind_names[hdr.type]);
    put_name(out, "format", format_names[hdr.format]);
    put_name(out, "coord", coord_names[hdr.coord]);
    put_number(out, "G", hdr.G);
    put_number(out, "c", hdr.c);
    put_number(out, "M", hdr.m0);
    if (hdr.type != ZRV_SAVE) {
        if (header_only) {
            put_number(out, "tinit", hdr.t0);
            put_number(out, "dt", hdr.h * hdr.interval);
            put_number(out, "ncol", hdr.ncols);
            put_column_names(out, &hdr);
        } else {
            summarise_records(&hdr, in, in_name, out);
        }
    }
    util_close(in, in_name);
    util_close_output(out, out_name);
    return 0;
}
