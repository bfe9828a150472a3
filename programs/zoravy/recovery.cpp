// Kill recovery: the interrupt and termination signals ask the running
// integration for a recovery save file and a stop, the hang-up signal for the
// save alone. The handler only stores the request in the system record; the
// run executive serves it at the next step count. A stop that comes while the
// run waits on input before it has written anything (a save read from a FIFO
// that sends nothing) ends the process at once: there is nothing to save yet,
// and the wait might never reach a step count.
#include "programs/zoravy/driver.h"

#include <csignal>

static zrv_system* volatile recover_sys = nullptr;
static const char* volatile recover_file = nullptr;
static struct sigaction previous[3];
static const int SIGNALS[3] = {SIGHUP, SIGINT, SIGTERM};

// Async-signal-safe: two stores, the name before the flag. A hang-up never
// clears a stop that is already pending.
void kill_signal_handler(int sig)
{
    zrv_system* sys = recover_sys;
    if (!sys)
        return;
    // A run that waits in the open of a pipe for its reader serves no
    // count until one comes: a stop then ends the program at once, as it
    // would without the handler (the saves written so far stay).
    if (sig != SIGHUP && ku_blocked_in_open)
        ku_end_by_signal(sig);
    sys->save_name = recover_file;
    if (sig != SIGHUP) {
        sys->stop = 1;
        ku_wait_stop(sig);
    }
}

void set_kill_request(zrv_system* sys, const char* name, int stop)
{
    sys->save_name = name;
    if (stop)
        sys->stop = 1;
}

void install_kill_handlers(zrv_system* sys, const char* name)
{
    recover_file = name;
    recover_sys = sys;
    ku_wait_forget();
    struct sigaction sa = {};
    sa.sa_handler = kill_signal_handler;
    sigemptyset(&sa.sa_mask);
    for (int s : SIGNALS)
        sigaddset(&sa.sa_mask, s);
    // Interrupted reads and writes of the step loop resume instead of
    // failing.
    sa.sa_flags = SA_RESTART;
    for (int k = 0; k < 3; k++)
        sigaction(SIGNALS[k], &sa, &previous[k]);
}

void restore_kill_handlers()
{
    for (int k = 0; k < 3; k++)
        sigaction(SIGNALS[k], &previous[k], nullptr);
    ku_wait_forget();
    recover_sys = nullptr;
    recover_file = nullptr;
}
