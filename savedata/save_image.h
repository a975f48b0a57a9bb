#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_buffer.h"

namespace savedata {

/// An access outside 0 to length - 1 of the image. Nothing was read or written.
class OutOfImage : public std::out_of_range {
public:
    explicit OutOfImage(std::int64_t offset);
    std::int64_t offset() const { return offset_; }

private:
    std::int64_t offset_;
};

/// A failure of the file system while loading, storing or backing up; errorCode() is the errno
/// value, what() names the call and the path.
class FileError : public std::runtime_error {
public:
    FileError(const std::string &what, int errorCode);
    int errorCode() const { return errorCode_; }

private:
    int errorCode_;
};

/// Whether StoreImage waits until the bytes are on the disk. The editor always does; the other
/// choice exists to measure what the flush costs.
enum class Sync { kFlush, kNone };

/// The whole save file as bytes: byte k of the image is byte k of the file.
class SaveImage {
public:
    /// Empties the image, then reads the whole file at path into it, exactly its length.
    /// Throws FileError; the image is empty after a failure.
    void LoadImage(const std::string &path);

    /// Writes the whole image over the existing file at path from its first byte, without
    /// truncating it or creating it, and flushes it to the disk (fsync). Bytes of the file beyond
    /// the image's length stay. Throws FileError; a write the process's file-size limit cannot
    /// take is refused before any byte is written.
    void StoreImage(const std::string &path, Sync sync = Sync::kFlush) const;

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

/// Copies the file at `from` to `to` (replacing it) through a temporary file beside `to` that is
/// flushed and renamed, so `to` is either the old file or a complete copy. Throws FileError.
void CopyFile(const std::string &from, const std::string &to);

} // namespace savedata

#include "layout.h"

constexpr std::int64_t savedata::RecordOffset(int row)
{
    return layout::kFirstRecord + layout::kRecordStride * row;
}
