#pragma once

// The POSIX calls on open files under the file layer, for the tests: each can be made to fail with
// an error code, as a failing disk or a network file system makes it fail where no real file can
// be made to. Installed for the lifetime of the object; every call it does not fail goes on to the
// system, and a close that fails still closes its descriptor, as close(2) does.
#ifndef _WIN32

#include <functional>
#include <optional>
#include <string>

#include "posix_capabilities.h" // the calls beyond POSIX that this build makes, for a test to skip

namespace posix_seam {

/// An error code (errno) that a hook makes its call fail with; nothing lets it through.
using Failure = std::optional<int>;

/// The file a call acts on, as the kernel names it.
struct File {
    std::string path; ///< the full path of the open file (its /proc/self/fd link)
    int access = 0;   ///< O_RDONLY, O_WRONLY or O_RDWR
};

class Seam {
public:
    Seam();
    ~Seam();
    Seam(const Seam &) = delete;
    Seam &operator=(const Seam &) = delete;

    /// Before each call on an open descriptor, with its name ("read", "pwrite", "fstat",
    /// "fallocate", "fsync", "ftruncate", "fchown", "fchmod", "close", "flock") and its file;
    /// "fallocate" and "flock" where the system has them (posix_capabilities.h).
    std::function<Failure(const std::string &call, const File &file)> fail;
};

/// True when the file's last name is `name`.
bool Named(const File &file, const std::string &name);

} // namespace posix_seam

#endif
