// The codes of data files: which header and column codes are valid, the
// digits of Text records, and the mapping
// between column codes and the output-quantity tokens of the option language
// (rows 55 to 81 of the keyword table).
#include "datafiles/datafiles.h"
#include "options/options.h"

int zrv_valid_header_code(int32_t code)
{
    if (code < 0 || code >= 400)
        return 0;
    int32_t type = code / 100, format = (code / 10) % 10, coord = code % 10;
    switch (type) {
    case ZRV_SAVE:
        return format == 0 && coord == 0;
    case ZRV_ENERGY:
        return format <= ZRV_DOUBLE && coord == 0;
    case ZRV_OUTPUT:
        return format <= ZRV_SMARTFLOAT && coord <= ZRV_JACOBI;
    default:
        return format <= ZRV_DOUBLE && coord <= ZRV_JACOBI;
    }
}

int zrv_valid_column_code(int32_t code)
{
    return code >= COL_NONE && code < COL_CODES;
}

// Beyond 20 digits a double shows only rounding noise; a width read from a
// damaged header could otherwise ask for a line of gigabytes per value.
int32_t zrv_text_digits(int32_t width)
{
    return width < 1 ? 1 : width > 20 ? 20 : width;
}

// Column code of each token from Mass (55) to JacIndex (81).
static const int32_t column_of_token[] = {
    COL_MASS,          COL_CAPTRADIUS,    COL_ENCRADIUS,     COL_SEMIMAJORAXIS,
    COL_PERIDISTANCE,  COL_ECCENTRICITY,  COL_INCLINATION,   COL_LONGASCENDNODE,
    COL_LONGPERIAPSE,  COL_ARGPERIAPSE,   COL_MEANLONGITUDE, COL_TRUELONGITUDE,
    COL_MEANLATITUDE,  COL_TRUELATITUDE,  COL_MEANANOMALY,   COL_TRUEANOMALY,
    COL_TIME,          COL_TIME,          COL_TIMEPERIAPSE,  COL_X1,
    COL_X2,            COL_X3,            COL_V1,            COL_V2,
    COL_V3,            COL_IDTAG,         COL_JACINDEX};

int32_t token_to_column(int32_t tag)
{
    if (tag < tag_Mass || tag > tag_JacIndex)
        return COL_NONE;
    return column_of_token[tag - tag_Mass];
}

// The inverse of the table above; Time, not Epoch, stands for the time column.
int32_t column_to_token(int32_t code)
{
    if (code < 0 || code >= COL_CODES)
        return tag_no_column;
    for (int32_t tag = tag_Mass; tag <= tag_JacIndex; tag++)
        if (column_of_token[tag - tag_Mass] == code && tag != tag_Epoch)
            return tag;
    return tag_no_column;
}
