#pragma once

// Paths and names as Windows takes them, and the folders whose writes it redirects. Windows only;
// no I/O but where said.
#include <optional>
#include <string>
#include <string_view>

#include "file_system.h"

namespace quorvel::win32 {

/// Folders and files of this length or longer get the "\\?\" form: 248 is the longest path of a
/// folder that the plain calls make, 260 (with its end) that of a file they open.
inline constexpr std::size_t kLongPath = 248;

/// The full path Windows makes of `path` (GetFullPathNameW: a relative path on the current
/// folder and drive, "/" as "\", "." and ".." resolved, trailing dots and spaces of the last name
/// dropped). A path in the "\\?\" form is literal: it comes back as it is, without the prefix.
std::wstring FullPath(const NativePath &path);

/// The form of a full path that the Win32 calls take at any length: from kLongPath characters on,
/// "\\?\" before a drive path and "\\?\UNC\" in place of the "\\" of a network path. Shorter
/// paths, and paths already in the "\\?\" or "\\.\" form, stay as they are.
std::wstring ExtendedPath(const std::wstring &full);

/// The path the file layer hands to the Win32 calls: the full path first, since the "\\?\" form
/// turns off the normalisation that finds a name as Windows does, then its extended form. A path
/// already in the "\\?\" or "\\.\" form is passed on as it is.
NativePath CallPath(const NativePath &path);

/// True when the last name of `path` is `name` as Windows finds names: whatever the letter case,
/// without the trailing dots and spaces that Windows drops, and with or without "::$DATA" (the
/// file's own data stream). A name in a "\\?\" path keeps its dots and spaces, as Windows does.
bool SameName(const NativePath &path, std::wstring_view name);

/// True when `a` and `b` are one path for Windows: the same full path, whatever the letter case,
/// in the "\\?\" form or not.
bool SamePath(const NativePath &a, const NativePath &b);

/// True when `text` and `other` are equal as Windows compares file names (ordinal, case ignored).
bool SameText(std::wstring_view text, std::wstring_view other);

/// The folders that decide where Windows redirects the writes of an old program: full paths
/// without a trailing "\"; empty where the system has none.
struct KnownFolders {
    std::wstring localAppData;
    std::wstring programFiles;
    std::wstring programFilesX86;
    std::wstring windows;
};

/// The system's own (SHGetKnownFolderPath), asked once.
const KnownFolders &SystemFolders();

/// The full path of `path` (FullPath), with an 8.3 alias (C:\PROGRA~2) written out where it may
/// stand for one of `folders`, which asks the disk (GetLongPathNameW); other paths are string
/// work only.
std::wstring LongForm(const NativePath &path, const KnownFolders &folders);

/// True when the full path `full` lies in a protected folder: below either Program Files folder
/// or the Windows folder, or directly in the root of the drive that holds the Windows folder.
bool InProtectedFolder(const std::wstring &full, const KnownFolders &folders);

/// Where Windows keeps its copy of the file at the full path `full` (as FullPath gives it):
/// <LocalAppData>\VirtualStore\<full without its drive>; nothing outside the protected folders.
std::optional<std::wstring> VirtualStorePath(const std::wstring &full, const KnownFolders &folders);

} // namespace quorvel::win32
