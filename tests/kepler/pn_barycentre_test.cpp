// The post-Newtonian barycentre and the random orbit draws.
#include "kepler/kepler.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

const double G = 0.0002959122082855911;

TEST(PnBarycentre, NewtonianLimitAndWeights)
{
    std::vector<double> x = {0.1, 0.2, -0.1, 5.2, 0.3, 0.0, -9.0, 1.0, 0.2};
    std::vector<double> v = {0.0, 0.0, 0.001, -0.001, 0.007, 0.0, -0.001, -0.005, 0.0};
    std::vector<double> m = {1.0, 9.5e-4, 2.9e-4};
    std::vector<double> xo(9), vo(9), xn(9), vn(9), ms(3), xo2(9), vo2(9);
    ASSERT_EQ(kepler_inert2baryPN(xo.data(), vo.data(), ms.data(), x.data(), v.data(), m.data(),
                                  3, G, 1e20), 0);
    kepler_inert2bary(xn.data(), x.data(), m.data(), 3, 3);
    kepler_inert2bary(vn.data(), v.data(), m.data(), 3, 3);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(xo[i], xn[i], 1e-14);
        EXPECT_NEAR(vo[i], vn[i], 1e-17);
    }
    EXPECT_EQ(ms[1], m[1]);
    // The weights do not change the result when not asked for.
    ASSERT_EQ(kepler_inert2baryPN(xo.data(), vo.data(), ms.data(), x.data(), v.data(), m.data(),
                                  3, G, 173.1446326846569), 0);
    ASSERT_EQ(kepler_inert2baryPN(xo2.data(), vo2.data(), nullptr, x.data(), v.data(), m.data(),
                                  3, G, 173.1446326846569), 0);
    EXPECT_EQ(xo, xo2);
    EXPECT_EQ(vo, vo2);
    EXPECT_GT(ms[1], m[1] * (1 - 1e-7));
    EXPECT_NE(ms[1], m[1]);
}

TEST(PnBarycentre, SymmetricPairAndSingleBody)
{
    std::vector<double> x = {-1, 0, 0, 1, 0, 0}, v(6, 0.0), m = {2.0, 2.0};
    std::vector<double> xo(6), vo(6);
    ASSERT_EQ(kepler_inert2baryPN(xo.data(), vo.data(), nullptr, x.data(), v.data(), m.data(), 2,
                                  1.0, 3.0), 0);
    EXPECT_NEAR(xo[0], -1.0, 1e-15);
    EXPECT_NEAR(xo[3], 1.0, 1e-15);
    std::vector<double> one = {3, 4, 5}, onev = {1, 1, 1}, ms(1);
    ASSERT_EQ(kepler_inert2baryPN(xo.data(), vo.data(), ms.data(), one.data(), onev.data(),
                                  m.data(), 1, 1.0, 3.0), 0);
    EXPECT_EQ(xo[0], 0.0);
    EXPECT_EQ(vo[2], 0.0);
    EXPECT_EQ(ms[0], 2.0);
}

TEST(RandomDraws, Laws)
{
    srandom(12345);
    double a, e, inc;
    // Fixed bounds give the bound.
    kepler_random_draws(&a, nullptr, nullptr, 2.0, 2.0, 1.5, 0, 0);
    EXPECT_DOUBLE_EQ(a, 2.0);
    // Nothing asked, nothing drawn: the sequence does not advance.
    srandom(7);
    long first = random();
    srandom(7);
    kepler_random_draws(nullptr, nullptr, nullptr, 1, 2, 0, 0, 0);
    EXPECT_EQ(random(), first);
    // Only the inclination consumes exactly one number.
    srandom(7);
    kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, 0);
    srandom(7);
    random();
    long second = random();
    srandom(7);
    kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, 0);
    EXPECT_EQ(random(), second);
    // Means of the laws over many draws.
    double mean_cos = 0, mean_e = 0, max_e = 0, mean_log_a = 0;
    const int n = 20000;
    for (int k = 0; k < n; k++) {
        kepler_random_draws(&a, &e, &inc, 1.0, std::exp(1.0), 3.0, 0.0, 0.0);
        mean_cos += std::cos(inc) / n;
        mean_e += e / n;
        max_e = std::fmax(max_e, e);
        mean_log_a += std::log(a) / n;
    }
    EXPECT_NEAR(mean_cos, 0.0, 0.02);      // isotropic
    EXPECT_NEAR(mean_e, 2.0 / 3.0, 0.01);  // density 2e on [0, 1]
    EXPECT_LE(max_e, 1.0);
    EXPECT_NEAR(mean_log_a, 0.5, 0.01);    // uniform in log a
    double mean_hi = 0, mean_lo = 0;
    for (int k = 0; k < 2000; k++) {
        kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, 200.0);
        mean_hi += inc / 2000;
        kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, -50.0);
        mean_lo += inc / 2000;
    }
    EXPECT_LT(mean_hi, 0.15);
    EXPECT_GT(mean_lo, 2.9);
}

// Draws stay finite over the whole domain: the uniform number 0, which
// random() can give, and laws too steep for exp and expm1. Where the
// general forms overflow, the means follow the closed forms of the laws
// near their bound: E[cos inc] = coth(s) - 1/s and E[e^2] = 1 - 1/|q|.
TEST(RandomDraws, FiniteOverTheWholeDomain)
{
    // glibc's random() with an 8-byte state is r = (1103515245 r + 12345)
    // mod 2^31; seeded with this value its next number is 0.
    static char lcg_state[8];
    char* previous = initstate(1, lcg_state, sizeof lcg_state);
    double e = -1, inc = -1;
    srandom(2088216195u);
    kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, 200.0);
    EXPECT_EQ(inc, std::acos(-1.0));  // cos(inc) at its lower bound
    srandom(2088216195u);
    kepler_random_draws(nullptr, &e, nullptr, 1, 2, 0, -1000.0, 0);
    EXPECT_EQ(e, 0.0);
    srandom(2088216195u);
    kepler_random_draws(nullptr, nullptr, &inc, 1, 2, 0, 0, -1000.0);
    EXPECT_EQ(inc, std::acos(-1.0));
    setstate(previous);

    srandom(99);
    struct Case { double s, q; };
    for (const Case& c : {Case{-700.0, -700.0}, Case{-1000.0, -1000.0}, Case{-1e6, -1e6}}) {
        SCOPED_TRACE(c.s);
        const int n = 20000;
        double mean_cos = 0, mean_e2 = 0;
        for (int k = 0; k < n; k++) {
            kepler_random_draws(nullptr, &e, &inc, 1, 2, 0, c.q, c.s);
            ASSERT_TRUE(std::isfinite(inc) && std::isfinite(e));
            ASSERT_LE(e, 1.0);
            mean_cos += std::cos(inc) / n;
            mean_e2 += e * e / n;
        }
        EXPECT_NEAR(mean_cos, -1 - 1 / c.s, 0.03 / -c.s);
        EXPECT_NEAR(mean_e2, 1 + 1 / c.q, 0.03 / -c.q);
    }
}

}  // namespace
