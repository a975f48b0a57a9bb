/*
 * Guards byte access to an in-memory save: reads and writes both go through Contains first and
 * throw when it refuses.
 */
#include "save_image.h"

#include <string>

namespace quorvel {

OutOfImage::OutOfImage(std::int64_t offset)
    : std::out_of_range("offset " + std::to_string(offset) + " lies outside the save image"), offset_(offset)
{
}

void SaveImage::Erase()
{
    // The temporary takes the old bytes away at the end of this statement.
    ImageBytes().swap(bytes_);
}

bool SaveImage::Contains(std::int64_t offset, std::int64_t width) const
{
    // Subtracting avoids the overflow that offset + width could hit: in 10 bytes, offset 8 with
    // width 3 fails, as 3 > 2.
    return offset >= 0 && width >= 0 && offset <= Size() && width <= Size() - offset;
}

std::uint8_t SaveImage::ReadByte(std::int64_t offset) const
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    return bytes_[static_cast<std::size_t>(offset)];
}

void SaveImage::WriteByte(std::int64_t offset, std::uint8_t value)
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    bytes_[static_cast<std::size_t>(offset)] = value;
}

} // namespace quorvel
