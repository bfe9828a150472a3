// ZRconvert's conversion: copies a data file record by record into another
// form, keeping the selected columns of the records in a time window,
// thinned and rescaled, with an added time column or one file per column.
// Only the headers and one record are held in memory.
#include "programs/zrconvert/zrconvert.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cmath>
#include <string>

// Where the records go: one stream, or with a -p pattern one file per column.
struct convert_output {
    FILE* out;
    const char* out_name;
    const char* pattern;
    FILE* in;            // the input, which no column file may replace
    int32_t nfiles;      // column files opened
    FILE* col_fp[ORDER_MAX];
    std::string col_name[ORDER_MAX];
    bool started;        // headers written
};

static void write_headers(convert_output* o, const zrv_header* oh)
{
    o->started = true;
    if (!o->pattern) {
        int rc = zrv_write_header(oh, o->out);
        if (rc != 0)
            util_fail(rc, nullptr, "write_header", o->out_name);
        return;
    }
    // Every name is checked before any file is created, so that a refusal
    // leaves nothing behind.
    for (int32_t k = 0; k < oh->ncols; k++) {
        char name[PATTERN_NAME_MAX + 1];
        column_file_name(name, sizeof name, o->pattern, k + 1);
        o->col_name[k] = name;
        util_refuse_overwrite(name, &o->in, 1, "convert");
    }
    const char* names[ORDER_MAX];
    for (int32_t k = 0; k < oh->ncols; k++)
        names[k] = o->col_name[k].c_str();
    util_refuse_shared_outputs(names, oh->ncols, "convert");
    for (int32_t k = 0; k < oh->ncols; k++) {
        const char* name = o->col_name[k].c_str();
        o->col_fp[k] = util_open_output(name);
        o->nfiles = k + 1;
        zrv_header one = *oh;
        one.ncols = 1;
        one.cols[0] = oh->cols[k];
        one.refs[0] = oh->refs[k];
        int rc = zrv_write_header(&one, o->col_fp[k]);
        if (rc != 0)
            util_fail(rc, nullptr, "write_header", name);
    }
}

static void write_record(convert_output* o, const zrv_header* oh, const double* row)
{
    if (!o->pattern) {
        if (zrv_write_dataline(row, oh->type, oh->format, oh->ncols, oh->width, oh->refs,
                               o->out) != oh->ncols)
            util_fail(errno, nullptr, "write_dataline", o->out_name);
        return;
    }
    for (int32_t k = 0; k < oh->ncols; k++)
        if (zrv_write_dataline(&row[k], oh->type, oh->format, 1, oh->width, &oh->refs[k],
                               o->col_fp[k]) != 1)
            util_fail(errno, nullptr, "write_dataline", o->col_name[k].c_str());
}

// The column files take their names only once every one of them is whole.
static void close_outputs(convert_output* o)
{
    if (!o->pattern) {
        util_close_output(o->out, o->out_name);
        return;
    }
    const char* names[ORDER_MAX];
    for (int32_t k = 0; k < o->nfiles; k++)
        names[k] = o->col_name[k].c_str();
    util_close_outputs(o->col_fp, names, o->nfiles);
}

// SmartFloat references for an input that has none, from its first record:
// the slowly varying elements keep their first value, the time columns take
// the record's time, and every other column is stored as it is.
static void first_record_refs(zrv_header* oh, const zrv_header* ih, const double* row,
                              double t, const int32_t* keep, int32_t addcol,
                              const unit_factors* units)
{
    double scaled[ORDER_MAX];
    for (int32_t k = 0; k < ih->ncols; k++)
        scaled[k] = row[k];
    scale_units(scaled, ih->type, ih->cols, ih->ncols, units);
    for (int32_t k = 0; k < oh->ncols; k++) {
        if (k < addcol) {
            oh->refs[k] = t;
            continue;
        }
        double value = scaled[keep[k - addcol]];
        switch (oh->cols[k]) {
        case COL_SEMIMAJORAXIS:
        case COL_PERIDISTANCE:
        case COL_ECCENTRICITY:
        case COL_INCLINATION:
        case COL_TIMEPERIAPSE:
            oh->refs[k] = value;
            break;
        case COL_TIME:
            oh->refs[k] = t;
            break;
        default:
            oh->refs[k] = 0.0;
        }
    }
}

// The output header's t0 moved onto the first output time in the window,
// for an output that holds no record to take it from.
static void align_start(zrv_header* oh, const convert_settings* set)
{
    double step = oh->h * oh->interval;
    if (oh->t0 < set->tbegin && oh->h > 0.0 && step > 0.0)
        oh->t0 += step * std::ceil((set->tbegin - oh->t0) / step);
    else if (oh->t0 > set->tend && oh->h < 0.0 && step < 0.0)
        oh->t0 += step * std::ceil((set->tend - oh->t0) / step);
}

// Which input columns go out, in input order, and whether a time column is
// added before them.
struct column_plan {
    int32_t keep[ORDER_MAX];
    int32_t nkeep;
    int32_t addcol;
};

// The output's header and columns from the input's header and the settings;
// refusals end the program.
static void plan_columns(const zrv_header* ih, const convert_settings* set, const char* in_name,
                         const char* argv0, zrv_header* oh, column_plan* plan)
{
    if (ih->type != ZRV_ENERGY && ih->type != ZRV_OUTPUT && ih->type != ZRV_STATE)
        util_fail(EBADF, "Cannot process file type", "convert", in_name);
    int32_t format = set->format < 0 ? ih->format : set->format;
    if (format == ZRV_SMARTFLOAT && ih->type != ZRV_OUTPUT)
        util_usage(&ZRCONVERT_COMMAND, argv0);
    const unit_factors* units = &set->units;
    // Which reference is E0 and which L0 is known only for whole Energy files.
    if (ih->type == ZRV_ENERGY && ih->ncols != 4 && ih->ncols != 5 && units_rescale(units))
        util_fail(EINVAL, "Cannot rescale a partial Energy file", "convert", in_name);

    *oh = *ih;
    oh->format = format;
    if (ih->type == ZRV_ENERGY && format == ZRV_TEXT)
        oh->width = 8;
    else
        oh->width = set->prec > 0 ? set->prec : ih->width;

    // Columns kept, in input order.
    bool sel[ORDER_MAX];
    for (int32_t j = 0; j < ORDER_MAX; j++) {
        sel[j] = set->sel[j];
        if (set->sel_given && sel[j] && j >= ih->ncols)
            util_fail(EINVAL, "Selected column not in file", "convert", in_name);
    }
    // Binary Energy records have no time column.
    if (ih->type == ZRV_ENERGY && ih->format == ZRV_TEXT && ih->ncols == 5 &&
        format != ZRV_TEXT)
        sel[0] = false;
    plan->nkeep = 0;
    for (int32_t j = 0; j < ih->ncols; j++)
        if (sel[j])
            plan->keep[plan->nkeep++] = j;
    if (plan->nkeep == 0)
        util_fail(EINVAL, "No column selected", "convert", in_name);

    if (ih->type == ZRV_ENERGY)
        plan->addcol = (ih->format == ZRV_FLOAT || ih->format == ZRV_DOUBLE) &&
                       ih->ncols == 4 && format == ZRV_TEXT && plan->nkeep == 4;
    else
        plan->addcol = set->addtime;
    if (plan->addcol && plan->nkeep == ORDER_MAX)
        util_fail(EINVAL, "Cannot add column: ORDER_MAX exceeded", "convert", in_name);

    // References rescaled by the input's own columns, then selected.
    double in_refs[ORDER_MAX];
    for (int32_t j = 0; j < ORDER_MAX; j++)
        in_refs[j] = ih->refs[j];
    scale_units(in_refs, ih->type, ih->cols, ih->ncols, units);
    oh->ncols = plan->nkeep + plan->addcol;
    if (plan->addcol) {
        oh->cols[0] = COL_TIME;
        oh->refs[0] = 0.0;
    }
    for (int32_t i = 0; i < plan->nkeep; i++) {
        oh->cols[plan->addcol + i] = ih->cols[plan->keep[i]];
        oh->refs[plan->addcol + i] = in_refs[plan->keep[i]];
    }

    const double length = units->length, mass = units->mass, time = units->time;
    oh->G = ih->G * (length * length * length) / (mass * (time * time));
    oh->c = ih->c * length / time;
    oh->m0 = ih->m0 * mass;
    oh->state_time = ih->state_time * time;
    oh->t0 = ih->t0 * time;
    oh->h = ih->h * time;
    oh->interval = ih->interval * set->ratio;
}

// The records of the window, every ratio-th, rescaled and with the planned
// columns; the headers go out with the first record written (or at the end,
// for an output that gets none).
static void stream_records(FILE* in, const char* in_name, const zrv_header* ih,
                           zrv_header* oh, const column_plan* plan,
                           const convert_settings* set, convert_output* o)
{
    const unit_factors* units = &set->units;
    const double time = units->time;
    bool refs_from_record = oh->format == ZRV_SMARTFLOAT && ih->format != ZRV_SMARTFLOAT;
    double row[ORDER_MAX], out_row[ORDER_MAX];
    int64_t n = 0;
    int32_t counter = set->ratio;
    errno = 0;
    while (zrv_read_dataline(row, ih->format, ih->ncols, ih->width, ih->refs, in) == ih->ncols) {
        double t = time * (ih->t0 + (double)n * ih->h * ih->interval);
        if (n == 0 && refs_from_record)
            first_record_refs(oh, ih, row, t, plan->keep, plan->addcol, units);
        n++;
        errno = 0;
        if (t < set->tbegin || t > set->tend)
            continue;
        // The first record of the window, then every ratio-th.
        if (counter != set->ratio) {
            counter++;
            continue;
        }
        counter = 1;
        if (ih->type == ZRV_ENERGY) {
            // The relative errors have no unit; the time column has.
            for (int32_t j = 0; j < ih->ncols; j++)
                if (ih->cols[j] == COL_TIME)
                    row[j] *= time;
        } else {
            scale_units(row, ih->type, ih->cols, ih->ncols, units);
        }
        if (plan->addcol)
            out_row[0] = t;
        for (int32_t i = 0; i < plan->nkeep; i++)
            out_row[plan->addcol + i] = row[plan->keep[i]];
        // The header's start time is the time of the first record written,
        // so that the times a reader computes from it are the records' own
        // also when the window and the thinning move the first record.
        if (!o->started) {
            oh->t0 = t;
            write_headers(o, oh);
        }
        write_record(o, oh, out_row);
        errno = 0;
    }
    util_check_read_end(in, in_name);
    // An output without records still is a data file: its header.
    if (!o->started) {
        align_start(oh, set);
        write_headers(o, oh);
    }
}

void convert(FILE* in, const char* in_name, const char* out_name,
             const convert_settings* set, const char* argv0)
{
    zrv_header ih;
    int rc = zrv_read_header(&ih, in);
    if (rc != 0)
        util_fail(rc, nullptr, "read_header", in_name);
    zrv_header oh;
    column_plan plan;
    plan_columns(&ih, set, in_name, argv0, &oh, &plan);

    convert_output o = {};
    if (!set->pattern) {
        util_refuse_overwrite(out_name, &in, 1, "convert");
        o.out = util_open_output(out_name);
    }
    o.out_name = out_name;
    o.pattern = set->pattern;
    o.in = in;
    stream_records(in, in_name, &ih, &oh, &plan, set, &o);
    util_close(in, in_name);
    close_outputs(&o);
}
