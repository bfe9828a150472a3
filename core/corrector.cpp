// Symplectic corrector: a fixed sequence of kick and drift stages whose
// lengths add up to zero, applied before output (inverse) and after it, so
// that the map is conjugate to one of higher order. The coefficient tables
// are antisymmetric; only their first halves are stored.
#include "core/internal.h"

// First halves of the kick tables (entry n+1-i is minus entry i).
static const double B2a[] = {-0.020833333333333332};  // -1/48
static const double B2b[] = {0.010416666666666666};   // 1/96
static const double B4a[] = {-0.02847222222222222, 0.0038194444444444443};
static const double B4b[] = {0.014496527777777778, -0.0020399305555555557};
static const double B4c[] = {-0.002342200290430019, 0.0011711001452150093};
static const double B4d[] = {-0.00020688086298429348, 0.00010344043149214674};
static const double B6a[] = {-0.03242013888888889, 0.006977777777777778,
                             -0.0007895833333333333};
static const double B6b[] = {0.016652457423941797, -0.0037646742724867727,
                             0.00043118592923280425};
static const double B6c[] = {-0.003842639466941665, 0.0023714514864243267,
                             -0.0003000878353023293};
static const double B6d[] = {-0.0003539938161770452, 0.0002211307940463481,
                             -2.942259063855034e-05};
static const double BT[] = {1.8685517340134143, -1.3090623112714728,
                            0.6510325862986641, -0.24239903351841396,
                            0.06652968674402478, -0.012770775246667285,
                            0.0015348298318361457, -8.704091947232721e-05};

// sqrt(7/40) and 1/(48 sqrt(7/40)): scale of the 16-stage corrector.
static const double TRUE_DRIFT_SCALE = 0.4183300132670378;
static const double TRUE_KICK_SCALE = 0.049801192055599734;

// Entry j (1..n) of an antisymmetric table of n entries given by its first
// half; entry 0 is 0.
static double table_entry(const double* half, int n, int j)
{
    if (j == 0)
        return 0.0;
    return j <= n / 2 ? half[j - 1] : -half[n - j];
}

// Drift table A_n: 1, 2, ..., n/2, -n/2, ..., -1.
static double drift_entry(int n, int j)
{
    if (j == 0)
        return 0.0;
    return j <= n / 2 ? (double)j : -(double)(n + 1 - j);
}

void symp_corrector(zrv_system* sys, int set, int dir, double dt)
{
    const uint32_t kind = sys->hopts & ZRV_HOPT_CORRECTOR;
    if (sys->fixH || kind == 0)
        return;

    const uint32_t split = sys->hopts & ZRV_HOPT_SPLIT;
    const bool reverse = (sys->hopts & ZRV_HOPT_REVERSE) != 0;
    const bool order4 = (sys->hopts & ZRV_HOPT_ORDER) == ZRV_HOPT_ORDER4;
    const bool flip = (split == ZRV_HOPT_KICK_DRIFT) != reverse;

    double f = 1.0;
    if (reverse)
        f = split == ZRV_HOPT_KICK_DRIFT ? 2.0 : 0.5;
    double tau = f * dir * dt;
    double sigma = dt;

    int n;
    const double* B;
    if (kind == ZRV_HOPT_CORR2) {
        n = 2;
        B = flip ? B2a : B2b;
    } else if (kind == ZRV_HOPT_CORR4) {
        n = 4;
        B = order4 ? (flip ? B4c : B4d) : (flip ? B4a : B4b);
    } else if (kind == ZRV_HOPT_CORR_TRUE && !order4 && !flip) {
        n = 16;
        B = BT;
        tau = tau * TRUE_DRIFT_SCALE;
        sigma = dt * TRUE_KICK_SCALE;
    } else if (kind == ZRV_HOPT_CORR6 || kind == ZRV_HOPT_CORR_TRUE) {
        n = 6;
        B = order4 ? (flip ? B6c : B6d) : (flip ? B6a : B6b);
    } else {
        return;  // other corrector words are refused by zrv_init
    }
    // Entries are read from the full tables of n entries; without Reverse
    // and with the second-order map only the first half is used, with
    // doubled kick stages.
    const int ntab = n;
    if (!reverse && !order4) {
        n = n / 2;
        sigma = 2.0 * sigma;
    }

    sys->cur = set;
    const double saved = sys->elapsed[set];
    const double saved_err = sys->elapsed_err[set];

    void (*first)(zrv_system*, double) = reverse ? symp_kick : symp_drift;
    void (*second)(zrv_system*, double) = reverse ? symp_drift : symp_kick;
    first(sys, tau * drift_entry(ntab, n));
    for (int j = n; j >= 1; j--) {
        double Aj = drift_entry(ntab, j);
        double Bj = table_entry(B, ntab, j);
        second(sys, -(sigma * Bj));
        first(sys, (tau * Aj) * (-2.0));
        second(sys, sigma * Bj);
        first(sys, tau * Aj + tau * drift_entry(ntab, j - 1));
    }

    // The stages change the state, not the clock.
    sys->elapsed[set] = saved;
    sys->elapsed_err[set] = saved_err;
}
