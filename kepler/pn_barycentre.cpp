// Post-Newtonian barycentre: moves an inertial state into the frame of the
// first-order post-Newtonian centre of mass, in which each body's mass is
// weighted by its kinetic and potential energy.
#include "kepler/kepler.h"

#include <cmath>
#include <cstdlib>

int kepler_inert2baryPN(double* xo, double* vo, double* mstar, const double* xi,
                        const double* vi, const double* m, int n, double G, double c)
{
    kepler_bary2body(xo, xi, nullptr, n);
    kepler_bary2body(vo, vi, nullptr, n);

    // Per body: acceleration (3), potential, its rate of change, and the
    // mass weight when the caller does not take it.
    const size_t per_body = mstar ? 5 : 6;
    double* scratch = static_cast<double*>(std::calloc(per_body * (size_t)n, sizeof(double)));
    if (!scratch)
        return 12;
    double* acc = scratch;
    double* phi = scratch + 3 * (size_t)n;
    double* dphi = phi + n;
    double* weight = mstar ? mstar : dphi + n;

    // Relative to itself body 0 is at the origin and at rest; the move left
    // the inertial origin seen from body 0 in element 0, so clear it first.
    for (int k = 0; k < 3; k++)
        xo[k] = vo[k] = 0.0;
    for (int i = 1; i < n; i++) {
        for (int j = 0; j < i; j++) {
            double d[3], e[3];
            for (int k = 0; k < 3; k++) {
                d[k] = xo[3 * i + k] - xo[3 * j + k];
                e[k] = vo[3 * i + k] - vo[3 * j + k];
            }
            double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            double r = std::sqrt(r2);
            double r3 = r2 * r;
            double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
            for (int k = 0; k < 3; k++) {
                acc[3 * i + k] -= G * m[j] * d[k] / r3;
                acc[3 * j + k] += G * m[i] * d[k] / r3;
            }
            phi[i] -= G * m[j] / r;
            phi[j] -= G * m[i] / r;
            dphi[i] += G * m[j] * de / r3;
            dphi[j] += G * m[i] * de / r3;
        }
    }

    double M = 0.0, R[3] = {0, 0, 0}, V[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        M += m[i];
        for (int k = 0; k < 3; k++) {
            R[k] += m[i] * xo[3 * i + k];
            V[k] += m[i] * vo[3 * i + k];
        }
    }
    for (int k = 0; k < 3; k++) {
        R[k] /= M;
        V[k] /= M;
    }

    const double c2 = c * c;
    for (int pass = 0; pass < 2; pass++) {
        double Ms = 0.0, X[3] = {0, 0, 0}, P[3] = {0, 0, 0};
        for (int i = 0; i < n; i++) {
            double w[3], d[3];
            for (int k = 0; k < 3; k++) {
                w[k] = vo[3 * i + k] - V[k];
                d[k] = xo[3 * i + k] - R[k];
            }
            double w2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
            double wa = w[0] * acc[3 * i] + w[1] * acc[3 * i + 1] + w[2] * acc[3 * i + 2];
            double ms = m[i] * (1 + (w2 + phi[i]) / (2 * c2));
            double dms = (m[i] / (2 * c2)) * (2 * wa + dphi[i]);
            weight[i] = ms;
            Ms += ms;
            for (int k = 0; k < 3; k++) {
                X[k] += ms * xo[3 * i + k];
                P[k] += dms * d[k] + ms * vo[3 * i + k];
            }
        }
        for (int k = 0; k < 3; k++) {
            R[k] = X[k] / Ms;
            V[k] = P[k] / Ms;
        }
    }
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            xo[3 * i + k] -= R[k];
            vo[3 * i + k] -= V[k];
        }
    std::free(scratch);
    return 0;
}
