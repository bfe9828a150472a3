// Speed of the Kepler drift: kepler_delstep over sets of elliptic,
// near-parabolic and hyperbolic steps and over their mix, reported as the time
// per drift. Each pass drifts every body forward, the next pass back again.
#include "kepler/kepler.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

const double GM_SUN = 0.0002959122082855911;  // AU^3/day^2

struct Body {
    double x[3], dx[3], v[3], dv[3];
    double dt;
};

// A body on the conic with pericentre q and eccentricity e at true anomaly
// nu, tilted out of the reference plane, with its step.
Body body(double q, double e, double nu, double dt)
{
    double p = q * (1 + e);
    double r = p / (1 + e * std::cos(nu));
    double vs = std::sqrt(GM_SUN / p);
    double px = r * std::cos(nu), py = r * std::sin(nu);
    double qx = -vs * std::sin(nu), qy = vs * (e + std::cos(nu));
    const double ci = 0.8, si = 0.6, cn = 0.28, sn = 0.96;
    const double a[3] = {cn, sn, 0}, b[3] = {-sn * ci, cn * ci, si};
    Body out{};
    for (int i = 0; i < 3; i++) {
        out.x[i] = px * a[i] + py * b[i];
        out.v[i] = qx * a[i] + qy * b[i];
    }
    out.dt = dt;
    return out;
}

double period(double q, double e)
{
    double a = q / (1 - e);
    return 2 * M_PI * std::sqrt(a * a * a / GM_SUN);
}

// Planet-like orbits with symplectic steps of 1/20 to 1/100 of a period.
std::vector<Body> elliptic()
{
    std::vector<Body> set;
    for (int k = 0; k < 32; k++) {
        double q = 0.3 + 0.2 * k, e = 0.01 * (k % 30);
        set.push_back(body(q, e, 0.37 * k, period(q, e) / (20 + 2.5 * k)));
    }
    return set;
}

// Comets near pericentre, e from 0.99 to 1.01, steps of a few days.
std::vector<Body> near_parabolic()
{
    std::vector<Body> set;
    for (int k = 0; k < 32; k++) {
        double e = 0.99 + 0.02 * k / 31.0;
        set.push_back(body(0.05 + 0.03 * k, e, -1.2 + 0.08 * k, 1.0 + 0.3 * k));
    }
    return set;
}

// Escaping bodies, e from 1.1 to 10, steps from 100 days to 1e6 days.
std::vector<Body> hyperbolic()
{
    std::vector<Body> set;
    for (int k = 0; k < 32; k++) {
        double e = 1.1 + 0.3 * k;
        set.push_back(body(0.5 + 0.1 * k, e, -1.0 + 0.06 * k, 100.0 * std::pow(10.0, 4.0 * k / 31.0)));
    }
    return set;
}

std::vector<Body> mix()
{
    std::vector<Body> set;
    std::vector<Body> sets[3] = {elliptic(), near_parabolic(), hyperbolic()};
    for (size_t k = 0; k < sets[0].size(); k++)
        for (const std::vector<Body>& s : sets)
            set.push_back(s[k]);
    return set;
}

void run(benchmark::State& state, std::vector<Body> set)
{
    double sign = 1.0;
    for (auto _ : state) {
        for (Body& b : set)
            benchmark::DoNotOptimize(kepler_delstep(b.x, b.dx, b.v, b.dv, GM_SUN, sign * b.dt));
        sign = -sign;
        benchmark::ClobberMemory();
    }
    state.counters["per_drift"] = benchmark::Counter(
        (double)state.iterations() * (double)set.size(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same set through the many-body entry, which shares vector lanes.
void run_block(benchmark::State& state, std::vector<Body> set)
{
    const int n = (int)set.size();
    std::vector<double> x(3 * n), dx(3 * n), v(3 * n), dv(3 * n), gm(n, GM_SUN), pn(n, 0.0),
        fwd(n), back(n);
    for (int k = 0; k < n; k++) {
        for (int d = 0; d < 3; d++) {
            x[3 * k + d] = set[k].x[d];
            v[3 * k + d] = set[k].v[d];
        }
        fwd[k] = set[k].dt;
        back[k] = -set[k].dt;
    }
    bool forward = true;
    for (auto _ : state) {
        kepler_drift_block(x.data(), dx.data(), v.data(), dv.data(), n, gm.data(), pn.data(),
                           forward ? fwd.data() : back.data());
        forward = !forward;
        benchmark::ClobberMemory();
    }
    state.counters["per_drift"] = benchmark::Counter(
        (double)state.iterations() * (double)n,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DriftElliptic(benchmark::State& state) { run(state, elliptic()); }
void BM_DriftBlockElliptic(benchmark::State& state) { run_block(state, elliptic()); }
void BM_DriftBlockMix(benchmark::State& state) { run_block(state, mix()); }
void BM_DriftNearParabolic(benchmark::State& state) { run(state, near_parabolic()); }
void BM_DriftHyperbolic(benchmark::State& state) { run(state, hyperbolic()); }
void BM_DriftMix(benchmark::State& state) { run(state, mix()); }

BENCHMARK(BM_DriftElliptic);
BENCHMARK(BM_DriftNearParabolic);
BENCHMARK(BM_DriftHyperbolic);
BENCHMARK(BM_DriftMix);
BENCHMARK(BM_DriftBlockElliptic);
BENCHMARK(BM_DriftBlockMix);

}  // namespace
