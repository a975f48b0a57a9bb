#include "content_hash.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

void ContentHash::Add(const std::uint8_t *data, std::size_t size)
{
    // Blocks of 32 bytes in four independent lanes of eight, so that the multiplications overlap;
    // up to 31 bytes wait for the next piece, so that the hash does not depend on how the content
    // was cut into pieces.
    if (size == 0)
        return; // an empty piece may come with no buffer at all
    length_ += size;
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(kBlock - pendingSize_, size);
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        if (pendingSize_ < kBlock)
            return;
        AddBlocks(pending_, 1);
        pendingSize_ = 0;
    }
    const std::size_t blocks = size / kBlock;
    AddBlocks(data, blocks);
    data += blocks * kBlock;
    size -= blocks * kBlock;
    std::memcpy(pending_, data, size);
    pendingSize_ = size;
}

void ContentHash::AddBlocks(const std::uint8_t *data, std::size_t blocks)
{
    std::uint64_t h0 = lanes_[0], h1 = lanes_[1], h2 = lanes_[2], h3 = lanes_[3];
    for (std::size_t b = 0; b < blocks; ++b, data += kBlock) {
        std::uint64_t w[4];
        std::memcpy(w, data, kBlock);
        h0 = (h0 ^ w[0]) * 0x9E3779B97F4A7C15ull;
        h1 = (h1 ^ w[1]) * 0x9E3779B97F4A7C15ull;
        h2 = (h2 ^ w[2]) * 0x9E3779B97F4A7C15ull;
        h3 = (h3 ^ w[3]) * 0x9E3779B97F4A7C15ull;
        h0 ^= h0 >> 29;
        h1 ^= h1 >> 29;
        h2 ^= h2 >> 29;
        h3 ^= h3 >> 29;
    }
    lanes_[0] = h0;
    lanes_[1] = h1;
    lanes_[2] = h2;
    lanes_[3] = h3;
}

std::uint64_t ContentHash::Value() const
{
    std::uint64_t h = length_;
    for (const std::uint64_t lane : lanes_)
        h = (h ^ lane) * 0xFF51AFD7ED558CCDull, h ^= h >> 31;
    for (std::size_t k = 0; k < pendingSize_; ++k)
        h = (h ^ pending_[k]) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace quorvel
