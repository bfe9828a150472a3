// Options and input: the keyword table tag_db with its sorted index and word
// lookup, the options record zrv_options with its blank values, defaults and
// checks, the option-file reader, and the system made from the options.
#ifndef ZORAVY_OPTIONS_H
#define ZORAVY_OPTIONS_H

#include "core/core.h"

#include <cstdint>
#include <cstdio>

struct zrv_options;

// ---- Keyword table and word lookup -----------------------------------------

// Stores one statement of a keyword in the options record. value_tags and
// values are the statement's value tokens (words first, then numbers); file
// is the option file or null, statement the short copy used in reports or
// null, line the statement's number in its file. Reports and ends the
// process itself on a bad statement.
typedef void (*tag_handler)(zrv_options* opts, int32_t* value_tags,
                            double* values, int32_t nvalues, const char* file,
                            const char* statement, int32_t line);

struct tag_entry {
    const char* name;        // matched without regard to case
    int32_t id;              // equals the row's index
    const int32_t* contexts; // keywords accepting this value word; null for a keyword
    int32_t ncontexts;       // 0 for a keyword; -1/-2 mark exact/prefix search keys
    tag_handler handler;     // keywords only
};

enum { TAG_ROWS = 128, TAG_KEYWORDS = 61, TAG_VALUE_WORDS = 67 };

// Tokens outside the table.
enum { tag_no_column = 128, tag_unset = 129, tag_number = 130 };

// Row ids of tag_db: the tokens by which the rest of the system names words.
enum {
    tag_True = 0, tag_Yes, tag_False, tag_No, tag_Integrator, tag_Symplectic,
    tag_Bulirsch_Stoer, tag_Runge_Kutta, tag_IntegCoord, tag_IntegCoordZWPs,
    tag_Jacobi = 10, tag_Regularized, tag_Barycentric, tag_Bodycentric,
    tag_Modified, tag_Kick_Drift, tag_Drift_Kick, tag_Shift_Drift,
    tag_Corrector, tag_Order2,
    tag_Order4 = 20, tag_Order6, tag_Reverse, tag_TipToe, tag_Encounters,
    tag_PruneCollisions, tag_Threads, tag_ThreadTiming, tag_StepSize,
    tag_StepSizeZWPs,
    tag_M = 30, tag_DeltaM, tag_N, tag_NHWPs, tag_NLWPs, tag_NZWPs,
    tag_Automatic, tag_AngleUnit, tag_deg, tag_rad,
    tag_MassUnit = 40, tag_g, tag_Msun, tag_LengthUnit, tag_m, tag_AU, tag_ua,
    tag_pc, tag_TimeUnit, tag_s,
    tag_h = 50, tag_d, tag_yr, tag_InputCoord, tag_InputOrder, tag_Mass,
    tag_CaptRadius, tag_EncRadius, tag_SemiMajorAxis, tag_PeriDistance,
    tag_Eccentricity = 60, tag_Inclination, tag_LongAscendNode,
    tag_LongPeriapse, tag_ArgPeriapse, tag_MeanLongitude, tag_TrueLongitude,
    tag_MeanLatitude, tag_TrueLatitude, tag_MeanAnomaly,
    tag_TrueAnomaly = 70, tag_Time, tag_Epoch, tag_TimePeriapse, tag_x1, tag_x2,
    tag_x3, tag_v1, tag_v2, tag_v3,
    tag_IdTag = 80, tag_JacIndex, tag_OblateJ2, tag_OblateJ4, tag_OblateJ6,
    tag_OblateRadius, tag_PostNewtonian, tag_ParticleType, tag_LWPsPerturbZWPs,
    tag_HWPs,
    tag_LWPs = 90, tag_ZWPs, tag_HWP, tag_LWP, tag_ZWP, tag_FixedHWPs,
    tag_Tinitial, tag_Tfinal, tag_OutputFiles, tag_OutputHeader,
    tag_OutputInterval = 100, tag_OutputCoord, tag_OutputDigits,
    tag_OutputData, tag_OutputTypes, tag_OutputOrder, tag_StateFiles,
    tag_StateHeader, tag_StateInterval, tag_StateCoord,
    tag_StateDigits = 110, tag_StateData, tag_StateTypes, tag_StateOrder,
    tag_SaveFiles, tag_SaveInterval, tag_SaveLimit, tag_EnergyFile,
    tag_EnergyHeader, tag_EnergyInterval,
    tag_EnergyData = 120, tag_Steps, tag_Double, tag_Float, tag_SmartFloat,
    tag_Text, tag_UserInitFile, tag_Include
};

extern const tag_entry tag_db[TAG_ROWS];

// The sorted index: keywords first, then value words, each group by name.
struct tag_sorted_index {
    int32_t nkeywords;
    int32_t nvalues;
    const tag_entry* rows[TAG_ROWS];
};
extern tag_sorted_index tag_index;

// Builds tag_index on its first call; later calls do nothing.
void zrv_sort_options(void);

// Three-way order of rows; a row with ncontexts -1 is an exact search key,
// -2 a prefix search key (equal to every row whose name begins with it).
int compare_tags(const tag_entry* a, const tag_entry* b);

// Finds word in range[0..n-1] (the keyword or the value part of tag_index):
// exactly, else by unique prefix. With factor (unit keywords) prefixes do not
// abbreviate; instead a metric prefix letter may stand before a unit word and
// its size goes to *factor (1.0 otherwise). *count receives the number of
// matches; the result is the first of them, or null.
const tag_entry* const* lookup_tag(int32_t* count, const char* word,
                                   const tag_entry* const* range, int32_t n,
                                   double* factor);

// Writes "Possibilities are:" and the names of the matches to stderr.
void list_candidates(const tag_entry* const* matches, int32_t count);

// ---- Options record ----------------------------------------------------------

// Markers of fields that no statement has set.
enum : int32_t { unset_int = -2147481664, coord_unset = 3 };
constexpr double unset_double = -2.112e-299;  // bits 0x81ec49af0b9a88e6

enum { OPT_ORDER_MAX = 32 };

struct zrv_options {
    int32_t Integrator;
    int32_t IntegCoord;
    int32_t IntegCoordZWPs;
    int32_t Corrector;
    int32_t integ;
    uint32_t hopts;
    uint32_t zopts;
    int32_t LWPsPerturbZWPs;
    int32_t FixedHWPs;
    int32_t TipToe;
    int32_t Encounters;
    int32_t PruneCollisions;
    int32_t PostNewtonian;
    int32_t Threads;
    int32_t ThreadTiming[4];
    double accuracy;
    double StepSize;
    double StepSizeZWPs;
    double M;
    double DeltaM;
    double OblateJ2;
    double OblateJ4;
    double OblateJ6;
    double OblateRadius;
    double AngleUnit;
    double MassUnit;
    double LengthUnit;
    double TimeUnit;
    int32_t InputCoord;
    int32_t InputOrder[OPT_ORDER_MAX];
    int32_t ParticleType;
    int32_t InputOrder_n;
    int32_t cartesian;
    int32_t mass_col;
    int32_t N;
    int32_t NHWPs;
    int32_t NLWPs;
    int32_t NZWPs;
    int32_t HWP_lines;
    int32_t LWP_lines;
    int32_t ZWP_lines;
    int32_t capacity;
    int32_t central_given;
    int32_t* idtag;
    int32_t idtag_col;
    int32_t* jindex;
    int32_t jindex_col;
    double* data;
    char* UserInitFile;
    char* OutputFiles;
    char* StateFiles;
    char* SaveFiles;
    char* EnergyFile;
    int32_t OutputTypes[3];
    int32_t StateTypes[3];
    int32_t OutputOrder[OPT_ORDER_MAX];
    int32_t StateOrder[OPT_ORDER_MAX];
    int32_t OutputOrder_n;
    int32_t StateOrder_n;
    int32_t OutputHeader;
    int32_t StateHeader;
    int32_t EnergyHeader;
    int32_t OutputDigits;
    int32_t StateDigits;
    int32_t tfinal_in_steps;
    int32_t OutputInterval_in_steps;
    int32_t StateInterval_in_steps;
    int32_t SaveInterval_in_steps;
    int32_t EnergyInterval_in_steps;
    double Tinitial;
    double Tfinal;
    double OutputInterval;
    double StateInterval;
    double SaveInterval;
    double SaveLimit;
    double EnergyInterval;
    int32_t OutputData;
    int32_t StateData;
    int32_t EnergyData;
    int32_t OutputCoord;
    int32_t StateCoord;
};

// Writes every blank value (unset markers, empty lists, null pointers).
void zrv_blank_options(zrv_options* opts);

// Applies the defaults and checks that the run is complete; a failed check
// reports "ZRV Syntax Error: ..." on stderr and ends the process with status 1.
zrv_options* zrv_fill_options(zrv_options* opts);

// Frees the particle arrays and file names; harmless on a freed record.
void zrv_free_options(zrv_options* opts);

// ---- Option files and the system made from them -------------------------------

// Reads one option file ("-": standard input, which stays open) into opts,
// echoing each statement as parsed to echo (null: no echo), between "#"
// lines. Every syntax error is reported on stderr and ends the process with
// status 1; a file that cannot be read ends it with the system's error number.
void zrv_read_option_file(zrv_options* opts, const char* file, FILE* echo);

// The same for a null-terminated array of statements.
void zrv_read_option_array(zrv_options* opts, const char* const* lines, FILE* echo);

// Turns a filled record into a started system: G, c and the mass unit from
// the declared units, the central body completed, orbital elements converted,
// kepler_tiptoe set from TipToe, then zrv_init with the five callbacks. Null
// when zrv_init refuses the run (reported there). opts keeps its arrays.
zrv_system* zrv_opts_init(zrv_options* opts, zrv_hookF hookF, zrv_hookS hookS,
                          zrv_hookD hookD, zrv_extra_force extra_force,
                          zrv_extra_energy extra_energy);

// One call from an option file to a system, on a record of its own (which
// is not freed): blank, read, fill, zrv_opts_init without or with callbacks.
zrv_system* zrv_opts_file_init(const char* file, FILE* echo);
zrv_system* zrv_opts_file_init_hooks(const char* file, FILE* echo, zrv_hookF hookF,
                                     zrv_hookS hookS, zrv_hookD hookD,
                                     zrv_extra_force extra_force,
                                     zrv_extra_energy extra_energy);

#endif
