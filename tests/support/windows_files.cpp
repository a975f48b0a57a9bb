#include "windows_files.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <winioctl.h>

namespace windows_files {

namespace {
std::wstring Wide(const QString &path)
{
    return path.toStdWString();
}
} // namespace

Held::Held(const QString &path, bool write, std::uint32_t share)
    : handle_(CreateFileW(Wide(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr))
{
    if (handle_ == INVALID_HANDLE_VALUE)
        error_ = GetLastError();
}

Held::~Held()
{
    Release();
}

void Held::Release()
{
    if (ok())
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool Held::ok() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

bool SetAttributes(const QString &path, std::uint32_t attributes)
{
    return SetFileAttributesW(Wide(path).c_str(), attributes);
}

bool MakeSparse(const QString &path, std::int64_t length)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    LARGE_INTEGER end{};
    end.QuadPart = length;
    const bool ok = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                    SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

bool SymbolicLink(const QString &target, const QString &link)
{
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, which older MinGW headers lack.
    constexpr DWORD kUnprivileged = 0x2;
    const std::wstring to = Wide(QString(target).replace(QLatin1Char('/'), QLatin1Char('\\')));
    // Wine 8 answers success without making the link, so the link itself must be there after.
    return CreateSymbolicLinkW(Wide(link).c_str(), to.c_str(), kUnprivileged) &&
           GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Move(const QString &from, const QString &to)
{
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0);
}

QString KnownFolder(Folder folder)
{
    const KNOWNFOLDERID *id = folder == Folder::kLocalAppData     ? &FOLDERID_LocalAppData
                              : folder == Folder::kProgramFiles    ? &FOLDERID_ProgramFiles
                              : folder == Folder::kProgramFilesX86 ? &FOLDERID_ProgramFilesX86
                                                                   : &FOLDERID_Windows;
    PWSTR path = nullptr;
    QString out;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path)
        out = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return out;
}

QString ShortPath(const QString &path)
{
    const std::wstring wide = Wide(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    wchar_t alias[MAX_PATH * 4] = {};
    const DWORD n = GetShortPathNameW(wide.c_str(), alias, static_cast<DWORD>(std::size(alias)));
    return n > 0 && n < std::size(alias) ? QString::fromWCharArray(alias, static_cast<int>(n)) : QString();
}

QString ShortName(const QString &path)
{
    const QString alias = ShortPath(path);
    return alias.mid(alias.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace windows_files
