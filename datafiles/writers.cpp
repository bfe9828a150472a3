// Writers of a run's data files: the body-specific output files (held open
// for the whole run or reopened for every write, cut back on a restart), the
// system state files and the energy file. Every write, flush and close on
// them is checked; a failure ends the process naming the call and the file.
#include "datafiles/writers.h"
#include "datafiles/internal.h"
#include "datafiles/quantities.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static bool class_selected(int32_t cls, const zrv_options* opts)
{
    for (int k = 0; k < 3; k++)
        if (opts->OutputTypes[k] == cls)
            return true;
    return false;
}

// A body's file follows the body: a ZWP that becomes an LWP for an
// encounter stays the ZWP the user chose and writes on through it; with the
// LWPs chosen it writes while it is one too.
bool output_selected(int32_t i, const zrv_options* opts, const zrv_system* sys)
{
    if (class_selected(i < sys->NH ? tag_HWPs : i < sys->NM ? tag_LWPs : tag_ZWPs, opts))
        return true;
    return zrv_changes_class(sys, i) && class_selected(tag_ZWPs, opts);
}

int32_t output_file_count(const zrv_options* opts, const zrv_system* sys)
{
    int32_t n = 0;
    for (int32_t i = 0; i < sys->N; i++)
        n += output_selected(i, opts, sys);
    return n;
}

void read_offset_row(double* row, const char* name, const zrv_options* opts)
{
    FILE* fp = std::fopen(name, "rb");
    if (!fp)
        zrv_fatal(errno ? errno : EIO, nullptr, "open_output", name);
    zrv_header hdr;
    int err = zrv_read_header(&hdr, fp);
    std::fclose(fp);
    if (err)
        zrv_fatal(err, nullptr, "read_header", name);
    if (hdr.ncols != opts->OutputOrder_n)
        zrv_fatal(EINVAL, "Inconsistent column count", "open_output", name);
    for (int32_t k = 0; k < hdr.ncols; k++)
        row[k] = hdr.refs[k];
}

// The header of body i's output file, whose first record is of time
// first_time; row holds its SmartFloat references (null: none yet).
static void fill_output_header(zrv_header* hdr, int32_t i, const double* row, double first_time,
                               const zrv_system* sys, const zrv_options* opts,
                               const run_files* plan)
{
    zrv_fill_header(hdr, ZRV_OUTPUT, opts->OutputData, opts->OutputCoord, 0.0, zrv_gconst(sys),
                    zrv_clight(sys), zrv_m0(sys), 0.0, nullptr, first_time, plan->h,
                    plan->output.interval, output_number(sys, i), opts->OutputDigits, row,
                    opts->OutputOrder, opts->OutputOrder_n);
}

// A body that moves between the ZWPs and the LWPs while the LWPs alone are
// chosen writes only while it is an LWP: its file may begin late and have
// gaps.
static bool writes_while_lwp(int32_t i, const zrv_options* opts, const zrv_system* sys)
{
    return zrv_changes_class(sys, i) && !class_selected(tag_ZWPs, opts);
}

bool output_may_write(int32_t i, const zrv_options* opts, const zrv_system* sys)
{
    return output_selected(i, opts, sys) ||
           (writes_while_lwp(i, opts, sys) && class_selected(tag_LWPs, opts));
}

// The column of the time in the output records, or -1.
static int32_t time_column(const zrv_options* opts)
{
    for (int32_t k = 0; k < opts->OutputOrder_n; k++)
        if (opts->OutputOrder[k] == tag_Time)
            return k;
    return -1;
}

// The end of the outputs up to a save of keep records: half an interval
// past the last of them.
static double outputs_end(const run_files* plan, int64_t keep)
{
    return plan->t0 + plan->h * plan->output.interval * ((double)keep - 0.5);
}

// Records to keep of body i's file at a restart: those of the outputs up
// to the save, keep of them in a file written at every output. A file
// written only while its body is an LWP keeps its records up to the save's
// time, found by their Time column; last_time and whole_after as
// records_until gives them.
static int64_t records_to_keep(const char* name, int32_t i, int64_t keep, const run_files* plan,
                               const zrv_options* opts, const zrv_system* sys,
                               double* last_time = nullptr, bool* whole_after = nullptr)
{
    const int32_t time_col = time_column(opts);
    if (!writes_while_lwp(i, opts, sys) || time_col < 0)
        return keep;
    return records_until(name, time_col, outputs_end(plan, keep), plan->h < 0 ? -1.0 : 1.0,
                         opts->OutputHeader != 0, ZRV_OUTPUT, opts->OutputData,
                         opts->OutputOrder_n, last_time, whole_after);
}

// Cuts body i's file back to its records of the outputs up to a save of
// keep records. A file written only while its body is an LWP that keeps no
// record is emptied, header and all: it begins again at the body's next
// record, as it did in the run that wrote the save.
static void cut_back_output(const char* name, int32_t i, int64_t keep, const run_files* plan,
                            const zrv_options* opts, const zrv_system* sys)
{
    const int64_t kept = records_to_keep(name, i, keep, plan, opts, sys);
    if (kept == 0 && writes_while_lwp(i, opts, sys)) {
        if (holds_records(name) && truncate(name, 0) != 0 && errno != ENOENT)
            zrv_fatal(errno ? errno : EIO, nullptr, "truncate", name);
        return;
    }
    cut_back_file(name, kept, opts->OutputHeader != 0, ZRV_OUTPUT, opts->OutputData,
                  opts->OutputOrder_n);
}

// Whether the stream is a regular file without a byte yet.
static bool starts_empty(FILE* fp)
{
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool output_files_exist(char* name_buffer, const run_files* plan, const zrv_options* opts,
                        const zrv_system* sys)
{
    struct stat st;
    for (int32_t i = 0; i < sys->N; i++)
        if (output_selected(i, opts, sys) &&
            name_taken(output_file_name(name_buffer, plan, sys, i), &st))
            return true;
    return false;
}

void check_outputs(char* name_buffer, const run_files* plan, const zrv_options* opts,
                   const zrv_system* sys, int64_t keep)
{
    for (int32_t i = 0; i < sys->N; i++) {
        if (!output_may_write(i, opts, sys))
            continue;
        const bool while_lwp = writes_while_lwp(i, opts, sys);
        const char* name = output_file_name(name_buffer, plan, sys, i);
        zrv_header expect;
        fill_output_header(&expect, i, nullptr, plan->t0, sys, opts, plan);
        int64_t kept = keep;
        if (while_lwp) {
            // A file with gaps holds its records up to the save's time and
            // whatever the first run wrote after them. A kill tears only a
            // record written after the last save, which synced every file
            // first; a torn record is known to be one of those when a whole
            // record after the save's time, or the save's own output, comes
            // just before it, and is then cut off with the rest. Otherwise
            // the records up to the save must be whole, as in any file.
            // (The header is checked first: the records are read by it.)
            check_data_file(name, 0, 0, opts->OutputHeader != 0, &expect);
            double last_time = NAN;
            bool whole_after = false;
            const int64_t until =
                records_to_keep(name, i, keep, plan, opts, sys, &last_time, &whole_after);
            const double slot = plan->h * plan->output.interval;
            const double last_output_after = outputs_end(plan, keep) - slot;
            const bool save_output_last =
                until > 0 && (plan->h < 0 ? -1.0 : 1.0) * (last_time - last_output_after) > 0.0;
            if (whole_after || save_output_last)
                kept = until;
        }
        check_data_file(name, kept, while_lwp ? 0 : keep, opts->OutputHeader != 0, &expect);
        // Records with gaps show their times only in a Time column.
        struct stat st;
        if (while_lwp && time_column(opts) < 0 && name_taken(name, &st) && st.st_size > 0)
            zrv_fatal(EINVAL,
                      "Records written only while the body is an LWP need a Time column to be "
                      "cut back",
                      "check_outputs", name);
    }
}

int open_output(FILE** streams, int32_t which, char* name_buffer, const run_files* plan,
                const zrv_options* opts, zrv_system* sys, double* offset,
                const char* restart, int64_t keep, int append)
{
    const char* mode = restart || append ? "a" : "w";
    if (which >= 0) {
        // One body's file for one write (never on a restart, which cuts
        // back all files at the start).
        if (!output_selected(which, opts, sys))
            return 0;
        const char* name = output_file_name(name_buffer, plan, sys, which);
        streams[0] = open_data_stream(name, mode);
        if (!streams[0])
            zrv_fatal(errno ? errno : EIO, nullptr, "open_output", name);
        return 0;
    }
    bool holding = streams != nullptr;
    const int32_t ncols = opts->OutputOrder_n;
    int32_t j = 0;
    for (int32_t i = 0; i < sys->N; i++) {
        // A ZWP that writes while it is an LWP has no file to open now, but
        // one written after the save, while it was an LWP, is cut back.
        const bool selected = output_selected(i, opts, sys);
        if (!selected && !(restart && output_may_write(i, opts, sys)))
            continue;
        const char* name = output_file_name(name_buffer, plan, sys, i);
        if (restart)
            cut_back_output(name, i, keep, plan, opts, sys);
        if (!selected)
            continue;
        FILE* fp = open_data_stream(name, mode);
        if (!fp && holding) {
            // Out of file descriptors: give the held ones back and open each
            // file for its own writes from here on. (Held files belong to
            // every body, so file k is body k.)
            for (int32_t k = i - 1; k >= 0; k--) {
                close_data_stream(streams[k], output_file_name(name_buffer, plan, sys, k));
                streams[k] = nullptr;
            }
            holding = false;
            name = output_file_name(name_buffer, plan, sys, i);
            fp = open_data_stream(name, mode);
        }
        if (!fp)
            zrv_fatal(errno ? errno : EIO, nullptr, "open_output", name);
        // A file not written to yet gets its references at its first output.
        if (restart && opts->OutputData == ZRV_SMARTFLOAT && offset && !starts_empty(fp))
            read_offset_row(offset + (size_t)j * ncols, name, opts);
        if (holding)
            streams[i] = fp;
        else
            close_data_stream(fp, name);
        j++;
    }
    return holding ? 1 : 0;
}

// The output state (bodycentric when the ZWPs are integrated bodycentrically,
// else barycentric) in the coordinates coord, for all N bodies.
static void convert_state(double* out, const double* in, int32_t coord,
                          const zrv_system* sys)
{
    const int N = sys->N;
    const bool bodycentric = (sys->zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC;
    if (coord == ZRV_BARYCENTRIC && bodycentric) {
        kepler_body2bary(out, in, nullptr, N);
        return;
    }
    if (coord != ZRV_BARYCENTRIC && !bodycentric)
        kepler_bary2body(out, in, nullptr, N);
    else
        std::memcpy(out, in, sizeof(double) * 3 * (size_t)N);
    if (coord == ZRV_JACOBI)
        kepler_body2jac(out, out, sys->m, sys->inv_eta, sys->imap, N);
}

// Gravitational parameter of a body's two-body orbit in the coordinates.
static double orbit_gm(int32_t i, int32_t coord, const zrv_system* sys)
{
    return coord == ZRV_JACOBI ? sys->G * (sys->m[0] + sys->eta[i]) : sys->G * sys->m[0];
}

// One record of the columns tags for body i of the converted state.
static void body_record(double* rec, const int32_t* tags, int32_t ncols,
                        bool need_elements, int32_t coord, double angle_unit,
                        double t, const double* xs, const double* vs, int32_t i,
                        const zrv_system* sys)
{
    kepler_elems elems;
    const double* xi = xs + 3 * (size_t)i;
    const double* vi = vs + 3 * (size_t)i;
    // Elements cost a Kepler-equation solve: only when a column shows them.
    if (need_elements)
        body_elements(&elems, xi, vi, t, orbit_gm(i, coord, sys), angle_unit);
    for (int32_t k = 0; k < ncols; k++)
        rec[k] = column_value(tags[k], t, xi, vi, &elems, i, sys);
}

void write_outputs(double t, const double* x, const double* v, double* offset,
                   int first, double first_time, zrv_system* sys,
                   const zrv_options* opts, const run_files* plan, char* name_buffer,
                   int held, FILE** streams)
{
    const int32_t ncols = opts->OutputOrder_n;
    const int32_t coord = opts->OutputCoord;
    const bool need_elements = columns_need_elements(opts->OutputOrder, ncols);
    const bool smart = opts->OutputData == ZRV_SMARTFLOAT && offset;
    double* xs = zrv_newvec(sys);
    double* vs = zrv_newvec(sys);
    convert_state(xs, x, coord, sys);
    convert_state(vs, v, coord, sys);

    double rec[ORDER_MAX];
    int32_t j = 0;
    for (int32_t i = 0; i < sys->N; i++) {
        if (!output_selected(i, opts, sys))
            continue;
        // Held streams are by position and move with their bodies (exchanges
        // swap them, pruning closes the gap); file numbers are not positions
        // once a body left the chosen classes.
        FILE* fp = nullptr;
        if (held)
            fp = streams[i];
        else
            open_output(&fp, i, name_buffer, plan, opts, sys, nullptr, nullptr, 0, !first);
        double* row = smart ? offset + (size_t)j * ncols : nullptr;
        // A body that comes to write later than the first output (a ZWP
        // that becomes an LWP while the LWPs alone are chosen) begins its
        // file as the first output does, at the time of its first record.
        const bool late = !first && !held && starts_empty(fp);
        if (first || late) {
            if (row)
                offset_row(row, t, xs + 3 * (size_t)i, vs + 3 * (size_t)i, i,
                           opts->OutputOrder, ncols, coord, opts->AngleUnit, sys);
            if (opts->OutputHeader) {
                zrv_header hdr;
                fill_output_header(&hdr, i, row, late ? t : first_time, sys, opts, plan);
                int err = zrv_write_header(&hdr, fp);
                if (err)
                    zrv_fatal(err, nullptr, "write_header",
                              output_file_name(name_buffer, plan, sys, i));
            }
        }
        body_record(rec, opts->OutputOrder, ncols, need_elements, coord,
                    opts->AngleUnit, t, xs, vs, i, sys);
        errno = 0;
        if (zrv_write_dataline(rec, ZRV_OUTPUT, opts->OutputData, ncols,
                               opts->OutputDigits, row, fp) != ncols)
            zrv_fatal(errno ? errno : EIO, nullptr, "write_dataline",
                      output_file_name(name_buffer, plan, sys, i));
        if (!held)
            close_data_stream(fp, output_file_name(name_buffer, plan, sys, i));
        j++;
    }
    zrv_delvec(vs, sys);
    zrv_delvec(xs, sys);
}

void write_state(double count, double t, const double* x, const double* v, zrv_system* sys,
                 const zrv_options* opts, const run_files* plan, char* name_buffer)
{
    const int32_t ncols = opts->StateOrder_n;
    const int32_t coord = opts->StateCoord;
    const bool need_elements = columns_need_elements(opts->StateOrder, ncols);
    double* xs = zrv_newvec(sys);
    double* vs = zrv_newvec(sys);
    convert_state(xs, x, coord, sys);
    convert_state(vs, v, coord, sys);

    state_file_name(name_buffer, plan, count);
    FILE* fp = open_datafile(name_buffer, "w");
    if (opts->StateHeader) {
        zrv_header hdr;
        zrv_fill_header(&hdr, ZRV_STATE, opts->StateData, coord, t, zrv_gconst(sys),
                        zrv_clight(sys), zrv_m0(sys), 0.0, nullptr, plan->t0, plan->h,
                        plan->state.interval, -1, opts->StateDigits,
                        nullptr, opts->StateOrder, ncols);
        int err = zrv_write_header(&hdr, fp);
        if (err)
            zrv_fatal(err, nullptr, "write_header", name_buffer);
    }
    double rec[ORDER_MAX];
    for (int32_t i = 0; i < sys->N; i++) {
        body_record(rec, opts->StateOrder, ncols, need_elements, coord,
                    opts->AngleUnit, t, xs, vs, i, sys);
        errno = 0;
        if (zrv_write_dataline(rec, ZRV_STATE, opts->StateData, ncols,
                               opts->StateDigits, nullptr, fp) != ncols)
            zrv_fatal(errno ? errno : EIO, nullptr, "write_dataline", name_buffer);
    }
    zrv_delvec(vs, sys);
    zrv_delvec(xs, sys);
    close_data_stream(fp, name_buffer);
}

void fill_energy_header(zrv_header* hdr, const zrv_options* opts, const run_files* plan,
                        double E0, const double* L0, double first_time)
{
    zrv_fill_header(hdr, ZRV_ENERGY, opts->EnergyData, 0, 0.0, 0.0, 0.0, 0.0, E0, L0, first_time,
                    plan->h, plan->energy.interval, 0, 0, nullptr, nullptr, 0);
}

void write_energy(double t, double E, double E0, const double* L,
                  const double* L0, int32_t format, FILE* stream, const char* name)
{
    double dE = E == E0 ? 0.0 : E0 == 0.0 ? E : (E - E0) / E0;
    double norm = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    double s = norm == 0.0 ? 1.0 : 1.0 / norm;
    double rec[5] = {t, dE, (L[0] - L0[0]) * s, (L[1] - L0[1]) * s, (L[2] - L0[2]) * s};
    // Binary records carry no time: it follows from the header.
    const bool text = format == ZRV_TEXT;
    const int32_t ncols = text ? 5 : 4;
    errno = 0;
    if (zrv_write_dataline(text ? rec : rec + 1, ZRV_ENERGY, format, ncols, 7,
                           nullptr, stream) != ncols)
        zrv_fatal(errno ? errno : EIO, nullptr, "write_dataline", name);
}
