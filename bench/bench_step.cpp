// Cost of one symplectic step: the outer solar system in the usual options
// words, and systems of 100 and 1000 HWPs, for comparison with the cost of
// the Kepler drifts the step is built on.
#include "core/core.h"

#include "bench_bodies.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using bench::Bodies;
using bench::G;
using bench::outer_solar;
using bench::ring;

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
