/*
 * Turns a finished comparison, which it only reads, into text with one difference to a line. Small
 * helpers append to a shared list of lines or return a piece of one, and add nothing where there
 * is no difference to tell. The players' lines are built and shortened on their own, then joined
 * to the rest.
 */
#include "restore_changes.h"

#include <QStringList>

#include "shown_text.h"
#include "texts.h"

namespace {

// Lines of the players' differences that the question lists. Four players with every value and
// both ways of their hands changed would make twenty lines: past eight, one line says how many
// more there are, and the question stays readable on a small screen.
constexpr qsizetype kMostPlayerLines = 8;

QString Text(const char *text)
{
    return QString::fromUtf8(text);
}

// Rows 0 and 2 give 1P and 3P with the separator between them; callers check for an empty list
// first.
QString Players(const std::vector<int> &rows)
{
    QStringList players;
    for (const int row : rows)
        players << PlayerText(row);
    return players.join(Text(texts::kListSeparator));
}

// Keeps the order of the IDs and repeats an ID that occurs twice.
QString Cards(const std::vector<std::uint8_t> &ids)
{
    QStringList cards;
    for (const std::uint8_t id : ids)
        cards << CardText(id);
    return cards.join(Text(texts::kListSeparator));
}

// What a side lacks when it lists no player: nothing at all, no count, or a count outside 1 to 4.
void Reach(QStringList &lines, quorvel::Reach reach, const char *empty, const char *noCount, const char *noPlayers)
{
    // The caller passes the sentences for its side, so one switch serves both the save and the
    // copy.
    switch (reach) {
    case quorvel::Reach::kNothing:
        lines << Text(empty);
        break;
    case quorvel::Reach::kNoCount:
        lines << Text(noCount);
        break;
    case quorvel::Reach::kNoPlayers:
        lines << Text(noPlayers);
        break;
    case quorvel::Reach::kPlayers:
        break;
    }
}

template <typename T>
void Amount(QStringList &lines, const char *sentence, int row, const std::optional<quorvel::ValueChange<T>> &change)
{
    // An empty optional means no line. One arg call fills all three markers: player, value before,
    // value after.
    if (change)
        lines << Text(sentence).arg(PlayerText(row), QString::number(change->before), QString::number(change->after));
}

QStringList PlayerLines(const std::vector<quorvel::PlayerChanges> &players)
{
    QStringList lines;
    for (const quorvel::PlayerChanges &p : players) {
        Amount(lines, texts::kRestoreCash, p.row, p.cash);
        Amount(lines, texts::kRestoreDeposit, p.row, p.deposit);
        Amount(lines, texts::kRestorePoints, p.row, p.points);
        if (!p.added.empty())
            lines << Text(texts::kRestoreCardsAdded).arg(PlayerText(p.row), Cards(p.added));
        if (!p.removed.empty())
            lines << Text(texts::kRestoreCardsRemoved).arg(PlayerText(p.row), Cards(p.removed));
        if (p.reordered)
            lines << Text(texts::kRestoreCardsReordered).arg(PlayerText(p.row));
    }
    if (lines.size() > kMostPlayerLines) {
        // The closing line takes one of the eight places, so seven lines stay: of 20 lines, 13 are
        // counted as more; of 9, 2 are. Exactly 8 lines are left whole. The count must be taken
        // before the resize.
        const qsizetype more = lines.size() - (kMostPlayerLines - 1);
        lines.resize(kMostPlayerLines - 1);
        lines << Text(texts::kRestoreMore).arg(more);
    }
    return lines;
}

} // namespace

QString RestoreChanges(const quorvel::Comparison &c)
{
    if (c.same)
        return Text(texts::kRestoreSame);
    QStringList lines;
    Reach(lines, c.before.reach, texts::kRestoreSaveEmpty, texts::kRestoreSaveNoCount, texts::kRestoreSaveNoPlayers);
    Reach(lines, c.after.reach, texts::kRestoreCopyEmpty, texts::kRestoreCopyNoCount, texts::kRestoreCopyNoPlayers);
    if (c.before.count != c.after.count)
        lines << Text(texts::kRestoreCounts).arg(c.before.count).arg(c.after.count);
    if (c.before.size != c.after.size)
        lines << Text(texts::kRestoreSizes).arg(c.before.size).arg(c.after.size);
    if (!c.before.shortRows.empty())
        lines << Text(texts::kRestoreSaveShort).arg(Players(c.before.shortRows));
    if (!c.after.shortRows.empty())
        lines << Text(texts::kRestoreCopyShort).arg(Players(c.after.shortRows));
    // The limit applies to these lines alone, so the lines about counts, sizes and short files are
    // not cut.
    lines << PlayerLines(c.players);
    // An empty list here means that no visible difference was found, which picks the wording. The
    // heading must therefore go in afterwards, or the list would never be empty.
    if (c.hiddenDiffer)
        lines << Text(lines.isEmpty() ? texts::kRestoreOnlyHidden : texts::kRestoreHiddenToo);
    lines.prepend(Text(texts::kRestoreDiffers));
    return lines.join(QLatin1Char('\n'));
}
