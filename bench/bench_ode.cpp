// Cost of one ODE step of the outer solar system with each stepper, at two
// step lengths, with the solver's sub-steps per step as a counter; and the
// cost of one evaluation of the equations of motion, for comparison.
#include "core/core.h"
#include "core/internal.h"

#include <benchmark/benchmark.h>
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

zrv_system* make(int integ, double dz)
{
    Bodies b = outer_solar();
    int n = (int)b.m.size();
    return zrv_init(0.0, b.x.data(), b.v.data(), b.m.data(), nullptr, nullptr, n, 0, 0, 0, 0,
                    0, 0, nullptr, nullptr, G, 1e4, 1.0, 0, 0, 0, 0, 0.0, dz, dz, 1e-12, integ, 1,
                    0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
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

BENCHMARK(BM_OdeStep_BulirschStoer)->Arg(10)->Arg(100);
BENCHMARK(BM_OdeStep_RungeKutta)->Arg(10)->Arg(100);
BENCHMARK(BM_OdeDerivs);

}  // namespace
