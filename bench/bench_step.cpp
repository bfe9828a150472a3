// Cost of one symplectic step: the outer solar system in the usual options
// words, and systems of 100 and 1000 HWPs, for comparison with the cost of
// the Kepler drifts the step is built on.
#include "core/core.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

const double G = 0.0002959122082855911;

struct Bodies {
    std::vector<double> x, v, m;
};

Bodies outer_solar()
{
    Bodies b;
    b.m = {1.00000597682, 0.000954786104043, 0.000285583733151, 0.0000437273164546,
           0.0000517759138449, 7.692307692307692e-9};
    b.x = {0, 0, 0, -3.5023653, -3.8169847, -1.5507963, 9.0755314, -3.0458353, -1.6483708,
           8.3101420, -16.2901086, -7.2521278, 11.4707666, -25.7294829, -10.8169456,
           -15.5387357, -25.2225594, -3.1902382};
    b.v = {0, 0, 0, 0.00565429, -0.00412490, -0.00190589, 0.00168318, 0.00483525, 0.00192462,
           0.00354178, 0.00137102, 0.00055029, 0.00288930, 0.00114527, 0.00039677,
           0.00276725, -0.00170702, -0.00136504};
    return b;
}

// n bodies on nearly circular, slightly inclined orbits between 1 and 40 AU.
Bodies ring(int n)
{
    Bodies b;
    b.m.assign(n, 1e-9);
    b.m[0] = 1.0;
    b.x.assign(3 * n, 0.0);
    b.v.assign(3 * n, 0.0);
    for (int i = 1; i < n; i++) {
        double a = 1.0 + 39.0 * i / n, phase = 2.399963 * i, inc = 0.01 * std::sin(i);
        double speed = std::sqrt(G / a);
        b.x[3 * i] = a * std::cos(phase);
        b.x[3 * i + 1] = a * std::sin(phase) * std::cos(inc);
        b.x[3 * i + 2] = a * std::sin(phase) * std::sin(inc);
        b.v[3 * i] = -speed * std::sin(phase);
        b.v[3 * i + 1] = speed * std::cos(phase) * std::cos(inc);
        b.v[3 * i + 2] = speed * std::cos(phase) * std::sin(inc);
    }
    return b;
}

void run_steps(benchmark::State& state, const Bodies& b, uint32_t hopts, double dz)
{
    int n = (int)b.m.size();
    zrv_system* sys = zrv_init(0.0, b.x.data(), b.v.data(), b.m.data(), nullptr, nullptr, n,
                               0, 0, 0, 0, 0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0,
                               0.0, dz, dz, 0.0, 0, hopts, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 1);
    for (auto _ : state)
        zrv_step(sys);
    benchmark::DoNotOptimize(sys->state[0].x[3]);
    zrv_free(sys);
}

void BM_OuterSolar_JacobiKickDrift(benchmark::State& s) { run_steps(s, outer_solar(), 2, 10.0); }
void BM_OuterSolar_JacobiKickDrift_Corrector(benchmark::State& s) { run_steps(s, outer_solar(), 2 | 0x380, 10.0); }
void BM_OuterSolar_JacobiOrder4(benchmark::State& s) { run_steps(s, outer_solar(), 34, 10.0); }
void BM_OuterSolar_BodycentricKickDrift(benchmark::State& s) { run_steps(s, outer_solar(), 1, 10.0); }
void BM_Ring_JacobiKickDrift(benchmark::State& s) { run_steps(s, ring((int)s.range(0)), 2, 1.0); }
void BM_Ring_BodycentricKickDrift(benchmark::State& s) { run_steps(s, ring((int)s.range(0)), 1, 1.0); }

BENCHMARK(BM_OuterSolar_JacobiKickDrift);
BENCHMARK(BM_OuterSolar_JacobiKickDrift_Corrector);
BENCHMARK(BM_OuterSolar_JacobiOrder4);
BENCHMARK(BM_OuterSolar_BodycentricKickDrift);
BENCHMARK(BM_Ring_JacobiKickDrift)->Arg(100)->Arg(1000);
BENCHMARK(BM_Ring_BodycentricKickDrift)->Arg(100)->Arg(1000);

}  // namespace
