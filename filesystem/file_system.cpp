/*
 * Routes file calls to the FileSystem put in place, or to the platform's own, and ties handles to
 * scopes. A guard binds its layer at construction, so a later SetFiles cannot send its handle
 * elsewhere. That layer must therefore outlive the guard.
 */
#include "file_system.h"

namespace quorvel {

FileError::FileError(const std::string &what, Reason reason, int nativeCode)
    : std::runtime_error(what), reason_(reason), nativeCode_(nativeCode)
{
}

namespace {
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

OpenFile::OpenFile(const Place &path, FileSystem::Mode mode, std::uint32_t permissions)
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
    // Cleared first: the layer releases the file even when its Close throws, and the destructor
    // must not close the same handle twice.
    open_ = false;
    files_.Close(handle_);
}

HeldFolder::HeldFolder(const Place &path, bool noLink)
    : files_(Files()), path_(path.Path()), handle_(files_.HoldFolder(path, noLink))
{
}

bool IsBareName(const NativePath &name)
{
    const NativePath::string_type &text = name.native();
    if (text.empty() || name == NativePath(".") || name == NativePath(".."))
        return false;
#ifdef _WIN32
    // "C:a" has no separator yet names a drive, so the colon counts too.
    return text.find_first_of(L"\\/:") == NativePath::string_type::npos;
#else
    return text.find('/') == NativePath::string_type::npos;
#endif
}

HeldFolder::~HeldFolder()
{
    // Needs no try block, unlike Close: ReleaseFolder is noexcept.
    files_.ReleaseFolder(handle_);
}

} // namespace quorvel
