// The kick's Encke function 1 - (1 + 2q)^(-3/2), which the Jacobi term and
// the ZWP kernels use, against closed forms.
#include "core/internal.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Kick, EnckeFunction)
{
    struct Case { const char* name; double q, expected, ulps; };
    const Case cases[] = {
        {"zero", 0.0, 0.0, 0},
        {"1 - 2^-1.5", 0.5, 0.6464466094067262378, 1},
        // 3q - 7.5q^2 + 17.5q^3 - ...: full relative precision, where the
        // direct formula gives 2.99993e-12.
        {"small q", 1e-12, 2.9999999999925000000175e-12, 2},
        {"1 - 1/8", 1.5, 0.875, 1},
        {"1 - 1/27", 4.0, 26.0 / 27.0, 1},
        {"1 - 8", -0.375, -7.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double got = encke_f(c.q);
        double ulp = std::nextafter(std::fabs(c.expected), INFINITY) - std::fabs(c.expected);
        EXPECT_LE(std::fabs(got - c.expected), c.ulps * ulp) << got;
    }
}

}  // namespace
