#pragma once

#ifdef _WIN32
#include "file_system.h"

/// True when `path` names an existing file whose attributes make it an ordinary one on Windows:
/// not a folder, not hidden, not a system file. (Kept out of the window's sources, whose
/// LoadImage and CopyFile <windows.h> would rename.)
bool HasOrdinaryFileAttributes(const savedata::NativePath &path);
#endif
