// Cost of one step of a planetesimal disc that Jupiter stirs, with close
// encounters on: 1000 bodies of 1e-9 solar masses between 2 and 6 AU about
// the Sun, with Jupiter at 5.2 AU, every body's encounter radius three of its
// Hill radii, 50-day steps. The disc's bodies are LWPs (bodycentric and
// Jacobi coordinates) or regularised ZWPs (turned into LWPs while they pass
// Jupiter). Each run first takes 20 steps, so that the bodies near Jupiter
// are those of a stirred disc.
#include "core/core.h"

#include "bench_bodies.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using bench::G;

const int DISC = 1000;
const double JUPITER = 0.000954786104043;
const double DAYS = 50.0;

struct Disc {
    std::vector<double> x, v, m, renc;
};

// Three Hill radii of a body of mass m at distance a from the Sun.
double encounter_radius(double m, double a) { return 3.0 * a * std::cbrt(m / 3.0); }

Disc disc(double body_mass)
{
    bench::Bodies b = bench::ring(DISC + 2, 2.0, 4.0, body_mass);
    Disc d;
    d.m = b.m;
    d.x = b.x;
    d.v = b.v;
    // Body 1 becomes Jupiter, on a circular orbit at 5.2 AU.
    const double a = 5.2, speed = std::sqrt(G * (1.0 + JUPITER) / a);
    d.m[1] = JUPITER;
    d.x[3] = a, d.x[4] = 0.0, d.x[5] = 0.0;
    d.v[3] = 0.0, d.v[4] = speed, d.v[5] = 0.0;
    d.renc.assign(d.m.size(), 0.0);
    for (size_t i = 1; i < d.m.size(); i++) {
        double r = std::sqrt(d.x[3 * i] * d.x[3 * i] + d.x[3 * i + 1] * d.x[3 * i + 1]);
        d.renc[i] = encounter_radius(i == 1 ? JUPITER : 1e-9, r);
    }
    return d;
}

void run_steps(benchmark::State& state, uint32_t hopts, bool zwps)
{
    Disc d = disc(zwps ? 0.0 : 1e-9);
    const int n = (int)d.m.size();
    const int NH = 2, NL = zwps ? 0 : n - NH, NZ = zwps ? n - NH : 0;
    const uint32_t zopts = zwps ? (uint32_t)ZRV_ZOPT_REGULARISED : 0u;
    zrv_system* sys = zrv_init(0.0, d.x.data(), d.v.data(), d.m.data(), nullptr, nullptr, NH,
                               NL, NZ, 0, 0, 1, 0, d.renc.data(), nullptr, G, 1e4, 1.0, 0, 0,
                               0, 0, 0.0, DAYS, zwps ? 0.01 : DAYS, 0.0, 0, hopts, zopts,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    for (int k = 0; k < 20; k++)
        zrv_step(sys);
    for (auto _ : state)
        zrv_step(sys);
    benchmark::DoNotOptimize(sys->state[0].x[3]);
    zrv_free(sys);
}

void BM_Disc_LWPs_Bodycentric(benchmark::State& s) { run_steps(s, ZRV_HOPT_BODYCENTRIC, false); }
void BM_Disc_LWPs_Jacobi(benchmark::State& s) { run_steps(s, ZRV_HOPT_JACOBI, false); }
void BM_Disc_ZWPs_Bodycentric(benchmark::State& s) { run_steps(s, ZRV_HOPT_BODYCENTRIC, true); }
void BM_Disc_ZWPs_Jacobi(benchmark::State& s) { run_steps(s, ZRV_HOPT_JACOBI, true); }

BENCHMARK(BM_Disc_LWPs_Bodycentric)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disc_LWPs_Jacobi)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disc_ZWPs_Bodycentric)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disc_ZWPs_Jacobi)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
