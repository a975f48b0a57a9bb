#include "win32_paths.h"

#include <algorithm>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace quorvel::win32 {

namespace {

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr std::wstring_view kDataStream = L"::$DATA";

bool StartsWith(std::wstring_view text, std::wstring_view start)
{
    return text.substr(0, start.size()) == start;
}

// A "\\?\" path without its prefix: "\\?\C:\x" is C:\x, "\\?\UNC\server\share" is \\server\share.
std::wstring WithoutPrefix(const std::wstring &path)
{
    if (StartsWith(path, kVerbatimUnc))
        return L"\\\\" + path.substr(kVerbatimUnc.size());
    if (StartsWith(path, kVerbatim))
        return path.substr(kVerbatim.size());
    return path;
}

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
           SameText(std::wstring_view(full).substr(0, folder.size()), folder);
}

} // namespace

bool SameText(std::wstring_view text, std::wstring_view other)
{
    return CompareStringOrdinal(text.data(), static_cast<int>(text.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const NativePath &path)
{
    const std::wstring &given = path.native();
    if (StartsWith(given, kVerbatim))
        return WithoutPrefix(given);
    // GetFullPathNameW gives the length it needs, its end included, when the buffer is too small;
    // the current folder can change in between, so it is asked until the answer fits.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0)
            return given; // no full path (an empty or invalid one): the call itself says why
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

std::wstring ExtendedPath(const std::wstring &full)
{
    if (full.size() < kLongPath || StartsWith(full, kVerbatim) || StartsWith(full, kDevice))
        return full;
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return std::wstring(kVerbatim) + full;
    if (StartsWith(full, L"\\\\"))
        return std::wstring(kVerbatimUnc) + full.substr(2);
    return full;
}

NativePath CallPath(const NativePath &path)
{
    const std::wstring &given = path.native();
    if (StartsWith(given, kVerbatim) || StartsWith(given, kDevice))
        return path;
    return ExtendedPath(FullPath(path));
}

bool SameName(const NativePath &path, std::wstring_view name)
{
    std::wstring_view last = path.native();
    const std::size_t slash = last.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos)
        last.remove_prefix(slash + 1);
    if (last.size() > kDataStream.size() && SameText(last.substr(last.size() - kDataStream.size()), kDataStream))
        last.remove_suffix(kDataStream.size());
    if (!StartsWith(path.native(), kVerbatim))
        while (!last.empty() && (last.back() == L'.' || last.back() == L' '))
            last.remove_suffix(1);
    return SameText(last, name);
}

bool SamePath(const NativePath &a, const NativePath &b)
{
    return SameText(FullPath(a), FullPath(b));
}

const KnownFolders &SystemFolders()
{
    static const KnownFolders folders{KnownFolder(FOLDERID_LocalAppData), KnownFolder(FOLDERID_ProgramFiles),
                                      KnownFolder(FOLDERID_ProgramFilesX86), KnownFolder(FOLDERID_Windows)};
    return folders;
}

std::wstring LongForm(const NativePath &path, const KnownFolders &folders)
{
    // An alias can only stand for a protected folder within the length of that folder's own path
    // (an alias is never longer than its name), so only such a path pays; C:\Users\LONGNA~1\...
    // does not.
    std::wstring full = FullPath(path);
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

bool InProtectedFolder(const std::wstring &full, const KnownFolders &folders)
{
    if (Below(full, folders.programFiles) || Below(full, folders.programFilesX86) || Below(full, folders.windows))
        return true;
    // A file of its own in the root of the system drive, such as C:\game.sav.
    if (folders.windows.size() < 2 || folders.windows[1] != L':' || full.size() < 4 || full[2] != L'\\')
        return false;
    return SameText(std::wstring_view(full).substr(0, 2), std::wstring_view(folders.windows).substr(0, 2)) &&
           full.find(L'\\', 3) == std::wstring::npos;
}

std::optional<std::wstring> VirtualStorePath(const std::wstring &full, const KnownFolders &folders)
{
    if (folders.localAppData.empty() || full.size() < 4 || full[1] != L':' || !InProtectedFolder(full, folders))
        return std::nullopt;
    return folders.localAppData + L"\\VirtualStore" + full.substr(2);
}

} // namespace quorvel::win32
