/*
 * Routes file calls through one replaceable FileSystem; each guard keeps the one it was opened
 * with, so a later SetFiles does not redirect its release.
 */
#include "file_system.h"

namespace savedata {

FileError::FileError(const std::string &what, Reason reason, int nativeCode)
    : std::runtime_error(what), reason_(reason), nativeCode_(nativeCode)
{
}

namespace {
// Not owned: the object must outlive its time here and every guard opened through it.
FileSystem *g_files = nullptr;
} // namespace

FileSystem &Files()
{
    return g_files ? *g_files : SystemFiles();
}

FileSystem *SetFiles(FileSystem *files)
{
    FileSystem *previous = g_files;
    g_files = files;
    return previous;
}

OpenFile::OpenFile(const NativePath &path, FileSystem::Mode mode, std::uint32_t permissions)
    : files_(Files()), handle_(files_.Open(path, mode, permissions))
{
}

OpenFile::~OpenFile()
{
    if (open_) {
        try {
            files_.Close(handle_);
        } catch (const FileError &) {
            // The file is released either way; the error that ended its use is already on its way.
        }
    }
}

void OpenFile::Close()
{
    // Cleared first, so that when the close throws, the destructor does not close the handle
    // again.
    open_ = false;
    files_.Close(handle_);
}

HeldFolder::HeldFolder(const NativePath &path, bool noLink) : files_(Files()), handle_(files_.HoldFolder(path, noLink))
{
}

HeldFolder::~HeldFolder()
{
    // Needs no catch, as ReleaseFolder is noexcept.
    files_.ReleaseFolder(handle_);
}

} // namespace savedata
