#pragma once

// The hash that tells one content from another: of a snapshot's file, of a history copy, and of a
// long name cut to fit.
#include <cstddef>
#include <cstdint>

namespace quorvel {

/// The hash of a file's whole content, fed piece by piece: the same whatever the pieces.
class ContentHash {
public:
    void Add(const std::uint8_t *data, std::size_t size);
    std::uint64_t Value() const;

private:
    static constexpr std::size_t kBlock = 32;
    void AddBlocks(const std::uint8_t *data, std::size_t blocks);

    std::uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                               0x082EFA98EC4E6C89ull};
    std::uint64_t length_ = 0;
    std::uint8_t pending_[kBlock] = {};
    std::size_t pendingSize_ = 0;
};

} // namespace quorvel
