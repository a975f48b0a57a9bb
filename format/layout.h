#pragma once

#include <cstdint>

// Where the editor's fields lie in a Quorvel save file. Every other byte is opaque and is
// written back exactly as it was read. Multi-byte integers are unsigned little-endian.
namespace quorvel::layout {

/// Byte offset of the player count (1 byte); only 1 to 4 list players.
inline constexpr std::int64_t kPlayerCount = 116;
inline constexpr int kMinPlayers = 1;
inline constexpr int kMaxPlayers = 4;

/// Offset of player 0's record and the distance between records.
inline constexpr std::int64_t kFirstRecord = 276;
inline constexpr std::int64_t kRecordStride = 648;

// Offsets inside a player record and the widths of the amounts there.
inline constexpr std::int64_t kCash = 0;
inline constexpr std::int64_t kDeposit = 4;
inline constexpr std::int64_t kPoints = 8;
inline constexpr int kWideAmount = 4;   ///< cash and deposit
inline constexpr int kNarrowAmount = 2; ///< points

/// Hand count (1 byte, 0 to 8 in a sound file) and the hand slots, each 12 bytes wide; only the
/// first byte of a slot, the item ID, is the editor's.
inline constexpr std::int64_t kHandCount = 184;
inline constexpr std::int64_t kFirstSlot = 188;
inline constexpr std::int64_t kSlotStride = 12;
inline constexpr int kSlots = 8;

/// Offset of the ID byte of hand slot `slot` (0 to 7), relative to the record.
constexpr std::int64_t SlotId(int slot)
{
    return kFirstSlot + kSlotStride * slot;
}

/// Bytes from the hand count up to the last slot's ID byte: a hand is edited only when the image
/// holds all of them.
inline constexpr std::int64_t kHandSpan = SlotId(kSlots - 1) + 1 - kHandCount;

} // namespace quorvel::layout
