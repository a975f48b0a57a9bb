/*
 * Compares two save images in two steps. First both are read through the players model, and each
 * difference recorded in counts, amounts or hands also puts the offsets of its bytes into `told`.
 * Then the raw bytes that both images hold are compared everywhere except at those offsets, and a
 * mismatch there sets hiddenDiffer. A new kind of recorded change must add its bytes to `told` as
 * well, or it is reported as hidden too.
 */
#include "comparison.h"

#include <algorithm>
#include <array>

#include "layout.h"
#include "players.h"

namespace quorvel {

using namespace layout;

namespace {

ImageOutline Outline(const SaveImage &image, const PlayersView &players)
{
    ImageOutline outline;
    outline.size = image.Size();
    outline.count = players.Count();
    // The order of the tests matters: Count() is 0 in the first three cases alike, so the size has
    // to be looked at before the count.
    outline.reach = !image.HasData()                ? Reach::kNothing
                    : !image.Contains(kPlayerCount) ? Reach::kNoCount
                    : outline.count == 0            ? Reach::kNoPlayers
                                                    : Reach::kPlayers;
    // Row 0 needs bytes up to offset 276 + 272 = 548, the ID of its last slot, so a file of 549
    // bytes does not put it here.
    for (int row = 0; row < outline.count; ++row)
        if (!players.Cash(row) || !players.Deposit(row) || !players.Points(row) || !players.Hand(row).inImage)
            outline.shortRows.push_back(row);
    return outline;
}

template <typename T>
std::optional<ValueChange<T>> Changed(const std::optional<T> &before, const std::optional<T> &after)
{
    // A value missing on either side gives no change, so its bytes stay out of `told` and a
    // difference in the part both files hold counts as hidden.
    if (before && after && *before != *after)
        return ValueChange<T>{*before, *after};
    return std::nullopt;
}

// The cards of `from` that `to` lacks, each ID counted as often as it occurs, in the order of
// `from`: a hand of two 01 cards that becomes one of a single 01 card loses one.
std::vector<std::uint8_t> Lacking(const std::vector<std::uint8_t> &from, const std::vector<std::uint8_t> &to)
{
    // One counter for each possible byte value, as IDs read from a file need not be in the
    // catalogue.
    std::array<int, 256> left{};
    for (const std::uint8_t id : to)
        ++left[id];
    std::vector<std::uint8_t> lacking;
    for (const std::uint8_t id : from) {
        // Earlier occurrences are cancelled first: 1, 2, 1 against a single 1 leaves 2, 1.
        if (left[id] > 0)
            --left[id];
        else
            lacking.push_back(id);
    }
    return lacking;
}

// The bytes of a record's fields, for the offsets that a comparison tells of.
void AmountBytes(std::vector<std::int64_t> &told, std::int64_t base, std::int64_t field, int width)
{
    for (int k = 0; k < width; ++k)
        told.push_back(base + field + k);
}

void HandBytes(std::vector<std::int64_t> &told, std::int64_t base, std::size_t cards)
{
    told.push_back(base + kHandCount);
    for (std::size_t k = 0; k < cards; ++k)
        told.push_back(base + SlotId(static_cast<int>(k)));
}

void FieldBytes(std::vector<std::int64_t> &told, const PlayersView &players, int row)
{
    const std::int64_t base = RecordOffset(row);
    AmountBytes(told, base, kCash, kWideAmount);
    AmountBytes(told, base, kDeposit, kWideAmount);
    AmountBytes(told, base, kPoints, kNarrowAmount);
    HandBytes(told, base, players.Hand(row).ids.size());
}

// True when a byte that both images hold differs at an offset outside `told`.
bool DifferOutside(const SaveImage &before, const SaveImage &after, std::vector<std::int64_t> told)
{
    std::sort(told.begin(), told.end());
    // A repeated offset would find `from` already one past it and ask for a range that ends before
    // it starts.
    told.erase(std::unique(told.begin(), told.end()), told.end());
    const std::int64_t common = std::min(before.Size(), after.Size());
    const auto differ = [&](std::int64_t from, std::int64_t to) {
        return !std::equal(before.Bytes().begin() + from, before.Bytes().begin() + to, after.Bytes().begin() + from);
    };
    std::int64_t from = 0;
    for (const std::int64_t at : told) {
        // The offsets are sorted, so the remaining ones lie past the shorter image's end too.
        if (at >= common)
            break;
        if (differ(from, at))
            return true;
        from = at + 1;
    }
    return differ(from, common);
}

} // namespace

Comparison Compare(const SaveImage &before, const SaveImage &after)
{
    const PlayersView old(before);
    const PlayersView now(after);
    Comparison comparison;
    comparison.before = Outline(before, old);
    comparison.after = Outline(after, now);
    comparison.same = before.Bytes() == after.Bytes();

    std::vector<std::int64_t> told;
    if (comparison.before.count != comparison.after.count)
        told.push_back(kPlayerCount);
    const int both = std::min(comparison.before.count, comparison.after.count);
    for (int row = both; row < comparison.before.count; ++row)
        FieldBytes(told, old, row);
    for (int row = both; row < comparison.after.count; ++row)
        FieldBytes(told, now, row);

    for (int row = 0; row < both; ++row) {
        const std::int64_t base = RecordOffset(row);
        PlayerChanges changes;
        changes.row = row;
        changes.cash = Changed(old.Cash(row), now.Cash(row));
        changes.deposit = Changed(old.Deposit(row), now.Deposit(row));
        changes.points = Changed(old.Points(row), now.Points(row));
        if (changes.cash)
            AmountBytes(told, base, kCash, kWideAmount);
        if (changes.deposit)
            AmountBytes(told, base, kDeposit, kWideAmount);
        if (changes.points)
            AmountBytes(told, base, kPoints, kNarrowAmount);
        const std::vector<std::uint8_t> oldHand = old.Hand(row).ids;
        const std::vector<std::uint8_t> newHand = now.Hand(row).ids;
        if (oldHand != newHand) {
            changes.added = Lacking(newHand, oldHand);
            changes.removed = Lacking(oldHand, newHand);
            changes.reordered = changes.added.empty() && changes.removed.empty();
            // The longer hand decides how many slots are told: going from 3 cards to 1 covers
            // three IDs, while a differing ID left in the fourth slot still counts as hidden.
            HandBytes(told, base, std::max(oldHand.size(), newHand.size()));
        }
        if (changes.cash || changes.deposit || changes.points || oldHand != newHand)
            comparison.players.push_back(std::move(changes));
    }
    comparison.hiddenDiffer = DifferOutside(before, after, std::move(told));
    return comparison;
}

} // namespace quorvel
