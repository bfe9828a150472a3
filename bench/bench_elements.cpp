// Cost of the element conversions and of the elliptic Kepler solver: both run
// once per body at every output, and elements -> state once per body at input.
#include "kepler/kepler.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace {

const int kSamples = 1024;

struct Orbit {
    double M, e;
};

// Mean anomalies over a whole revolution, eccentricities in [lo, hi).
std::vector<Orbit> orbits(double lo, double hi)
{
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Orbit> out(kSamples);
    for (Orbit& o : out) {
        o.M = (2 * unit(rng) - 1) * 3.141592653589793;
        o.e = lo + (hi - lo) * unit(rng);
    }
    return out;
}

void BM_Eccanom(benchmark::State& state, double lo, double hi)
{
    std::vector<Orbit> in = orbits(lo, hi);
    size_t k = 0;
    for (auto _ : state) {
        const Orbit& o = in[k++ & (kSamples - 1)];
        benchmark::DoNotOptimize(kepler_eccanom(o.M, o.e));
    }
}
BENCHMARK_CAPTURE(BM_Eccanom, e_0_to_0_5, 0.0, 0.5);
BENCHMARK_CAPTURE(BM_Eccanom, e_0_5_to_0_99, 0.5, 0.99);
BENCHMARK_CAPTURE(BM_Eccanom, e_0_99_to_1, 0.99, 1.0);

// Bound states about GM = 1 with inclinations and orientations spread out.
std::vector<double> states(double lo, double hi)
{
    std::vector<Orbit> in = orbits(lo, hi);
    std::vector<double> xv(6 * kSamples);
    for (int k = 0; k < kSamples; k++) {
        double B = kepler_blank_value;
        double ang = 0.37 * k;
        kepler_elems el = {{1.0 + 0.01 * k, B, in[k].e, std::fmod(ang, 3.0), std::fmod(2 * ang, 6.0) - 3,
                            B, std::fmod(3 * ang, 6.0) - 3, B, B, B, B, in[k].M, B, B, B}};
        kepler_elems_xv(&xv[6 * k], &xv[6 * k + 3], &el, 1.0);
    }
    return xv;
}

void BM_XvElems(benchmark::State& state, int all)
{
    std::vector<double> xv = states(0.0, 0.9);
    kepler_elems el;
    size_t k = 0;
    for (auto _ : state) {
        const double* s = &xv[6 * (k++ & (kSamples - 1))];
        kepler_xv_elems(&el, s, s + 3, 1.0, all);
        benchmark::DoNotOptimize(el);
    }
}
BENCHMARK_CAPTURE(BM_XvElems, shape_and_orientation, 0);
BENCHMARK_CAPTURE(BM_XvElems, full_set, 1);

void BM_ElemsXv(benchmark::State& state)
{
    std::vector<Orbit> in = orbits(0.0, 0.9);
    const double B = kepler_blank_value;
    double x[3], v[3];
    size_t k = 0;
    for (auto _ : state) {
        const Orbit& o = in[k++ & (kSamples - 1)];
        kepler_elems el = {{1.5, B, o.e, 0.4, 1.2, B, -2.0, B, B, B, B, o.M, B, B, B}};
        benchmark::DoNotOptimize(kepler_elems_xv(x, v, &el, 1.0));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_ElemsXv);

}  // namespace
