// Cost of one ODE step of the outer solar system with each stepper, at two
// step lengths, with the solver's sub-steps per step as a counter; and the
// cost of one evaluation of the equations of motion, for comparison.
#include "core/core.h"
#include "core/internal.h"
#include "tests/core/outer_solar.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

zrv_system* make(int integ, double dz)
{
    return OuterSolar().make_ode(integ, dz, 1e-12);
}

long substeps = 0;
int count_substep(double, double*, double*, int32_t, zrv_system*)
{
    substeps++;
    return 0;
}

void run_steps(benchmark::State& state, int integ, double dz)
{
    zrv_system* sys = make(integ, dz);
    zrv_step(sys);  // the step size settles
    substeps = 0;
    user_step_hook = count_substep;
    for (auto _ : state)
        zrv_step(sys);
    user_step_hook = nullptr;
    state.counters["substeps"] =
        benchmark::Counter((double)substeps, benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(sys->state[0].x[3]);
    zrv_free(sys);
}

void BM_OdeStep_BulirschStoer(benchmark::State& s) { run_steps(s, 1, (double)s.range(0)); }
void BM_OdeStep_RungeKutta(benchmark::State& s) { run_steps(s, 2, (double)s.range(0)); }

void BM_OdeDerivs(benchmark::State& state)
{
    zrv_system* sys = make(1, 10.0);
    std::vector<double> dydt(6 * sys->N);
    for (auto _ : state) {
        ode_derivs(dydt.data(), 0.0, sys->state[0].x, sys);
        benchmark::DoNotOptimize(dydt.data());
    }
    zrv_free(sys);
}

// The outer solar system taken to 1e5 days by Bulirsch-Stoer at a
// tolerance of 1e-range(0), with the largest distance of the end positions
// from a run at 1e-15 as the counter end_error (AU).
std::vector<double> end_positions(double accuracy)
{
    zrv_system* sys = OuterSolar().make_ode(1, 1e4, accuracy);
    for (int k = 0; k < 10; k++)
        zrv_step(sys);
    double* x;
    zrv_energy(nullptr, &x, nullptr, sys);
    std::vector<double> out(x, x + 3 * sys->N);
    zrv_free(sys);
    return out;
}

void BM_BulirschStoer_To1e5Days(benchmark::State& state)
{
    static const std::vector<double> reference = end_positions(1e-15);
    const double accuracy = std::pow(10.0, -(double)state.range(0));
    std::vector<double> got;
    for (auto _ : state)
        got = end_positions(accuracy);
    double worst = 0;
    for (size_t k = 0; k < got.size(); k++)
        worst = std::fmax(worst, std::fabs(got[k] - reference[k]));
    state.counters["end_error"] = worst;
}

BENCHMARK(BM_OdeStep_BulirschStoer)->Arg(10)->Arg(100);
BENCHMARK(BM_BulirschStoer_To1e5Days)->Arg(10)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeStep_RungeKutta)->Arg(10)->Arg(100);
BENCHMARK(BM_OdeDerivs);

}  // namespace
