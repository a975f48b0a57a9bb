#pragma once

// The POSIX calls under the file layer on POSIX systems, one pointer each, for the calls made on
// an open file. They are the system's own; a test puts its own in place to make a call fail as a
// failing disk or a network file system does, where no real file can be made to fail that way: a
// cut of the file that fails, a flush that cannot keep the data, a close that reports the error of
// a write that went astray, a file system that keeps no locks. POSIX only; the calls beyond POSIX
// are here where the system has them (posix_capabilities.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_capabilities.h"

namespace quorvel::posix {

// The signatures as POSIX gives them; a call's own declaration may add noexcept, which a test's
// replacement need not have.
struct Api {
    ssize_t (*read)(int fd, void *into, size_t size) = ::read;
    ssize_t (*pwrite)(int fd, const void *data, size_t size, off_t offset) = ::pwrite;
    int (*fstat)(int fd, struct stat *st) = ::fstat;
#if QUORVEL_HAVE_FALLOCATE
    int (*fallocate)(int fd, int mode, off_t offset, off_t length) = ::fallocate;
#endif
    int (*fsync)(int fd) = ::fsync;
    int (*ftruncate)(int fd, off_t length) = ::ftruncate;
    int (*fchown)(int fd, uid_t owner, gid_t group) = ::fchown;
    int (*fchmod)(int fd, mode_t mode) = ::fchmod;
    int (*close)(int fd) = ::close;
#if QUORVEL_HAVE_FLOCK
    int (*flock)(int fd, int operation) = ::flock;
#endif
};

/// The calls in use.
Api &Calls();

} // namespace quorvel::posix
