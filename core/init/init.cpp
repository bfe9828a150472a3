// Creation of a system: validates the run parameters in a fixed order,
// allocates the record and its per-body block, copies the caller's bodies,
// orders them for Jacobi coordinates, converts the initial state into the
// integration coordinates and starts the integrator.
#include "core/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

// Lays the per-body block of a symplectic run out over its one allocation.
static void lay_out_block(zrv_system* sys)
{
    const size_t v3 = 3 * (size_t)sys->N;
    double* p = sys->block;
    auto take = [&p](size_t count) {
        double* at = p;
        p += count;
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
    if (NH < 1)
        return refuse("NH >= 1 required");
    if (NL < 0)
        return refuse("NL >= 0 required");
    if (NZ < 0)
        return refuse("NZ >= 0 required");
    if (integ != 0) {
        if ((hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
            zrv_error(0, "Jacobi coordinates not supported with ODE integrations",
                      nullptr, nullptr);
            return nullptr;
        }
        hopts |= ZRV_HOPT_BODYCENTRIC;
    } else {
        if (NZ > 0) {
            uint32_t mode = zopts & ZRV_ZOPT_MODE;
            if (mode != ZRV_ZOPT_BARYCENTRIC && mode != ZRV_ZOPT_BODYCENTRIC &&
                mode != (ZRV_ZOPT_REGULARISED | ZRV_ZOPT_BARYCENTRIC))
                return refuse("ZWP coordinates not implemented");
        }
        if (!hwp_coords_accepted(hopts & ZRV_HOPT_MAP))
            return refuse("HWP coordinates not implemented");
        if ((hopts & ZRV_HOPT_SPLIT) != 0 && NH > 2 && enc != 0)
            return refuse("Must use Kick_Drift when enc active");
        // The fourth-order composition has no encounter levels, while its
        // kicks are weighted for them: a close pair would feel no force.
        // Only systems whose massive bodies can never form a pair (one HWP
        // without LWPs, or nothing but fixed HWPs) may use it.
        const bool pairs_possible = NH > 1 && NH + NL > 2 && !(fixH != 0 && NL == 0);
        if ((hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4 && enc != 0 && pairs_possible)
            return refuse("Must use Order2 when enc active");
        // Regularised ZWPs advance only with a step of the HWPs' sign.
        if (NZ > 0 && !(dzH * dzZ > 0) &&
            !(fixH != 0 && NL == 0 && enc == 0 && !(zopts & ZRV_ZOPT_REGULARISED)))
            return refuse("dzH*dzZ>0 required");
        if (enc != 0 && !renc)
            return refuse("renc[] required when enc active");
        if ((hopts & ZRV_HOPT_ORDER) != 0 && (hopts & ZRV_HOPT_CORRECTOR) == ZRV_HOPT_CORR2)
            hopts = (hopts & ~ZRV_HOPT_CORRECTOR) | ZRV_HOPT_CORR4;
        if ((zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC)
            DeltaM = 0.0;
    }
    if ((uint32_t)Ltype > 1)
        return refuse("Invalid Ltype");
    if (NL > 0 && NZ > 0 && enc != 0)
        return refuse("Only LWPs *or* ZWPs allowed when enc active");

    // Checks of the physical parameters: a run with these would produce
    // NaN or never advance.
    if (!m || !(m[0] > 0) || !std::isfinite(m[0]))
        return refuse("Central mass must be positive and finite");
    if (!std::isfinite(dzH))
        return refuse("Step size must be finite");
    if (!masses_valid(m, NH + NL, G))
        return refuse("Masses must be finite and not negative");
    if (!x || !v || !state_valid(x, v, NH + NL + NZ))
        return refuse("Initial positions and velocities must be finite");
    {
        uint32_t corr = hopts & ZRV_HOPT_CORRECTOR;
        if (corr != 0 && corr != ZRV_HOPT_CORR2 && corr != ZRV_HOPT_CORR4 &&
            corr != ZRV_HOPT_CORR6 && corr != ZRV_HOPT_CORR_TRUE)
            return refuse("Corrector not implemented");
    }

    const int32_t NM = NH + NL;
    const int32_t N = NM + NZ;

    // Extra central mass: negative asks for the sum of the HWP masses.
    if (DeltaM < 0) {
        double S = 0.0;
        for (int i = 1; i < NH; i++)
            S += m[i];
        DeltaM = S / m[0];
    }
    const double dM = DeltaM / m[0];

    zrv_system* sys = static_cast<zrv_system*>(std::calloc(1, sizeof(zrv_system)));
    if (!sys)
        return refuse("Insufficient memory");
    sys->NH = NH;
    sys->NM = NM;
    sys->N = N;
    sys->fixH = (fixH > 0) - (fixH < 0);
    sys->enc = enc != 0;
    sys->prune = prune;
    sys->Ltype = (Ltype == 1 && enc != 0) ? 0 : Ltype;
    sys->G = G;
    sys->c = c;
    sys->munit_inv = munit_inv;
    sys->J2 = J2;
    sys->J4 = J4;
    sys->J6 = J6;
    sys->obl_radius = obl_radius;
    sys->dzH = dzH;
    sys->dzZ = dzZ;
    sys->accuracy = accuracy;
    sys->t0 = t0;
    sys->dM = dM;
    sys->integ = integ;
    sys->hopts = hopts;
    sys->zopts = zopts;
    sys->hookF = hookF;
    sys->hookS = hookS;
    sys->hookD = hookD;
    sys->extra_force = extra_force;
    sys->extra_energy = extra_energy;
    sys->tab_tol = 1.0;
    sys->tab_rows = -1;
    sys->tab_base = 0;
    if (!pool_init(sys))
        return fail_after_alloc(sys, "Insufficient memory");

    // IdTags, and the Jacobi order map with its jindex behind them.
    const bool want_tags = idtag || prune || (enc && NZ > 0);
    const bool want_map = jacindex || ((hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI && (NL > 0 || prune));
    if (want_tags) {
        sys->idtag = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (size_t)N * (want_map ? 3 : 1)));
        if (!sys->idtag)
            return fail_after_alloc(sys, "Insufficient memory");
        for (int i = 0; i < N; i++)
            sys->idtag[i] = idtag ? idtag[i] : i;
        if (want_map)
            sys->imap = sys->idtag + N;
    } else if (want_map) {
        sys->imap = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * (size_t)N));
        if (!sys->imap)
            return fail_after_alloc(sys, "Insufficient memory");
    }
    if (want_map) {
        sys->jindex = sys->imap + N;
        for (int i = 0; i < N; i++) {
            if (jacindex)
                sys->jindex[i] = jacindex[i];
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
            return fail_after_alloc(sys, nullptr);
        // The Jacobi transforms walk the first NM positions, so the massive
        // bodies come first whatever Jacobi positions the ZWPs were given.
        if (NZ > 0) {
            build_imap(sys->imap, sys->jindex, NM);
            order_tail(sys->imap, sys->jindex, NM, N);
        }
    }

    if (integ != 0) {
        if (!ode_alloc_block(sys))
            return fail_after_alloc(sys, "Insufficient memory");
    } else {
        size_t block_doubles = (69 + 2 * (size_t)sys->enc) * (size_t)N;
        if (NZ > 0 && (zopts & ZRV_ZOPT_REGULARISED))
            block_doubles += (5 + 6 * (size_t)zwp_nx(sys)) * (size_t)NZ;
        sys->block = static_cast<double*>(std::malloc(sizeof(double) * block_doubles));
        sys->block_size = block_doubles;
        if (!sys->block)
            return fail_after_alloc(sys, "Insufficient memory");
        lay_out_block(sys);
    }

    if (sys->enc && integ == 0) {
        for (int i = 0; i < N; i++) {
            sys->rcapt[i] = rcapt ? rcapt[i] : 0.0;
            sys->renc[i] = renc[i];
        }
        sys->enc_flags = static_cast<uint8_t*>(std::calloc((size_t)ZRV_ENC_LEVELS * N, 1));
        if (!sys->enc_flags)
            return fail_after_alloc(sys, "Insufficient memory");
        std::memset(sys->enc_flags, 1, (size_t)N);  // level 0: every body
    }

    for (int i = 0; i < N; i++)
        sys->m[i] = i < NM ? m[i] : 0.0;
    jacobi_masses(sys->eta, sys->inv_eta, m, sys->imap, N);

    zrv_state* s0 = &sys->state[0];
    std::memcpy(s0->x, x, sizeof(double) * 3 * (size_t)N);
    std::memcpy(s0->v, v, sizeof(double) * 3 * (size_t)N);
    std::memset(s0->x_err, 0, sizeof(double) * 3 * (size_t)N);
    std::memset(s0->v_err, 0, sizeof(double) * 3 * (size_t)N);
    if (sys->fixH)
        std::memset(s0->v, 0, sizeof(double) * 3 * (size_t)NH);
    kepler_inert2bary(s0->x, s0->x, m, N, N);
    kepler_inert2bary(s0->v, s0->v, m, N, N);

    if (integ != 0) {
        ode_start(sys);
        if (user_setup_hook)
            user_setup_hook(sys, user_hook_data);
        return sys;
    }

    // Tables of the perturbing bodies' states: two rows outside the
    // regularised mode.
    if (NZ > 0 && (zopts & ZRV_ZOPT_REGULARISED)) {
        if (!zwp_setup(sys))
            return fail_after_alloc(sys, "Insufficient memory");
        // A ZWP of zero orbital energy would take an infinite own step.
        for (int k = 0; k < NZ; k++)
            if (!std::isfinite(sys->zwp_dt[k]))
                return fail_after_alloc(sys, "Regularized ZWP with zero orbital energy");
    } else if (NZ > 0) {
        const size_t row = 3 * (size_t)zwp_nx(sys);
        sys->tab_capacity = 2;
        sys->htab_x = static_cast<double*>(std::malloc(sizeof(double) * row * 2));
        sys->htab_v = static_cast<double*>(std::malloc(sizeof(double) * row * 2));
        if (!sys->htab_x || !sys->htab_v)
            return fail_after_alloc(sys, "Insufficient memory");
    }

    // Canonical bodycentric: positions relative to the central body,
    // velocities barycentric.
    kepler_bary2body(s0->x, s0->x, nullptr, (zopts & ZRV_ZOPT_COORDS) == ZRV_ZOPT_BODYCENTRIC ? N : NM);
    if ((hopts & ZRV_HOPT_COORDS) == ZRV_HOPT_JACOBI) {
        kepler_canbody2jac(s0->x, s0->v, sys->m, sys->inv_eta, sys->imap, NM);
        if (hopts & ZRV_HOPT_PN)
            postn_jacobi2pseudo(s0->v_err, s0->x, s0->v, sys->inv_eta, sys->imap, NM, G,
                                c * c);
    } else if (hopts & ZRV_HOPT_PN) {
        postn_bary2pseudo(s0->v, s0->x, s0->v, sys->m, NM, G, c * c);
    }

    if (user_setup_hook)
        user_setup_hook(sys, user_hook_data);
    if (user_setup_hook2) {
        user_setup_hook2(sys);
        return sys;
    }
    symp_start_sync(sys, 1);
    zwp_kick(sys, 1);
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
