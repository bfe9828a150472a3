// Coordinate changes of an n-body state between bodycentric, barycentric,
// inertial, Jacobi and canonical bodycentric frames. All are linear, so each
// serves for positions, velocities and increments; none allocates.
#include "kepler/kepler.h"

static inline int order_at(const int32_t* imap, int k) { return imap ? imap[k] : k; }

// Bodycentric to Jacobi: each body relative to the barycentre of the central
// body and all bodies before it in Jacobi order. Element 0 becomes the
// barycentre of the whole system relative to the central body.
void kepler_body2jac(double* out, const double* in, const double* m,
                     const double* inv_eta, const int32_t* imap, int n)
{
    if (n < 2) {
        // The central body alone is its own barycentre.
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    int first = order_at(imap, 1);
    double S[3];
    for (int d = 0; d < 3; d++) {
        out[3 * first + d] = in[3 * first + d];
        S[d] = m[first] * in[3 * first + d];
    }
    int prev = first;
    for (int k = 2; k < n; k++) {
        int i = order_at(imap, k);
        for (int d = 0; d < 3; d++) {
            double w = in[3 * i + d];
            out[3 * i + d] = w - inv_eta[prev] * S[d];
            S[d] += m[i] * w;
        }
        prev = i;
    }
    for (int d = 0; d < 3; d++)
        out[d] = inv_eta[prev] * S[d];
}

// Jacobi to bodycentric; aux (optional) receives each body's interior
// barycentre relative to the central body.
void kepler_jac2body(double* out, double* aux, const double* in, const double* m,
                     const double* inv_eta, const int32_t* imap, int n)
{
    if (n < 2) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    int first = order_at(imap, 1);
    double B[3];
    for (int d = 0; d < 3; d++) {
        double w = in[3 * first + d];
        if (aux)
            aux[3 * first + d] = 0.0;
        out[3 * first + d] = w;
        B[d] = w * m[first] * inv_eta[first];
    }
    if (n == 2) {
        for (int d = 0; d < 3; d++)
            out[d] = B[d];
        return;
    }
    for (int k = 2; k < n - 1; k++) {
        int i = order_at(imap, k);
        for (int d = 0; d < 3; d++) {
            double w = in[3 * i + d];
            if (aux)
                aux[3 * i + d] = B[d];
            out[3 * i + d] = B[d] + w;
            B[d] += w * m[i] * inv_eta[i];
        }
    }
    int last = order_at(imap, n - 1);
    int prev = order_at(imap, n - 2);
    // Barycentre of everything: (eta_P B + m_L x_L) / eta_L, arranged so that
    // the last Jacobi vector enters only once.
    double weight = m[last] * inv_eta[last] + inv_eta[last] / inv_eta[prev];
    for (int d = 0; d < 3; d++) {
        double w = in[3 * last + d];
        if (aux)
            aux[3 * last + d] = B[d];
        out[3 * last + d] = B[d] + w;
        out[d] = B[d] * weight + w * m[last] * inv_eta[last];
    }
}

// Barycentric velocities of zero total momentum to Jacobi velocities.
// Element 0 is neither read nor written.
void kepler_dbody2djac(double* out, const double* in, const double* m,
                       const double* inv_eta, const int32_t* imap, int n)
{
    double S[3] = {0.0, 0.0, 0.0};
    for (int k = n - 1; k >= 1; k--) {
        int i = order_at(imap, k);
        int p = order_at(imap, k - 1);
        for (int d = 0; d < 3; d++) {
            double w = in[3 * i + d];
            out[3 * i + d] = inv_eta[p] * (w / inv_eta[i] + S[d]);
            S[d] += m[i] * w;
        }
    }
}

// Jacobi velocities to barycentric velocities. Element 0 is untouched.
void kepler_djac2dbody(double* out, const double* in, const double* m,
                       const double* inv_eta, const int32_t* imap, int n)
{
    double S[3] = {0.0, 0.0, 0.0};
    for (int k = n - 1; k >= 1; k--) {
        int i = order_at(imap, k);
        int p = order_at(imap, k - 1);
        for (int d = 0; d < 3; d++) {
            double w = in[3 * i + d];
            out[3 * i + d] = (w * inv_eta[i]) / inv_eta[p] - S[d];
            S[d] += m[i] * inv_eta[i] * w;
        }
    }
}

// Canonical bodycentric (bodycentric x, barycentric v) to Jacobi, in place.
void kepler_canbody2jac(double* x, double* v, const double* m,
                        const double* inv_eta, const int32_t* imap, int n)
{
    if (x)
        kepler_body2jac(x, x, m, inv_eta, imap, n);
    if (v) {
        // Barycentric to bodycentric velocities: add the central body's
        // recoil, P / m0 with P the momentum of the other bodies.
        double P[3] = {0.0, 0.0, 0.0};
        for (int j = 1; j < n; j++)
            for (int d = 0; d < 3; d++)
                P[d] += m[j] * v[3 * j + d];
        for (int k = 1; k < n; k++)
            for (int d = 0; d < 3; d++)
                v[3 * k + d] += inv_eta[0] * P[d];
        kepler_body2jac(v, v, m, inv_eta, imap, n);
    }
}

// Jacobi to canonical bodycentric, in place. v[0] keeps the barycentre
// velocity relative to the central body.
void kepler_jac2canbody(double* x, double* v, const double* m,
                        const double* inv_eta, const int32_t* imap, int n)
{
    if (x)
        kepler_jac2body(x, nullptr, x, m, inv_eta, imap, n);
    if (v) {
        kepler_jac2body(v, nullptr, v, m, inv_eta, imap, n);
        for (int k = 1; k < n; k++)
            for (int d = 0; d < 3; d++)
                v[3 * k + d] -= v[d];
    }
}

// Moves the origin of bodies 1..n-1 to R; element 0 receives -R, the old
// origin seen from the new one.
static void shift_origin(double* out, const double* in, const double* R, int n)
{
    for (int d = 0; d < 3; d++)
        out[d] = -R[d];
    for (int k = 1; k < n; k++)
        for (int d = 0; d < 3; d++)
            out[3 * k + d] = in[3 * k + d] - R[d];
}

// Inertial to barycentric over all n elements; count does not enter.
void kepler_inert2bary(double* out, const double* in, const double* m, int count,
                       int n)
{
    (void)count;
    if (n <= 0)
        return;
    double R[3] = {0.0, 0.0, 0.0};
    double mtot = 0.0;
    for (int k = 0; k < n; k++) {
        mtot += m[k];
        for (int d = 0; d < 3; d++)
            R[d] += m[k] * in[3 * k + d];
    }
    for (int d = 0; d < 3; d++)
        R[d] /= mtot;
    for (int k = 0; k < n; k++)
        for (int d = 0; d < 3; d++)
            out[3 * k + d] = in[3 * k + d] - R[d];
}

// Barycentric to bodycentric. With masses the central body's position is
// implied by a barycentre at the origin; without, element 0 holds it.
void kepler_bary2body(double* out, const double* in, const double* m, int n)
{
    double R[3];
    if (m) {
        double S[3] = {0.0, 0.0, 0.0};
        for (int k = 1; k < n; k++)
            for (int d = 0; d < 3; d++)
                S[d] += m[k] * in[3 * k + d];
        for (int d = 0; d < 3; d++)
            R[d] = S[d] / (-m[0]);
    } else {
        for (int d = 0; d < 3; d++)
            R[d] = in[d];
    }
    shift_origin(out, in, R, n);
}

// Bodycentric to barycentric. With masses the barycentre is recomputed;
// without, element 0 holds it (as the bodycentric transforms leave it).
void kepler_body2bary(double* out, const double* in, const double* m, int n)
{
    double R[3];
    if (m) {
        double S[3] = {0.0, 0.0, 0.0};
        double mtot = m[0];
        for (int k = 1; k < n; k++) {
            mtot += m[k];
            for (int d = 0; d < 3; d++)
                S[d] += m[k] * in[3 * k + d];
        }
        for (int d = 0; d < 3; d++)
            R[d] = S[d] / mtot;
    } else {
        for (int d = 0; d < 3; d++)
            R[d] = in[d];
    }
    shift_origin(out, in, R, n);
}
