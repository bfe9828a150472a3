// Helpers shared between the modules of support/ (the ODE driver and its
// steppers, the timing functions); not for callers outside support/.
#ifndef ZORAVY_SUPPORT_INTERNAL_H
#define ZORAVY_SUPPORT_INTERNAL_H

#include "support/support.h"

#include <cmath>
#include <cstdlib>

// ku_sleep's split of a time into whole seconds, slept by the system, and
// the fraction, waited out on the clock; both 0 for a time that is not
// positive.
void sleep_split(double seconds, unsigned* whole, double* fraction);

// 2^-51: a step below this fraction of |t| has underflowed.
const double ODE_UNDERFLOW = 4.440892098500626e-16;

// A step that is negligible against t, lost in t + h, zero, infinite or not a
// number: shrinking it further cannot help.
inline bool ode_step_underflowed(double t, double h)
{
    return !(std::fabs(h) >= ODE_UNDERFLOW * std::fabs(t)) || t + h == t ||
           !std::isfinite(h);
}

// Largest |err_i| / s_i. A NaN ratio makes the result NaN, so that a state
// that has gone bad can never pass for a converged one.
inline double ode_error_ratio(const double* err, const double* s, int32_t n)
{
    double worst = 0.0;
    for (int32_t i = 0; i < n; i++) {
        double r = std::fabs(err[i]) / s[i];
        if (r > worst || std::isnan(r))
            worst = r;
        if (std::isnan(worst))
            break;
    }
    return worst;
}

// y += dy; with a compensation vector yc the sum is compensated: the part of
// each increment that y cannot hold is kept in yc and added with the next.
inline void ode_add_increment(double* y, double* yc, const double* dy, int32_t n)
{
    if (!yc) {
        for (int32_t i = 0; i < n; i++)
            y[i] += dy[i];
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        double a = yc[i] + dy[i];
        double s = y[i] + a;
        yc[i] = a - (s - y[i]);
        y[i] = s;
    }
}

// A workspace of count doubles: the caller's, or one allocated here and freed
// when this goes out of scope.
class ode_workspace {
public:
    ode_workspace(double* given, size_t count) : at_(given)
    {
        if (!at_) {
            owned_ = static_cast<double*>(std::malloc(sizeof(double) * (count ? count : 1)));
            at_ = owned_;
        }
    }
    ~ode_workspace() { std::free(owned_); }
    ode_workspace(const ode_workspace&) = delete;
    ode_workspace& operator=(const ode_workspace&) = delete;
    double* get() const { return at_; }

private:
    double* at_;
    double* owned_ = nullptr;
};

#endif
