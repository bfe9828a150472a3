// Drifts of many bodies at once: every body ends with exactly the bits the
// single-body drift gives it, on every width of vector lanes, for every kind
// of orbit and step, including those the lanes hand back to the single-body
// code, with and without compensation arrays.
#include "kepler/internal.h"
#include "kepler/kepler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const double GM_SUN = 0.0002959122082855911;  // AU^3/day^2

struct Bodies {
    std::vector<double> x, dx, v, dv, gm, pn, step;
    int n = 0;
    void add(const double* xs, const double* vs, double g, double p, double s, double comp)
    {
        for (int d = 0; d < 3; d++) {
            x.push_back(xs[d]);
            v.push_back(vs[d]);
            dx.push_back(comp * xs[d]);
            dv.push_back(-comp * vs[d]);
        }
        gm.push_back(g);
        pn.push_back(p);
        step.push_back(s);
        n++;
    }
};

// Bodies on every kind of conic with steps from a small fraction of an
// orbit to many periods, a few post-Newtonian, and the degenerate cases the
// lanes must leave to the single-body code.
Bodies mixed_bodies()
{
    Bodies b;
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 240; k++) {
        const double r = 0.3 + 30.0 * (0.5 + 0.5 * u(rng));
        const double vc = std::sqrt(GM_SUN / r);
        // Speeds from a tenth of circular to beyond escape, and fast
        // flybys.
        const double speed = vc * (0.1 + 1.6 * (0.5 + 0.5 * u(rng))) * (k % 8 == 5 ? 30.0 : 1.0);
        double x[3] = {r * u(rng), r * u(rng), r * u(rng)};
        const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (double& c : x)
            c *= r / len;
        double v[3] = {u(rng), u(rng), u(rng)};
        const double vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v)
            c *= speed / vl;
        const double period = 2 * M_PI * std::sqrt(r * r * r / GM_SUN);
        const double fractions[] = {1e-4, 0.01, 0.05, 0.3, 1.7, 40.0};
        const double step = period * fractions[k % 6] * (k % 7 == 3 ? -1.0 : 1.0);
        const double pn = k % 5 == 0 ? 1.0 / (173.1446326846569 * 173.1446326846569) : 0.0;
        b.add(x, v, GM_SUN * (1.0 + 0.001 * (k % 3)), pn, step, k % 2 ? 1e-17 : 0.0);
    }
    const double x1[3] = {1.0, 0.0, 0.0}, v1[3] = {0.0, 0.0172, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double xnan[3] = {nan, 0.0, 0.0}, x0[3] = {0.0, 0.0, 0.0};
    const double vrad[3] = {0.01, 0.0, 0.0};
    b.add(x1, v1, GM_SUN, 0.0, 0.0, 0.0);       // no motion
    b.add(x1, v1, 0.0, 0.0, 10.0, 0.0);         // no central mass
    b.add(xnan, v1, GM_SUN, 0.0, 10.0, 0.0);    // not a number
    b.add(x0, v1, GM_SUN, 0.0, 10.0, 0.0);      // at the centre
    b.add(x1, vrad, GM_SUN, 0.0, 300.0, 0.0);   // radial
    b.add(x1, v1, GM_SUN, 0.0, INFINITY, 0.0);  // endless step
    // At the edges of the short-step path: moving at exactly the circular
    // speed (zeta0 = 0), and on the outer half of an orbit with steps just
    // past the fraction of a period that the path takes there.
    const double xe[3] = {1.0, 0.0, 0.0}, vz[3] = {0.5, 0.5, 0.0}, vo[3] = {0.5, 0.2, 0.0};
    for (double step : {0.33, 0.37, 0.4, 0.44})
        b.add(xe, vz, 0.5, 0.0, step, 0.0);
    const double beta = 2.0 - 0.29, period = 2 * M_PI / (beta * std::sqrt(beta));
    for (double fraction : {0.0499, 0.0505, 0.051, 0.052})
        b.add(xe, vo, 1.0, 0.0, fraction * period, 0.0);
    return b;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Each body drifted alone, with compensation arrays or without.
Bodies single_body_drifts(const Bodies& start, bool compensated)
{
    Bodies one = start;
    for (int k = 0; k < one.n; k++) {
        if (compensated)
            kepler_delpnstep(&one.x[3 * k], &one.dx[3 * k], &one.v[3 * k], &one.dv[3 * k],
                             one.gm[k], one.pn[k], one.step[k]);
        else
            kepler_raw_pnstep(&one.x[3 * k], &one.v[3 * k], one.gm[k], one.pn[k], one.step[k]);
    }
    return one;
}

// Drifts the bodies in blocks of every length on every width, so that
// partial blocks of each width occur, and expects the single-body bits.
void expect_single_body_bits_on_every_width(const Bodies& start)
{
    for (bool compensated : {true, false}) {
        const Bodies one = single_body_drifts(start, compensated);
        for (int width : {8, 4, 2, 1}) {
            for (int block : {1, 2, 3, 4, 5, 6, 7, 8, 13, 64}) {
                SCOPED_TRACE(::testing::Message() << "compensated " << compensated << " width "
                                                  << width << " block " << block);
                Bodies many = start;
                for (int first = 0; first < many.n; first += block) {
                    const int n = std::min(block, many.n - first);
                    drift_block_width(width, &many.x[3 * first],
                                      compensated ? &many.dx[3 * first] : nullptr,
                                      &many.v[3 * first],
                                      compensated ? &many.dv[3 * first] : nullptr, n,
                                      &many.gm[first], &many.pn[first], &many.step[first]);
                }
                EXPECT_TRUE(same_bits(many.x, one.x));
                EXPECT_TRUE(same_bits(many.v, one.v));
                EXPECT_TRUE(same_bits(many.dx, one.dx));
                EXPECT_TRUE(same_bits(many.dv, one.dv));
            }
        }
    }
}

TEST(DriftLanes, EveryWidthGivesTheSingleBodyBits)
{
    expect_single_body_bits_on_every_width(mixed_bodies());
}

// Sets kepler_tiptoe for one test and clears it afterwards, whatever happens.
struct DriftLanesTipToe : ::testing::Test {
    void TearDown() override { kepler_tiptoe = 0; }
};

// Under TipToe each body ends with the single-body drift's TipToe bits,
// whatever the width, and those are not the plain bits: lanes that gave
// the plain drift would be caught.
TEST_F(DriftLanesTipToe, EveryWidthGivesTheSingleBodyTipToeBits)
{
    const Bodies start = mixed_bodies();
    const Bodies plain = single_body_drifts(start, true);
    kepler_tiptoe = 1;
    const Bodies tiptoe = single_body_drifts(start, true);
    int differing = 0;
    for (int k = 0; k < 3 * start.n; k++)
        differing += tiptoe.x[k] != plain.x[k] || tiptoe.dx[k] != plain.dx[k];
    EXPECT_GT(differing, start.n / 4);
    expect_single_body_bits_on_every_width(start);
}

// The public entry takes the widest lanes the processor has.
TEST(DriftLanes, PublicEntryMatchesTheSingleBodyDrift)
{
    Bodies many = mixed_bodies(), one = many;
    kepler_drift_block(many.x.data(), many.dx.data(), many.v.data(), many.dv.data(), many.n,
                       many.gm.data(), many.pn.data(), many.step.data());
    for (int k = 0; k < one.n; k++)
        kepler_delpnstep(&one.x[3 * k], &one.dx[3 * k], &one.v[3 * k], &one.dv[3 * k],
                         one.gm[k], one.pn[k], one.step[k]);
    EXPECT_TRUE(same_bits(many.x, one.x));
    EXPECT_TRUE(same_bits(many.v, one.v));
    EXPECT_TRUE(same_bits(many.dx, one.dx));
    EXPECT_TRUE(same_bits(many.dv, one.dv));
}

// Doubles that end where the memory mapped for them ends: a page that
// cannot be read or written follows, so that touching the element after
// the last one faults.
class GuardedDoubles {
  public:
    explicit GuardedDoubles(size_t n)
    {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t pages = (n * sizeof(double) + page - 1) / page;
        length_ = (pages + 1) * page;
        void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
        if (base_)
            mprotect(base_ + pages * page, page, PROT_NONE);
        data_ = base_ ? reinterpret_cast<double*>(base_ + pages * page) - n : nullptr;
    }
    ~GuardedDoubles()
    {
        if (base_)
            munmap(base_, length_);
    }
    GuardedDoubles(const GuardedDoubles&) = delete;
    GuardedDoubles& operator=(const GuardedDoubles&) = delete;
    double* data() const { return data_; }

  private:
    char* base_;
    size_t length_;
    double* data_;
};

// The lanes read and write nothing past the bodies they are given, whatever
// the width and however many bodies fill the last lanes: every array ends
// where a page that faults begins.
TEST(DriftLanes, TouchNothingPastTheBodies)
{
    const Bodies start = mixed_bodies();
    for (bool compensated : {true, false})
        for (int width : {8, 4, 2, 1})
            for (int n = 1; n <= 17; n++) {
                SCOPED_TRACE(::testing::Message() << "compensated " << compensated << " width "
                                                  << width << " bodies " << n);
                GuardedDoubles x(3 * n), dx(3 * n), v(3 * n), dv(3 * n), gm(n), pn(n), step(n);
                ASSERT_NE(step.data(), nullptr);
                std::copy(start.x.begin(), start.x.begin() + 3 * n, x.data());
                std::copy(start.dx.begin(), start.dx.begin() + 3 * n, dx.data());
                std::copy(start.v.begin(), start.v.begin() + 3 * n, v.data());
                std::copy(start.dv.begin(), start.dv.begin() + 3 * n, dv.data());
                std::copy(start.gm.begin(), start.gm.begin() + n, gm.data());
                std::copy(start.pn.begin(), start.pn.begin() + n, pn.data());
                std::copy(start.step.begin(), start.step.begin() + n, step.data());
                drift_block_width(width, x.data(), compensated ? dx.data() : nullptr, v.data(),
                                  compensated ? dv.data() : nullptr, n, gm.data(), pn.data(),
                                  step.data());
                Bodies part;
                for (int k = 0; k < n; k++)
                    part.add(&start.x[3 * k], &start.v[3 * k], start.gm[k], start.pn[k],
                             start.step[k], 0.0);
                part.dx.assign(start.dx.begin(), start.dx.begin() + 3 * n);
                part.dv.assign(start.dv.begin(), start.dv.begin() + 3 * n);
                const Bodies one = single_body_drifts(part, compensated);
                EXPECT_TRUE(std::equal(one.x.begin(), one.x.end(), x.data()));
                EXPECT_TRUE(std::equal(one.v.begin(), one.v.end(), v.data()));
            }
}

}  // namespace
