// The outer solar system in AU, solar masses and days: the central body with
// the four giant planets and Pluto, bodycentric at t = 0.
#ifndef ZORAVY_TESTS_OUTER_SOLAR_H
#define ZORAVY_TESTS_OUTER_SOLAR_H

#include "core/core.h"
#include "init_params.h"

#include <vector>

struct OuterSolar {
    static constexpr double G = 0.0002959122082855911;
    static constexpr double C = 173.1446326846569;  // speed of light, AU per day
    static constexpr int N = 6;
    std::vector<double> m = {1.00000597682, 0.000954786104043, 0.000285583733151,
                             0.0000437273164546, 0.0000517759138449,
                             7.692307692307692e-9};
    std::vector<double> x = {0, 0, 0,
                             -3.5023653, -3.8169847, -1.5507963,
                             9.0755314, -3.0458353, -1.6483708,
                             8.3101420, -16.2901086, -7.2521278,
                             11.4707666, -25.7294829, -10.8169456,
                             -15.5387357, -25.2225594, -3.1902382};
    std::vector<double> v = {0, 0, 0,
                             0.00565429, -0.00412490, -0.00190589,
                             0.00168318, 0.00483525, 0.00192462,
                             0.00354178, 0.00137102, 0.00055029,
                             0.00288930, 0.00114527, 0.00039677,
                             0.00276725, -0.00170702, -0.00136504};

    // Creation parameters of these bodies as HWPs, for the test to complete.
    InitParams params() const
    {
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = N;
        p.G = G;
        return p;
    }

    // A symplectic system of these bodies as HWPs (nl of them, the last
    // ones, as LWPs), with the given options word and step.
    zrv_system* make(uint32_t hopts, double dz, int nl = 0, int prune = 0,
                     double t0 = 0.0) const
    {
        InitParams p = params();
        p.t0 = t0;
        p.NH = N - nl;
        p.NL = nl;
        p.prune = prune;
        p.c = C;
        p.dzH = p.dzZ = dz;
        p.hopts = hopts;
        return init_system(p);
    }

    // An ODE system of these bodies (integ 1 Bulirsch-Stoer, 2 Runge-Kutta)
    // in bodycentric coordinates, with barycentric (zopts 0) or bodycentric
    // (zopts 1) output.
    zrv_system* make_ode(int integ, double dz, double accuracy, uint32_t zopts = 0,
                         zrv_extra_force extra_force = nullptr) const
    {
        InitParams p = params();
        p.c = C;
        p.dzH = p.dzZ = dz;
        p.accuracy = accuracy;
        p.integ = integ;
        p.zopts = zopts;
        p.extra_force = extra_force;
        return init_system(p);
    }
};

#endif
