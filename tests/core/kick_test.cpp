// The kick's Encke function 1 - (1 + 2q)^(-3/2), which the Jacobi term and
// the ZWP kernels use, against closed forms; the Jacobi kick of a fixed
// field against the field itself.
#include "core/internal.h"
#include "init_params.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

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

// The central body and two HWPs held still, and a massless body that a ZWP
// was (as an encounter makes it an LWP), outermost in the Jacobi order: its
// Jacobi position J is measured from the barycentre of the three, and its
// drift carries the Kepler pull of their mass M about it. The kick must add
// the pull of the bodies held still less that Kepler pull, and leave the
// HWPs at rest.
TEST(Kick, JacobiKickOfAFixedFieldIsThePullOfTheBodiesHeldStill)
{
    const std::vector<double> x = {0, 0, 0, 5, 1, 0, -9, 0, 1, 2, 0.5, 0.1};
    const std::vector<double> v = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0.6, 0};
    const std::vector<double> m = {1, 1e-3, 3e-4, 0};
    InitParams p;
    p.x = x.data();
    p.v = v.data();
    p.m = m.data();
    p.NH = 3;
    p.NZ = 1;
    p.fixH = 1;
    p.dzH = p.dzZ = 0.01;
    p.hopts = ZRV_HOPT_JACOBI;
    zrv_system* sys = init_system(p);
    ASSERT_NE(sys, nullptr);
    zrv_state* s0 = &sys->state[0];
    // The start's opening half kick has left the HWPs at rest.
    for (int k = 3; k < 9; k++)
        EXPECT_EQ(s0->v[k], 0.0) << k;

    sys->NM = 4;
    sys->cur = 0;
    const double M = m[0] + m[1] + m[2];
    double J[3], v_before[3];
    for (int d = 0; d < 3; d++) {
        J[d] = x[9 + d] - (m[1] * x[3 + d] + m[2] * x[6 + d]) / M;
        s0->x[9 + d] = J[d];
        v_before[d] = s0->v[9 + d];
    }
    const double t = 0.3;
    symp_kick(sys, t);
    for (int k = 3; k < 9; k++)
        EXPECT_EQ(s0->v[k], 0.0) << k;
    auto cube = [](const double* e) {
        return std::pow(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 1.5);
    };
    for (int d = 0; d < 3; d++) {
        double expected = t * M * J[d] / cube(J);
        for (int i = 0; i < 3; i++) {
            const double e[3] = {x[9] - x[3 * i], x[10] - x[3 * i + 1], x[11] - x[3 * i + 2]};
            expected -= t * m[i] * e[d] / cube(e);
        }
        EXPECT_NEAR(s0->v[9 + d] - v_before[d], expected, 1e-12 * std::fabs(expected)) << d;
    }
    sys->NM = 3;
    zrv_free(sys);
}

}  // namespace
