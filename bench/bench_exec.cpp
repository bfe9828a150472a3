// Cost of the run executive over the bare step loop: a run whose output
// falls due only at its end, and runs that write a Text output file for each
// of 10 bodies every 10 steps (Cartesian columns, and orbital elements).
// Every benchmark is a whole run of RUN_STEPS steps; the counter per_step
// gives the time of one step.
#include "core/core.h"
#include "datafiles/exec.h"
#include "options/options.h"

#include "bench_bodies.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Bodies;
using bench::G;

const int RUN_STEPS = 20000;
const double STEP = 20.0;

// Ten bodies, the central one included, between 5 and 45 AU: the range of
// the outer solar system with ten times the bodies.
Bodies ring(int n) { return bench::ring(n, 5.0, 40.0, 3e-5); }

zrv_system* make(const Bodies& b)
{
    int n = (int)b.m.size();
    return zrv_init(0.0, b.x.data(), b.v.data(), b.m.data(), nullptr, nullptr, n, 0, 0, 0, 0,
                    0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0, 0.0, STEP, STEP, 0.0, 0,
                    2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
}

// A folder for the benchmark's files, in memory where the system has one;
// removed with everything in it when the program ends.
struct Folder {
    std::string path;
    Folder()
    {
        char tmpl[] = "/dev/shm/zoravy_bench_XXXXXX";
        char tmpl2[] = "/tmp/zoravy_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : mkdtemp(tmpl2);
    }
    ~Folder()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            std::perror("rm");
    }
};

std::string folder()
{
    static Folder f;
    return f.path;
}

void per_step(benchmark::State& state)
{
    state.counters["per_step"] =
        benchmark::Counter((double)RUN_STEPS,
                           benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
}

void BM_BareSteps(benchmark::State& state)
{
    Bodies b = ring((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        zrv_system* sys = make(b);
        state.ResumeTiming();
        for (int k = 0; k < RUN_STEPS; k++)
            zrv_step(sys);
        state.PauseTiming();
        zrv_free(sys);
        state.ResumeTiming();
    }
    per_step(state);
}

// A run of the executive; every output in `every` steps, with the columns.
void run_exec(benchmark::State& state, double every, std::initializer_list<int32_t> columns)
{
    Bodies b = ring((int)state.range(0));
    zrv_options o;
    zrv_blank_options(&o);
    o.Tinitial = 0.0;
    o.Tfinal = RUN_STEPS;
    o.tfinal_in_steps = 1;
    o.AngleUnit = unset_double;
    o.OutputFiles = strdup((folder() + "/body%d.out").c_str());
    o.OutputInterval = every;
    o.OutputInterval_in_steps = 1;
    o.OutputCoord = 1;
    o.OutputData = 0;
    o.OutputOrder_n = 0;
    for (int32_t c : columns)
        o.OutputOrder[o.OutputOrder_n++] = c;
    zrv_fill_options(&o);
    for (auto _ : state) {
        state.PauseTiming();
        zrv_system* sys = make(b);
        state.ResumeTiming();
        zrv_exec(sys, &o, nullptr, nullptr);
        state.PauseTiming();
        zrv_free(sys);
        state.ResumeTiming();
    }
    zrv_free_options(&o);
    per_step(state);
}

void BM_ExecOutputAtEndOnly(benchmark::State& state)
{
    run_exec(state, RUN_STEPS, {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3});
}

void BM_ExecTextOutputEvery10Steps(benchmark::State& state)
{
    run_exec(state, 10, {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2, tag_v3});
}

void BM_ExecTextElementsEvery10Steps(benchmark::State& state)
{
    run_exec(state, 10, {tag_Time, tag_SemiMajorAxis, tag_Eccentricity, tag_Inclination,
                         tag_LongAscendNode, tag_ArgPeriapse, tag_MeanAnomaly});
}

// 10 bodies: the central body and 9 others, each with its own file.
BENCHMARK(BM_BareSteps)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecOutputAtEndOnly)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecTextOutputEvery10Steps)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecTextElementsEvery10Steps)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
