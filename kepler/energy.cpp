// Conserved quantities and mass bookkeeping: kinetic and Newtonian potential
// energy under the pair rule of the body weights, angular momentum and its
// plane, centre of mass and the interior masses of Jacobi coordinates.
#include "kepler/kepler.h"

#include <cmath>

double kepler_kinenergy(const double* v, const double* m, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; k++) {
        const double* w = v + 3 * k;
        sum += m[k] * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    }
    return 0.5 * sum;
}

// Pairs count when at least one member is heavy (index < nh). Organised by
// the later body j so that the inner sum runs over a fixed set of heavy
// bodies; massless bodies are skipped before any distance is taken.
double kepler_potenergy(const double* x, const double* m, double G, int nh, int n)
{
    if (n <= 1)
        return 0.0;
    double U = 0.0;
    for (int j = 1; j < n; j++) {
        if (m[j] == 0.0)
            continue;
        int upto = j < nh ? j : nh;
        double S = 0.0;
        for (int i = 0; i < upto; i++) {
            double dx = x[3 * i] - x[3 * j];
            double dy = x[3 * i + 1] - x[3 * j + 1];
            double dz = x[3 * i + 2] - x[3 * j + 2];
            S += m[i] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        U += m[j] * S;
    }
    return -G * U;
}

double kepler_total_energy(const double* x, const double* v, const double* m,
                           double G, int n)
{
    return kepler_kinenergy(v, m, n) + kepler_potenergy(x, m, G, n, n);
}

void kepler_angmom(double* L, const double* x, const double* v, const double* m,
                   int n)
{
    double Lx = 0.0, Ly = 0.0, Lz = 0.0;
    for (int k = 0; k < n; k++) {
        const double* p = x + 3 * k;
        const double* w = v + 3 * k;
        Lx += m[k] * (p[1] * w[2] - p[2] * w[1]);
        Ly += m[k] * (p[2] * w[0] - p[0] * w[2]);
        Lz += m[k] * (p[0] * w[1] - p[1] * w[0]);
    }
    L[0] = Lx;
    L[1] = Ly;
    L[2] = Lz;
}

// Inclination and ascending node of the plane normal to L, in radians.
void kepler_invplane(double* inc, double* node, const double* L)
{
    double h = std::hypot(L[0], L[1]);
    *inc = std::atan2(h, L[2]);
    *node = h == 0.0 ? 0.0 : std::atan2(L[0], -L[1]);
}

// R is written only after both sums, so it may alias an element of x.
void kepler_masscenter(double* R, const double* x, const double* m, int n)
{
    double S[3] = {0.0, 0.0, 0.0};
    double mtot = 0.0;
    if (n <= 0) {
        R[0] = R[1] = R[2] = 0.0;
        return;
    }
    for (int k = 0; k < n; k++) {
        mtot += m[k];
        for (int d = 0; d < 3; d++)
            S[d] += m[k] * x[3 * k + d];
    }
    for (int d = 0; d < 3; d++)
        R[d] = S[d] / mtot;
}

// Interior masses in Jacobi order; element 0 of the outputs is not written.
void kepler_jacmasses(double* eta, double* inv_eta, double* msum,
                      const double* m, const int32_t* imap, int n)
{
    if (n <= 1)
        return;
    double s = 0.0;
    for (int k = 1; k < n; k++) {
        int i = imap ? imap[k] : k;
        s += m[i];
        if (eta)
            eta[i] = m[0] + s;
        if (inv_eta)
            inv_eta[i] = 1.0 / (m[0] + s);
        if (msum)
            msum[i] = s;
    }
}
