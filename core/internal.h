// Functions shared between the modules of the integration core; not for
// callers outside core/.
#ifndef ZORAVY_CORE_INTERNAL_H
#define ZORAVY_CORE_INTERNAL_H

#include "core/core.h"
#include "support/support.h"

#include <cmath>

enum { POOL_INITIAL_CAPACITY = 32 };

// ZWPs (and the output) in bodycentric rather than barycentric coordinates.
static inline bool zwp_bodycentric(const zrv_system* sys)
{
    return (sys->zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC;
}

// 1/(2 - 2^(1/3)): outer sub-step weight of the fourth-order composition.
const double W1_ORDER4 = 1.3512071919596575;

// Vector pool set-up and release (pool.cpp). pool_init returns 1 on success.
int pool_init(zrv_system* sys);
void pool_free(zrv_system* sys);

// Compensated fold of b into a over elements 3 .. 3n-1 (bodies 1 .. n-1):
// s = a + b; b := b - (s - a); a := s.
static inline void kahan_vec_add(double* a, double* b, int n)
{
    for (int k = 3; k < 3 * n; k++) {
        double s = a[k] + b[k];
        b[k] = b[k] - (s - a[k]);
        a[k] = s;
    }
}

// Operators on the state set named by cur (kick.cpp, drift.cpp, shift.cpp).
void symp_kick(zrv_system* sys, double t);
void symp_drift(zrv_system* sys, double t);
void symp_shift(zrv_system* sys, double t);

// The factor g/r^3 of a pair at separation (d0, d1, d2).
inline double inverse_cube(double d0, double d1, double d2, double g)
{
    double r2 = d0 * d0 + d1 * d1 + d2 * d2;
    return g / (r2 * std::sqrt(r2));
}

// Per-pair factors in vector lanes (lanes.cpp), each with the bits of the
// scalar formula on every processor; the _portable twins take the path that
// every processor has. rsqrt_accurate_lanes: out[k] = 1/sqrt(r2[k]) to
// about the last bit.
void rsqrt_accurate_lanes(double* out, const double* r2, int n);
// The same in lanes of at most `width` (8, 4, or 1 for the portable path).
void rsqrt_accurate_width(int width, double* out, const double* r2, int n);
void rsqrt_accurate_portable(double* out, const double* r2, int n);

// Bodies taken together in blocks of lanes.
enum { PAIR_BLOCK = 64 };

// The pairs' increments g·m_j·d/r^3 (and their opposites) added to dv
// (lanes.cpp): one pair at a time with width 1, else the rows of up to
// `width` bodies (and at most half the rows) side by side in the widest
// lanes the processor has. Every width gives the bits of the one-by-one
// sums.
void pair_sums(double* dv, const double* x, const zrv_system* sys, double g, int width);
// The rows i0 .. i0+R-1 of those sums against their common partners in
// lanes of R = 4 (AVX) and 8 (AVX-512), each in its own file compiled for
// those instructions (pair_lanes_avx.cpp, pair_lanes_avx512.cpp); to be
// called only where the processor has them.
void pair_rows4_avx(double* dv, const double* x, const double* m, int i0, int NH, double g);
void pair_rows8_avx512(double* dv, const double* x, const double* m, int i0, int NH,
                       double g);

// The per-body factors of the Jacobi term for n bodies (at most
// PAIR_BLOCK): from the body's position A and interior barycentre B
// (relative to the central body), M = m0 + eta_b, inner = eta_a/(m0 + eta_a)
// of the body before it and its mass mb, with g = g0/r^3,
// q = -(A.B - B.B/2)/r^2 and F = encke_f(q): c1 = g M (F - inner),
// c0 = g M (1 - F), gm = g m0 mb. Vector lanes where the processor has them,
// with the scalar formula's bits.
struct jacobi_lanes {
    double ax[PAIR_BLOCK], ay[PAIR_BLOCK], az[PAIR_BLOCK];
    double bx[PAIR_BLOCK], by[PAIR_BLOCK], bz[PAIR_BLOCK];
    double M[PAIR_BLOCK], inner[PAIR_BLOCK], mb[PAIR_BLOCK];
    double c1[PAIR_BLOCK], c0[PAIR_BLOCK], gm[PAIR_BLOCK];
};
void jacobi_factors(jacobi_lanes* J, int n, double g0, double m0);
void jacobi_factors_portable(jacobi_lanes* J, int n, double g0, double m0);

// Bodies handed to the Kepler drift together (kepler_drift_block), each with
// its own two-body problem, so that it can drift several side by side.
enum { DRIFT_BLOCK = 16 };

// Kick pieces (kick.cpp, encounter_kick.cpp).
double encke_f(double q);
void pair_accel(double* v_err, const double* x, zrv_system* sys, double t);
void extra_accel(double* v_err, const double* x, zrv_system* sys, double t);
void jacobi_term(double* v_err, const double* A, const double* B,
                 zrv_system* sys, double t);
double changeover_poly(double x, double y);
double changeover_exp(double x, double y);
void enc_pair_accel(const double* x, double* v, const uint8_t* flags, int level,
                    zrv_system* sys, double t);
// The same kick for the bodies of a list (its length, then the bodies in
// ascending order); in bodycentric coordinates no other body's velocity
// changes.
void enc_pair_accel_listed(const double* x, double* v, const int32_t* bodies, int level,
                           zrv_system* sys, double t);

// Close encounters (encounter.cpp). Each level halves the step and shrinks
// the radius by ENC_SHRINK, both in the level search and in the shells of the
// weighted kicks (which must agree); the recursion stops refining at
// ENC_MAX_LEVEL (a step of dt/2^26 inside 0.7^26 of the radius), whose kicks
// then carry the pairs inside its radius in full, so that no attraction is
// lost.
const double ENC_SHRINK = 0.7;
enum { ENC_MAX_LEVEL = 26 };
int enc_pair_test(const double* d0, const double* w0, const double* d1,
                  const double* w1, double R2, double dt);
// A pair whose squared start separation lies inside its squared radius R2
// by this share of R2 passes enc_pair_test whatever finite end state it
// has; a finer level whose bodies all go deeper for that reason skips its
// drift.
const double ENC_STAY_MARGIN = 1e-9;
int enc_levels(uint8_t* next, const uint8_t* row, const double* xa,
               const double* va, const double* xb, const double* vb,
               const double* renc, double dt, int level, int NH, int NM);
// Drift of the bodies of a list (its length, then the bodies in ascending
// order), with the central shift around it when the options word asks.
void enc_drift(double* x, double* v, const int32_t* bodies, zrv_system* sys, double dt);
void enc_step(zrv_system* sys, int level, int first, double dt);
void Jacobi_enc_step(zrv_system* sys, int level, int first, double dt);

// Oblateness of the central body (oblate.cpp): dt times the accelerations of
// bodies 1..n-1 added to dv (with masses, dv[0] set to the central body's
// reaction), and the potential energy of bodies 1..n-1.
void oblate_accel(double* dv, const double* x, const double* m, int n, double dt,
                  const zrv_system* sys);
double oblate_energy(const double* x, const double* m, int n, const zrv_system* sys);
static inline bool has_oblateness(const zrv_system* sys)
{
    return sys->J2 != 0 || sys->J4 != 0 || sys->J6 != 0;
}

// Post-Newtonian terms (postnewton.cpp). While they are on, the massive
// bodies' velocity arrays hold pseudo-velocities. The Jacobi transforms add
// their changes to inc and fold inc into the target when the two differ.
void postn_bary2pseudo(double* out, const double* x, const double* v, const double* m,
                       int n, double G, double c2);
void postn_pseudo2bary(double* out, const double* x, const double* p, const double* m,
                       int n, double G, double c2);
void postn_pseudo2jacobi(double* inc, const double* x, double* p, const double* inv_eta,
                         const int32_t* imap, int n, double G, double c2);
void postn_jacobi2pseudo(double* inc, const double* x, double* v, const double* inv_eta,
                         const int32_t* imap, int n, double G, double c2);
void pn_shift_drift(double* dx, const double* v, const double* m, int n, double dt,
                    double G, double c2, uint32_t hopts);
void pn_kick(double* dv, const double* x, const double* m, const double* inv_eta,
             const int32_t* imap, int n, double dt, double G, double c2, uint32_t hopts);
double pn_energy(const double* x, const double* v, zrv_system* sys);

// ZWPs on their own step (zwp.cpp). NX bodies act on them directly: the
// central body and the HWPs, and the LWPs too when Ltype is 1.
static inline int zwp_nx(const zrv_system* sys) { return sys->Ltype == 1 ? sys->NM : sys->NH; }
void zwp_kick_barycentric(zrv_system* sys, double c, int zset, int hset);
void zwp_kick_bodycentric(zrv_system* sys, double c, int zset, int hset);
void zwp_center_shift(zrv_system* sys, double c, int xset, int vset);
// Whether the centre shift moves the ZWPs: bodycentric ZWPs, unless the
// field is fixed (its central body never moves).
bool zwp_centre_moves(const zrv_system* sys);
void zwp_step(zrv_system* sys);
void zwp_kick(zrv_system* sys, int start);

// Drift and shift pieces (drift.cpp, shift.cpp). Moving bodies are those
// from first_moving on: fixed HWPs never move.
static inline int first_moving(const zrv_system* sys) { return sys->fixH ? sys->NH : 1; }
// Clears the increments that a state set's compensation array err (x_err or
// v_err) holds for fixed HWPs, which no operator moves; they hold nothing
// else, as the fixed bodies never change.
static inline void keep_fixed_still(double* err, const zrv_system* sys)
{
    if (sys->fixH)
        for (int k = 3; k < 3 * sys->NH; k++)
            err[k] = 0.0;
}
// Whether the modified bodycentric split applies. A fixed field holds the
// central body still, with no recoil to move into the drift: every body there
// takes the plain forms of the drift and of the post-Newtonian terms.
static inline bool modified_split(const zrv_system* sys)
{
    return (sys->hopts & ZRV_HOPT_MODIFIED) && !sys->fixH;
}
// The options word of the map with the Modified bit as modified_split has it.
static inline uint32_t split_hopts(const zrv_system* sys)
{
    return modified_split(sys) ? sys->hopts : sys->hopts & ~(uint32_t)ZRV_HOPT_MODIFIED;
}
// The two-body problem body i follows in a drift of length t: its GM, the
// post-Newtonian factor (0 without those terms) and, in bodycentric
// coordinates, the time it drifts for (the modified split scales it).
void kepler_problem_bodycentric(const zrv_system* sys, int i, double t, double* gm,
                                double* pn, double* ti);
void kepler_problem_jacobi(const zrv_system* sys, int i, double* gm, double* pn);
// The drift callback on state set `set` (bodies 1..n-1) at time t_now with
// half the drift length, its increments folded in; and the compensated
// advance of a set's clock.
void drift_callback(zrv_system* sys, int set, int n, double t_now, double half);
void advance_clock(zrv_system* sys, int set, double t);
// The drift of every moving body, compensated; with x_err and v_err null,
// the raw drift that drops the residues (the encounter steps').
void drift_core_bodycentric(double* x, double* x_err, double* v, double* v_err,
                            double t, zrv_system* sys);
void drift_core_jacobi(double* x, double* x_err, double* v, double* v_err,
                       double t, zrv_system* sys);
void central_shift(double* dx, const double* v, zrv_system* sys, double t);
// The same shift for the moving bodies of a list only (its length, then the
// bodies; all moving bodies when it is null); the momentum still sums every
// massive body.
void central_shift_listed(double* dx, const double* v, const int32_t* bodies,
                          zrv_system* sys, double t);

// Jacobi masses and pruning (prune.cpp).
void jacobi_masses(double* eta, double* inv_eta, const double* m,
                   const int32_t* imap, int n);
int prune_bodies(zrv_system* sys, double t, double* x, double* v);
// The pruning of set 0, the current set, at the start of a drift within a
// step, at its time; share: the length of the kick and shift at that time
// that belongs to the time after it, taken back from the bodies removed
// (prune.cpp).
int prune_in_step(zrv_system* sys, double share);
// The pruning of set 0 as the run starts, at its initial time, before any
// operator has run; the lines it would log wait in start_log (prune.cpp).
int prune_at_start(zrv_system* sys);
// The share of a removal at the end of a step of set 0: the closing half
// of the next step's opening kick and shift, still owed (step.cpp).
double step_end_share(const zrv_system* sys);

// The massive bodies as a removal found them, for the ZWPs
// (zwp_removal.cpp): all n of them, the removed ones flagged, in plain
// bodycentric positions and velocities at the time t (since t0) of the
// state set that was pruned.
struct zwp_removal {
    double t;
    int n;                 // massive bodies before the removal, the central body included
    int nx;                // the first nx of them act on the ZWPs
    const double* m;       // their masses
    const double* x;       // their positions relative to the central body (3 n; row 0 unread)
    const double* v;       // their velocities relative to the central body
    const uint8_t* gone;   // 1 for each body removed
};
void zwp_keep_across_removal(zrv_system* sys, const zwp_removal* r);

// Step composition (step.cpp). Every drift of a second-order step, also the
// half drifts that open and synchronise Drift-Kick, goes through
// symp_central_drift: with encounters on it is the level-0 encounter step.
void symp_step(zrv_system* sys, int set, double dt);
void symp_central_drift(zrv_system* sys, double t);

// Corrector, start and synchronisation (corrector.cpp, sync.cpp).
void symp_corrector(zrv_system* sys, int set, int dir, double dt);
// With start: set 1 becomes the ZWP-coordinate copy of the bodies as given,
// the ZWPs take their opening half kick from it, and set 0 goes into the
// staggered form; else set 1 is synchronised at the time of the output.
void symp_start_sync(zrv_system* sys, int start);
void hwp_advance(zrv_system* sys, double t);
void hcoord_to_zcoord(double* x, double* v, zrv_system* sys);
// Corrector and inverse opening half-operators that put a synchronised set 0
// into the staggered form of the step.
void symp_open_staggered(zrv_system* sys);
// The time at which set 0 is synchronised: its elapsed time, less the half
// drift that Drift-Kick keeps it ahead (the lag, 0 for the other splittings).
double hwp_sync_time(const zrv_system* sys);
double hwp_sync_lag(const zrv_system* sys);

// Jacobi ordering (core/init/imap.cpp).
int create_imap(int32_t* imap, const int32_t* jindex, int n);
int build_imap(int32_t* imap, const int32_t* jindex, int n);
// Positions n..N-1 of imap: bodies n..N-1 by increasing jindex.
void order_tail(int32_t* imap, const int32_t* jindex, int n, int N);

// ODE integration of the system (ode.cpp): the step, the equations of motion
// and the pre-step callback given to the ODE driver, and the output
// synchronisation of ODE runs.
ode_stepper_fn ode_stepper(const zrv_system* sys);
void ode_step(zrv_system* sys);
int32_t ode_derivs(double* dydt, double t, const double* y, void* sys);
// The equations of motion with inverse distances in lanes of at most `width`
// (8, 4, or 1 for the path every processor has); ode_derivs takes the widest
// lanes the processor has. Every width gives the same bits.
int32_t ode_derivs_width(int width, double* dydt, double t, const double* y, zrv_system* sys);
int32_t ode_user_derivs(double t, double* y, int32_t n, void* sys);
void ode_sync_output(zrv_system* sys);

// Creation pieces of ODE runs (core/init/ode_block.cpp): the block in the
// solver's layout (1 on success, 0 when it cannot be allocated), and the
// bodycentric start state.
int ode_alloc_block(zrv_system* sys);
void ode_start(zrv_system* sys);

// Release of everything a system owns (core/init/free.cpp).
void free_system(zrv_system* sys);

// ---- Regularised ZWPs on individual steps (ZRV_ZOPT_REGULARISED) -----------
// Each ZWP advances on its own regularised step through tables of the
// perturbing bodies' states; with encounters a ZWP that may come close to an
// HWP becomes an LWP and later a ZWP again.

// Slot of the per-ZWP arrays that belongs to the body at position p (a ZWP,
// or an LWP that was one): the slots move with tab_base as NM changes.
static inline int zwp_slot(const zrv_system* sys, int p) { return p - sys->NM + sys->tab_base; }
// Doubles per slot of zwp_hx and zwp_hv: 3 NX for the NX of the creation,
// read back from the layout of the block (zwp_tprev, zwp_hx, zwp_hv follow
// one another).
static inline long zwp_hslot_size(const zrv_system* sys)
{
    long nz = (long)(sys->zwp_hx - sys->zwp_tprev);
    return nz > 0 ? (long)(sys->zwp_hv - sys->zwp_hx) / nz : 0;
}
static inline double* zwp_hx_slot(const zrv_system* sys, int k) { return sys->zwp_hx + zwp_hslot_size(sys) * k; }
static inline double* zwp_hv_slot(const zrv_system* sys, int k) { return sys->zwp_hv + zwp_hslot_size(sys) * k; }
// Slots of the per-ZWP arrays: one for each ZWP of the creation (0 outside
// the regularised mode).
int32_t zwp_slot_count(const zrv_system* sys);
// Room for capacity rows in each HWP table, contents kept; 1, or 0 when it
// cannot be had (the tables then stay as they were).
int zwp_tables_reserve(zrv_system* sys, int32_t capacity);

// Sizing of the tables and the two-body quantities of one ZWP
// (core/init/zwp_setup.cpp). zwp_setup allocates the tables and fills the
// per-ZWP arrays at creation; 1, or 0 when an allocation failed.
int hwp_table_alloc(zrv_system* sys);
// The split of a regularised ZWP's motion at position x, velocity v, with
// the perturbers 0..nx-1 at X (ZWP coordinates): E its binding energy in
// the Kepler problem of the drift, C the constant of the kick, minus the
// perturbing potential per unit mass there.
void zwp_split(double* E, double* C, const double* x, const double* v, const double* X,
               const double* m, int nx, double G, double dM);
void orbit_period(double* E, double* U, double* dt, const double* x, const double* v,
                  zrv_system* sys);
int zwp_setup(zrv_system* sys);

// Tables of the perturbing bodies' states at successive HWP steps
// (hwp_tables.cpp).
int filltab(zrv_system* sys, double t);
void hwp_table_restart(zrv_system* sys, int into_set1);
// Set 1, barycentric, into the integration coordinates of the bodies present
// (into set 0 as well when into_set1 is 0), without the corrector.
void hwp_restart_coordinates(zrv_system* sys, int into_set1);
// Carries the barycentric massive bodies of set 1 from elapsed[1] to time t
// by one partial step and returns them in ZWP coordinates.
void hwp_carry_set1(zrv_system* sys, double t);
void hwp_table_lookup(double* x_out, double* v_out, double t, int n, zrv_system* sys);

// Stepping, kicks and synchronisation (regularised_zwp.cpp).
void zwp_step_kernel(double* x, double* v, double* Eb, double C, double ds, double G,
                     int nx, double dM, const double* m, const double* hx, const double* hv);
void zwp_kick_regularised(zrv_system* sys, double c, int zset, int hset);
void zwp_table_step(zrv_system* sys);
void zwp_sync(int j, double Eb, double T, zrv_system* sys, int from_set1);
void zwp_sync_one(zrv_system* sys, int j, double T);
void zwp_sync_regularised(zrv_system* sys);

// Exchange between ZWPs and LWPs (zwp_exchange.cpp).
int zwp_encounter_check(int j, zrv_system* sys);
void zwp_to_lwp(zrv_system* sys);
void lwp_to_zwp(zrv_system* sys);
void swap_bodies(int a, int b, zrv_system* sys);
void zwp_slots_remove_body(zrv_system* sys, int i);

// Collision search between two Kepler arcs (collision.cpp). The recursion
// halves the interval at most COLLISION_MAX_DEPTH times. Bodies closer than
// sqrt(COLLISION_CLOSE) R at an end of an interval count as a possible
// collision (the factor applies to squared distances); a ZWP that became an
// LWP becomes a ZWP again only once it is clear of that distance, so that
// one passage makes one round trip.
enum { COLLISION_MAX_DEPTH = 12 };
const double COLLISION_CLOSE = 2.5;
int collision_search(const double* zx0, const double* zv0, const double* zx1,
                     const double* zv1, const double* hx0, const double* hv0,
                     const double* hx1, const double* hv1, double R, double GM, double dt);
int collision_search_arc(const double* a0, const double* a1, const double* av0,
                         const double* av1, const double* b0, const double* b1,
                         const double* bv0, const double* bv1, double GM, double dt, double R);
void arc_peri_apo(const double* x, const double* v, double GM, double* q, double* Q);
void arc_radius_ranges(const double* a0, const double* a1, const double* av0,
                       const double* av1, const double* b0, const double* b1,
                       const double* bv0, const double* bv1, double* alo, double* ahi,
                       double* blo, double* bhi);

#endif
