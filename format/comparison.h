#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "save_image.h"

// What putting one image in place of another would change, in the terms the window shows: the
// players listed, their amounts and their hands; and whether bytes that it does not show differ as
// well. The images are read through the players model, every byte bounds-checked, so a file of
// any length (empty, cut inside a record, with any count) compares without an error.
namespace quorvel {

/// How far an image reaches into what the players model reads.
enum class Reach {
    kNothing,   ///< an empty file
    kNoCount,   ///< 1 to 116 bytes: the file ends before the player count at byte 116
    kNoPlayers, ///< the count is not 1 to 4, so no player is listed
    kPlayers,   ///< 1 to 4 players listed
};

/// One side of a comparison.
struct ImageOutline {
    std::int64_t size = 0;
    Reach reach = Reach::kNothing;
    int count = 0; ///< players listed, 0 to 4
    /// Listed rows, in order, whose cash, deposit, points or hand (the count and all eight slot IDs)
    /// the file does not hold whole.
    std::vector<int> shortRows;
};

/// A value that differs: the one in the image replaced and the one that takes its place.
template <typename T> struct ValueChange {
    T before{};
    T after{};
};

/// What changes for a player listed in both images. An amount is compared where both files hold
/// it whole; a hand as far as each file holds it (the cards the hand list shows).
struct PlayerChanges {
    int row = 0;
    std::optional<ValueChange<std::uint32_t>> cash;
    std::optional<ValueChange<std::uint32_t>> deposit;
    std::optional<ValueChange<std::uint16_t>> points;
    /// Item IDs the hand gains, each as often as it is gained, in the order of the new hand.
    std::vector<std::uint8_t> added;
    /// Item IDs the hand loses, each as often as it is lost, in the order of the old hand.
    std::vector<std::uint8_t> removed;
    /// The same cards, in another order.
    bool reordered = false;
};

struct Comparison {
    ImageOutline before;
    ImageOutline after;
    /// The two images are equal byte for byte, length included.
    bool same = false;
    /// A byte that both images hold differs where nothing of this comparison tells of it: outside
    /// the fields of the players, or in a field that shows the same or nothing at all (a hand count
    /// of 9 and one of 10 both show eight cards; an amount that one file holds only in part is not
    /// shown). Bytes past the shorter image's end are told by the sizes.
    bool hiddenDiffer = false;
    /// The players listed in both images whose values differ, in row order. A player listed in one
    /// image only is told by the counts, its fields' bytes with it.
    std::vector<PlayerChanges> players;
};

/// What writing `after` in place of `before` would change.
Comparison Compare(const SaveImage &before, const SaveImage &after);

} // namespace quorvel
