#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_system.h"
#include "image_buffer.h"
#include "snapshot.h"

namespace savedata {

/// An access outside 0 to length - 1 of the image. Nothing was read or written.
class OutOfImage : public std::out_of_range {
public:
    explicit OutOfImage(std::int64_t offset);
    std::int64_t offset() const { return offset_; }

private:
    std::int64_t offset_;
};

/// Whether StoreImage waits until the bytes are on the disk. The editor always does; the other
/// choice exists to measure what the flush costs.
enum class Sync { kFlush, kNone };

/// What StoreImage does with bytes of the file beyond the image: the usual save keeps them (the
/// file is the one read, of the image's length); a save that replaces what another program left
/// cuts them off, so that the file holds exactly the image.
enum class Tail { kKeep, kCut };

/// The whole save file as bytes: byte k of the image is byte k of the file.
class SaveImage {
public:
    /// Empties the image, then reads the whole file at path into it, exactly its length, and
    /// gives the snapshot of what was read. Throws FileError (FileTooLarge for a file above
    /// kMaxImageSize, before allocating) or std::bad_alloc; the image is empty after a failure.
    /// `check` runs once the file is open, before it is read.
    Snapshot LoadImage(const NativePath &path, const FileCheck &check = {});

    /// Writes the whole image over the existing file at path from its first byte, without
    /// truncating it or creating it, and flushes it to the disk. Bytes of the file beyond the
    /// image's length stay. With `expected`, a file that is no longer in that state is left alone
    /// (FileChanged). Space for the whole image is reserved first, so a full disk or the
    /// file-size limit refuses the write before any byte changes; a FileError after that has
    /// fileTouched() set. With Tail::kCut, bytes beyond the image are cut off once the write is
    /// flushed. Gives the file's state after the write (its hash covers the image; bytes beyond
    /// it, if any, are not read).
    FileInfo StoreImage(const NativePath &path, const FileInfo *expected = nullptr, Sync sync = Sync::kFlush,
                        Tail tail = Tail::kKeep) const;

    /// Writes the whole image as a new file in place of whatever entry `path` is now (a link
    /// included, whose target is never touched): a temporary file beside it named from
    /// `temporaryStem`, flushed, given the permission bits and owner of `like` (where given),
    /// then renamed over the entry. Gives the new file's state. Throws FileError; the entry is as
    /// it was then.
    FileInfo WriteNewFile(const NativePath &path, const NativePath &temporaryStem, const FileInfo *like,
                          Sync sync = Sync::kFlush) const;

    /// The snapshot of the file after StoreImage gave `written`: from the image alone when the
    /// file is exactly the image, else read back.
    Snapshot SnapshotAfterStore(const NativePath &path, const FileInfo &written) const;

    void Erase();
    bool HasData() const { return !bytes_.empty(); }
    std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }

    /// True when the `width` bytes from offset on all lie inside the image.
    bool Contains(std::int64_t offset, std::int64_t width = 1) const;

    /// Bounds-checked byte access; throws OutOfImage and changes nothing.
    std::uint8_t ReadByte(std::int64_t offset) const;
    void WriteByte(std::int64_t offset, std::uint8_t value);

    const ImageBytes &Bytes() const { return bytes_; }
    void Assign(const std::vector<std::uint8_t> &bytes) { bytes_.assign(bytes.begin(), bytes.end()); }
    void Swap(SaveImage &other) noexcept { bytes_.swap(other.bytes_); }

private:
    ImageBytes bytes_;
};

/// Offset of the record shown by player row `row` (0 to 3): 276 + 648 * row. Row -1 (none
/// selected) gives -372, which lies outside every image.
constexpr std::int64_t RecordOffset(int row);

} // namespace savedata

#include "layout.h"

constexpr std::int64_t savedata::RecordOffset(int row)
{
    return layout::kFirstRecord + layout::kRecordStride * row;
}
