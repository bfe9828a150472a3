// Header codes and the mapping between column codes and option tokens.
#include "datafiles/datafiles.h"
#include "options/options.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// The valid set is 0; 100, 110 and 120; 200 to 232 with tens digit 0 to 3; and 300 to 322 with
// tens digit 0 to 2. In both of the last two groups the units digit is 0 to 2.
TEST(HeaderCodes, ExactlyTheValidCombinations)
{
    const std::set<int> valid = {0,   100, 110, 120, 200, 201, 202, 210, 211,
                                 212, 220, 221, 222, 230, 231, 232, 300, 301,
                                 302, 310, 311, 312, 320, 321, 322};
    // The scan starts below zero and runs past every three-digit code, so negative codes and each
    // gap between valid codes must give 0.
    for (int code = -5; code < 1000; code++)
        EXPECT_EQ(zrv_valid_header_code(code), valid.count(code) ? 1 : 0) << code;
}

// The legend of the data-file header names each column by its option word.
TEST(ColumnCodes, LegendNamesAndTokens)
{
    // The legend is indexed by column code and holds 26 names, one for each code from 0 up to
    // COL_CODES.
    const char* const legend[COL_CODES] = {
        "Time",         "x1",           "x2",            "x3",
        "v1",           "v2",           "v3",            "SemiMajorAxis",
        "Eccentricity", "Inclination",  "LongAscendNode", "ArgPeriapse",
        "LongPeriapse", "TimePeriapse", "PeriDistance",  "MeanAnomaly",
        "TrueAnomaly",  "MeanLongitude", "TrueLongitude", "MeanLatitude",
        "TrueLatitude", "Mass",         "EncRadius",     "CaptRadius",
        "IdTag",        "JacIndex"};
    for (int code = 0; code < COL_CODES; code++) {
        SCOPED_TRACE(code);
        // Each column maps to a row of tag_db whose name is the legend's word, and mapping that
        // tag back must return the same code.
        int32_t tag = column_to_token(code);
        ASSERT_GE(tag, 0);
        ASSERT_LT(tag, TAG_ROWS);
        EXPECT_STREQ(tag_db[tag].name, legend[code]);
        EXPECT_EQ(token_to_column(tag), code);
    }
    // Epoch is a second token for the time column, so token_to_column is many-to-one while
    // column_to_token gives one tag for each column.
    EXPECT_EQ(token_to_column(tag_Epoch), COL_TIME);
    EXPECT_EQ(column_to_token(-1), tag_no_column);
    // 26 is one past the last legend entry, so like -1 it has no token.
    EXPECT_EQ(column_to_token(26), tag_no_column);
    // None of these tags names a column, and -1 lies outside the tag rows.
    for (int tag : {-1, 0, 54, 82, 128, 130})
        EXPECT_EQ(token_to_column(tag), COL_NONE) << tag;
}

}  // namespace
