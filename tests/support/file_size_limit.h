#pragma once

// A child process with a file-size limit: POSIX only. Windows has no per-process file-size limit
// and no fork, so the tests that need one skip themselves there with kNoFileSizeLimit.
#ifdef _WIN32

inline constexpr char kNoFileSizeLimit[] =
    "Windows has no per-process file-size limit (RLIMIT_FSIZE) and no fork() to set one in a child";

#else

#include <csignal>
#include <functional>

#include <sys/resource.h>

#include "child_process.h"

/// Runs `body` in a child process whose file-size limit is `limit` bytes, with SIGXFSZ ignored so
/// that a write past the limit fails with EFBIG instead of ending the process. Gives the child's
/// exit code: body's result, or -1 when the child did not exit normally.
inline int InChildWithFileSizeLimit(rlim_t limit, const std::function<int()> &body)
{
    return InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        setrlimit(RLIMIT_FSIZE, &bound);
        return body();
    });
}

#endif
