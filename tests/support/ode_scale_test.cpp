// Error scales: the chain of fallbacks of the per-component and per-body
// scales, the fixed value of a positive mode and the increment-based scale
// of a negative mode.
#include "support/support.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

typedef std::vector<double> Vec;

TEST(ScaleVector, GroupsOfThreeShareTheSizeOfTheMidpointState)
{
    struct Case { const char* name; Vec y, dy, dydt; double h; int32_t mode; double expected; };
    const Case cases[] = {
        {"midpoint state", {1, -2, 0}, {0.5, 0, 1}, {9, 9, 9}, 0.1, 0, (2.5 + 4 + 1) / 2},
        {"midpoint at the origin: the increment", {5e-4, 0, -1e-3}, {-1e-3, 0, 2e-3}, {9, 9, 9}, 0.1, 0, 3e-3},
        {"at rest: the rate times the step", {0, 0, 0}, {0, 0, 0}, {1, -2, 0}, -0.5, 0, 1.5},
        {"at rest at the origin", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5, 0, 1.0},
        {"positive mode", {5, 5, 5}, {1, 1, 1}, {1, 1, 1}, 0.5, 3, 3.0},
        {"negative mode skips the state", {5, 5, 5}, {1, -1, 0}, {1, 1, 1}, 0.5, -1, 2.0},
        {"negative mode at rest", {5, 5, 5}, {0, 0, 0}, {0, 0, 0}, 0.5, -1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two bodies: the case, then one far away that must not mix in.
        Vec y = c.y, dy = c.dy, dydt = c.dydt;
        y.insert(y.end(), {100, 100, 100});
        dy.insert(dy.end(), {0, 0, 0});
        dydt.insert(dydt.end(), {0, 0, 0});
        Vec s(6, -1);
        ku_scale_vector(s.data(), y.data(), dy.data(), dydt.data(), c.h, c.mode, 6);
        for (int i = 0; i < 3; i++)
            EXPECT_DOUBLE_EQ(s[i], c.expected) << i;
        for (int i = 3; i < 6; i++)
            EXPECT_DOUBLE_EQ(s[i], c.mode > 0 ? c.mode : c.mode == 0 ? 300.0 : 1.0) << i;
    }
}

TEST(ScaleDefault, EachComponentOnItsOwn)
{
    Vec y = {1, 0, 0, 0, 4}, dy = {-1, 2e-3, 0, 0, 1}, dydt = {7, 7, -3, 0, 7};
    Vec s(5);
    ku_scale_default(s.data(), y.data(), dy.data(), dydt.data(), 0.5, 0, 5);
    EXPECT_EQ(s, (Vec{0.5 + 1, 1e-3 + 2e-3, 1.5, 1.0, 4.5 + 1}));
    ku_scale_default(s.data(), y.data(), dy.data(), dydt.data(), 0.5, 2, 5);
    EXPECT_EQ(s, (Vec{2, 2, 2, 2, 2}));
    ku_scale_default(s.data(), y.data(), dy.data(), dydt.data(), 0.5, -1, 5);
    EXPECT_EQ(s, (Vec{1, 2e-3, 1.5, 1.0, 1}));
    // A zero step leaves no zero scale behind.
    ku_scale_default(s.data(), y.data(), dy.data(), dydt.data(), 0.0, 0, 5);
    EXPECT_EQ(s[2], 1.0);
}

}  // namespace
