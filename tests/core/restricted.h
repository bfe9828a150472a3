// The circular restricted three-body problem in AU, solar masses and days:
// the Sun and Jupiter on a circular orbit about their barycentre, and test
// particles. Jupiter's barycentric state at any time is known in closed
// form, and every test particle keeps its Jacobi integral.
#ifndef ZORAVY_TESTS_RESTRICTED_H
#define ZORAVY_TESTS_RESTRICTED_H

#include "core/core.h"
#include "init_params.h"
#include "kepler/kepler.h"

#include <cmath>
#include <vector>

struct Restricted3 {
    static constexpr double G = 0.0002959122082855911;
    static constexpr double a = 5.2;  // Jupiter's distance from the Sun
    std::vector<double> m = {1.0, 9.547919e-4};
    std::vector<double> x, v;
    double n;  // mean motion of the primaries

    Restricted3()
    {
        n = std::sqrt(G * (m[0] + m[1]) / (a * a * a));
        x = {0, 0, 0, 0, 0, 0};
        v = {0, 0, 0, 0, 0, 0};
        primaries(0.0, x.data(), v.data());
    }

    // Barycentric positions and velocities of the Sun and Jupiter at time t.
    void primaries(double t, double* X, double* V) const
    {
        const double f0 = m[1] / (m[0] + m[1]), f1 = m[0] / (m[0] + m[1]);
        const double c = std::cos(n * t), s = std::sin(n * t), u = n * a;
        const double f[2] = {-f0, f1};
        for (int i = 0; i < 2; i++) {
            X[3 * i] = f[i] * a * c;
            X[3 * i + 1] = f[i] * a * s;
            X[3 * i + 2] = 0;
            V[3 * i] = -f[i] * u * s;
            V[3 * i + 1] = f[i] * u * c;
            V[3 * i + 2] = 0;
        }
    }

    // A test particle on the heliocentric orbit (a_p, e_p) at mean anomaly M,
    // lifted by dz and pushed by dvz out of the plane.
    void add_particle(double M, double ap, double ep, double dz = 0, double dvz = 0)
    {
        double px[3], pv[3];
        kepler_mean_xv(px, pv, M, ap, ep, nullptr, G * m[0]);
        add_state({px[0], px[1], px[2] + dz}, {pv[0], pv[1], pv[2] + dvz});
    }

    void add_state(std::vector<double> px, std::vector<double> pv)
    {
        x.insert(x.end(), px.begin(), px.end());
        v.insert(v.end(), pv.begin(), pv.end());
        m.push_back(0.0);
    }

    // A Saturn-like massive body at 9.5 AU.
    void add_saturn()
    {
        double sx[3], sv[3];
        kepler_mean_xv(sx, sv, 2.0, 9.5, 0.05, nullptr, G);
        add_state({sx[0], sx[1], sx[2]}, {sv[0], sv[1], sv[2]});
        m.back() = 2.858860e-4;
    }

    int bodies() const { return (int)m.size(); }

    // Jacobi integral of body j from barycentric positions and velocities.
    double jacobi(const double* X, const double* V, int j) const
    {
        const double* p = X + 3 * j;
        const double* u = V + 3 * j;
        double v2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        double pot = 0;
        for (int i = 0; i < 2; i++) {
            double d = std::hypot(p[0] - X[3 * i], std::hypot(p[1] - X[3 * i + 1], p[2] - X[3 * i + 2]));
            pot += G * m[i] / d;
        }
        return v2 / 2 - pot - n * (p[0] * u[1] - p[1] * u[0]);
    }

    // Creation parameters with the Sun and Jupiter as HWPs and every other
    // body as a ZWP, for the test to complete.
    InitParams params() const
    {
        InitParams p;
        p.x = x.data();
        p.v = v.data();
        p.m = m.data();
        p.NH = 2;
        p.NZ = bodies() - 2;
        p.G = G;
        return p;
    }

    // Every body after the first two as a ZWP (or, with lwps, as LWPs).
    zrv_system* make(uint32_t hopts, uint32_t zopts, double dzH, double dzZ, int enc = 0,
                     const double* renc = nullptr, int lwps = 0, int fixH = 0,
                     int prune = 0) const
    {
        InitParams p = params();
        if (lwps) {
            p.NL = p.NZ;
            p.NZ = 0;
        }
        p.fixH = fixH;
        p.enc = enc;
        p.prune = prune;
        p.renc = renc;
        p.dzH = dzH;
        p.dzZ = dzZ;
        p.hopts = hopts;
        p.zopts = zopts;
        return init_system(p);
    }
};

// Jupiter's flyby: a particle passing `distance` AU from Jupiter (0.1 by
// default) at `speed` AU/day after about 300 days, found by placing it there
// and integrating back 300 days as a massless LWP on a short step; and,
// unless `alone`, a particle at 3 AU that never comes near.
inline Restricted3 restricted_flyby(double distance = 0.1, double speed = 0.003,
                                    bool alone = false)
{
    Restricted3 rp, close;
    close.add_state({close.x[3] + distance, close.x[4], 0.02},
                    {close.v[3], close.v[4] - speed, 0.0});
    zrv_system* back = close.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_BARYCENTRIC, -0.05, -0.05, 0, nullptr, 1);
    for (int k = 0; k < 6000; k++)
        zrv_step(back);
    double *X, *V;
    zrv_energy(nullptr, &X, &V, back);
    rp.x.assign(X, X + 6);
    rp.v.assign(V, V + 6);
    rp.add_state({X[6], X[7], X[8]}, {V[6], V[7], V[8]});
    if (!alone)
        rp.add_particle(1.0, 3.0, 0.1);
    zrv_free(back);
    return rp;
}

#endif
