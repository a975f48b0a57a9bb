/*
 * Puts hooks in place of the file layer's POSIX calls, so that a test can make a chosen call fail.
 * The Seam constructor saves the call table in g_system and writes the hooks over it; the
 * destructor copies the saved table back. Each hook asks the test's `fail` through Due, then
 * either sets errno and returns -1 or goes on to the saved call. The hooks are plain functions
 * that find the Seam through g_seam, so only one may be alive at a time.
 */
#include "posix_seam.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "posix_api.h"

namespace posix_seam {

namespace {

Seam *g_seam = nullptr;
quorvel::posix::Api g_system; // the calls in place before the seam

// The path stays empty when the link cannot be read, and the access is -1 when fcntl fails.
// readlink writes no NUL at the end, so the path is taken by its length.
File FileOf(int fd)
{
    File file;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0)
        file.path.assign(target, static_cast<std::size_t>(n));
    const int flags = ::fcntl(fd, F_GETFL);
    file.access = flags < 0 ? -1 : flags & O_ACCMODE;
    return file;
}

// The error the call is to fail with, if any; asked before the call reaches the system.
Failure Due(const char *call, int fd)
{
    return g_seam && g_seam->fail ? g_seam->fail(call, FileOf(fd)) : Failure();
}

int Fail(int code)
{
    errno = code;
    return -1;
}

ssize_t ReadHook(int fd, void *into, size_t size)
{
    if (const Failure f = Due("read", fd))
        return Fail(*f);
    return g_system.read(fd, into, size);
}

ssize_t PwriteHook(int fd, const void *data, size_t size, off_t offset)
{
    if (const Failure f = Due("pwrite", fd))
        return Fail(*f);
    return g_system.pwrite(fd, data, size, offset);
}

int FstatHook(int fd, struct stat *st)
{
    if (const Failure f = Due("fstat", fd))
        return Fail(*f);
    return g_system.fstat(fd, st);
}

#if QUORVEL_HAVE_FALLOCATE
int FallocateHook(int fd, int mode, off_t offset, off_t length)
{
    if (const Failure f = Due("fallocate", fd))
        return Fail(*f);
    return g_system.fallocate(fd, mode, offset, length);
}
#endif

int FsyncHook(int fd)
{
    if (const Failure f = Due("fsync", fd))
        return Fail(*f);
    return g_system.fsync(fd);
}

int FtruncateHook(int fd, off_t length)
{
    if (const Failure f = Due("ftruncate", fd))
        return Fail(*f);
    return g_system.ftruncate(fd, length);
}

int FchownHook(int fd, uid_t owner, gid_t group)
{
    if (const Failure f = Due("fchown", fd))
        return Fail(*f);
    return g_system.fchown(fd, owner, group);
}

int FchmodHook(int fd, mode_t mode)
{
    if (const Failure f = Due("fchmod", fd))
        return Fail(*f);
    return g_system.fchmod(fd, mode);
}

int CloseHook(int fd)
{
    // Released either way, as close(2) releases a descriptor whose close reports an error.
    const Failure f = Due("close", fd);
    // Due has read the file's name by now, which /proc no longer gives once the descriptor is
    // closed. Fail runs after the close, so its errno is the one the caller sees.
    const int closed = g_system.close(fd);
    return f ? Fail(*f) : closed;
}

#if QUORVEL_HAVE_FLOCK
int FlockHook(int fd, int operation)
{
    if (const Failure f = Due("flock", fd))
        return Fail(*f);
    return g_system.flock(fd, operation);
}
#endif

} // namespace

Seam::Seam()
{
    quorvel::posix::Api &api = quorvel::posix::Calls();
    // Saved before the hooks go in: a hook copied into g_system would call itself without end.
    g_system = api;
    g_seam = this;
    api.read = ReadHook;
    api.pwrite = PwriteHook;
    api.fstat = FstatHook;
#if QUORVEL_HAVE_FALLOCATE
    api.fallocate = FallocateHook;
#endif
    api.fsync = FsyncHook;
    api.ftruncate = FtruncateHook;
    api.fchown = FchownHook;
    api.fchmod = FchmodHook;
    api.close = CloseHook;
#if QUORVEL_HAVE_FLOCK
    api.flock = FlockHook;
#endif
}

Seam::~Seam()
{
    quorvel::posix::Calls() = g_system;
    g_seam = nullptr;
}

bool Named(const File &file, const std::string &name)
{
    // For /tmp/a/b.txt only b.txt matches; a path with no slash is compared whole.
    const std::size_t slash = file.path.rfind('/');
    return file.path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

} // namespace posix_seam
