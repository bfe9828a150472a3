// Random orbit draws: a radius from a power law, an eccentricity from a
// truncated Rayleigh law and an inclination from a Fisher law about the pole,
// each from one uniform number of the standard library's random().
#include "kepler/kepler.h"

#include <cmath>
#include <cstdlib>

// 2^-31: random() gives 31-bit values, so u lies in [0, 1).
static double uniform() { return (double)random() * 4.656612873077393e-10; }

void kepler_random_draws(double* a, double* e, double* inc, double a_min, double a_max,
                         double p, double q, double s)
{
    if (a) {
        double u = uniform();
        if (p == 3) {
            *a = a_min * std::pow(a_max / a_min, u);
        } else {
            double k = 3 - p;
            double hi = std::pow(a_max, k), lo = std::pow(a_min, k);
            *a = std::pow(hi - u * (hi - lo), 1 / k);
        }
    }
    if (e) {
        double u = uniform();
        *e = q == 0 ? std::sqrt(u) : std::sqrt(-std::log1p(u * std::expm1(-q)) / q);
        // For q below about -709 expm1(-q) overflows; there e^2 is
        // 1 + ln(u)/|q| to within e^q, down to 0 for the smallest u.
        if (!std::isfinite(*e))
            *e = std::sqrt(std::fmax(0.0, 1 + std::log(u) / -q));
    }
    if (inc) {
        double u = uniform();
        if (s == 0)
            *inc = std::acos(2 * u - 1);
        else if (s >= 100)
            *inc = std::acos(1 + std::log(u) / s);
        else
            *inc = std::acos(std::log(std::exp(-s) + 2 * u * std::sinh(s)) / s);
        // Where those forms fail: u = 0 in the large-s form (cos(inc) at its
        // lower bound -1), and s below about -709, where exp(-s) overflows
        // and cos(inc) is -1 - ln(1 - u)/|s| to within e^s.
        if (!std::isfinite(*inc))
            *inc = s > 0 ? std::acos(-1.0) : std::acos(-1 - std::log1p(-u) / -s);
    }
}
