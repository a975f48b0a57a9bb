#pragma once

// The game's own copy of a save on Windows. The game is an old 32-bit program without a
// manifest that keeps its saves in its own folder under Program Files. Since Windows Vista such a
// program, run without administrator rights, is redirected when it writes into a protected folder
// (the Program Files folders, the Windows folder, the system drive's root): the write goes to a
// per-user copy at %LOCALAPPDATA%\VirtualStore\<the same path without the drive>, and from then on
// its reads of that file come from the copy. The editor, a 64-bit program with a manifest, is
// never redirected: it sees the original, which the game no longer reads.
#include <optional>

#include "file_system.h"

namespace quorvel {

/// Windows's per-user copy of the file at `path` that the game reads and writes instead, when
/// `path` lies in a protected folder and an ordinary file is there now (asked of Files()).
/// Nothing otherwise, and always nothing on other systems. Never throws.
std::optional<NativePath> GameCopyOf(const NativePath &path);

/// True when `path` lies in a folder whose writes Windows redirects for the game (Windows only).
bool InProtectedFolder(const NativePath &path);

} // namespace quorvel
