#include "virtual_store.h"

#ifdef _WIN32

#include <algorithm>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "win32_paths.h"

namespace savedata {

namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// `full` lies below `folder` (at a whole name: C:\Program Files2 is not below C:\Program Files).
bool Below(const std::wstring &full, const std::wstring &folder)
{
    return !folder.empty() && full.size() > folder.size() + 1 && full[folder.size()] == L'\\' &&
           win32::SameText(std::wstring_view(full).substr(0, folder.size()), folder);
}

// The full path as the known folders spell it: an 8.3 alias such as C:\PROGRA~2 is one of them
// only once it is written out, which asks the disk. An alias can only stand for a protected
// folder within the length of that folder's own path (an alias is never longer than its name),
// so only such a path pays; C:\Users\LONGNA~1\... does not.
std::wstring LongForm(const NativePath &path, const KnownFolders &folders)
{
    std::wstring full = win32::FullPath(path);
    const std::size_t reach =
        std::max({folders.programFiles.size(), folders.programFilesX86.size(), folders.windows.size()}) + 1;
    if (full.find(L'~') >= reach)
        return full;
    std::wstring longer(full.size() + MAX_PATH, L'\0');
    const DWORD n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (n == 0 || n >= longer.size())
        return full;
    longer.resize(n);
    return longer;
}

} // namespace

const KnownFolders &SystemFolders()
{
    static const KnownFolders folders{KnownFolder(FOLDERID_LocalAppData), KnownFolder(FOLDERID_ProgramFiles),
                                      KnownFolder(FOLDERID_ProgramFilesX86), KnownFolder(FOLDERID_Windows)};
    return folders;
}

bool InProtectedFolder(const std::wstring &full, const KnownFolders &folders)
{
    if (Below(full, folders.programFiles) || Below(full, folders.programFilesX86) || Below(full, folders.windows))
        return true;
    // A file of its own in the root of the system drive, such as C:\game.sav.
    if (folders.windows.size() < 2 || folders.windows[1] != L':' || full.size() < 4 || full[2] != L'\\')
        return false;
    return win32::SameText(std::wstring_view(full).substr(0, 2), std::wstring_view(folders.windows).substr(0, 2)) &&
           full.find(L'\\', 3) == std::wstring::npos;
}

std::optional<std::wstring> VirtualStorePath(const std::wstring &full, const KnownFolders &folders)
{
    if (folders.localAppData.empty() || full.size() < 4 || full[1] != L':' || !InProtectedFolder(full, folders))
        return std::nullopt;
    return folders.localAppData + L"\\VirtualStore" + full.substr(2);
}

std::optional<NativePath> GameCopyOf(const NativePath &path)
{
    // Outside the protected folders this is string work only: no file is asked about.
    const std::optional<std::wstring> copy = VirtualStorePath(LongForm(path, SystemFolders()), SystemFolders());
    if (!copy)
        return std::nullopt;
    try {
        if (Files().IsShownFile(*copy))
            return NativePath(*copy);
    } catch (const FileError &) {
        // A copy that cannot be looked at is no copy to offer: the file chosen is read as it is.
    }
    return std::nullopt;
}

bool InProtectedFolder(const NativePath &path)
{
    return InProtectedFolder(LongForm(path, SystemFolders()), SystemFolders());
}

} // namespace savedata

#else

namespace savedata {

// Only Windows redirects a program's writes.
std::optional<NativePath> GameCopyOf(const NativePath &)
{
    return std::nullopt;
}

bool InProtectedFolder(const NativePath &)
{
    return false;
}

} // namespace savedata

#endif
