// The save file's format: bounds of the image, its buffer, the record offsets, the amounts and the
// catalogue.
#include <QTest>

#include "amount.h"
#include "catalogue.h"
#include "fixture.h"
#include "image_buffer.h"
#include "layout.h"
#include "save_image.h"

using Bytes = std::vector<std::uint8_t>;
// Needed for the Bytes columns of the encode and decode tables.
Q_DECLARE_METATYPE(Bytes)

using namespace quorvel;

namespace {

// Pages from the free store, each Map and Unmap recorded with its size.
class RecordedPages final : public PageSource {
public:
    // The size is noted before the memory is taken, and the lists keep the order of calls, so a
    // test can compare whole sequences. The memory comes from operator new and must go back
    // through Unmap, which uses the matching operator delete.
    void *Map(std::size_t bytes) override
    {
        maps.push_back(bytes);
        return ::operator new(bytes);
    }
    void Unmap(void *p, std::size_t bytes) noexcept override
    {
        unmaps.push_back(bytes);
        ::operator delete(p);
    }
    std::vector<std::size_t> maps, unmaps;
};

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row; imageBufferKeepsItsBytesAndGivesItsPagesBack has no table and runs once.
class TestFormat : public QObject {
    Q_OBJECT

private slots:
    void accessOutsideImageFailsAndChangesNothing_data();
    void accessOutsideImageFailsAndChangesNothing();
    void imageBufferKeepsItsBytesAndGivesItsPagesBack();
    void shortenedBufferGivesBackAllItsRoom_data();
    void shortenedBufferGivesBackAllItsRoom();
    void recordOffset_data();
    void recordOffset();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void encodePartlyOutsideWritesNothing_data();
    void encodePartlyOutsideWritesNothing();
    void catalogueTexts_data();
    void catalogueTexts();
    void catalogueNearMissesHaveNoId_data();
    void catalogueNearMissesHaveNoId();
};

void TestFormat::accessOutsideImageFailsAndChangesNothing_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::newRow("-1") << qint64(-1);
    // With no row selected the offset is 276 - 648 = -372, so using it by mistake has to fail like
    // any other negative offset.
    QTest::newRow("no row selected") << qint64(RecordOffset(-1));
    // The image has 300 bytes, so 300 is the first offset past the end.
    QTest::newRow("length") << qint64(300);
    QTest::newRow("far") << qint64(2492);
    // At the largest value, a bounds check that added a width to the offset would overflow.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max();
}

void TestFormat::accessOutsideImageFailsAndChangesNothing()
{
    QFETCH(qint64, offset);
    const Bytes bytes(300, 0x5A);
    SaveImage image;
    image = fixture::Image(bytes);
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.ReadByte(offset));
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.WriteByte(offset, 1));
    // The whole image is compared, so a write that threw only after storing its byte would be
    // noticed. The read of byte 299 then shows that the last valid offset is still accepted.
    QCOMPARE(fixture::Vec(image), bytes);
    QCOMPARE(image.ReadByte(299), 0x5A);
}

// The image's buffer grows (as a file that grew while it was read makes it) and shrinks to its
// length again: the bytes it held stay, buffers from 1 MiB on come from its page source, and each
// buffer it takes is given back once, to where it came from, with its size.
void TestFormat::imageBufferKeepsItsBytesAndGivesItsPagesBack()
{
    // Declared outside the inner block so that it outlives the buffers, which call Unmap on it
    // when they are destroyed.
    RecordedPages pages;
    {
        ImageBytes bytes(3, &pages);
        bytes[0] = 0x11;
        bytes[1] = 0x22;
        bytes[2] = 0x33;
        // The first request to the page source: 3 bytes were below 1 MiB and do not appear in
        // maps.
        bytes.resize(2097152);
        bytes[2097151] = 0x44;
        // The new room is taken as exactly 3 MiB, and the 2 MiB block goes back once its bytes are
        // copied over.
        bytes.resize(3145728);
        QCOMPARE(bytes.size(), std::size_t(3145728));
        QCOMPARE(bytes[2097151], 0x44);
        // Shortening alone keeps the room; it is shrink_to_fit that moves the four bytes to a
        // small buffer and returns the 3 MiB.
        bytes.resize(4);
        bytes[3] = 0x55;
        QCOMPARE(bytes.capacity(), std::size_t(3145728));
        bytes.shrink_to_fit();
        QCOMPARE(bytes.capacity(), std::size_t(4));
        QCOMPARE(pages.unmaps, (std::vector<std::size_t>{2097152, 3145728}));
        // The move takes over the small buffer and has to leave its source empty; it adds nothing
        // to maps.
        const ImageBytes moved(std::move(bytes));
        QVERIFY(bytes.empty());
        QCOMPARE(Bytes(moved.begin(), moved.end()), (Bytes{0x11, 0x22, 0x33, 0x55}));

        // Exactly 1 MiB, the smallest size that comes from the page source.
        ImageBytes large(1048576, &pages);
        large[1048575] = 0x66;
        // The copy asks the same page source for its own block, which is why 1048576 stands twice
        // in maps.
        const ImageBytes copy(large);
        QCOMPARE(copy[1048575], 0x66);
    }
    // Checked after the block, when the destructors have run. The buffers of 3 and 4 bytes are
    // absent, and each mapped size has one unmap of the same size.
    QCOMPARE(pages.maps, (std::vector<std::size_t>{2097152, 3145728, 1048576, 1048576}));
    QCOMPARE(pages.unmaps, (std::vector<std::size_t>{2097152, 3145728, 1048576, 1048576}));
}

// The lengths lie on both sides of the 1 MiB limit. A buffer that judged by its length where its
// capacity counts would return the shorter ones to the wrong place, or report the wrong size.
void TestFormat::shortenedBufferGivesBackAllItsRoom_data()
{
    QTest::addColumn<qint64>("length"); // of the buffer of 2 MiB when it is let go
    QTest::newRow("1 MiB and one byte") << qint64(1048577);
    QTest::newRow("one byte less than 1 MiB") << qint64(1048575);
    QTest::newRow("nothing") << qint64(0);
}

// A buffer of 2 MiB from the page source is shortened, which keeps its room, and let go: the
// source gets back all of the 2 MiB it gave, whatever the buffer's length at the end.
void TestFormat::shortenedBufferGivesBackAllItsRoom()
{
    QFETCH(qint64, length);
    RecordedPages pages;
    {
        ImageBytes bytes(2097152, &pages);
        bytes.resize(static_cast<std::size_t>(length));
        QCOMPARE(bytes.capacity(), std::size_t(2097152));
    }
    QCOMPARE(pages.maps, std::vector<std::size_t>{2097152});
    QCOMPARE(pages.unmaps, std::vector<std::size_t>{2097152});
}

// Each offset is 276 + 648 * row, so 4P is at 276 + 1944 = 2220. Row -1 follows the same rule and
// gives a negative offset, not an error.
void TestFormat::recordOffset_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("none") << -1 << qint64(-372);
    QTest::newRow("1P") << 0 << qint64(276);
    QTest::newRow("2P") << 1 << qint64(924);
    QTest::newRow("3P") << 2 << qint64(1572);
    QTest::newRow("4P") << 3 << qint64(2220);
}

void TestFormat::recordOffset()
{
    QFETCH(int, row);
    QFETCH(qint64, offset);
    QCOMPARE(RecordOffset(row), offset);
    // The eighth slot's ID lies 272 bytes into the record: 2220 + 272 = 2492.
    QCOMPARE(RecordOffset(3) + layout::SlotId(7), 2492); // the highest byte the editor touches
}

// Values are stored with the lowest byte first: 99999999 is 0x05F5E0FF and becomes FF E0 F5 05,
// and 9999 is 0x270F and becomes 0F 27.
void TestFormat::encode_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<Bytes>("expected");
    QTest::newRow("cash limit") << 99999999u << 4 << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    QTest::newRow("500") << 500u << 4 << Bytes{0xF4, 0x01, 0x00, 0x00};
    QTest::newRow("zero wide") << 0u << 4 << Bytes{0, 0, 0, 0};
    QTest::newRow("each byte") << 0x01020304u << 4 << Bytes{0x04, 0x03, 0x02, 0x01};
    QTest::newRow("points limit") << 9999u << 2 << Bytes{0x0F, 0x27};
    QTest::newRow("zero narrow") << 0u << 2 << Bytes{0, 0};
    // The smallest value that needs the second byte, so a swapped order or a lost high byte shows.
    QTest::newRow("256") << 256u << 2 << Bytes{0x00, 0x01};
}

void TestFormat::encode()
{
    QFETCH(quint32, value);
    QFETCH(int, width);
    QFETCH(Bytes, expected);
    // Writing at offset 6 leaves filler on both sides. The expected bytes are put into the same
    // filler and the whole image is compared, which also catches a write wider than asked.
    Bytes bytes(16, 0xCC);
    SaveImage image;
    image = fixture::Image(bytes);
    if (width == 4)
        Encode4(image, value, 6);
    else
        Encode2(image, static_cast<std::uint16_t>(value), 6);
    std::copy(expected.begin(), expected.end(), bytes.begin() + 6);
    QCOMPARE(fixture::Vec(image), bytes);
    // Reading the value back checks that both directions agree on the byte order.
    QCOMPARE(DecodeValue(image, 6, width), value);
}

// Each row is read once as four bytes and once as the first two of them. Comparing as text shows a
// value taken as signed: FF FF FF FF would come out as -1. In the last row 0x800001F4 is
// 2147484148, and its low half is 500.
void TestFormat::decode_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QString>("text2");
    QTest::newRow("all ones") << Bytes{0xFF, 0xFF, 0xFF, 0xFF} << "4294967295"
                              << "65535";
    QTest::newRow("zero") << Bytes{0, 0, 0, 0} << "0"
                          << "0";
    QTest::newRow("little endian") << Bytes{0xF4, 0x01, 0x00, 0x80} << "2147484148"
                                   << "500";
}

void TestFormat::decode()
{
    QFETCH(Bytes, bytes);
    QFETCH(QString, text4);
    QFETCH(QString, text2);
    SaveImage image;
    image = fixture::Image(bytes);
    QCOMPARE(QString::number(DecodeValue(image, 0, 4)), text4);
    QCOMPARE(QString::number(DecodeValue(image, 0, 2)), text2);
    // Both reads start inside the four bytes but need byte 4, which does not exist; the start
    // alone is not enough to check.
    QVERIFY_THROWS_EXCEPTION(OutOfImage, DecodeValue(image, 1, 4));
    QVERIFY_THROWS_EXCEPTION(OutOfImage, DecodeValue(image, 3, 2));
}

// The image has 10 bytes. A wide write at 7 covers 7 to 10 and misses by one byte, while one at -2
// would still have its last two bytes inside.
void TestFormat::encodePartlyOutsideWritesNothing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("wide, last byte out") << 4 << qint64(7);
    QTest::newRow("wide, all out") << 4 << qint64(10);
    QTest::newRow("wide, negative") << 4 << qint64(-2);
    QTest::newRow("narrow, last byte out") << 2 << qint64(9);
}

void TestFormat::encodePartlyOutsideWritesNothing()
{
    QFETCH(int, width);
    QFETCH(qint64, offset);
    const Bytes bytes(10, 0x77);
    SaveImage image;
    image = fixture::Image(bytes);
    if (width == 4)
        QVERIFY_THROWS_EXCEPTION(OutOfImage, Encode4(image, 0x01020304u, offset));
    else
        QVERIFY_THROWS_EXCEPTION(OutOfImage, Encode2(image, 0x0102u, offset));
    // Holds only if the whole range is checked before the first byte is stored; otherwise the
    // write at 7 would leave three bytes changed.
    QCOMPARE(fixture::Vec(image), bytes);
}

// A text is the ID in two digits, a space and the name. The table lists each ID from 1 to 48, so
// changing an entry of the catalogue means changing its row here.
void TestFormat::catalogueTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "01 购地卡";
    QTest::newRow("2") << 2 << "02 换地卡";
    QTest::newRow("3") << 3 << "03 换屋卡";
    QTest::newRow("4") << 4 << "04 开店卡";
    QTest::newRow("5") << 5 << "05 查封卡";
    QTest::newRow("6") << 6 << "06 拍卖卡";
    QTest::newRow("7") << 7 << "07 拆屋卡";
    QTest::newRow("8") << 8 << "08 怪兽卡";
    QTest::newRow("9") << 9 << "09 机车卡";
    QTest::newRow("10") << 10 << "10 汽车卡";
    QTest::newRow("11") << 11 << "11 遥控骰子";
    QTest::newRow("12") << 12 << "12 乌龟卡";
    QTest::newRow("13") << 13 << "13 转向卡";
    QTest::newRow("14") << 14 << "14 停留卡";
    QTest::newRow("15") << 15 << "15 梦游卡";
    QTest::newRow("16") << 16 << "16 冬眠卡";
    QTest::newRow("17") << 17 << "17 路障卡";
    QTest::newRow("18") << 18 << "18 地雷卡";
    QTest::newRow("19") << 19 << "19 定时炸弹";
    QTest::newRow("20") << 20 << "20 飞弹卡";
    QTest::newRow("21") << 21 << "21 请神符";
    QTest::newRow("22") << 22 << "22 送神符";
    QTest::newRow("23") << 23 << "23 保险卡";
    QTest::newRow("24") << 24 << "24 免费卡";
    QTest::newRow("25") << 25 << "25 查税卡";
    QTest::newRow("26") << 26 << "26 均贫卡";
    QTest::newRow("27") << 27 << "27 均富卡";
    QTest::newRow("28") << 28 << "28 抢夺卡";
    QTest::newRow("29") << 29 << "29 陷害卡";
    QTest::newRow("30") << 30 << "30 复仇卡";
    QTest::newRow("31") << 31 << "31 嫁祸卡";
    QTest::newRow("32") << 32 << "32 免罪卡";
    QTest::newRow("33") << 33 << "33 黑卡";
    QTest::newRow("34") << 34 << "34 红卡";
    QTest::newRow("35") << 35 << "35 涨价卡";
    QTest::newRow("36") << 36 << "36 天使卡";
    QTest::newRow("37") << 37 << "37 同盟卡";
    QTest::newRow("38") << 38 << "38 机器娃娃";
    QTest::newRow("39") << 39 << "39 机器工人";
    QTest::newRow("40") << 40 << "40 核子飞弹";
    QTest::newRow("41") << 41 << "41 研究所";
    QTest::newRow("42") << 42 << "42 贸易中心";
    QTest::newRow("43") << 43 << "43 饭店";
    QTest::newRow("44") << 44 << "44 巴哈卡";
    QTest::newRow("45") << 45 << "45 电脑公司";
    QTest::newRow("46") << 46 << "46 石油公司";
    QTest::newRow("47") << 47 << "47 房地产公司";
    QTest::newRow("48") << 48 << "48 公园";
}

void TestFormat::catalogueTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    // The text is UTF-8 and is converted by pointer and length, so it need not end in a zero byte.
    QCOMPARE(QString::fromUtf8(ItemText(id)->data(), static_cast<qsizetype>(ItemText(id)->size())), text);
    // The lookup has to work in both directions: the full text leads back to the same ID.
    QCOMPARE(ItemId(text.toStdString()), std::optional<std::uint8_t>(static_cast<std::uint8_t>(id)));
    // 0 and 49 are the neighbours of the valid range and have no text.
    QVERIFY(!ItemText(0));
    QVERIFY(!ItemText(49));
}

// ItemId accepts only the full text as the catalogue has it: a space too many, a space missing or
// the name without its number gives no ID, and no trimming or partial match may be added without
// breaking these rows.
void TestFormat::catalogueNearMissesHaveNoId_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing space") << "48 公园 ";
    QTest::newRow("no space") << "01购地卡";
    QTest::newRow("name only") << "公园";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown marker") << "?? 未知卡片 #0";
}

void TestFormat::catalogueNearMissesHaveNoId()
{
    QFETCH(QString, text);
    QVERIFY(!ItemId(text.toStdString()));
}

// Starts the tests without creating an application object. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestFormat)
#include "test_format.moc"
