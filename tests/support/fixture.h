#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "save_image.h"

namespace fixture {

/// One player's named fields.
struct Player {
    std::uint32_t cash = 0;
    std::uint32_t deposit = 0;
    std::uint16_t points = 0;
    std::uint8_t handCount = 0;
    std::array<std::uint8_t, 8> ids{}; ///< ID byte of every slot, used or not
};

/// A save file: the player count byte, the records of `players` (records past them keep the
/// pattern) and the length (default: up to the end of the fourth record).
struct Save {
    std::uint8_t playerCount = 0;
    std::vector<Player> players;
    std::optional<std::size_t> length;
};

/// Length of a file that holds all four records.
inline constexpr std::size_t kFullLength = 276 + 648 * 4;

/// The non-zero filler of every byte the format does not name, so that a test can see whether
/// anything outside the edited bytes moved.
std::uint8_t Pattern(std::size_t offset);

/// The bytes of the described save file.
std::vector<std::uint8_t> Build(const Save &save);

/// A save with `count` players, each with distinct amounts and a hand of `handCount` cards.
Save Typical(int count, int handCount = 3);

/// An image of `bytes`, as reading a file of those bytes gives it.
quorvel::SaveImage Image(const std::vector<std::uint8_t> &bytes);

/// The bytes of an image, as a plain vector to compare with.
std::vector<std::uint8_t> Vec(const quorvel::SaveImage &image);

void WriteFile(const std::string &path, const std::vector<std::uint8_t> &bytes);
std::vector<std::uint8_t> ReadFile(const std::string &path);

} // namespace fixture
