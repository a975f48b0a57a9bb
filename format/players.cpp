#include "players.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "amount.h"
#include "layout.h"

namespace quorvel {

using namespace layout;

int PlayersView::Count() const
{
    if (!image_.Contains(kPlayerCount))
        return 0;
    const int count = image_.ReadByte(kPlayerCount);
    return count >= kMinPlayers && count <= kMaxPlayers ? count : 0;
}

std::int64_t PlayersView::Record(int row) const
{
    // The window lists Count() rows and asks only for those: another row is its mistake, not the
    // file's, and reaches no record.
    if (row < 0 || row >= Count())
        throw std::out_of_range("player row " + std::to_string(row) + " is not listed");
    return RecordOffset(row);
}

std::optional<std::uint32_t> PlayersView::Amount(int row, std::int64_t field, int width) const
{
    const std::int64_t at = Record(row) + field;
    if (!image_.Contains(at, width))
        return std::nullopt;
    return DecodeValue(image_, at, width);
}

std::optional<std::uint32_t> PlayersView::Cash(int row) const
{
    return Amount(row, kCash, kWideAmount);
}

std::optional<std::uint32_t> PlayersView::Deposit(int row) const
{
    return Amount(row, kDeposit, kWideAmount);
}

std::optional<std::uint16_t> PlayersView::Points(int row) const
{
    if (const std::optional<std::uint32_t> points = Amount(row, kPoints, kNarrowAmount))
        return static_cast<std::uint16_t>(*points);
    return std::nullopt;
}

void Players::SetCash(int row, std::uint32_t value)
{
    Encode4(writable_, value, Record(row) + kCash);
}

void Players::SetDeposit(int row, std::uint32_t value)
{
    Encode4(writable_, value, Record(row) + kDeposit);
}

void Players::SetPoints(int row, std::uint16_t value)
{
    Encode2(writable_, value, Record(row) + kPoints);
}

PlayerHand PlayersView::Hand(int row) const
{
    const std::int64_t base = Record(row);
    PlayerHand hand;
    hand.inImage = image_.Contains(base + kHandCount, kHandSpan);
    if (!image_.Contains(base + kHandCount))
        return hand;
    // A file cut inside the hand still shows the cards it holds, up to its end.
    const int count = std::min<int>(image_.ReadByte(base + kHandCount), kSlots);
    for (int k = 0; k < count && image_.Contains(base + SlotId(k)); ++k)
        hand.ids.push_back(image_.ReadByte(base + SlotId(k)));
    return hand;
}

void Players::SetHand(int row, const std::vector<std::uint8_t> &ids)
{
    if (ids.size() > static_cast<std::size_t>(kSlots))
        throw std::length_error("a hand holds at most 8 cards");
    const std::int64_t base = Record(row);
    const int cards = static_cast<int>(ids.size());
    // Emptying a hand reads the stored count, which a file cut before it lacks (OutOfImage).
    const int slots = cards > 0 ? kSlots : std::min<int>(writable_.ReadByte(base + kHandCount), kSlots);
    std::vector<std::pair<std::int64_t, std::uint8_t>> writes;
    writes.emplace_back(base + kHandCount, static_cast<std::uint8_t>(cards));
    for (int k = 0; k < slots; ++k)
        writes.emplace_back(base + SlotId(k), k < cards ? ids[static_cast<std::size_t>(k)] : 0);
    // All or nothing: a hand is never half written.
    for (const auto &write : writes)
        if (!writable_.Contains(write.first))
            throw OutOfImage(write.first);
    for (const auto &[offset, value] : writes)
        writable_.WriteByte(offset, value);
}

} // namespace quorvel
