// Orbital mechanics library: Stumpff functions, the universal-variable Kepler
// drift, coordinate changes, energies and angular momentum, anomalies,
// Kepler's equation and orbital elements. Nothing here allocates or reports.
#ifndef ZORAVY_KEPLER_H
#define ZORAVY_KEPLER_H

#include <cstdint>

// ---- Stumpff functions and the universal Kepler solver --------------------

// c_k(z) = sum over n >= 0 of (-z)^n / (k + 2n)!, k = 0..5. A non-finite z
// gives NaN in all six.
void kepler_stumpff(double* c0, double* c1, double* c2, double* c3, double* c4,
                    double* c5, double z);

// Universal anomaly s with t(s) = dt for the orbit (gm, r0, vsq, beta, eta0);
// a bound orbit first drops whole periods of dt. A non-finite argument, or
// r0 <= 0, gives NaN.
double kepler_universal_solve(double dt, double gm, double r0, double vsq,
                              double beta, double eta0);

// ---- Kepler drift ----------------------------------------------------------

// Library-wide switch of the energy-consistent (TipToe) correction; set once
// before any drift, read by every drift.
extern int kepler_tiptoe;

// The two kernels. Results: 1 bound, 0 parabolic, -1 unbound (at the start).
int kepler_step_general(double* x, double* dx, double* v, double* dv,
                        double* t_out, double* rmin, double* rmax, double GM,
                        double pn, double Eb, double step);
int kepler_step_simple(double* x, double* v, double* dx, double* dv,
                       double* t_out, double GM, double step);

int kepler_delstep(double* x, double* dx, double* v, double* dv, double GM,
                   double dt);
int kepler_delpnstep(double* x, double* dx, double* v, double* dv, double GM,
                     double pn, double dt);
int kepler_raw_dstep(double* x, double* v, double GM, double dt);
int kepler_Eregstep(double* x, double* v, double* t, double Eb, double ds);
int kepler_regstep_raw(double* x, double* v, double* t, double GM, double ds);
int kepler_raw_pnstep(double* x, double* v, double GM, double pn, double dt);
int kepler_raw_mmstep(double* x, double* v, double* rmin, double* rmax,
                      double GM, double dt);
int kepler_delmmstep(double* x, double* v, double* dx, double* dv, double* rmin,
                     double* rmax, double GM, double dt);
int kepler_dstep(double* x, double* v, double* dx, double* dv, double GM,
                 double dt);
int kepler_dregstep(double* x, double* v, double* dx, double* dv, double* t,
                    double GM, double ds);

// ---- Coordinate changes ----------------------------------------------------
// State arrays hold n elements of three doubles, body 0 the central body.
// imap (Jacobi order) may be null for index order; inv_eta is indexed by body.

void kepler_body2jac(double* out, const double* in, const double* m,
                     const double* inv_eta, const int32_t* imap, int n);
void kepler_jac2body(double* out, double* aux, const double* in, const double* m,
                     const double* inv_eta, const int32_t* imap, int n);
void kepler_dbody2djac(double* out, const double* in, const double* m,
                       const double* inv_eta, const int32_t* imap, int n);
void kepler_djac2dbody(double* out, const double* in, const double* m,
                       const double* inv_eta, const int32_t* imap, int n);
void kepler_canbody2jac(double* x, double* v, const double* m,
                        const double* inv_eta, const int32_t* imap, int n);
void kepler_jac2canbody(double* x, double* v, const double* m,
                        const double* inv_eta, const int32_t* imap, int n);
void kepler_inert2bary(double* out, const double* in, const double* m, int count,
                       int n);
void kepler_bary2body(double* out, const double* in, const double* m, int n);
void kepler_body2bary(double* out, const double* in, const double* m, int n);

// ---- Energies, angular momentum, centre of mass ----------------------------

double kepler_kinenergy(const double* v, const double* m, int n);
double kepler_potenergy(const double* x, const double* m, double G, int nh, int n);
double kepler_total_energy(const double* x, const double* v, const double* m,
                           double G, int n);
void kepler_angmom(double* L, const double* x, const double* v, const double* m,
                   int n);
void kepler_invplane(double* inc, double* node, const double* L);
void kepler_masscenter(double* R, const double* x, const double* m, int n);
void kepler_jacmasses(double* eta, double* inv_eta, double* msum,
                      const double* m, const int32_t* imap, int n);

// ---- Anomalies, Kepler's equation and orbital elements ---------------------


#endif
