// Output quantities per body: angles wrapped into [-pi, pi] by whole turns
// and given in the output angle unit, the value of every column token with
// the fallbacks of systems without IdTags or an order map, NaN for tokens
// that are no output quantity, and the SmartFloat reference row.
#include "datafiles/datafiles.h"
#include "datafiles/quantities.h"
#include "kepler/kepler.h"
#include "options/options.h"

#include "core/init_params.h"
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
    sys = sol.make(ZRV_HOPT_BODYCENTRIC, 10.0);
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(sys->idtag, nullptr);
    ASSERT_EQ(sys->imap, nullptr);
    double x[3] = {1.5, -2.5, 3.5}, v[3] = {0.25, 0.5, -0.75};
    kepler_elems elems;
    for (int k = 0; k < KEPLER_NFIELDS; k++)
        elems.el[k] = 100.0 + k;
    const kepler_elems* el = &elems;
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
    InitParams p = sol.params();
    p.idtag = tags.data();
    p.NH = 5;
    p.NL = 1;
    p.prune = 1;
    p.c = OuterSolar::C;
    p.dzH = p.dzZ = 10.0;
    p.hopts = ZRV_HOPT_JACOBI;
    sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(sys->imap, nullptr);
    double x[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    kepler_elems elems = {};
    const kepler_elems* el = &elems;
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

// A state made from known elements about GM.
struct Orbit {
    double GM = OuterSolar::G * 1.00000597682;
    double a = 5.2, e = 0.1, i = 0.5, node = 2.5, omega = 2.5, M = 1.0;
    double x[3], v[3];
    Orbit()
    {
        kepler_elems el;
        kepler_blank_elems(&el);
        el.el[KEPLER_A] = a;
        el.el[KEPLER_E] = e;
        el.el[KEPLER_I] = i;
        el.el[KEPLER_NODE] = node;
        el.el[KEPLER_OMEGA] = omega;
        el.el[KEPLER_M] = M;
        EXPECT_EQ(kepler_elems_xv(x, v, &el, GM), 0);
    }
};

// With encounters each body's capture and encounter radii are its own, as
// given, to the bit; without capture radii they read 0.
TEST_F(Columns, RadiiAsGivenWithEncounters)
{
    const double renc[OuterSolar::N] = {0, 0.35, 0.42, 0.1875, 0.0625, 0.01};
    const double rcapt[OuterSolar::N] = {0.00465, 4.7e-4, 3.9e-4, 1.7e-4, 1.6e-4, 1e-5};
    double x[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    kepler_elems elems = {};
    for (const double* capt : {rcapt, (const double*)nullptr}) {
        SCOPED_TRACE(capt ? "capture radii given" : "no capture radii");
        InitParams p = sol.params();
        p.enc = 1;
        p.renc = renc;
        p.rcapt = capt;
        p.dzH = p.dzZ = 10.0;
        zrv_system* with = init_system(p);
        ASSERT_NE(with, nullptr);
        for (int32_t body = 0; body < OuterSolar::N; body++) {
            SCOPED_TRACE(body);
            EXPECT_EQ(column_value(tag_CaptRadius, 0, x, v, &elems, body, with),
                      capt ? capt[body] : 0.0);
            EXPECT_EQ(column_value(tag_EncRadius, 0, x, v, &elems, body, with), renc[body]);
        }
        zrv_free(with);
    }
}

TEST(BodyElements, AnglesWrappedInTheUnitWithTheTimeOfPeriapse)
{
    Orbit o;
    const double t = 1000.0;
    kepler_elems el;
    body_elements(&el, o.x, o.v, t, o.GM, unset_double);
    const double tol = 1e-12;
    EXPECT_NEAR(el.el[KEPLER_A], o.a, 1e-12 * o.a);
    EXPECT_NEAR(el.el[KEPLER_E], o.e, tol);
    EXPECT_NEAR(el.el[KEPLER_Q], o.a * (1 - o.e), 1e-12 * o.a);
    EXPECT_NEAR(el.el[KEPLER_I], o.i, tol);
    EXPECT_NEAR(el.el[KEPLER_NODE], o.node, tol);
    EXPECT_NEAR(el.el[KEPLER_OMEGA], o.omega, tol);
    // Sums beyond pi come back by one turn: varpi = 5, lambda = 6.
    EXPECT_NEAR(el.el[KEPLER_VARPI], 5.0 - 2 * PI, tol);
    EXPECT_NEAR(el.el[KEPLER_LAMBDA], 6.0 - 2 * PI, tol);
    EXPECT_NEAR(el.el[KEPLER_OMEGA_M], 3.5 - 2 * PI, tol);
    EXPECT_NEAR(el.el[KEPLER_M], o.M, tol);
    EXPECT_NEAR(el.el[KEPLER_TPERI], t - o.M * std::sqrt(o.a * o.a * o.a / o.GM), 1e-9);
    EXPECT_EQ(el.el[KEPLER_EPOCH], kepler_blank_value);
    for (int k : {KEPLER_I, KEPLER_NODE, KEPLER_VARPI, KEPLER_OMEGA, KEPLER_LAMBDA,
                  KEPLER_TLONG, KEPLER_OMEGA_M, KEPLER_U, KEPLER_M, KEPLER_F})
        EXPECT_LE(std::fabs(el.el[k]), PI) << k;

    kepler_elems deg;
    body_elements(&deg, o.x, o.v, t, o.GM, DEG);
    EXPECT_NEAR(deg.el[KEPLER_I], 28.64788975654116, 1e-10);
    EXPECT_NEAR(deg.el[KEPLER_VARPI], (5.0 - 2 * PI) / DEG, 1e-10);
    EXPECT_EQ(deg.el[KEPLER_A], el.el[KEPLER_A]);  // lengths keep their unit
    // Every angle, once, in the unit.
    for (int k : {KEPLER_I, KEPLER_NODE, KEPLER_VARPI, KEPLER_OMEGA, KEPLER_LAMBDA,
                  KEPLER_TLONG, KEPLER_OMEGA_M, KEPLER_U, KEPLER_M, KEPLER_F})
        EXPECT_NEAR(deg.el[k], el.el[k] / DEG, 1e-10) << k;
}

TEST(BodyElements, CircularEquatorialOrbitKeepsItsZeroAngles)
{
    const double GM = 1.0;
    double x[3] = {1.0, 0.0, 0.0}, v[3] = {0.0, 1.0, 0.0};
    kepler_elems el;
    body_elements(&el, x, v, 0.0, GM, unset_double);
    EXPECT_NEAR(el.el[KEPLER_E], 0.0, 1e-15);
    EXPECT_EQ(el.el[KEPLER_I], 0.0);
    EXPECT_EQ(el.el[KEPLER_NODE], 0.0);
    for (int k : {KEPLER_I, KEPLER_NODE, KEPLER_VARPI, KEPLER_OMEGA, KEPLER_LAMBDA,
                  KEPLER_TLONG, KEPLER_OMEGA_M, KEPLER_U, KEPLER_M, KEPLER_F})
        EXPECT_LE(std::fabs(el.el[k]), PI) << k;
}

TEST_F(Columns, SmartFloatReferenceRow)
{
    sys = sol.make(ZRV_HOPT_JACOBI, 10.0);
    ASSERT_NE(sys, nullptr);
    Orbit o;
    int32_t tags[] = {tag_Time, tag_x1, tag_Eccentricity, tag_SemiMajorAxis,
                      tag_Inclination, tag_TimePeriapse, tag_v2, tag_Mass};
    double row[8];
    // Bodycentric: the parameter of the central mass alone.
    offset_row(row, 365.25, o.x, o.v, 1, tags, 8, ZRV_BODYCENTRIC, DEG, sys);
    EXPECT_EQ(row[0], 365.25);
    EXPECT_EQ(row[1], 0.0);
    EXPECT_NEAR(row[2], o.e, 1e-12);
    EXPECT_NEAR(row[3], o.a, 1e-11);
    EXPECT_NEAR(row[4], 28.64788975654116, 1e-10);
    EXPECT_NEAR(row[5], 365.25 - o.M * std::sqrt(o.a * o.a * o.a / o.GM), 1e-8);
    EXPECT_EQ(row[6], 0.0);
    EXPECT_EQ(row[7], 0.0);
    // Jacobi: the interior mass of the body joins the central one; beyond
    // the first body it holds more than the body's own mass.
    for (int32_t body = 1; body < zrv_n(sys); body++) {
        SCOPED_TRACE(body);
        offset_row(row, 365.25, o.x, o.v, body, tags, 8, ZRV_JACOBI, DEG, sys);
        double interior = 0;
        for (int32_t k = 1; k <= body; k++)
            interior += sys->m[k];
        double gm = sys->G * (sys->m[0] + interior);
        kepler_elems el;
        body_elements(&el, o.x, o.v, 365.25, gm, DEG);
        EXPECT_NEAR(row[3], el.el[KEPLER_A], 1e-14 * o.a);
        EXPECT_NE(row[3], o.a);
    }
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
