// Systems of the benchmarks: the outer solar system, and rings of bodies on
// nearly circular, slightly inclined orbits about one solar mass (AU, days).
#ifndef ZORAVY_BENCH_BODIES_H
#define ZORAVY_BENCH_BODIES_H

#include <cmath>
#include <vector>

namespace bench {

const double G = 0.0002959122082855911;

struct Bodies {
    std::vector<double> x, v, m;
};

inline Bodies outer_solar()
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

// n bodies (the central one included) of the given mass with semi-major
// axes from a_min up to a_min + a_span.
inline Bodies ring(int n, double a_min = 1.0, double a_span = 39.0, double mass = 1e-9)
{
    Bodies b;
    b.m.assign(n, mass);
    b.m[0] = 1.0;
    b.x.assign(3 * n, 0.0);
    b.v.assign(3 * n, 0.0);
    for (int i = 1; i < n; i++) {
        double a = a_min + a_span * i / n, phase = 2.399963 * i, inc = 0.01 * std::sin(i);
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

}  // namespace bench

#endif
