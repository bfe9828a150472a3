// The exact texts and exit statuses of the two error channels, each run in a
// child process.
#include "support/support.h"
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// One call of zrv_error with the exact text it must print and how the child must end.
struct ErrorCase {
    const char* name;
    int code;
    const char* message;
    const char* function;
    const char* detail;
    std::string expected;
    int status;  // exit status; 0 when zrv_error returns
};

TEST(ZrvError, TextsAndStatuses)
{
    const std::string enomem = std::strerror(ENOMEM);
    const std::string enoent = std::strerror(ENOENT);
    // A message gives the first kind of prefix, otherwise the text of the code is used. A function
    // adds " in f()" and a detail adds "  [detail]". In these cases a zero code returns, a
    // positive code exits with that code, and a negative one exits with 253.
    const ErrorCase cases[] = {
        {"validation refusal returns", 0, "Invalid Ltype", "zrv_init", nullptr,
         "Zoravy Error: Invalid Ltype in zrv_init().\n", 0},
        {"OS error ends the process", 12, nullptr, "zrv_newvec", nullptr,
         "OS Error: " + enomem + " in zrv_newvec().\n", 12},
        {"nothing given, code 0", 0, nullptr, nullptr, nullptr,
         "OS Error: Unknown Error.\n", 0},
        {"negative code is unknown and exits", -3, nullptr, nullptr, nullptr,
         "OS Error: Unknown Error.\n", 253},
        {"detail without function", 0, "bad", nullptr, "run.zrv",
         "Zoravy Error: bad.  [run.zrv]\n", 0},
        {"all four parts", 2, nullptr, "fopen", "out.dat",
         "OS Error: " + enoent + " in fopen().  [out.dat]\n", 2},
        {"message with OS code", 22, "Header", "read_header", "x.dat",
         "Zoravy Error: Header in read_header().  [x.dat]\n", 22},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Run in a child so that a call that exits does not end the test process.
        ChildResult r = run_in_child(
            [&] { zrv_error(c.code, c.message, c.function, c.detail); });
        // The child must end by exiting, not by a signal.
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.expected);
        EXPECT_EQ(r.out, "");
    }
}

TEST(KuErrorAction, TextsAndActions)
{
    // errno -1 is replaced by the current errno in the text and the status.
    ChildResult warn = run_in_child([] {
        errno = EACCES;
        ku_error_action(-1, nullptr, nullptr, 7, 0);
    });
    ASSERT_TRUE(warn.exited);
    EXPECT_EQ(warn.status, 0);
    EXPECT_EQ(warn.err, std::string("\nWarning: ") + std::strerror(EACCES) + " in ??:7\n");

    ChildResult fatal = run_in_child([] {
        errno = EIO;
        // Action 1 prints an error and exits with the errno value as status.
        ku_error_action(-1, "fwrite", "dump.cpp", 42, 1);
    });
    ASSERT_TRUE(fatal.exited);
    EXPECT_EQ(fatal.status, EIO);
    EXPECT_EQ(fatal.err,
              std::string("\nError: ") + std::strerror(EIO) + " in dump.cpp:42  [fwrite()]\n");

    // A negative action prints the same error text and then aborts.
    ChildResult aborted = run_in_child([] { ku_error_action(ENOSPC, "fopen", "f.c", 1, -1); });
    EXPECT_TRUE(aborted.signaled);
    EXPECT_EQ(aborted.signal, SIGABRT);
    EXPECT_EQ(aborted.err, std::string("\nError: ") + std::strerror(ENOSPC) + " in f.c:1  [fopen()]\n");
}

}  // namespace
