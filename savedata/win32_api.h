#pragma once

// The Win32 calls under the file layer on Windows, one pointer each. They are the system's own;
// a test puts its own in place to see what the layer asks for (the rights of a handle, the form
// of a path), to make a call fail as Windows would where Wine cannot (a full disk at the
// reservation, a failing flush or close, a brief lock), and to give the retries of a briefly
// refused call a clock that only their sleeps advance. Windows only.
#include <windows.h>

namespace savedata::win32 {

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
    decltype(&::RemoveDirectoryW) RemoveDirectoryW = ::RemoveDirectoryW;
    decltype(&::GetTickCount64) GetTickCount64 = ::GetTickCount64;
    decltype(&::Sleep) Sleep = ::Sleep;
};

/// The calls in use.
Api &Calls();

} // namespace savedata::win32
