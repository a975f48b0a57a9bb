/*
 * Reads and writes little-endian numbers in a save image. Both directions check the whole byte
 * range before touching the first byte, so a range that does not fit throws OutOfImage with
 * nothing written.
 */
#include "amount.h"

namespace quorvel {

namespace {

void EncodeLittleEndian(SaveImage &image, std::uint32_t value, std::int64_t offset, int width)
{
    // The exception names the first byte if that lies outside, otherwise the last: 4 bytes at 116
    // in a 118-byte image report 119.
    if (!image.Contains(offset, width))
        throw OutOfImage(image.Contains(offset) ? offset + width - 1 : offset);
    // Most significant byte first; with the whole range checked above no write can fail half-way.
    for (int k = width - 1; k >= 0; --k)
        image.WriteByte(offset + k, static_cast<std::uint8_t>(value >> (8 * k)));
}

} // namespace

std::uint32_t DecodeValue(const SaveImage &image, std::int64_t offset, int width)
{
    if (!image.Contains(offset, width))
        throw OutOfImage(image.Contains(offset) ? offset + width - 1 : offset);
    std::uint32_t value = 0;
    // From the highest offset down: bytes 34 12 give 0x12, then 0x1234.
    for (int k = width - 1; k >= 0; --k)
        value = (value << 8) | image.ReadByte(offset + k);
    return value;
}

void Encode4(SaveImage &image, std::uint32_t value, std::int64_t offset)
{
    EncodeLittleEndian(image, value, offset, layout::kWideAmount);
}

void Encode2(SaveImage &image, std::uint16_t value, std::int64_t offset)
{
    EncodeLittleEndian(image, value, offset, layout::kNarrowAmount);
}

} // namespace quorvel
