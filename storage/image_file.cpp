#include "image_file.h"

#include <optional>

#include "file_steps.h"

namespace savedata {

namespace {

using Mode = FileSystem::Mode;

// The pages of a large image: the system's, populated at once.
class SystemPages final : public PageSource {
public:
    void *Map(std::size_t bytes) override { return MapPages(bytes); }
    void Unmap(void *p, std::size_t bytes) noexcept override { UnmapPages(p, bytes); }
};

SystemPages g_pages;

// Reads the whole of `file` into `bytes`, made as long as the file was when it was opened, to the
// end of the file: a file that changes while it is read still gives exactly the bytes read. No
// more than kMaxImageSize.
void ReadToEnd(FileSystem &files, FileSystem::Handle file, ImageBytes &bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = files.Read(file, bytes.data() + done, bytes.size() - done);
        if (n == 0) {
            bytes.resize(done);
            return;
        }
        done += n;
    }
    // The file may have grown while it was read: the rest comes in large pieces.
    const std::int64_t read = static_cast<std::int64_t>(bytes.size());
    const PiecesRead rest = ReadPieces(
        files, file, std::size_t(64) << 10, kMaxImageSize - read,
        [&bytes](const std::uint8_t *data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
    if (rest.beyondLimit)
        throw Failure::TooLarge(read + rest.size, Step::kRead);
}

} // namespace

Snapshot ReadImageFile(const NativePath &path, SaveImage &image, const FileCheck &check)
{
    image.Erase();
    try {
        FileSystem &files = Files();
        OpenFile file(path, Mode::kRead);
        Snapshot snapshot;
        snapshot.info = CheckedState(files, file, path, check);

        // One buffer of exactly the file's length.
        ImageBytes bytes(snapshot.info.size > 0 ? static_cast<std::size_t>(snapshot.info.size) : 0,
                         ImageAllocator<std::uint8_t>(&g_pages));
        ReadToEnd(files, file.get(), bytes);
        file.Close();
        ContentHash hash;
        hash.Add(bytes.data(), bytes.size());
        snapshot.hash = hash.Value();
        image.Take(std::move(bytes));
        return snapshot;
    } catch (...) {
        RethrowAt(Step::kRead);
    }
}

FileInfo WriteImageInPlace(const SaveImage &image, const NativePath &path, const FileInfo *expected, Sync sync,
                           Tail tail)
{
    FileSystem &files = Files();
    std::optional<OpenFile> file;
    FileInfo before;
    try {
        file.emplace(path, Mode::kWrite);
        before = files.Stat(file->get());
        if (expected && !before.SameState(*expected))
            throw Failure(Cause::kChanged, Step::kWriteBefore, "changed since it was checked: " + PathText(path));
        files.Reserve(file->get(), image.Size());
    } catch (...) {
        RethrowAt(Step::kWriteBefore);
    }
    try {
        WriteAll(files, file->get(), image.Bytes().data(), image.Bytes().size());
        if (sync == Sync::kFlush)
            files.Sync(file->get());
        // The tail goes only once the image is on the disk: a stop before this leaves the whole
        // image followed by the other program's tail, never a cut file without the image.
        if (tail == Tail::kCut && before.size > image.Size()) {
            files.Truncate(file->get(), image.Size());
            if (sync == Sync::kFlush)
                files.Sync(file->get());
        }
        const FileInfo after = files.Stat(file->get());
        file->Close();
        return after;
    } catch (...) {
        RethrowAt(Step::kWriteTouched);
    }
}

FileInfo WriteImageAsNewFile(const SaveImage &image, const NativePath &path, const NativePath &temporaryStem,
                             const FileInfo *like, Sync sync)
{
    try {
        NewFile out(temporaryStem, like ? like->permissions & 0777 : 0666);
        out.Reserve(image.Size());
        out.Write(image.Bytes().data(), image.Bytes().size(), 0);
        const FileInfo written = out.Finish(sync, like);
        out.Rename(path, Replace::kAny);
        return written;
    } catch (...) {
        RethrowAt(Step::kReplace);
    }
}

Snapshot SnapshotAfterWrite(const SaveImage &image, const NativePath &path, const FileInfo &written)
{
    if (written.size != image.Size())
        return ReadSnapshot(path);
    ContentHash hash;
    hash.Add(image.Bytes().data(), image.Bytes().size());
    return {written, hash.Value()};
}

} // namespace savedata
