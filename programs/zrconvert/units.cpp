// Unit rescaling of ZRconvert: the -x expressions that change the factors of
// the four base quantities, and the per-column rescaling of records and
// references by each column's physical kind.
#include "programs/zrconvert/zrconvert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

int parse_unit_expr(unit_factors* units, const char* expr)
{
    static const struct {
        const char* name;
        double unit_factors::*factor;
    } quantities[] = {
        {"Angle", &unit_factors::angle},
        {"Length", &unit_factors::length},
        {"Mass", &unit_factors::mass},
        {"Time", &unit_factors::time},
    };
    for (const auto& q : quantities) {
        size_t len = std::strlen(q.name);
        if (std::strncmp(expr, q.name, len) != 0)
            continue;
        char op = expr[len];
        if (op != '*' && op != '/')
            return 1;
        // A number must follow (trailing text is ignored). Zero, or no
        // number at all, would turn every value of the kind into 0 or
        // infinity, so such a factor is refused.
        const char* text = expr + len + 1;
        char* end = nullptr;
        double number = std::strtod(text, &end);
        if (end == text || number == 0.0 || !std::isfinite(number))
            return 1;
        if (op == '*')
            units->*q.factor *= number;
        else
            units->*q.factor /= number;
        return 0;
    }
    return 1;
}

bool units_rescale(const unit_factors* units)
{
    return units->angle != 1.0 || units->length != 1.0 || units->mass != 1.0 ||
           units->time != 1.0;
}

// Factor of one column of an Output or State file by its column code.
static double column_factor(int32_t code, const unit_factors* u)
{
    switch (code) {
    case COL_TIME:
    case COL_TIMEPERIAPSE:
        return u->time;
    case COL_X1:
    case COL_X2:
    case COL_X3:
    case COL_SEMIMAJORAXIS:
    case COL_PERIDISTANCE:
    case COL_ENCRADIUS:
    case COL_CAPTRADIUS:
        return u->length;
    case COL_V1:
    case COL_V2:
    case COL_V3:
        return u->length / u->time;
    case COL_MASS:
        return u->mass;
    case COL_INCLINATION:
    case COL_LONGASCENDNODE:
    case COL_ARGPERIAPSE:
    case COL_LONGPERIAPSE:
    case COL_MEANANOMALY:
    case COL_TRUEANOMALY:
    case COL_MEANLONGITUDE:
    case COL_TRUELONGITUDE:
    case COL_MEANLATITUDE:
    case COL_TRUELATITUDE:
        return u->angle;
    default:  // Eccentricity, IdTag, JacIndex and columns without a code
        return 1.0;
    }
}

void scale_units(double* row, int32_t file_type, const int32_t* column_type,
                 int32_t n, const unit_factors* units)
{
    if (file_type == ZRV_ENERGY) {
        // The energy file's references: E0 and the three components of L0,
        // after the time column when there is one.
        if (n != 4 && n != 5)
            return;
        double energy = units->mass * units->length * units->length /
                        (units->time * units->time);
        double angmom = units->mass * units->length * units->length / units->time;
        if (n == 5)
            row[0] *= units->time;
        row[n - 4] *= energy;
        for (int32_t k = n - 3; k < n; k++)
            row[k] *= angmom;
        return;
    }
    for (int32_t k = 0; k < n; k++)
        row[k] *= column_factor(column_type[k], units);
}
