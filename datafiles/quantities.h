// Output quantities per body: the orbital elements as the data files show
// them, the value of one output column by its option token, and the
// SmartFloat reference row of a body's output file.
#ifndef ZORAVY_DATAFILES_QUANTITIES_H
#define ZORAVY_DATAFILES_QUANTITIES_H

#include "core/core.h"
#include "kepler/kepler.h"
#include "options/options.h"

#include <cstdint>

// Elements of one body as the files show them: fields 0..13 of elems, with
// the time of periapse, and the ten angles wrapped into [-pi, pi] and divided
// by angle_unit (unset_double: radians). The epoch stays blank.
void body_elements(kepler_elems* elems, const double* x, const double* v, double t,
                   double GM, double angle_unit);

// An angle wrapped into [-pi, pi] (pi and -pi stay) and then divided by
// angle_unit unless that is unset_double. Non-finite angles pass through.
double output_angle(double angle, double angle_unit);

// Value of the column with option token tag for body index body; a token
// that is not an output quantity gives a quiet NaN.
double column_value(int32_t tag, double t, const double* x, const double* v,
                    const kepler_elems* elems, int32_t body, const zrv_system* sys);

// SmartFloat reference values of body index body for the columns tags[0..ncols-1].
void offset_row(double* row, double t, const double* x, const double* v,
                int32_t body, const int32_t* tags, int32_t ncols, int32_t coord,
                double angle_unit, const zrv_system* sys);

// True when one of the columns is an orbital element (or the time of periapse).
bool columns_need_elements(const int32_t* tags, int32_t ncols);

#endif
