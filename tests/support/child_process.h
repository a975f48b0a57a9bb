#pragma once

// A test's body run in a child process of its own (POSIX): for what must not touch the test
// process itself, such as a limit set on the process, another user, or a stop at a chosen step.
#ifndef _WIN32

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

/// Runs `body` in a child process; gives its exit code: body's result, or -1 when the child did
/// not exit by itself (a signal ended it).
inline int InChild(const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/// The same as the user and group nobody (65534), with no further groups; 9 when the child cannot
/// become nobody. Root may read and write any file, which would hide a fault of permissions.
inline int AsNobody(const std::function<int()> &body)
{
    return InChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 9;
        return body();
    });
}

#endif
