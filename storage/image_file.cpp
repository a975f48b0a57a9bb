#include "image_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "file_steps.h"

namespace quorvel {

namespace {

using Mode = FileSystem::Mode;

// The pages of a large image: the system's, populated at once.
class SystemPages final : public PageSource {
public:
    void *Map(std::size_t bytes) override { return MapPages(bytes); }
    void Unmap(void *p, std::size_t bytes) noexcept override { UnmapPages(p, bytes); }
};

SystemPages g_pages;

// The piece in which the end of a file is looked for, and the least a buffer grows by.
constexpr std::size_t kPiece = std::size_t(64) << 10;

// The size of a file found beyond the limit, as it is now: at least the `read` bytes that came.
std::int64_t SizeNow(FileSystem &files, FileSystem::Handle file, std::int64_t read) noexcept
{
    try {
        return std::max(read, files.Stat(file).size);
    } catch (const FileError &) {
        return read;
    }
}

// Reads the whole of `file` into `bytes`, made as long as the file was when it was opened, to the
// end of the file: a file that changes while it is read still gives exactly the bytes read. The
// end is looked for with a read into a small piece, so that the buffer of a file that kept its
// length is never grown for nothing. A file that has grown is read on straight into the buffer,
// which grows to twice its length each time (up to the limit), so that each byte is copied about
// once more; more than kMaxImageSize bytes are refused once they have come.
void ReadToEnd(FileSystem &files, FileSystem::Handle file, ImageBytes &bytes)
{
    constexpr auto kLimit = static_cast<std::size_t>(kMaxImageSize);
    std::size_t done = 0;
    for (;;) {
        if (done < bytes.size()) {
            const std::size_t n = files.Read(file, bytes.data() + done, bytes.size() - done);
            if (n == 0)
                break;
            done += n;
            continue;
        }
        std::uint8_t piece[kPiece];
        const std::size_t n = files.Read(file, piece, sizeof piece);
        if (n == 0)
            break;
        if (n > kLimit - done)
            throw Failure::TooLarge(SizeNow(files, file, static_cast<std::int64_t>(done + n)), Step::kRead);
        bytes.resize(std::min(std::max(2 * done, done + kPiece), kLimit));
        std::memcpy(bytes.data() + done, piece, n);
        done += n;
    }
    bytes.resize(done);
    bytes.shrink_to_fit();
}

} // namespace

Snapshot ReadImageFile(const Place &path, SaveImage &image, const FileCheck &check)
{
    image.Erase();
    try {
        FileSystem &files = Files();
        OpenFile file(path, Mode::kRead);
        Snapshot snapshot;
        snapshot.info = CheckedState(files, file, path.Path(), check);

        // One buffer of exactly the file's length.
        ImageBytes bytes(snapshot.info.size > 0 ? static_cast<std::size_t>(snapshot.info.size) : 0, &g_pages);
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

FileInfo WriteImageInPlace(const SaveImage &image, const Place &path, const FileInfo *expected, Sync sync, Tail tail)
{
    FileSystem &files = Files();
    std::optional<OpenFile> file;
    FileInfo before;
    try {
        file.emplace(path, Mode::kWrite);
        before = files.Stat(file->get());
        if (expected && !before.SameState(*expected))
            throw Failure(Cause::kChanged, Step::kWriteBefore,
                          "changed since it was checked: " + PathText(path.Path()));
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

FileInfo WriteImageAsNewFile(const SaveImage &image, const Place &path, const Place &temporaryStem,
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

Snapshot SnapshotAfterWrite(const SaveImage &image, const Place &path, const FileInfo &written)
{
    if (written.size != image.Size())
        return ReadSnapshot(path);
    ContentHash hash;
    hash.Add(image.Bytes().data(), image.Bytes().size());
    return {written, hash.Value()};
}

bool ShownFileAt(const NativePath &path)
{
    try {
        return Files().IsShownFile(path);
    } catch (const FileError &) {
        return true; // not known to be missing
    }
}

} // namespace quorvel
