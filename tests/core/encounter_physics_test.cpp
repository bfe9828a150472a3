// Close encounters combined with the rest of the physics: every coordinate
// choice, physics option and encounter bit in one table. Far from any pair
// the encounter map must be the plain map; through a close passage it must
// follow a fine-step plain integration of the same physics.
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "kepler/kepler.h"
#include "outer_solar.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const double GAUSS_G = 0.0002959122082855911;
const double LIGHT_SPEED = 173.1446326846569;  // AU per day

enum Physics { PLAIN, FIXED, POST_NEWTONIAN, OBLATENESS, FORCE_HOOK, DRIFT_HOOK };
const Physics all_physics[] = {PLAIN, FIXED, POST_NEWTONIAN, OBLATENESS, FORCE_HOOK, DRIFT_HOOK};
const char* const physics_names[] = {"plain", "fixed HWPs", "post-Newtonian",
                                     "oblateness", "force callback", "drift callback"};

// A linear drag on every body, applied through the drift callback.
const double DRAG = 1e-6;  // per day
void drag_drift(double* dx, double* dv, double, const double*, const double* v,
                const double*, int32_t n, int32_t, double h, zrv_system*)
{
    (void)dx;
    for (int k = 3; k < 3 * n; k++)
        dv[k] -= DRAG * h * v[k];
}

// A weak harmonic pull towards the central body, through the force callback.
const double SPRING = 1e-8;  // per day squared
void spring_force(double* dv, double, const double* x, const double*, int32_t n, int32_t,
                  double h, zrv_system*)
{
    for (int k = 3; k < 3 * n; k++)
        dv[k] -= SPRING * h * x[k];
}

struct Bodies {
    std::vector<double> m, x, v;
    int NL = 0;  // the last NL bodies are LWPs
};

struct Config {
    uint32_t hopts;  // coordinates | encounter bits
    Physics physics;
};

// An encounter step writes every entry of its work vectors that it reads:
// filled with NaN before each step, they must leave the result untouched.
void poison_work_vectors(zrv_system* sys)
{
    for (int k = 0; k < ZRV_WORK_VECTORS; k++)
        for (int i = 0; i < 3 * sys->N; i++)
            sys->work[k][i] = std::nan("");
}

zrv_system* make(const Bodies& b, const Config& s, double dz, int enc, double radius)
{
    const int N = (int)b.m.size();
    std::vector<double> renc(N, radius);
    renc[0] = 0.0;
    InitParams p;
    p.x = b.x.data();
    p.v = b.v.data();
    p.m = b.m.data();
    p.NH = N - b.NL;
    p.NL = b.NL;
    p.fixH = s.physics == FIXED;
    p.enc = enc;
    p.renc = renc.data();
    p.G = GAUSS_G;
    p.c = LIGHT_SPEED;
    p.dzH = p.dzZ = dz;
    p.hopts = s.hopts;
    if (s.physics == POST_NEWTONIAN)
        p.hopts |= ZRV_HOPT_PN;
    if (s.physics == OBLATENESS) {
        p.J2 = 0.02;
        p.obl_radius = 0.05;
    }
    if (s.physics == FORCE_HOOK)
        p.hookF = spring_force;
    if (s.physics == DRIFT_HOOK)
        p.hookD = drag_drift;
    return init_system(p);
}

std::vector<double> final_state(zrv_system* sys, long steps)
{
    for (long k = 0; k < steps; k++) {
        if (sys->enc)
            poison_work_vectors(sys);
        zrv_step(sys);
    }
    if (sys->enc)
        poison_work_vectors(sys);
    double *x, *v;
    zrv_energy(nullptr, &x, &v, sys);
    std::vector<double> out(x, x + 3 * sys->NM);
    out.insert(out.end(), v, v + 3 * sys->NM);
    return out;
}

// The larger of m and d, NaN when d is NaN (unlike fmax).
void keep_largest(double* m, double d)
{
    if (!(d <= *m))
        *m = d;
}

// Largest difference of positions (first half) and of velocities (second
// half), each relative to the largest magnitude of the reference.
void relative_difference(const std::vector<double>& a, const std::vector<double>& ref,
                         double* dx, double* dv)
{
    const size_t half = ref.size() / 2;
    double sx = 0, sv = 0;
    *dx = *dv = 0;
    for (size_t k = 0; k < half; k++) {
        sx = std::fmax(sx, std::fabs(ref[k]));
        sv = std::fmax(sv, std::fabs(ref[half + k]));
        keep_largest(dx, std::fabs(a[k] - ref[k]));
        keep_largest(dv, std::fabs(a[half + k] - ref[half + k]));
    }
    *dx /= sx;
    *dv /= sv;
}

std::string row_name(uint32_t coords, Physics p, uint32_t bits)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %s, bits 0x%x",
                  coords == ZRV_HOPT_JACOBI ? "Jacobi" : "bodycentric", physics_names[p], bits);
    return buf;
}

const uint32_t all_coords[] = {ZRV_HOPT_BODYCENTRIC, ZRV_HOPT_JACOBI};
const uint32_t all_bits[] = {0u, ZRV_HOPT_EXP_CHANGEOVER, ZRV_HOPT_ENC_TERMS};

// The outer solar system with radii far too small for any pair to meet:
// 1000 steps of the encounter map equal 1000 steps of the plain map.
TEST(EncounterPhysics, NoPairMeansThePlainMap)
{
    OuterSolar sol;
    Bodies far{sol.m, sol.x, sol.v};
    for (uint32_t coords : all_coords)
        for (Physics p : all_physics)
            for (uint32_t bits : all_bits) {
                SCOPED_TRACE(row_name(coords, p, bits));
                Bodies b = far;
                b.NL = p == FIXED ? 2 : 0;  // fixed HWPs leave only LWPs moving
                Config s{coords | bits, p};
                zrv_system* plain = make(b, s, 10.0, 0, 0.0);
                zrv_system* enc = make(b, s, 10.0, 1, 1e-3);
                ASSERT_NE(plain, nullptr);
                ASSERT_NE(enc, nullptr);
                std::vector<double> ref = final_state(plain, 1000);
                std::vector<double> got = final_state(enc, 1000);
                double dx, dv;
                relative_difference(got, ref, &dx, &dv);
                EXPECT_LT(dx, 1e-12);
                EXPECT_LT(dv, 1e-12);
                zrv_free(enc);
                zrv_free(plain);
            }
}

// A planet B passes a Jupiter-mass planet A at t = 100 days at about 0.05
// of A's Hill radius, while a third planet C stays far away; with fixed
// HWPs, B is an LWP passing the fixed A. The states are the bodies' orbits
// taken back from the passage by 100 days.
Bodies close_passage(bool b_is_lwp)
{
    const double vc = std::sqrt(GAUSS_G);
    double xa[3] = {1, 0, 0}, va[3] = {0, vc, 0};
    double xb[3] = {1, 0, 0.003}, vb[3] = {0.2 * vc, 0.98 * vc, 0.0};
    double xc[3] = {0, -3, 0}, vc3[3] = {std::sqrt(GAUSS_G / 3), 0, 0};
    // A fixed HWP stays where the passage happens.
    if (!b_is_lwp)
        kepler_raw_dstep(xa, va, GAUSS_G, -100.0);
    kepler_raw_dstep(xb, vb, GAUSS_G, -100.0);
    Bodies b;
    b.m = {1.0, 1e-3, 3e-4, 1e-5};
    b.x = {0, 0, 0, xa[0], xa[1], xa[2], xc[0], xc[1], xc[2], xb[0], xb[1], xb[2]};
    b.v = {0, 0, 0, va[0], va[1], va[2], vc3[0], vc3[1], vc3[2], vb[0], vb[1], vb[2]};
    b.NL = b_is_lwp ? 1 : 0;
    return b;
}

TEST(EncounterPhysics, FollowsAFineIntegrationThroughAPassage)
{
    const double span = 200.0, dz = 4.0, fine_dz = 0.002;
    for (uint32_t coords : all_coords)
        for (Physics p : all_physics) {
            // The plain map does not read the encounter bits.
            Bodies b = close_passage(p == FIXED);
            zrv_system* fine = make(b, Config{coords, p}, fine_dz, 0, 0.0);
            zrv_system* coarse = make(b, Config{coords, p}, dz, 0, 0.0);
            std::vector<double> ref = final_state(fine, std::lround(span / fine_dz));
            std::vector<double> plain = final_state(coarse, std::lround(span / dz));
            double dx_plain, dv_plain;
            relative_difference(plain, ref, &dx_plain, &dv_plain);
            for (uint32_t bits : all_bits) {
                SCOPED_TRACE(row_name(coords, p, bits));
                zrv_system* enc = make(b, Config{coords | bits, p}, dz, 1, 0.1);
                ASSERT_NE(enc, nullptr);
                std::vector<double> got = final_state(enc, std::lround(span / dz));
                double dx, dv;
                relative_difference(got, ref, &dx, &dv);
                EXPECT_LT(dx, 8e-4);
                EXPECT_LT(dx * 20, dx_plain);  // the passage is a real one
                zrv_free(enc);
            }
            zrv_free(coarse);
            zrv_free(fine);
        }
}

// Drift-Kick keeps the integrated state half a step ahead, and the output
// takes it back by half a step. Through a close passage that half step must
// carry the encounter levels like every other drift: positions written
// during the passage follow a fine integration as those of Kick-Drift do.
TEST(EncounterPhysics, DriftKickOutputDuringAPassage)
{
    Bodies b = close_passage(false);
    // The star, A and B as an LWP: Drift-Kick with encounters takes one HWP
    // only.
    b.m = {1.0, 1e-3, 1e-8};
    b.x.erase(b.x.begin() + 6, b.x.begin() + 9);
    b.v.erase(b.v.begin() + 6, b.v.begin() + 9);
    b.NL = 1;
    const double dz = 4.0, fine_dz = 0.002;
    const long per_step = std::lround(dz / fine_dz);
    for (uint32_t coords : all_coords) {
        SCOPED_TRACE(coords == ZRV_HOPT_JACOBI ? "Jacobi" : "bodycentric");
        zrv_system* fine = make(b, Config{coords, PLAIN}, fine_dz, 0, 0.0);
        zrv_system* kd = make(b, Config{coords | ZRV_HOPT_KICK_DRIFT, PLAIN}, dz, 1, 0.1);
        zrv_system* dk = make(b, Config{coords | ZRV_HOPT_DRIFT_KICK, PLAIN}, dz, 1, 0.1);
        ASSERT_NE(dk, nullptr);
        double worst_kd = 0, worst_dk = 0, closest = 1e9;
        for (int k = 1; k <= 50; k++) {
            std::vector<double> ref = final_state(fine, per_step);
            std::vector<double> a = final_state(kd, 1);
            std::vector<double> c = final_state(dk, 1);
            closest = std::fmin(closest, std::hypot(ref[6] - ref[3], std::hypot(ref[7] - ref[4], ref[8] - ref[5])));
            for (int d = 6; d < 9; d++) {
                keep_largest(&worst_kd, std::fabs(a[d] - ref[d]));
                keep_largest(&worst_dk, std::fabs(c[d] - ref[d]));
            }
        }
        EXPECT_LT(closest, 0.02);  // B passes A at about 0.05 of its Hill radius
        EXPECT_LT(worst_kd, 1e-3);
        EXPECT_LT(worst_dk, 1e-3);
        zrv_free(dk);
        zrv_free(kd);
        zrv_free(fine);
    }
}

}  // namespace
