// Cost of one step of a system with many ZWPs: the outer planets with test
// particles between 6 and 35 AU, stepped in ZWP mode 0 (barycentric), 1
// (bodycentric) and 4 (regularised individual steps, with and without
// encounters), all on an HWP step of 10 days.
#include "core/core.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

const double G = 0.0002959122082855911;

struct Bodies {
    std::vector<double> x, v, m, renc;
};

// The Sun and the four giant planets, then nz particles on nearly circular,
// slightly inclined orbits.
Bodies planets_and_particles(int nz)
{
    Bodies b;
    b.m = {1.00000597682, 0.000954786104043, 0.000285583733151, 0.0000437273164546,
           0.0000517759138449};
    b.x = {0, 0, 0, -3.5023653, -3.8169847, -1.5507963, 9.0755314, -3.0458353, -1.6483708,
           8.3101420, -16.2901086, -7.2521278, 11.4707666, -25.7294829, -10.8169456};
    b.v = {0, 0, 0, 0.00565429, -0.00412490, -0.00190589, 0.00168318, 0.00483525, 0.00192462,
           0.00354178, 0.00137102, 0.00055029, 0.00288930, 0.00114527, 0.00039677};
    // Encounter radii: about a third of each planet's Hill radius.
    b.renc = {0, 0.12, 0.2, 0.25, 0.4};
    for (int i = 0; i < nz; i++) {
        double a = 6.0 + 29.0 * (i + 0.5) / nz, phase = 2.399963 * i, inc = 0.02 * std::sin(i);
        double speed = std::sqrt(G / a) * (1.0 + 0.02 * std::cos(3.0 * i));
        b.x.insert(b.x.end(), {a * std::cos(phase), a * std::sin(phase) * std::cos(inc),
                               a * std::sin(phase) * std::sin(inc)});
        b.v.insert(b.v.end(), {-speed * std::sin(phase), speed * std::cos(phase) * std::cos(inc),
                               speed * std::cos(phase) * std::sin(inc)});
        b.m.push_back(0.0);
        b.renc.push_back(0.0);
    }
    return b;
}

void run_steps(benchmark::State& state, uint32_t zopts, double dzZ, int enc)
{
    const int nz = (int)state.range(0);
    Bodies b = planets_and_particles(nz);
    zrv_system* sys = zrv_init(0.0, b.x.data(), b.v.data(), b.m.data(), nullptr, nullptr, 5, 0,
                               nz, 0, 0, enc, 0, b.renc.data(), nullptr, G, 1e4, 1.0, 0, 0, 0,
                               0, 0.0, 10.0, dzZ, 0.0, 0, 2, zopts, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 1);
    // Past the growth of the tables and of the pool.
    for (int k = 0; k < 20; k++)
        zrv_step(sys);
    for (auto _ : state)
        zrv_step(sys);
    benchmark::DoNotOptimize(sys->state[0].x[3 * sys->N - 1]);
    state.counters["ZWPs"] = nz;
    state.counters["per_particle_step"] = benchmark::Counter(
        (double)state.iterations() * (double)nz,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    zrv_free(sys);
}

void BM_Mode0_Barycentric(benchmark::State& s) { run_steps(s, 0, 10.0, 0); }
void BM_Mode1_Bodycentric(benchmark::State& s) { run_steps(s, 1, 10.0, 0); }
void BM_Mode4_Regularised(benchmark::State& s) { run_steps(s, 4, 0.01, 0); }
void BM_Mode4_Regularised_Encounters(benchmark::State& s) { run_steps(s, 4, 0.01, 1); }

BENCHMARK(BM_Mode0_Barycentric)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Mode1_Bodycentric)->Arg(100)->Arg(1000);
BENCHMARK(BM_Mode4_Regularised)->Arg(100)->Arg(1000);
BENCHMARK(BM_Mode4_Regularised_Encounters)->Arg(100)->Arg(1000);

}  // namespace
