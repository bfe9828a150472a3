// Cost of one ODE step of the outer solar system with each stepper, at two
// step lengths, with the solver's sub-steps per step as a counter; of whole
// Bulirsch-Stoer runs of it to 1e5 days, with their end error and their
// evaluations of the equations of motion; and of one evaluation of the
// equations of motion, on every vector path and for more bodies.
#include "bench_bodies.h"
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

// One evaluation of the equations of motion of sys at its state, in lanes
// of at most `width` (0: the widest the processor has, as the runs take).
void derivs_of(benchmark::State& state, zrv_system* sys, int width)
{
    std::vector<double> dydt(6 * sys->N);
    for (auto _ : state) {
        if (width)
            ode_derivs_width(width, dydt.data(), 0.0, sys->state[0].x, sys);
        else
            ode_derivs(dydt.data(), 0.0, sys->state[0].x, sys);
        benchmark::DoNotOptimize(dydt.data());
    }
    zrv_free(sys);
}

// The outer solar system; the same in lanes of at most range(0) (8, 4, or 1
// for the path every processor has); range(0) massive bodies on a ring (up
// to 32 take all their pairs in one buffer).
void BM_OdeDerivs(benchmark::State& state) { derivs_of(state, make(1, 10.0), 0); }
void BM_OdeDerivs_Width(benchmark::State& state)
{
    derivs_of(state, make(1, 10.0), (int)state.range(0));
}
void BM_OdeDerivs_Ring(benchmark::State& state)
{
    const bench::Bodies b = bench::ring((int)state.range(0), 1.0, 39.0, 1e-7);
    InitParams p;
    p.x = b.x.data();
    p.v = b.v.data();
    p.m = b.m.data();
    p.NH = (int32_t)state.range(0);
    p.G = bench::G;
    p.integ = 1;
    p.accuracy = 1e-12;
    derivs_of(state, init_system(p), 0);
}

// The outer solar system taken to 1e5 days by Bulirsch-Stoer at a
// tolerance of 10^-(range(0)/10), the driver called every range(1) days
// (the run's step), with the largest distance of the end positions from a
// run at 1e-15 as the counter end_error (AU) and the evaluations of the
// equations of motion in one run as evals.
std::vector<double> end_positions(double accuracy, double every)
{
    zrv_system* sys = OuterSolar().make_ode(1, every, accuracy);
    const long steps = std::lround(1e5 / every);
    for (long k = 0; k < steps; k++)
        zrv_step(sys);
    double* x;
    zrv_energy(nullptr, &x, nullptr, sys);
    std::vector<double> out(x, x + 3 * sys->N);
    zrv_free(sys);
    return out;
}

long evals = 0;
int32_t count_evals(double* dydt, double t, const double* y, void* user)
{
    evals++;
    return ode_derivs(dydt, t, y, user);
}

// The evaluations of one such run: its steps through the driver as the
// run takes them, with the equations counted.
long evaluations(double accuracy, double every)
{
    zrv_system* sys = OuterSolar().make_ode(1, every, accuracy);
    const long steps = std::lround(1e5 / every);
    evals = 0;
    for (long k = 0; k < steps; k++)
        ode_drive(sys->state[0].x, sys->state[0].x_err, 6 * sys->N, 0.0, sys->dzH, &sys->ode_h,
                  0.0, 0.0, sys->accuracy, sys->ode_work, sys, ku_scale_vector, ode_user_derivs,
                  count_evals, ode_bulirsch_stoer_step);
    zrv_free(sys);
    return evals;
}

void BM_BulirschStoer_To1e5Days(benchmark::State& state)
{
    const double every = (double)state.range(1);
    const std::vector<double> reference = end_positions(1e-15, every);
    const double accuracy = std::pow(10.0, -(double)state.range(0) / 10.0);
    std::vector<double> got;
    for (auto _ : state)
        got = end_positions(accuracy, every);
    double worst = 0;
    for (size_t k = 0; k < got.size(); k++)
        worst = std::fmax(worst, std::fabs(got[k] - reference[k]));
    state.counters["end_error"] = worst;
    state.counters["evals"] = (double)evaluations(accuracy, every);
}

BENCHMARK(BM_OdeStep_BulirschStoer)->Arg(10)->Arg(100);
// At 10^-12.2 the end error is about 1e-8 AU.
BENCHMARK(BM_BulirschStoer_To1e5Days)
    ->ArgsProduct({{100, 120, 122, 140}, {10000, 1000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeStep_RungeKutta)->Arg(10)->Arg(100);
BENCHMARK(BM_OdeDerivs);
BENCHMARK(BM_OdeDerivs_Width)->Arg(8)->Arg(4)->Arg(1);
BENCHMARK(BM_OdeDerivs_Ring)->Arg(32)->Arg(33)->Arg(100);

}  // namespace
