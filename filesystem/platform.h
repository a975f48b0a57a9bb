#pragma once

// What the editor asks of the platform besides its file calls: names and paths as the file
// system takes them, where Windows keeps the copy of a file that a redirected program writes,
// and the local time. Each platform answers in its own file (platform_posix.cpp,
// platform_win32.cpp), so that no caller needs to know which one it runs on.
#include <ctime>
#include <optional>

#include "file_system.h"

namespace quorvel {

/// True when the last name of `path` is `name` as the file system takes names: exactly,
/// case-sensitive, on POSIX; on Windows whatever the letter case, without the trailing dots and
/// spaces that Windows drops, and with or without "::$DATA" (win32::SameName). No I/O.
bool HasName(const NativePath &path, const NativePath &name);

/// True where the file system drops the spaces at the end of a name, so that "a.sav " is "a.sav"
/// (Windows); false where a trailing space is part of the name (POSIX).
bool DropsTrailingSpaces();

/// True when `a` and `b` are one path as the file system takes paths: the same path on POSIX; on
/// Windows the same full path whatever the letter case, in the "\\?\" form or not. No I/O.
bool SamePath(const NativePath &a, const NativePath &b);

/// Where Windows keeps its own copy of the file at `path` for a program whose writes it redirects
/// (a 32-bit program without a manifest, run without administrator rights):
/// <LocalAppData>\VirtualStore\<the full path without its drive>, when `path` lies in a protected
/// folder (below either Program Files folder or the Windows folder, or directly in the root of the
/// drive that holds the Windows folder). Nothing elsewhere, and always nothing on other systems.
/// Whether a file is at either path is not asked; only an 8.3 alias in the path is written out.
std::optional<NativePath> RedirectedCopyPath(const NativePath &path);

/// True when `path` lies in a folder whose writes Windows redirects (always false elsewhere).
bool InRedirectedFolder(const NativePath &path);

/// The local date and time of `time` in the system's time zone.
std::tm LocalCalendarTime(std::time_t time);

} // namespace quorvel
