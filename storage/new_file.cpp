#include "new_file.h"

#include "file_steps.h"

namespace quorvel {

NewFile::NewFile(const Place &stem, std::uint32_t permissions)
    : files_(Files()), temp_(CreateTemporary(stem, permissions, out_))
{
}

NewFile::~NewFile()
{
    out_.reset();
    if (!named_)
        RemoveTemporary(files_, temp_);
}

void NewFile::Reserve(std::int64_t length)
{
    files_.Reserve(out_->get(), length);
}

void NewFile::Write(const std::uint8_t *data, std::size_t size, std::int64_t offset)
{
    WriteAll(files_, out_->get(), data, size, offset);
}

FileInfo NewFile::Finish(Sync sync, const FileInfo *like)
{
    if (sync == Sync::kFlush)
        files_.Sync(out_->get());
    if (like)
        files_.Adopt(out_->get(), *like);
    // Read after Adopt, so that the result reflects it, and while the handle is still open.
    const FileInfo written = files_.Stat(out_->get());
    out_->Close();
    return written;
}

void NewFile::Close()
{
    out_->Close();
}

void NewFile::Rename(const Place &target, Replace replace)
{
    if (replace == Replace::kNever)
        files_.RenameNew(temp_, target);
    else
        files_.Rename(temp_, target);
    named_ = true;
}

void NewFile::RenameOver(const Place &target, const FileInfo &was)
{
    try {
        files_.RenameOver(temp_, target, was);
    } catch (const FileError &error) {
        // With another entry at the target the temporary is as it was, the writer's own; after any
        // other failure, what its name holds is not known to be, and stays.
        if (error.reason() != Reason::kExists)
            named_ = true;
        throw;
    }
    named_ = true;
}

} // namespace quorvel
