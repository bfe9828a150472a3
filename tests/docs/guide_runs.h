// Running the shell commands of a guide or of the README in a scratch
// folder, and the outcome of a run as text for a failure message.
#ifndef ZORAVY_TESTS_GUIDE_RUNS_H
#define ZORAVY_TESTS_GUIDE_RUNS_H

#include "child_process.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

// sh -e -c commands in the folder dir, with the folder bin (if any) first on
// the PATH.
inline ChildResult run_commands_in(const std::string& dir, const std::string& commands,
                                   const std::string& bin = "")
{
    return run_in_child([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(250);
        if (!bin.empty()) {
            const char* path = std::getenv("PATH");
            std::string search = bin + ":" + (path ? path : "/usr/bin:/bin");
            setenv("PATH", search.c_str(), 1);
        }
        execl("/bin/sh", "sh", "-e", "-c", commands.c_str(), (char*)nullptr);
        _exit(251);
    });
}

inline std::string outcome(const ChildResult& r)
{
    return "exit status " + std::to_string(r.status) + "\n--- standard output:\n" + r.out +
           "--- standard error:\n" + r.err;
}

#endif
