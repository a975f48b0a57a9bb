#pragma once

// The Win32 calls under the file layer, for the Windows tests: each call can be watched (what it
// was asked: the paths, the rights and flags of an open, the flags of a rename), made to fail with
// an error code, answered per call (attributes, a file's identity, a link as Windows has one), or
// given a behaviour of Windows that Wine lacks, and the retries of a briefly refused call get a
// clock that only their sleeps advance (no test waits). Installed for the lifetime of the object;
// every call it does not change goes on to the system.
#ifdef _WIN32

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32_seam {

/// An error code (GetLastError) that a hook makes its call fail with; nothing lets it through.
using Failure = std::optional<unsigned long>;

/// One CreateFileW as the file layer asked for it.
struct Open {
    std::wstring path; ///< as given to the call
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    std::uint32_t disposition = 0;
    std::uint32_t flags = 0;
};

/// One MoveFileExW as the file layer asked for it.
struct Move {
    std::wstring from, to; ///< as given to the call
    std::uint32_t flags = 0;
};

/// A link as Windows has one, which Wine 8 cannot make: `entry` is a file or folder that stands
/// for the link's own entry, `target` what the link leads to (both paths the system takes).
struct Link {
    std::wstring entry;
    std::wstring target;
};

/// What GetFileInformationByHandle tells of a file's identity.
struct Identity {
    std::uint32_t serial = 0; ///< the volume's serial number
    std::uint32_t indexHigh = 0, indexLow = 0;
};

class Seam {
public:
    Seam();
    ~Seam();
    Seam(const Seam &) = delete;
    Seam &operator=(const Seam &) = delete;

    /// Before each CreateFileW, with the path as given.
    std::function<Failure(const Open &)> failOpen;
    /// Before each ReadFile, WriteFile, FlushFileBuffers and CloseHandle, with the open that made
    /// the handle; a failing close still closes the handle, as Windows does.
    std::function<Failure(const Open &file)> failRead, failWrite, failFlush, failClose;
    /// Before each MoveFileExW.
    std::function<Failure(const std::wstring &from, const std::wstring &to)> failMove;
    /// The reservation (SetFileInformationByHandle with FileAllocationInfo), which Wine does not
    /// implement, done as NTFS does it: an allocation below the end of the file cuts the file
    /// there, a larger one reserves clusters; this hook can make it fail (a full disk).
    std::function<Failure(const std::wstring &file, std::int64_t size)> failAllocate;
    /// Before each SetFileInformationByHandle but the reservation, with its kind (the
    /// FILE_INFO_BY_HANDLE_CLASS: 0 basic, 4 disposition, 6 end of file) and the open that made
    /// the handle.
    std::function<Failure(int kind, const Open &file)> failInformation;
    /// The path the system is given for a path a call names (a link's target, a spelling Wine
    /// does not know); for CreateFileW, MoveFileExW, DeleteFileW, FindFirstFileW,
    /// CreateDirectoryW, RemoveDirectoryW and, unless `attributes` answers, GetFileAttributesW.
    std::function<std::wstring(const std::wstring &)> redirect;
    /// The link at a path as given, if one is to be there. Windows never follows a link for
    /// DeleteFileW, RemoveDirectoryW, MoveFileExW, FindFirstFileW and GetFileAttributesW, nor for
    /// a CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT: those reach the link's entry, whose
    /// attributes, by name and by handle, carry FILE_ATTRIBUTE_REPARSE_POINT besides its own. Any
    /// other CreateFileW reaches the target. Before `redirect`, which then sees no link's path.
    std::function<std::optional<Link>(const std::wstring &)> link;
    /// Before each GetFileAttributesW, with the path as given.
    std::function<Failure(const std::wstring &)> failAttributes;
    /// The attributes GetFileAttributesW reports for a path as given; nothing: the system's.
    std::function<std::optional<std::uint32_t>(const std::wstring &)> attributes;
    /// The attributes GetFileInformationByHandle reports for a handle, with the open that made
    /// it; nothing: the system's.
    std::function<std::optional<std::uint32_t>(const Open &)> handleAttributes;
    /// The identity GetFileInformationByHandle reports for a handle, with the open that made it:
    /// changed in place from the system's.
    std::function<void(const Open &, Identity &)> identity;
    /// Before each call that no hook above governs (FindNextFileW, FindClose, CreateDirectoryW,
    /// RemoveDirectoryW, GetFileType, GetFileSizeEx, GetFinalPathNameByHandleW,
    /// GetFileInformationByHandleEx, GetVolumeInformationByHandleW, GetVolumePathNameW,
    /// GetVolumeInformationW, GetLogicalDriveStringsW), with its name.
    std::function<Failure(const std::string &call)> failCall;
    /// At each Sleep of a retry, with its number (from 1), after the clock has moved on.
    std::function<void(int)> onSleep;

    std::vector<Open> opens;                 ///< every CreateFileW, in order
    std::vector<Move> moves;                 ///< every MoveFileExW, in order
    std::vector<std::wstring> paths;         ///< every path a call named, as given, in order
    std::vector<unsigned long> sleeps;       ///< every delay asked for, in ms
    std::vector<std::wstring> writes;        ///< the file of every WriteFile, as opened
    std::vector<std::string> calls;          ///< the name of every call that `failCall` sees, in order
    struct Allocation {
        std::wstring file;
        std::int64_t size = 0;       ///< asked for
        std::int64_t fileSize = 0;   ///< the file's length then
    };
    std::vector<Allocation> allocations;

    /// The sum of `sleeps`.
    unsigned long long Slept() const;
    /// Sets the clock (GetTickCount64, in ms), which starts at 0 and moves on only by the sleeps.
    void SetClock(unsigned long long ms);
};

/// The last name of a path (after its last "\" or "/").
std::wstring NameOf(const std::wstring &path);

} // namespace win32_seam

#endif
