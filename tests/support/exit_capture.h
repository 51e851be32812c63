// Runs a piece of code in a forked child with its standard output captured, so tests can
// check fatal paths that print a fixed text and end the process: exact bytes and status.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace norv_test {

// Set in the forked child: a fatal exit there leaves the caller's objects allocated on purpose
// (exit_capture.cpp turns LeakSanitizer's exit check off for that child).
extern bool in_exit_capture_child;

struct Captured {
    int status; // exit status, or 128 + signal number when killed, or -1 when it returned
    std::string out;
};

template <class F> Captured run_captured(F &&body)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return {-2, "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        in_exit_capture_child = true;
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(255); // returned instead of ending the process
    }
    close(fds[1]);
    Captured c{0, {}};
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        c.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws))
        c.status = WEXITSTATUS(ws) == 255 ? -1 : WEXITSTATUS(ws);
    else
        c.status = 128 + WTERMSIG(ws);
    return c;
}

} // namespace norv_test

