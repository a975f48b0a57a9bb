#include "windows_files.h"

#include <windows.h>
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
    if (ok())
        CloseHandle(handle_);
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

} // namespace windows_files
