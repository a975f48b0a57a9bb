// The players as the format holds them: the count, the amounts and the hand of each listed player,
// read from and written into an image, against files too short for what they list.
#include <stdexcept>

#include <QTest>

#include "fixture.h"
#include "players.h"
#include "save_image.h"

using Bytes = std::vector<std::uint8_t>;
// Lets a QVariant, and so a test table's column, hold a Bytes. The macro specialises a Qt
// template, so it stands at global scope and ahead of the first addColumn<Bytes>.
Q_DECLARE_METATYPE(Bytes)

using namespace quorvel;

namespace {

/// A save whose four records are filled in (1P to 4P with three cards each) and whose other bytes
/// hold the fixture's non-zero pattern; `count` is byte 116, `length` the file's length (0: whole).
fixture::Save FourRecords(int count, std::size_t length = 0)
{
    fixture::Save save = fixture::Typical(4);
    // Changes only what byte 116 claims: with a count of 0, 5 or 255 the four records are still
    // filled in, so a row wrongly accepted would find real data.
    save.playerCount = static_cast<std::uint8_t>(count);
    if (length > 0)
        save.length = length;
    return save;
}

SaveImage ImageOf(const Bytes &bytes)
{
    SaveImage image;
    image = fixture::Image(bytes);
    return image;
}

/// True when `call` throws std::out_of_range for a row that is not listed, and not OutOfImage, which
/// would mean that it went looking for the record in the image.
template <typename Call> bool RefusesRow(Call call)
{
    // Handlers are tried in order. With std::out_of_range first, an OutOfImage derived from it
    // would be caught there and pass as a refusal of the row.
    try {
        call();
    } catch (const OutOfImage &) {
        return false;
    } catch (const std::out_of_range &) {
        return true;
    }
    // A call that returns normally has accepted the row. Exceptions of other types are not caught
    // here and leave the function.
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name and
// "_data". The offsets in the tables come from one layout: the record of row r starts at 276 + 648
// * r, with cash at +0 (four bytes), deposit at +4 (four), points at +8 (two), the hand's count at
// +184 and the ID of slot k at +188 + 12 * k.
class TestPlayers : public QObject {
    Q_OBJECT

private slots:
    void count_data();
    void count();
    void rowsNotListedAreRefused_data();
    void rowsNotListedAreRefused();
    void amountWrites_data();
    void amountWrites();
    void amountsPastTheEnd_data();
    void amountsPastTheEnd();
    void hand_data();
    void hand();
    void setHand_data();
    void setHand();
    void setHandPastTheEndWritesNothing_data();
    void setHandPastTheEndWritesNothing();
    void handOfNineIsRefused();
};

void TestPlayers::count_data()
{
    QTest::addColumn<int>("byte116");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("0 lists none") << 0 << 0 << 0;
    QTest::newRow("1") << 1 << 0 << 1;
    QTest::newRow("4") << 4 << 0 << 4;
    // A count above four is not cut down to four as a hand's count is to eight: it empties the
    // whole list.
    QTest::newRow("5 lists none") << 5 << 0 << 0;
    QTest::newRow("255 lists none") << 255 << 0 << 0;
    // A file of 116 bytes ends with byte 115, so the count is missing and reads as 0; one byte
    // more and the 3 is there.
    QTest::newRow("file ends before byte 116") << 3 << 116 << 0;
    QTest::newRow("file ends after byte 116") << 3 << 117 << 3;
}

void TestPlayers::count()
{
    QFETCH(int, byte116);
    QFETCH(int, length);
    QFETCH(int, expected);
    SaveImage image = ImageOf(fixture::Build(FourRecords(byte116, static_cast<std::size_t>(length))));
    QCOMPARE(Players(image).Count(), expected);
}

// Valid rows run from 0 to the count less one, so a count of 2 refuses both -1 and 2.
void TestPlayers::rowsNotListedAreRefused_data()
{
    QTest::addColumn<int>("byte116");
    QTest::addColumn<int>("row");
    QTest::newRow("row -1") << 2 << -1;
    QTest::newRow("one past the count") << 2 << 2;
    QTest::newRow("4P of three") << 3 << 3;
    QTest::newRow("a fifth record") << 4 << 4;
    QTest::newRow("count 5 lists none") << 5 << 0;
    QTest::newRow("count 0 lists none") << 0 << 0;
}

// Every record lies inside the image here: only the count says which of them are players.
void TestPlayers::rowsNotListedAreRefused()
{
    QFETCH(int, byte116);
    QFETCH(int, row);
    // 648 is the distance from one record to the next. The extra length gives row 4, which would
    // start at 276 + 4 * 648 = 2868, bytes of its own, so that running out of file cannot be why
    // it is refused.
    const Bytes bytes = fixture::Build(FourRecords(byte116, fixture::kFullLength + 648));
    SaveImage image = ImageOf(bytes);
    Players players(image);
    QVERIFY(RefusesRow([&] { return players.Cash(row); }));
    QVERIFY(RefusesRow([&] { return players.Points(row); }));
    QVERIFY(RefusesRow([&] { return players.Hand(row); }));
    QVERIFY(RefusesRow([&] { players.SetDeposit(row, 5); }));
    QVERIFY(RefusesRow([&] { players.SetPoints(row, 5); }));
    QVERIFY(RefusesRow([&] { players.SetHand(row, {1}); }));
    // An empty hand has no cards to write, yet the row must be checked for it too.
    QVERIFY(RefusesRow([&] { players.SetHand(row, {}); }));
    // A setter that wrote first and checked the row afterwards would throw as expected and still
    // fail here.
    QCOMPARE(fixture::Vec(image), bytes);
}

// Each offset is the record's start plus the field's place: the deposit of 2P is at 276 + 648 + 4
// = 928. The limits in the row names are not enforced by the setters, as the rows with 4294967295
// and 65535 show.
void TestPlayers::amountWrites_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("row");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<Bytes>("expected");
    // 500 is 0x000001F4, stored lowest byte first.
    QTest::newRow("1P cash 500") << "cash" << 0 << 500u << qint64(276) << Bytes{0xF4, 0x01, 0x00, 0x00};
    QTest::newRow("4P cash limit") << "cash" << 3 << 99999999u << qint64(2220) << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    // Four different bytes, so that any two of them swapped would show.
    QTest::newRow("2P deposit, each byte")
        << "deposit" << 1 << 0x01020304u << qint64(928) << Bytes{0x04, 0x03, 0x02, 0x01};
    QTest::newRow("3P deposit 4294967295")
        << "deposit" << 2 << 4294967295u << qint64(1576) << Bytes{0xFF, 0xFF, 0xFF, 0xFF};
    // Points take two bytes, 9999 being 0x270F. The two bytes after them belong to something else
    // and must keep their values.
    QTest::newRow("1P points limit") << "points" << 0 << 9999u << qint64(284) << Bytes{0x0F, 0x27};
    QTest::newRow("2P points 256") << "points" << 1 << 256u << qint64(932) << Bytes{0x00, 0x01};
    QTest::newRow("4P points 65535") << "points" << 3 << 65535u << qint64(2228) << Bytes{0xFF, 0xFF};
    // Zero is an amount like the others: it reads back as 0, not as an empty optional.
    QTest::newRow("3P cash 0") << "cash" << 2 << 0u << qint64(1572) << Bytes{0, 0, 0, 0};
}

// The value lands in its own bytes, little-endian, and reads back; every other byte stays.
void TestPlayers::amountWrites()
{
    QFETCH(QString, field);
    QFETCH(int, row);
    QFETCH(quint32, value);
    QFETCH(qint64, offset);
    QFETCH(Bytes, expected);
    Bytes bytes = fixture::Build(FourRecords(4));
    SaveImage image = ImageOf(bytes);
    Players players(image);
    // Wide enough for all three fields; the 16-bit points convert to it, so one comparison at the
    // end serves every row.
    std::optional<std::uint32_t> read;
    if (field == QLatin1String("cash")) {
        players.SetCash(row, value);
        read = players.Cash(row);
    } else if (field == QLatin1String("deposit")) {
        players.SetDeposit(row, value);
        read = players.Deposit(row);
    } else {
        // Nothing is lost in the cast as long as the table's points stay at 65535 or below.
        players.SetPoints(row, static_cast<std::uint16_t>(value));
        read = players.Points(row);
    }
    // The expected bytes go into the original file and the whole of it is compared, so a stray
    // write anywhere fails the test, not only a wrong value.
    std::copy(expected.begin(), expected.end(), bytes.begin() + offset);
    QCOMPARE(fixture::Vec(image), bytes);
    QCOMPARE(read, std::optional<std::uint32_t>(value));
}

// The length is also the offset of the first missing byte. For 4P cash fills 2220 to 2223, deposit
// 2224 to 2227 and points 2228 and 2229, so a file of 2229 bytes has the deposit whole and half of
// the points.
void TestPlayers::amountsPastTheEnd_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cash");
    QTest::addColumn<bool>("deposit");
    QTest::addColumn<bool>("points");
    QTest::newRow("file ends where 4P begins") << 3 << 2220 << false << false << false;
    QTest::newRow("4P's cash lacks its last byte") << 3 << 2223 << false << false << false;
    QTest::newRow("4P's cash whole") << 3 << 2224 << true << false << false;
    QTest::newRow("4P's points lack their last byte") << 3 << 2229 << true << true << false;
    QTest::newRow("4P's points whole") << 3 << 2230 << true << true << true;
    // The deposit of 1P fills 280 to 283: two of its bytes are in the file and two are not.
    QTest::newRow("1P's deposit cut in half") << 0 << 282 << true << false << false;
}

// A field that the file holds only in part reads as nothing, and writing it writes none of its
// bytes, not even those inside the file.
void TestPlayers::amountsPastTheEnd()
{
    QFETCH(int, row);
    QFETCH(int, length);
    QFETCH(bool, cash);
    QFETCH(bool, deposit);
    QFETCH(bool, points);
    const fixture::Save save = FourRecords(4, static_cast<std::size_t>(length));
    const fixture::Player &p = save.players[static_cast<std::size_t>(row)];
    const Bytes bytes = fixture::Build(save);
    SaveImage image = ImageOf(bytes);
    Players players(image);
    QCOMPARE(players.Cash(row), cash ? std::optional<std::uint32_t>(p.cash) : std::nullopt);
    QCOMPARE(players.Deposit(row), deposit ? std::optional<std::uint32_t>(p.deposit) : std::nullopt);
    QCOMPARE(players.Points(row), points ? std::optional<std::uint16_t>(p.points) : std::nullopt);
    // Only the fields that are cut off are written to. A write to a whole field would succeed and
    // upset the comparison of the bytes at the end.
    if (!cash)
        QVERIFY_THROWS_EXCEPTION(OutOfImage, players.SetCash(row, 0x01020304u));
    if (!deposit)
        QVERIFY_THROWS_EXCEPTION(OutOfImage, players.SetDeposit(row, 0x01020304u));
    if (!points)
        QVERIFY_THROWS_EXCEPTION(OutOfImage, players.SetPoints(row, 0x0102u));
    QCOMPARE(fixture::Vec(image), bytes);
}

// For 1P the count is byte 460 and the slot IDs are bytes 464, 476, 488 and so on up to 548. A
// hand lists as many IDs as its count says, at most eight and only those in the file, while
// inImage tells whether the count and all eight IDs are there.
void TestPlayers::hand_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<Bytes>("stored"); // the ID byte of each of the eight slots
    QTest::addColumn<int>("length");
    QTest::addColumn<Bytes>("expected");
    QTest::addColumn<bool>("inImage");
    const Bytes ids{31, 32, 33, 34, 35, 36, 37, 38};
    QTest::newRow("empty") << 0 << 0 << ids << 0 << Bytes{} << true;
    QTest::newRow("three, IDs past the count left out") << 0 << 3 << ids << 0 << Bytes{31, 32, 33} << true;
    QTest::newRow("eight") << 0 << 8 << ids << 0 << ids << true;
    QTest::newRow("count 9 reads eight") << 0 << 9 << ids << 0 << ids << true;
    QTest::newRow("count 255 reads eight") << 0 << 255 << ids << 0 << ids << true;
    // IDs are handed over unchecked, and a 0 does not end the hand.
    QTest::newRow("IDs 0 and past 48 as stored")
        << 0 << 3 << Bytes{0, 49, 255, 1, 1, 1, 1, 1} << 0 << Bytes{0, 49, 255} << true;
    QTest::newRow("4P") << 3 << 2 << ids << 0 << Bytes{31, 32} << true;
    QTest::newRow("file ends before the count") << 0 << 3 << ids << 460 << Bytes{} << false;
    QTest::newRow("file ends after the count") << 0 << 3 << ids << 461 << Bytes{} << false;
    // Bytes 464 and 476 are in the file but 488 is not, so two of the three cards are read.
    QTest::newRow("file ends inside slot 1") << 0 << 3 << ids << 477 << Bytes{31, 32} << false;
    // All three cards are read, yet inImage is false, because the ID of the unused slot 7, at byte
    // 548, is missing.
    QTest::newRow("file lacks the last slot's ID") << 0 << 3 << ids << 548 << Bytes{31, 32, 33} << false;
    // Byte 548 is the last one needed; the other 11 bytes of slot 7 may be missing.
    QTest::newRow("file ends at the last slot's ID") << 0 << 3 << ids << 549 << Bytes{31, 32, 33} << true;
    QTest::newRow("4P lacks the last slot's ID") << 3 << 8 << ids << 2492 << Bytes{31, 32, 33, 34, 35, 36, 37} << false;
}

void TestPlayers::hand()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(Bytes, stored);
    QFETCH(int, length);
    QFETCH(Bytes, expected);
    QFETCH(bool, inImage);
    fixture::Save save = FourRecords(4, static_cast<std::size_t>(length));
    fixture::Player &p = save.players[static_cast<std::size_t>(row)];
    p.handCount = static_cast<std::uint8_t>(count);
    std::copy(stored.begin(), stored.end(), p.ids.begin());
    SaveImage image = ImageOf(fixture::Build(save));
    const PlayerHand hand = Players(image).Hand(row);
    QCOMPARE(hand.ids, expected);
    QCOMPARE(hand.inImage, inImage);
}

// Writing a hand with cards sets all eight slot IDs, with 0 behind the last card. Writing an empty
// hand clears only the slots that the old count covered, at most eight.
void TestPlayers::setHand_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count"); // stored before
    QTest::addColumn<Bytes>("stored");
    QTest::addColumn<Bytes>("hand");  // written
    QTest::addColumn<Bytes>("after"); // the eight slot IDs afterwards
    const Bytes ids{31, 32, 33, 34, 35, 36, 37, 38};
    QTest::newRow("a card behind three: the slots after it cleared")
        << 0 << 3 << ids << Bytes{31, 32, 33, 9} << Bytes{31, 32, 33, 9, 0, 0, 0, 0};
    QTest::newRow("the first of eight removed")
        << 0 << 8 << ids << Bytes{32, 33, 34, 35, 36, 37, 38} << Bytes{32, 33, 34, 35, 36, 37, 38, 0};
    QTest::newRow("2P filled to eight") << 1 << 7 << ids << Bytes{31, 32, 33, 34, 35, 36, 37, 48}
                                        << Bytes{31, 32, 33, 34, 35, 36, 37, 48};
    QTest::newRow("IDs 0 and past 48 kept") << 0 << 4 << ids << Bytes{200, 0, 7} << Bytes{200, 0, 7, 0, 0, 0, 0, 0};
    QTest::newRow("three emptied: the IDs past them stay")
        << 0 << 3 << ids << Bytes{} << Bytes{0, 0, 0, 34, 35, 36, 37, 38};
    // Parentheses make this eight zeros; in braces it would be the two bytes 8 and 0.
    QTest::newRow("count 255 emptied") << 0 << 255 << ids << Bytes{} << Bytes(8, 0);
    QTest::newRow("an empty hand emptied") << 0 << 0 << ids << Bytes{} << ids;
    QTest::newRow("4P") << 3 << 2 << ids << Bytes{1, 2, 3} << Bytes{1, 2, 3, 0, 0, 0, 0, 0};
}

// Only the count and the slots' ID bytes change: the other 11 bytes of each slot, and every byte
// outside the hand, keep the fixture's non-zero pattern.
void TestPlayers::setHand()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(Bytes, stored);
    QFETCH(Bytes, hand);
    QFETCH(Bytes, after);
    fixture::Save save = FourRecords(4);
    fixture::Player &p = save.players[static_cast<std::size_t>(row)];
    p.handCount = static_cast<std::uint8_t>(count);
    std::copy(stored.begin(), stored.end(), p.ids.begin());
    Bytes bytes = fixture::Build(save);
    const std::size_t base = 276 + 648 * static_cast<std::size_t>(row);
    // If the bytes beside the ID were zero already, a SetHand that cleared whole slots would pass
    // unnoticed.
    QVERIFY(bytes[base + 188 + 1] != 0 && bytes[base + 188 + 11] != 0); // beside slot 0's ID
    SaveImage image = ImageOf(bytes);
    Players players(image);
    players.SetHand(row, hand);

    bytes[base + 184] = static_cast<std::uint8_t>(hand.size());
    for (std::size_t k = 0; k < 8; ++k)
        bytes[base + 188 + 12 * k] = after[k];
    QCOMPARE(fixture::Vec(image), bytes);
    // Reading back goes through the new count, so the cleared slots behind the hand are not
    // listed.
    QCOMPARE(players.Hand(row).ids, hand);
}

void TestPlayers::setHandPastTheEndWritesNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<Bytes>("hand");
    QTest::addColumn<bool>("written");
    QTest::addColumn<Bytes>("after"); // the slot IDs the file holds afterwards, when written
    // 1P holds the cards 1, 6 and 11; the file ends at `length`.
    QTest::newRow("no count, a card") << 460 << Bytes{1} << false << Bytes{};
    QTest::newRow("no count, emptied") << 460 << Bytes{} << false << Bytes{};
    // The count is in the file and slot 0 is not: the count must not be changed on its own before
    // the throw.
    QTest::newRow("no slot 0") << 464 << Bytes{1} << false << Bytes{};
    // Two cards would fit, but a hand with cards also writes the ID of slot 7, at byte 548, which
    // is missing.
    QTest::newRow("no last slot ID, a card") << 548 << Bytes{1, 2} << false << Bytes{};
    // The old count of three covers slot 2, whose ID is byte 488. The IDs of slots 0 and 1, inside
    // the file, must stay as well.
    QTest::newRow("no slot 2, emptied") << 488 << Bytes{} << false << Bytes{};
    // Emptying writes only the slots that the count held.
    QTest::newRow("no last slot ID, emptied") << 548 << Bytes{} << true << Bytes{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("whole hand") << 549 << Bytes{7, 8} << true << Bytes{7, 8, 0, 0, 0, 0, 0, 0};
}

void TestPlayers::setHandPastTheEndWritesNothing()
{
    QFETCH(int, length);
    QFETCH(Bytes, hand);
    QFETCH(bool, written);
    QFETCH(Bytes, after);
    Bytes bytes = fixture::Build(FourRecords(1, static_cast<std::size_t>(length)));
    SaveImage image = ImageOf(bytes);
    Players players(image);
    if (!written) {
        QVERIFY_THROWS_EXCEPTION(OutOfImage, players.SetHand(0, hand));
        QCOMPARE(fixture::Vec(image), bytes);
        // Leaves before the expected bytes are patched, which holds only for a hand that was
        // written.
        return;
    }
    players.SetHand(0, hand);
    bytes[460] = static_cast<std::uint8_t>(hand.size());
    // Runs over the IDs listed in the row, not over eight: in the file of 548 bytes, slot 7 would
    // index past the end of the vector.
    for (std::size_t k = 0; k < after.size(); ++k)
        bytes[464 + 12 * k] = after[k];
    QCOMPARE(fixture::Vec(image), bytes);
}

// The file is whole and row 0 is listed, so only the number of cards can be the reason for the
// refusal, which comes before the first byte is written.
void TestPlayers::handOfNineIsRefused()
{
    const Bytes bytes = fixture::Build(FourRecords(1));
    SaveImage image = ImageOf(bytes);
    QVERIFY_THROWS_EXCEPTION(std::length_error, Players(image).SetHand(0, Bytes(9, 1)));
    QCOMPARE(fixture::Vec(image), bytes);
}

// Supplies a main() that creates no application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestPlayers)
#include "test_players.moc"
