// Shared inside the options layer only: the report forms of the option
// language, the statement echo, the reader's core, the keyword handlers that
// tag_db points to, and the particle input.
#ifndef ZORAVY_OPTIONS_INTERNAL_H
#define ZORAVY_OPTIONS_INTERNAL_H

#include "options/options.h"

#include <cstdio>

// Characters of a statement shown in reports; a longer one is shown cut, as
// these characters followed by "...".
enum { STATEMENT_COPY = 72 };

// Slots of one statement: the name and at most 32 values.
enum { STATEMENT_SLOTS = 33 };

// ---- Reports -----------------------------------------------------------------
// All go to standard error and end the process with status 1 (but
// report_in_use, which returns).

// The common form: ">statement" (when given), "ZRV Syntax Error: message."
// and " [file, line N]" when the file is known.
[[noreturn]] void syntax_error(const char* statement, const char* message,
                               const char* file, int32_t line);

// The same with a keyword's name in the brackets instead of file and line.
[[noreturn]] void syntax_error_keyword(const char* statement, const char* message,
                                       int32_t keyword);

// "Data value in use" for an IdTag or JacIndex (named by keyword); reading
// goes on.
void report_in_use(const char* statement, int32_t keyword);

// "Values inconsistent/incomplete", after the statement re-printed from its
// parsed values (values null: numbers show as "<DBL>").
[[noreturn]] void values_inconsistent(int32_t keyword, const int32_t* tags,
                                      const double* values, int32_t n,
                                      const char* file, int32_t line);

// ---- Statement echo ------------------------------------------------------------

// "keyword = values" as parsed, with the prefix ">" on standard error; a
// unit keyword shows its prefix factor first. values null: numbers as "<DBL>".
void print_option(FILE* stream, int32_t keyword, const int32_t* tags,
                  const double* values, int32_t n);
void echo_option(FILE* stream, int32_t keyword, const int32_t* tags,
                 const double* values, int32_t n);

// ---- Reader ------------------------------------------------------------------

// Reads the statements of lines (null-terminated, or null) and then of file
// ("-": standard input; null: none) into opts. tags and values hold
// STATEMENT_SLOTS each; statement_buffer holds buffer_length characters
// followed by "..." and a terminator.
void read_options(zrv_options* opts, int32_t* tags, double* values,
                  const char* const* lines, const char* file,
                  char* statement_buffer, int32_t buffer_length, FILE* echo);

// ---- Keyword handlers (one per keyword row of tag_db) ----------------------------

#define ZRV_HANDLER(name)                                                         \
    void handle_##name(zrv_options* opts, int32_t* tags, double* values,         \
                       int32_t n, const char* file, const char* statement,       \
                       int32_t line)

ZRV_HANDLER(Integrator);
ZRV_HANDLER(IntegCoord);
ZRV_HANDLER(IntegCoordZWPs);
ZRV_HANDLER(Corrector);
ZRV_HANDLER(TipToe);
ZRV_HANDLER(Encounters);
ZRV_HANDLER(PruneCollisions);
ZRV_HANDLER(Threads);
ZRV_HANDLER(ThreadTiming);
ZRV_HANDLER(StepSize);
ZRV_HANDLER(StepSizeZWPs);
ZRV_HANDLER(M);
ZRV_HANDLER(DeltaM);
ZRV_HANDLER(N);
ZRV_HANDLER(NHWPs);
ZRV_HANDLER(NLWPs);
ZRV_HANDLER(NZWPs);
ZRV_HANDLER(AngleUnit);
ZRV_HANDLER(MassUnit);
ZRV_HANDLER(LengthUnit);
ZRV_HANDLER(TimeUnit);
ZRV_HANDLER(InputCoord);
ZRV_HANDLER(InputOrder);
ZRV_HANDLER(OblateJ2);
ZRV_HANDLER(OblateJ4);
ZRV_HANDLER(OblateJ6);
ZRV_HANDLER(OblateRadius);
ZRV_HANDLER(PostNewtonian);
ZRV_HANDLER(ParticleType);
ZRV_HANDLER(LWPsPerturbZWPs);
ZRV_HANDLER(HWP);
ZRV_HANDLER(LWP);
ZRV_HANDLER(ZWP);
ZRV_HANDLER(FixedHWPs);
ZRV_HANDLER(Tinitial);
ZRV_HANDLER(Tfinal);
ZRV_HANDLER(OutputHeader);
ZRV_HANDLER(OutputInterval);
ZRV_HANDLER(OutputCoord);
ZRV_HANDLER(OutputDigits);
ZRV_HANDLER(OutputData);
ZRV_HANDLER(OutputTypes);
ZRV_HANDLER(OutputOrder);
ZRV_HANDLER(StateHeader);
ZRV_HANDLER(StateInterval);
ZRV_HANDLER(StateCoord);
ZRV_HANDLER(StateDigits);
ZRV_HANDLER(StateData);
ZRV_HANDLER(StateTypes);
ZRV_HANDLER(StateOrder);
ZRV_HANDLER(SaveInterval);
ZRV_HANDLER(SaveLimit);
ZRV_HANDLER(EnergyHeader);
ZRV_HANDLER(EnergyInterval);
ZRV_HANDLER(EnergyData);
// File names and Include: the reader has dealt with the statement.
ZRV_HANDLER(read_by_reader);

// ---- Particle input ----------------------------------------------------------

// Stores one particle line of class keyword (tag_HWP, tag_LWP or tag_ZWP)
// after the rows stored before it.
void add_particle(zrv_options* opts, int32_t keyword, const double* values,
                  int32_t n, const char* file, const char* statement,
                  int32_t line);

// The count keyword (tag_NHWPs, tag_NLWPs or tag_NZWPs) whose value takes
// the sum NHWPs + NLWPs + NZWPs past the largest int, or tag_unset when the
// sum fits: no run holds more bodies than an int counts.
int32_t count_beyond_int(int64_t nh, int64_t nl, int64_t nz);

// Frees the counts of IdTag and JacIndex values that the particle lines
// keep while they are read (made again from the rows should more come).
void free_index_counts(zrv_options* opts);

// Puts the rows into class order, each class in the order of its lines (row
// 0 the central body, then the HWPs, the LWPs and the ZWPs); time linear in
// the rows. Every read ends with it.
void arrange_particles(zrv_options* opts);

#endif
