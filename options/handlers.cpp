// The keyword handlers: each checks the shape of one statement's values,
// refuses a second statement of its keyword, converts and stores the values in
// the options record. Handlers come in families; each keyword's handler names
// its family, field and keyword id.
#include "options/internal.h"

#include <cmath>

namespace {

// One statement as its handler received it (values: words first).
struct stmt {
    int32_t keyword;
    int32_t* tags;
    double* values;
    int32_t n;
    const char* file;
    const char* copy;
    int32_t line;
};

}  // namespace

// Sizes of the unit words in the base units: radians, solar masses,
// astronomical units and days.
static double unit_size(int32_t word)
{
    switch (word) {
    case tag_deg: return 0.017453292519943295;  // pi / 180
    case tag_g: return 5.027904872039821e-34;   // 1 / solar mass in grams
    case tag_m: return 6.684587122670599e-12;   // 1 / AU in metres
    case tag_pc: return 206264.8062475004;      // AU per parsec
    case tag_s: return 1.1574074074074073e-05;  // 1 / 86400
    case tag_h: return 0.041666666666666664;    // 1 / 24
    case tag_yr: return 365.25;                 // Julian year
    default: return 1.0;                        // rad, Msun, AU, ua, d
    }
}

[[noreturn]] static void multiple(const stmt& s)
{
    syntax_error(s.copy, "Multiple definition", s.file, s.line);
}

// "Values inconsistent/incomplete"; show_values false re-prints numbers as
// "<DBL>".
[[noreturn]] static void inconsistent(const stmt& s, bool show_values)
{
    values_inconsistent(s.keyword, s.tags, show_values ? s.values : nullptr, s.n,
                        s.file, s.line);
}

static bool is_number(const stmt& s, int32_t k) { return s.tags[k] == tag_number; }

static bool is_true(int32_t word) { return word == tag_True || word == tag_Yes; }
static bool is_false(int32_t word) { return word == tag_False || word == tag_No; }

// Whether a number truncated toward zero is an int (false for NaN and the
// infinities, whose conversion would be undefined).
static bool truncates_to_int(double v)
{
    return v > -2147483649.0 && v < 2147483648.0;
}

// ---- Families ----------------------------------------------------------------

static void boolean(int32_t* field, const stmt& s)
{
    if (*field != unset_int)
        multiple(s);
    if (s.n != 1 || is_number(s, 0))
        inconsistent(s, false);
    if (is_true(s.tags[0]))
        *field = 1;
    else if (is_false(s.tags[0]))
        *field = 0;
    else
        inconsistent(s, false);
}

// A NaN is never a value of the options: a run with one would do nothing and
// still report success. Infinities stay numbers.
static void number(double* field, const stmt& s)
{
    if (*field != unset_double)
        multiple(s);
    if (s.n != 1 || !is_number(s, 0) || std::isnan(s.values[0]))
        inconsistent(s, true);
    *field = s.values[0];
}

// A time or an interval, in time units or, after the word Steps, in steps.
static void steps_number(double* field, int32_t* in_steps, const stmt& s)
{
    const int32_t skip = is_number(s, 0) ? 0 : 1;
    *in_steps = skip;
    if (*field != unset_double)
        multiple(s);
    if (s.n - skip != 1 || !is_number(s, skip) || std::isnan(s.values[skip]))
        values_inconsistent(s.keyword, s.tags + skip, s.values + skip, s.n - skip,
                            s.file, s.line);
    *field = s.values[skip];
}

// A particle count: a whole number >= 0, or Automatic (-1). The stored value
// is written back so that the echo shows it.
static void count(int32_t* field, const stmt& s)
{
    if (*field != unset_int)
        multiple(s);
    if (s.n != 1)
        inconsistent(s, true);
    if (!is_number(s, 0)) {
        *field = -1;
        return;
    }
    double v = s.values[0];
    if (!(v >= 0) || !truncates_to_int(v))
        inconsistent(s, true);
    *field = (int32_t)std::floor(v);
    s.values[0] = *field;
}

// Significant digits of text records, 1 to 20.
static void digits(int32_t* field, const stmt& s)
{
    if (*field != unset_int)
        multiple(s);
    if (s.n != 1 || !is_number(s, 0) || std::isnan(s.values[0]))
        inconsistent(s, true);
    double v = s.values[0];
    *field = v < 1 ? 1 : v > 20 ? 20 : (int32_t)v;
    s.values[0] = *field;
}

static void data_format(int32_t* field, const stmt& s)
{
    if (s.n != 1 || is_number(s, 0))
        inconsistent(s, false);
    if (*field != unset_int)
        multiple(s);
    switch (s.tags[0]) {
    case tag_Text: *field = 0; break;
    case tag_Float: *field = 1; break;
    case tag_Double: *field = 2; break;
    case tag_SmartFloat: *field = 3; break;
    default: inconsistent(s, false);
    }
}

// Up to three particle classes; a second statement adds to the first.
static void class_list(int32_t* list, const stmt& s)
{
    if (s.n > 3 || is_number(s, s.n - 1))
        inconsistent(s, false);
    for (int32_t k = 0; k < s.n; k++) {
        int32_t place = 0;
        while (place < 3 && list[place] != tag_unset) {
            if (list[place] == s.tags[k])
                multiple(s);
            place++;
        }
        if (place == 3)
            multiple(s);
        list[place] = s.tags[k];
    }
}

static void column_order(int32_t* list, int32_t* count_field, const stmt& s)
{
    if (is_number(s, s.n - 1))
        inconsistent(s, true);
    if (list[0] != tag_unset)
        multiple(s);
    if (s.n > OPT_ORDER_MAX)
        syntax_error(s.copy, "Too many tags", s.file, s.line);
    for (int32_t k = 0; k < s.n; k++)
        list[k] = s.tags[k];
    *count_field = s.n;
}

// ORs the bits of the statement's coordinate words into *word.
static void parse_coords(uint32_t* word, const stmt& s, bool show_values)
{
    if (s.n > 4 || is_number(s, s.n - 1))
        inconsistent(s, show_values);
    bool system = false, modified = false, regularized = false;
    bool splitting = false, order = false;
    int32_t system_word = tag_unset;
    for (int32_t k = 0; k < s.n; k++) {
        bool* group;
        uint32_t bits = 0;
        switch (s.tags[k]) {
        case tag_Jacobi: group = &system; bits = ZRV_HOPT_JACOBI; break;
        case tag_Bodycentric: group = &system; bits = ZRV_HOPT_BODYCENTRIC; break;
        case tag_Barycentric: group = &system; break;
        case tag_Modified: group = &modified; bits = ZRV_HOPT_MODIFIED; break;
        case tag_Regularized: group = &regularized; bits = ZRV_ZOPT_REGULARISED; break;
        case tag_Kick_Drift: group = &splitting; break;
        case tag_Drift_Kick: group = &splitting; bits = ZRV_HOPT_DRIFT_KICK; break;
        case tag_Shift_Drift: group = &splitting; bits = ZRV_HOPT_SHIFT_DRIFT; break;
        case tag_Order2: group = &order; break;
        case tag_Order4: group = &order; bits = ZRV_HOPT_ORDER4; break;
        default: inconsistent(s, show_values);
        }
        if (*group)
            inconsistent(s, show_values);
        *group = true;
        if (group == &system)
            system_word = s.tags[k];
        *word |= bits;
    }
    if (!system)
        syntax_error(s.copy, "Coordinate system not defined", s.file, s.line);
    // The modified scheme works about the central body; the regularised ZWP
    // steps about the barycentre.
    if ((modified && regularized) || (modified && system_word != tag_Bodycentric) ||
        (regularized && system_word != tag_Barycentric))
        inconsistent(s, show_values);
}

// InputCoord, OutputCoord, StateCoord: one coordinate system.
static void coordinate_system(int32_t* field, const stmt& s)
{
    if (*field != coord_unset)
        multiple(s);
    if (s.n > 1)
        inconsistent(s, true);
    uint32_t word = 0;
    parse_coords(&word, s, true);
    if (word > 2)
        inconsistent(s, true);
    *field = (int32_t)word;
}

// IntegCoord, IntegCoordZWPs: the coordinate bits of an options word, which
// keeps the bits of a Corrector statement (its kind and Reverse).
static void integration_coords(int32_t* marker, uint32_t* word, const stmt& s)
{
    if (*marker != tag_unset)
        multiple(s);
    *marker = s.keyword;
    *word &= ZRV_HOPT_CORRECTOR_WORDS;
    parse_coords(word, s, false);
}

// A unit: its word (with any prefix factor in its value) and factors; the
// size in the base unit must be a positive finite number, since G, c and the
// mass unit are derived from it.
static void unit_factor(double* field, const stmt& s)
{
    if (*field != unset_double)
        multiple(s);
    if (is_number(s, 0) || (s.n > 1 && !is_number(s, 1)))
        inconsistent(s, true);
    double size = s.values[0];
    for (int32_t k = 1; k < s.n; k++)
        size *= s.values[k];
    size *= unit_size(s.tags[0]);
    if (!(size > 0) || !std::isfinite(size))
        inconsistent(s, true);
    *field = size;
}

// ---- Handlers with their own rules --------------------------------------------

#define STMT(keyword) stmt{keyword, tags, values, n, file, statement, line}

ZRV_HANDLER(Integrator)
{
    const stmt s = STMT(tag_Integrator);
    if (opts->Integrator != tag_unset)
        multiple(s);
    if (n > 2 || is_number(s, 0))
        inconsistent(s, true);
    const int32_t word = tags[0];
    if (n == 2 && (!is_number(s, 1) || word == tag_Symplectic))
        inconsistent(s, true);
    switch (word) {
    case tag_Symplectic: opts->integ = 0; break;
    case tag_Bulirsch_Stoer: opts->integ = 1; break;
    case tag_Runge_Kutta: opts->integ = 2; break;
    default: inconsistent(s, true);
    }
    opts->Integrator = word;
    if (n == 2) {
        if (!(values[1] > 0))
            inconsistent(s, true);  // an accuracy of 0 or less is never met
        opts->accuracy = values[1];
    }
}

ZRV_HANDLER(Corrector)
{
    const stmt s = STMT(tag_Corrector);
    if (opts->Corrector != tag_unset)
        multiple(s);
    opts->Corrector = tag_Corrector;
    if (n > 2 || is_number(s, 0))
        inconsistent(s, true);
    uint32_t bits = 0;
    int32_t kinds = 0, reverses = 0;
    for (int32_t k = 0; k < n; k++) {
        switch (tags[k]) {
        case tag_True:
        case tag_Yes: bits |= ZRV_HOPT_CORR2 | ZRV_HOPT_CORR4 | ZRV_HOPT_CORR6; kinds++; break;
        case tag_False:
        case tag_No: kinds++; break;
        case tag_Order2: bits |= ZRV_HOPT_CORR2; kinds++; break;
        case tag_Order4: bits |= ZRV_HOPT_CORR4; kinds++; break;
        case tag_Order6: bits |= ZRV_HOPT_CORR6; kinds++; break;
        case tag_Reverse: bits |= ZRV_HOPT_REVERSE; reverses++; break;
        default: inconsistent(s, false);  // a number after the word
        }
    }
    if (kinds > 1 || reverses > 1)
        inconsistent(s, false);
    opts->hopts |= bits;
    opts->zopts |= bits;
}

// Threads and ThreadTiming are kept and handed on; the integration runs on
// one thread whatever they say.
ZRV_HANDLER(Threads)
{
    const stmt s = STMT(tag_Threads);
    if (opts->Threads != unset_int)
        multiple(s);
    if (n != 1)
        inconsistent(s, true);
    if (is_number(s, 0)) {
        if (!truncates_to_int(values[0]))
            inconsistent(s, true);
        opts->Threads = (int32_t)values[0];
    } else {
        opts->Threads = is_false(tags[0]) ? 1 : 0;
    }
}

ZRV_HANDLER(ThreadTiming)
{
    const stmt s = STMT(tag_ThreadTiming);
    if (opts->ThreadTiming[0] != unset_int)
        multiple(s);
    if (n != 4)
        inconsistent(s, true);
    for (int32_t k = 0; k < 4; k++)
        if (!is_number(s, k) || !truncates_to_int(values[k]))
            inconsistent(s, true);
    for (int32_t k = 0; k < 4; k++)
        opts->ThreadTiming[k] = (int32_t)values[k];
}

// Chooses the class of the particle lines without a name that follow.
ZRV_HANDLER(ParticleType)
{
    const stmt s = STMT(tag_ParticleType);
    bool seen[3] = {false, false, false};
    for (int32_t k = 0; k < n; k++) {
        int32_t c = tags[k] - tag_HWPs;
        if (c < 0 || c > 2 || seen[c])
            inconsistent(s, true);
        seen[c] = true;
        opts->ParticleType = tag_HWP + c;
    }
}

ZRV_HANDLER(read_by_reader)
{
    (void)opts, (void)tags, (void)values, (void)n, (void)file, (void)statement,
        (void)line;
}

// ---- The keywords of each family -------------------------------------------------

ZRV_HANDLER(IntegCoord) { integration_coords(&opts->IntegCoord, &opts->hopts, STMT(tag_IntegCoord)); }
ZRV_HANDLER(IntegCoordZWPs) { integration_coords(&opts->IntegCoordZWPs, &opts->zopts, STMT(tag_IntegCoordZWPs)); }

ZRV_HANDLER(TipToe) { boolean(&opts->TipToe, STMT(tag_TipToe)); }
ZRV_HANDLER(Encounters) { boolean(&opts->Encounters, STMT(tag_Encounters)); }
ZRV_HANDLER(PruneCollisions) { boolean(&opts->PruneCollisions, STMT(tag_PruneCollisions)); }
ZRV_HANDLER(PostNewtonian) { boolean(&opts->PostNewtonian, STMT(tag_PostNewtonian)); }
ZRV_HANDLER(LWPsPerturbZWPs) { boolean(&opts->LWPsPerturbZWPs, STMT(tag_LWPsPerturbZWPs)); }
ZRV_HANDLER(FixedHWPs) { boolean(&opts->FixedHWPs, STMT(tag_FixedHWPs)); }
ZRV_HANDLER(OutputHeader) { boolean(&opts->OutputHeader, STMT(tag_OutputHeader)); }
ZRV_HANDLER(StateHeader) { boolean(&opts->StateHeader, STMT(tag_StateHeader)); }
ZRV_HANDLER(EnergyHeader) { boolean(&opts->EnergyHeader, STMT(tag_EnergyHeader)); }

ZRV_HANDLER(StepSize) { number(&opts->StepSize, STMT(tag_StepSize)); }
ZRV_HANDLER(StepSizeZWPs) { number(&opts->StepSizeZWPs, STMT(tag_StepSizeZWPs)); }
ZRV_HANDLER(M) { number(&opts->M, STMT(tag_M)); }
ZRV_HANDLER(DeltaM) { number(&opts->DeltaM, STMT(tag_DeltaM)); }
ZRV_HANDLER(OblateJ2) { number(&opts->OblateJ2, STMT(tag_OblateJ2)); }
ZRV_HANDLER(OblateJ4) { number(&opts->OblateJ4, STMT(tag_OblateJ4)); }
ZRV_HANDLER(OblateJ6) { number(&opts->OblateJ6, STMT(tag_OblateJ6)); }
ZRV_HANDLER(OblateRadius) { number(&opts->OblateRadius, STMT(tag_OblateRadius)); }
ZRV_HANDLER(Tinitial) { number(&opts->Tinitial, STMT(tag_Tinitial)); }
ZRV_HANDLER(SaveLimit) { number(&opts->SaveLimit, STMT(tag_SaveLimit)); }

ZRV_HANDLER(Tfinal) { steps_number(&opts->Tfinal, &opts->tfinal_in_steps, STMT(tag_Tfinal)); }
ZRV_HANDLER(OutputInterval) { steps_number(&opts->OutputInterval, &opts->OutputInterval_in_steps, STMT(tag_OutputInterval)); }
ZRV_HANDLER(StateInterval) { steps_number(&opts->StateInterval, &opts->StateInterval_in_steps, STMT(tag_StateInterval)); }
ZRV_HANDLER(SaveInterval) { steps_number(&opts->SaveInterval, &opts->SaveInterval_in_steps, STMT(tag_SaveInterval)); }
ZRV_HANDLER(EnergyInterval) { steps_number(&opts->EnergyInterval, &opts->EnergyInterval_in_steps, STMT(tag_EnergyInterval)); }

ZRV_HANDLER(N) { count(&opts->N, STMT(tag_N)); }
ZRV_HANDLER(NHWPs) { count(&opts->NHWPs, STMT(tag_NHWPs)); }
ZRV_HANDLER(NLWPs) { count(&opts->NLWPs, STMT(tag_NLWPs)); }
ZRV_HANDLER(NZWPs) { count(&opts->NZWPs, STMT(tag_NZWPs)); }

ZRV_HANDLER(OutputDigits) { digits(&opts->OutputDigits, STMT(tag_OutputDigits)); }
ZRV_HANDLER(StateDigits) { digits(&opts->StateDigits, STMT(tag_StateDigits)); }

ZRV_HANDLER(OutputData) { data_format(&opts->OutputData, STMT(tag_OutputData)); }
ZRV_HANDLER(StateData) { data_format(&opts->StateData, STMT(tag_StateData)); }
ZRV_HANDLER(EnergyData) { data_format(&opts->EnergyData, STMT(tag_EnergyData)); }

ZRV_HANDLER(OutputTypes) { class_list(opts->OutputTypes, STMT(tag_OutputTypes)); }
ZRV_HANDLER(StateTypes) { class_list(opts->StateTypes, STMT(tag_StateTypes)); }

ZRV_HANDLER(OutputOrder) { column_order(opts->OutputOrder, &opts->OutputOrder_n, STMT(tag_OutputOrder)); }
ZRV_HANDLER(StateOrder) { column_order(opts->StateOrder, &opts->StateOrder_n, STMT(tag_StateOrder)); }

ZRV_HANDLER(InputCoord) { coordinate_system(&opts->InputCoord, STMT(tag_InputCoord)); }
ZRV_HANDLER(OutputCoord) { coordinate_system(&opts->OutputCoord, STMT(tag_OutputCoord)); }
ZRV_HANDLER(StateCoord) { coordinate_system(&opts->StateCoord, STMT(tag_StateCoord)); }

ZRV_HANDLER(AngleUnit) { unit_factor(&opts->AngleUnit, STMT(tag_AngleUnit)); }
ZRV_HANDLER(MassUnit) { unit_factor(&opts->MassUnit, STMT(tag_MassUnit)); }
ZRV_HANDLER(LengthUnit) { unit_factor(&opts->LengthUnit, STMT(tag_LengthUnit)); }
ZRV_HANDLER(TimeUnit) { unit_factor(&opts->TimeUnit, STMT(tag_TimeUnit)); }
