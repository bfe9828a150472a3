// Ending the process on a stop signal as the signal itself would, and waits
// that a stop signal ends at once: a read of a pipe or FIFO that sends
// nothing, or an open of a FIFO that no process opens at its other end, may
// never return, and a run that waits so never comes to the step count at
// which it would serve a stop request. Inside such a wait (or when one begins
// after a stop came) the process ends by the stop signal's default action.
#include "support/support.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t waits = 0;      // waits in progress
volatile sig_atomic_t kept_stop = 0;  // a stop signal that came outside a wait

}  // namespace

void ku_end_by_signal(int sig)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // Inside a handler the signal is blocked until the handler returns.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default action does not end the process
}

void ku_wait_begin(void)
{
    waits = waits + 1;
    if (kept_stop)
        ku_end_by_signal(kept_stop);
}

void ku_wait_end(void) { waits = waits - 1; }

void ku_wait_stop(int sig)
{
    kept_stop = sig;
    if (waits > 0)
        ku_end_by_signal(sig);
}

void ku_wait_forget(void) { kept_stop = 0; }
