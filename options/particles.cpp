// Particle input: the InputOrder statement and its column words, the particle
// arrays sized from the counts, and each particle line stored as a row; the
// rows come to class order (row 0 the central body, then HWPs, LWPs and ZWPs)
// at the end of each read.
#include "options/internal.h"
#include "support/support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

// Rows reserved at the first particle line when N is Automatic, and at most
// when N is given: the arrays grow by doubling as lines come, so that a count
// in the file never reserves memory that no line fills.
static const int32_t FIRST_ROWS_AUTOMATIC = 16;
static const int32_t FIRST_ROWS_MAX = 1024;

static bool is_cartesian_column(int32_t w) { return w >= tag_x1 && w <= tag_v3; }
static bool is_element_column(int32_t w)
{
    return w >= tag_SemiMajorAxis && w <= tag_TimePeriapse;
}
static bool is_size_shape(int32_t w) { return w >= tag_SemiMajorAxis && w <= tag_Eccentricity; }
static bool is_orientation(int32_t w) { return w >= tag_LongAscendNode && w <= tag_ArgPeriapse; }
static bool is_phase(int32_t w) { return w >= tag_MeanLongitude && w <= tag_TimePeriapse; }
static bool is_optional_column(int32_t w)
{
    return w == tag_CaptRadius || w == tag_EncRadius || w == tag_IdTag ||
           w == tag_JacIndex;
}

ZRV_HANDLER(InputOrder)
{
    auto refuse = [&] { values_inconsistent(tag_InputOrder, tags, values, n, file, line); };
    if (n < 7 || n > 12 || tags[n - 1] == tag_number)
        refuse();
    if (opts->InputOrder[0] != tag_unset)
        syntax_error(statement, "Multiple definition", file, line);
    bool seen[TAG_ROWS] = {};
    bool cartesian = false, elements = false, inclination = false, phase = false;
    int32_t size_shape = 0, orientation = 0, optional = 0, t = 0, mass_col = -1;
    for (int32_t k = 0; k < n; k++) {
        int32_t w = tags[k];
        if (w < tag_Mass || w > tag_JacIndex || seen[w])
            refuse();
        seen[w] = true;
        if (w == tag_Mass)
            mass_col = k;
        else if (w == tag_IdTag)
            opts->idtag_col = k;
        else if (w == tag_JacIndex)
            opts->jindex_col = k;
        if (is_optional_column(w))
            optional++;
        if ((is_cartesian_column(w) && elements) || (is_element_column(w) && cartesian))
            refuse();
        cartesian |= is_cartesian_column(w);
        elements |= is_element_column(w);
        size_shape += is_size_shape(w);
        orientation += is_orientation(w);
        inclination |= w == tag_Inclination;
        phase |= is_phase(w);
        t += (w == tag_Time || w == tag_Epoch) + 2 * (w == tag_TimePeriapse);
    }
    if ((!cartesian && !elements) || mass_col < 0)
        refuse();
    // An epoch column comes with TimePeriapse and adds one column.
    if (n != 7 + optional + (t == 3 ? 1 : 0))
        refuse();
    if (elements &&
        (size_shape != 2 || !inclination || orientation != 2 || !phase || t == 1))
        refuse();
    for (int32_t k = 0; k < n; k++)
        opts->InputOrder[k] = tags[k];
    opts->InputOrder_n = n;
    opts->cartesian = cartesian ? 1 : 0;
    opts->mass_col = mass_col;
}

// ---- Arrays ------------------------------------------------------------------

[[noreturn]] static void out_of_memory(const char* function)
{
    zrv_fatal(ENOMEM, "Insufficient memory", function, nullptr);
    std::exit(ENOMEM);  // not reached
}

// Bytes of rows × per_row × unit, or 0 when the product does not fit.
static size_t array_bytes(int64_t rows, int64_t per_row, size_t unit)
{
    if (rows <= 0 || per_row <= 0)
        return 0;
    size_t limit = (size_t)-1 / unit / (size_t)per_row;
    if ((uint64_t)rows > limit)
        return 0;
    return (size_t)rows * (size_t)per_row * unit;
}

int32_t count_beyond_int(int64_t nh, int64_t nl, int64_t nz)
{
    const int64_t sums[3] = {nh, nh + nl, nh + nl + nz};
    const int32_t keywords[3] = {tag_NHWPs, tag_NLWPs, tag_NZWPs};
    for (int k = 0; k < 3; k++)
        if (sums[k] > INT32_MAX)
            return keywords[k];
    return tag_unset;
}

// Sizes the particle arrays from the counts known at the first particle line.
static void create_arrays(zrv_options* opts, const char* file, const char* statement,
                          int32_t line)
{
    const int64_t nl = opts->NLWPs == unset_int ? 0 : opts->NLWPs;
    const int64_t nz = opts->NZWPs == unset_int ? 0 : opts->NZWPs;
    int64_t N = opts->N;
    if (opts->N == unset_int && opts->NHWPs != unset_int) {
        const int32_t beyond = count_beyond_int(opts->NHWPs, nl, nz);
        if (beyond != tag_unset)
            syntax_error_keyword(statement, "Too many particles", beyond);
        N = opts->NHWPs + nl + nz;
    } else if (opts->N == unset_int) {
        N = 0;
    }
    opts->N = (int32_t)N;
    if (opts->NHWPs == unset_int) {
        if (N >= 0 && nl >= 0 && nz >= 0) {
            // Class counts above N leave no room for HWPs.
            if (N - nl - nz < 0)
                syntax_error_keyword(statement, "Particle count(s) missing/inconsistent",
                                     tag_N);
            opts->NHWPs = (int32_t)(N - nl - nz);
        } else {
            opts->NHWPs = -1;
        }
    }
    int64_t rows;
    if (N >= 0) {
        if (N < 2 || (opts->NHWPs >= 0 && nl >= 0 && nz >= 0 &&
                      N - nz != nl + opts->NHWPs))
            syntax_error_keyword(statement, "Particle count(s) missing/inconsistent",
                                 tag_N);
        if (opts->InputOrder_n == unset_int)
            syntax_error(statement, "Input order not specified", file, line);
        rows = N < FIRST_ROWS_MAX ? N : FIRST_ROWS_MAX;
    } else {
        if (opts->InputOrder_n == unset_int)
            syntax_error(statement, "Input order not specified", file, line);
        rows = FIRST_ROWS_AUTOMATIC;
    }
    size_t data_bytes = array_bytes(rows, opts->InputOrder_n, sizeof(double));
    size_t int_bytes = array_bytes(rows, 1, sizeof(int32_t));
    if (data_bytes == 0 || int_bytes == 0)
        out_of_memory("create_arrays");
    opts->data = static_cast<double*>(std::malloc(data_bytes));
    opts->idtag = static_cast<int32_t*>(std::malloc(int_bytes));
    opts->jindex = static_cast<int32_t*>(std::malloc(int_bytes));
    opts->row_class = static_cast<int32_t*>(std::malloc(int_bytes));
    if (!opts->data || !opts->idtag || !opts->jindex || !opts->row_class)
        out_of_memory("create_arrays");
    opts->capacity = (int32_t)rows;
    opts->idtag[0] = 0;
    opts->jindex[0] = 0;
    opts->row_class[0] = 0;
}

// Grows the arrays by doubling until they hold at least rows rows.
static void ensure_rows(zrv_options* opts, int64_t rows)
{
    if (rows <= opts->capacity)
        return;
    int64_t grown = opts->capacity;
    while (grown < rows)
        grown *= 2;
    if (grown > INT32_MAX)
        grown = INT32_MAX;
    size_t data_bytes = array_bytes(grown, opts->InputOrder_n, sizeof(double));
    size_t int_bytes = array_bytes(grown, 1, sizeof(int32_t));
    if (rows > grown || data_bytes == 0 || int_bytes == 0)
        out_of_memory("add_particle");
    // Each array is taken over as soon as it has grown, so the record owns
    // every block whatever fails.
    void* p = std::realloc(opts->data, data_bytes);
    if (!p)
        out_of_memory("add_particle");
    opts->data = static_cast<double*>(p);
    p = std::realloc(opts->idtag, int_bytes);
    if (!p)
        out_of_memory("add_particle");
    opts->idtag = static_cast<int32_t*>(p);
    p = std::realloc(opts->jindex, int_bytes);
    if (!p)
        out_of_memory("add_particle");
    opts->jindex = static_cast<int32_t*>(p);
    p = std::realloc(opts->row_class, int_bytes);
    if (!p)
        out_of_memory("add_particle");
    opts->row_class = static_cast<int32_t*>(p);
    opts->capacity = (int32_t)grown;
}

// ---- Particle lines --------------------------------------------------------------

// The value of the column given by word, or nullptr when it is not a column.
static const double* column(const zrv_options* opts, const double* values, int32_t word)
{
    for (int32_t k = 0; k < opts->InputOrder_n; k++)
        if (opts->InputOrder[k] == word)
            return &values[k];
    return nullptr;
}

static bool mean_phase(const zrv_options* opts)
{
    for (int32_t k = 0; k < opts->InputOrder_n; k++) {
        int32_t w = opts->InputOrder[k];
        if (w == tag_MeanAnomaly || w == tag_MeanLongitude ||
            w == tag_MeanLatitude || w == tag_TimePeriapse)
            return true;
    }
    return false;
}

// Whether the size-and-shape columns describe an orbit: e >= 0, q > 0, a not
// 0, a > 0 for an ellipse and a < 0 for a hyperbola. A radial orbit (a with
// e = 1) must be bound and placed by a mean anomaly or a time.
static bool possible_orbit(const zrv_options* opts, const double* values)
{
    const double* a = column(opts, values, tag_SemiMajorAxis);
    const double* q = column(opts, values, tag_PeriDistance);
    const double* e = column(opts, values, tag_Eccentricity);
    if (q && !(*q > 0))
        return false;
    if (a && *a == 0)
        return false;
    if (e && !(*e >= 0))
        return false;
    if (a && e) {
        if (*e < 1)
            return *a > 0;
        if (*e > 1)
            return *a < 0;
        return *a > 0 && mean_phase(opts);
    }
    if (a && q)
        return *a < 0 || *q <= *a;
    return true;
}

// Refuses a line that could not give a finite initial state: every column
// but IdTag and JacIndex (which have reports of their own) must be finite,
// and elements must describe an orbit.
static void check_line(const zrv_options* opts, const double* values,
                       int32_t keyword, const char* statement)
{
    for (int32_t k = 0; k < opts->InputOrder_n; k++) {
        int32_t w = opts->InputOrder[k];
        if (w != tag_IdTag && w != tag_JacIndex && !std::isfinite(values[k]))
            syntax_error_keyword(statement, "Values inconsistent/incomplete", keyword);
    }
    if (!opts->cartesian && !possible_orbit(opts, values))
        syntax_error_keyword(statement, "Values inconsistent/incomplete", keyword);
}

// How many rows hold each value of an IdTag or JacIndex column: each line
// learns at once how many rows before it hold its value, whatever their
// number.
struct zrv_index_counts {
    std::unordered_map<int32_t, int32_t> rows;
};

// The counts of the values of rows 0..r-1 of index, made from them when
// there are none yet.
static zrv_index_counts* index_counts(zrv_index_counts** counts, const int32_t* index, int32_t r)
{
    if (*counts)
        return *counts;
    try {
        std::unique_ptr<zrv_index_counts> made(new zrv_index_counts);
        for (int32_t i = 0; i < r; i++)
            made->rows[index[i]]++;
        *counts = made.release();
    } catch (const std::bad_alloc&) {
        out_of_memory("add_particle");
    }
    return *counts;
}

void free_index_counts(zrv_options* opts)
{
    delete opts->idtag_counts;
    delete opts->jindex_counts;
    opts->idtag_counts = nullptr;
    opts->jindex_counts = nullptr;
}

// Stores an IdTag or JacIndex of row r (truncated toward zero), the last
// row stored, and reports the line once when a row before it holds the same
// value: a column of one value gives one report a line, not one for every
// pair of lines.
static void store_index(int32_t* index, zrv_index_counts** counts, double value, int32_t r,
                        int32_t keyword, const char* required, const char* statement)
{
    if (!(value > -1.0) || !(value < 2147483648.0))
        syntax_error_keyword(statement, required, keyword);
    int32_t v = (int32_t)value;
    zrv_index_counts* c = index_counts(counts, index, r);
    index[r] = v;
    int32_t before = 0;
    try {
        before = c->rows[v]++;
    } catch (const std::bad_alloc&) {
        out_of_memory("add_particle");
    }
    if (before > 0)
        report_in_use(statement, keyword);
}

void add_particle(zrv_options* opts, int32_t keyword, const double* values,
                  int32_t n, const char* file, const char* statement, int32_t line)
{
    int32_t* lines_field;
    int32_t count, count_keyword;
    switch (keyword) {
    case tag_HWP:
        lines_field = &opts->HWP_lines;
        count_keyword = tag_NHWPs;
        break;
    case tag_LWP:
        lines_field = &opts->LWP_lines;
        count_keyword = tag_NLWPs;
        break;
    case tag_ZWP:
        lines_field = &opts->ZWP_lines;
        count_keyword = tag_NZWPs;
        break;
    default:
        return;
    }
    const int32_t total = opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines;
    if (!opts->data)
        create_arrays(opts, file, statement, line);
    if (n != opts->InputOrder_n)
        syntax_error_keyword(statement,
                             n < opts->InputOrder_n ? "Too few values" : "Too many values",
                             keyword);
    check_line(opts, values, keyword, statement);

    count = keyword == tag_HWP ? opts->NHWPs : keyword == tag_LWP ? opts->NLWPs : opts->NZWPs;
    const int32_t k = *lines_field;
    (*lines_field)++;
    // The central body is an HWP whichever class its line is read as: its
    // line counts against N alone, never against the count of that class,
    // so that it may come before or after the lines of its class.
    const bool central = opts->M != unset_double &&
                         values[opts->mass_col] == opts->M && opts->cartesian == 1 &&
                         !opts->central_given;
    const bool class_unset = count == unset_int && !central;
    if (opts->N > 0 && total >= opts->N)
        syntax_error_keyword(statement,
                             class_unset ? "Particle count not specified" : "Too many particles",
                             class_unset ? count_keyword : keyword);
    if (class_unset)
        syntax_error_keyword(statement, "Particle count not specified", count_keyword);
    if (!central && count >= 0 && count <= k)
        syntax_error_keyword(statement, "Too many particles", keyword);
    // The last HWP place is the central body's when no line has given it.
    if (opts->HWP_lines == opts->NHWPs && !opts->central_given && !central)
        syntax_error_keyword(statement, "Too many particles", keyword);

    const size_t row_bytes = (size_t)opts->InputOrder_n * sizeof(double);
    ensure_rows(opts, (int64_t)total + 2);
    if (central) {
        std::memcpy(opts->data, values, row_bytes);
        opts->central_given = 1;
        (*lines_field)--;
        opts->HWP_lines++;
        return;
    }
    // The line goes after every row stored so far (row 0 stays the central
    // body's), with its class; arrange_particles puts the rows into class
    // order when the read ends. Inserting each line at its class's place
    // would move every later row: quadratic in the lines when a class comes
    // after the one that follows it.
    const int32_t r = opts->central_given ? total : total + 1;
    std::memcpy(opts->data + (size_t)r * opts->InputOrder_n, values, row_bytes);
    opts->row_class[r] = keyword - tag_HWP;
    if (opts->idtag_col != unset_int)
        store_index(opts->idtag, &opts->idtag_counts, values[opts->idtag_col], r, tag_IdTag,
                    "IdTag >= 0 required", statement);
    if (opts->jindex_col != unset_int)
        store_index(opts->jindex, &opts->jindex_counts, values[opts->jindex_col], r,
                    tag_JacIndex, "JacIndex >= 0 required", statement);
}

void arrange_particles(zrv_options* opts)
{
    if (!opts->data)
        return;
    // Rows 1..last hold the lines other than the central body's.
    const int32_t last =
        opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines - (opts->central_given ? 1 : 0);
    int32_t* cls = opts->row_class;
    if (std::is_sorted(cls + 1, cls + last + 1))
        return;
    // A stable partition by class: a row's place is the first row of its
    // class plus the rows of that class before it. The places overwrite the
    // classes; then each swap puts one row at its place for good.
    int32_t count[3] = {0, 0, 0};
    for (int32_t i = 1; i <= last; i++)
        count[cls[i]]++;
    const int32_t first[3] = {1, 1 + count[0], 1 + count[0] + count[1]};
    int32_t next[3] = {first[0], first[1], first[2]};
    for (int32_t i = 1; i <= last; i++)
        cls[i] = next[cls[i]]++;
    const size_t width = (size_t)opts->InputOrder_n;
    double* data = opts->data;
    for (int32_t i = 1; i <= last; i++) {
        while (cls[i] != i) {
            const int32_t j = cls[i];
            std::swap_ranges(data + i * width, data + (i + 1) * width, data + j * width);
            if (opts->idtag_col != unset_int)
                std::swap(opts->idtag[i], opts->idtag[j]);
            if (opts->jindex_col != unset_int)
                std::swap(opts->jindex[i], opts->jindex[j]);
            std::swap(cls[i], cls[j]);
        }
    }
    for (int32_t c = 0; c < 3; c++)
        std::fill(cls + first[c], cls + first[c] + count[c], c);
}

ZRV_HANDLER(HWP) { add_particle(opts, tag_HWP, values, n, file, statement, line); (void)tags; }
ZRV_HANDLER(LWP) { add_particle(opts, tag_LWP, values, n, file, statement, line); (void)tags; }
ZRV_HANDLER(ZWP) { add_particle(opts, tag_ZWP, values, n, file, statement, line); (void)tags; }
