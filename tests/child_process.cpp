// Child-process runner for the tests: fork, redirect stdout and stderr into
// pipes, run the function, collect both streams and the way the child ended.
#include "child_process.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

ChildResult run_in_child(const std::function<void()>& fn)
{
    ChildResult res;
    int errpipe[2], outpipe[2];
    if (pipe(errpipe) != 0 || pipe(outpipe) != 0)
        return res;
    // Every stdio stream is flushed before the fork, so text the parent still buffers is not
    // written a second time when the child flushes at its exit.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return res;
    if (pid == 0) {
        close(errpipe[0]);
        close(outpipe[0]);
        // Descriptors 2 and 1 of the child now lead into the pipes; the original write ends are
        // closed after, so only these copies hold them.
        dup2(errpipe[1], 2);
        dup2(outpipe[1], 1);
        close(errpipe[1]);
        close(outpipe[1]);
        fn();
        std::fflush(nullptr);
        std::exit(0);
    }
    // With the parent's write ends closed, a read returns 0 once the child is gone, which is how
    // open_count reaches zero.
    close(errpipe[1]);
    close(outpipe[1]);
    pollfd fds[2] = {{errpipe[0], POLLIN, 0}, {outpipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&res.err, &res.out};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            // POLLHUP and POLLERR count as ready too, so a pipe the child closed is read to its
            // end rather than polled forever.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, (size_t)got);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) {
        res.exited = true;
        res.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        res.signaled = true;
        res.signal = WTERMSIG(wstatus);
    }
    return res;
}
