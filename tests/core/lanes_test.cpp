// The per-pair factors in vector lanes: whatever path the processor takes,
// the bits are those of the portable path, for every block length (the
// lanes' tails included); the inverse distances are accurate to about the
// last bit against long double arithmetic; and the kick's pair sums give the
// same bits whether the pairs are taken one by one or the rows of several
// bodies side by side, in lanes of every width.
#include "core/internal.h"
#include "init_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Values over many scales, from near coincidence to far apart.
std::vector<double> spread(int n, int seed)
{
    std::vector<double> v(n);
    for (int k = 0; k < n; k++)
        v[k] = std::sin(0.77 * (k + 13 * seed)) * std::ldexp(1.0, (k * 7 + seed) % 60 - 30);
    return v;
}

TEST(Lanes, EveryPathGivesThePortableBits)
{
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65}) {
        SCOPED_TRACE(n);
        for (int seed = 0; seed < 20; seed++) {
            std::vector<double> d0 = spread(n, seed), d1 = spread(n, seed + 1),
                                d2 = spread(n, seed + 2), a(n + 1, -1.0), b(n + 1, -1.0);
            std::vector<double> r2(n);
            for (int k = 0; k < n; k++)
                r2[k] = d0[k] * d0[k] + d1[k] * d1[k] + d2[k] * d2[k];
            rsqrt_accurate_portable(b.data(), r2.data(), n);
            for (int width : {8, 4, 1}) {
                SCOPED_TRACE(width);
                std::fill(a.begin(), a.end(), -1.0);
                rsqrt_accurate_width(width, a.data(), r2.data(), n);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * (n + 1)), 0);
            }
            rsqrt_accurate_lanes(a.data(), r2.data(), n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * (n + 1)), 0);
            for (int k = 0; k < n; k++) {
                if (!(r2[k] > 0))
                    continue;
                long double exact = 1.0L / std::sqrt((long double)r2[k]);
                double ulp = std::nextafter(a[k], INFINITY) - a[k];
                EXPECT_LE(std::fabs((long double)a[k] - exact), 0.51L * ulp) << r2[k];
            }
        }
    }
}

TEST(Lanes, JacobiFactorsOnEveryPathGiveTheScalarBits)
{
    for (int n : {1, 3, 4, 5, 8, 63, 64}) {
        SCOPED_TRACE(n);
        for (int seed = 0; seed < 10; seed++) {
            jacobi_lanes a, b;
            std::vector<double> w = spread(9 * n, seed);
            for (int k = 0; k < n; k++) {
                // A body some way out, its interior barycentre near the centre
                // (exactly at it for some, where q is a zero).
                a.ax[k] = 1.0 + std::fabs(w[9 * k]) * 30.0;
                a.ay[k] = w[9 * k + 1];
                a.az[k] = w[9 * k + 2];
                const double near = k % 4 == 0 ? 0.0 : 1e-3;
                a.bx[k] = near * w[9 * k + 3];
                a.by[k] = near * w[9 * k + 4];
                a.bz[k] = near * w[9 * k + 5];
                a.M[k] = 1.0 + std::fabs(w[9 * k + 6]) * 1e-3;
                a.inner[k] = k % 3 == 0 ? 0.0 : std::fabs(w[9 * k + 7]) * 1e-3;
                a.mb[k] = std::fabs(w[9 * k + 8]) * 1e-3;
            }
            b = a;
            jacobi_factors(&a, n, 0.37 + seed, 1.0000059);
            jacobi_factors_portable(&b, n, 0.37 + seed, 1.0000059);
            EXPECT_EQ(std::memcmp(a.c1, b.c1, sizeof(double) * n), 0);
            EXPECT_EQ(std::memcmp(a.c0, b.c0, sizeof(double) * n), 0);
            EXPECT_EQ(std::memcmp(a.gm, b.gm, sizeof(double) * n), 0);
        }
    }
}

TEST(Lanes, PairSumsInRowsOfEveryWidthGiveTheOneByOneBits)
{
    struct Case { int NH, NL, fixH; };
    const Case cases[] = {{3, 0, 0},   {12, 0, 0},  {13, 0, 0}, {70, 0, 0},
                          {140, 0, 0}, {80, 30, 1}, {37, 21, 0}, {9, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.NH << " HWPs, " << c.NL << " LWPs");
        const int N = c.NH + c.NL;
        std::vector<double> x = spread(3 * N, 4), v(3 * N, 0.0), m(N);
        x[0] = x[1] = x[2] = 0.0;
        for (int i = 0; i < N; i++) {
            x[3 * i] += 3.0 * i;  // no two bodies on one place
            m[i] = i == 0 ? 1.0 : (i < c.NH ? 1e-3 * (1 + i % 5) : 1e-9 * (1 + i % 3));
        }
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = c.NH;
        p.NL = c.NL;
        p.fixH = c.fixH;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        // Sums that start from earlier increments, as after the force
        // callback.
        std::vector<double> before = spread(3 * N, 9);
        // Negative zeros, which an addition of zero would turn positive.
        for (int k = 4; k < 3 * N; k += 7)
            before[k] = -0.0;
        std::vector<double> one = before;
        pair_sums(one.data(), x.data(), sys, 0.7, 1);
        for (int width : {2, 4, 8}) {
            SCOPED_TRACE(width);
            std::vector<double> rows = before;
            pair_sums(rows.data(), x.data(), sys, 0.7, width);
            EXPECT_EQ(std::memcmp(one.data(), rows.data(), sizeof(double) * 3 * N), 0);
        }
        bool moved = false;
        for (int k = 0; k < 3 * N; k++)
            moved = moved || one[k] != before[k];
        EXPECT_TRUE(moved);
        zrv_free(sys);
    }
}

}  // namespace
