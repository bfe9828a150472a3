// Energies, angular momentum, invariable plane, centre of mass and Jacobi
// masses against closed forms.
#include "kepler/kepler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

const double PI = 3.141592653589793;

// The pair that nh = 2 drops sits 1e-9 apart: it alone would add 0.25·0.125/1e-9 ≈ 3.1e7 to the
// sum, so including it would dwarf every other term.
TEST(Energy, PotentialPairRule)
{
    // Four collinear bodies at 0, 1, 3, 3 + 1e-9; bodies 2 and 3 light.
    std::vector<double> x = {0, 0, 0, 1, 0, 0, 3, 0, 0, 3 + 1e-9, 0, 0};
    std::vector<double> m = {2.0, 0.5, 0.25, 0.125};
    double G = 1.5;
    // nh = n: every pair.
    double all = 0;
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            all += m[i] * m[j] / std::fabs(x[3 * i] - x[3 * j]);
    // The tolerance is relative to the sum, because the close pair makes the sum about 3.1e7.
    EXPECT_NEAR(kepler_potenergy(x.data(), m.data(), G, 4, 4), -G * all, 1e-12 * G * all);
    // nh = 2: the light pair (tiny separation) contributes nothing.
    double heavy = 2.0 * 0.5 / 1 + 2.0 * 0.25 / 3 + 0.5 * 0.25 / 2 + 2.0 * 0.125 / (3 + 1e-9) +
                   0.5 * 0.125 / (2 + 1e-9);
    // This is five of the six pairs: everything except (2, 3).
    EXPECT_NEAR(kepler_potenergy(x.data(), m.data(), G, 2, 4), -G * heavy, 1e-14);
    // nh = 1: central pairs only.
    double central = 2.0 * (0.5 / 1 + 0.25 / 3 + 0.125 / (3 + 1e-9));
    // Only pairs with body 0 remain; the pairs among bodies 1 to 3 are left out.
    EXPECT_NEAR(kepler_potenergy(x.data(), m.data(), G, 1, 4), -G * central, 1e-14);
    // n = 1 is zero; a massless body on top of a heavy one is skipped.
    EXPECT_EQ(kepler_potenergy(x.data(), m.data(), G, 4, 1), 0.0);
    std::vector<double> x2 = {0, 0, 0, 0, 0, 0};
    std::vector<double> m2 = {1.0, 0.0};
    // Here the distance is zero, so the term 1.0·0.0/0 would be NaN; an exact 0.0 shows the pair
    // is not evaluated.
    EXPECT_EQ(kepler_potenergy(x2.data(), m2.data(), G, 2, 2), 0.0);
}

TEST(Energy, KineticTotalAndAngularMomentum)
{
    std::vector<double> x = {0, 0, 0, 1, 0, 0};
    std::vector<double> v = {0, -0.5, 0, 0, 2, 0};
    std::vector<double> m = {4.0, 1.0};
    // 0.5·(4·0.5² + 1·2²) = 2.5.
    EXPECT_DOUBLE_EQ(kepler_kinenergy(v.data(), m.data(), 2), 0.5 * (4 * 0.25 + 4));
    EXPECT_EQ(kepler_kinenergy(v.data(), m.data(), 0), 0.0);
    // The potential is −1·4·1/1 = −4, so the total is 2.5 − 4 = −1.5.
    EXPECT_DOUBLE_EQ(kepler_total_energy(x.data(), v.data(), m.data(), 1.0, 2), 2.5 - 4.0);
    double L[3];
    kepler_angmom(L, x.data(), v.data(), m.data(), 2);
    EXPECT_EQ(L[0], 0.0);
    EXPECT_EQ(L[1], 0.0);
    // Body 0 sits at the origin and adds nothing; body 1 gives 1·(1,0,0)×(0,2,0) = (0,0,2).
    EXPECT_EQ(L[2], 2.0);
}

TEST(Energy, InvariablePlane)
{
    struct Case { const char* name; double L[3]; double inc, node; };
    // The retrograde case has length 2, so L need not be a unit vector.
    const Case cases[] = {
        {"pole", {0, 0, 1}, 0.0, 0.0},
        {"minus y", {0, -1, 0}, PI / 2, 0.0},
        {"plus x", {1, 0, 0}, PI / 2, PI / 2},
        {"retrograde", {0, 0, -2}, PI, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double inc, node;
        kepler_invplane(&inc, &node, c.L);
        EXPECT_DOUBLE_EQ(inc, c.inc);
        EXPECT_DOUBLE_EQ(node, c.node);
    }
}

TEST(Energy, MassCenterMayAliasItsInput)
{
    std::vector<double> x = {5, 5, 5, 1, 2, 3, -1, 0, 4};
    std::vector<double> m = {1.0, 3.0, 1.0};
    double R[3];
    kepler_masscenter(R, x.data(), m.data(), 3);
    // Output and input share their first three doubles, yet the result must equal the separately
    // computed R.
    kepler_masscenter(x.data(), x.data(), m.data(), 3);
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(x[d], R[d]);
    // x: (1·5 + 3·1 + 1·(−1))/(1 + 3 + 1) = 7/5.
    EXPECT_DOUBLE_EQ(R[0], (5 + 3 - 1) / 5.0);
    double Z[3] = {7, 7, 7};
    // With n = 0, Z must become 0 rather than keep 7 or become 0/0.
    kepler_masscenter(Z, x.data(), m.data(), 0);
    EXPECT_EQ(Z[0], 0.0);
}

TEST(Energy, JacobiMassesFollowTheOrder)
{
    std::vector<double> m = {1.0, 0.1, 0.2, 0.3};
    std::vector<int32_t> imap = {0, 2, 3, 1};
    std::vector<double> eta(4, -1), inv(4, -1), msum(4, -1);
    kepler_jacmasses(eta.data(), inv.data(), msum.data(), m.data(), imap.data(), 4);
    // The entries of the first body in imap are left untouched, so the −1 fill survives.
    EXPECT_EQ(eta[0], -1.0);
    EXPECT_EQ(inv[0], -1.0);
    EXPECT_EQ(msum[0], -1.0);
    // Cumulative mass in imap order: body 0, then 1 + 0.2, 1.5, 1.6.
    EXPECT_DOUBLE_EQ(eta[2], 1.2);
    EXPECT_DOUBLE_EQ(eta[3], 1.5);
    EXPECT_DOUBLE_EQ(eta[1], 1.6);
    EXPECT_DOUBLE_EQ(inv[1], 1 / 1.6);
    // 0.5 = 0.2 + 0.3, the masses after the first body up to body 3.
    EXPECT_DOUBLE_EQ(msum[3], 0.5);
}

}  // namespace
