// The file layer on POSIX systems: descriptors, pread/pwrite, fsync and rename(2). A name in a
// held folder is reached through the folder's descriptor (the *at calls), never through the
// folder's path again. The calls on an open descriptor go through posix::Calls(), the seam the
// tests use below the layer. A call beyond POSIX is made where the system has it
// (posix_capabilities.h), with the portable way beside it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"
#include "posix_api.h"
#include "posix_capabilities.h"

#if QUORVEL_HAVE_F_GETPATH
#include <sys/param.h> // MAXPATHLEN
#endif

namespace quorvel {

namespace {

Reason ReasonOf(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return Reason::kAccess;
    case ENOSPC:
    case EDQUOT:
        return Reason::kNoSpace;
    case EFBIG:
        return Reason::kTooBig;
    case EROFS:
        return Reason::kReadOnly;
    case EISDIR:
        return Reason::kIsFolder;
    case ENOENT:
    case ENOTDIR:
        return Reason::kMissing;
    case EBUSY:
    case ETXTBSY:
        return Reason::kBusy;
    case EEXIST:
        return Reason::kExists;
    case ENAMETOOLONG:
        return Reason::kNameTooLong;
    default:
        return Reason::kOther;
    }
}

posix::Api &Api()
{
    return posix::Calls();
}

int Fd(FileSystem::Handle file)
{
    return static_cast<int>(file);
}

#if QUORVEL_HAVE_STAT_MTIM || QUORVEL_HAVE_STAT_MTIMESPEC
std::int64_t Ns(const struct timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}
#endif

// The last change of the file's bytes and of its entry, to the nanosecond where the system keeps
// it; else whole seconds, as POSIX before 2008 gives them.
std::int64_t ModifiedNs(const struct stat &st)
{
#if QUORVEL_HAVE_STAT_MTIM
    return Ns(st.st_mtim);
#elif QUORVEL_HAVE_STAT_MTIMESPEC
    return Ns(st.st_mtimespec);
#else
    return static_cast<std::int64_t>(st.st_mtime) * 1000000000;
#endif
}

std::int64_t ChangedNs(const struct stat &st)
{
#if QUORVEL_HAVE_STAT_MTIM
    return Ns(st.st_ctim);
#elif QUORVEL_HAVE_STAT_MTIMESPEC
    return Ns(st.st_ctimespec);
#else
    return static_cast<std::int64_t>(st.st_ctime) * 1000000000;
#endif
}

FileInfo InfoOf(const struct stat &st)
{
    FileInfo info;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.size = static_cast<std::int64_t>(st.st_size);
    info.modifiedNs = ModifiedNs(st);
    info.changedNs = ChangedNs(st);
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    info.group = static_cast<std::uint32_t>(st.st_gid);
    info.isFolder = S_ISDIR(st.st_mode);
    info.isFile = S_ISREG(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    return info;
}

class PosixFiles final : public FileSystem {
public:
    Handle Open(const Place &path, Mode mode, std::uint32_t permissions) override
    {
        int flags = O_CLOEXEC;
        switch (mode) {
        case Mode::kRead:
            flags |= O_RDONLY;
            break;
        case Mode::kWrite:
            flags |= O_WRONLY;
            break;
        case Mode::kReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::kCreateNew:
            // O_EXCL never follows a link someone left in the name's place.
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        }
        const At at = Where(path, "open");
        for (;;) {
            const int fd = ::openat(at.folder, at.name.c_str(), flags, static_cast<mode_t>(permissions));
            if (fd >= 0)
                return fd;
            if (errno != EINTR)
                ThrowSystemError("open", path.Path(), errno);
        }
    }

    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = Api().read(Fd(file), into, size);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                ThrowSystemError("read", {}, errno);
        }
    }

    FileInfo Stat(Handle file) override
    {
        struct stat st {};
        if (Api().fstat(Fd(file), &st) != 0)
            ThrowSystemError("fstat", {}, errno);
        return InfoOf(st);
    }

    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        for (;;) {
            const ssize_t n = Api().pwrite(Fd(file), data, size, static_cast<off_t>(offset));
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == 0)
                ThrowSystemError("write", {}, EIO);
            if (errno != EINTR)
                ThrowSystemError("write", {}, errno);
        }
    }

    void Reserve(Handle file, std::int64_t length) override
    {
        // A write past the file-size limit would stop part-way (EFBIG, or SIGXFSZ): refuse it whole.
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<std::uint64_t>(length) > limit.rlim_cur)
            ThrowSystemError("write", {}, EFBIG);
        struct stat st {};
        if (Api().fstat(Fd(file), &st) != 0)
            ThrowSystemError("fstat", {}, errno);
        // Only an ordinary file takes blocks; a device is written as it is.
        if (!S_ISREG(st.st_mode) || length <= 0)
            return;
#if QUORVEL_HAVE_FALLOCATE
        // Blocks for the whole range the write touches, keeping the length: the part beyond
        // today's end and any hole inside a sparse file. A full disk then refuses the save before
        // its first byte is written. Blocks the file has already are not taken again. A file
        // system without fallocate is written as it is, and so is every file on a system without
        // it: a full disk then stops the write part-way. posix_fallocate is no way: it lengthens a
        // file written in place, and where it writes zeros itself a failure leaves them behind.
        for (;;) {
            if (Api().fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, length) == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno == EOPNOTSUPP || errno == ENOSYS)
                return;
            ThrowSystemError("fallocate", {}, errno);
        }
#endif
    }

    void Sync(Handle file) override
    {
        // Some special files and read-only mounts cannot be synced; there is nothing to wait for.
        if (Api().fsync(Fd(file)) != 0 && errno != EINVAL && errno != EROFS)
            ThrowSystemError("fsync", {}, errno);
    }

    void Close(Handle file) override
    {
        // close(2) releases the descriptor even when it fails, so it is never retried.
        if (Api().close(Fd(file)) != 0 && errno != EINTR)
            ThrowSystemError("close", {}, errno);
    }

    void Rename(const Place &from, const Place &to) override
    {
        const At source = Where(from, "rename");
        const At target = Where(to, "rename");
        if (::renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) != 0)
            ThrowSystemError("rename", to.Path(), errno);
    }

    void Remove(const Place &path) override
    {
        const At at = Where(path, "unlink");
        if (::unlinkat(at.folder, at.name.c_str(), 0) != 0)
            ThrowSystemError("unlink", path.Path(), errno);
    }

    void Truncate(Handle file, std::int64_t length) override
    {
        for (;;) {
            if (Api().ftruncate(Fd(file), static_cast<off_t>(length)) == 0)
                return;
            if (errno != EINTR)
                ThrowSystemError("ftruncate", {}, errno);
        }
    }

    void Adopt(Handle file, const FileInfo &like) override
    {
        // The owner first: changing it may clear the set-ID bits, which the mode then restores.
        // Only a privileged process may give a file away; for others the file stays their own.
        if (Api().fchown(Fd(file), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0 &&
            errno != EPERM)
            ThrowSystemError("fchown", {}, errno);
        if (Api().fchmod(Fd(file), static_cast<mode_t>(like.permissions & 0777)) != 0)
            ThrowSystemError("fchmod", {}, errno);
    }

    std::optional<FileInfo> StatPath(const Place &path) override
    {
        const At at = Where(path, "stat");
        struct stat st {};
        if (::fstatat(at.folder, at.name.c_str(), &st, 0) == 0)
            return InfoOf(st);
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        ThrowSystemError("stat", path.Path(), errno);
    }

    NativePath FinalPath(Handle file) override
    {
#if QUORVEL_HAVE_PROC_SELF_FD
        // The kernel's own name of the open file: the path it was reached by, links resolved.
        const std::string link = "/proc/self/fd/" + std::to_string(Fd(file));
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
            if (n < 0)
                ThrowSystemError("readlink", link, errno);
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                return target;
            }
            target.resize(target.size() * 2);
        }
#elif QUORVEL_HAVE_F_GETPATH
        char path[MAXPATHLEN];
        if (::fcntl(Fd(file), F_GETPATH, path) == -1)
            ThrowSystemError("fcntl F_GETPATH", {}, errno);
        return NativePath(path);
#else
        // POSIX has no way back from a descriptor to a name.
        static_cast<void>(file);
        return {};
#endif
    }

    std::vector<NativePath> List(const Place &folder) override
    {
        // The held folder itself is read through a second descriptor of it, from its start (the
        // two share one position); any other folder is opened where its place leads.
        int fd = -1;
        if (folder.InFolder() && folder.Name().empty()) {
            fd = ::fcntl(Fd(folder.Folder()), F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                ThrowSystemError("dup", folder.Path(), errno);
        } else {
            fd = OpenFolder(WhereFolder(folder, "opendir"), O_RDONLY);
            if (fd < 0)
                ThrowSystemError("opendir", folder.Path(), errno);
        }
        DIR *dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const int code = errno;
            Api().close(fd);
            ThrowSystemError("opendir", folder.Path(), code);
        }
        ::rewinddir(dir);
        std::vector<NativePath> names;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (entry == nullptr)
                break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const int code = errno;
        ::closedir(dir);
        if (code != 0)
            ThrowSystemError("readdir", folder.Path(), code);
        return names;
    }

    std::size_t NameLimit(const Place &folder) override
    {
        long limit = -1;
        if (folder.InFolder() && folder.Name().empty()) {
            limit = ::fpathconf(Fd(folder.Folder()), _PC_NAME_MAX);
        } else if (const int fd = OpenFolder(WhereFolder(folder, "pathconf"), kPlaceOnly); fd >= 0) {
            limit = ::fpathconf(fd, _PC_NAME_MAX);
            Api().close(fd);
        }
        return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{255};
    }

    void MayReplace(const Place &path) override
    {
        // In a folder with the sticky bit (such as /tmp) only the entry's owner, the folder's
        // owner or a privileged process may rename over an entry. Asked beforehand, so that a save
        // that could not put its file in place writes nothing at all.
        const At at = Where(path, "lstat");
        struct stat entry {};
        if (::fstatat(at.folder, at.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return;
            ThrowSystemError("lstat", path.Path(), errno);
        }
        const NativePath folder = path.Path().parent_path();
        struct stat dir {};
        if ((path.InFolder() ? Api().fstat(Fd(path.Folder()), &dir)
                             : ::stat(folder.empty() ? "." : folder.c_str(), &dir)) != 0)
            ThrowSystemError("stat", folder, errno);
        const uid_t me = ::geteuid();
        if ((dir.st_mode & S_ISVTX) && me != 0 && entry.st_uid != me && dir.st_uid != me)
            throw FileError("rename over " + PathText(path.Path()) + ": the sticky folder keeps another user's entry",
                            Reason::kNotYours, EPERM);
    }

    std::optional<FileInfo> StatEntry(const Place &path) override
    {
        const At at = Where(path, "lstat");
        struct stat st {};
        if (::fstatat(at.folder, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return InfoOf(st);
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        ThrowSystemError("lstat", path.Path(), errno);
    }

    void MakeFolder(const Place &path) override
    {
        const At at = Where(path, "mkdir");
        if (::mkdirat(at.folder, at.name.c_str(), 0777) != 0)
            ThrowSystemError("mkdir", path.Path(), errno);
    }

    void RenameNew(const Place &from, const Place &to) override
    {
        // In one step where the system and the file system can; else a second name and the first
        // one removed, which fails as well when `to` exists.
        const At source = Where(from, "rename");
        const At target = Where(to, "rename");
#if QUORVEL_HAVE_RENAME_NOREPLACE
        if (::renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EINVAL && errno != ENOSYS)
            ThrowSystemError("rename", to.Path(), errno);
#endif
        if (::linkat(source.folder, source.name.c_str(), target.folder, target.name.c_str(), 0) != 0)
            ThrowSystemError("link", to.Path(), errno);
        if (::unlinkat(source.folder, source.name.c_str(), 0) != 0)
            ThrowSystemError("unlink", from.Path(), errno);
    }

    bool IsShownFile(const NativePath &path) override
    {
        // A dot-name is hidden; what a link leads to decides the rest, as a load reaches it.
        if (path.filename().native().starts_with('.'))
            return false;
        const At at{AT_FDCWD, path.native()};
        struct stat st {};
        if (::fstatat(at.folder, at.name.c_str(), &st, 0) == 0)
            return S_ISREG(st.st_mode);
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        ThrowSystemError("stat", path, errno);
    }

    Handle HoldFolder(const Place &path, bool noLink) override
    {
        // O_NOFOLLOW refuses a link at the name itself; a link on the way to it is the path's. In a
        // held folder the name is a bare one, as for any call there.
        const At at = path.InFolder() ? Where(path, "open") : WhereFolder(path, "open");
        const int fd = OpenFolder(at, O_RDONLY | (noLink ? O_NOFOLLOW : 0));
        if (fd >= 0)
            return fd;
        const int code = errno;
        // ENOTDIR for a link (with O_NOFOLLOW) or a file at the name, and for a file on the way to
        // it, which leaves the name missing.
        struct stat st {};
        if (code == ENOTDIR && ::fstatat(at.folder, at.name.c_str(), &st, noLink ? AT_SYMLINK_NOFOLLOW : 0) == 0)
            throw FileError("hold " + PathText(path.Path()) +
                                (S_ISLNK(st.st_mode) ? ": is a link" : ": is not a folder"),
                            Reason::kNotAFolder, code);
        ThrowSystemError("open", path.Path(), code);
    }

    void ReleaseFolder(Handle folder) noexcept override { Api().close(Fd(folder)); }

    void RemoveFolder(const Place &path) override
    {
        const At at = Where(path, "rmdir");
        if (::unlinkat(at.folder, at.name.c_str(), AT_REMOVEDIR) != 0)
            ThrowSystemError("rmdir", path.Path(), errno);
    }

    void SyncFolder(Handle folder) override
    {
        // A folder's descriptor opened for reading is flushed as a file's is: its entries reach the
        // disk. A file system that keeps no folders of its own (EINVAL) has nothing to wait for.
        if (Api().fsync(Fd(folder)) != 0 && errno != EINVAL && errno != EROFS)
            ThrowSystemError("fsync", {}, errno);
    }

    std::optional<Handle> LockFolder(const Place &path) override
    {
        // A descriptor of its own: a flock() belongs to an open file description, so that it keeps
        // out a second lock of this very process too. A held folder is opened through its
        // descriptor, so that the lock is on the folder held.
        const bool itself = path.InFolder() && path.Name().empty();
        const int fd = OpenFolder(WhereFolder(path, "open"), O_RDONLY | (itself ? 0 : O_NOFOLLOW));
        if (fd < 0)
            ThrowSystemError("open", path.Path(), errno);
#if QUORVEL_HAVE_FLOCK
        for (;;) {
            if (Api().flock(fd, LOCK_EX | LOCK_NB) == 0)
                return fd;
            const int code = errno;
            if (code == EINTR)
                continue;
            if (code != EWOULDBLOCK)
                return fd; // a file system that keeps no locks (ENOLCK, EINVAL, EOPNOTSUPP)
            Api().close(fd);
            return std::nullopt;
        }
#else
        // POSIX locks no folder: fcntl's locks want a file open for writing and belong to the
        // process, not to the descriptor. The lock locks nothing, as on a file system without
        // locks.
        return fd;
#endif
    }

    // The descriptor's close ends its lock.
    void UnlockFolder(Handle lock) noexcept override { Api().close(Fd(lock)); }

    void RenameOver(const Place &from, const Place &to, const FileInfo &was) override
    {
        const At source = Where(from, "rename");
        const At target = Where(to, "rename");
#if QUORVEL_HAVE_RENAME_EXCHANGE
        if (::renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_EXCHANGE) == 0)
            return KeepExchanged(source, target, to.Path(), was);
        const int code = errno;
        if (code == ENOENT)
            return RenameNew(from, to);
        if (code != EINVAL && code != ENOSYS)
            ThrowSystemError("rename", to.Path(), code);
#endif
        // No exchange on this system or file system: the entry is looked at just before the
        // rename, which replaces whatever took its place in between.
        const std::optional<struct stat> entry = EntryAt(target);
        if (!entry)
            return RenameNew(from, to);
        if (!Is(*entry, was))
            throw OtherEntry(to.Path());
        return Rename(from, to);
    }

private:
    // Where a call is made: the held folder's descriptor and the bare name, or the current folder
    // and the whole path.
    struct At {
        int folder;
        std::string name;
    };

    // A name in a held folder must be a bare name: a folder part would lead out of it.
    static At Where(const Place &place, const char *call)
    {
        if (!place.InFolder())
            return {AT_FDCWD, place.Name().native()};
        if (!IsBareName(place.Name()))
            throw FileError(std::string(call) + " " + PathText(place.Path()) + ": not a bare name in the held folder",
                            Reason::kOther, EINVAL);
        return {Fd(place.Folder()), place.Name().native()};
    }

    // A folder's own place: "" is the current folder, and the held folder itself ".".
    static At WhereFolder(const Place &folder, const char *call)
    {
        if (folder.Name().empty())
            return {folder.InFolder() ? Fd(folder.Folder()) : AT_FDCWD, "."};
        return Where(folder, call);
    }

#if QUORVEL_HAVE_RENAME_EXCHANGE
    // After the exchange of RenameOver: what came out under the temporary name is what stood at
    // the target's.
    static void KeepExchanged(const At &source, const At &target, const NativePath &to, const FileInfo &was)
    {
        const std::optional<struct stat> out = EntryAt(source);
        if (out && Is(*out, was)) {
            ::unlinkat(source.folder, source.name.c_str(), 0); // else left under the temporary name
            return;
        }
        if (::renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_EXCHANGE) != 0)
            ThrowSystemError("rename back", to, errno);
        throw OtherEntry(to);
    }
#endif

    static std::optional<struct stat> EntryAt(const At &at)
    {
        struct stat st {};
        if (::fstatat(at.folder, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        return st;
    }

    static bool Is(const struct stat &entry, const FileInfo &was)
    {
        return static_cast<std::uint64_t>(entry.st_dev) == was.device &&
               static_cast<std::uint64_t>(entry.st_ino) == was.inode;
    }

    static FileError OtherEntry(const NativePath &to)
    {
        return FileError("rename over " + PathText(to) + ": another entry stands there", Reason::kExists, EEXIST);
    }

    // A folder opened for its place alone (fpathconf): without O_PATH the folder must be readable.
#if QUORVEL_HAVE_O_PATH
    static constexpr int kPlaceOnly = O_PATH;
#else
    static constexpr int kPlaceOnly = O_RDONLY;
#endif

    static int OpenFolder(const At &at, int flags)
    {
        for (;;) {
            const int fd = ::openat(at.folder, at.name.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0 || errno != EINTR)
                return fd;
        }
    }
};

} // namespace

std::string PathText(const NativePath &path)
{
    return path.string();
}

void ThrowSystemError(const char *call, const NativePath &path, int nativeCode)
{
    std::string what(call);
    if (!path.empty())
        what.append(1, ' ').append(PathText(path));
    what.append(": ").append(std::strerror(nativeCode));
    throw FileError(what, ReasonOf(nativeCode), nativeCode);
}

void *MapPages(std::size_t bytes)
{
#if QUORVEL_HAVE_MAP_POPULATE
    constexpr int kPopulate = MAP_POPULATE;
#else
    constexpr int kPopulate = 0; // the pages come as they are first touched
#endif
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kPopulate, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void UnmapPages(void *p, std::size_t bytes) noexcept
{
    ::munmap(p, bytes);
}

std::uint32_t ProcessUser()
{
    return static_cast<std::uint32_t>(::geteuid());
}

FileSystem &SystemFiles()
{
    static PosixFiles files;
    return files;
}

} // namespace quorvel
