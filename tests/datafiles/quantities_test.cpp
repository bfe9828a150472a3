// Output quantities per body: angles wrapped into [-pi, pi] by whole turns
// and given in the output angle unit, the value of every column token with
// the fallbacks of systems without IdTags or an order map, NaN for tokens
// that are no output quantity, and the SmartFloat reference row.
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "options/options.h"

#include "core/outer_solar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const double PI = 3.141592653589793;
const double DEG = PI / 180.0;
const double INF = std::numeric_limits<double>::infinity();

TEST(OutputAngle, WrapsByWholeTurnsAndConvertsTheUnit)
{
    struct Case {
        const char* name;
        double angle, unit, expected, tolerance;
    };
    const Case cases[] = {
        {"3 pi/2 becomes -pi/2", 3 * PI / 2, unset_double, 3 * PI / 2 - 2 * PI, 0},
        {"-3 pi/2 becomes pi/2", -3 * PI / 2, unset_double, -3 * PI / 2 + 2 * PI, 0},
        {"-pi stays", -PI, unset_double, -PI, 0},
        {"pi stays", PI, unset_double, PI, 0},
        {"0.5 rad in degrees", 0.5, DEG, 28.64788975654116, 4e-15},
        {"inside the range, radians", -1.25, unset_double, -1.25, 0},
        {"two turns and a bit", 4 * PI + 0.25, unset_double, 0.25, 4e-15},
        // remainder is exact, and so is the wrap: one whole number of turns.
        {"a far escaper's mean anomaly", 1e12, unset_double, std::remainder(1e12, 2 * PI), 0},
        {"+inf passes", INF, unset_double, INF, 0},
        {"-inf passes", -INF, DEG, -INF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double got = output_angle(c.angle, c.unit);
        if (c.tolerance == 0)
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_NEAR(got, c.expected, c.tolerance);
    }
    EXPECT_TRUE(std::isnan(output_angle(std::nan(""), DEG)));
    // Within one turn of the range the wrap adds or takes 2 pi exactly once,
    // as the stepwise wrap of the stored files does.
    for (double a = -3 * PI; a <= 3 * PI; a += 0.01) {
        double stepwise = a;
        while (stepwise < -PI)
            stepwise += 6.283185307179586;
        while (stepwise > PI)
            stepwise -= 6.283185307179586;
        ASSERT_EQ(output_angle(a, unset_double), stepwise) << a;
    }
}

struct Columns : ::testing::Test {
    OuterSolar sol;
    zrv_system* sys = nullptr;
    void TearDown() override { zrv_free(sys); }
};

TEST_F(Columns, EveryTokenAndItsFallbacks)
{
    // Bodycentric coordinates and no pruning: no IdTags, no order map.
    sys = sol.make(1, 10.0);
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(sys->idtag, nullptr);
    ASSERT_EQ(sys->imap, nullptr);
    double x[3] = {1.5, -2.5, 3.5}, v[3] = {0.25, 0.5, -0.75};
    double el[ZRV_ELEMS];
    for (int k = 0; k < ZRV_ELEMS; k++)
        el[k] = 100.0 + k;
    struct Case {
        int32_t tag;
        double expected;
    };
    const Case cases[] = {
        {tag_Mass, sol.m[2]}, {tag_CaptRadius, 0.0}, {tag_EncRadius, 0.0},
        {tag_SemiMajorAxis, 100}, {tag_PeriDistance, 101}, {tag_Eccentricity, 102},
        {tag_Inclination, 103}, {tag_LongAscendNode, 104}, {tag_LongPeriapse, 105},
        {tag_ArgPeriapse, 106}, {tag_MeanLongitude, 107}, {tag_TrueLongitude, 108},
        {tag_MeanLatitude, 109}, {tag_TrueLatitude, 110}, {tag_MeanAnomaly, 111},
        {tag_TrueAnomaly, 112}, {tag_Time, 42.0}, {tag_Epoch, 42.0},
        {tag_TimePeriapse, 113}, {tag_x1, 1.5}, {tag_x2, -2.5}, {tag_x3, 3.5},
        {tag_v1, 0.25}, {tag_v2, 0.5}, {tag_v3, -0.75},
        {tag_IdTag, 2.0},    // the body index without IdTags
        {tag_JacIndex, 2.0}, // the body index without an order map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tag_db[c.tag].name);
        EXPECT_EQ(column_value(c.tag, 42.0, x, v, el, 2, sys), c.expected);
    }
    for (int32_t tag : {(int32_t)tag_no_column, (int32_t)tag_unset, (int32_t)tag_number,
                        (int32_t)tag_InputOrder, (int32_t)tag_OblateJ2, 0}) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(std::isnan(column_value(tag, 42.0, x, v, el, 2, sys)));
    }
}

TEST_F(Columns, IdTagsAndJacobiPositions)
{
    // Jacobi coordinates with the last body an LWP: an order map exists, in
    // which the LWP comes first; pruning on: IdTags exist.
    std::vector<int32_t> tags = {7, 101, 102, 103, 104, 105};
    sys = zrv_init(0.0, sol.x.data(), sol.v.data(), sol.m.data(), tags.data(), nullptr, 5,
                   1, 0, 0, 0, 0, 1, nullptr, nullptr, sol.G, 173.1446326846569, 1.0, 0, 0,
                   0, 0, 0.0, 10.0, 10.0, 0.0, 0, 2, 0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 1);
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(sys->imap, nullptr);
    double x[3] = {0, 0, 0}, v[3] = {0, 0, 0}, el[ZRV_ELEMS] = {};
    for (int32_t body = 0; body < 6; body++) {
        SCOPED_TRACE(body);
        EXPECT_EQ(column_value(tag_IdTag, 0, x, v, el, body, sys), tags[body]);
        double k = column_value(tag_JacIndex, 0, x, v, el, body, sys);
        ASSERT_GE(k, 0.0);
        EXPECT_EQ(sys->imap[(int)k], body);
    }
    EXPECT_EQ(column_value(tag_JacIndex, 0, x, v, el, 5, sys), 1.0);  // the LWP is innermost
    // A body that is in no place of the order map.
    int32_t saved = sys->imap[3];
    sys->imap[3] = 0;
    EXPECT_EQ(column_value(tag_JacIndex, 0, x, v, el, saved, sys), -1.0);
    sys->imap[3] = saved;
}

TEST_F(Columns, SmartFloatReferenceRow)
{
    sys = sol.make(2, 10.0);
    ASSERT_NE(sys, nullptr);
    double x[3] = {5.2, 0.0, 0.0}, v[3] = {0.0, 0.0075, 0.0};
    int32_t tags[] = {tag_Time, tag_x1, tag_v2, tag_Mass, tag_IdTag};
    double row[5];
    offset_row(row, 365.25, x, v, 1, tags, 5, ZRV_JACOBI, unset_double, sys);
    EXPECT_EQ(row[0], 365.25);
    for (int k = 1; k < 5; k++)
        EXPECT_EQ(row[k], 0.0) << k;
}

TEST(ColumnsNeedElements, OnlyElementColumns)
{
    int32_t cartesian[] = {tag_Time, tag_x1, tag_v3, tag_Mass, tag_IdTag, tag_JacIndex};
    EXPECT_FALSE(columns_need_elements(cartesian, 6));
    for (int32_t tag : {tag_SemiMajorAxis, tag_TrueAnomaly, tag_TimePeriapse, tag_Inclination}) {
        int32_t with[] = {tag_Time, tag};
        EXPECT_TRUE(columns_need_elements(with, 2)) << tag;
    }
}

}  // namespace
