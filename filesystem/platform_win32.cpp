/*
 * Answers the platform questions on Windows through the win32 path functions, with one cached set
 * of known folders.
 */
#include "platform.h"

#include "win32_paths.h"

namespace quorvel {

bool HasName(const NativePath &path, const NativePath &name)
{
    return win32::SameName(path, name.native());
}

bool DropsTrailingSpaces()
{
    return true;
}

bool SamePath(const NativePath &a, const NativePath &b)
{
    return win32::SamePath(a, b);
}

std::optional<NativePath> RedirectedCopyPath(const NativePath &path)
{
    // LongForm has to come first because the folder tests compare text: C:\PROGRA~1\x matches
    // C:\Program Files only once its alias is written out.
    const win32::KnownFolders &folders = win32::SystemFolders();
    // Outside the protected folders this is string work only: no file is asked about.
    if (const std::optional<std::wstring> copy = win32::VirtualStorePath(win32::LongForm(path, folders), folders))
        return NativePath(*copy);
    return std::nullopt;
}

bool InRedirectedFolder(const NativePath &path)
{
    const win32::KnownFolders &folders = win32::SystemFolders();
    return win32::InProtectedFolder(win32::LongForm(path, folders), folders);
}

std::tm LocalCalendarTime(std::time_t time)
{
    std::tm local{};
    // localtime_s takes the result first, the reverse of localtime_r.
    localtime_s(&local, &time);
    return local;
}

} // namespace quorvel
