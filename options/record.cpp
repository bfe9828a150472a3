// The options record: its blank values, the defaults and completeness checks
// applied once after the last option file, and the release of what it owns.
#include "options/options.h"
#include "options/internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// 2^52: from here on every double is a whole number.
static const double WHOLE_NUMBERS = 4503599627370496.0;

// Each field of the record starts at a sentinel (tag_unset, unset_int, unset_double, coord_unset
// or null) or at a fixed starting value, so that zrv_fill_options can tell a keyword that was
// never given from one that was. zrv_fill_options runs the integration block only when some
// particle line was read, and the output block only when Tfinal was set. Both blocks pass along
// the last missing keyword they meet, and report() then ends the process naming it.
// zrv_free_options frees every heap field and sets each pointer back to null.
void zrv_blank_options(zrv_options* opts)
{
    opts->Integrator = tag_unset;
    opts->IntegCoord = tag_unset;
    opts->IntegCoordZWPs = tag_unset;
    opts->Corrector = tag_unset;
    opts->integ = 0;
    // hopts starts at Jacobi coordinates, but complete_integration rewrites it whenever IntegCoord
    // stays unset.
    opts->hopts = ZRV_HOPT_JACOBI;
    opts->zopts = 0;
    opts->LWPsPerturbZWPs = unset_int;
    opts->FixedHWPs = unset_int;
    opts->TipToe = unset_int;
    opts->Encounters = unset_int;
    opts->PruneCollisions = unset_int;
    opts->PostNewtonian = unset_int;
    opts->Threads = unset_int;
    for (int32_t& t : opts->ThreadTiming)
        t = unset_int;
    // accuracy is the one numeric option here with a real value instead of a sentinel, so no
    // completion step ever fills it in.
    opts->accuracy = 1e-12;
    opts->StepSize = unset_double;
    opts->StepSizeZWPs = unset_double;
    opts->M = unset_double;
    opts->DeltaM = unset_double;
    opts->OblateJ2 = unset_double;
    opts->OblateJ4 = unset_double;
    opts->OblateJ6 = unset_double;
    opts->OblateRadius = unset_double;
    opts->AngleUnit = unset_double;
    opts->MassUnit = unset_double;
    opts->LengthUnit = unset_double;
    opts->TimeUnit = unset_double;
    opts->InputCoord = coord_unset;
    for (int32_t& c : opts->InputOrder)
        c = tag_unset;
    // ParticleType starts at tag_HWP rather than unset, so particle lines read before any class
    // keyword count as HWP lines.
    opts->ParticleType = tag_HWP;
    opts->InputOrder_n = unset_int;
    opts->cartesian = unset_int;
    opts->mass_col = unset_int;
    opts->N = unset_int;
    opts->NHWPs = unset_int;
    opts->NLWPs = unset_int;
    opts->NZWPs = unset_int;
    opts->HWP_lines = 0;
    opts->LWP_lines = 0;
    opts->ZWP_lines = 0;
    opts->capacity = 0;
    opts->central_given = 0;
    opts->idtag = nullptr;
    opts->idtag_col = unset_int;
    opts->jindex = nullptr;
    opts->jindex_col = unset_int;
    opts->data = nullptr;
    opts->row_class = nullptr;
    opts->idtag_counts = nullptr;
    opts->jindex_counts = nullptr;
    opts->UserInitFile = nullptr;
    opts->OutputFiles = nullptr;
    opts->StateFiles = nullptr;
    opts->SaveFiles = nullptr;
    opts->EnergyFile = nullptr;
    opts->pid_names = 0;
    opts->included = nullptr;
    opts->n_included = 0;
    for (int32_t k = 0; k < 3; k++) {
        opts->OutputTypes[k] = tag_unset;
        opts->StateTypes[k] = tag_unset;
    }
    for (int32_t k = 0; k < OPT_ORDER_MAX; k++) {
        opts->OutputOrder[k] = tag_unset;
        opts->StateOrder[k] = tag_unset;
    }
    opts->OutputOrder_n = unset_int;
    opts->StateOrder_n = unset_int;
    opts->OutputHeader = unset_int;
    opts->StateHeader = unset_int;
    opts->EnergyHeader = unset_int;
    opts->OutputDigits = unset_int;
    opts->StateDigits = unset_int;
    opts->tfinal_in_steps = unset_int;
    opts->OutputInterval_in_steps = unset_int;
    opts->StateInterval_in_steps = unset_int;
    opts->SaveInterval_in_steps = unset_int;
    opts->EnergyInterval_in_steps = unset_int;
    opts->Tinitial = unset_double;
    opts->Tfinal = unset_double;
    opts->OutputInterval = unset_double;
    opts->StateInterval = unset_double;
    opts->SaveInterval = unset_double;
    opts->SaveLimit = unset_double;
    opts->EnergyInterval = unset_double;
    opts->OutputData = unset_int;
    opts->StateData = unset_int;
    opts->EnergyData = unset_int;
    opts->OutputCoord = coord_unset;
    opts->StateCoord = coord_unset;
}

// Compares exactly against the sentinel, so a value parsed from a file counts as set unless it is
// bit-for-bit equal to unset_double.
static bool is_unset(double value) { return value == unset_double; }

// The syntax-error form with a keyword in the brackets; ends the process.
[[noreturn]] static void report(const char* message, int32_t keyword)
{
    // Exits with status 1 and names the keyword from tag_db. A caller never regains control after
    // report().
    std::fprintf(stderr, "ZRV Syntax Error: %s. [%s]\n", message,
                 tag_db[keyword].name);
    std::fflush(stderr);
    std::exit(1);
}

static void default_int(int32_t* field, int32_t value)
{
    if (*field == unset_int)
        *field = value;
}

static void default_double(double* field, double value)
{
    if (is_unset(*field))
        *field = value;
}

// Checks only the first slot. If types[0] is set, the whole triple is kept as given.
static void default_classes(int32_t* types)
{
    if (types[0] == tag_unset) {
        types[0] = tag_HWPs;
        types[1] = tag_LWPs;
        types[2] = tag_ZWPs;
    }
}

// Counts of the three classes against the lines read; the central body is
// implicit when no line gave it. Reports "Too few particles" naming the
// class that lacks lines, or N.
static void complete_counts(zrv_options* opts)
{
    // With no line for the central body, one body is counted that has no line. For example, NHWPs
    // = 3 with 1 HWP line gives 1 < 3 - 1, so HWP is short.
    int32_t implicit = opts->central_given ? 0 : 1;
    int32_t short_class = tag_unset;
    if (opts->NHWPs >= 0) {
        if (opts->HWP_lines < opts->NHWPs - implicit)
            short_class = tag_HWP;
    } else {
        // A negative NHWPs is replaced by the lines read. For example, 2 HWP lines plus the
        // implicit body give NHWPs = 3.
        opts->NHWPs = opts->HWP_lines + implicit;
    }
    if (opts->NLWPs >= 0 && opts->LWP_lines < opts->NLWPs)
        short_class = tag_LWP;
    else
        opts->NLWPs = opts->LWP_lines;
    if (opts->NZWPs >= 0 && opts->ZWP_lines < opts->NZWPs)
        short_class = tag_ZWP;
    else
        opts->NZWPs = opts->ZWP_lines;
    if (opts->N < 0) {
        // Any result other than tag_unset is reported as "Too many particles" under the keyword it
        // returns. Otherwise N becomes the sum of the three class counts.
        const int32_t beyond = count_beyond_int(opts->NHWPs, opts->NLWPs, opts->NZWPs);
        if (beyond != tag_unset)
            report("Too many particles", beyond);
        opts->N = opts->NHWPs + opts->NLWPs + opts->NZWPs;
    }
    // When a class is short, that class is named rather than N, even if N < 2 as well.
    if (opts->N < 2 || short_class != tag_unset)
        report("Too few particles", short_class != tag_unset ? short_class : tag_N);
    // A count given after lines of its class may fall short of them (the LWP
    // and ZWP counts have just been taken from their lines); N must cover
    // exactly the rows, or the system would be made from rows that were never
    // read or from bodies of the wrong class.
    if (opts->HWP_lines + implicit > opts->NHWPs)
        report("Too many particles", tag_HWP);
    // The sum is widened to 64 bits so that three large counts cannot wrap around and appear equal
    // to N.
    if ((int64_t)opts->N != (int64_t)opts->NHWPs + opts->NLWPs + opts->NZWPs)
        report("Particle count(s) missing/inconsistent", tag_N);
}

// Every stored Jacobi index must name a body: 0 <= JacIndex < N. Only rows
// that the particle input has filled are looked at.
static void check_jacobi_indices(const zrv_options* opts)
{
    if (!opts->jindex)
        return;
    // Rows are capped by capacity and by N, so the loop reads only stored rows that the counts
    // admit.
    int32_t rows = opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines +
                   (opts->central_given ? 0 : 1);
    if (rows > opts->capacity)
        rows = opts->capacity;
    if (rows > opts->N)
        rows = opts->N;
    for (int32_t k = 0; k < rows; k++) {
        if (opts->jindex[k] >= 0 && opts->jindex[k] < opts->N)
            continue;
        // The row's class follows the layout HWPs, then LWPs, then ZWPs. With NHWPs = 3 and NLWPs
        // = 2, k = 4 is reported as LWP and k = 5 as ZWP.
        int32_t keyword = tag_ZWP;
        if (k < opts->NHWPs)
            keyword = tag_HWP;
        else if (k < opts->NHWPs + opts->NLWPs)
            keyword = tag_LWP;
        report("0 <= JacIndex < N required.", keyword);
    }
}

static bool has_input_column(const zrv_options* opts, int32_t tag)
{
    // Also bounded by OPT_ORDER_MAX, so an InputOrder_n beyond the array never reads past it.
    for (int32_t k = 0; k < opts->InputOrder_n && k < OPT_ORDER_MAX; k++)
        if (opts->InputOrder[k] == tag)
            return true;
    return false;
}

// Defaults of the integration, checks of the units and the particles.
// Returns the keyword that is still missing, or tag_unset.
static int32_t complete_integration(zrv_options* opts)
{
    int32_t missing = tag_unset;
    if (opts->Integrator == tag_unset) {
        opts->Integrator = tag_Symplectic;
        opts->integ = 0;
    }
    if (opts->IntegCoord == tag_unset) {
        // The default coordinates follow the integrator, and the corrector bits already in hopts
        // are kept.
        uint32_t coords = opts->Integrator == tag_Symplectic ? ZRV_HOPT_JACOBI
                                                             : ZRV_HOPT_BODYCENTRIC;
        opts->hopts = coords | (opts->hopts & ZRV_HOPT_CORRECTOR_WORDS);
    }
    if (opts->IntegCoordZWPs == tag_unset)
        opts->zopts = 0;
    if (opts->Corrector == tag_unset)
        opts->Corrector = 2;
    default_int(&opts->LWPsPerturbZWPs, 0);
    default_int(&opts->FixedHWPs, 0);
    default_int(&opts->TipToe, 0);
    default_int(&opts->Encounters, 0);
    default_int(&opts->PruneCollisions, 0);
    if (opts->PostNewtonian == unset_int) {
        opts->PostNewtonian = 0;
    } else if (opts->PostNewtonian) {
        opts->hopts |= ZRV_HOPT_PN;
        opts->zopts |= ZRV_ZOPT_PN;
    }
    default_int(&opts->Threads, 1);
    // Only the first slot is tested. When it is unset, all four timing values are written.
    if (opts->ThreadTiming[0] == unset_int) {
        opts->ThreadTiming[0] = 3;
        opts->ThreadTiming[1] = 500;
        opts->ThreadTiming[2] = 25;
        opts->ThreadTiming[3] = 250;
    }
    if (is_unset(opts->StepSize))
        missing = tag_StepSize;
    // StepSizeZWPs copies StepSize, which may itself still be unset; in that case StepSize is
    // already reported missing.
    default_double(&opts->StepSizeZWPs, opts->StepSize);
    if (is_unset(opts->M))
        missing = tag_M;
    default_double(&opts->DeltaM, 0.0);
    // The radius is required only when some J coefficient was given. Otherwise it becomes 0, and
    // the J terms default to 0 below.
    if (is_unset(opts->OblateRadius)) {
        if (!is_unset(opts->OblateJ2) || !is_unset(opts->OblateJ4) ||
            !is_unset(opts->OblateJ6))
            missing = tag_OblateRadius;
        else
            opts->OblateRadius = 0.0;
    }
    default_double(&opts->OblateJ2, 0.0);
    default_double(&opts->OblateJ4, 0.0);
    default_double(&opts->OblateJ6, 0.0);
    if (is_unset(opts->AngleUnit))
        missing = tag_AngleUnit;
    if (is_unset(opts->MassUnit))
        missing = tag_MassUnit;
    if (is_unset(opts->LengthUnit))
        missing = tag_LengthUnit;
    if (is_unset(opts->TimeUnit))
        missing = tag_TimeUnit;
    if (opts->InputCoord == coord_unset)
        opts->InputCoord = 1;
    // Returns at once without the particle counts, and InputOrder replaces any keyword found
    // missing before it.
    if (opts->InputOrder_n == unset_int)
        return tag_InputOrder;
    complete_counts(opts);
    if (opts->Encounters && !has_input_column(opts, tag_EncRadius))
        missing = tag_EncRadius;
    // The Jacobi indices are checked only when nothing is missing, since a missing keyword is
    // reported anyway.
    if (opts->jindex_col != unset_int && missing == tag_unset)
        check_jacobi_indices(opts);
    return missing;
}

// The fields of one kind of body-wise file (output or state files).
struct file_fields {
    int32_t* header;
    const double* interval;
    const int32_t* coord;
    int32_t* digits;
    int32_t* data;
    const int32_t* order_n;
    int32_t* types;
    int32_t interval_tag, coord_tag, order_tag;
};

static int32_t complete_file_fields(const file_fields& f, int32_t missing)
{
    // Header defaults to 1, digits to 6 and data to 0. Interval, coordinates and column order have
    // no default and are required.
    default_int(f.header, 1);
    if (is_unset(*f.interval))
        missing = f.interval_tag;
    if (*f.coord == coord_unset)
        missing = f.coord_tag;
    default_int(f.digits, 6);
    default_int(f.data, 0);
    if (*f.order_n == unset_int)
        missing = f.order_tag;
    default_classes(f.types);
    return missing;
}

// Defaults and checks of the output files; only runs with a final time.
static int32_t complete_outputs(zrv_options* opts, int32_t missing)
{
    if (opts->OutputFiles)
        missing = complete_file_fields(
            {&opts->OutputHeader, &opts->OutputInterval, &opts->OutputCoord,
             &opts->OutputDigits, &opts->OutputData, &opts->OutputOrder_n,
             opts->OutputTypes, tag_OutputInterval, tag_OutputCoord,
             tag_OutputOrder},
            missing);
    if (opts->StateFiles)
        missing = complete_file_fields(
            {&opts->StateHeader, &opts->StateInterval, &opts->StateCoord,
             &opts->StateDigits, &opts->StateData, &opts->StateOrder_n,
             opts->StateTypes, tag_StateInterval, tag_StateCoord, tag_StateOrder},
            missing);
    if (opts->SaveFiles) {
        if (is_unset(opts->SaveInterval))
            missing = tag_SaveInterval;
        // SaveLimit defaults to 1e6 and is raised to at least 1. Below 2^52 it is rounded down, so
        // 2.7 becomes 2 and 0.3 becomes 1.
        default_double(&opts->SaveLimit, 1e6);
        if (opts->SaveLimit < 1.0)
            opts->SaveLimit = 1.0;
        if (std::fabs(opts->SaveLimit) < WHOLE_NUMBERS)
            opts->SaveLimit = std::floor(opts->SaveLimit);
    }
    if (opts->EnergyFile) {
        default_int(&opts->EnergyHeader, 1);
        if (is_unset(opts->EnergyInterval))
            missing = tag_EnergyInterval;
        default_int(&opts->EnergyData, 0);
    }
    return missing;
}

zrv_options* zrv_fill_options(zrv_options* opts)
{
    int32_t missing = tag_unset;
    // With no particle lines, none of the integration, unit or count checks run.
    if (opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines != 0) {
        missing = complete_integration(opts);
        default_double(&opts->Tinitial, 0.0);
    }
    if (!is_unset(opts->Tfinal))
        missing = complete_outputs(opts, missing);
    // Only the last missing keyword found is reported, even when several are missing.
    if (missing != tag_unset)
        report("Required option not defined", missing);
    // The index counts are freed only after every check has passed, since report() exits first.
    // The record is returned for chaining.
    free_index_counts(opts);
    return opts;
}

template <typename T> static void release(T** owned)
{
    // The pointer is nulled after freeing, so a later release of the same field frees nothing.
    std::free(*owned);
    *owned = nullptr;
}

void zrv_free_options(zrv_options* opts)
{
    release(&opts->data);
    release(&opts->idtag);
    release(&opts->jindex);
    release(&opts->row_class);
    free_index_counts(opts);
    release(&opts->UserInitFile);
    release(&opts->OutputFiles);
    release(&opts->StateFiles);
    release(&opts->SaveFiles);
    release(&opts->EnergyFile);
    // Each included entry is freed before the array that holds them, and the count is reset to
    // match the null array.
    for (int32_t k = 0; k < opts->n_included; k++)
        release(&opts->included[k]);
    std::free(opts->included);
    opts->included = nullptr;
    opts->n_included = 0;
}
