/*
 * Turns a file on disk into a Snapshot: it is opened, its state is checked, and its content is
 * hashed piece by piece without being kept here. The state is taken before the first byte is read.
 */
#include "snapshot.h"

#include "file_steps.h"

namespace quorvel {

namespace {
using Mode = FileSystem::Mode;
} // namespace

FileInfo CheckedState(FileSystem &files, const OpenFile &file, const NativePath &path, const FileCheck &check)
{
    const FileInfo info = StatOfFile(files, file, path);
    if (check)
        check(file.get(), info);
    // Too large by its size already: refused before a byte is read, with the size it has.
    if (info.size > kMaxImageSize)
        throw Failure::TooLarge(info.size, Step::kRead);
    return info;
}

Snapshot ReadSnapshot(const Place &path, const FileCheck &check)
{
    try {
        FileSystem &files = Files();
        OpenFile file(path, Mode::kRead);
        Snapshot snapshot;
        snapshot.info = CheckedState(files, file, path.Path(), check);
        ContentHash hash;
        const PiecesRead read =
            ReadPieces(files, file.get(), kChunk, kMaxImageSize,
                       [&hash](const std::uint8_t *data, std::size_t size) { hash.Add(data, size); });
        // The earlier check saw only the size at that moment; a file that passed at 268435456
        // bytes, the limit itself, can still grow while it is read.
        if (read.beyondLimit)
            throw Failure::TooLarge(read.size, Step::kRead);
        // Closed inside the try, so that a failed close also leaves as a Failure at Step::kRead
        // and no snapshot is returned.
        file.Close();
        snapshot.hash = hash.Value();
        return snapshot;
    } catch (...) {
        RethrowAt(Step::kRead);
    }
}

} // namespace quorvel
