#pragma once

#include <cstdint>

#include "save_image.h"

namespace quorvel {

/// Largest values the editor writes: 99999999 for cash and deposit, 9999 for points.
inline constexpr std::uint32_t kWideLimit = 99999999;
inline constexpr std::uint32_t kNarrowLimit = 9999;

/// The unsigned little-endian value of the `width` (2 or 4) bytes at offset. Throws OutOfImage.
std::uint32_t DecodeValue(const SaveImage &image, std::int64_t offset, int width);

/// Writes value as 4 little-endian bytes at offset. When any of the 4 bytes lies outside the image
/// it throws OutOfImage and writes none of them.
void Encode4(SaveImage &image, std::uint32_t value, std::int64_t offset);
/// Writes value (0 to 65535) as 2 little-endian bytes at offset; all or nothing like Encode4.
void Encode2(SaveImage &image, std::uint16_t value, std::int64_t offset);

} // namespace quorvel
