// Ending a program by a signal from inside its handler, as the signal's
// default action would have ended it: a shell then sees the status it
// expects of that signal.
#include "support/support.h"

#include <csignal>

void ku_end_by_signal(int sig)
{
    // Async-signal-safe: sigaction, sigprocmask and raise only.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, sig);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
    raise(sig);
}
