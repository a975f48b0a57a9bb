#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "image_buffer.h"

namespace quorvel {

/// An access outside 0 to length - 1 of the image. Nothing was read or written.
class OutOfImage : public std::out_of_range {
public:
    explicit OutOfImage(std::int64_t offset);
    std::int64_t offset() const { return offset_; }

private:
    std::int64_t offset_;
};

/// The whole save file as bytes: byte k of the image is byte k of the file. Only bytes: reading
/// and writing files is storage's (image_file.h).
class SaveImage {
public:
    void Erase();
    bool HasData() const { return !bytes_.empty(); }
    std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }

    /// True when the `width` bytes from offset on all lie inside the image.
    bool Contains(std::int64_t offset, std::int64_t width = 1) const;

    /// Bounds-checked byte access; throws OutOfImage and changes nothing.
    std::uint8_t ReadByte(std::int64_t offset) const;
    void WriteByte(std::int64_t offset, std::uint8_t value);

    const ImageBytes &Bytes() const { return bytes_; }
    /// Puts `bytes` in place of the image's own (what a file read gave).
    void Take(ImageBytes &&bytes) noexcept { bytes_ = std::move(bytes); }
    void Swap(SaveImage &other) noexcept { bytes_.swap(other.bytes_); }

private:
    ImageBytes bytes_;
};

/// Offset of the record shown by player row `row` (0 to 3): 276 + 648 * row. Row -1 (none
/// selected) gives -372, which lies outside every image.
constexpr std::int64_t RecordOffset(int row);

} // namespace quorvel

#include "layout.h"

constexpr std::int64_t quorvel::RecordOffset(int row)
{
    return layout::kFirstRecord + layout::kRecordStride * row;
}
