#pragma once

// The Win32 calls under the file layer on Windows, one pointer each. They are the system's own;
// a test puts its own in place to see what the layer asks for (the rights of a handle, the form
// of a path), to make a call fail as Windows would where Wine cannot (a full disk at the
// reservation, a failing flush or close, a brief lock), and to give the retries of a briefly
// refused call a clock that only their sleeps advance. Windows only.
#include <windows.h>

namespace quorvel::win32 {

struct Api {
    decltype(&::CreateFileW) CreateFileW = ::CreateFileW;
    decltype(&::ReadFile) ReadFile = ::ReadFile;
    decltype(&::WriteFile) WriteFile = ::WriteFile;
    decltype(&::FlushFileBuffers) FlushFileBuffers = ::FlushFileBuffers;
    decltype(&::CloseHandle) CloseHandle = ::CloseHandle;
    decltype(&::MoveFileExW) MoveFileExW = ::MoveFileExW;
    decltype(&::DeleteFileW) DeleteFileW = ::DeleteFileW;
    decltype(&::GetFileAttributesW) GetFileAttributesW = ::GetFileAttributesW;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle = ::GetFileInformationByHandle;
    decltype(&::SetFileInformationByHandle) SetFileInformationByHandle = ::SetFileInformationByHandle;
    decltype(&::FindFirstFileW) FindFirstFileW = ::FindFirstFileW;
    decltype(&::FindNextFileW) FindNextFileW = ::FindNextFileW;
    decltype(&::FindClose) FindClose = ::FindClose;
    decltype(&::CreateDirectoryW) CreateDirectoryW = ::CreateDirectoryW;
    decltype(&::RemoveDirectoryW) RemoveDirectoryW = ::RemoveDirectoryW;
    decltype(&::GetFileType) GetFileType = ::GetFileType;
    decltype(&::GetFileSizeEx) GetFileSizeEx = ::GetFileSizeEx;
    decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW;
    decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx = ::GetFileInformationByHandleEx;
    decltype(&::GetVolumeInformationByHandleW) GetVolumeInformationByHandleW = ::GetVolumeInformationByHandleW;
    decltype(&::GetVolumePathNameW) GetVolumePathNameW = ::GetVolumePathNameW;
    decltype(&::GetVolumeInformationW) GetVolumeInformationW = ::GetVolumeInformationW;
    decltype(&::GetLogicalDriveStringsW) GetLogicalDriveStringsW = ::GetLogicalDriveStringsW;
    decltype(&::GetTickCount64) GetTickCount64 = ::GetTickCount64;
    decltype(&::Sleep) Sleep = ::Sleep;
    decltype(&::ReOpenFile) ReOpenFile = ::ReOpenFile;
    decltype(&::LockFileEx) LockFileEx = ::LockFileEx;
    decltype(&::UnlockFileEx) UnlockFileEx = ::UnlockFileEx;
};

/// The calls in use.
Api &Calls();

} // namespace quorvel::win32
