/*
 * Puts files and folders into states that tests need (held open, sparse, linked, renamed, with
 * given attributes) and reads back what Windows reports of them. The functions convert QString
 * paths to wide strings and call Windows directly, not through the table that win32_seam replaces,
 * so a live Seam neither logs nor alters them. Symbolic links and junctions count as made only
 * when a look at the link afterwards confirms it. Held and UnixLink own what they open or make and
 * undo it in their destructors. UnixLink takes another route: Wine's exports translate the paths,
 * and direct Linux calls make and remove the link.
 */
#include "windows_files.h"

#include <cstring>
#include <string>
#include <vector>

#include <QDir>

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

// CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. `share` limits other opens
// while this handle lives: with kShareRead others may read, but an open for writing gets a sharing
// violation. This open is itself refused if it conflicts with handles already there.
Held::Held(const QString &path, bool write, std::uint32_t share, bool folder)
    : handle_(CreateFileW(Wide(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), share, nullptr, OPEN_EXISTING,
                          folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr))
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
    // Resetting the handle makes a second Release harmless, such as the one from the destructor,
    // and turns ok() false.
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
    // CREATE_ALWAYS empties a file that already exists, and a share mode of 0 keeps others out
    // until the close.
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    LARGE_INTEGER end{};
    end.QuadPart = length;
    // The sparse mark has to come before the length, so that the range added by SetEndOfFile takes
    // no disk space. The first step that fails stops the rest.
    const bool ok = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                    SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

// The final check looks at the link and not through it, so a link whose target does not exist
// still counts as made.
bool SymbolicLink(const QString &target, const QString &link, bool folder)
{
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, which older MinGW headers lack.
    constexpr DWORD kUnprivileged = 0x2;
    // Windows stores this text in the link as it stands, and a relative target with forward
    // slashes would not resolve.
    const std::wstring to = Wide(QString(target).replace(QLatin1Char('/'), QLatin1Char('\\')));
    const DWORD flags = kUnprivileged | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // Wine 8 answers success without making the link, so the link itself must be there after.
    return CreateSymbolicLinkW(Wide(link).c_str(), to.c_str(), flags) &&
           GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Wine's own exports: the Linux path of a Windows path (in the process heap), and the host.
// Empty where this is no Wine on a Linux host on x86-64, whose call numbers the links use.
std::string LinuxPath(const QString &path)
{
    using UnixName = char *(CDECL *)(LPCWSTR);
    using HostVersion = void(CDECL *)(const char **, const char **);
    // Windows itself has no such export; the lookup then gives null and the function returns an
    // empty string.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    const auto hostVersion = reinterpret_cast<HostVersion>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_host_version")));
    const char *system = nullptr;
    const char *release = nullptr;
    if (unixName == nullptr || hostVersion == nullptr)
        return {};
    hostVersion(&system, &release);
#if defined(__x86_64__)
    if (system == nullptr || std::strcmp(system, "Linux") != 0)
        return {};
#else
    return {};
#endif
    char *name = unixName(Wide(QDir::toNativeSeparators(path)).c_str());
    // Copied before the heap block is freed; HeapFree accepts the null of a failed translation.
    const std::string linux = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return linux;
}

// A Linux system call of two arguments, made directly: Wine runs this code as a Linux process.
long LinuxCall(long number, const char *first, const char *second)
{
    // Stays -1 where no system call is compiled in, which callers take as failure.
    long result = -1;
#if defined(__x86_64__)
    // The number goes in rax and the arguments in rdi and rsi; the kernel overwrites rcx and r11.
    // "memory" makes the compiler store the strings before the kernel reads them. A failure comes
    // back as a negative error number, not through errno.
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second) : "rcx", "r11", "memory");
#endif
    return result;
}

constexpr long kLinuxSymlink = 88; // symlink(target, link) on x86-64
constexpr long kLinuxUnlink = 87;  // unlink(path)

} // namespace

// link_ is set only when the call returns 0. If something already stands at `link`, the call
// fails, made() is false and the destructor leaves that file alone.
UnixLink::UnixLink(const QString &target, const QString &link)
{
    const std::string to = LinuxPath(target);
    const std::string at = LinuxPath(link);
    if (!to.empty() && !at.empty() && LinuxCall(kLinuxSymlink, to.c_str(), at.c_str()) == 0)
        link_ = at;
}

UnixLink::~UnixLink()
{
    // unlink takes one argument, so the second is ignored.
    if (made())
        LinuxCall(kLinuxUnlink, link_.c_str(), nullptr);
}

bool Move(const QString &from, const QString &to, unsigned long *error)
{
    // With flags of 0 an existing target is refused, and so is moving a file to another volume,
    // which would need a copy.
    const bool moved = MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0);
    if (error)
        *error = moved ? 0 : GetLastError();
    return moved;
}

bool Junction(const QString &target, const QString &link)
{
    // REPARSE_DATA_BUFFER of a mount point, which MinGW's user-mode headers lack: the tag, the
    // length of what follows the first 8 bytes, then the substitute name ("\??\" and the full
    // path) and the print name, each ended by a null.
    const std::wstring substitute = L"\\??\\" + Wide(QDir::toNativeSeparators(target));
    const std::wstring print = Wide(QDir::toNativeSeparators(target));
    // 16 bytes of header, then two bytes for each character and for the two nulls. For "C:\a" the
    // names have 8 and 4 characters: 16 + 2 * (8 + 4 + 2) = 44. The vector starts zeroed, so bytes
    // 6 and 7, which nothing below writes, stay 0.
    std::vector<std::uint8_t> buffer(16 + 2 * (substitute.size() + print.size() + 2));
    // Writes the low byte first and keeps 16 bits, so each length and offset must stay below
    // 65536.
    auto put16 = [&](std::size_t at, std::size_t value) {
        buffer[at] = static_cast<std::uint8_t>(value);
        buffer[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    // For "C:\a" this is 44 - 8 = 36; the fields below are then 0, 16, 18 and 8.
    put16(4, buffer.size() - 8);
    put16(8, 0);                            // the substitute name's offset
    put16(10, 2 * substitute.size());       // and length, without its null
    put16(12, 2 * (substitute.size() + 1)); // the print name's offset
    put16(14, 2 * print.size());
    std::memcpy(buffer.data() + 16, substitute.c_str(), 2 * (substitute.size() + 1));
    std::memcpy(buffer.data() + 16 + 2 * (substitute.size() + 1), print.c_str(), 2 * (print.size() + 1));
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself even if it is already a junction,
    // rather than the place it leads to.
    const HANDLE folder = CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    const DWORD attributes = Attributes(link);
    return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::uint32_t Attributes(const QString &path)
{
    return GetFileAttributesW(Wide(path).c_str());
}

std::uint64_t FileIndex(const QString &path)
{
    // An open for attributes alone is not subject to sharing, so it works even while a Held
    // refuses all sharing.
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION st{};
    const bool ok = GetFileInformationByHandle(file, &st);
    CloseHandle(file);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002; a failed query gives 0.
    return ok ? (std::uint64_t(st.nFileIndexHigh) << 32) | st.nFileIndexLow : 0;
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
    // The caller must free the path even when the call failed; null is accepted.
    CoTaskMemFree(path);
    return out;
}

QString ShortPath(const QString &path)
{
    const std::wstring wide = Wide(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    wchar_t alias[MAX_PATH * 4] = {};
    const DWORD n = GetShortPathNameW(wide.c_str(), alias, static_cast<DWORD>(std::size(alias)));
    // GetShortPathNameW returns 0 on failure, and the size it needs when the buffer is too small;
    // a result that does not fit is thus reported as "".
    return n > 0 && n < std::size(alias) ? QString::fromWCharArray(alias, static_cast<int>(n)) : QString();
}

QString ShortName(const QString &path)
{
    const QString alias = ShortPath(path);
    // Without a backslash lastIndexOf gives -1, so mid starts at 0 and an empty alias stays empty.
    return alias.mid(alias.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace windows_files
