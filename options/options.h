// Options and input: the keyword table tag_db with its sorted index and word
// lookup, the options record zrv_options with its blank values, defaults and
// checks, the option-file reader, and the system made from the options.
#ifndef ZORAVY_OPTIONS_H
#define ZORAVY_OPTIONS_H

#include "core/core.h"

#include <cstdint>
#include <cstdio>

struct zrv_options;
struct zrv_index_counts;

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

// What the option files say: one field per keyword, the particle rows and the
// file-name templates. zrv_blank_options writes the blank values (mostly the
// unset markers above; tag_unset where a field holds a word, null pointers),
// the keyword handlers and the statement reader store the statements,
// zrv_fill_options applies the defaults named below ("default") and the checks
// ("required"), zrv_opts_init makes the system from it and the run executive
// reads the file options. A field that holds a word holds its tag_db id; the
// coordinate codes are 0 Barycentric, 1 Bodycentric and 2 Jacobi. Numbers are
// in the units the file declares (the length, mass and time units of the
// options), angles in AngleUnit.
// Bits of zrv_options.pid_names, one per file-name option.
enum { ZRV_PID_OUTPUT = 1, ZRV_PID_STATE = 2, ZRV_PID_SAVE = 4, ZRV_PID_ENERGY = 8 };

struct zrv_options {
    // Integration.
    int32_t Integrator;      // the Integrator word: tag_Symplectic, tag_Bulirsch_Stoer or
                             // tag_Runge_Kutta; default tag_Symplectic
    int32_t IntegCoord;      // tag_IntegCoord once an IntegCoord statement is read (its words
                             // go to hopts), else tag_unset
    int32_t IntegCoordZWPs;  // tag_IntegCoordZWPs once an IntegCoordZWPs statement is read (its
                             // words go to zopts), else tag_unset
    int32_t Corrector;       // tag_Corrector once a Corrector statement is read (its words go to
                             // hopts and zopts); zrv_fill_options stores 2 when there was none
    int32_t integ;           // zrv_init's integrator: 0 symplectic, 1 Bulirsch-Stoer,
                             // 2 Runge-Kutta; blank 0, set with Integrator (by its handler or
                             // zrv_fill_options)
    uint32_t hopts;          // zrv_init's options word of the massive bodies: ZRV_HOPT_* bits of
                             // IntegCoord, Corrector and PostNewtonian; blank ZRV_HOPT_JACOBI;
                             // without IntegCoord zrv_fill_options sets ZRV_HOPT_JACOBI (ODE
                             // integrators: ZRV_HOPT_BODYCENTRIC) and keeps the corrector's bits
    uint32_t zopts;          // zrv_init's options word of the ZWPs: ZRV_ZOPT_* bits of
                             // IntegCoordZWPs and PostNewtonian (the Corrector's bits ride along);
                             // 0 when there is no IntegCoordZWPs statement

    // Switches: 1 (True, Yes) or 0 (False, No) from their statements; default 0.
    int32_t LWPsPerturbZWPs;  // the LWPs act on the ZWPs too: zrv_init's Ltype
    int32_t FixedHWPs;        // the HWPs other than the central body stay at their start
    int32_t TipToe;           // extra precision of the Kepler drift: zrv_opts_init sets
                              // kepler_tiptoe from it
    int32_t Encounters;       // close encounters of the massive bodies are resolved (required
                              // with it: an EncRadius column)
    int32_t PruneCollisions;  // massive bodies that escape are removed during the run
    int32_t PostNewtonian;    // post-Newtonian terms: zrv_fill_options then adds ZRV_HOPT_PN to
                              // hopts and ZRV_ZOPT_PN to zopts
    int32_t Threads;          // the Threads number (the words: 0 for True or Yes, 1 for False or
                              // No); default 1; handed to zrv_init, which runs on one thread
    int32_t ThreadTiming[4];  // the four ThreadTiming numbers; default 3, 500, 25, 250; unused
    double accuracy;          // relative accuracy of the ODE integrators: the Integrator
                              // statement's number after its word; blank 1e-12

    // Numbers of the run, unset_double until their statements.
    double StepSize;      // step of the massive bodies, in the time unit (required)
    double StepSizeZWPs;  // step of the ZWPs in the time unit; for regularised ZWPs the fraction
                          // of an orbit per step; default StepSize
    double M;             // central mass, in the mass unit (required); a Cartesian particle line
                          // with this mass gives the central body
    double DeltaM;        // extra central mass of the ZWPs' Kepler drifts, in the mass unit
                          // (zrv_init: dM = DeltaM/m0; negative: from the other HWPs); default 0
    double OblateJ2;      // J2 of the central body's oblateness; default 0
    double OblateJ4;      // J4 of the central body's oblateness; default 0
    double OblateJ6;      // J6 of the central body's oblateness; default 0
    double OblateRadius;  // reference radius of OblateJ2, J4, J6, in the length unit (required
                          // when any of them is given); default 0

    // Sizes of the declared units (the unit handlers, with any prefix and factors);
    // required. The system's G, c and munit_inv are derived from the last three.
    double AngleUnit;   // radians per angle unit: scales the angles of element input and output
    double MassUnit;    // solar masses per mass unit
    double LengthUnit;  // astronomical units per length unit
    double TimeUnit;    // days per time unit

    // Particle input (the InputOrder handler, the particle lines, zrv_opts_init).
    int32_t InputCoord;                 // coordinate code of the particle lines; only element
                                        // lines use it (Jacobi adds the body's mass to their
                                        // gm); default 1 (Bodycentric)
    int32_t InputOrder[OPT_ORDER_MAX];  // column words of a particle line, tag_Mass to
                                        // tag_JacIndex; InputOrder_n of them are used
    int32_t ParticleType;               // class of the lines that name none: tag_HWP, tag_LWP or
                                        // tag_ZWP (ParticleType statement); blank tag_HWP
    int32_t InputOrder_n;               // number of InputOrder columns, 7 to 12 (required)
    int32_t cartesian;                  // 1: the columns give positions and velocities;
                                        // 0: orbital elements
    int32_t mass_col;                   // column of Mass in a particle line
    int32_t N;                          // all bodies: the N statement's count, -1 for Automatic;
                                        // completed at the first particle line and by
                                        // zrv_fill_options from the class counts
    int32_t NHWPs;                      // HWPs, the central body included (-1: Automatic);
                                        // zrv_fill_options and zrv_opts_init complete it
    int32_t NLWPs;                      // LWPs (-1: Automatic), completed likewise
    int32_t NZWPs;                      // ZWPs (-1: Automatic), completed likewise
    int32_t HWP_lines;                  // HWP lines stored so far (add_particle); the central
                                        // body counts, also when zrv_opts_init adds it
    int32_t LWP_lines;                  // LWP lines stored so far
    int32_t ZWP_lines;                  // ZWP lines stored so far
    int32_t capacity;                   // rows allocated in data, idtag, jindex and row_class:
                                        // sized from the counts at the first line, doubled as
                                        // lines come
    int32_t central_given;              // 1 once row 0 holds the central body: a line gave it
                                        // (add_particle), or zrv_opts_init put it at rest at
                                        // the origin with mass M
    int32_t* idtag;                     // capacity IdTags by row; meaningful when idtag_col is set
    int32_t idtag_col;                  // column of IdTag in a particle line; unset_int: none
    int32_t* jindex;                    // capacity JacIndex values by row; meaningful when
                                        // jindex_col is set
    int32_t jindex_col;                 // column of JacIndex in a particle line; unset_int: none
    zrv_index_counts* idtag_counts;     // how many rows hold each IdTag value (row 0's 0
                                        // too), for the reports of values in use; made from
                                        // idtag when a line needs it, freed when the reading
                                        // ends (zrv_fill_options); null otherwise
    zrv_index_counts* jindex_counts;    // the same for JacIndex values
    double* data;                       // capacity rows of InputOrder_n numbers: the particle
                                        // lines as read, row 0 the central body, then the HWPs,
                                        // LWPs and ZWPs in the order of their lines (once a
                                        // read has ended: see row_class)
    int32_t* row_class;                 // capacity entries: each row's class, 0 HWP, 1 LWP,
                                        // 2 ZWP. During one call of zrv_read_option_file or
                                        // zrv_read_option_array (its Include files too) the
                                        // lines are stored in the order they come; the call
                                        // ends by putting the rows into class order by these

    // File names, owned texts from their statements (the reader), null when not given.
    // A template takes at most one integer conversion; "%P" became the process id.
    char* UserInitFile;  // text the integration program hands to the set-up and end hooks
                         // (user_hook_data); not checked
    char* OutputFiles;   // template of the body output files, numbered by IdTag (by index
                         // without IdTags); "%d" appended when it has no conversion
    char* StateFiles;    // template of the state files, numbered by step count over
                         // StateInterval ("%d" appended when it has no conversion)
    char* SaveFiles;     // template of the save files, numbered by step count over SaveInterval
                         // modulo SaveLimit
    char* EnergyFile;    // name of the energy file ("-": standard output)
    int32_t pid_names;   // ZRV_PID_* bits: the file options whose template held "%P", so
                         // that a restart (another process) writes files of new names
    char** included;     // the files read through Include statements, in order (owned)
    int32_t n_included;

    // Output, state, save and energy files: zrv_fill_options applies their defaults
    // and checks only when Tfinal is set, and only for the files named.
    int32_t OutputTypes[3];  // classes that get output files: tag_HWPs, tag_LWPs, tag_ZWPs in
                             // the order given, tag_unset in unused places; default all three
    int32_t StateTypes[3];   // the same for state files; default all three; the state writer
                             // lists every body whatever it holds
    int32_t OutputOrder[OPT_ORDER_MAX];  // column words of an output record, tag_Mass to
                                         // tag_JacIndex; OutputOrder_n of them are used
    int32_t StateOrder[OPT_ORDER_MAX];   // column words of a state record, likewise
    int32_t OutputOrder_n;               // number of OutputOrder columns (required)
    int32_t StateOrder_n;                // number of StateOrder columns (required)
    int32_t OutputHeader;  // switch: output files begin with a header; default 1
    int32_t StateHeader;   // switch: state files begin with a header; default 1
    int32_t EnergyHeader;  // switch: the energy file begins with a header; default 1
    int32_t OutputDigits;  // significant digits of output text records, 1 to 20; default 6
    int32_t StateDigits;   // significant digits of state text records, 1 to 20; default 6

    // 1 when the value came after the word Steps: a number of steps of the run
    // (zrv_eff_stepsize) rather than a time; 0 otherwise (the value handlers).
    int32_t tfinal_in_steps;          // for Tfinal
    int32_t OutputInterval_in_steps;  // for OutputInterval
    int32_t StateInterval_in_steps;   // for StateInterval
    int32_t SaveInterval_in_steps;    // for SaveInterval
    int32_t EnergyInterval_in_steps;  // for EnergyInterval

    // Times of the run and intervals of the files, in the time unit (or steps, as the
    // flags above say); the intervals are required with their files. SaveLimit is a count.
    double Tinitial;        // time of the initial state, in the time unit: zrv_init's t0;
                            // default 0 (when there are particle lines)
    double Tfinal;          // time (or step count) at which the run ends; zrv_exec refuses a run
                            // without it
    double OutputInterval;  // time (or steps) between output records, which zrv_exec rounds to
                            // whole steps
    double StateInterval;   // time (or steps) between state files, rounded likewise
    double SaveInterval;    // time (or steps) between save files, rounded likewise
    double SaveLimit;       // save-file numbers before they start again at 0: default 1e6, at
                            // least 1, made whole
    double EnergyInterval;  // time (or steps) between energy records, rounded likewise

    // Formats and coordinates of the files.
    int32_t OutputData;     // data format of output files: 0 Text, 1 Float, 2 Double,
                            // 3 SmartFloat; default 0
    int32_t StateData;      // data format of state files: 0 Text, 1 Float, 2 Double; default 0
    int32_t EnergyData;     // data format of the energy file: 0 Text, 1 Float, 2 Double;
                            // default 0
    int32_t OutputCoord;    // coordinate code of output records (required)
    int32_t StateCoord;     // coordinate code of state records (required)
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
