// Runs a function in a child process and captures what it writes to
// standard error, with its exit status: for checking exact diagnostics of
// functions that may end the process.
#ifndef ZORAVY_TESTS_CHILD_PROCESS_H
#define ZORAVY_TESTS_CHILD_PROCESS_H

#include <functional>
#include <string>

struct ChildResult {
    bool exited = false;    // ended through exit (status valid)
    int status = -1;        // exit status
    bool signaled = false;  // ended by a signal
    int signal = 0;
    std::string err;        // everything written to standard error
    std::string out;        // everything written to standard output
};

// The child runs fn and then exits with status 0 (so "returned" shows as 0).
ChildResult run_in_child(const std::function<void()>& fn);

#endif
