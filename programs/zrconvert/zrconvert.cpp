// ZRconvert's command line: reads the options into the conversion settings,
// checks them, opens the input and output and runs the conversion.
#include "programs/zrconvert/zrconvert.h"
#include "programs/utilities/conventions.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The option texts of the usage.
static const char* const OPTIONS[] = {
    "  -b TIME1  Begin output at Time TIME1 (in -x units).\n",
    "  -c COL    Output only column(s) COL (first column is 1).\n"
    "              (Comma-separated list; or, specify -c multiple times.)\n",
    "  -d\t    Convert input to binary type Double.\n",
    "  -e TIME2  End output at Time TIME2 (in -x units).\n",
    "  -f\t    Convert input to binary type Float.\n",
    "  -h\t    Display this help message and exit.\n",
    "  -p FSPEC  Partition (split) output columns into individually numbered files.\n"
    "              (Filespec FSPEC must contain one %d or equivalent.)\n",
    "  -r RATIO  Reduce input sampling rate by (integer) RATIO.\n",
    "  -s\t    Convert input to binary type SmartFloat.\n"
    "    \t      (OutputFiles only.)\n",
    "  -t PREC   Convert input to plain Text using PREC digits of precision.\n",
    "  -T PREC   Same as -t, except a Time field is added as column 1.\n",
    "  -v\t    Display program version information and exit.\n",
    "  -x EXPR   Expand a base unit according to EXPR. Syntax for EXPR is\n"
    "              {Angle|Length|Mass|Time}{*|/}<number>; for example:\n"
    "              -x Time/365.25 or -x 'Mass*2e33' (quote '*' in shell commands).\n",
    nullptr};

// The command line.
const util_command ZRCONVERT_COMMAND = {"ZRconvert utility", "$Revision: 1.21 $",
                                        "\nUsage:  %s [options] [old-file [new-file]]\n\n",
                                        OPTIONS, "b:c:de:fhp:r:sT:t:vx:", true};

// A whole argument as a number (not NaN, which no time compares with);
// false for anything else.
static bool parse_number(const char* text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text, &end);
    // An empty argument leaves end at text, and trailing text such as "3s" stops end before the
    // null, so both are refused; "inf" is accepted, because strtod reads infinities.
    return end != text && *end == '\0' && !std::isnan(*value);
}

// A whole argument as a decimal integer within lo..hi.
static bool parse_integer(const char* text, long lo, long hi, int32_t* value)
{
    char* end = nullptr;
    // strtol sets errno only on overflow, so clearing it first keeps an ERANGE left by an earlier
    // call from refusing a valid number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // The range test runs on the long before the cast, so the int32_t keeps the value exactly;
    // "9999999999" is refused when hi is INT32_MAX.
    if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        return false;
    *value = (int32_t)v;
    return true;
}

// -c: column numbers from 1, separated by commas, added to the selection.
static bool parse_columns(const char* list, convert_settings* set)
{
    std::string text(list);
    size_t start = 0;
    for (;;) {
        // Each comma ends one item, so "1,,2" or a trailing comma gives an empty item, which
        // parse_integer refuses.
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos
                                                  ? std::string::npos
                                                  : comma - start);
        int32_t col = 0;
        if (!parse_integer(item.c_str(), 1, ORDER_MAX, &col))
            return false;
        // col is within 1..ORDER_MAX, so col - 1 always indexes sel. "2,5" marks sel[1] and
        // sel[4]; repeated or duplicate columns only set the same flag again.
        set->sel[col - 1] = true;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

static int zrconvert_main(int argc, char** argv)
{
    // The empty braces leave sel all false and sel_given and addtime false; -1 keeps the input's
    // format and its header's width, and the ±DBL_MAX window admits every finite time.
    convert_settings set = {};
    set.format = -1;
    set.prec = -1;
    set.tbegin = -DBL_MAX;
    set.tend = DBL_MAX;
    set.ratio = 1;
    // All four factors at 1 make units_rescale false, so values pass unscaled.
    set.units = {1.0, 1.0, 1.0, 1.0};
    set.pattern = nullptr;

    int opt;
    while ((opt = util_next_option(&ZRCONVERT_COMMAND, argc, argv)) != -1) {
        bool ok = true;
        // Format options overwrite set.format, so the last of -d, -f, -s, -t or -T given wins.
        switch (opt) {
        case 'b':
            ok = parse_number(optarg, &set.tbegin);
            break;
        case 'c':
            set.sel_given = true;
            ok = parse_columns(optarg, &set);
            break;
        case 'd':
            set.format = ZRV_DOUBLE;
            break;
        case 'e':
            ok = parse_number(optarg, &set.tend);
            break;
        case 'f':
            set.format = ZRV_FLOAT;
            break;
        case 'p':
            set.pattern = optarg;
            break;
        case 'r':
            ok = parse_integer(optarg, INT32_MIN, INT32_MAX, &set.ratio);
            // A zero or negative ratio becomes 1, so -r 0 and -r -3 keep every record of the
            // window.
            if (set.ratio <= 0)
                set.ratio = 1;
            break;
        case 's':
            set.format = ZRV_SMARTFLOAT;
            break;
        case 'T':
            // -T shares the parsing of -t; a later -t does not clear addtime.
            set.addtime = true;
            // fall through
        case 't':
            set.format = ZRV_TEXT;
            ok = parse_integer(optarg, 0, INT32_MAX, &set.prec);
            break;
        case 'x':
            ok = parse_unit_expr(&set.units, optarg) == 0;
            break;
        default:
            ok = false;
        }
        if (!ok)
            util_usage(&ZRCONVERT_COMMAND, argv[0]);
    }
    // Without -c every column is selected; with -c only the listed ones.
    if (!set.sel_given)
        for (bool& s : set.sel)
            s = true;
    int nfiles = argc - optind;
    if (nfiles > 2)
        util_usage(&ZRCONVERT_COMMAND, argv[0]);
    // A missing file name becomes "-", standard input or standard output.
    const char* in_name = nfiles >= 1 ? argv[optind] : "-";
    const char* out_name = nfiles == 2 ? argv[optind + 1] : "-";
    if (set.pattern) {
        // The pattern is checked before the input is opened, and check_spec ends the program on a
        // bad one, so no file is touched for an invalid -p.
        check_spec(set.pattern);
        if (nfiles == 2)
            util_fail(EINVAL, "Cannot specify both -p and output file", nullptr,
                      argv[argc - 1]);
    }

    FILE* in = open_datafile(in_name, "r");
    convert(in, in_name, out_name, &set, argv[0]);
    // convert ends the program on any failure, so reaching this return means the conversion
    // succeeded.
    return 0;
}

int main(int argc, char** argv)
{
    return zrconvert_main(argc, argv);
}
