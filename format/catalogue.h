#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

/// The 48 items a hand can hold; entry j has the item ID j + 1. Each text is the ID in two digits,
/// a space and the name, UTF-8; it is also the key by which a hand entry is matched to its ID.
inline constexpr int kItemCount = 48;
extern const std::array<std::string_view, kItemCount> kCatalogue;

/// Text of item ID 1 to 48; no value for 0 (an empty slot) or above 48.
std::optional<std::string_view> ItemText(int id);

/// ID (1 to 48) of the entry whose text equals text exactly (case-sensitive); no value otherwise.
std::optional<std::uint8_t> ItemId(std::string_view text);

} // namespace quorvel
