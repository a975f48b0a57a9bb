#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The file layer under the save image: every call the editor makes to the file system goes
// through one FileSystem, so that each call can be made to fail in a test, and so that each
// platform has its own implementation (POSIX descriptors, Win32 handles with wide paths).
namespace quorvel {

/// A path as the platform's file calls take it: bytes on POSIX, UTF-16 on Windows.
using NativePath = std::filesystem::path;

/// Why a file call failed, as far as the user can act on it.
enum class Reason {
    kAccess,      ///< no permission
    kNoSpace,     ///< disk or quota full
    kTooBig,      ///< beyond the system's file-size limit
    kReadOnly,    ///< read-only disk or write-protected medium
    kIsFolder,    ///< a folder where a file was expected
    kMissing,     ///< the file or a folder on its path does not exist
    kBusy,        ///< in use in a way that forbids the call
    kSharing,     ///< another program holds the file open without sharing it
    kExists,      ///< a file that was to be created new exists already
    kNameTooLong, ///< a name longer than the file system allows
    kNotYours,    ///< a folder that lets only a file's owner replace it (the sticky bit)
    kNotAFolder,  ///< a file, a link or another folder where a folder is to be held (HoldFolder)
    kAdminOnly,   ///< access denied to a file that is not read-only: its folder needs administrator rights (Windows)
    kOther,
};

/// A file call that failed. what() names the call and the path; nativeCode() is errno on POSIX
/// and GetLastError() on Windows.
class FileError : public std::runtime_error {
public:
    FileError(const std::string &what, Reason reason, int nativeCode);
    Reason reason() const { return reason_; }
    int nativeCode() const { return nativeCode_; }

private:
    Reason reason_;
    int nativeCode_;
};

/// Throws the FileError of a failed platform call: the native code mapped to its Reason.
[[noreturn]] void ThrowSystemError(const char *call, const NativePath &path, int nativeCode);

/// The path as text for an error's what(); never throws. (On Windows path::string() throws for a
/// name with an unpaired surrogate, which NTFS allows; here that becomes U+FFFD.)
std::string PathText(const NativePath &path);

/// What a file is and when it last changed: the same file (device and inode, or volume and file
/// index on Windows) with the same size and modification time.
struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    /// The change time (POSIX ctime): moved on by every change of the file, its content, its mode
    /// or its names, and set by no program at will. 0 where there is none such (Windows, whose
    /// change time any program that may write a file's attributes sets).
    std::int64_t changedNs = 0;
    std::uint32_t permissions = 0666; ///< POSIX mode bits, used for a backup copy
    std::uint32_t owner = 0;          ///< POSIX user and group, given to a file written in its place
    std::uint32_t group = 0;
    bool isFolder = false;
    bool isFile = false; ///< an ordinary file: not a folder, device, pipe or socket
    bool isLink = false; ///< a symbolic link (StatEntry only; the other calls follow links)

    bool SameFile(const FileInfo &other) const { return device == other.device && inode == other.inode; }

    bool SameState(const FileInfo &other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
};

class HeldFolder;

/// Where a file call acts: a path as it is, followed from the current folder or the root; or a
/// bare name in a held folder (HeldFolder::At), reached through the folder's handle and never
/// through the folder's path. A path never acts in a held folder because its parent is one.
class Place {
public:
    Place(NativePath path) : path_(std::move(path)) {} // NOLINT: a path is a place
    Place(const char *path) : path_(path) {}           // NOLINT
    Place(const wchar_t *path) : path_(path) {}        // NOLINT
    Place(const std::string &path) : path_(path) {}    // NOLINT
    Place(const std::wstring &path) : path_(path) {}   // NOLINT
    /// `name` in the folder held by `folder`, which was held by the path `folderPath`. An empty
    /// name is the held folder itself, for List, NameLimit and LockFolder.
    Place(std::intptr_t folder, NativePath folderPath, NativePath name)
        : path_(std::move(name)), folderPath_(std::move(folderPath)), folder_(folder), held_(true)
    {
    }

    /// True for a name in a held folder.
    bool InFolder() const { return held_; }
    /// The held folder's handle (InFolder() only).
    std::intptr_t Folder() const { return folder_; }
    /// The name in the held folder; the whole path for a place by path.
    const NativePath &Name() const { return path_; }
    /// The whole path, for messages and for the calls of a layer that goes by paths: the held
    /// folder's path with the name.
    NativePath Path() const { return !held_ ? path_ : path_.empty() ? folderPath_ : folderPath_ / path_; }
    /// The place of `name` beside this one: in the same held folder, or in the same parent folder.
    Place Named(const NativePath &name) const
    {
        return held_ ? Place(folder_, folderPath_, name) : Place(path_.parent_path() / name);
    }

private:
    NativePath path_;
    NativePath folderPath_;
    std::intptr_t folder_ = 0;
    bool held_ = false;
};

/// True when `name` is a bare name, as a call in a held folder takes it: not empty, not "." or
/// "..", no folder separator (on Windows also no "\\" and no drive or stream colon).
bool IsBareName(const NativePath &name);

class FileSystem {
public:
    /// An open file: a descriptor on POSIX, a HANDLE on Windows.
    using Handle = std::intptr_t;
    enum class Mode {
        kRead,      ///< an existing file, for reading
        kWrite,     ///< an existing file, for writing: never created, never truncated
        kReadWrite, ///< an existing file, for reading and writing: never created, never truncated
        kCreateNew, ///< a new file, created exclusively (fails when the name exists)
    };
    /// The calls, one per virtual function below, named for fault injection and call records.
    enum class Call {
        kOpen,
        kRead,
        kStat,
        kWrite,
        kReserve,
        kSync,
        kClose,
        kRename,
        kRemove,
        kTruncate,
        kAdopt,
        kStatPath,
        kFinalPath,
        kList,
        kNameLimit,
        kMayReplace,
        kStatEntry,
        kMakeFolder,
        kRenameNew,
        kShown,
        kHoldFolder,
        kReleaseFolder,
        kRemoveFolder,
        kSyncFolder,
        kLockFolder,
        kUnlockFolder,
        kRenameOver,
    };

    virtual ~FileSystem() = default;
    /// `permissions` applies to kCreateNew: the mode on POSIX; on Windows a file without any write
    /// bit (0444) is made with the read-only attribute. The handle returned writes either way.
    virtual Handle Open(const Place &path, Mode mode, std::uint32_t permissions = 0666) = 0;
    /// Reads on from the current position; 0 at the end of the file.
    virtual std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) = 0;
    virtual FileInfo Stat(Handle file) = 0;
    /// Writes at `offset`; returns how many bytes were written (at least 1).
    virtual std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) = 0;
    /// Makes sure that `length` bytes from the start fit in the file without running out of space
    /// or past the file-size limit, without changing its length or any byte.
    virtual void Reserve(Handle file, std::int64_t length) = 0;
    /// Waits until the file's data is on the disk.
    virtual void Sync(Handle file) = 0;
    /// Releases the file in every case; throws when the close reported an error.
    virtual void Close(Handle file) = 0;
    /// Renames `from` to `to`, replacing `to` in one step.
    virtual void Rename(const Place &from, const Place &to) = 0;
    virtual void Remove(const Place &path) = 0;
    /// Cuts the file to `length` bytes (never longer than it is).
    virtual void Truncate(Handle file, std::int64_t length) = 0;
    /// Gives a file the editor made the permission bits and, where the process may, the owner and
    /// group of `like`; an owner it may not give is left as it is.
    virtual void Adopt(Handle file, const FileInfo &like) = 0;
    /// The state of the file that `path` leads to (links followed), opened for nothing: nothing
    /// when no file or folder is there. Other failures throw.
    virtual std::optional<FileInfo> StatPath(const Place &path) = 0;
    /// The full path of an open file with every link resolved; empty where the system cannot tell
    /// it (a POSIX system with neither /proc/self/fd nor fcntl F_GETPATH).
    virtual NativePath FinalPath(Handle file) = 0;
    /// The names in `folder` (no "." or "..").
    virtual std::vector<NativePath> List(const Place &folder) = 0;
    /// The longest name a file in `folder` may have, in the units of NativePath::native() (bytes
    /// on POSIX, UTF-16 units on Windows).
    virtual std::size_t NameLimit(const Place &folder) = 0;
    /// Throws when the entry `path` (not what a link there leads to) could not be replaced by a
    /// rename from this process: a sticky folder keeps the entries of others (Reason::kNotYours).
    virtual void MayReplace(const Place &path) = 0;
    /// The state of the entry `path` itself, a link not followed; nothing when there is none.
    virtual std::optional<FileInfo> StatEntry(const Place &path) = 0;
    /// Makes the folder `path` (its parent exists); throws (Reason::kExists when a name is there).
    virtual void MakeFolder(const Place &path) = 0;
    /// Renames `from` to `to`, which must not exist (Reason::kExists): never replaces anything.
    virtual void RenameNew(const Place &from, const Place &to) = 0;
    /// True when `path` leads to an ordinary file that the system shows: not a folder or device,
    /// and not hidden (a dot-name on POSIX; on Windows the hidden or system attribute of the entry
    /// or of the file a link there leads to). False when nothing is there; other failures throw.
    virtual bool IsShownFile(const NativePath &path) = 0;

    /// Opens the folder `path` itself and holds it until ReleaseFolder, for a folder that others
    /// may write into (a sticky folder such as /tmp, a game folder several accounts share), so
    /// that no link swapped in for it midway can lead a call elsewhere. The calls that are to act
    /// in it are given a Place in it (HeldFolder::At): on POSIX they go through its descriptor
    /// (openat, fstatat, renameat, unlinkat, mkdirat), so that the folder's path is not followed
    /// again; on Windows by its path, while the handle, held without delete sharing, keeps anyone
    /// from renaming or replacing the folder. A call given a path acts where the path leads,
    /// whatever is held. With `noLink`, a link at `path` is refused, not followed. A link (with
    /// `noLink`) or anything but a folder: Reason::kNotAFolder; nothing there: Reason::kMissing.
    /// Each hold is a handle of its own. Stat() of the handle tells the folder's identity and, on
    /// POSIX, its owner.
    virtual Handle HoldFolder(const Place &path, bool noLink) = 0;
    /// Ends a hold of HoldFolder.
    virtual void ReleaseFolder(Handle folder) noexcept = 0;
    /// Removes the empty folder `path`; throws when it is not empty, or is no folder. The lock
    /// file LockFolder leaves in a folder on Windows does not count: it goes first.
    virtual void RemoveFolder(const Place &path) = 0;
    /// Waits until the entries of the folder held by `folder` (HoldFolder) are on the disk: the
    /// names made, renamed and removed in it, and the folders made in it. A file's own Sync keeps
    /// its bytes and length, never its name: a name is kept by the flush of its folder. On POSIX
    /// fsync(2) of the held descriptor. On Windows FlushFileBuffers of a handle that ReOpenFile
    /// opens from the held one for writing (GENERIC_WRITE, with backup semantics, as a folder
    /// needs): FlushFileBuffers promises that everything written through the handle is on the
    /// disk, and for a folder on NTFS that is its index, the names in it.
    virtual void SyncFolder(Handle folder) = 0;

    /// Takes the editor's lock on the folder `path` (a held folder itself: HeldFolder::Itself)
    /// without waiting: nothing when another holds it, another process or another lock of this
    /// one. The lock is the system's, so it ends with the process that holds it however that ends.
    /// On POSIX an exclusive flock() of a descriptor of the folder of its own (opened through the
    /// held folder's descriptor for a held folder, a link at a path refused); on Windows, which locks
    /// ranges of files only, LockFileEx on the hidden file "quorvel-editor.lock" in the folder,
    /// made for it and left there. A file system that keeps no locks gives a lock that locks
    /// nothing, as the editor did without one. Held until UnlockFolder.
    virtual std::optional<Handle> LockFolder(const Place &path) = 0;
    /// Ends a lock of LockFolder.
    virtual void UnlockFolder(Handle lock) noexcept = 0;
    /// Renames `from` to `to` in place of the file `was` (its device and inode) alone: when
    /// another entry stands at `to`, a link or a second name of another file included, it is left
    /// as it is, and so is `from` (Reason::kExists); when none does, `from` takes the name as
    /// RenameNew gives it. On POSIX the two names are exchanged (renameat2 RENAME_EXCHANGE), what
    /// came out is looked at, and it is removed when it is `was`, put back otherwise; where the
    /// file system cannot exchange, the entry is looked at just before a rename over it. On
    /// Windows the entry is opened, looked at and renamed aside through that handle, then `from`
    /// is renamed to `to`, never over anything, and what was set aside removed.
    virtual void RenameOver(const Place &from, const Place &to, const FileInfo &was) = 0;
};

/// The user this process acts as, as FileInfo::owner tells a file's owner: the effective user ID
/// on POSIX; 0 on Windows, where every owner reads 0.
std::uint32_t ProcessUser();

/// The platform's own file system.
FileSystem &SystemFiles();
/// Memory pages of the system for a large buffer, populated at once where the system can; throws
/// std::bad_alloc. Given back with UnmapPages.
void *MapPages(std::size_t bytes);
void UnmapPages(void *p, std::size_t bytes) noexcept;
/// The file system in use: SystemFiles() unless a test has put another in its place.
FileSystem &Files();
/// Puts `files` in place (nullptr: the platform's own again); returns the one it replaces.
FileSystem *SetFiles(FileSystem *files);

/// An open file that is closed on every way out. Close() reports the close's error; the
/// destructor of a file not closed explicitly ignores it (an error is already on its way).
class OpenFile {
public:
    OpenFile(const Place &path, FileSystem::Mode mode, std::uint32_t permissions = 0666);
    ~OpenFile();
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    FileSystem::Handle get() const { return handle_; }
    void Close();

private:
    FileSystem &files_;
    FileSystem::Handle handle_;
    bool open_ = true;
};

/// A folder held (FileSystem::HoldFolder) from construction to destruction, on every way out. The
/// calls that are to act in it take At(name).
class HeldFolder {
public:
    HeldFolder(const Place &path, bool noLink);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    FileSystem::Handle get() const { return handle_; }
    /// The path it was held by, as the calls in it tell it in their messages.
    const NativePath &Path() const { return path_; }
    /// The bare name `name` in this folder; a name with a folder part is refused by the call.
    Place At(const NativePath &name) const { return Place(handle_, path_, name); }
    /// The folder itself, for List, NameLimit and LockFolder.
    Place Itself() const { return Place(handle_, path_, {}); }

private:
    FileSystem &files_;
    NativePath path_;
    FileSystem::Handle handle_;
};

} // namespace quorvel
