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

struct zrv_system {
    double G;
    double c;
    double munit_inv;
    double dM;
    double J2, J4, J6;
    double obl_radius;
    double dzH;
    double dzZ;
    double accuracy;
    double t0;
    double elapsed[2];
    double elapsed_err[2];
    double tZ;
    double tZ_target;
    double tZ_err;
    int32_t NH;
    int32_t NM;
    int32_t N;
    int32_t fixH;
    int32_t enc;
    int32_t prune;
    zrv_state state[2];
    double* m;
    double* rcapt;
    double* renc;
    int32_t integ;
    uint32_t hopts;
    uint32_t zopts;
    int32_t Ltype;
    int32_t* idtag;
    int32_t* imap;
    int32_t* jindex;
    FILE* log;
    zrv_hookF hookF;
    zrv_hookS hookS;
    zrv_hookD hookD;
    zrv_extra_force extra_force;
    zrv_extra_energy extra_energy;
    double* block;
    int32_t cur;
    volatile sig_atomic_t stop;      // set by a signal handler, polled by the executive
    const char* volatile save_name;  // pending recovery save file, set before stop
    double** pool;
    int32_t pool_count;
    int32_t pool_capacity;
    FILE* ofiles[ZRV_MAX_OFILES];
    int32_t ofiles_held;
    double ode_h;
    double* ode_work;
    double* eta;
    double* inv_eta;
    double* zwp_dt;
    double* zwp_energy;
    double* zwp_pot;
    double* zwp_t;
    double* zwp_tprev;
    double* zwp_hx;
    double* zwp_hv;
    double* zwp_saved_x;
    double* zwp_saved_v;
    double* htab_x;
    double* htab_v;
    int32_t tab_base;
    int32_t tab_capacity;
    int32_t tab_limit;
    int32_t tab_rows;
    uint8_t* enc_flags;
    double tab_tol;
    double tab_t0;
    double* work[ZRV_WORK_VECTORS];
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
