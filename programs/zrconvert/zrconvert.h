// Shared declarations of ZRconvert's modules: the settings gathered from the
// command line, unit factors, the -p file-name pattern and the conversion.
#ifndef ZORAVY_ZRCONVERT_H
#define ZORAVY_ZRCONVERT_H

#include "datafiles/datafiles.h"
#include "programs/utilities/conventions.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Output value = input value x the factor of the quantity's kind.
struct unit_factors {
    double angle;
    double length;
    double mass;
    double time;
};

struct convert_settings {
    int32_t format;        // -1 keeps the input's, else 0 Text .. 3 SmartFloat
    int32_t prec;          // Text digits; 0 or less: the input header's width
    double tbegin, tend;   // time window, in the output's time unit
    int32_t ratio;         // keep every ratio-th record of the window
    unit_factors units;
    bool addtime;          // a Time column in front (-T)
    bool sel[ORDER_MAX];   // input columns to keep
    bool sel_given;        // -c was given
    const char* pattern;      // -p pattern, or null
};

// Longest file name a -p pattern may describe.
enum { PATTERN_NAME_MAX = 4096 };

// Applies one -x expression ("Time/365.25", "Mass*2e33") to the factors;
// returns 0, or 1 for an expression it does not know (the factors are then
// unchanged).
int parse_unit_expr(unit_factors* units, const char* expr);

// Multiplies the n values of row in place by the factor of each column's
// kind (column codes in column_type); Energy files by their columns' roles.
void scale_units(double* row, int32_t file_type, const int32_t* column_type,
                 int32_t n, const unit_factors* units);

// True when any factor differs from 1.
bool units_rescale(const unit_factors* units);

// Validates a -p pattern; returns only when it is valid (ends the program
// with 36 for a name that is too long, 22 for a pattern without exactly one
// integer conversion).
void check_spec(const char* pattern);

// The file name of output column k (from 1) under a checked pattern.
void column_file_name(char* name, size_t size, const char* pattern, int32_t k);

// Copies the data file on in to the file out_name ("-": standard output),
// or to one file per column with a -p pattern, as the settings ask; the
// output is opened only once the input's header has been accepted. Ends the
// program on any failure; closes every stream.
void convert(FILE* in, const char* in_name, const char* out_name,
             const convert_settings* set, const char* argv0);

// Banner and usage to standard error; exits 1.
// The command line, for the usage text on a bad argument.
extern const util_command ZRCONVERT_COMMAND;

#endif
