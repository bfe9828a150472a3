// Regularised ZWPs on individual steps: the kick kernel against a direct
// evaluation, whole runs of the restricted three-body problem (Jacobi
// integral, output times, agreement with a fine integration), output at
// every step leaving the run unchanged, every ZWP's last drift spanning the
// HWP time, the synchronisation's bracket, fixed HWPs, and the steps that
// creation refuses.
#include "child_process.h"
#include "core/internal.h"
#include "init_params.h"
#include "restricted.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

typedef long double ld;

// The kick of the kernel written out directly from the forces, potential
// and rate of the potential, in long double.
void direct_kick(double* v, double* Eb, const double* x, double C, double ds, double G, int nx,
                 double dM, const double* m, const double* hx, const double* hv)
{
    ld r = std::sqrt((ld)x[0] * x[0] + (ld)x[1] * x[1] + (ld)x[2] * x[2]);
    ld a[3] = {0, 0, 0}, U = 0, W = 0;
    for (int i = 0; i < nx; i++) {
        ld d[3] = {(ld)x[0] - hx[3 * i], (ld)x[1] - hx[3 * i + 1], (ld)x[2] - hx[3 * i + 2]};
        ld dd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; k++)
            a[k] -= m[i] * d[k] / (dd * dd * dd);
        U -= m[i] / dd;
        W -= m[i] * (d[0] * hv[3 * i] + d[1] * hv[3 * i + 1] + d[2] * hv[3 * i + 2]) / (dd * dd * dd);
    }
    // Less the Kepler problem of mass m0 (1 + dM) that the drift carries.
    for (int k = 0; k < 3; k++)
        a[k] += m[0] * (1 + (ld)dM) * x[k] / (r * r * r);
    U += m[0] * (1 + (ld)dM) / r;
    for (int k = 0; k < 3; k++)
        v[k] = (double)(v[k] + ds * r * G * a[k] - ds * (G * U + C) / r * x[k]);
    *Eb = (double)(*Eb - ds * r * G * W);
}

TEST(RegularisedZwp, KernelAgainstDirectEvaluation)
{
    const double G = 0.0002959122082855911, dM = 1.2e-3, C = 1.3e-5, ds = 0.02;
    const double m[3] = {1.0, 9.547919e-4, 2.858860e-4};
    const double hx[9] = {0.0049, -0.0011, 0.0001, -4.9, 1.0, -0.1, 2.0, 9.0, 0.3};
    const double hv[9] = {1e-6, 6e-6, -1e-8, -0.0015, -0.0071, 0.0001, -0.0054, 0.0012, 0.0002};
    const double x[3] = {3.1, -1.2, 0.4}, v0[3] = {0.004, 0.008, 0.0003};
    for (int nx : {1, 3}) {
        SCOPED_TRACE(nx);
        double v[3] = {v0[0], v0[1], v0[2]}, vd[3] = {v0[0], v0[1], v0[2]};
        double xk[3] = {x[0], x[1], x[2]};
        double E = 4e-5, Ed = 4e-5;
        zwp_step_kernel(xk, v, &E, C, ds, G, nx, dM, m, hx, hv);
        direct_kick(vd, &Ed, x, C, ds, G, nx, dM, m, hx, hv);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(xk[k], x[k]);
            EXPECT_NEAR(v[k] - v0[k], vd[k] - v0[k], 1e-12 * std::fabs(vd[k] - v0[k]) + 1e-22);
        }
        EXPECT_NEAR(E - 4e-5, Ed - 4e-5, 1e-12 * std::fabs(Ed - 4e-5));
        EXPECT_NE(E, 4e-5);
    }
}

// Barycentric Jacobi integrals of the test particles over a run with output
// at every tenth step; also checks the time of each output.
double worst_jacobi_change(const Restricted3& rp, zrv_system* sys, int steps, double dzH)
{
    std::vector<double> J0;
    for (int j = 2; j < rp.bodies(); j++)
        J0.push_back(rp.jacobi(rp.x.data(), rp.v.data(), j));
    double worst = 0, *X, *V, t;
    for (int k = 1; k <= steps; k++) {
        zrv_step(sys);
        if (k % 10)
            continue;
        zrv_energy(&t, &X, &V, sys);
        EXPECT_NEAR(t, k * dzH, 1e-9 * k * dzH);
        for (int j = 2; j < rp.bodies(); j++)
            worst = std::fmax(worst, std::fabs(rp.jacobi(X, V, j) / J0[j - 2] - 1));
    }
    return worst;
}

TEST(RegularisedZwp, JacobiIntegralIsKept)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    rp.add_particle(4.0, 8.0, 0.05, 0.1);
    rp.add_particle(2.0, 2.0, 0.4);
    // Second order in the ZWP step: a quarter of the step, a sixteenth of
    // the change.
    struct Case { const char* name; uint32_t hopts; };
    const Case cases[] = {
        {"Jacobi Kick-Drift", ZRV_HOPT_JACOBI},
        {"Bodycentric Kick-Drift", ZRV_HOPT_BODYCENTRIC},
        {"Drift-Kick", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_DRIFT_KICK},
        {"Shift-Drift", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_SHIFT_DRIFT},
        {"Jacobi Order4", ZRV_HOPT_JACOBI | ZRV_HOPT_ORDER4},
        {"Jacobi with corrector", ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrv_system* sys = rp.make(c.hopts, 4, 5.0, 0.004);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(zrv_eff_stepsize(sys), 5.0);
        EXPECT_LT(worst_jacobi_change(rp, sys, 3000, 5.0), 2e-6);
        zrv_free(sys);
    }
    zrv_system* coarse = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.016);
    zrv_system* fine = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.004);
    double wc = worst_jacobi_change(rp, coarse, 1000, 5.0);
    double wf = worst_jacobi_change(rp, fine, 1000, 5.0);
    EXPECT_GT(wc / wf, 8.0);
    EXPECT_LT(wc / wf, 32.0);
    zrv_free(fine);
    zrv_free(coarse);
}

// Runs a regularised system 400 HWP steps of 5 days and a reference per
// times as many of its own steps, then compares the particles from body
// `first` on. Output holds each ZWP at its time: positions and velocities
// differ by the integration errors alone, some 1e-6 AU and that times the
// mean motion.
void expect_same_particles(zrv_system* reg, zrv_system* ref, int per, int first)
{
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(ref, nullptr);
    for (int k = 0; k < 400; k++) {
        zrv_step(reg);
        for (int q = 0; q < per; q++)
            zrv_step(ref);
    }
    double *X, *V, *XR, *VR, t, tr;
    zrv_energy(&t, &X, &V, reg);
    zrv_energy(&tr, &XR, &VR, ref);
    EXPECT_NEAR(t, 2000.0, 1e-9);
    EXPECT_NEAR(tr, 2000.0, 1e-9);
    for (int j = first; j < zrv_n(reg); j++) {
        for (int d = 0; d < 3; d++) {
            EXPECT_NEAR(X[3 * j + d], XR[3 * j + d], 1e-6);
            EXPECT_NEAR(V[3 * j + d], VR[3 * j + d], 3e-9);
        }
    }
    zrv_free(ref);
    zrv_free(reg);
}

TEST(RegularisedZwp, AgreesWithAFineIntegration)
{
    // The same particles as ZWPs on a fixed step 100 times shorter than the
    // HWP step of the regularised run.
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    rp.add_particle(2.0, 2.0, 0.4);
    expect_same_particles(rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.002), rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_BARYCENTRIC, 0.05, 0.05), 100, 2);
}

TEST(RegularisedZwp, MassiveLwpsThatDoNotPerturbTheZwps)
{
    // A Saturn-like LWP that does not act on the ZWPs (Ltype 0) still moves
    // the barycentre by 2.7e-3 AU and pulls the Sun and Jupiter along: the
    // perturbers of the tables must stay in the frame of the ZWPs, also in
    // their velocities, which the ZWPs' energies follow. Reference: mode 0
    // on a short step; the bound is the one of a run without the LWP.
    Restricted3 rp;
    rp.add_saturn();
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    // A distant particle takes steps of 68 HWP steps: tables as long as
    // that must not leave Saturn's pull on Jupiter out for so long.
    rp.add_particle(1.0, 60.0, 0.1);
    auto make = [&](uint32_t zopts, double dzH, double dzZ) {
        InitParams p = rp.params();
        p.NL = 1;
        p.NZ = 2;
        p.dzH = dzH;
        p.dzZ = dzZ;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = zopts;
        return init_system(p);
    };
    expect_same_particles(make(ZRV_ZOPT_REGULARISED, 5.0, 0.002), make(ZRV_ZOPT_BARYCENTRIC, 0.5, 0.5),
                          10, 3);
}

TEST(RegularisedZwp, OutputAtEveryStepLeavesTheRunAlone)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    rp.add_particle(4.0, 8.0, 0.05, 0.1);
    const double renc[4] = {0, 0.3, 0, 0};
    for (int enc : {0, 1}) {
        SCOPED_TRACE(enc);
        zrv_system* a = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, 5.0, 0.01, enc, renc);
        zrv_system* b = rp.make(ZRV_HOPT_BODYCENTRIC, ZRV_ZOPT_REGULARISED, 5.0, 0.01, enc, renc);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        double *X, *V, *XB, *VB;
        for (int k = 0; k < 300; k++) {
            zrv_step(a);
            zrv_step(b);
            zrv_energy(nullptr, &XB, &VB, b);
        }
        zrv_energy(nullptr, &X, &V, a);
        zrv_energy(nullptr, &XB, &VB, b);
        for (int e = 0; e < 12; e++) {
            EXPECT_EQ(a->state[0].x[e], b->state[0].x[e]);
            EXPECT_EQ(a->state[0].v[e], b->state[0].v[e]);
            EXPECT_EQ(X[e], XB[e]);
            EXPECT_EQ(V[e], VB[e]);
        }
        zrv_free(b);
        zrv_free(a);
    }
}

TEST(RegularisedZwp, EveryLastDriftSpansTheHwpTime)
{
    // Particles whose steps are much shorter and much longer than one HWP
    // step.
    Restricted3 rp;
    rp.add_particle(0.5, 0.4, 0.2);
    rp.add_particle(1.0, 3.0, 0.1);
    rp.add_particle(3.0, 30.0, 0.3);
    const double renc[5] = {0, 0.3, 0, 0, 0};
    for (int enc : {0, 1}) {
        SCOPED_TRACE(enc);
        zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.01, enc, renc);
        ASSERT_NE(sys, nullptr);
        for (int k = 1; k <= 200; k++) {
            zrv_step(sys);
            zrv_energy(nullptr, nullptr, nullptr, sys);
            const double T = hwp_sync_time(sys);
            EXPECT_EQ(T, 5.0 * k);
            for (int j = sys->NM; j < sys->N; j++) {
                const int s = zwp_slot(sys, j);
                EXPECT_LE(sys->zwp_tprev[s], T);
                EXPECT_GT(sys->zwp_t[s], T);
            }
        }
        zrv_free(sys);
    }
}

TEST(RegularisedZwp, SynchronisationBracket)
{
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    const double renc[3] = {0, 0.3, 0};
    zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.01, 1, renc);
    ASSERT_NE(sys, nullptr);
    for (int k = 0; k < 30; k++)
        zrv_step(sys);
    const int j = 2, s = zwp_slot(sys, j);
    double* row_x = sys->state[1].x + 3 * j;

    // At the last kick time itself nothing is re-stepped and set 1 keeps
    // what it holds.
    row_x[0] = 123.0;
    zwp_sync(j, sys->zwp_energy[s], sys->zwp_tprev[s], sys, 1);
    EXPECT_EQ(row_x[0], 123.0);
    // Started from the saved state instead, set 1 receives it.
    zwp_sync(j, sys->zwp_energy[s], sys->zwp_tprev[s], sys, 0);
    EXPECT_EQ(row_x[0], sys->zwp_saved_x[3 * j]);

    // A time outside the last drift ends the run with a definite status,
    // whatever error number an earlier call left behind.
    const double outside = sys->zwp_t[s] + 100.0;
    for (int stale : {0, ENOENT}) {
        ChildResult r = run_in_child([&] {
            errno = stale;
            zwp_sync(j, sys->zwp_energy[s], outside, sys, 1);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, EDOM);
        EXPECT_EQ(r.err, "Zoravy Error: HWP time not bracketed in zwp_sync().\n");
    }
    zrv_free(sys);
}

TEST(RegularisedZwp, FixedHwpsKeepTheParticleEnergy)
{
    // The Sun and Jupiter held still: a particle moves in a static field and
    // keeps its energy.
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1, 0.0, 0.0005);
    zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.002, 0, nullptr, 0, 1);
    ASSERT_NE(sys, nullptr);
    auto energy = [&](const double* X, const double* V) {
        const double* p = X + 6;
        const double* u = V + 6;
        double e = (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) / 2;
        for (int i = 0; i < 2; i++)
            e -= Restricted3::G * rp.m[i] /
                 std::hypot(p[0] - X[3 * i], std::hypot(p[1] - X[3 * i + 1], p[2] - X[3 * i + 2]));
        return e;
    };
    double *X, *V, t;
    zrv_energy(&t, &X, &V, sys);
    const double e0 = energy(X, V);
    const std::vector<double> jupiter(X + 3, X + 6);
    for (int k = 1; k <= 1000; k++) {
        zrv_step(sys);
        if (k % 100)
            continue;
        zrv_energy(&t, &X, &V, sys);
        EXPECT_EQ(t, 5.0 * k);
        EXPECT_EQ(X[3], jupiter[0]);
        EXPECT_NEAR(energy(X, V) / e0 - 1, 0.0, 1e-6);
    }
    zrv_free(sys);
}

TEST(RegularisedZwp, PruningAnHwpMidRun)
{
    // A third HWP leaving the system at 2.5 times the pruning speed goes at
    // the end of the first step; the ZWPs go on with Jupiter alone and
    // keep their Jacobi integrals.
    Restricted3 rp;
    const double r = 20.0, u = 2.5 * 2 * std::sqrt(Restricted3::G / r);
    rp.x.insert(rp.x.end(), {0.0, r, 0.0});
    rp.v.insert(rp.v.end(), {0.0, u, 0.0});
    rp.m.push_back(1e-12);
    rp.add_particle(1.0, 3.0, 0.1);
    rp.add_particle(4.0, 8.0, 0.05, 0.1);
    const double renc[5] = {0, 0.3, 0.1, 0, 0};
    for (int enc : {0, 1}) {
        SCOPED_TRACE(enc);
        InitParams p = rp.params();
        p.NH = 3;
        p.NZ = 2;
        p.enc = enc;
        p.prune = 1;
        p.renc = renc;
        p.dzH = 5.0;
        p.dzZ = 0.004;
        p.hopts = ZRV_HOPT_JACOBI;
        p.zopts = ZRV_ZOPT_REGULARISED;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        const double J0[2] = {rp.jacobi(rp.x.data(), rp.v.data(), 3),
                              rp.jacobi(rp.x.data(), rp.v.data(), 4)};
        double *X, *V, t, worst = 0;
        for (int k = 1; k <= 400; k++) {
            zrv_step(sys);
            zrv_energy(&t, &X, &V, sys);
            EXPECT_EQ(t, 5.0 * k);
            // The particles are bodies 2 and 3 once the third HWP is gone.
            for (int j = 2; j < 4; j++)
                worst = std::fmax(worst, std::fabs(rp.jacobi(X, V, j) / J0[j - 2] - 1));
        }
        EXPECT_EQ(zrv_nh(sys), 2);
        EXPECT_EQ(zrv_nz(sys), 2);
        EXPECT_LT(worst, 2e-6);
        zrv_free(sys);
    }
}

TEST(RegularisedZwp, StepSizes)
{
    // The ZWP step is a fraction of an orbit: the output grid follows the
    // HWP step even when dzZ is the larger number, unlike in mode 0.
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_REGULARISED}) {
        zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, zopts, 0.125, 0.25);
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(zrv_eff_stepsize(sys), zopts ? 0.125 : 0.25);
        zrv_free(sys);
    }
}

TEST(RegularisedZwp, ZeroZwpStepIsRefused)
{
    // Fixed HWPs let modes 0 and 1 run with no ZWP step; regularised ZWPs
    // would never advance.
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    ChildResult r = run_in_child([&] {
        zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, 5.0, 0.0, 0, nullptr, 0, 1);
        std::exit(sys ? 3 : 0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Zoravy Error: dzH*dzZ>0 required in zrv_init().\n");
    zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_BARYCENTRIC, 5.0, 0.0, 0, nullptr, 0, 1);
    EXPECT_NE(sys, nullptr);
    zrv_free(sys);
}

TEST(RegularisedZwp, StepOfHalfAnOrbitOrMoreIsRefused)
{
    // The refusal is reported with code 0 and creates no system; the value
    // is shown in the fewest digits that give it back.
    Restricted3 rp;
    rp.add_particle(1.0, 3.0, 0.1);
    const char* const message =
        "Zoravy Error: StepSizeZWPs (StepSize when not given) is a fraction of an orbit with "
        "Regularized and must be less than half an orbit in zrv_init().  ";
    const struct {
        double dzH, dzZ;
        const char* err;  // the refusal's detail; null: accepted
    } rows[] = {
        {5.0, 0.5, "[StepSizeZWPs = 0.5]\n"},
        {-5.0, -0.5, "[StepSizeZWPs = -0.5]\n"},
        {5.0, 0.7, "[StepSizeZWPs = 0.7]\n"},
        {5.0, HUGE_VAL, "[StepSizeZWPs = inf]\n"},
        {5.0, std::nextafter(0.5, 0.0), nullptr},
        {-5.0, -std::nextafter(0.5, 0.0), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dzZ);
        ChildResult r = run_in_child([&] {
            zrv_system* sys = rp.make(ZRV_HOPT_JACOBI, ZRV_ZOPT_REGULARISED, row.dzH, row.dzZ);
            const bool made = sys != nullptr;
            zrv_free(sys);
            std::exit(made ? 3 : 4);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, row.err ? 4 : 3);
        EXPECT_EQ(r.err, row.err ? message + std::string(row.err) : "");
    }
}

}  // namespace
