#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "save_image.h"

namespace quorvel {

/// A player's hand as the image holds it.
struct PlayerHand {
    /// The item IDs of the slots in use, in slot order: the first min(count, 8), as far as the image
    /// reaches.
    std::vector<std::uint8_t> ids;
    /// The image holds the count and the ID bytes of all eight slots: only such a hand is edited.
    bool inImage = false;
};

/// The players as a save file holds them, read from an image: how many are listed, and each one's
/// amounts and hand. A row is a listed player, 0 to Count() - 1, whose record starts at
/// 276 + 648 * row; asking for another row throws std::out_of_range. Only the bytes named in
/// layout.h are read, each bounds-checked: what lies past the end of a short file reads as nothing.
class PlayersView {
public:
    explicit PlayersView(const SaveImage &image) : image_(image) {}

    /// Players listed: byte 116 when it is 1 to 4; 0 for any other value and for an image without it.
    int Count() const;

    /// Cash: 4 bytes at record + 0, 0 to 4294967295; nothing when a byte lies past the image's end.
    std::optional<std::uint32_t> Cash(int row) const;
    /// Deposit: 4 bytes at record + 4, 0 to 4294967295; nothing when a byte lies past the image's end.
    std::optional<std::uint32_t> Deposit(int row) const;
    /// Points: 2 bytes at record + 8, 0 to 65535; nothing when a byte lies past the image's end.
    std::optional<std::uint16_t> Points(int row) const;

    /// The hand: count at record + 184 (1 byte; above 8 counts as 8), IDs at record + 188 + 12 * k.
    PlayerHand Hand(int row) const;

protected:
    /// Offset of the record of a listed row.
    std::int64_t Record(int row) const;

private:
    std::optional<std::uint32_t> Amount(int row, std::int64_t field, int width) const;

    const SaveImage &image_;
};

/// The players of an image that the editor changes: read as PlayersView reads them, and written
/// into the image. A write past the end of a short file throws OutOfImage and writes none of its
/// bytes.
class Players : public PlayersView {
public:
    explicit Players(SaveImage &image) : PlayersView(image), writable_(image) {}

    /// Writes the cash's 4 bytes at record + 0 (0 to 4294967295); OutOfImage past the image's end.
    void SetCash(int row, std::uint32_t value);
    /// Writes the deposit's 4 bytes at record + 4 (0 to 4294967295); OutOfImage past the image's end.
    void SetDeposit(int row, std::uint32_t value);
    /// Writes the points' 2 bytes at record + 8 (0 to 65535); OutOfImage past the image's end.
    void SetPoints(int row, std::uint16_t value);

    // A hand with cards sets the IDs of all eight slots, 0 in those after its cards; an empty hand
    // sets 0 only in the slots that the stored count held, so that IDs left past it stay. The other
    // 11 bytes of a slot are never written.
    /// Writes count (ids.size(), 0 to 8, else std::length_error) and slot IDs; all or nothing (OutOfImage).
    void SetHand(int row, const std::vector<std::uint8_t> &ids);

private:
    SaveImage &writable_;
};

} // namespace quorvel
