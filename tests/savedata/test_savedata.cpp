// The save data core: loading and storing the image, bounds, amounts and the catalogue.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "failing_files.h"
#include "file_size_limit.h"
#include "fixture.h"
#include "history_clock.h"
#include "savedata.h"
#include "win32_seam.h"
#include "windows_files.h"

using Bytes = std::vector<std::uint8_t>;
// QFETCH and addColumn carry values in the meta-type system, which has to know the type.
Q_DECLARE_METATYPE(Bytes)

namespace {

// Reads through Qt and not through the save data code, so a path mistake there cannot hide by
// being made twice. A file that cannot be opened gives an empty vector, which fails a comparison
// with real content.
Bytes ReadWithQt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

} // namespace

using namespace savedata;
Q_DECLARE_METATYPE(savedata::Reason)

class TestSaveData : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // All tests share one temporary folder, and what one leaves is still there for the next. That
    // is why tests use file names of their own, and why no test may create `missing.sav`.
    std::string path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
    /// A copy in the history folder beside the files of `path`.
    std::string kept(const char *name) const
    {
        return dir_.filePath(QStringLiteral("存档修改器备份/") + QString::fromLatin1(name)).toStdString();
    }

private slots:
    void storeWithoutEditLeavesFileIdentical_data();
    void storeWithoutEditLeavesFileIdentical();
    void emptyFileGivesEmptyImage();
    void storeKeepsTailOfGrownFile();
    void storeExtendsShorterFile();
    void loadFailureLeavesImageEmpty();
    void storeFailuresChangeNothing_data();
    void storeFailuresChangeNothing();
    void storeBeyondFileSizeLimitWritesNothing();
    void loadRefusesFileAboveLimit_data();
    void loadRefusesFileAboveLimit();
    void storeLeavesChangedFileAlone();
    void snapshotDoesNotDependOnHowTheFileIsRead_data();
    void snapshotDoesNotDependOnHowTheFileIsRead();
    void accessOutsideImageFailsAndChangesNothing_data();
    void accessOutsideImageFailsAndChangesNothing();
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
    void historyCopyIsWholeOrAbsent();
    void chinesePathsReachTheRightFile();
    void sizesBeyond4GiB();
    void gameHoldingTheFileOpen_data();
    void gameHoldingTheFileOpen();
    void editorNeverBlocksTheGame();
    void pathTextOfAnyName();
};

// The rows cover a usual save, the smallest non-empty file and a length of 4001, which is odd and
// lies past the last player record.
void TestSaveData::storeWithoutEditLeavesFileIdentical_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("four players") << fixture::Build(fixture::Typical(4, 8));
    QTest::newRow("one byte") << Bytes{0x42};
    QTest::newRow("odd length past the records") << fixture::Build({2, {}, 4001});
}

// Checks the image between loading and storing as well, so a fault in one direction cannot be
// cancelled out by the opposite fault in the other.
void TestSaveData::storeWithoutEditLeavesFileIdentical()
{
    QFETCH(Bytes, bytes);
    fixture::WriteFile(path("a.sav"), bytes);
    SaveImage image;
    image.LoadImage(path("a.sav"));
    QCOMPARE(fixture::Vec(image), bytes);
    image.StoreImage(path("a.sav"));
    QCOMPARE(fixture::ReadFile(path("a.sav")), bytes);
}

void TestSaveData::emptyFileGivesEmptyImage()
{
    fixture::WriteFile(path("empty.sav"), {});
    SaveImage image;
    // The image starts with three bytes, so the load has to clear old content; a load that merely
    // copied nothing would leave Size() at 3.
    image.Assign({1, 2, 3});
    image.LoadImage(path("empty.sav"));
    QVERIFY(!image.HasData());
    QCOMPARE(image.Size(), 0);
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.ReadByte(layout::kPlayerCount));
    // Storing an empty image over a longer file leaves it as it is.
    fixture::WriteFile(path("other.sav"), {9, 8, 7});
    image.StoreImage(path("other.sav"));
    QCOMPARE(fixture::ReadFile(path("other.sav")), (Bytes{9, 8, 7}));
}

// The file gains four bytes after it was loaded. The store must write the image over the front of
// the file and neither cut it to the image's length nor touch what lies beyond.
void TestSaveData::storeKeepsTailOfGrownFile()
{
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("grow.sav"), original);
    SaveImage image;
    image.LoadImage(path("grow.sav"));
    // Offset 276 is the first byte of the first player's record, the one RecordOffset(0) gives.
    image.WriteByte(276, 0x11);

    Bytes grown = original;
    grown.insert(grown.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    fixture::WriteFile(path("grow.sav"), grown);
    image.StoreImage(path("grow.sav"));

    Bytes expected = grown;
    expected[276] = 0x11;
    QCOMPARE(fixture::ReadFile(path("grow.sav")), expected);
}

// The opposite case: the image is longer than the three-byte file, so the store overwrites those
// bytes and appends the rest.
void TestSaveData::storeExtendsShorterFile()
{
    const Bytes original = fixture::Build(fixture::Typical(2));
    SaveImage image;
    image.Assign(original);
    fixture::WriteFile(path("short.sav"), {1, 2, 3});
    image.StoreImage(path("short.sav"));
    QCOMPARE(fixture::ReadFile(path("short.sav")), original);
}

void TestSaveData::loadFailureLeavesImageEmpty()
{
    SaveImage image;
    // Old content that must be gone after the failed load, so that bytes of an earlier file are
    // not taken for those of the file that could not be read.
    image.Assign({1, 2, 3});
    try {
        image.LoadImage(path("missing.sav"));
        QFAIL("loading a missing file succeeded");
    } catch (const FileError &e) {
        QCOMPARE(e.reason(), Reason::kMissing);
    }
    QVERIFY(!image.HasData());
    // A folder exists but is no save file, so loading it must fail with a FileError too.
    QVERIFY_THROWS_EXCEPTION(FileError, image.LoadImage(dir_.path().toStdString()));
}

void TestSaveData::storeFailuresChangeNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Reason>("reason");
    QTest::newRow("missing file is not created") << "missing.sav" << Reason::kMissing;
    // Here `plain.sav` is a file, not a folder, so nothing can exist below it. The expected reason
    // is the same as for a name that is simply absent.
    QTest::newRow("path below a regular file") << "plain.sav/a.sav" << Reason::kMissing;
    QTest::newRow("folder in the file's place") << "folder.sav" << Reason::kIsFolder;
#ifndef _WIN32
    // On Linux, /dev/full opens normally and fails each write for lack of space, so this row
    // reaches an error that comes after a successful open.
    QTest::newRow("disk full") << "/dev/full" << Reason::kNoSpace;
#endif
}

void TestSaveData::storeFailuresChangeNothing()
{
    QFETCH(QString, target);
    QFETCH(Reason, reason);
    fixture::WriteFile(path("plain.sav"), {1, 2, 3});
    QDir(dir_.path()).mkpath(QStringLiteral("folder.sav"));
    // A target with a leading slash is used as it stands; the others are names inside the
    // temporary folder.
    const std::string where = target.startsWith(QLatin1Char('/')) ? target.toStdString() : path(target.toLatin1());
    SaveImage image;
    image.Assign(fixture::Build(fixture::Typical(1)));
    try {
        image.StoreImage(where);
        QFAIL("the store reported success");
    } catch (const FileError &e) {
        QCOMPARE(e.reason(), reason);
    }
    // These two checks run for every row: the neighbouring file keeps its bytes, and a failed
    // store has not created the missing one.
    QCOMPARE(fixture::ReadFile(path("plain.sav")), (Bytes{1, 2, 3}));
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("missing.sav"))));
}

void TestSaveData::storeBeyondFileSizeLimitWritesNothing()
{
#ifdef _WIN32
    QSKIP(kNoFileSizeLimit);
#else
    // One edit lies below the 1000-byte limit and one above it. A store that wrote up to the limit
    // and then failed would leave byte 0 changed, which the last comparison would show.
    const Bytes original = fixture::Build(fixture::Typical(4));
    fixture::WriteFile(path("limit.sav"), original);
    SaveImage image;
    image.Assign(original);
    image.WriteByte(0, 0x00);
    image.WriteByte(2000, 0x00);

    // The child's result tells the outcomes apart: 0 for a refusal with EFBIG, 3 for another file
    // error, 4 for a store that claimed success.
    const int result = InChildWithFileSizeLimit(1000, [&] {
        try {
            image.StoreImage(path("limit.sav"));
        } catch (const FileError &e) {
            return e.nativeCode() == EFBIG ? 0 : 3;
        }
        return 4;
    });
    QCOMPARE(result, 0);
    QCOMPARE(fixture::ReadFile(path("limit.sav")), original);
#endif
}

void TestSaveData::loadRefusesFileAboveLimit_data()
{
    QTest::addColumn<qint64>("size"); // what the file system reports
    QTest::addColumn<bool>("refused");
    // 268435456 is 256 * 1024 * 1024, the largest size still accepted; the next row is one byte
    // more and must be refused.
    QTest::newRow("256 MiB") << qint64(268435456) << false;
    QTest::newRow("256 MiB and one byte") << qint64(268435457) << true;
    QTest::newRow("64 GiB") << qint64(68719476736) << true;
}

// The size the file system reports decides before anything is allocated for the bytes.
void TestSaveData::loadRefusesFileAboveLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    const Bytes bytes = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("sized.sav"), bytes);
    FailingFiles files;
    // The file on disk stays small while its reported size is replaced, so the 64 GiB row needs no
    // such file.
    files.reportedSize = size;
    SaveImage image;
    // The byte put in beforehand shows that a refusal, too, leaves the image empty rather than as
    // it was.
    image.Assign({1});
    try {
        image.LoadImage(path("sized.sav"));
        QVERIFY(!refused);
        QCOMPARE(fixture::Vec(image), bytes); // what the file holds, not what its size claimed
    } catch (const FileTooLarge &e) {
        QVERIFY(refused);
        QCOMPARE(e.size(), size);
        QVERIFY(!image.HasData());
    }
}

// The snapshot from loading lets a later store notice that someone else has written the file
// since. Passing `&loaded.info` asks for that check; the tests that leave it out store over
// whatever is there.
void TestSaveData::storeLeavesChangedFileAlone()
{
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("changed.sav"), original);
    SaveImage image;
    const Snapshot loaded = image.LoadImage(path("changed.sav"));
    const Bytes outside(100, 0x44);
    fixture::WriteFile(path("changed.sav"), outside);
    image.WriteByte(276, 9);
    QVERIFY_THROWS_EXCEPTION(FileChanged, image.StoreImage(path("changed.sav"), &loaded.info));
    // The other writer's 100 bytes must survive whole, without the edit at 276, which would have
    // lain beyond their end.
    QCOMPARE(fixture::ReadFile(path("changed.sav")), outside);
    QVERIFY(!(ReadSnapshot(path("changed.sav")) == loaded));
}

void TestSaveData::snapshotDoesNotDependOnHowTheFileIsRead_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("real save") << 2868;
    // The length is 131077: one full piece of 131072 bytes and a rest of 5.
    QTest::newRow("past one 128 KiB read, odd length") << 131072 + 5;
    // Two full pieces make 262144 bytes, which leaves 37857 for the third.
    QTest::newRow("three reads") << 300001;
}

// The snapshot taken when loading (one read of the whole file) and the one taken before a save
// (pieces of 128 KiB) must agree on an unchanged file, and must differ by any changed byte.
void TestSaveData::snapshotDoesNotDependOnHowTheFileIsRead()
{
    QFETCH(int, length);
    fixture::Save save = fixture::Typical(2);
    save.length = static_cast<std::size_t>(length);
    Bytes bytes = fixture::Build(save);
    fixture::WriteFile(path("snap.sav"), bytes);
    SaveImage image;
    const Snapshot loaded = image.LoadImage(path("snap.sav"));
    QVERIFY(ReadSnapshot(path("snap.sav")) == loaded);

    // Feeds the same bytes in uneven pieces of 1, 4, 7, 10, 13, 3, 6 bytes and so on, so that
    // piece borders fall at odd offsets. The hash must depend on the bytes alone and not on how
    // they were divided. The min() cuts the last piece to what is left.
    ContentHash pieces;
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 13 + 3)
        pieces.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    QCOMPARE(pieces.Value(), loaded.hash);

    // An empty file has no last byte to change.
    if (length == 0)
        return;
    // Flips a single bit in the very last byte, the one a hash working in larger units would most
    // easily miss when the length is odd.
    bytes[bytes.size() - 1] ^= 0x01;
    ContentHash changed;
    changed.Add(bytes.data(), bytes.size());
    QVERIFY(changed.Value() != loaded.hash);
}

void TestSaveData::accessOutsideImageFailsAndChangesNothing_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::newRow("-1") << qint64(-1);
    // With no row selected the row is -1, which gives offset -372. Such an access has to be
    // refused like any other negative offset.
    QTest::newRow("no row selected") << qint64(RecordOffset(-1));
    QTest::newRow("length") << qint64(300);
    QTest::newRow("far") << qint64(2492);
    // The largest 64-bit value: a bounds check that first adds something to the offset would
    // overflow here.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max();
}

void TestSaveData::accessOutsideImageFailsAndChangesNothing()
{
    QFETCH(qint64, offset);
    // With 300 bytes the valid offsets are 0 to 299, so the row with 300 is the first one past the
    // end. The final read at 299 shows that the check does not refuse the last valid byte.
    const Bytes bytes(300, 0x5A);
    SaveImage image;
    image.Assign(bytes);
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.ReadByte(offset));
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.WriteByte(offset, 1));
    QCOMPARE(fixture::Vec(image), bytes);
    QCOMPARE(image.ReadByte(299), 0x5A);
}

// The records lie 648 bytes apart, starting at 276: row 2 is 276 + 2 * 648 = 1572. Row -1 follows
// the same formula to -372 and is not treated specially.
void TestSaveData::recordOffset_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("none") << -1 << qint64(-372);
    QTest::newRow("1P") << 0 << qint64(276);
    QTest::newRow("2P") << 1 << qint64(924);
    QTest::newRow("3P") << 2 << qint64(1572);
    QTest::newRow("4P") << 3 << qint64(2220);
}

void TestSaveData::recordOffset()
{
    QFETCH(int, row);
    QFETCH(qint64, offset);
    QCOMPARE(RecordOffset(row), offset);
    // The last row starts at 2220, so slot 7 lies 272 bytes into its record. A save shorter than
    // 2493 bytes does not hold this byte.
    QCOMPARE(RecordOffset(3) + layout::SlotId(7), 2492); // the highest byte the editor touches
}

void TestSaveData::encode_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<Bytes>("expected");
    // 99999999 is 0x05F5E0FF, stored with the lowest byte first.
    QTest::newRow("cash limit") << 99999999u << 4 << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    QTest::newRow("500") << 500u << 4 << Bytes{0xF4, 0x01, 0x00, 0x00};
    QTest::newRow("zero wide") << 0u << 4 << Bytes{0, 0, 0, 0};
    QTest::newRow("each byte") << 0x01020304u << 4 << Bytes{0x04, 0x03, 0x02, 0x01};
    // 9999 is 0x270F, so 0x0F comes first.
    QTest::newRow("points limit") << 9999u << 2 << Bytes{0x0F, 0x27};
    QTest::newRow("zero narrow") << 0u << 2 << Bytes{0, 0};
    QTest::newRow("256") << 256u << 2 << Bytes{0x00, 0x01};
}

void TestSaveData::encode()
{
    QFETCH(quint32, value);
    QFETCH(int, width);
    QFETCH(Bytes, expected);
    // The value goes to offset 6 in a field of 0xCC bytes. Comparing all 16 bytes afterwards shows
    // that the bytes before and after it were left alone, which a narrow write using four bytes
    // would fail.
    Bytes bytes(16, 0xCC);
    SaveImage image;
    image.Assign(bytes);
    if (width == 4)
        Encode4(image, value, 6);
    else
        Encode2(image, static_cast<std::uint16_t>(value), 6);
    std::copy(expected.begin(), expected.end(), bytes.begin() + 6);
    QCOMPARE(fixture::Vec(image), bytes);
    // Decoding with the same width must return the number that was encoded.
    QCOMPARE(DecodeValue(image, 6, width), value);
}

void TestSaveData::decode_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("text4");
    QTest::addColumn<QString>("text2");
    // The highest values of both widths. Read as signed numbers, both would come out as -1.
    QTest::newRow("all ones") << Bytes{0xFF, 0xFF, 0xFF, 0xFF} << "4294967295"
                              << "65535";
    QTest::newRow("zero") << Bytes{0, 0, 0, 0} << "0"
                          << "0";
    // The four bytes are 0x800001F4, which is 2147483648 + 500. The narrow reading takes only the
    // first two, 0x01F4, and gives 500.
    QTest::newRow("little endian") << Bytes{0xF4, 0x01, 0x00, 0x80} << "2147484148"
                                   << "500";
}

void TestSaveData::decode()
{
    QFETCH(Bytes, bytes);
    QFETCH(QString, text4);
    QFETCH(QString, text2);
    SaveImage image;
    image.Assign(bytes);
    QCOMPARE(QString::fromStdString(Decode4(image, 0)), text4);
    QCOMPARE(QString::fromStdString(Decode2(image, 0)), text2);
    // In a four-byte image a wide value fits only at offset 0: from 1 it would need byte 4. A
    // narrow value at 3 would need byte 4 as well.
    QVERIFY_THROWS_EXCEPTION(OutOfImage, Decode4(image, 1));
    QVERIFY_THROWS_EXCEPTION(OutOfImage, Decode2(image, 3));
}

// The image has 10 bytes. A wide value at 7 covers 7 to 10 and a narrow one at 9 covers 9 and 10,
// so each misses by one byte; at -2 the wide value would start outside and end inside.
void TestSaveData::encodePartlyOutsideWritesNothing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("wide, last byte out") << 4 << qint64(7);
    QTest::newRow("wide, all out") << 4 << qint64(10);
    QTest::newRow("wide, negative") << 4 << qint64(-2);
    QTest::newRow("narrow, last byte out") << 2 << qint64(9);
}

// The whole range has to be checked before the first byte is written. A write that checked byte by
// byte would leave 04 03 02 at offsets 7 to 9 before failing at 10, and the save would hold half a
// number.
void TestSaveData::encodePartlyOutsideWritesNothing()
{
    QFETCH(int, width);
    QFETCH(qint64, offset);
    const Bytes bytes(10, 0x77);
    SaveImage image;
    image.Assign(bytes);
    if (width == 4)
        QVERIFY_THROWS_EXCEPTION(OutOfImage, Encode4(image, 0x01020304u, offset));
    else
        QVERIFY_THROWS_EXCEPTION(OutOfImage, Encode2(image, 0x0102u, offset));
    QCOMPARE(fixture::Vec(image), bytes);
}

// Spells out the full text of every id from 1 to 48: two digits, a space and the name. The list is
// written by hand rather than built from the catalogue, so a swapped or altered entry shows up.
void TestSaveData::catalogueTexts_data()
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

void TestSaveData::catalogueTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    // The catalogue's text is UTF-8 and is converted with its explicit size.
    QCOMPARE(QString::fromUtf8(ItemText(id)->data(), static_cast<qsizetype>(ItemText(id)->size())), text);
    // The way back must give the same id, so no two entries may share a text.
    QCOMPARE(ItemId(text.toStdString()), std::optional<std::uint8_t>(static_cast<std::uint8_t>(id)));
    // The ids just outside 1 to 48 have no text. Zero is therefore not a catalogue entry.
    QVERIFY(!ItemText(0));
    QVERIFY(!ItemText(49));
}

// A text counts only if it matches an entry exactly. Accepting a near miss would turn a text that
// is no entry into a card id.
void TestSaveData::catalogueNearMissesHaveNoId_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing space") << "48 公园 ";
    QTest::newRow("no space") << "01购地卡";
    QTest::newRow("name only") << "公园";
    QTest::newRow("empty") << "";
    // Even a text that contains a number gets no id from it.
    QTest::newRow("unknown marker") << "?? 未知卡片 #0";
}

void TestSaveData::catalogueNearMissesHaveNoId()
{
    QFETCH(QString, text);
    QVERIFY(!ItemId(text.toStdString()));
}

// The history's copy is the save's one backup: a complete copy under its dated name, or nothing
// at all when the save cannot be read, with what was kept before left as it was.
void TestSaveData::historyCopyIsWholeOrAbsent()
{
    // Fixes the time used in the copies' names, so the exact name can be compared below.
    const FixedHistoryClock clock;
    const Bytes original = fixture::Build(fixture::Typical(3));
    fixture::WriteFile(path("c.sav"), original);
    History history(path("c.sav"));
    QCOMPARE(history.Keep(ReadSnapshot(path("c.sav")), 255), NativePath("c.sav 2026-12-22 110902.sav"));
    QCOMPARE(fixture::ReadFile(kept("c.sav 2026-12-22 110902.sav")), original);

    // Another content, gone before its copy is made.
    fixture::WriteFile(path("c.sav"), {1, 2, 3});
    // The snapshot is taken while the file still exists and the file is removed afterwards, so
    // Keep() gets a valid snapshot but finds nothing to copy.
    const Snapshot changed = ReadSnapshot(path("c.sav"));
    QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("c.sav"))));
    try {
        history.Keep(changed, 255);
        QFAIL("a copy was kept of a file that is gone");
    } catch (const FileError &error) {
        QCOMPARE(error.reason(), Reason::kMissing);
    }
    QCOMPARE(fixture::ReadFile(kept("c.sav 2026-12-22 110902.sav")), original);
    // Hidden files are listed too, so a partial or temporary file left by the failed copy would be
    // noticed. Only the first copy and the text file beside it may remain.
    QCOMPARE(QDir(dir_.filePath(QStringLiteral("存档修改器备份"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("c.sav 2026-12-22 110902.sav"), QStringLiteral("c.sav.txt")}));
    // The text file in the same folder is not counted as a copy.
    QCOMPARE(history.Copies().size(), std::size_t(1));
}

void TestSaveData::chinesePathsReachTheRightFile()
{
    // A folder and a file with Chinese names, made and read back by Qt: the file layer must reach
    // exactly these names (UTF-8 bytes on POSIX, UTF-16 on Windows), not a mangled neighbour.
    const QString folder = dir_.filePath(QStringLiteral("存档 备份"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/第一局.sav");
    const Bytes original = fixture::Build(fixture::Typical(2));
    {
        // The inner scope closes the file, which writes out Qt's buffer, before the save data code
        // opens it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(original.data()), static_cast<qint64>(original.size()));
    }
    const QByteArray utf8 = file.toUtf8();
    // The char8_t string states in its type that the bytes are UTF-8, so the path does not depend
    // on the system's code page.
    const NativePath native(
        std::u8string(reinterpret_cast<const char8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    const FixedHistoryClock clock;

    SaveImage image;
    image.LoadImage(native);
    QCOMPARE(fixture::Vec(image), original);
    // The copy is made before the store, so it must hold the bytes from before the edit; the
    // comparison with `original` below relies on this order.
    History(native).Keep(ReadSnapshot(native), 255);
    image.WriteByte(276, 0x2A);
    image.StoreImage(native);

    Bytes expected = original;
    expected[276] = 0x2A;
    QCOMPARE(ReadWithQt(file), expected);
    QCOMPARE(ReadWithQt(folder + QStringLiteral("/存档修改器备份/第一局.sav 2026-12-22 110902.sav")), original);
    // The save's own folder must hold just the save, without a second file under a garbled name or
    // a leftover from storing.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList{"第一局.sav"});
    QCOMPARE(QDir(folder + QStringLiteral("/存档修改器备份")).entryList(QDir::Files, QDir::Name),
             (QStringList{"第一局.sav 2026-12-22 110902.sav", "第一局.sav.txt"}));
}

void TestSaveData::sizesBeyond4GiB()
{
    // A sparse file of 4 GiB + 3 bytes: its size must not wrap to 3 (a 32-bit size would), and
    // loading refuses it by that size before allocating anything.
    const QString big = dir_.filePath(QStringLiteral("big.sav"));
    // 4294967296 + 3 = 4294967299, the number expected below. Cut to 32 bits it would be 3, and
    // the file would pass for a tiny save.
    const qint64 length = (qint64(1) << 32) + 3;
#ifdef _WIN32
    // Not every file system can hold such a file, so a refusal here skips the test instead of
    // failing it.
    if (!windows_files::MakeSparse(big, length))
        QSKIP("this file system cannot hold a sparse file");
#else
    QFile file(big);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(length))
        QSKIP("this file system cannot hold a 4 GiB file");
    file.close();
#endif
    {
        // Checks the size straight from the file layer first, so a wrong size is told apart from a
        // wrong decision in LoadImage(). The scope closes the file before it is loaded.
        OpenFile opened(big.toStdString(), FileSystem::Mode::kRead);
        QCOMPARE(Files().Stat(opened.get()).size, 4294967299);
    }
    SaveImage image;
    try {
        image.LoadImage(big.toStdString());
        QFAIL("a 4 GiB file was loaded");
    } catch (const FileTooLarge &e) {
        QCOMPARE(e.size(), 4294967299);
    }
    QVERIFY(!image.HasData());
}

void TestSaveData::gameHoldingTheFileOpen_data()
{
    QTest::addColumn<bool>("gameWrites");
    QTest::addColumn<int>("share");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("stores");
#ifdef _WIN32
    using namespace windows_files;
    // The two share flags say what the game lets others do while it has the file open. Loading
    // needs shared reading, and storing needs shared writing.
    QTest::newRow("shares reading and writing") << true << int(kShareRead | kShareWrite) << true << true;
    QTest::newRow("reads, shares reading and writing") << false << int(kShareRead | kShareWrite) << true << true;
    // The case where the two differ: the save can be shown, but storing it has to fail.
    QTest::newRow("shares reading only") << false << int(kShareRead) << true << false;
    QTest::newRow("shares nothing") << false << int(kShareNone) << false << false;
#endif
}

void TestSaveData::gameHoldingTheFileOpen()
{
#ifndef _WIN32
    QSKIP("sharing modes are Windows's; POSIX has no mandatory sharing to refuse an open");
#else
    QFETCH(bool, gameWrites);
    QFETCH(int, share);
    QFETCH(bool, loads);
    QFETCH(bool, stores);
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(path("held.sav"), original);
    // Stays open to the end of the test, so the load, the store and the history copy all meet the
    // same sharing mode.
    const windows_files::Held game(dir_.filePath(QStringLiteral("held.sav")), gameWrites, std::uint32_t(share));
    QVERIFY(game.ok());
    // A refused open is tried again for 3 seconds, on the seam's clock.
    const win32_seam::Seam seam;

    SaveImage image;
    try {
        image.LoadImage(path("held.sav"));
        // Each branch checks the expectation for its row: success where a refusal was expected
        // fails here, and an unexpected refusal fails in the catch block with the error's text.
        QVERIFY(loads);
        QCOMPARE(fixture::Vec(image), original);
    } catch (const FileError &e) {
        QVERIFY2(!loads, e.what());
        QCOMPARE(e.reason(), Reason::kSharing);
        QCOMPARE(e.nativeCode(), 32); // ERROR_SHARING_VIOLATION
        QCOMPARE(seam.Slept(), 3000ull);
    }

    // Where the load was refused the image is empty, so it is filled directly. The store is thus
    // tested with real content whether or not loading worked.
    image.Assign(original);
    image.WriteByte(276, 0x77);
    try {
        image.StoreImage(path("held.sav"));
        QVERIFY(stores);
        QCOMPARE(fixture::ReadFile(path("held.sav")), fixture::Vec(image));
        // The history's copy is read from the held file into a new file of its own, the game's
        // file untouched.
        const FixedHistoryClock clock;
        History(path("held.sav")).Keep(ReadSnapshot(path("held.sav")), 255);
        QCOMPARE(fixture::ReadFile(kept("held.sav 2026-12-22 110902.sav")), fixture::Vec(image));
    } catch (const FileError &e) {
        QVERIFY2(!stores, e.what());
        QCOMPARE(e.reason(), Reason::kSharing);
        QCOMPARE(e.nativeCode(), 32);
        // The refusal comes when the file is opened, before any byte is written, so the error must
        // report the file as untouched.
        QVERIFY(!e.fileTouched());
    }
#endif
}

void TestSaveData::editorNeverBlocksTheGame()
{
#ifndef _WIN32
    QSKIP("sharing modes are Windows's; on POSIX an open file never refuses another open");
#else
    // While the editor holds the save open for reading or for writing, the game opens it for
    // reading and writing (sharing both), and moves it aside as a game does before it writes a
    // new one; both need the editor's handle to share reading, writing and deleting.
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("game.sav"), original);
    // Both modes are tried because each opens its own kind of handle, and either could lack one of
    // the sharing rights.
    for (const FileSystem::Mode mode : {FileSystem::Mode::kRead, FileSystem::Mode::kWrite}) {
        OpenFile editor(path("game.sav"), mode);
        {
            // The inner scope closes the game's handle before the move. That handle does not share
            // deleting, so while open it would itself block the rename.
            const windows_files::Held game(dir_.filePath(QStringLiteral("game.sav")), true,
                                           windows_files::kShareRead | windows_files::kShareWrite);
            QVERIFY2(game.ok(), qPrintable(QString::number(game.error())));
        }
        // The editor's handle is still open here, which is the point: Windows allows this rename
        // only if every open handle shares deleting.
        QVERIFY(
            windows_files::Move(dir_.filePath(QStringLiteral("game.sav")), dir_.filePath(QStringLiteral("game.old"))));
        editor.Close();
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("game.sav"))));
        // Puts the file back under its old name for the second mode and for the final comparison.
        QVERIFY(
            windows_files::Move(dir_.filePath(QStringLiteral("game.old")), dir_.filePath(QStringLiteral("game.sav"))));
    }
    // Opening the save for writing must not empty it: nothing was written, so the bytes are those
    // from the start.
    QCOMPARE(fixture::ReadFile(path("game.sav")), original);
#endif
}

void TestSaveData::pathTextOfAnyName()
{
    // An error's text names the path even when the name has no valid encoding, without throwing.
#ifdef _WIN32
    QCOMPARE(PathText(NativePath(std::wstring(L"C:\\\u5B58\u6863.sav"))),
             std::string("C:\\\xE5\xAD\x98\xE6\xA1\xA3.sav"));
    // An unpaired surrogate, which NTFS allows in a name, becomes U+FFFD.
    QCOMPARE(PathText(NativePath(std::wstring(L"a\xD800.sav"))), std::string("a\xEF\xBF\xBD.sav"));
#else
    // Valid UTF-8 passes through byte for byte, as POSIX names are plain bytes.
    QCOMPARE(PathText(NativePath(std::string("/\xE5\xAD\x98.sav"))), std::string("/\xE5\xAD\x98.sav"));
    // Bytes that are no UTF-8 stay as they are.
    QCOMPARE(PathText(NativePath(std::string("/\xFF\xFE.sav"))), std::string("/\xFF\xFE.sav"));
#endif
}

QTEST_APPLESS_MAIN(TestSaveData)
#include "test_savedata.moc"
