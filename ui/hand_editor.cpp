// The hand editor: adding, removing and emptying the shown player's cards. Each edit takes the hand
// from the players model, changes it and writes it back through the file session (StoreHand); the
// hand list then shows the change.
#include <vector>

#include <QListWidget>

#include "form1.h"
#include "layout.h"

using quorvel::layout::kSlots;

// The hand can change only while a player is shown whose hand lies wholly inside the image (the
// player view disables the hand list otherwise). Elsewhere no handler changes the list, so it never
// shows a card the image does not hold.
std::optional<std::vector<std::uint8_t>> Form1::EditableHand() const
{
    const std::optional<int> row = SelectedPlayer();
    if (!row)
        return std::nullopt;
    quorvel::PlayerHand hand = players_.Hand(*row);
    if (!hand.inImage)
        return std::nullopt;
    return std::move(hand.ids);
}

bool Form1::CatalogueFull() const
{
    if (List3->isEnabled())
        return false;
    const std::optional<std::vector<std::uint8_t>> hand = EditableHand();
    return hand && hand->size() >= kSlots;
}

void Form1::List3_DblClick()
{
    const QListWidgetItem *entry = List3->currentItem();
    std::optional<std::vector<std::uint8_t>> hand = EditableHand();
    if (!hand || hand->size() >= kSlots || entry == nullptr)
        return;
    const auto id = static_cast<std::uint8_t>(List3->row(entry) + 1); // entry j is item j + 1
    hand->push_back(id);
    if (!StoreHand(*hand))
        return;
    // The hand list is shorter than eight cards: the new one is scrolled into view there, while
    // the catalogue stays where the player left it.
    List2->scrollToItem(ShowCard(id));
    if (hand->size() == kSlots)
        List3->setEnabled(false);
}

void Form1::List2_DblClick()
{
    const int row = List2->currentRow();
    std::optional<std::vector<std::uint8_t>> hand = EditableHand();
    if (!hand || row < 0 || row >= static_cast<int>(hand->size()))
        return;
    // The cards after it move up a slot, each with its own ID: a card the catalogue lacks keeps it.
    hand->erase(hand->begin() + row);
    if (!StoreHand(*hand))
        return;
    delete List2->takeItem(row);
    if (!List3->isEnabled())
        List3->setEnabled(true);
}

void Form1::Command8_Click()
{
    if (!EditableHand() || !StoreHand({}))
        return;
    List2->clear();
    List3->setEnabled(true);
}

bool Form1::StoreHand(const std::vector<std::uint8_t> &ids)
{
    const std::optional<int> row = SelectedPlayer();
    if (!row)
        return false;
    // A hand the file does not hold whole is never written, nor half written.
    if (!session_.Edit([&](quorvel::Players &players) { players.SetHand(*row, ids); }))
        return false;
    ShowCommands();
    return true;
}
