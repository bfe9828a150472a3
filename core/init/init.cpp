// Creation of a system: validates the run parameters in a fixed order,
// allocates the record and its per-body block, copies the caller's bodies,
// orders them for Jacobi coordinates, converts the initial state into the
// integration coordinates and starts the integrator.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The map words zrv_init accepts: bodycentric (plain or Modified) or Jacobi
// coordinates, any splitting, order 2 or 4.
static bool hwp_coords_accepted(uint32_t map)
{
    const uint32_t coords = map & (ZRV_HOPT_COORDS | ZRV_HOPT_MODIFIED);
    const uint32_t split = map & ZRV_HOPT_SPLIT;
    const uint32_t order = map & ZRV_HOPT_ORDER;
    return (coords == ZRV_HOPT_BODYCENTRIC || coords == (ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_MODIFIED) ||
            coords == ZRV_HOPT_JACOBI) &&
           (split == ZRV_HOPT_KICK_DRIFT || split == ZRV_HOPT_DRIFT_KICK ||
            split == ZRV_HOPT_SHIFT_DRIFT) &&
           (order == ZRV_HOPT_ORDER2 || order == ZRV_HOPT_ORDER4);
}

// Body masses are finite and not negative, and the gravitational parameter
// of all of them together does not overflow.
static bool masses_valid(const double* m, int NM, double G)
{
    double total = m[0];
    for (int i = 1; i < NM; i++) {
        if (!(m[i] >= 0) || !std::isfinite(m[i]))
            return false;
        total += m[i];
    }
    return std::isfinite(G * total);
}

// Every position and velocity is finite, and so are their squared lengths,
// which the drifts and energies form.
static bool state_valid(const double* x, const double* v, int N)
{
    for (int i = 0; i < N; i++) {
        const double* xi = x + 3 * i;
        const double* vi = v + 3 * i;
        if (!std::isfinite(xi[0] * xi[0] + xi[1] * xi[1] + xi[2] * xi[2]) ||
            !std::isfinite(vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2]))
            return false;
    }
    return true;
}

static zrv_system* refuse(const char* message)
{
    zrv_error(0, message, "zrv_init", nullptr);
    return nullptr;
}

static zrv_system* fail_after_alloc(zrv_system* sys, const char* message)
{
    free_system(sys);
    if (message)
        zrv_error(0, message, "zrv_init", nullptr);
    return nullptr;
}

// The parameters of one creation, as zrv_init receives them.
struct init_args {
    double t0;
    const double *x, *v, *m;
    const int32_t *idtag, *jacindex;
    int32_t NH, NL, NZ, Ltype, fixH, enc, prune;
    const double *renc, *rcapt;
    double G, c, munit_inv, J2, J4, J6, obl_radius, DeltaM, dzH, dzZ, accuracy;
    int32_t integ;
    uint32_t hopts, zopts;
    zrv_hookF hookF;
    zrv_hookS hookS;
    zrv_hookD hookD;
    zrv_extra_force extra_force;
    zrv_extra_energy extra_energy;
};

// With Regularized each ZWP step covers the fraction dzZ of the ZWP's orbit:
// a step of half an orbit or more goes round the orbit without following it.
static const double REGULARISED_STEP_LIMIT = 0.5;

// The number as a user writes it: the fewest digits that read back as the
// same double.
static void shortest_text(char* out, size_t size, double value)
{
    for (int digits = 1; digits <= 17; digits++) {
        std::snprintf(out, size, "%.*g", digits, value);
        if (std::strtod(out, nullptr) == value)
            return;
    }
}

// The validation, in its fixed order: null when the parameters are
// accepted, else the refusal's message, reported under *function (null for
// the one refusal that names none) with the text in detail, when there is
// one, as its detail. Derived settings are made on the way:
// ODE runs are bodycentric, an Order2 corrector of an Order4 map becomes
// Order4, bodycentric ZWPs have no extra central mass, and a negative
// extra central mass stands for the sum of the HWP masses.
static const char* refusal(init_args* a, const char** function, char (&detail)[64])
{
    *function = "zrv_init";
    detail[0] = '\0';
    if (a->NH < 1)
        return "NH >= 1 required";
    if (a->NL < 0)
        return "NL >= 0 required";
    if (a->NZ < 0)
        return "NZ >= 0 required";
    if (a->integ != 0) {
        if ((a->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
            *function = nullptr;
            return "Jacobi coordinates not supported with ODE integrations";
        }
        // The ODE solvers step the whole system as one state vector: no
        // drift runs the pruning test and nothing could remove a body.
        if (a->prune != 0) {
            *function = nullptr;
            return "PruneCollisions not supported with ODE integrations";
        }
        a->hopts |= ZRV_HOPT_BODYCENTRIC;
    } else {
        if (a->NZ > 0) {
            uint32_t mode = a->zopts & ZRV_ZOPT_MODE;
            if (mode != ZRV_ZOPT_BARYCENTRIC && mode != ZRV_ZOPT_BODYCENTRIC &&
                mode != (ZRV_ZOPT_REGULARISED | ZRV_ZOPT_BARYCENTRIC))
                return "ZWP coordinates not implemented";
        }
        if (!hwp_coords_accepted(a->hopts & ZRV_HOPT_MAP))
            return "HWP coordinates not implemented";
        if ((a->hopts & ZRV_HOPT_SPLIT) != 0 && a->NH > 2 && a->enc != 0)
            return "Must use Kick_Drift when enc active";
        // The fourth-order composition has no encounter levels, while its
        // kicks are weighted for them: a close pair would feel no force.
        // Only systems whose massive bodies can never form a pair (one HWP
        // without LWPs, or nothing but fixed HWPs) may use it.
        const bool pairs_possible =
            a->NH > 1 && a->NH + a->NL > 2 && !(a->fixH != 0 && a->NL == 0);
        if ((a->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4 && a->enc != 0 && pairs_possible)
            return "Must use Order2 when enc active";
        // Regularised ZWPs advance only with a step of the HWPs' sign.
        if (a->NZ > 0 && !(a->dzH * a->dzZ > 0) &&
            !(a->fixH != 0 && a->NL == 0 && a->enc == 0 &&
              !(a->zopts & ZRV_ZOPT_REGULARISED)))
            return "dzH*dzZ>0 required";
        if (a->NZ > 0 && (a->zopts & ZRV_ZOPT_REGULARISED) &&
            !(std::fabs(a->dzZ) < REGULARISED_STEP_LIMIT)) {
            char value[32];
            shortest_text(value, sizeof value, a->dzZ);
            std::snprintf(detail, sizeof detail, "StepSizeZWPs = %s", value);
            return "StepSizeZWPs (StepSize when not given) is a fraction of an orbit with "
                   "Regularized and must be less than half an orbit";
        }
        if (a->enc != 0 && !a->renc)
            return "renc[] required when enc active";
        if ((a->hopts & ZRV_HOPT_ORDER) != 0 &&
            (a->hopts & ZRV_HOPT_CORRECTOR) == ZRV_HOPT_CORR2)
            a->hopts = (a->hopts & ~ZRV_HOPT_CORRECTOR) | ZRV_HOPT_CORR4;
        if ((a->zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC)
            a->DeltaM = 0.0;
    }
    if ((uint32_t)a->Ltype > 1)
        return "Invalid Ltype";
    if (a->NL > 0 && a->NZ > 0 && a->enc != 0)
        return "Only LWPs *or* ZWPs allowed when enc active";

    // Checks of the physical parameters: a run with these would produce
    // NaN or never advance.
    const double* m = a->m;
    if (!m || !(m[0] > 0) || !std::isfinite(m[0]))
        return "Central mass must be positive and finite";
    if (!std::isfinite(a->dzH))
        return "Step size must be finite";
    // The ODE solvers shrink their step until the error estimate meets the
    // accuracy: one of 0 or less is never met.
    if (a->integ != 0 && !(a->accuracy > 0))
        return "ODE accuracy must be positive";
    if (!masses_valid(m, a->NH + a->NL, a->G))
        return "Masses must be finite and not negative";
    if (!a->x || !a->v || !state_valid(a->x, a->v, a->NH + a->NL + a->NZ))
        return "Initial positions and velocities must be finite";
    uint32_t corr = a->hopts & ZRV_HOPT_CORRECTOR;
    if (corr != 0 && corr != ZRV_HOPT_CORR2 && corr != ZRV_HOPT_CORR4 &&
        corr != ZRV_HOPT_CORR6 && corr != ZRV_HOPT_CORR_TRUE)
        return "Corrector not implemented";

    if (a->DeltaM < 0) {
        double S = 0.0;
        for (int i = 1; i < a->NH; i++)
            S += m[i];
        a->DeltaM = S;
    }
    return nullptr;
}

// The record with the run's constants and settings, and its vector pool.
static zrv_system* new_record(const init_args* a)
{
    zrv_system* sys = static_cast<zrv_system*>(std::calloc(1, sizeof(zrv_system)));
    if (!sys)
        return nullptr;
    sys->NH = a->NH;
    sys->NM = a->NH + a->NL;
    sys->N = sys->NM + a->NZ;
    sys->fixH = (a->fixH > 0) - (a->fixH < 0);
    sys->enc = a->enc != 0;
    sys->prune = a->prune;
    sys->Ltype = (a->Ltype == 1 && a->enc != 0) ? 0 : a->Ltype;
    sys->G = a->G;
    sys->c = a->c;
    sys->munit_inv = a->munit_inv;
    sys->J2 = a->J2;
    sys->J4 = a->J4;
    sys->J6 = a->J6;
    sys->obl_radius = a->obl_radius;
    sys->dzH = a->dzH;
    sys->dzZ = a->dzZ;
    sys->accuracy = a->accuracy;
    sys->t0 = a->t0;
    sys->dM = a->DeltaM / a->m[0];
    sys->integ = a->integ;
    sys->hopts = a->hopts;
    sys->zopts = a->zopts;
    sys->hookF = a->hookF;
    sys->hookS = a->hookS;
    sys->hookD = a->hookD;
    sys->extra_force = a->extra_force;
    sys->extra_energy = a->extra_energy;
    sys->tab_tol = 1.0;
    sys->tab_rows = -1;
    sys->tab_base = 0;
    if (!pool_init(sys)) {
        free_system(sys);
        return nullptr;
    }
    return sys;
}

// IdTags, and the Jacobi order map with its jindex behind them. Null, or
// the message of a refusal (an empty one when create_imap reported it).
static const char* set_up_order(zrv_system* sys, const init_args* a)
{
    const int32_t NH = a->NH, NL = a->NL, NM = sys->NM, N = sys->N;
    const bool want_tags = a->idtag || a->prune || (a->enc && a->NZ > 0);
    const bool want_map =
        a->jacindex || ((a->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI && (NL > 0 || a->prune));
    if (want_tags) {
        sys->idtag = static_cast<int32_t*>(
            std::malloc(sizeof(int32_t) * (size_t)N * (want_map ? 3 : 1)));
        if (!sys->idtag)
            return "Insufficient memory";
        for (int i = 0; i < N; i++)
            sys->idtag[i] = a->idtag ? a->idtag[i] : i;
        if (want_map)
            sys->imap = sys->idtag + N;
    } else if (want_map) {
        sys->imap = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * (size_t)N));
        if (!sys->imap)
            return "Insufficient memory";
    }
    if (!want_map)
        return nullptr;
    sys->jindex = sys->imap + N;
    for (int i = 0; i < N; i++) {
        if (a->jacindex)
            sys->jindex[i] = a->jacindex[i];
        else if (i == 0)
            sys->jindex[i] = 0;
        else if (i < NH)
            sys->jindex[i] = NL + i;        // other HWPs after the LWPs
        else if (i < NM)
            sys->jindex[i] = NL - (i - NH);  // LWPs, last one innermost
        else
            sys->jindex[i] = i;             // ZWPs last
    }
    if (create_imap(sys->imap, sys->jindex, N))
        return "";
    // The Jacobi transforms walk the first NM positions, so the massive
    // bodies come first whatever Jacobi positions the ZWPs were given.
    if (a->NZ > 0) {
        build_imap(sys->imap, sys->jindex, NM);
        order_tail(sys->imap, sys->jindex, NM, N);
    }
    return nullptr;
}

// Lays the per-body block of a symplectic run out over its one allocation
// from `base`, or only counts it when base is null; the doubles it takes.
static size_t lay_out_block(zrv_system* sys, double* base)
{
    const size_t v3 = 3 * (size_t)sys->N;
    size_t used = 0;
    auto take = [&](size_t count) {
        double* at = base ? base + used : nullptr;
        used += count;
        return at;
    };
    sys->state[0].x = take(v3);
    sys->state[0].v = take(v3);
    sys->state[1].x = take(v3);
    sys->state[1].v = take(v3);
    sys->state[0].x_err = take(v3);
    sys->state[1].x_err = take(v3);
    sys->state[0].v_err = take(v3);
    sys->state[1].v_err = take(v3);
    static const int work_order[ZRV_WORK_VECTORS] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11};
    for (int k : work_order)
        sys->work[k] = take(v3);
    sys->zwp_saved_x = take(v3);
    sys->zwp_saved_v = take(v3);
    sys->m = take(sys->N);
    if (sys->enc) {
        sys->rcapt = take(sys->N);
        sys->renc = take(sys->N);
    }
    sys->eta = take(sys->N);
    sys->inv_eta = take(sys->N);
    const size_t nz = (size_t)(sys->N - sys->NM);
    if (nz > 0 && (sys->zopts & ZRV_ZOPT_REGULARISED)) {
        const size_t nx = (size_t)zwp_nx(sys);
        sys->zwp_dt = take(nz);
        sys->zwp_energy = take(nz);
        sys->zwp_pot = take(nz);
        sys->zwp_t = take(nz);
        sys->zwp_tprev = take(nz);
        sys->zwp_hx = take(3 * nx * nz);
        sys->zwp_hv = take(3 * nx * nz);
    }
    return used;
}

// The per-body block: in the ODE layout, or (69 + 2 enc) N doubles plus
// (5 + 6 NX) for each regularised ZWP, which the layout must fill exactly.
// Null, or the message of a refusal.
static const char* allocate_block(zrv_system* sys)
{
    if (sys->integ != 0)
        return ode_alloc_block(sys) ? nullptr : "Insufficient memory";
    const size_t N = (size_t)sys->N, NZ = N - (size_t)sys->NM;
    size_t doubles = (69 + 2 * (size_t)sys->enc) * N;
    if (NZ > 0 && (sys->zopts & ZRV_ZOPT_REGULARISED))
        doubles += (5 + 6 * (size_t)zwp_nx(sys)) * NZ;
    if (lay_out_block(sys, nullptr) != doubles)
        return "Block layout does not fill the block";
    sys->block = static_cast<double*>(std::malloc(sizeof(double) * doubles));
    if (!sys->block)
        return "Insufficient memory";
    sys->block_size = doubles;
    lay_out_block(sys, sys->block);
    return nullptr;
}

// The bodies into set 0, barycentric and without compensation terms, with
// the masses, encounter and capture radii and Jacobi masses.
static const char* fill_bodies(zrv_system* sys, const init_args* a)
{
    const int32_t N = sys->N, NM = sys->NM;
    if (sys->enc && sys->integ == 0) {
        for (int i = 0; i < N; i++) {
            sys->rcapt[i] = a->rcapt ? a->rcapt[i] : 0.0;
            sys->renc[i] = a->renc[i];
        }
        sys->enc_flags = static_cast<uint8_t*>(std::calloc((size_t)ZRV_ENC_LEVELS * N, 1));
        if (!sys->enc_flags)
            return "Insufficient memory";
        std::memset(sys->enc_flags, 1, (size_t)N);  // level 0: every body
        sys->enc_list = static_cast<int32_t*>(
            std::calloc((size_t)ZRV_ENC_LEVELS * ((size_t)N + 1), sizeof(int32_t)));
        if (!sys->enc_list)
            return "Insufficient memory";
    }
    for (int i = 0; i < N; i++)
        sys->m[i] = i < NM ? a->m[i] : 0.0;
    jacobi_masses(sys->eta, sys->inv_eta, sys->m, sys->imap, N);

    zrv_state* s0 = &sys->state[0];
    std::memcpy(s0->x, a->x, sizeof(double) * 3 * (size_t)N);
    std::memcpy(s0->v, a->v, sizeof(double) * 3 * (size_t)N);
    std::memset(s0->x_err, 0, sizeof(double) * 3 * (size_t)N);
    std::memset(s0->v_err, 0, sizeof(double) * 3 * (size_t)N);
    if (!sys->fixH) {
        // The barycentre of the massive bodies: a ZWP acts on nothing, so a
        // mass given on its line must not move the frame (an origin moved
        // onto a ZWP of great mass would be the centre of its drifts, and the
        // ZWP's own steps would shrink towards nothing).
        kepler_inert2bary(s0->x, s0->x, sys->m, N, N);
        kepler_inert2bary(s0->v, s0->v, sys->m, N, N);
        return nullptr;
    }
    // A fixed field: the central body and the HWPs are held still, and the
    // frame is their barycentre, which nothing moves; the LWPs and ZWPs keep
    // their motion relative to the central body. Output and synchronisation
    // take the same frame.
    std::memset(s0->v, 0, sizeof(double) * 3 * (size_t)a->NH);
    std::vector<double> fixed_m(sys->m, sys->m + N);
    for (int i = a->NH; i < N; i++)
        fixed_m[i] = 0.0;
    kepler_inert2bary(s0->x, s0->x, fixed_m.data(), N, N);
    kepler_inert2bary(s0->v, s0->v, fixed_m.data(), N, N);
    return nullptr;
}

// Tables of the perturbing bodies' states for ZWPs: sized for the
// regularised mode, two rows otherwise. Null, or the message of a refusal.
static const char* set_up_tables(zrv_system* sys)
{
    const int32_t NZ = sys->N - sys->NM;
    if (NZ == 0)
        return nullptr;
    if (sys->zopts & ZRV_ZOPT_REGULARISED) {
        if (!zwp_setup(sys))
            return "Insufficient memory";
        // A ZWP of zero orbital energy would take an infinite own step.
        for (int k = 0; k < NZ; k++)
            if (!std::isfinite(sys->zwp_dt[k]))
                return "Regularized ZWP with zero orbital energy";
        return nullptr;
    }
    const size_t row = 3 * (size_t)zwp_nx(sys);
    sys->tab_capacity = 2;
    sys->htab_x = static_cast<double*>(std::malloc(sizeof(double) * row * 2));
    sys->htab_v = static_cast<double*>(std::malloc(sizeof(double) * row * 2));
    return sys->htab_x && sys->htab_v ? nullptr : "Insufficient memory";
}

// Set 0 into the integration coordinates: canonical bodycentric (positions
// relative to the central body, velocities barycentric) or Jacobi, with
// pseudo-velocities under post-Newtonian terms.
static void to_integration_coordinates(zrv_system* sys)
{
    const int32_t N = sys->N, NM = sys->NM;
    zrv_state* s0 = &sys->state[0];
    kepler_bary2body(s0->x, s0->x, nullptr, zwp_bodycentric(sys) ? N : NM);
    const double c2 = sys->c * sys->c;
    if ((sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
        kepler_canbody2jac(s0->x, s0->v, sys->m, sys->inv_eta, sys->imap, NM);
        if (sys->hopts & ZRV_HOPT_PN)
            postn_jacobi2pseudo(s0->v_err, s0->x, s0->v, sys->inv_eta, sys->imap, NM, sys->G,
                                c2);
    } else if (sys->hopts & ZRV_HOPT_PN) {
        postn_bary2pseudo(s0->v, s0->x, s0->v, sys->m, NM, sys->G, c2);
    }
}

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
                     int32_t threads)
{
    (void)threads;  // accepted; the integration runs on one thread
    init_args a = {t0, x, v, m, idtag, jacindex, NH, NL, NZ, Ltype, fixH, enc, prune,
                   renc, rcapt, G, c, munit_inv, J2, J4, J6, obl_radius, DeltaM, dzH,
                   dzZ, accuracy, integ, hopts, zopts, hookF, hookS, hookD, extra_force,
                   extra_energy};
    const char* function;
    char detail[64];
    if (const char* why = refusal(&a, &function, detail)) {
        zrv_error(0, why, function, detail[0] ? detail : nullptr);
        return nullptr;
    }

    zrv_system* sys = new_record(&a);
    if (!sys)
        return refuse("Insufficient memory");
    const char* why = set_up_order(sys, &a);
    // In a fixed field the LWPs are test bodies of the central body and the
    // HWPs, whose interior masses never move: measured from the central
    // body, as in a bodycentric run, they follow the same split. The order
    // map stays for output in Jacobi coordinates.
    if (sys->fixH && NL > 0 && (sys->hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI)
        sys->hopts = (sys->hopts & ~ZRV_HOPT_COORDS) | ZRV_HOPT_BODYCENTRIC;
    if (!why)
        why = allocate_block(sys);
    if (!why)
        why = fill_bodies(sys, &a);
    if (!why && integ == 0)
        why = set_up_tables(sys);
    if (why)
        return fail_after_alloc(sys, why[0] ? why : nullptr);

    if (integ != 0) {
        ode_start(sys);
        if (user_setup_hook)
            user_setup_hook(sys, user_hook_data);
        return sys;
    }
    to_integration_coordinates(sys);
    if (user_setup_hook)
        user_setup_hook(sys, user_hook_data);
    if (user_setup_hook2) {
        user_setup_hook2(sys);
        return sys;
    }
    symp_start_sync(sys, 1);
    return sys;
}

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
                                zrv_extra_energy extra_energy, int32_t threads)
{
    return zrv_init(t0, x, v, m, idtag, jacindex, NH, NL, NZ, Ltype, fixH, enc,
                    prune, renc, rcapt, G, c, munit_inv, J2, J4, J6, obl_radius,
                    DeltaM, dzH, dzZ, 0.0, 0, hopts, zopts, hookF, hookS, hookD,
                    nullptr, extra_energy, threads);
}

zrv_system* zrv_init_ode(double t0, const double* x, const double* v,
                         const double* m, const int32_t* idtag, int32_t NH,
                         int32_t NL, int32_t NZ, int32_t Ltype, int32_t fixH,
                         int32_t enc, const double* rcapt, double G, double c,
                         double munit_inv, double J2, double J4, double J6,
                         double obl_radius, double dz, double accuracy,
                         int32_t integ, uint32_t hopts,
                         zrv_extra_force extra_force,
                         zrv_extra_energy extra_energy, int32_t threads)
{
    return zrv_init(t0, x, v, m, idtag, nullptr, NH, NL, NZ, Ltype, fixH, enc, 0,
                    nullptr, rcapt, G, c, munit_inv, J2, J4, J6, obl_radius, 0.0,
                    dz, dz, accuracy, integ, hopts, 0, nullptr, nullptr, nullptr,
                    extra_force, extra_energy, threads);
}
