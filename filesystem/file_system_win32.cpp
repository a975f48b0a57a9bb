// The file layer on Windows: Win32 handles opened by wide-character path, ReadFile/WriteFile at
// explicit offsets, FlushFileBuffers and MoveFileExW. The C runtime's open/rename/unlink are not
// used: they open in text mode by default, take narrow paths in the ANSI code page, cannot
// rename onto an existing file and report a folder as EACCES.
//
// Every path is handed over in its full form, and in the "\\?\" form from kLongPath characters
// on, so that a save deep in folders with long names is reached like any other (CallPath). Every
// call goes through win32::Calls(), the seam the tests use below the layer.
#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "file_system.h"
#include "win32_api.h"
#include "win32_paths.h"

namespace quorvel {

namespace {

// The most one ReadFile or WriteFile is asked to move (its count is a DWORD).
constexpr std::size_t kMaxTransfer = std::size_t(1) << 30;

// 100-nanosecond intervals from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// The file LockFolder locks in a folder: Windows locks ranges of files, not folders.
constexpr wchar_t kLockName[] = L"quorvel-editor.lock";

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

win32::Api &Api()
{
    return win32::Calls();
}

// A call that another program refuses for a moment (a virus scanner, the search indexer or a
// sync client that opens a file it has just seen written) is tried again after a delay that
// grows from 10 ms to half a second, until 3 seconds have gone by since the first refusal; then
// its error stands. The clock and the sleep are the seam's, so a test sees every delay.
class Patience {
public:
    /// Waits before the next try; false, without waiting, once the time is used up.
    bool Wait()
    {
        const ULONGLONG now = Api().GetTickCount64();
        if (!started_) {
            started_ = true;
            start_ = now;
        }
        const ULONGLONG spent = now - start_;
        if (spent >= kBound)
            return false;
        const DWORD delay = static_cast<DWORD>(std::min<ULONGLONG>(next_, kBound - spent));
        Api().Sleep(delay);
        next_ = std::min<DWORD>(next_ * 2, kLongest);
        return true;
    }

private:
    static constexpr ULONGLONG kBound = 3000;
    static constexpr DWORD kLongest = 500;
    bool started_ = false;
    ULONGLONG start_ = 0;
    DWORD next_ = 10;
};

// Refusals that end by themselves: another program holds the file, or a range of it, for now.
bool Brief(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool IsMissing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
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

// The attributes of the entry at a path in its call form; INVALID_FILE_ATTRIBUTES when unknown.
// The last error is kept, so that a failure can be told about after this look.
DWORD AttributesOf(const NativePath &at)
{
    const DWORD code = GetLastError();
    const DWORD attributes = Api().GetFileAttributesW(at.c_str());
    SetLastError(code);
    return attributes;
}

bool Has(DWORD attributes, DWORD bits)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & bits) != 0;
}

// "Access denied" to a file that is to be written, in words the player can act on: a file with
// the read-only attribute says so as it always has; any other refusal comes from the rights of
// the folder, which only an administrator has (Program Files and the like).
[[noreturn]] void ThrowDenied(const char *call, const NativePath &path, const NativePath &at)
{
    if (Has(AttributesOf(at), FILE_ATTRIBUTE_READONLY))
        ThrowSystemError(call, path, ERROR_ACCESS_DENIED);
    throw FileError(std::string(call) + " " + PathText(path) + ": access denied, the folder needs administrator rights",
                    Reason::kAdminOnly, ERROR_ACCESS_DENIED);
}

// Whether this process may delete the file at `to`, as a rename over it must: asked when the
// rename was refused with "access denied", which a virus scanner or indexer holding the file
// shows too. A handle that is refused for a sharing reason, or not at all, says the rights allow it.
bool MayDelete(const NativePath &to)
{
    const HANDLE probe =
        Api().CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_ACCESS_DENIED;
    Api().CloseHandle(probe);
    return true;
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
    const HANDLE file = Api().CreateFileW(win32::CallPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (IsMissing(code))
            return std::nullopt;
        ThrowSystemError("open", path, static_cast<int>(code));
    }
    BY_HANDLE_FILE_INFORMATION st{};
    const bool ok = Api().GetFileInformationByHandle(file, &st);
    const DWORD code = GetLastError();
    Api().CloseHandle(file);
    if (!ok)
        ThrowSystemError("GetFileInformationByHandle", path, static_cast<int>(code));
    FileInfo info = InfoOf(st);
    info.isLink = (flags & FILE_FLAG_OPEN_REPARSE_POINT) && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return info;
}

// The path of a place: a name in a held folder must be a bare name (no folder part, no drive,
// no stream), which the held folder's path is joined with.
NativePath PathOf(const Place &place)
{
    if (place.InFolder() && !IsBareName(place.Name()))
        throw FileError(PathText(place.Path()) + ": not a bare name in the held folder", Reason::kOther,
                        ERROR_INVALID_NAME);
    return place.Path();
}

// The path of a folder's place: the held folder itself too.
NativePath FolderPathOf(const Place &place)
{
    return place.InFolder() && place.Name().empty() ? place.Path() : PathOf(place);
}

class Win32Files final : public FileSystem {
public:
    Handle Open(const Place &pathAt, Mode mode, std::uint32_t permissions) override
    {
        const NativePath path = PathOf(pathAt);
        const NativePath at = win32::CallPath(path);
        // A handle for writing also reads attributes: GetFileInformationByHandle (Stat) needs it.
        // Sharing modes govern data access only, so this refuses no other program's open.
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        switch (mode) {
        case Mode::kRead:
            break;
        case Mode::kWrite:
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            break;
        case Mode::kReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        case Mode::kCreateNew:
            // CREATE_NEW fails when the name exists, and never follows a link in its place.
            access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            disposition = CREATE_NEW;
            // A file without any write bit is read-only on disk from its start; the handle that
            // creates it writes it all the same.
            if ((permissions & 0222) == 0)
                attributes = FILE_ATTRIBUTE_READONLY;
            break;
        }
        // Read, write and delete sharing: a game that keeps its save open neither blocks the
        // editor nor is blocked by it, and the backup's rename still works while the file is open.
        Patience patience;
        for (;;) {
            const HANDLE file =
                Api().CreateFileW(at.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, attributes, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                return reinterpret_cast<Handle>(file);
            const DWORD code = GetLastError();
            if (Brief(code) && patience.Wait())
                continue;
            if (code == ERROR_ACCESS_DENIED) {
                // A folder cannot be opened as a file: Windows says only "access denied".
                if (Has(AttributesOf(at), FILE_ATTRIBUTE_DIRECTORY))
                    throw FileError("open " + PathText(path) + ": is a folder", Reason::kIsFolder,
                                    static_cast<int>(code));
                if (mode != Mode::kRead)
                    ThrowDenied("open", path, at);
            }
            ThrowSystemError("open", path, static_cast<int>(code));
        }
    }

    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        Patience patience;
        for (;;) {
            DWORD done = 0;
            if (Api().ReadFile(Win(file), into, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, nullptr))
                return done;
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
                return 0;
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("read", {}, static_cast<int>(code));
        }
    }

    FileInfo Stat(Handle file) override
    {
        BY_HANDLE_FILE_INFORMATION st{};
        if (!Api().GetFileInformationByHandle(Win(file), &st))
            Fail("GetFileInformationByHandle");
        return InfoOf(st);
    }

    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        Patience patience;
        for (;;) {
            DWORD done = 0;
            if (Api().WriteFile(Win(file), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, &at)) {
                if (done == 0)
                    ThrowSystemError("write", {}, ERROR_WRITE_FAULT);
                return done;
            }
            const DWORD code = GetLastError();
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("write", {}, static_cast<int>(code));
        }
    }

    void Reserve(Handle file, std::int64_t length) override
    {
        // Only a file on a disk takes clusters; a device is written as it is. FILE_TYPE_UNKNOWN
        // with an error is a failure of the call itself.
        SetLastError(NO_ERROR);
        const DWORD type = Api().GetFileType(Win(file));
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
            Fail("GetFileType");
        if (type != FILE_TYPE_DISK)
            return;
        LARGE_INTEGER size{};
        if (!Api().GetFileSizeEx(Win(file), &size))
            Fail("GetFileSizeEx");
        // Clusters for the whole length, keeping the end of the file where it is: a full disk then
        // refuses the save before its first byte is written. An allocation below the end of the
        // file would cut it, so a file that is long enough already is left alone.
        if (length <= size.QuadPart)
            return;
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = length;
        if (Api().SetFileInformationByHandle(Win(file), FileAllocationInfo, &allocation, sizeof allocation))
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
        Patience patience;
        for (;;) {
            if (Api().FlushFileBuffers(Win(file)))
                return;
            const DWORD code = GetLastError();
            // A device without buffers has nothing to wait for.
            if (code == ERROR_INVALID_FUNCTION)
                return;
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("FlushFileBuffers", {}, static_cast<int>(code));
        }
    }

    void Close(Handle file) override
    {
        if (!Api().CloseHandle(Win(file)))
            Fail("CloseHandle");
    }

    void Rename(const Place &fromAt, const Place &toAt) override
    {
        const NativePath from = PathOf(fromAt);
        const NativePath to = PathOf(toAt);
        const NativePath source = win32::CallPath(from);
        const NativePath target = win32::CallPath(to);
        // Replaces `to` in one step. MOVEFILE_WRITE_THROUGH makes the call wait for the disk only
        // where the move is a copy and a delete (another volume); a rename within the folder is
        // kept on the disk by the folder's flush (SyncFolder).
        Patience patience;
        for (;;) {
            if (Api().MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return;
            const DWORD code = GetLastError();
            if (code == ERROR_ACCESS_DENIED) {
                // What Windows says for a folder in the way, a read-only file, missing rights, and
                // a file that another program holds; only the last goes away by itself.
                const DWORD attributes = AttributesOf(target);
                if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY))
                    throw FileError("rename over " + PathText(to) + ": is a folder", Reason::kIsFolder,
                                    static_cast<int>(code));
                if (Has(attributes, FILE_ATTRIBUTE_READONLY))
                    ThrowSystemError("rename", to, static_cast<int>(code));
                if (!MayDelete(target))
                    ThrowDenied("rename", to, target);
                if (patience.Wait())
                    continue;
                throw FileError("rename " + PathText(to) + ": held by another program", Reason::kSharing,
                                static_cast<int>(code));
            }
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("rename", to, static_cast<int>(code));
        }
    }

    void Remove(const Place &pathAt) override
    {
        const NativePath path = PathOf(pathAt);
        const NativePath at = win32::CallPath(path);
        if (Api().DeleteFileW(at.c_str()))
            return;
        const DWORD code = GetLastError();
        // Windows deletes no file with the read-only attribute, such as a copy the editor keeps
        // read-only: that file's attribute is cleared and the file deleted through one handle, so
        // that both act on the same file.
        if (code != ERROR_ACCESS_DENIED || !RemoveReadOnly(path, at))
            ThrowSystemError("delete", path, static_cast<int>(code));
    }

    void Truncate(Handle file, std::int64_t length) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!Api().SetFileInformationByHandle(Win(file), FileEndOfFileInfo, &end, sizeof end))
            Fail("SetFileInformationByHandle");
    }

    // A new file takes the folder's access rights, as every file made there does; the read-only
    // attribute is never carried over, since the file written in a save's place must stay writable.
    void Adopt(Handle, const FileInfo &) override {}

    std::optional<FileInfo> StatPath(const Place &pathAt) override
    {
        const NativePath path = PathOf(pathAt);
        return StatByName(path, FILE_FLAG_BACKUP_SEMANTICS);
    }

    NativePath FinalPath(Handle file) override
    {
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = Api().GetFinalPathNameByHandleW(Win(file), name.data(), static_cast<DWORD>(name.size()),
                                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0 && GetLastError() == ERROR_MORE_DATA)
                return NameOnItsDrive(file);
            if (n == 0)
                Fail("GetFinalPathNameByHandleW");
            if (n < name.size()) {
                name.resize(n);
                return name;
            }
            name.resize(n + 1);
        }
    }

    std::vector<NativePath> List(const Place &folderAt) override
    {
        const NativePath folder = FolderPathOf(folderAt);
        WIN32_FIND_DATAW entry{};
        const NativePath pattern = win32::CallPath(folder) / L"*";
        const HANDLE find = Api().FindFirstFileW(pattern.c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            Fail("FindFirstFileW", folder);
        std::vector<NativePath> names;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                names.emplace_back(name);
        } while (Api().FindNextFileW(find, &entry));
        const DWORD code = GetLastError();
        // Every name has been read by now; a failing FindClose loses nothing.
        Api().FindClose(find);
        if (code != ERROR_NO_MORE_FILES)
            ThrowSystemError("FindNextFileW", folder, static_cast<int>(code));
        return names;
    }

    std::size_t NameLimit(const Place &folderAt) override
    {
        const NativePath folder = FolderPathOf(folderAt);
        // The limit of the volume that holds the folder; 255 UTF-16 units where it cannot be told.
        std::wstring root(MAX_PATH + 1, L'\0');
        const NativePath full = win32::CallPath(folder);
        DWORD limit = 0;
        if (Api().GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
            Api().GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &limit, nullptr, nullptr, 0) && limit > 0)
            return limit;
        return 255;
    }

    // Windows has no sticky folders: whoever may write the folder may replace its entries.
    void MayReplace(const Place &path) override { PathOf(path); }

    std::optional<FileInfo> StatEntry(const Place &pathAt) override
    {
        const NativePath path = PathOf(pathAt);
        // The entry itself: a link is opened as the reparse point it is, not followed.
        return StatByName(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    }

    void MakeFolder(const Place &pathAt) override
    {
        const NativePath path = PathOf(pathAt);
        if (!Api().CreateDirectoryW(win32::CallPath(path).c_str(), nullptr))
            Fail("CreateDirectoryW", path);
    }

    void RenameNew(const Place &fromAt, const Place &toAt) override
    {
        const NativePath from = PathOf(fromAt);
        const NativePath to = PathOf(toAt);
        const NativePath source = win32::CallPath(from);
        const NativePath target = win32::CallPath(to);
        // Without MOVEFILE_REPLACE_EXISTING the rename fails when `to` exists. A file that another
        // program holds for a moment is waited for, as Rename waits.
        Patience patience;
        for (;;) {
            if (Api().MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
                return;
            const DWORD code = GetLastError();
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("rename", to, static_cast<int>(code));
        }
    }

    bool IsShownFile(const NativePath &path) override
    {
        constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        const NativePath at = win32::CallPath(path);
        // The name's own entry: a hidden or system link hides what it leads to, as a hidden name does.
        const DWORD own = Api().GetFileAttributesW(at.c_str());
        if (own == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (IsMissing(code))
                return false;
            ThrowSystemError("GetFileAttributesW", path, static_cast<int>(code));
        }
        if (own & kHidden)
            return false;
        if (!(own & FILE_ATTRIBUTE_REPARSE_POINT))
            return !(own & kNotAFile);
        // A link: the file it leads to decides, as a load reaches that file; one that leads
        // nowhere shows nothing.
        const HANDLE file =
            Api().CreateFileW(at.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION target{};
        const bool ok = Api().GetFileInformationByHandle(file, &target);
        Api().CloseHandle(file);
        return ok && !(target.dwFileAttributes & (kHidden | kNotAFile));
    }

    Handle HoldFolder(const Place &pathAt, bool noLink) override
    {
        const NativePath path = PathOf(pathAt);
        // Without delete sharing nobody can rename or remove the folder, and so put anything in
        // its place, while the handle is open; creating, renaming and deleting the files in it
        // needs no sharing of the folder's handle. With FILE_FLAG_OPEN_REPARSE_POINT
        // a link (a symbolic link or a junction) is opened as the entry it is, and then refused.
        const NativePath at = win32::CallPath(path.empty() ? NativePath(L".") : path);
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
        Patience patience;
        HANDLE folder = INVALID_HANDLE_VALUE;
        for (;;) {
            folder = Api().CreateFileW(at.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
            if (folder != INVALID_HANDLE_VALUE)
                break;
            const DWORD code = GetLastError();
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("open", path, static_cast<int>(code));
        }
        BY_HANDLE_FILE_INFORMATION st{};
        if (!Api().GetFileInformationByHandle(folder, &st)) {
            const DWORD code = GetLastError();
            Api().CloseHandle(folder);
            ThrowSystemError("GetFileInformationByHandle", path, static_cast<int>(code));
        }
        const bool isFolder = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Wine follows a Unix symbolic link even with FILE_FLAG_OPEN_REPARSE_POINT and shows it as
        // a reparse point only by its name: a link is refused when its name or its handle says so.
        const bool isLink = noLink && ((st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                                       Has(AttributesOf(at), FILE_ATTRIBUTE_REPARSE_POINT));
        if (!isFolder || isLink) {
            Api().CloseHandle(folder);
            throw FileError("hold " + PathText(path) + (isLink ? ": is a link" : ": is not a folder"),
                            Reason::kNotAFolder, ERROR_DIRECTORY);
        }
        return reinterpret_cast<Handle>(folder);
    }

    void ReleaseFolder(Handle folder) noexcept override { Api().CloseHandle(Win(folder)); }

    void RemoveFolder(const Place &pathAt) override
    {
        const NativePath path = PathOf(pathAt);
        // The lock file goes first; one that another editor has open keeps the folder.
        Api().DeleteFileW(win32::CallPath(path / kLockName).c_str());
        if (!Api().RemoveDirectoryW(win32::CallPath(path).c_str()))
            Fail("RemoveDirectoryW", path);
    }

    void SyncFolder(Handle folder) override
    {
        // FlushFileBuffers needs a handle with write access; the held one lists the folder only,
        // so a second handle to the very folder is opened from it (ReOpenFile: no path is followed
        // again), for writing, with backup semantics, as a folder is opened. MoveFileExW's
        // MOVEFILE_WRITE_THROUGH is not enough for a name: it promises only that a move made as a
        // copy and a delete (to another volume) is flushed before the call returns.
        const HANDLE writable =
            Api().ReOpenFile(Win(folder), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS);
        if (writable == INVALID_HANDLE_VALUE)
            Fail("ReOpenFile");
        const BOOL flushed = Api().FlushFileBuffers(writable);
        const DWORD code = GetLastError();
        Api().CloseHandle(writable);
        // A file system without buffers for its folders has nothing to wait for.
        if (!flushed && code != ERROR_INVALID_FUNCTION)
            ThrowSystemError("FlushFileBuffers", {}, static_cast<int>(code));
    }

    std::optional<Handle> LockFolder(const Place &pathAt) override
    {
        const NativePath path = FolderPathOf(pathAt);
        // The lock file itself, made hidden where it is missing; a link at its name is not followed.
        const HANDLE file = OpenWaiting(path / kLockName, GENERIC_READ, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT);
        OVERLAPPED range{};
        if (Api().LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
            return reinterpret_cast<Handle>(file);
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
            return reinterpret_cast<Handle>(file); // a file system that keeps no locks
        Api().CloseHandle(file);
        return std::nullopt;
    }

    void UnlockFolder(Handle lock) noexcept override
    {
        // Unlocked at once: a lock left to the close may outlive it for a while.
        OVERLAPPED range{};
        Api().UnlockFileEx(Win(lock), 0, 1, 0, &range);
        Api().CloseHandle(Win(lock));
    }

    void RenameOver(const Place &fromAt, const Place &toAt, const FileInfo &was) override
    {
        const NativePath from = PathOf(fromAt);
        const NativePath to = PathOf(toAt);
        // The entry at `to` itself, a link not followed: looked at and set aside through one handle,
        // so that no other entry can take its place in between. A read-only file is refused, as a
        // replace refuses it.
        const HANDLE entry = OpenEntry(to, DELETE | FILE_READ_ATTRIBUTES);
        if (entry == INVALID_HANDLE_VALUE)
            return RenameNew(from, to);
        BY_HANDLE_FILE_INFORMATION st{};
        const bool known = Api().GetFileInformationByHandle(entry, &st);
        if (!known || !InfoOf(st).SameFile(was) || (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Api().CloseHandle(entry);
            throw FileError("rename over " + PathText(to) + ": another entry stands there", Reason::kExists,
                            ERROR_FILE_EXISTS);
        }
        if (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            Api().CloseHandle(entry);
            ThrowSystemError("rename", to, ERROR_ACCESS_DENIED);
        }
        const NativePath aside = from.native() + L".old";
        const bool set = RenameHandle(entry, aside);
        const DWORD code = GetLastError();
        Api().CloseHandle(entry);
        if (!set)
            ThrowSystemError("rename", to, static_cast<int>(code));
        try {
            RenameNew(from, to);
        } catch (const FileError &) {
            Api().MoveFileExW(win32::CallPath(aside).c_str(), win32::CallPath(to).c_str(), MOVEFILE_WRITE_THROUGH);
            throw;
        }
        try {
            Remove(aside);
        } catch (const FileError &) {
            // Left aside: clutter only.
        }
    }

private:
    // The file at `path`, opened with `access`, waited for while another program refuses it for
    // a moment.
    static HANDLE OpenWaiting(const NativePath &path, DWORD access, DWORD disposition, DWORD flags)
    {
        const NativePath at = win32::CallPath(path);
        Patience patience;
        for (;;) {
            const HANDLE file =
                Api().CreateFileW(at.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  disposition, flags, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                return file;
            const DWORD code = GetLastError();
            if (Brief(code) && patience.Wait())
                continue;
            ThrowSystemError("open", path, static_cast<int>(code));
        }
    }

    // The entry `path` itself (a link as the link it is) opened with `access`; INVALID_HANDLE_VALUE
    // when nothing is there. Access denied where the file is not read-only comes from the folder's
    // rights.
    static HANDLE OpenEntry(const NativePath &path, DWORD access)
    {
        try {
            return OpenWaiting(path, access, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        } catch (const FileError &error) {
            if (error.reason() == Reason::kMissing)
                return INVALID_HANDLE_VALUE;
            if (error.reason() == Reason::kAccess)
                ThrowDenied("rename", path, win32::CallPath(path));
            throw;
        }
    }

    // Gives the file of `handle` the name `to`, never over another file.
    static bool RenameHandle(HANDLE handle, const NativePath &to)
    {
        const std::wstring name = win32::CallPath(to).native();
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), info->FileName);
        return Api().SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
    }

    // Clears the read-only attribute of the file at `at` (the entry itself, a link not followed)
    // and deletes it; false, with nothing changed, when it is not a read-only file or cannot be
    // opened for it. A delete refused even so puts the attribute back and throws.
    static bool RemoveReadOnly(const NativePath &path, const NativePath &at)
    {
        const HANDLE file =
            Api().CreateFileW(at.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION st{};
        if (!Api().GetFileInformationByHandle(file, &st) || !(st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ||
            (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Api().CloseHandle(file);
            return false;
        }
        // Zero times in FILE_BASIC_INFO leave the times as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = st.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!Api().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
            Api().CloseHandle(file);
            return false;
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (Api().SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
            Api().CloseHandle(file);
            return true;
        }
        const DWORD code = GetLastError();
        basic.FileAttributes = st.dwFileAttributes;
        Api().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
        Api().CloseHandle(file);
        ThrowSystemError("SetFileInformationByHandle", path, static_cast<int>(code));
    }

    // The full name of an open file where GetFinalPathNameByHandleW cannot give it (Wine gives
    // none beyond MAX_PATH): its name within its volume, on the drive whose volume it is.
    static NativePath NameOnItsDrive(Handle file)
    {
        std::vector<std::uint8_t> buffer(sizeof(FILE_NAME_INFO) + 2 * 32768);
        if (!Api().GetFileInformationByHandleEx(Win(file), FileNameInfo, buffer.data(),
                                                static_cast<DWORD>(buffer.size())))
            Fail("GetFileInformationByHandleEx");
        const auto *info = reinterpret_cast<const FILE_NAME_INFO *>(buffer.data());
        const std::wstring within(info->FileName, info->FileNameLength / sizeof(WCHAR));
        DWORD serial = 0;
        if (!Api().GetVolumeInformationByHandleW(Win(file), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            Fail("GetVolumeInformationByHandleW");
        wchar_t drives[4 * 26 + 1] = {};
        const DWORD length = Api().GetLogicalDriveStringsW(static_cast<DWORD>(std::size(drives)), drives);
        if (length == 0)
            Fail("GetLogicalDriveStringsW");
        for (const wchar_t *drive = drives; length < std::size(drives) && *drive; drive += wcslen(drive) + 1) {
            DWORD driveSerial = 0;
            if (Api().GetVolumeInformationW(drive, nullptr, 0, &driveSerial, nullptr, nullptr, nullptr, 0) &&
                driveSerial == serial)
                return L"\\\\?\\" + std::wstring(drive, 2) + within;
        }
        ThrowSystemError("GetFinalPathNameByHandleW", {}, ERROR_MORE_DATA);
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
void *MapPages(std::size_t bytes)
{
    void *p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void UnmapPages(void *p, std::size_t) noexcept
{
    VirtualFree(p, 0, MEM_RELEASE);
}

std::uint32_t ProcessUser()
{
    return 0;
}

FileSystem &SystemFiles()
{
    static Win32Files files;
    return files;
}

} // namespace quorvel
