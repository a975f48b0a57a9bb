/*
 * Swaps the entries of the table that quorvel::win32::Calls() returns for hooks, and puts the
 * saved table back when the Seam is destroyed. The hooks are plain functions, so they reach the
 * live Seam and the saved calls through the state below. A typical hook logs its arguments, asks a
 * callback whether to fail, and otherwise passes the call on, with the path translated for links
 * and redirects where it opens, moves or looks up a name. An open also stores its request under
 * the new handle, from which later calls on that handle learn the path as asked for. One Seam may
 * live at a time: a second would save the first one's hooks as the system's calls.
 */
#include "win32_seam.h"

#include <map>
#include <set>

#include <windows.h>

#include "win32_api.h"

namespace win32_seam {

namespace {

// Used by the hooks without a null check: it is set before the first hook enters the table and
// cleared after the table is restored.
Seam *g_seam = nullptr;
// Hooks go on through this copy, because a call through the live table would come back to the hook
// itself.
quorvel::win32::Api g_system;         // the calls in place before the seam
std::map<HANDLE, Open> g_open;         // how each handle was opened
std::set<HANDLE> g_entries;            // the handles opened at a link's own entry
ULONGLONG g_clock = 0;

// Logs a path argument exactly as the call gave it and returns a copy. A null pointer is logged as
// an empty string, since a std::wstring cannot be built from null.
std::wstring Given(LPCWSTR path)
{
    std::wstring given = path ? path : L"";
    g_seam->paths.push_back(given);
    return given;
}

std::wstring Redirected(const std::wstring &given)
{
    return g_seam->redirect ? g_seam->redirect(given) : given;
}

std::optional<Link> LinkAt(const std::wstring &given)
{
    return g_seam->link ? g_seam->link(given) : std::nullopt;
}

// The path the system is given for a path a call names: a link's entry, or its target when the
// call follows links; any other path as `redirect` makes it.
std::wstring Reached(const std::wstring &given, bool follow)
{
    if (const std::optional<Link> link = LinkAt(given))
        return follow ? link->target : link->entry;
    return Redirected(given);
}

// Turns a callback's answer into the thread's last error; the hook then returns its own failure
// value. The test is for presence, not value, so a Failure holding 0 still fails the call.
bool Fails(const Failure &failure)
{
    if (!failure)
        return false;
    SetLastError(*failure);
    return true;
}

// A handle that did not come from CreateFileHook, or is already closed, yields a default Open with
// an empty path; the callbacks are still asked about it.
Open OpenedBy(HANDLE file)
{
    const auto found = g_open.find(file);
    return found == g_open.end() ? Open{} : found->second;
}

HANDLE WINAPI CreateFileHook(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE model)
{
    const std::wstring given = Given(name);
    const Open open{given, access, share, disposition, flags};
    // Logged before the failure check, so refused opens are counted too.
    g_seam->opens.push_back(open);
    if (g_seam->failOpen && Fails(g_seam->failOpen(open)))
        return INVALID_HANDLE_VALUE;
    const bool follow = !(flags & FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file =
        g_system.CreateFileW(Reached(given, follow).c_str(), access, share, security, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE) {
        g_open[file] = open;
        // This asks the link callback a second time for the same open (Reached asked first), so it
        // must answer alike for the same path.
        if (!follow && LinkAt(given))
            g_entries.insert(file);
    }
    return file;
}

BOOL WINAPI ReadFileHook(HANDLE file, LPVOID into, DWORD size, LPDWORD done, LPOVERLAPPED at)
{
    // On a refusal the buffer and the byte count are left untouched.
    if (g_seam->failRead && Fails(g_seam->failRead(OpenedBy(file))))
        return FALSE;
    return g_system.ReadFile(file, into, size, done, at);
}

BOOL WINAPI WriteFileHook(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at)
{
    const Open open = OpenedBy(file);
    // One entry for each call, not for each file, refused writes included.
    g_seam->writes.push_back(open.path);
    if (g_seam->failWrite && Fails(g_seam->failWrite(open)))
        return FALSE;
    return g_system.WriteFile(file, data, size, done, at);
}

BOOL WINAPI FlushHook(HANDLE file)
{
    if (g_seam->failFlush && Fails(g_seam->failFlush(OpenedBy(file))))
        return FALSE;
    return g_system.FlushFileBuffers(file);
}

BOOL WINAPI CloseHook(HANDLE file)
{
    // Looked up before the entry is erased, because failClose is asked only after the handle is
    // gone.
    const Open open = OpenedBy(file);
    // Forgotten before the real close, after which the system may give the same value to another
    // open.
    g_open.erase(file);
    g_entries.erase(file);
    const BOOL closed = g_system.CloseHandle(file);
    // Asked after the system's close, so that the close cannot overwrite the error set here.
    if (g_seam->failClose && Fails(g_seam->failClose(open)))
        return FALSE;
    return closed;
}

BOOL WINAPI MoveHook(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    const std::wstring source = Given(from);
    const std::wstring target = Given(to);
    g_seam->moves.push_back({source, target, flags});
    if (g_seam->failMove && Fails(g_seam->failMove(source, target)))
        return FALSE;
    // Neither end follows a link, so renaming a link moves its entry and leaves the target alone.
    return g_system.MoveFileExW(Reached(source, false).c_str(), Reached(target, false).c_str(), flags);
}

BOOL WINAPI DeleteHook(LPCWSTR path)
{
    return g_system.DeleteFileW(Reached(Given(path), false).c_str());
}

DWORD WINAPI AttributesHook(LPCWSTR path)
{
    const std::wstring given = Given(path);
    if (g_seam->failAttributes && Fails(g_seam->failAttributes(given)))
        return INVALID_FILE_ATTRIBUTES;
    // An answer from here skips the system and is returned as it stands: a link's reparse bit is
    // not added to it.
    if (g_seam->attributes)
        if (const std::optional<std::uint32_t> own = g_seam->attributes(given)) {
            // No system call sets the last error on this route, so one left by an earlier call is
            // cleared.
            SetLastError(ERROR_SUCCESS);
            return *own;
        }
    const DWORD attributes = g_system.GetFileAttributesW(Reached(given, false).c_str());
    // The bit joins the entry's own attributes: a folder entry with 0x10 is reported as 0x410.
    if (attributes != INVALID_FILE_ATTRIBUTES && LinkAt(given))
        return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

BOOL WINAPI GetInformationHook(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!g_system.GetFileInformationByHandle(file, information))
        return FALSE;
    // The system sees an ordinary file or folder behind a link's entry, so the bit is added from
    // what the open recorded.
    if (g_entries.count(file))
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    const Open open = OpenedBy(file);
    // Replaces the whole value, including a reparse bit added just above.
    if (g_seam->handleAttributes)
        if (const std::optional<std::uint32_t> own = g_seam->handleAttributes(open))
            information->dwFileAttributes = *own;
    if (g_seam->identity) {
        // The callback starts from the system's values, so a field it leaves alone keeps the real
        // one.
        Identity identity{information->dwVolumeSerialNumber, information->nFileIndexHigh, information->nFileIndexLow};
        g_seam->identity(open, identity);
        information->dwVolumeSerialNumber = identity.serial;
        information->nFileIndexHigh = identity.indexHigh;
        information->nFileIndexLow = identity.indexLow;
    }
    return TRUE;
}

BOOL WINAPI SetInformationHook(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    if (kind != FileAllocationInfo) {
        if (g_seam->failInformation && Fails(g_seam->failInformation(static_cast<int>(kind), OpenedBy(file))))
            return FALSE;
        return g_system.SetFileInformationByHandle(file, kind, information, size);
    }
    const std::int64_t wanted = static_cast<const FILE_ALLOCATION_INFO *>(information)->AllocationSize.QuadPart;
    LARGE_INTEGER length{};
    // Asks the system directly, not through the table, so this query is neither logged in `calls`
    // nor refused by failCall.
    GetFileSizeEx(file, &length);
    const std::wstring path = OpenedBy(file).path;
    // Logged before a refusal and before any cut, so the length is the one the file had when
    // asked.
    g_seam->allocations.push_back({path, wanted, length.QuadPart});
    if (g_seam->failAllocate && Fails(g_seam->failAllocate(path, wanted)))
        return FALSE;
    // As NTFS: the clusters past the allocation are given up, and with them the file's end.
    if (wanted < length.QuadPart) {
        // A 100-byte file given an allocation of 40 gets its end set to 40.
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = wanted;
        return g_system.SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
    }
    // An equal or larger allocation succeeds with nothing done: a 100-byte file asked for 4096
    // stays at 100 bytes and no space is taken.
    return TRUE;
}

// The whole pattern, wildcard included, is what `link` and `redirect` are asked about.
HANDLE WINAPI FindFirstHook(LPCWSTR pattern, LPWIN32_FIND_DATAW entry)
{
    return g_system.FindFirstFileW(Reached(Given(pattern), false).c_str(), entry);
}

// Records a call that `failCall` governs; true, with the error set, when it is to fail.
bool Refused(const char *call)
{
    // Logged before the callback is asked, so refused calls appear in the list as well.
    g_seam->calls.emplace_back(call);
    return g_seam->failCall && Fails(g_seam->failCall(call));
}

BOOL WINAPI FindNextHook(HANDLE find, LPWIN32_FIND_DATAW entry)
{
    return Refused("FindNextFileW") ? FALSE : g_system.FindNextFileW(find, entry);
}

BOOL WINAPI FindCloseHook(HANDLE find)
{
    // The search is closed either way, as CloseHandle closes a handle that it reports failing for.
    const BOOL closed = g_system.FindClose(find);
    return Refused("FindClose") ? FALSE : closed;
}

BOOL WINAPI CreateDirectoryHook(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    // The path is logged even when the call is then refused.
    const std::wstring given = Given(path);
    return Refused("CreateDirectoryW") ? FALSE : g_system.CreateDirectoryW(Reached(given, false).c_str(), security);
}

BOOL WINAPI RemoveDirectoryHook(LPCWSTR path)
{
    const std::wstring given = Given(path);
    return Refused("RemoveDirectoryW") ? FALSE : g_system.RemoveDirectoryW(Reached(given, false).c_str());
}

DWORD WINAPI FileTypeHook(HANDLE file)
{
    // FILE_TYPE_UNKNOWN can also be a genuine answer; the last error tells a failure apart from
    // it.
    return Refused("GetFileType") ? FILE_TYPE_UNKNOWN : g_system.GetFileType(file);
}

BOOL WINAPI FileSizeHook(HANDLE file, PLARGE_INTEGER size)
{
    return Refused("GetFileSizeEx") ? FALSE : g_system.GetFileSizeEx(file, size);
}

DWORD WINAPI FinalPathHook(HANDLE file, LPWSTR name, DWORD size, DWORD flags)
{
    // The system names the file it really opened, so after a redirect this gives the redirected
    // path, not the one asked for.
    return Refused("GetFinalPathNameByHandleW") ? 0 : g_system.GetFinalPathNameByHandleW(file, name, size, flags);
}

BOOL WINAPI InformationExHook(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    return Refused("GetFileInformationByHandleEx")
               ? FALSE
               : g_system.GetFileInformationByHandleEx(file, kind, information, size);
}

BOOL WINAPI VolumeByHandleHook(HANDLE file, LPWSTR name, DWORD nameSize, LPDWORD serial, LPDWORD longest, LPDWORD flags,
                               LPWSTR system, DWORD systemSize)
{
    return Refused("GetVolumeInformationByHandleW")
               ? FALSE
               : g_system.GetVolumeInformationByHandleW(file, name, nameSize, serial, longest, flags, system,
                                                        systemSize);
}

BOOL WINAPI VolumePathHook(LPCWSTR path, LPWSTR root, DWORD size)
{
    // The path goes on as given, without link or redirect translation.
    return Refused("GetVolumePathNameW") ? FALSE : g_system.GetVolumePathNameW(path, root, size);
}

BOOL WINAPI VolumeHook(LPCWSTR root, LPWSTR name, DWORD nameSize, LPDWORD serial, LPDWORD longest, LPDWORD flags,
                       LPWSTR system, DWORD systemSize)
{
    return Refused("GetVolumeInformationW")
               ? FALSE
               : g_system.GetVolumeInformationW(root, name, nameSize, serial, longest, flags, system, systemSize);
}

DWORD WINAPI DrivesHook(DWORD size, LPWSTR drives)
{
    return Refused("GetLogicalDriveStringsW") ? 0 : g_system.GetLogicalDriveStringsW(size, drives);
}

ULONGLONG WINAPI ClockHook()
{
    return g_clock;
}

VOID WINAPI SleepHook(DWORD ms)
{
    // Clock and log are updated before the callback runs. With delays of 50 and 100 from a clock
    // at 0, the second callback gets 2 and sees the clock at 150.
    g_clock += ms;
    g_seam->sleeps.push_back(ms);
    if (g_seam->onSleep)
        g_seam->onSleep(static_cast<int>(g_seam->sleeps.size()));
}

} // namespace

Seam::Seam()
{
    quorvel::win32::Api &api = quorvel::win32::Calls();
    // The copy must precede the assignments below, or the hooks would call themselves. Entries not
    // assigned below keep the system's function.
    g_system = api;
    g_seam = this;
    g_clock = 0;
    api.CreateFileW = CreateFileHook;
    api.ReadFile = ReadFileHook;
    api.WriteFile = WriteFileHook;
    api.FlushFileBuffers = FlushHook;
    api.CloseHandle = CloseHook;
    api.MoveFileExW = MoveHook;
    api.DeleteFileW = DeleteHook;
    api.GetFileAttributesW = AttributesHook;
    api.GetFileInformationByHandle = GetInformationHook;
    api.SetFileInformationByHandle = SetInformationHook;
    api.FindFirstFileW = FindFirstHook;
    api.FindNextFileW = FindNextHook;
    api.FindClose = FindCloseHook;
    api.CreateDirectoryW = CreateDirectoryHook;
    api.RemoveDirectoryW = RemoveDirectoryHook;
    api.GetFileType = FileTypeHook;
    api.GetFileSizeEx = FileSizeHook;
    api.GetFinalPathNameByHandleW = FinalPathHook;
    api.GetFileInformationByHandleEx = InformationExHook;
    api.GetVolumeInformationByHandleW = VolumeByHandleHook;
    api.GetVolumePathNameW = VolumePathHook;
    api.GetVolumeInformationW = VolumeHook;
    api.GetLogicalDriveStringsW = DrivesHook;
    api.GetTickCount64 = ClockHook;
    api.Sleep = SleepHook;
}

Seam::~Seam()
{
    // The table goes back first, so no hook can be reached through it once g_seam is null.
    quorvel::win32::Calls() = g_system;
    g_open.clear();
    g_entries.clear();
    g_seam = nullptr;
}

// Adds the logged delays and does not read the clock, so SetClock leaves the result unchanged.
unsigned long long Seam::Slept() const
{
    unsigned long long total = 0;
    for (const unsigned long ms : sleeps)
        total += ms;
    return total;
}

void Seam::SetClock(unsigned long long ms)
{
    g_clock = ms;
}

// "C:\a/b.txt" gives "b.txt"; a path without a separator comes back whole, and one that ends in a
// separator gives an empty name.
std::wstring NameOf(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace win32_seam
