// The keyword table of the option language, its sorted index, and the lookup
// of a word by exact name, unique abbreviation or, for unit words, a metric
// prefix letter in front of the name.
#include "options/internal.h"
#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Keywords that accept each group of value words, in table order.
static const int32_t ctx_boolean[] = {
    tag_Corrector, tag_TipToe, tag_Encounters, tag_PruneCollisions,
    tag_PostNewtonian, tag_Threads, tag_FixedHWPs, tag_LWPsPerturbZWPs,
    tag_OutputHeader, tag_StateHeader, tag_EnergyHeader};
// Each value word names the keywords that may take it; a word such as Symplectic, listed only
// here, belongs to Integrator alone.
static const int32_t ctx_integrator[] = {tag_Integrator};
// Jacobi is listed for IntegCoord and the three single-system keywords, but not for
// IntegCoordZWPs.
static const int32_t ctx_jacobi[] = {tag_IntegCoord, tag_InputCoord,
                                     tag_OutputCoord, tag_StateCoord};
// Regularized goes with IntegCoordZWPs only; parse_coords in handlers.cpp also demands Barycentric
// beside it.
static const int32_t ctx_regularized[] = {tag_IntegCoordZWPs};
static const int32_t ctx_barycentric[] = {tag_IntegCoordZWPs, tag_InputCoord,
                                          tag_OutputCoord, tag_StateCoord};
static const int32_t ctx_bodycentric[] = {tag_IntegCoord, tag_IntegCoordZWPs,
                                          tag_InputCoord, tag_OutputCoord,
                                          tag_StateCoord};
// Modified shares this list with the three splittings, yet parse_coords gives it a group of its
// own, so it may stand beside one of them.
static const int32_t ctx_splitting[] = {tag_IntegCoord, tag_IntegCoordZWPs};
static const int32_t ctx_order[] = {tag_Corrector, tag_IntegCoord,
                                    tag_IntegCoordZWPs};
static const int32_t ctx_corrector[] = {tag_Corrector};
// Automatic takes the place of a number in a count; the count handler stores it as -1.
static const int32_t ctx_count[] = {tag_N, tag_NHWPs, tag_NLWPs, tag_NZWPs};
static const int32_t ctx_angle[] = {tag_AngleUnit};
static const int32_t ctx_mass[] = {tag_MassUnit};
static const int32_t ctx_length[] = {tag_LengthUnit};
static const int32_t ctx_time[] = {tag_TimeUnit};
static const int32_t ctx_column[] = {tag_InputOrder, tag_OutputOrder,
                                     tag_StateOrder};
static const int32_t ctx_class[] = {tag_ParticleType, tag_OutputTypes,
                                    tag_StateTypes};
static const int32_t ctx_steps[] = {tag_OutputInterval, tag_StateInterval,
                                    tag_SaveInterval, tag_EnergyInterval,
                                    tag_Tfinal};
static const int32_t ctx_format[] = {tag_OutputData, tag_StateData,
                                     tag_EnergyData};
// SmartFloat is listed for OutputData alone, while Double, Float and Text serve all three data
// keywords.
static const int32_t ctx_smartfloat[] = {tag_OutputData};

// Every keyword has its handler; value words have none.
#define KEY(name, id, handler) {name, id, nullptr, 0, handler}
// ncontexts is the element count of the context array, so ctx must be a real array, not a pointer;
// a count above 0 is what marks a row as a value word in compare_tags and zrv_sort_options.
#define VAL(name, id, ctx) \
    {name, id, ctx, (int32_t)(sizeof(ctx) / sizeof(ctx[0])), nullptr}

// Row i must carry id i, because zrv_sort_options stops the run at the first row out of place; a
// new word goes at the position of its id.
const tag_entry tag_db[TAG_ROWS] = {
    VAL("True", tag_True, ctx_boolean),
    VAL("Yes", tag_Yes, ctx_boolean),
    VAL("False", tag_False, ctx_boolean),
    VAL("No", tag_No, ctx_boolean),
    KEY("Integrator", tag_Integrator, handle_Integrator),
    VAL("Symplectic", tag_Symplectic, ctx_integrator),
    VAL("Bulirsch-Stoer", tag_Bulirsch_Stoer, ctx_integrator),
    VAL("Runge-Kutta", tag_Runge_Kutta, ctx_integrator),
    KEY("IntegCoord", tag_IntegCoord, handle_IntegCoord),
    KEY("IntegCoordZWPs", tag_IntegCoordZWPs, handle_IntegCoordZWPs),
    VAL("Jacobi", tag_Jacobi, ctx_jacobi),
    VAL("Regularized", tag_Regularized, ctx_regularized),
    VAL("Barycentric", tag_Barycentric, ctx_barycentric),
    VAL("Bodycentric", tag_Bodycentric, ctx_bodycentric),
    VAL("Modified", tag_Modified, ctx_splitting),
    VAL("Kick-Drift", tag_Kick_Drift, ctx_splitting),
    VAL("Drift-Kick", tag_Drift_Kick, ctx_splitting),
    VAL("Shift-Drift", tag_Shift_Drift, ctx_splitting),
    KEY("Corrector", tag_Corrector, handle_Corrector),
    VAL("Order2", tag_Order2, ctx_order),
    VAL("Order4", tag_Order4, ctx_order),
    VAL("Order6", tag_Order6, ctx_corrector),
    VAL("Reverse", tag_Reverse, ctx_corrector),
    KEY("TipToe", tag_TipToe, handle_TipToe),
    KEY("Encounters", tag_Encounters, handle_Encounters),
    KEY("PruneCollisions", tag_PruneCollisions, handle_PruneCollisions),
    KEY("Threads", tag_Threads, handle_Threads),
    KEY("ThreadTiming", tag_ThreadTiming, handle_ThreadTiming),
    KEY("StepSize", tag_StepSize, handle_StepSize),
    KEY("StepSizeZWPs", tag_StepSizeZWPs, handle_StepSizeZWPs),
    KEY("M", tag_M, handle_M),
    KEY("DeltaM", tag_DeltaM, handle_DeltaM),
    KEY("N", tag_N, handle_N),
    KEY("NHWPs", tag_NHWPs, handle_NHWPs),
    KEY("NLWPs", tag_NLWPs, handle_NLWPs),
    KEY("NZWPs", tag_NZWPs, handle_NZWPs),
    VAL("Automatic", tag_Automatic, ctx_count),
    KEY("AngleUnit", tag_AngleUnit, handle_AngleUnit),
    VAL("deg", tag_deg, ctx_angle),
    VAL("rad", tag_rad, ctx_angle),
    KEY("MassUnit", tag_MassUnit, handle_MassUnit),
    VAL("g", tag_g, ctx_mass),
    VAL("Msun", tag_Msun, ctx_mass),
    KEY("LengthUnit", tag_LengthUnit, handle_LengthUnit),
    VAL("m", tag_m, ctx_length),
    VAL("AU", tag_AU, ctx_length),
    VAL("ua", tag_ua, ctx_length),
    VAL("pc", tag_pc, ctx_length),
    KEY("TimeUnit", tag_TimeUnit, handle_TimeUnit),
    VAL("s", tag_s, ctx_time),
    VAL("h", tag_h, ctx_time),
    VAL("d", tag_d, ctx_time),
    VAL("yr", tag_yr, ctx_time),
    KEY("InputCoord", tag_InputCoord, handle_InputCoord),
    KEY("InputOrder", tag_InputOrder, handle_InputOrder),
    VAL("Mass", tag_Mass, ctx_column),
    VAL("CaptRadius", tag_CaptRadius, ctx_column),
    VAL("EncRadius", tag_EncRadius, ctx_column),
    VAL("SemiMajorAxis", tag_SemiMajorAxis, ctx_column),
    VAL("PeriDistance", tag_PeriDistance, ctx_column),
    VAL("Eccentricity", tag_Eccentricity, ctx_column),
    VAL("Inclination", tag_Inclination, ctx_column),
    VAL("LongAscendNode", tag_LongAscendNode, ctx_column),
    VAL("LongPeriapse", tag_LongPeriapse, ctx_column),
    VAL("ArgPeriapse", tag_ArgPeriapse, ctx_column),
    VAL("MeanLongitude", tag_MeanLongitude, ctx_column),
    VAL("TrueLongitude", tag_TrueLongitude, ctx_column),
    VAL("MeanLatitude", tag_MeanLatitude, ctx_column),
    VAL("TrueLatitude", tag_TrueLatitude, ctx_column),
    VAL("MeanAnomaly", tag_MeanAnomaly, ctx_column),
    VAL("TrueAnomaly", tag_TrueAnomaly, ctx_column),
    VAL("Time", tag_Time, ctx_column),
    VAL("Epoch", tag_Epoch, ctx_column),
    VAL("TimePeriapse", tag_TimePeriapse, ctx_column),
    VAL("x1", tag_x1, ctx_column),
    VAL("x2", tag_x2, ctx_column),
    VAL("x3", tag_x3, ctx_column),
    VAL("v1", tag_v1, ctx_column),
    VAL("v2", tag_v2, ctx_column),
    VAL("v3", tag_v3, ctx_column),
    VAL("IdTag", tag_IdTag, ctx_column),
    VAL("JacIndex", tag_JacIndex, ctx_column),
    KEY("OblateJ2", tag_OblateJ2, handle_OblateJ2),
    KEY("OblateJ4", tag_OblateJ4, handle_OblateJ4),
    KEY("OblateJ6", tag_OblateJ6, handle_OblateJ6),
    KEY("OblateRadius", tag_OblateRadius, handle_OblateRadius),
    KEY("PostNewtonian", tag_PostNewtonian, handle_PostNewtonian),
    KEY("ParticleType", tag_ParticleType, handle_ParticleType),
    KEY("LWPsPerturbZWPs", tag_LWPsPerturbZWPs, handle_LWPsPerturbZWPs),
    VAL("HWPs", tag_HWPs, ctx_class),
    VAL("LWPs", tag_LWPs, ctx_class),
    VAL("ZWPs", tag_ZWPs, ctx_class),
    KEY("HWP", tag_HWP, handle_HWP),
    KEY("LWP", tag_LWP, handle_LWP),
    KEY("ZWP", tag_ZWP, handle_ZWP),
    KEY("FixedHWPs", tag_FixedHWPs, handle_FixedHWPs),
    KEY("Tinitial", tag_Tinitial, handle_Tinitial),
    KEY("Tfinal", tag_Tfinal, handle_Tfinal),
    KEY("OutputFiles", tag_OutputFiles, handle_read_by_reader),
    KEY("OutputHeader", tag_OutputHeader, handle_OutputHeader),
    KEY("OutputInterval", tag_OutputInterval, handle_OutputInterval),
    KEY("OutputCoord", tag_OutputCoord, handle_OutputCoord),
    KEY("OutputDigits", tag_OutputDigits, handle_OutputDigits),
    KEY("OutputData", tag_OutputData, handle_OutputData),
    KEY("OutputTypes", tag_OutputTypes, handle_OutputTypes),
    KEY("OutputOrder", tag_OutputOrder, handle_OutputOrder),
    KEY("StateFiles", tag_StateFiles, handle_read_by_reader),
    KEY("StateHeader", tag_StateHeader, handle_StateHeader),
    KEY("StateInterval", tag_StateInterval, handle_StateInterval),
    KEY("StateCoord", tag_StateCoord, handle_StateCoord),
    KEY("StateDigits", tag_StateDigits, handle_StateDigits),
    KEY("StateData", tag_StateData, handle_StateData),
    KEY("StateTypes", tag_StateTypes, handle_StateTypes),
    KEY("StateOrder", tag_StateOrder, handle_StateOrder),
    KEY("SaveFiles", tag_SaveFiles, handle_read_by_reader),
    KEY("SaveInterval", tag_SaveInterval, handle_SaveInterval),
    KEY("SaveLimit", tag_SaveLimit, handle_SaveLimit),
    KEY("EnergyFile", tag_EnergyFile, handle_read_by_reader),
    KEY("EnergyHeader", tag_EnergyHeader, handle_EnergyHeader),
    KEY("EnergyInterval", tag_EnergyInterval, handle_EnergyInterval),
    KEY("EnergyData", tag_EnergyData, handle_EnergyData),
    VAL("Steps", tag_Steps, ctx_steps),
    VAL("Double", tag_Double, ctx_format),
    VAL("Float", tag_Float, ctx_format),
    VAL("SmartFloat", tag_SmartFloat, ctx_smartfloat),
    VAL("Text", tag_Text, ctx_format),
    KEY("UserInitFile", tag_UserInitFile, handle_read_by_reader),
    KEY("Include", tag_Include, handle_read_by_reader),
};

#undef KEY
#undef VAL

// Filled once by zrv_sort_options with pointers to every tag_db row, the keywords first and then
// the value words, each part sorted by name without regard to case.
tag_sorted_index tag_index = {0, 0, {}};

// Negative ncontexts values mark a search key; table rows always have 0 or more, so a key can
// never be taken for a row.
enum { KEY_EXACT = -1, KEY_PREFIX = -2 };

// The first argument is a search key when its ncontexts is negative; otherwise both are table rows
// being sorted.
int compare_tags(const tag_entry* a, const tag_entry* b)
{
    if (a->ncontexts == KEY_EXACT)
        return strcasecmp(a->name, b->name);
    // Only the key's length is compared, so an abbreviation equals every name it begins: "Out"
    // matches all eight Output keywords.
    if (a->ncontexts == KEY_PREFIX)
        return strncasecmp(a->name, b->name, std::strlen(a->name));
    // Sorting keywords ahead of value words splits the index into two runs, each ordered by name,
    // so each run can be searched on its own.
    bool a_keyword = a->ncontexts == 0;
    bool b_keyword = b->ncontexts == 0;
    if (a_keyword && !b_keyword)
        return -1;
    if (b_keyword && !a_keyword)
        return 1;
    return strcasecmp(a->name, b->name);
}

// qsort and bsearch see the elements of the pointer array.
static int compare_tag_pointers(const void* a, const void* b)
{
    return compare_tags(*static_cast<const tag_entry* const*>(a),
                        *static_cast<const tag_entry* const*>(b));
}

// Builds the index on the first call only; later calls return at once.
void zrv_sort_options(void)
{
    static bool built = false;
    if (built)
        return;
    for (int32_t i = 0; i < TAG_ROWS; i++) {
        if (tag_db[i].id != i)
            // A table out of order would map words to the wrong fields;
            // nothing failed in the system, so the status is a definite 1.
            zrv_fatal(1, "Bad order in tag_db", "zrv_sort_options", nullptr);
        // The check runs before any pointer is stored, so a table out of order never reaches the
        // sort.
        tag_index.rows[i] = &tag_db[i];
    }
    // qsort compares pointers, so tag_db itself keeps its id order while the index is sorted.
    std::qsort(tag_index.rows, TAG_ROWS, sizeof(tag_index.rows[0]),
               compare_tag_pointers);
    int32_t nkeywords = 0;
    // The keyword run is the leading stretch of rows with ncontexts 0; every row after it is a
    // value word.
    while (nkeywords < TAG_ROWS && tag_index.rows[nkeywords]->ncontexts == 0)
        nkeywords++;
    tag_index.nkeywords = nkeywords;
    tag_index.nvalues = TAG_ROWS - nkeywords;
    built = true;
}

// Binary search for a key, then the walk over the neighbours that compare
// equal to it: the first of them is returned, their number goes to *count.
static const tag_entry* const* search_tags(int32_t* count, const char* name,
                                           int32_t mode,
                                           const tag_entry* const* range,
                                           int32_t n)
{
    *count = 0;
    // An empty range finds nothing and leaves *count at 0.
    if (n <= 0)
        return nullptr;
    // The mode goes in ncontexts, which makes compare_tags treat this entry as a key; its id of -1
    // matches no row.
    const tag_entry key = {name, -1, nullptr, mode, nullptr};
    const tag_entry* key_ptr = &key;
    // bsearch passes the key as the first argument of the comparison, which is where compare_tags
    // looks for the mode.
    auto hit = static_cast<const tag_entry* const*>(
        std::bsearch(&key_ptr, range, (size_t)n, sizeof(range[0]),
                     compare_tag_pointers));
    if (!hit)
        return nullptr;
    const tag_entry* const* first = hit;
    // bsearch may land on any of several equal rows, for example on an abbreviation shared by many
    // names, so the walk goes both ways to reach the whole run.
    while (first > range && compare_tags(&key, first[-1]) == 0)
        first--;
    const tag_entry* const* last = hit;
    while (last + 1 < range + n && compare_tags(&key, last[1]) == 0)
        last++;
    *count = (int32_t)(last - first) + 1;
    return first;
}

// A letter written in front of a unit word, and the size it multiplies that unit by.
struct metric_prefix {
    char letter;
    double factor;
};

// SI prefixes by their one-letter symbols; D stands for deca.
static const metric_prefix metric_prefixes[] = {
    {'Y', 1e24},  {'Z', 1e21},  {'E', 1e18},  {'P', 1e15},  {'T', 1e12},
    {'G', 1e9},   {'M', 1e6},   {'k', 1e3},   {'h', 1e2},   {'D', 1e1},
    {'d', 1e-1},  {'c', 1e-2},  {'m', 1e-3},  {'u', 1e-6},  {'n', 1e-9},
    {'p', 1e-12}, {'f', 1e-15}, {'a', 1e-18}, {'z', 1e-21}, {'y', 1e-24},
};

// Returns the first matching row of range and puts the number of matches in *count; a count above
// 1 means the word is ambiguous.
const tag_entry* const* lookup_tag(int32_t* count, const char* word,
                                   const tag_entry* const* range, int32_t n,
                                   double* factor)
{
    // Without factor, an exact name is tried before an abbreviation: "M" is the keyword M, where
    // the prefix search alone would also match MassUnit and give a count of 2.
    if (!factor) {
        const tag_entry* const* found = search_tags(count, word, KEY_EXACT, range, n);
        if (!found)
            found = search_tags(count, word, KEY_PREFIX, range, n);
        return found;
    }
    *factor = 1.0;
    const tag_entry* const* found = search_tags(count, word, KEY_EXACT, range, n);
    // Exact names come first, so "m" is the metre and "h" the hour, not the milli or hecto
    // prefixes; an empty word gets no prefix attempt.
    if (found || word[0] == '\0')
        return found;
    // The letters are all distinct, so at most one prefix matches; the rest of the word must then
    // be an exact unit name, with no abbreviation allowed.
    for (const metric_prefix& p : metric_prefixes) {
        if (p.letter != word[0])
            continue;
        // For "km", the letter k gives 1e3 and the remaining "m" finds the metre; if the remainder
        // matches nothing, *factor stays 1.0 and the result is null.
        found = search_tags(count, word + 1, KEY_EXACT, range, n);
        if (found)
            *factor = p.factor;
        return found;
    }
    return nullptr;
}

// Prints the names of the count rows that start at matches, one per line, on standard error.
void list_candidates(const tag_entry* const* matches, int32_t count)
{
    std::fputs("Possibilities are:\n", stderr);
    for (int32_t i = 0; i < count; i++)
        std::fprintf(stderr, "%s\n", matches[i]->name);
}
