// What putting one image in place of another would change: the players' amounts and hands, the
// counts, files too short for what they list, and the bytes that the window does not show.
#include <QTest>

#include "comparison.h"
#include "fixture.h"
#include "save_image.h"

using Bytes = std::vector<std::uint8_t>;
// Lets addColumn<Bytes> and QFETCH(Bytes, ...) carry this type, since QtTest stores the values of
// a row by metatype. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(Bytes)

using namespace quorvel;

namespace {

SaveImage ImageOf(const Bytes &bytes)
{
    SaveImage image;
    image = fixture::Image(bytes);
    return image;
}

// Takes the image by value, so the caller's bytes stay as they were and one base image can serve
// many rows. There is no bounds check: the offset plus the replacement's length must fit in the
// image, or std::copy writes past its end.
Bytes With(Bytes bytes, std::size_t offset, const Bytes &replacement)
{
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t length)
{
    // A length above the present size would pad with zeros instead of cutting.
    bytes.resize(length);
    return bytes;
}

/// Two players: 1P holds cash 1011, deposit 20022, points 303 and the cards 1, 6, 11; 2P cash
/// 2011, deposit 40022, points 603 and the cards 9, 14, 19. `hand` replaces 1P's hand.
Bytes TwoPlayers(const Bytes &hand = {1, 6, 11}, int storedCount = -1)
{
    fixture::Save save = fixture::Typical(2);
    fixture::Player &first = save.players[0];
    // A negative storedCount stands for the hand's own size. Giving the count separately lets a
    // file claim more cards than are filled in, as in the row with counts 9 and 10.
    first.handCount = static_cast<std::uint8_t>(storedCount < 0 ? hand.size() : std::size_t(storedCount));
    // Clears the typical hand first, so that a shorter hand leaves zeros behind it and not old
    // cards. The hand must not be longer than ids.
    first.ids = {};
    std::copy(hand.begin(), hand.end(), first.ids.begin());
    return fixture::Build(save);
}

QString Ids(const std::vector<std::uint8_t> &ids)
{
    QStringList out;
    for (const std::uint8_t id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(' '));
}

QString Described(const ImageOutline &side)
{
    QString text = QString::number(side.size) + QStringLiteral(" bytes, ");
    switch (side.reach) {
    case Reach::kNothing:
        text += QStringLiteral("nothing");
        break;
    case Reach::kNoCount:
        text += QStringLiteral("no count");
        break;
    case Reach::kNoPlayers:
        text += QStringLiteral("none listed");
        break;
    case Reach::kPlayers:
        text += QStringLiteral("%1 players").arg(side.count);
        break;
    }
    // A count left set although no players are listed lengthens the text and so fails the row; the
    // row with counts 0 and 7 relies on this to check that both come out as 0.
    if (side.reach != Reach::kPlayers && side.count != 0)
        text += QStringLiteral(" but count %1").arg(side.count);
    for (const int row : side.shortRows)
        text += QStringLiteral(", %1P short").arg(row + 1);
    return text;
}

// An absent change gives an empty string and a present one starts with a space, so the results can
// be appended straight to the player's label, as in "1P cash 1011>5".
template <typename T> QString Described(const char *name, const std::optional<ValueChange<T>> &change)
{
    return change ? QStringLiteral(" %1 %2>%3").arg(QLatin1String(name)).arg(change->before).arg(change->after)
                  : QString();
}

/// The comparison in a line: "before / after", then "same", "hidden" and each player's changes.
QString Described(const Comparison &c)
{
    QStringList parts{Described(c.before) + QStringLiteral(" / ") + Described(c.after)};
    if (c.same)
        parts << QStringLiteral("same");
    if (c.hiddenDiffer)
        parts << QStringLiteral("hidden");
    for (const PlayerChanges &p : c.players) {
        QString player = QStringLiteral("%1P").arg(p.row + 1) + Described("cash", p.cash) +
                         Described("deposit", p.deposit) + Described("points", p.points);
        // Cards are printed in the order Compare lists them, so the expected strings fix that
        // order too.
        if (!p.added.empty())
            player += QStringLiteral(" +[") + Ids(p.added) + QLatin1Char(']');
        if (!p.removed.empty())
            player += QStringLiteral(" -[") + Ids(p.removed) + QLatin1Char(']');
        if (p.reordered)
            player += QStringLiteral(" reordered");
        parts << player;
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

// QtTest calls compare_data first and then runs compare once for each row it added, so a new case
// needs only a new row.
class TestComparison : public QObject {
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
};

// The rows use absolute offsets. Byte 116 is the player count; records start at 276 and lie 648
// bytes apart. Within a record, cash is at +0, deposit at +4, points at +8, the hand count at +184
// and the slot IDs from +188 in steps of 12.
void TestComparison::compare_data()
{
    QTest::addColumn<Bytes>("before");
    QTest::addColumn<Bytes>("after");
    QTest::addColumn<QString>("expected");
    const Bytes two = TwoPlayers();
    const QString whole = QStringLiteral("2868 bytes, 2 players / 2868 bytes, 2 players");

    QTest::newRow("the same image") << two << two << whole + "; same";
    QTest::newRow("1P's cash") << two << With(two, 276, {5, 0, 0, 0}) << whole + "; 1P cash 1011>5";
    // Four different bytes show a swapped order: 04 03 02 01 has to read as 0x01020304, which is
    // 16909060.
    QTest::newRow("2P's deposit and points, each byte") << two << With(With(two, 928, {4, 3, 2, 1}), 932, {0x0F, 0x27})
                                                        << whole + "; 2P deposit 40022>16909060 points 603>9999";
    // Cards pair off one to one: 6 and the first 1 find partners in the old hand, 48 and the
    // second 1 are left over as added, and 11 as removed.
    QTest::newRow("cards added and removed, a card twice counts twice")
        << two << TwoPlayers({6, 1, 48, 1}) << whole + "; 1P +[48 1] -[11]";
    // The second slot's ID also falls from 1 to 0, but that slot was counted before, so the
    // removed card tells of it and nothing is hidden.
    QTest::newRow("the last of two alike removed") << TwoPlayers({1, 1}) << TwoPlayers({1}) << whole + "; 1P -[1]";
    QTest::newRow("the same cards in another order") << two << TwoPlayers({11, 1, 6}) << whole + "; 1P reordered";
    // Empty braces pass an empty vector here, not the default hand.
    QTest::newRow("a hand emptied") << two << TwoPlayers({}) << whole + "; 1P -[1 6 11]";

    // Bytes that the window does not show.
    QTest::newRow("a byte of 1P's record outside its fields") << two << With(two, 296, {0}) << whole + "; hidden";
    QTest::newRow("a byte beside a slot's ID") << two << With(two, 465, {0}) << whole + "; hidden";
    // 524 is 276 + 188 + 5 * 12, the sixth slot, while the hand count is 3.
    QTest::newRow("a slot's ID past the hand count") << two << With(two, 524, {2}) << whole + "; hidden";
    QTest::newRow("a byte of the header") << two << With(two, 115, {0}) << whole + "; hidden";
    QTest::newRow("a byte of 4P's record, which is not listed") << With(two, 2867, {0}) << two << whole + "; hidden";
    QTest::newRow("hand counts 9 and 10, both shown as eight cards")
        << TwoPlayers({1, 2, 3, 4, 5, 6, 7, 8}, 9) << TwoPlayers({1, 2, 3, 4, 5, 6, 7, 8}, 10) << whole + "; hidden";
    QTest::newRow("1P's cash and a byte outside the fields")
        << two << With(With(two, 276, {5, 0, 0, 0}), 296, {0}) << whole + "; hidden; 1P cash 1011>5";

    // Counts that differ: a player listed on one side only goes with the count, and so do the
    // bytes of its fields; the other bytes of its record are still bytes that the window does not
    // show.
    const Bytes three = fixture::Build(fixture::Typical(3));
    // Only the count changes; the third record's bytes are still in the image.
    const Bytes threeAsTwo = With(three, 116, {2});
    const QString threeAndTwo = QStringLiteral("2868 bytes, 3 players / 2868 bytes, 2 players");
    QTest::newRow("only the count byte") << three << threeAsTwo << threeAndTwo;
    QTest::newRow("3P's cash, hand count and first card")
        << three << With(With(With(threeAsTwo, 1572, {5, 0, 0, 0}), 1756, {0}), 1760, {48}) << threeAndTwo;
    QTest::newRow("3P's record outside its fields") << three << With(threeAsTwo, 1592, {0}) << threeAndTwo + "; hidden";
    // Both sides read "none listed", so the differing count byte can only show up as hidden.
    QTest::newRow("counts 0 and 7 list none either way")
        << With(two, 116, {0}) << With(two, 116, {7}) << "2868 bytes, none listed / 2868 bytes, none listed; hidden";

    // Files too short for what they list, or for anything.
    QTest::newRow("ends inside 2P's deposit")
        << two << Cut(two, 930) << "2868 bytes, 2 players / 930 bytes, 2 players, 2P short; 2P -[9 14 19]";
    // With 1125 bytes the last one held is 1124, the ID of 2P's second slot. The first two cards
    // are therefore compared, while the third, at 1136, is missing on both sides and gives no
    // change.
    QTest::newRow("both end inside 2P's hand, a card before the end changed")
        << With(Cut(two, 1125), 1112, {48}) << Cut(two, 1125)
        << "1125 bytes, 2 players, 2P short / 1125 bytes, 2 players, 2P short; 2P +[9] -[48]";
    // Only two of the four cash bytes are left, so no cash change is given; the hands lie past the
    // end and count as emptied.
    QTest::newRow("ends inside 1P's cash")
        << two << Cut(two, 278)
        << "2868 bytes, 2 players / 278 bytes, 2 players, 1P short, 2P short; 1P -[1 6 11]; 2P -[9 14 19]";
    // Half a cash is not shown: its bytes differ as bytes that the window does not show.
    QTest::newRow("ends inside 1P's cash, whose first bytes differ")
        << With(two, 276, {5, 0, 0, 0}) << Cut(two, 278)
        << "2868 bytes, 2 players / 278 bytes, 2 players, 1P short, 2P short; hidden; 1P -[1 6 11]; 2P -[9 14 19]";
    Bytes longer = two;
    longer.insert(longer.end(), 10, 0x5A);
    QTest::newRow("a longer file: its tail is told by the sizes")
        << two << longer << "2868 bytes, 2 players / 2878 bytes, 2 players";
    QTest::newRow("empty") << two << Bytes{} << "2868 bytes, 2 players / 0 bytes, nothing";
    QTest::newRow("both empty") << Bytes{} << Bytes{} << "0 bytes, nothing / 0 bytes, nothing; same";
    // A length of 116 ends just before the count byte.
    QTest::newRow("no count") << two << Cut(two, 116) << "2868 bytes, 2 players / 116 bytes, no count";
    QTest::newRow("no count, a byte held by both changed")
        << With(two, 50, {0}) << Cut(two, 116) << "2868 bytes, 2 players / 116 bytes, no count; hidden";
}

void TestComparison::compare()
{
    QFETCH(Bytes, before);
    QFETCH(Bytes, after);
    QFETCH(QString, expected);
    // Comparing one line of text for the whole result means that an unexpected extra change fails
    // a row just as a missing one does.
    QCOMPARE(Described(Compare(ImageOf(before), ImageOf(after))), expected);
}

QTEST_APPLESS_MAIN(TestComparison)
#include "test_comparison.moc"
