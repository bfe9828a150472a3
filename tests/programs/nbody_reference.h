// An independent reference for the end-to-end tests: Newtonian point masses
// in an inertial frame, integrated by the adaptive Dormand-Prince 5(4) pair
// at a tolerance of 1e-13 per step. The state y holds the positions of the n
// bodies (the star first), then their velocities.
#ifndef ZORAVY_TESTS_NBODY_REFERENCE_H
#define ZORAVY_TESTS_NBODY_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct NBodyMasses {
    double G;               // the gravitational constant in the run's units
    std::vector<double> m;  // the masses, the star first
    std::vector<char> lwp;  // which bodies are LWPs, which no other LWP pulls
};

// Accelerations of the bodies at positions y.
inline void nbody_accelerations(const NBodyMasses& masses, const double* y, double* a)
{
    const std::vector<double>& m = masses.m;
    const size_t n = m.size();
    for (size_t i = 0; i < 3 * n; i++)
        a[i] = 0.0;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++) {
            if (masses.lwp[i] && masses.lwp[j])
                continue;
            double d[3], r2 = 0.0;
            for (int k = 0; k < 3; k++) {
                d[k] = y[3 * j + k] - y[3 * i + k];
                r2 += d[k] * d[k];
            }
            const double inv_r3 = 1.0 / (r2 * std::sqrt(r2));
            for (int k = 0; k < 3; k++) {
                a[3 * i + k] += masses.G * m[j] * d[k] * inv_r3;
                a[3 * j + k] -= masses.G * m[i] * d[k] * inv_r3;
            }
        }
}

// dy: the rates of the state y.
inline void nbody_rates(const NBodyMasses& masses, const std::vector<double>& y,
                        std::vector<double>& dy)
{
    const size_t n3 = 3 * masses.m.size();
    dy.resize(2 * n3);
    for (size_t i = 0; i < n3; i++)
        dy[i] = y[n3 + i];
    nbody_accelerations(masses, y.data(), dy.data() + n3);
}

// Dormand-Prince 5(4) from t to t_end (later), the step adapted so that the
// local error of each step stays below 1e-13 (relative to 1 + |y|).
inline void nbody_integrate(const NBodyMasses& masses, std::vector<double>& y, double t,
                            double t_end)
{
    static const double a[7][6] = {
        {0, 0, 0, 0, 0, 0},
        {1.0 / 5, 0, 0, 0, 0, 0},
        {3.0 / 40, 9.0 / 40, 0, 0, 0, 0},
        {44.0 / 45, -56.0 / 15, 32.0 / 9, 0, 0, 0},
        {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729, 0, 0},
        {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656, 0},
        {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84}};
    static const double b4[7] = {5179.0 / 57600, 0, 7571.0 / 16695, 393.0 / 640,
                                 -92097.0 / 339200, 187.0 / 2100, 1.0 / 40};
    const double tol = 1e-13;
    const size_t n = y.size();
    std::vector<std::vector<double>> k(7, std::vector<double>(n));
    std::vector<double> z(n), y5(n);
    double h = 1e-4;
    while (t < t_end) {
        const bool last = t + h >= t_end;
        const double step = last ? t_end - t : h;
        for (int s = 0; s < 7; s++) {
            for (size_t i = 0; i < n; i++) {
                double sum = 0.0;
                for (int r = 0; r < s; r++)
                    sum += a[s][r] * k[r][i];
                z[i] = y[i] + step * sum;
            }
            nbody_rates(masses, z, k[s]);
        }
        double err = 0.0;
        for (size_t i = 0; i < n; i++) {
            y5[i] = z[i];  // the last stage is taken at the fifth-order solution
            double e4 = 0.0;
            for (int s = 0; s < 7; s++)
                e4 += b4[s] * k[s][i];
            const double diff = y5[i] - (y[i] + step * e4);
            err = std::max(err, std::fabs(diff) / (tol * (1.0 + std::fabs(y[i]))));
        }
        if (err <= 1.0) {
            y = y5;
            t = last ? t_end : t + step;
        }
        h = step * std::min(5.0, std::max(0.2, 0.9 * std::pow(err > 0 ? err : 1e-10, -0.2)));
    }
}

// The barycentric state of the star (mass m[0]) and the bodies whose
// positions and velocities relative to it rel holds (six numbers a body).
inline std::vector<double> nbody_barycentric(const std::vector<double>& m,
                                             const std::vector<double>& rel)
{
    const size_t n = m.size();
    double M = m[0], P[3] = {0, 0, 0}, R[3] = {0, 0, 0};
    for (size_t i = 1; i < n; i++) {
        M += m[i];
        for (int k = 0; k < 3; k++) {
            R[k] += m[i] * rel[6 * (i - 1) + k];
            P[k] += m[i] * rel[6 * (i - 1) + 3 + k];
        }
    }
    std::vector<double> y(6 * n);
    for (int k = 0; k < 3; k++) {
        y[k] = -R[k] / M;
        y[3 * n + k] = -P[k] / M;
    }
    for (size_t i = 1; i < n; i++)
        for (int k = 0; k < 3; k++) {
            y[3 * i + k] = rel[6 * (i - 1) + k] + y[k];
            y[3 * n + 3 * i + k] = rel[6 * (i - 1) + 3 + k] + y[3 * n + k];
        }
    return y;
}

// Position and velocity of body i relative to the star, in the state y of n
// bodies.
inline std::vector<double> nbody_from_star(const std::vector<double>& y, size_t n, size_t i)
{
    std::vector<double> row(6);
    for (int k = 0; k < 3; k++) {
        row[k] = y[3 * i + k] - y[k];
        row[3 + k] = y[3 * n + 3 * i + k] - y[3 * n + k];
    }
    return row;
}

#endif
