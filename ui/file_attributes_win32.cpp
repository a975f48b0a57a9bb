#include "file_attributes.h"

#include <windows.h>

bool HasOrdinaryFileAttributes(const savedata::NativePath &path)
{
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // The name's own entry: a hidden or system link hides what it leads to, as a hidden name does.
    const DWORD own = GetFileAttributesW(path.c_str());
    if (own == INVALID_FILE_ATTRIBUTES || (own & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return false;
    if (!(own & FILE_ATTRIBUTE_REPARSE_POINT))
        return !(own & kNotOrdinary);
    // A link: the file it leads to decides, as the file layer reaches that file.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION target{};
    const bool ok = GetFileInformationByHandle(file, &target);
    CloseHandle(file);
    return ok && !(target.dwFileAttributes & kNotOrdinary);
}
