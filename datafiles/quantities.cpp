// Output quantities per body: the orbital elements as output files show them
// (angles wrapped and in the output angle unit, time of periapse added), the
// value of one output column by its option token, and the SmartFloat
// reference row of a body's output file.
#include "datafiles/quantities.h"
#include "kepler/kepler.h"

#include <cmath>
#include <limits>

namespace {

const double PI = 3.141592653589793;
const double TWO_PI = 6.283185307179586;

// Into [-pi, pi] by whole turns; -pi and pi stay. fmod is exact, and the
// final turn is added or taken exactly (its operands are within a factor of
// two of each other), so for an angle within one turn of the range this is
// the single addition of 2 pi that a stepwise wrap would make; a far angle
// costs no more, and a non-finite one passes through.
double wrap_angle(double a)
{
    if (!std::isfinite(a))
        return a;
    if (a < -PI) {
        a = std::fmod(a, TWO_PI);
        if (a < -PI)
            a += TWO_PI;
    } else if (a > PI) {
        a = std::fmod(a, TWO_PI);
        if (a > PI)
            a -= TWO_PI;
    }
    return a;
}

}  // namespace

double output_angle(double angle, double angle_unit)
{
    angle = wrap_angle(angle);
    if (angle_unit != unset_double)
        angle /= angle_unit;
    return angle;
}

void body_elements(kepler_elems* elems, const double* x, const double* v, double t,
                   double GM, double angle_unit)
{
    double* el = elems->el;
    kepler_xv_elems(elems, x, v, GM, 1);
    double a = el[KEPLER_A];
    el[KEPLER_TPERI] = t - el[KEPLER_M] * std::sqrt(std::fabs(a * a * a) / GM);

    static const int angles[] = {KEPLER_I,     KEPLER_NODE,    KEPLER_OMEGA, KEPLER_VARPI,
                                 KEPLER_M,     KEPLER_F,       KEPLER_LAMBDA,
                                 KEPLER_OMEGA_M, KEPLER_U,     KEPLER_TLONG};
    for (int k : angles)
        el[k] = output_angle(el[k], angle_unit);
}

bool columns_need_elements(const int32_t* tags, int32_t ncols)
{
    for (int32_t k = 0; k < ncols; k++)
        if ((tags[k] >= tag_SemiMajorAxis && tags[k] <= tag_TrueAnomaly) ||
            tags[k] == tag_TimePeriapse)
            return true;
    return false;
}

double column_value(int32_t tag, double t, const double* x, const double* v,
                    const kepler_elems* elems, int32_t body, const zrv_system* sys)
{
    // The element columns SemiMajorAxis .. TrueAnomaly are fields 0 .. 12 in
    // the same order.
    if (tag >= tag_SemiMajorAxis && tag <= tag_TrueAnomaly)
        return elems->el[KEPLER_A + (tag - tag_SemiMajorAxis)];
    switch (tag) {
    case tag_Mass:
        return sys->m[body];
    case tag_CaptRadius:
        return sys->rcapt ? sys->rcapt[body] : 0.0;
    case tag_EncRadius:
        return sys->renc ? sys->renc[body] : 0.0;
    case tag_Time:
    case tag_Epoch:
        return t;
    case tag_TimePeriapse:
        return elems->el[KEPLER_TPERI];
    case tag_x1:
    case tag_x2:
    case tag_x3:
        return x[tag - tag_x1];
    case tag_v1:
    case tag_v2:
    case tag_v3:
        return v[tag - tag_v1];
    case tag_IdTag:
        return sys->idtag ? (double)sys->idtag[body] : (double)body;
    case tag_JacIndex: {
        if (!sys->imap)
            return (double)body;
        for (int32_t k = 0; k < sys->N; k++)
            if (sys->imap[k] == body)
                return (double)k;
        return -1.0;
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

void offset_row(double* row, double t, const double* x, const double* v,
                int32_t body, const int32_t* tags, int32_t ncols, int32_t coord,
                double angle_unit, const zrv_system* sys)
{
    double GM = coord == 2 ? sys->G * (sys->m[0] + sys->eta[body]) : sys->G * sys->m[0];
    kepler_elems elems;
    body_elements(&elems, x, v, t, GM, angle_unit);
    const double* el = elems.el;
    for (int32_t k = 0; k < ncols; k++) {
        switch (tags[k]) {
        case tag_SemiMajorAxis:
            row[k] = el[KEPLER_A];
            break;
        case tag_PeriDistance:
            row[k] = el[KEPLER_Q];
            break;
        case tag_Eccentricity:
            row[k] = el[KEPLER_E];
            break;
        case tag_Inclination:
            row[k] = el[KEPLER_I];
            break;
        case tag_Time:
        case tag_Epoch:
            row[k] = t;
            break;
        case tag_TimePeriapse:
            row[k] = el[KEPLER_TPERI];
            break;
        default:
            row[k] = 0.0;
        }
    }
}
