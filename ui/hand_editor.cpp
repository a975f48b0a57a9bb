// The hand editor: adding, removing and emptying the shown player's cards, and StoreHand, which
// writes the whole hand into the player's record.
#include <utility>
#include <vector>

#include <QAction>
#include <QListWidget>

#include "form1.h"

using namespace savedata::layout;

// The hand can change only while a player is shown whose hand lies wholly inside the image (the
// player view disables the hand list otherwise). Elsewhere no handler changes the list, so it never
// shows a card the image does not hold.
bool Form1::HandEditable() const
{
    return List2->isEnabled() && image_.HasData() && List1->currentRow() >= 0;
}

bool Form1::CatalogueFull() const
{
    return !List3->isEnabled() && HandEditable() && List2->count() >= kSlots;
}

void Form1::List3_DblClick()
{
    const QListWidgetItem *entry = List3->currentItem();
    if (!HandEditable() || List2->count() >= kSlots || entry == nullptr)
        return;
    auto *card = new QListWidgetItem(entry->text(), List2);
    card->setData(Qt::UserRole, List3->row(entry) + 1);
    // The hand list is shorter than eight cards: the new one is scrolled into view there, while
    // the catalogue stays where the player left it.
    List2->scrollToItem(card);
    if (List2->count() == kSlots)
        List3->setEnabled(false);
    StoreHand();
}

void Form1::List2_DblClick()
{
    const int row = List2->currentRow();
    if (!HandEditable() || row < 0)
        return;
    delete List2->takeItem(row);
    if (!List3->isEnabled())
        List3->setEnabled(true);
    StoreHand();
}

void Form1::Command8_Click()
{
    if (!HandEditable())
        return;
    List2->clear();
    List3->setEnabled(true);
    StoreHand();
}

void Form1::StoreHand()
{
    if (!image_.HasData() || List1->count() == 0 || List1->currentRow() < 0)
        return;
    const std::int64_t base = PlayerRecordOffset();
    if (!image_.Contains(base + kHandCount))
        return;

    // Every row carries its card's own ID, so a card the catalogue lacks keeps its ID wherever it
    // moves. Only the count and the slots' ID bytes are written; the other 11 bytes of each slot
    // stay where they are.
    std::vector<std::pair<std::int64_t, std::uint8_t>> writes;
    const int rows = List2->count();
    writes.emplace_back(base + kHandCount, static_cast<std::uint8_t>(rows));
    if (rows == 0) {
        const int stored = std::min<int>(image_.ReadByte(base + kHandCount), kSlots);
        for (int k = 0; k < stored; ++k)
            writes.emplace_back(base + SlotId(k), 0);
    } else {
        for (int k = 0; k < kSlots; ++k)
            writes.emplace_back(base + SlotId(k),
                                k < rows ? static_cast<std::uint8_t>(List2->item(k)->data(Qt::UserRole).toUInt()) : 0);
    }
    // All or nothing: a hand is never half written.
    for (const auto &write : writes)
        if (!image_.Contains(write.first))
            return;
    M_Files_Save->setEnabled(true);
    for (const auto &[offset, value] : writes)
        image_.WriteByte(offset, value);
}
