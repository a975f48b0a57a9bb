// The file layer on Windows: Win32 handles opened by wide-character path, ReadFile/WriteFile at
// explicit offsets, FlushFileBuffers and MoveFileExW. The C runtime's open/rename/unlink are not
// used: they open in text mode by default, take narrow paths in the ANSI code page, cannot
// rename onto an existing file and report a folder as EACCES.
#include <algorithm>
#include <optional>
#include <vector>
#include <system_error>

#include <windows.h>

#include "file_system.h"
#include "image_buffer.h"

namespace savedata {

namespace {

// The most one ReadFile or WriteFile is asked to move (its count is a DWORD).
constexpr std::size_t kMaxTransfer = std::size_t(1) << 30;

// 100-nanosecond intervals from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// ERROR_DIRECTORY_NOT_SUPPORTED ("an operation is not supported on a directory"), which MinGW's
// headers lack.
constexpr DWORD kDirectoryNotSupported = 336;

Reason ReasonOf(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return Reason::kAccess;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Reason::kNoSpace;
    case ERROR_FILE_TOO_LARGE:
        return Reason::kTooBig;
    case ERROR_WRITE_PROTECT:
        return Reason::kReadOnly;
    case kDirectoryNotSupported:
        return Reason::kIsFolder;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return Reason::kMissing;
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
        return Reason::kBusy;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Reason::kSharing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Reason::kExists;
    case ERROR_FILENAME_EXCED_RANGE:
        return Reason::kNameTooLong;
    default:
        return Reason::kOther;
    }
}

} // namespace

std::string PathText(const NativePath &path)
{
    // WideCharToMultiByte puts U+FFFD in place of an unpaired surrogate instead of failing.
    const std::wstring &wide = path.native();
    if (wide.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

namespace {

[[noreturn]] void Fail(const char *call, const NativePath &path = {})
{
    ThrowSystemError(call, path, static_cast<int>(GetLastError()));
}

HANDLE Win(FileSystem::Handle file)
{
    return reinterpret_cast<HANDLE>(file);
}

bool IsFolder(const NativePath &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION &st)
{
    FileInfo info;
    info.device = st.dwVolumeSerialNumber;
    info.inode = (std::uint64_t(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
    info.size = static_cast<std::int64_t>((std::uint64_t(st.nFileSizeHigh) << 32) | st.nFileSizeLow);
    const std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t(st.ftLastWriteTime.dwHighDateTime) << 32) |
                                                         st.ftLastWriteTime.dwLowDateTime);
    info.modifiedNs = (ticks - kUnixEpochInFileTime) * 100;
    info.permissions = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    info.isFolder = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.isFile = !info.isFolder && !(st.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    return info;
}

// The state of what `path` names, opened for its attributes only, which no sharing mode refuses
// (a folder needs backup semantics to be opened at all); nothing when nothing is there.
std::optional<FileInfo> StatByName(const NativePath &path, DWORD flags)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
            return std::nullopt;
        ThrowSystemError("open", path, static_cast<int>(code));
    }
    BY_HANDLE_FILE_INFORMATION st{};
    const bool ok = GetFileInformationByHandle(file, &st);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok)
        ThrowSystemError("GetFileInformationByHandle", path, static_cast<int>(code));
    FileInfo info = InfoOf(st);
    info.isLink = (flags & FILE_FLAG_OPEN_REPARSE_POINT) && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return info;
}

class Win32Files final : public FileSystem {
public:
    Handle Open(const NativePath &path, Mode mode, std::uint32_t) override
    {
        // A handle for writing also reads attributes: GetFileInformationByHandle (Stat) needs it.
        // Sharing modes govern data access only, so this refuses no other program's open.
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        switch (mode) {
        case Mode::kRead:
            break;
        case Mode::kWrite:
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            break;
        case Mode::kCreateNew:
            // CREATE_NEW fails when the name exists, and never follows a link in its place.
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            disposition = CREATE_NEW;
            break;
        }
        // Read, write and delete sharing: a game that keeps its save open neither blocks the
        // editor nor is blocked by it, and the backup's rename still works while the file is open.
        const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return reinterpret_cast<Handle>(file);
        const DWORD code = GetLastError();
        // A folder cannot be opened as a file: Windows says only "access denied".
        if (code == ERROR_ACCESS_DENIED && IsFolder(path))
            throw FileError("open " + PathText(path) + ": is a folder", Reason::kIsFolder, static_cast<int>(code));
        ThrowSystemError("open", path, static_cast<int>(code));
    }

    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        DWORD done = 0;
        if (ReadFile(Win(file), into, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, nullptr))
            return done;
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return 0;
        ThrowSystemError("read", {}, static_cast<int>(code));
    }

    FileInfo Stat(Handle file) override
    {
        BY_HANDLE_FILE_INFORMATION st{};
        if (!GetFileInformationByHandle(Win(file), &st))
            Fail("GetFileInformationByHandle");
        return InfoOf(st);
    }

    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD done = 0;
        if (!WriteFile(Win(file), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, &at))
            Fail("write");
        if (done == 0)
            ThrowSystemError("write", {}, ERROR_WRITE_FAULT);
        return done;
    }

    void Reserve(Handle file, std::int64_t length) override
    {
        // Only a file on a disk takes clusters; a device is written as it is.
        if (GetFileType(Win(file)) != FILE_TYPE_DISK)
            return;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(Win(file), &size))
            Fail("GetFileSizeEx");
        // Clusters for the whole length, keeping the end of the file where it is: a full disk then
        // refuses the save before its first byte is written. An allocation below the end of the
        // file would cut it, so a file that is long enough already is left alone.
        if (length <= size.QuadPart)
            return;
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = length;
        if (SetFileInformationByHandle(Win(file), FileAllocationInfo, &allocation, sizeof allocation))
            return;
        const DWORD code = GetLastError();
        // A file system that cannot reserve is written as it is.
        if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER ||
            code == ERROR_CALL_NOT_IMPLEMENTED)
            return;
        ThrowSystemError("reserve", {}, static_cast<int>(code));
    }

    void Sync(Handle file) override
    {
        // A device without buffers has nothing to wait for.
        if (!FlushFileBuffers(Win(file)) && GetLastError() != ERROR_INVALID_FUNCTION)
            Fail("FlushFileBuffers");
    }

    void Close(Handle file) override
    {
        if (!CloseHandle(Win(file)))
            Fail("CloseHandle");
    }

    void Rename(const NativePath &from, const NativePath &to) override
    {
        // Replaces `to` in one step, and returns only once the rename is on the disk.
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            Fail("rename", to);
    }

    void Remove(const NativePath &path) override
    {
        if (!DeleteFileW(path.c_str()))
            Fail("delete", path);
    }

    void Truncate(Handle file, std::int64_t length) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!SetFileInformationByHandle(Win(file), FileEndOfFileInfo, &end, sizeof end))
            Fail("SetEndOfFile");
    }

    // A new file takes the folder's access rights, as every file made there does; the read-only
    // attribute is never carried over, since the editor only writes files that are writable.
    void Adopt(Handle, const FileInfo &) override {}

    std::optional<FileInfo> StatPath(const NativePath &path) override
    {
        return StatByName(path, FILE_FLAG_BACKUP_SEMANTICS);
    }

    NativePath FinalPath(Handle file) override
    {
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetFinalPathNameByHandleW(Win(file), name.data(), static_cast<DWORD>(name.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0)
                Fail("GetFinalPathNameByHandleW");
            if (n < name.size()) {
                name.resize(n);
                return name;
            }
            name.resize(n + 1);
        }
    }

    std::vector<NativePath> List(const NativePath &folder) override
    {
        WIN32_FIND_DATAW entry{};
        const NativePath pattern = folder / L"*";
        const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            Fail("FindFirstFileW", folder);
        std::vector<NativePath> names;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                names.emplace_back(name);
        } while (FindNextFileW(find, &entry));
        const DWORD code = GetLastError();
        FindClose(find);
        if (code != ERROR_NO_MORE_FILES)
            ThrowSystemError("FindNextFileW", folder, static_cast<int>(code));
        return names;
    }

    std::size_t NameLimit(const NativePath &folder) override
    {
        // The limit of the volume that holds the folder; 255 UTF-16 units where it cannot be told.
        std::wstring root(MAX_PATH + 1, L'\0');
        std::error_code unknown;
        const NativePath full = std::filesystem::absolute(folder, unknown);
        DWORD limit = 0;
        if (!unknown && GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
            GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &limit, nullptr, nullptr, 0) && limit > 0)
            return limit;
        return 255;
    }

    // Windows has no sticky folders: whoever may write the folder may replace its entries.
    void MayReplace(const NativePath &) override {}

    std::optional<FileInfo> StatEntry(const NativePath &path) override
    {
        // The entry itself: a link is opened as the reparse point it is, not followed.
        return StatByName(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    }

    void MakeFolder(const NativePath &path) override
    {
        if (!CreateDirectoryW(path.c_str(), nullptr))
            Fail("CreateDirectoryW", path);
    }

    void RenameNew(const NativePath &from, const NativePath &to) override
    {
        // Without MOVEFILE_REPLACE_EXISTING the rename fails when `to` exists.
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            Fail("rename", to);
    }
};

} // namespace

void ThrowSystemError(const char *call, const NativePath &path, int nativeCode)
{
    std::string what(call);
    if (!path.empty())
        what += " " + PathText(path);
    throw FileError(what + ": " + std::system_category().message(nativeCode) + " (Windows error " +
                        std::to_string(nativeCode) + ")",
                    ReasonOf(static_cast<DWORD>(nativeCode)), nativeCode);
}

// Windows has no populate flag: the pages are committed at once and filled as they are read into.
void *MapPopulated(std::size_t bytes)
{
    void *p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void Unmap(void *p, std::size_t) noexcept
{
    VirtualFree(p, 0, MEM_RELEASE);
}

FileSystem &SystemFiles()
{
    static Win32Files files;
    return files;
}

} // namespace savedata
