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

// n bodies at once (body k at x + 3k, ...), each with its own GM, pn and
// step: every body ends exactly as kepler_delpnstep leaves it, or, with dx
// and dv null, as kepler_raw_pnstep does. Bodies share vector lanes where the
// processor has them.
void kepler_drift_block(double* x, double* dx, double* v, double* dv, int n,
                        const double* GM, const double* pn, const double* step);

// ---- Coordinate changes ----------------------------------------------------
// State arrays hold n elements of three doubles, body 0 the central body.
// imap (Jacobi order) may be null for index order; inv_eta is indexed by body.
// With n = 1 (the central body alone) the Jacobi changes set element 0, the
// barycentre relative to the central body, to zero and touch nothing else.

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

// State relative to the first-order post-Newtonian barycentre (c is the
// speed of light, not squared); mstar (may be null) receives the mass
// weights. Returns 0, or 12 when its scratch memory cannot be allocated (xo,
// vo then hold the state relative to body 0). The library's one allocation.
int kepler_inert2baryPN(double* xo, double* vo, double* mstar, const double* xi,
                        const double* vi, const double* m, int n, double G, double c);

// Random orbit draws; each non-null output takes one uniform number, in the
// order a, e, inc: a with density a^(2-p) on [a_min, a_max], e with density
// e·exp(-q e²) on [0, 1], inc with cos(inc) of density exp(s cos(inc)).
void kepler_random_draws(double* a, double* e, double* inc, double a_min, double a_max,
                         double p, double q, double s);

// ---- Anomalies, Kepler's equation and orbital elements ---------------------
// Anomalies: M mean, X conic (E eccentric for e < 1, D = tan(f/2) parabolic for
// e = 1, H hyperbolic for e > 1), f true. Kepler's equation: M = E - e sin E,
// M = sqrt(2) (D + D^3/3), M = e sinh H - H. A negative e marks a radial orbit:
// -1 bound (the elliptic formulas at e = 1), -2 unbound. Solvers given an
// eccentricity outside their domain set errno to EDOM and return NaN; M = 0
// returns 0 without any check.

// Start values of the elliptic solver: cell [i][j] covers M/pi in
// [i/64, (i+1)/64) and e in [j/48, (j+1)/48) and holds E at the cell centre and
// the changes of E across the cell in M and in e.
extern const float kepler_start_table[64][48][3];

// E of M = E - e sin E for 0 <= e < 1 or e = -1 (solved at e = 1); whole
// revolutions of M are kept in E, and *k2pi (if not null) receives the multiple
// of 2 pi taken off M before the solve.
double kepler_eccanom_base(double M, double e, double* k2pi);
double kepler_eccanom(double M, double e);
// D of Barker's equation M = sqrt(2) (D + D^3/3).
double kepler_paraanom_mean(double M);
// H of M = e sinh H - H for e > 1, converged for every finite M; NaN with
// errno EDOM for e <= 1. Should it ever fail to converge it returns NaN with
// errno ERANGE, never an unconverged root.
double kepler_hypanom_mean(double M, double e);
// M and the conic anomaly *X of a state given by r = |x|, rv = x.v and
// rvsq = r |v|^2 about gm; the conic follows from rvsq against 2 gm.
double kepler_meanconic(double* X, double r, double rv, double rvsq, double gm);
// Conversions. For a radial orbit the true anomaly only tells the direction of
// motion: +pi outwards, -pi inwards (for e = -1 from sin E, where the body is
// in its orbit), 0 at X = 0.
double kepler_conicanom_mean(double M, double e);
double kepler_conicanom_true(double f, double e);
double kepler_trueanom_conic(double X, double e);
double kepler_trueanom_mean(double M, double e);  // f in [-pi, pi]
double kepler_meananom_conic(double X, double e);
double kepler_meananom_true(double f, double e);

// Orbital elements of one body about a centre of parameter GM; angles in
// radians. Any field may be blank (kepler_blank_value). A parabola is given by
// q with a blank and e = 1; a with e = 1 is a radial orbit, carried as e = -1
// (a > 0) or e = -2 (a < 0).
enum kepler_elem_field {
    KEPLER_A = 0,        // semi-major axis (< 0 hyperbola; DBL_MAX out for a parabola)
    KEPLER_Q = 1,        // pericentre distance
    KEPLER_E = 2,        // eccentricity
    KEPLER_I = 3,        // inclination
    KEPLER_NODE = 4,     // longitude of the ascending node
    KEPLER_VARPI = 5,    // longitude of pericentre, node + omega
    KEPLER_OMEGA = 6,    // argument of pericentre
    KEPLER_LAMBDA = 7,   // mean longitude, varpi + M
    KEPLER_TLONG = 8,    // true longitude, varpi + f
    KEPLER_OMEGA_M = 9,  // mean argument of latitude, omega + M
    KEPLER_U = 10,       // argument of latitude, omega + f
    KEPLER_M = 11,       // mean anomaly
    KEPLER_F = 12,       // true anomaly
    KEPLER_TPERI = 13,   // time of pericentre passage
    KEPLER_EPOCH = 14,   // time of the state
    KEPLER_NFIELDS = 15
};
struct kepler_elems {
    double el[KEPLER_NFIELDS];
};

// The blank field marker, bit pattern FEC4D077170C4756 (about -4.460544e+302).
constexpr double kepler_blank_value = -0x1.4d077170c4756p+1005;

void kepler_blank_elems(kepler_elems* e);
// Elements of the state x, v: a (DBL_MAX for an exact parabola), q, e, i,
// node, varpi and omega; with all != 0 also M, f, lambda, the true longitude,
// omega + M and u. T and the epoch stay blank.
void kepler_xv_elems(kepler_elems* e, const double* x, const double* v,
                     double GM, int all);
// State of the elements. Returns 0, or 22 (EINVAL; x, v not written) when a
// field it needs is blank or the set describes no orbit: e < 0 other than the
// codes -1 and -2 (an e derived from q and a carries no code), a > 0 with
// e > 1, a <= 0 with e < 1, q <= 0, a radial code without a, a radial orbit
// placed by a true anomaly (f, true longitude, u), an unbound radial orbit
// (no phase places it), a hyperbola's f beyond its asymptotes. A derived node,
// omega or varpi is written back before the phase is looked for.
int kepler_elems_xv(double* x, double* v, kepler_elems* e, double GM);
// Completes a record from its given fields, without a state (T and the epoch
// are not used): 0, or 22 as above, but an unbound radial orbit by M is
// completed; fields derived before a failure may already be written. A radial
// orbit gets q = 0 and its code in e.
int kepler_fill_elems(kepler_elems* e);
// Element core: any output pointer may be null; for an exact parabola a is q.
// Returns 1 (e < 1), 0 (e = 1) or -1 (e > 1); an e within 6.7e-16 of 1 is set
// 3 * 2^-52 off 1 on the side that the energy gives.
int kepler_xv_core(double* M, double* a, double* e, double* i, double* omega,
                   double* Omega, const double* x, const double* v, double GM);
// State from a mean or true anomaly in the frame of the row-major rotation m
// (null: identity); for e = 1, a is the pericentre distance. x or v may be null.
void kepler_mean_xv(double* x, double* v, double M, double a, double e,
                    const double* m, double GM);
void kepler_true_xv(double* x, double* v, double f, double a, double e,
                    const double* m, double GM);
// The state at mean anomaly M + M2 on an ellipse whose pericentre advances
// between the phases M and M + M2 (relativistic advance, a in units of GM/c^2).
void kepler_mean_xv_adv(double* x, double* v, double M, double M2, double a,
                        double e, const double* m, double GM);
// r/a (r/q for e = 1) at mean anomaly M, and the true anomaly through f.
double kepler_rnorm_mean(double* f, double M, double e);
// |a x b|^2.
double kepler_cross_norm2(const double* a, const double* b);


#endif
