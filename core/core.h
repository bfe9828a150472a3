// Integration core: the system record zrv_system, its accessors, the vector
// pool, the process-wide hook globals and (as they are added) creation, the
// step dispatch and the conserved quantities.
#ifndef ZORAVY_CORE_H
#define ZORAVY_CORE_H

#include <csignal>
#include <cstdint>
#include <cstdio>

struct zrv_system;

// Callbacks carried by the record (null = none).
// Kick: adds velocity increments to dv; x bodycentric positions.
typedef void (*zrv_hookF)(double* dv, double t, const double* x, const double* m,
                          int32_t n, int32_t n2, double h, zrv_system* sys);
// Shift: adds position increments to dx; v bodycentric velocities.
typedef void (*zrv_hookS)(double* dx, double t, const double* v, const double* m,
                          int32_t n, int32_t n2, double h, zrv_system* sys);
// Drift: adds position and velocity increments, before and after each drift.
typedef void (*zrv_hookD)(double* dx, double* dv, double t, const double* x,
                          const double* v, const double* m, int32_t n,
                          int32_t n2, double h, zrv_system* sys);
// ODE runs: adds to the derivatives; a non-zero result is a failure.
typedef int32_t (*zrv_extra_force)(double* dxdt, double* dvdt, double t,
                                   const double* x, const double* v,
                                   const double* m, int32_t nm, int32_t n,
                                   zrv_system* sys);
// Extra energy added to the system energy.
typedef double (*zrv_extra_energy)(double t, const double* x, const double* v,
                                   const double* m, int32_t nm, zrv_system* sys);

// The options word of the massive bodies (hopts), an argument of zrv_init
// and a field of the system. The option words that set each field are named.
enum : uint32_t {
    ZRV_HOPT_COORDS = 0x003,          // coordinates:
    ZRV_HOPT_BODYCENTRIC = 0x001,     //   canonical bodycentric ("Bodycentric")
    ZRV_HOPT_JACOBI = 0x002,          //   Jacobi ("Jacobi")
    ZRV_HOPT_MODIFIED = 0x004,        // "Modified": modified central shift and drift
    ZRV_HOPT_SPLIT = 0x018,           // splitting:
    ZRV_HOPT_KICK_DRIFT = 0x000,      //   "Kick-Drift"
    ZRV_HOPT_DRIFT_KICK = 0x008,      //   "Drift-Kick"
    ZRV_HOPT_SHIFT_DRIFT = 0x010,     //   "Shift-Drift"
    ZRV_HOPT_ORDER = 0x060,           // order of the map:
    ZRV_HOPT_ORDER2 = 0x000,          //   "Order2"
    ZRV_HOPT_ORDER4 = 0x020,          //   "Order4"
    ZRV_HOPT_MAP = 0x07f,             // the fields above together: the map's word
    ZRV_HOPT_CORRECTOR = 0x380,       // symplectic corrector (Corrector):
    ZRV_HOPT_CORR2 = 0x080,           //   "Order2"
    ZRV_HOPT_CORR4 = 0x100,           //   "Order4"
    ZRV_HOPT_CORR6 = 0x200,           //   "Order6"
    ZRV_HOPT_CORR_TRUE = 0x380,       //   "True"
    ZRV_HOPT_REVERSE = 0x400,         // "Reverse": kick and drift exchanged in the corrector
    ZRV_HOPT_CORRECTOR_WORDS = 0x780, // what a Corrector statement sets
    ZRV_HOPT_PN = 0x800,              // PostNewtonian (also set in zopts)
    ZRV_HOPT_EXP_CHANGEOVER = 0x1000, // encounter weighting by the exponential changeover
    ZRV_HOPT_ENC_TERMS = 0x2000,      // central shift / Jacobi term around encounter drifts
};

// The options word of the ZWPs (zopts).
enum : uint32_t {
    ZRV_ZOPT_COORDS = 0x003,          // coordinates of the ZWPs and of the output:
    ZRV_ZOPT_BARYCENTRIC = 0x000,     //   "Barycentric"
    ZRV_ZOPT_BODYCENTRIC = 0x001,     //   "Bodycentric"
    ZRV_ZOPT_REGULARISED = 0x004,     // "Regularized": individual regularised steps
    ZRV_ZOPT_MODE = 0x07f,            // the ZWP mode: 0, 1 or 4 (coordinates | regularised)
    ZRV_ZOPT_PN = 0x800,              // PostNewtonian (as in hopts)
};

// One state set: positions, velocities and their compensation terms (3N each).
struct zrv_state {
    double* x;
    double* x_err;
    double* v;
    double* v_err;
};

enum { ZRV_MAX_OFILES = 512, ZRV_ENC_LEVELS = 28, ZRV_WORK_VECTORS = 12 };

// The record of one integration. zrv_init creates it and writes every field
// that is not said to come from elsewhere; zrv_free releases what it owns.
// Lengths, masses and times are in the units the option file declares (the
// length, mass and time units of the options); "since t0" marks the elapsed
// times, which count from t0. Per-body arrays are indexed by body: 0 is the
// central body, 1..NH-1 the other HWPs, NH..NM-1 the LWPs, NM..N-1 the ZWPs;
// pruning and the ZWP/LWP exchanges move the bodies' entries in every array.
struct zrv_system {
    // Constants of the run, from zrv_init's arguments.
    double G;           // gravitational constant in the units of the options, as zrv_opts_init
                        // derives it from the unit sizes
    double c;           // speed of light in the units of the options: post-Newtonian terms
    double munit_inv;   // mass units per solar mass (1/MassUnit); only zrv_munit_inv reads it
    double dM;          // extra central mass over m0 (DeltaM/m0): ZWP drifts use G m0 (1 + dM);
                        // 0 for bodycentric ZWPs in a symplectic run
    double J2, J4, J6;  // zonal harmonics of the central body's oblateness (0: term off)
    double obl_radius;  // reference radius of J2, J4, J6, in the length unit of the options
    double dzH;         // step of the massive bodies, in the time unit of the options
    double dzZ;         // common ZWP step, in the time unit; with ZRV_ZOPT_REGULARISED the
                        // fraction of an orbit that each ZWP step covers, less than half
    double accuracy;    // relative accuracy of the ODE solvers (integ 1 and 2)

    // Clocks, in the time unit of the options, summed with compensation.
    double t0;              // time of the initial state; absolute time is t0 + elapsed[set]
    double elapsed[2];      // time of state sets 0 and 1 since t0: the steps and the
                            // synchronisation advance them, a restore sets elapsed[0]
    double elapsed_err[2];  // compensation terms of elapsed[0] and elapsed[1]
    double tZ;              // time of the ZWPs since t0: the ZWP step adds dzZ; with regularised
                            // ZWPs it is elapsed[0] after each step (also restored from saves)
    double tZ_target;       // time since t0 of the ZWPs of set 1 at the last synchronisation;
                            // with regularised ZWPs the latest zwp_t after a step (saved)
    double tZ_err;          // compensation term of tZ

    // Body counts and switches. Pruning lowers NH, NM and N; a ZWP that becomes an
    // LWP raises NM, which falls again when it turns back; a restore sets all three.
    int32_t NH;     // HWPs, the central body included (>= 1): they attract every body
    int32_t NM;     // massive bodies: NH and the LWPs, which pull on the HWPs but not one another
    int32_t N;      // all bodies: NM and the ZWPs, which act on nothing
    int32_t fixH;   // sign of FixedHWPs (-1, 0, 1): non-zero holds HWPs 1..NH-1 at their start
    int32_t enc;    // 1: close encounters of the massive bodies are resolved (Encounters); 0: off
    int32_t prune;  // non-zero: massive bodies that escape are removed before each drift
                    // (PruneCollisions); table fills and exchanges turn it off while they run

    // State sets, each four 3N vectors in the block: positions, their compensation
    // terms, velocities, theirs. Set 0 is the integrated state: massive bodies in the
    // integration coordinates (ZRV_HOPT_COORDS; canonical bodycentric or Jacobi,
    // pseudo-velocities under ZRV_HOPT_PN), between symplectic steps in the staggered
    // form of the splitting; ZWPs in ZWP coordinates (ZRV_ZOPT_COORDS). An ODE run
    // holds bodycentric positions and velocities there. Set 1 is the synchronised,
    // corrector-free copy that output, energies and ZWP kicks read, in ZWP coordinates,
    // and the set the HWP tables are integrated in; an ODE run gives it no
    // compensation arrays (null). Row 0 holds what the coordinate changes put there,
    // not the central body's own state.
    zrv_state state[2];
    double* m;      // N masses in the mass unit of the options: m[0] the central mass, 0 for ZWPs
    double* rcapt;  // N capture radii (CaptRadius column, else 0), in the length unit; only the
                    // output reads them; null without encounters and in ODE runs
    double* renc;   // N encounter radii (EncRadius column), in the length unit: pairs closer
                    // than their sum are resolved; null without encounters and in ODE runs
    int32_t integ;   // integrator: 0 symplectic, 1 Bulirsch-Stoer, 2 adaptive Runge-Kutta
    uint32_t hopts;  // options word of the massive bodies: ZRV_HOPT_* bits (core.h); zrv_init
                     // adds BODYCENTRIC in ODE runs and makes an Order2 corrector Order4 under
                     // ORDER4
    uint32_t zopts;  // options word of the ZWPs: ZRV_ZOPT_* bits (core.h), the ZWP mode in
                     // ZRV_ZOPT_MODE; corrector bits from the options may ride along, unread
    int32_t Ltype;   // 1: the LWPs perturb the ZWPs too (LWPsPerturbZWPs), made 0 with
                     // encounters; the NX bodies that act on a ZWP are NM when 1, else NH
    int32_t* idtag;   // N IdTags by body (the IdTag column, else the body's index): the names
                      // of bodies in files, messages and saves; null when none were given and
                      // the run has neither pruning nor encounters with ZWPs; when imap
                      // exists too, imap and jindex live behind it in the same allocation
    int32_t* imap;    // N bodies by Jacobi position: imap[k] is the body at position k,
                      // imap[0] = 0, massive bodies before ZWPs; null: the body order serves
    int32_t* jindex;  // N Jacobi keys by body (JacIndex column, else LWPs innermost, then the
                      // other HWPs, ZWPs last): imap lists bodies by increasing key; right
                      // behind imap, null with it
    FILE* log;        // log stream of the run, not owned: null at creation; zrv_exec sets it
                      // for its run, and pruning writes its lines to it
    char* start_log;  // the log lines of the bodies pruned at the start, in zrv_init, while
                      // there is no log yet (text, owned; null: none): zrv_start_log hands
                      // them to the run's log

    // Callbacks given to zrv_init, not owned (null: none); the typedefs above give
    // their arguments.
    zrv_hookF hookF;                // extra accelerations, added to the velocities by each kick
    zrv_hookS hookS;                // extra position increments of each shift
    zrv_hookD hookD;                // extra increments, half before and half after each drift
    zrv_extra_force extra_force;    // extra derivatives of the equations of motion (ODE runs)
    zrv_extra_energy extra_energy;  // extra energy, added to zrv_energy's total

    double* block;  // the one allocation that holds the per-body vectors: block_size doubles,
                    // laid out by zrv_init (symplectic or ODE layout)
    int32_t cur;    // state set (0 or 1) that the operators act on; the symplectic step, the
                    // corrector, the start and the single_* helpers set it
    volatile sig_atomic_t stop;      // halt request: set by the integration program's signal
                                     // handler (SIGINT, SIGTERM); zrv_exec polls and clears it
    const char* volatile save_name;  // pending recovery save file, not owned: set by the same
                                     // handler (also on SIGHUP) before stop; zrv_exec writes
                                     // it at the next count and clears it; null: none

    // Vector pool: scratch 3N vectors lent by zrv_newvec and given back by zrv_delvec,
    // last in first out; the record owns the vectors in it.
    double** pool;          // pool_capacity slots; pool[0..pool_count-1] are the free vectors
    int32_t pool_count;     // free vectors in the pool
    int32_t pool_capacity;  // slots of pool: 32 at creation, doubled when a vector comes back to a
                            // full pool

    // Output streams of the bodies, not owned: zrv_exec opens and closes them.
    FILE* ofiles[ZRV_MAX_OFILES];  // body k's output stream while ofiles_held; pruning closes a
                                   // removed body's, exchanges swap them with their bodies
    int32_t ofiles_held;           // 1: every body's output file is held open in ofiles;
                                   // 0: each write reopens its file (zrv_exec)

    // ODE runs (integ 1 and 2).
    double ode_h;      // step the ODE solver tries next, in the time unit: dzH at creation, then
                       // written back by every ODE step; saved and restored with the state
    double* ode_work;  // workspace of the ODE stepper in the block: k vectors of 6N doubles, k
                       // the stepper's own count; null in symplectic runs

    // Jacobi masses by body; zrv_init, pruning, restores and the HWP tables' restarts
    // write them for the order in imap.
    double* eta;      // masses at Jacobi positions 1 up to the body's own (m0 excluded); eta[0] = 0
    double* inv_eta;  // 1/(m0 + eta): the reciprocal interior mass of the body; inv_eta[0] = 1/m0

    // Regularised ZWPs (ZRV_ZOPT_REGULARISED): one slot for each ZWP of the creation, in
    // the block; null without such ZWPs. Slot k belongs to body NM - tab_base + k, a ZWP
    // or an LWP that was one, and moves with it. Times are since t0; "set-up" is the
    // creation, or the ZWP's return from being an LWP. zrv_init fills them; the ZWP
    // steps, exchanges, pruning and restores keep them.
    double* zwp_dt;       // per slot: its step in the regularised variable (dt = r ds),
                          // 2 pi dzZ / sqrt(2 |E|) with E its binding energy at set-up
    double* zwp_energy;   // per slot: binding energy per unit mass of its Kepler drift,
                          // G m0 (1 + dM)/r - v^2/2 at set-up; every kick changes it
    double* zwp_pot;      // per slot: constant of its regularised kick, minus the perturbing
                          // potential per unit mass at set-up
    double* zwp_t;        // per slot: its own time, that of its row in set 0; 0 at creation
    double* zwp_tprev;    // per slot: time of its last kick, where its last drift began
    double* zwp_hx;       // per slot, 3 NX doubles: positions of bodies 0..NX-1 at its last
                          // kick, in ZWP coordinates
    double* zwp_hv;       // per slot, 3 NX doubles: the velocities that go with zwp_hx
    double* zwp_saved_x;  // 3N vector by body: a regularised ZWP's position where its last
                          // drift began; rows 0..NX-1 are scratch of the table fill
    double* zwp_saved_v;  // 3N vector by body: the velocities that go with zwp_saved_x

    // HWP tables: the states of the NX perturbing bodies at successive HWP steps, row r
    // at time tab_t0 + r dzH, read by regularised ZWPs. Own allocations, owned; with
    // ZWPs on the common step two rows that nothing reads; null without ZWPs.
    double* htab_x;        // tab_capacity rows of 3 NX doubles: positions, in ZWP coordinates
    double* htab_v;        // tab_capacity rows of 3 NX doubles: the velocities
    int32_t tab_base;      // LWPs that hold a slot (former ZWPs): exchanges and pruning move it
                           // with NM so that each body keeps its slot; 0 at creation
    int32_t tab_capacity;  // rows allocated in each table: 2 to tab_limit at creation, grown by
                           // the table fill and by restores
    int32_t tab_limit;     // most rows the tables may have: 100 with regularised ZWPs, else 0
    int32_t tab_rows;      // index of the last filled row (0: row 0 serves every time);
                           // -1 at creation and after pruning: to be filled afresh

    uint8_t* enc_flags;    // encounter flags, owned: ZRV_ENC_LEVELS rows of N bytes, 1 where a
                           // body takes part in that level; row 0 all 1 (zrv_init), the others
                           // the encounter steps' own; null without encounters and in ODE runs
    int32_t* enc_list;     // encounter lists, owned, allocated with enc_flags: ZRV_ENC_LEVELS rows
                           // of N + 1: the number of bodies flagged in the same row of enc_flags,
                           // then those bodies in ascending order. A level's search writes the
                           // row of the next level; the finer levels read their bodies there
                           // only (the bytes of enc_flags outside the list may be stale)

    // HWP tables, continued.
    double tab_tol;        // scale of hwp_advance's time thresholds and of its last partial
                           // step: 1.0, never changed
    double tab_t0;         // time since t0 of table row 0 (the table fill, the regularised
                           // start, restores)
    int32_t itmax_lines;   // lookups outside the tables reported so far (the itmax lines of
                           // hwp_table_lookup, which stops after ITMAX_LINES_MAX); 0 at creation

    double* work[ZRV_WORK_VECTORS];  // permanent scratch 3N vectors of the encounter steps, in the
                                     // block (roles in encounter.cpp); null in ODE runs
    size_t block_size;  // doubles in the block as allocated (it never shrinks)
};

// Process-wide extension points; null unless a program sets them.
extern int (*user_setup_hook)(zrv_system* sys, void* data);
extern int (*user_setup_hook2)(zrv_system* sys);
extern int (*sync_hook)(zrv_system* sys);
extern void* user_hook_data;
extern int (*user_step_hook)(double t, double* x, double* v, int32_t n,
                             zrv_system* sys);
extern void (*exec_end_hook)(zrv_system* sys, void* data);
extern void (*save_hook)(zrv_system* sys, double count);
extern void (*restore_hook)(zrv_system* sys, double count);

// Vector pool: last in, first out; a vector holds 3N doubles.
double* zrv_newvec(zrv_system* sys);
void zrv_delvec(double* vec, zrv_system* sys);
double* zrv_newvec_unlocked(zrv_system* sys);
void zrv_delvec_unlocked(double* vec, zrv_system* sys);

// Accessors for code outside the core.
int32_t* zrv_idtag(const zrv_system* sys);
int32_t* zrv_imap(const zrv_system* sys);
int32_t zrv_n(const zrv_system* sys);
int32_t zrv_nh(const zrv_system* sys);
int32_t zrv_nl(const zrv_system* sys);
int32_t zrv_nz(const zrv_system* sys);
int32_t zrv_state_set(const zrv_system* sys);
uint32_t zrv_integcoord(const zrv_system* sys);
uint32_t zrv_zwp_integcoord(const zrv_system* sys);
double* zrv_masses(const zrv_system* sys);
double* zrv_renc(const zrv_system* sys);
double* zrv_rcapt(const zrv_system* sys);
double zrv_gconst(const zrv_system* sys);
double zrv_clight(const zrv_system* sys);
double zrv_munit_inv(const zrv_system* sys);
double zrv_m0(const zrv_system* sys);
double zrv_tinitial(const zrv_system* sys);
double zrv_stepsize(const zrv_system* sys);
double zrv_zwp_stepsize(const zrv_system* sys);
double zrv_eff_stepsize(const zrv_system* sys);

// Creation and destruction. zrv_init validates the run parameters, copies
// every input array and starts the integrator; a refused set is reported
// through zrv_error with code 0 and yields null.
zrv_system* zrv_init(double t0, const double* x, const double* v, const double* m,
                     const int32_t* idtag, const int32_t* jacindex, int32_t NH,
                     int32_t NL, int32_t NZ, int32_t Ltype, int32_t fixH,
                     int32_t enc, int32_t prune, const double* renc,
                     const double* rcapt, double G, double c, double munit_inv,
                     double J2, double J4, double J6, double obl_radius,
                     double DeltaM, double dzH, double dzZ, double accuracy,
                     int32_t integ, uint32_t hopts, uint32_t zopts,
                     zrv_hookF hookF, zrv_hookS hookS, zrv_hookD hookD,
                     zrv_extra_force extra_force, zrv_extra_energy extra_energy,
                     int32_t threads);
zrv_system* zrv_init_symplectic(double t0, const double* x, const double* v,
                                const double* m, const int32_t* idtag,
                                const int32_t* jacindex, int32_t NH, int32_t NL,
                                int32_t NZ, int32_t Ltype, int32_t fixH,
                                int32_t enc, int32_t prune, const double* renc,
                                const double* rcapt, double G, double c,
                                double munit_inv, double J2, double J4, double J6,
                                double obl_radius, double DeltaM, double dzH,
                                double dzZ, uint32_t hopts, uint32_t zopts,
                                zrv_hookF hookF, zrv_hookS hookS, zrv_hookD hookD,
                                zrv_extra_energy extra_energy, int32_t threads);
zrv_system* zrv_init_ode(double t0, const double* x, const double* v,
                         const double* m, const int32_t* idtag, int32_t NH,
                         int32_t NL, int32_t NZ, int32_t Ltype, int32_t fixH,
                         int32_t enc, const double* rcapt, double G, double c,
                         double munit_inv, double J2, double J4, double J6,
                         double obl_radius, double dz, double accuracy,
                         int32_t integ, uint32_t hopts,
                         zrv_extra_force extra_force,
                         zrv_extra_energy extra_energy, int32_t threads);
void zrv_free(zrv_system* sys);
// The log lines of the bodies that the start removed (at the initial time,
// before there was a log): written to log when it is not null (a fresh run),
// and forgotten in any case (a restart takes the state of its save).
void zrv_start_log(zrv_system* sys, FILE* log);

// One step of the run's integrator.
void zrv_step(zrv_system* sys);
// Synchronises state set 1 and returns the total energy of it; the time and
// pointers to set 1's positions and velocities go to the non-null outputs.
double zrv_energy(double* t, double** x, double** v, zrv_system* sys);
// Total angular momentum of a massive-body state in the form zrv_energy gives.
void zrv_angmom(double* L, const double* x, const double* v, zrv_system* sys);

// Binary dump of a system and its arrays, readable by the same build only.
// Failures are warnings; the loader returns null for a file it cannot use.
void zrv_dump_state(const zrv_system* sys, const char* name);
zrv_system* zrv_load_state(const char* name);

// Library interface that the programs do not use.
int sync_output(zrv_system* sys);
void calcCoord(double* x, double* v, int frame, zrv_system* sys);
void copy_state_set(zrv_system* sys);
void single_drift(zrv_system* sys, double dt, int set);
void single_kick(zrv_system* sys, double dt, int set);
void single_shift(zrv_system* sys, double dt, int set);

// ---- The dynamic state in save files --------------------------------------
// Layouts of the state: version 2, and version 3 with the state that the
// steps of regularised ZWPs carry (only their runs write it; version 0,
// with NM alone for the body counts, is still read).
enum { ZRV_SAVE_VERSION = 2, ZRV_SAVE_VERSION_REGULARISED = 3 };

// Where zrv_write_state puts the state: numbers on lines, in the order the
// core gives them; the save module makes them text.
struct zrv_state_sink {
    void* data;
    void (*real)(void* data, double value);      // the next value of a line
    void (*integer)(void* data, int32_t value);  // the next value of a line
    void (*integers)(void* data, const int32_t* values, int32_t n);  // a line of its own
    void (*end_line)(void* data);
};

// Where zrv_read_state takes it from. real and integer give the next number
// or false; after a failure every later call fails too, and error tells the
// first failure's number (0 while there is none). finish is called once all
// is read: 0 when nothing but the end follows, else an error number.
struct zrv_state_source {
    void* data;
    bool (*real)(void* data, double* value);
    bool (*integer)(void* data, int32_t* value);
    int (*error)(void* data);
    int (*finish)(void* data);
};

// The layout a system's state is written in.
int zrv_state_version(const zrv_system* sys);
// The most that a save of the system's run can hold, whatever state the run
// has reached: values in all (the magic number and version not counted), and
// values on its longest line.
void zrv_state_extent(const zrv_system* sys, int64_t* values, int64_t* line_values);
// The state at step count `count`.
void zrv_write_state(const zrv_system* sys, double count, const zrv_state_sink* sink);
// Reads the state of a save of the given layout version into sys and its
// count into *count; 0, or an error number with the system unchanged (and a
// reason beyond the number in *why when there is one).
int zrv_read_state(zrv_system* sys, int version, const zrv_state_source* source,
                   double* count, const char** why);

// Whether ZWPs may turn into LWPs and back during the run (regularised ZWPs
// with encounters), and whether body i is one that may: a body with a slot.
int32_t zrv_zwp_exchanges(const zrv_system* sys);
int32_t zrv_changes_class(const zrv_system* sys, int32_t i);

#endif
