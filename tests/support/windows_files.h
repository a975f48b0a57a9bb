#pragma once

// What another program can do to a file on Windows, for the tests of sharing and file attributes.
#ifdef _WIN32

#include <cstdint>
#include <string>

#include <QString>

namespace windows_files {

/// The FILE_SHARE_* bits, as CreateFileW takes them.
enum Share : std::uint32_t { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };

/// A handle another program (the game) holds on a file while a test runs; closed at the end.
class Held {
public:
    /// Opens the existing file for reading, and for writing when `write`, with the given sharing;
    /// a folder when `folder`.
    Held(const QString &path, bool write, std::uint32_t share, bool folder = false);
    ~Held();
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    bool ok() const;
    /// GetLastError() of a failed open, 0 after a successful one.
    unsigned long error() const { return error_; }
    /// Closes the handle now, as a program that is done with the file.
    void Release();

private:
    void *handle_;
    unsigned long error_ = 0;
};

/// SetFileAttributesW; the FILE_ATTRIBUTE_* bits (1 read-only, 2 hidden, 4 system, 0x80 normal).
bool SetAttributes(const QString &path, std::uint32_t attributes);

/// Marks the file sparse (FSCTL_SET_SPARSE) and sets its length without writing its bytes.
bool MakeSparse(const QString &path, std::int64_t length);

/// A symbolic link at `link` to `target` (relative to the link's folder), a folder link when
/// `folder`: CreateSymbolicLinkW, unprivileged where Windows allows it (developer mode); false
/// when no link was made (also under Wine 8, whose CreateSymbolicLinkW reports success and makes
/// nothing).
bool SymbolicLink(const QString &target, const QString &link, bool folder = false);

/// Under Wine on Linux, a Unix symbolic link at `link` to `target` (Windows paths, which Wine
/// maps to the Linux side: Z: to /), as the player or a Linux program makes one beside the Windows
/// program: Wine shows a link to a folder by its name as a reparse point, and follows it in every
/// open. Made and removed by the Linux calls themselves, since no Windows call makes one and
/// RemoveDirectoryW removes the folder it leads to instead. None on Windows or another host.
class UnixLink {
public:
    UnixLink(const QString &target, const QString &link);
    /// Removes the link itself, never what it leads to.
    ~UnixLink();
    UnixLink(const UnixLink &) = delete;
    UnixLink &operator=(const UnixLink &) = delete;
    bool made() const { return !link_.empty(); }

private:
    std::string link_; // the Linux path of the link made
};

/// MoveFileExW without replacing: renames `from` to the new name `to`. `error` gets
/// GetLastError() of a refused rename.
bool Move(const QString &from, const QString &to, unsigned long *error = nullptr);

/// A junction (a mount point, as mklink /J makes it) in the empty folder `link`, to the folder
/// `target` (a full path); false when none was made (Wine 8 makes none).
bool Junction(const QString &target, const QString &link);

/// GetFileAttributesW of a path: the FILE_ATTRIBUTE_* bits; 0xFFFFFFFF when nothing is there.
std::uint32_t Attributes(const QString &path);

/// The file index (GetFileInformationByHandle) of the file or folder at `path`, opened for its
/// attributes only; 0 when it cannot be opened.
std::uint64_t FileIndex(const QString &path);

/// A known folder of the system (SHGetKnownFolderPath), with backslashes, or "" when it has none.
enum class Folder { kLocalAppData, kProgramFiles, kProgramFilesX86, kWindows };
QString KnownFolder(Folder folder);

/// The 8.3 alias of an existing path (GetShortPathNameW), or "" when it has none.
QString ShortPath(const QString &path);

/// The 8.3 alias of an existing path's last name, as GetShortPathNameW gives it.
QString ShortName(const QString &path);

} // namespace windows_files

#endif
