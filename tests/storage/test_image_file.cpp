// A save image and its file: loading and storing it whole, on real files, under faults, limits and
// another program holding the file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "failing_files.h"
#include "file_size_limit.h"
#include "fixture.h"
#include "history_clock.h"
#include "history_lock.h"
#include "storage.h"
#include "win32_seam.h"
#include "windows_files.h"

using Bytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes ReadWithQt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

} // namespace

using namespace quorvel;

namespace {

std::uint64_t HashOf(const Bytes &bytes)
{
    ContentHash hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Value();
}

} // namespace
Q_DECLARE_METATYPE(quorvel::Cause)

class TestImageFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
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
    void stateAfterStoreIsTheWholeFile_data();
    void stateAfterStoreIsTheWholeFile();
    void loadFailureLeavesImageEmpty();
    void storeFailuresChangeNothing_data();
    void storeFailuresChangeNothing();
    void storeBeyondFileSizeLimitWritesNothing();
    void loadRefusesFileAboveLimit_data();
    void loadRefusesFileAboveLimit();
    void storeLeavesChangedFileAlone();
    void snapshotDoesNotDependOnHowTheFileIsRead_data();
    void snapshotDoesNotDependOnHowTheFileIsRead();
    void historyCopyIsWholeOrAbsent();
    void chinesePathsReachTheRightFile();
    void sizesBeyond4GiB();
    void gameHoldingTheFileOpen_data();
    void gameHoldingTheFileOpen();
    void editorNeverBlocksTheGame();
    void pathTextOfAnyName();
};

void TestImageFile::storeWithoutEditLeavesFileIdentical_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("four players") << fixture::Build(fixture::Typical(4, 8));
    QTest::newRow("one byte") << Bytes{0x42};
    QTest::newRow("odd length past the records") << fixture::Build({2, {}, 4001});
}

void TestImageFile::storeWithoutEditLeavesFileIdentical()
{
    QFETCH(Bytes, bytes);
    fixture::WriteFile(path("a.sav"), bytes);
    SaveImage image;
    ReadImageFile(path("a.sav"), image);
    QCOMPARE(fixture::Vec(image), bytes);
    WriteImageInPlace(image, path("a.sav"));
    QCOMPARE(fixture::ReadFile(path("a.sav")), bytes);
}

void TestImageFile::emptyFileGivesEmptyImage()
{
    fixture::WriteFile(path("empty.sav"), {});
    SaveImage image;
    image = fixture::Image({1, 2, 3});
    ReadImageFile(path("empty.sav"), image);
    QVERIFY(!image.HasData());
    QCOMPARE(image.Size(), 0);
    QVERIFY_THROWS_EXCEPTION(OutOfImage, image.ReadByte(layout::kPlayerCount));
    // Storing an empty image over a longer file leaves it as it is.
    fixture::WriteFile(path("other.sav"), {9, 8, 7});
    WriteImageInPlace(image, path("other.sav"));
    QCOMPARE(fixture::ReadFile(path("other.sav")), (Bytes{9, 8, 7}));
}

void TestImageFile::storeKeepsTailOfGrownFile()
{
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("grow.sav"), original);
    SaveImage image;
    ReadImageFile(path("grow.sav"), image);
    image.WriteByte(276, 0x11);

    Bytes grown = original;
    grown.insert(grown.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    fixture::WriteFile(path("grow.sav"), grown);
    WriteImageInPlace(image, path("grow.sav"));

    Bytes expected = grown;
    expected[276] = 0x11;
    QCOMPARE(fixture::ReadFile(path("grow.sav")), expected);
}

void TestImageFile::storeExtendsShorterFile()
{
    const Bytes original = fixture::Build(fixture::Typical(2));
    SaveImage image;
    image = fixture::Image(original);
    fixture::WriteFile(path("short.sav"), {1, 2, 3});
    WriteImageInPlace(image, path("short.sav"));
    QCOMPARE(fixture::ReadFile(path("short.sav")), original);
}

void TestImageFile::stateAfterStoreIsTheWholeFile_data()
{
    QTest::addColumn<Bytes>("tail"); // of the file, beyond the image
    QTest::newRow("file as long as the image") << Bytes{};
    QTest::newRow("file longer than the image") << Bytes{0xDE, 0xAD, 0xBE, 0xEF};
}

// The state after a store is the file's as the next look at it finds it: its length and the hash
// of every byte, the tail beyond the image included, not the image's alone.
void TestImageFile::stateAfterStoreIsTheWholeFile()
{
    QFETCH(Bytes, tail);
    Bytes original = fixture::Build(fixture::Typical(1));
    QCOMPARE(original.size(), std::size_t(2868));
    SaveImage image;
    image = fixture::Image(original);
    image.WriteByte(276, 0x11);
    original.insert(original.end(), tail.begin(), tail.end());
    fixture::WriteFile(path("state.sav"), original);

    const FileInfo written = WriteImageInPlace(image, path("state.sav"));
    const Snapshot after = SnapshotAfterWrite(image, path("state.sav"), written);
    Bytes expected = original;
    expected[276] = 0x11;
    QCOMPARE(fixture::ReadFile(path("state.sav")), expected);
    QCOMPARE(after.info.size, qint64(2868 + tail.size()));
    QCOMPARE(after.hash, HashOf(expected));
    QVERIFY(after == ReadSnapshot(path("state.sav")));
}

void TestImageFile::loadFailureLeavesImageEmpty()
{
    SaveImage image;
    image = fixture::Image({1, 2, 3});
    try {
        ReadImageFile(path("missing.sav"), image);
        QFAIL("loading a missing file succeeded");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), Cause::kMissing);
    }
    QVERIFY(!image.HasData());
    QVERIFY_THROWS_EXCEPTION(Failure, ReadImageFile(dir_.path().toStdString(), image));
}

void TestImageFile::storeFailuresChangeNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Cause>("reason");
    QTest::newRow("missing file is not created") << "missing.sav" << Cause::kMissing;
    QTest::newRow("path below a regular file") << "plain.sav/a.sav" << Cause::kMissing;
    QTest::newRow("folder in the file's place") << "folder.sav" << Cause::kIsFolder;
#ifndef _WIN32
    QTest::newRow("disk full") << "/dev/full" << Cause::kNoSpace;
#endif
}

void TestImageFile::storeFailuresChangeNothing()
{
    QFETCH(QString, target);
    QFETCH(Cause, reason);
    fixture::WriteFile(path("plain.sav"), {1, 2, 3});
    QDir(dir_.path()).mkpath(QStringLiteral("folder.sav"));
    const std::string where = target.startsWith(QLatin1Char('/')) ? target.toStdString() : path(target.toLatin1());
    SaveImage image;
    image = fixture::Image(fixture::Build(fixture::Typical(1)));
    try {
        WriteImageInPlace(image, where);
        QFAIL("the store reported success");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), reason);
    }
    QCOMPARE(fixture::ReadFile(path("plain.sav")), (Bytes{1, 2, 3}));
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("missing.sav"))));
}

void TestImageFile::storeBeyondFileSizeLimitWritesNothing()
{
#ifdef _WIN32
    QSKIP(kNoFileSizeLimit);
#else
    const Bytes original = fixture::Build(fixture::Typical(4));
    fixture::WriteFile(path("limit.sav"), original);
    SaveImage image;
    image = fixture::Image(original);
    image.WriteByte(0, 0x00);
    image.WriteByte(2000, 0x00);

    const int result = InChildWithFileSizeLimit(1000, [&] {
        try {
            WriteImageInPlace(image, path("limit.sav"));
        } catch (const Failure &e) {
            return e.nativeCode() == EFBIG ? 0 : 3;
        }
        return 4;
    });
    QCOMPARE(result, 0);
    QCOMPARE(fixture::ReadFile(path("limit.sav")), original);
#endif
}

void TestImageFile::loadRefusesFileAboveLimit_data()
{
    QTest::addColumn<qint64>("size"); // what the file system reports
    QTest::addColumn<bool>("refused");
    QTest::newRow("256 MiB") << qint64(268435456) << false;
    QTest::newRow("256 MiB and one byte") << qint64(268435457) << true;
    QTest::newRow("64 GiB") << qint64(68719476736) << true;
}

// The size the file system reports decides before anything is allocated for the bytes.
void TestImageFile::loadRefusesFileAboveLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    const Bytes bytes = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("sized.sav"), bytes);
    FailingFiles files;
    files.reportedSize = size;
    SaveImage image;
    image = fixture::Image({1});
    try {
        ReadImageFile(path("sized.sav"), image);
        QVERIFY(!refused);
        QCOMPARE(fixture::Vec(image), bytes); // what the file holds, not what its size claimed
    } catch (const Failure &e) {
        QVERIFY(refused);
        QCOMPARE(e.cause(), Cause::kTooLarge);
        QCOMPARE(e.size(), size);
        QVERIFY(!image.HasData());
    }
}

void TestImageFile::storeLeavesChangedFileAlone()
{
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("changed.sav"), original);
    SaveImage image;
    const Snapshot loaded = ReadImageFile(path("changed.sav"), image);
    const Bytes outside(100, 0x44);
    fixture::WriteFile(path("changed.sav"), outside);
    image.WriteByte(276, 9);
    try {
        WriteImageInPlace(image, path("changed.sav"), &loaded.info);
        QFAIL("a file changed since it was checked was written");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), Cause::kChanged);
        QCOMPARE(e.step(), Step::kWriteBefore);
    }
    QCOMPARE(fixture::ReadFile(path("changed.sav")), outside);
    QVERIFY(!(ReadSnapshot(path("changed.sav")) == loaded));
}

void TestImageFile::snapshotDoesNotDependOnHowTheFileIsRead_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("real save") << 2868;
    QTest::newRow("past one 128 KiB read, odd length") << 131072 + 5;
    QTest::newRow("three reads") << 300001;
}

// The snapshot taken when loading (one read of the whole file) and the one taken before a save
// (pieces of 128 KiB) must agree on an unchanged file, and must differ by any changed byte.
void TestImageFile::snapshotDoesNotDependOnHowTheFileIsRead()
{
    QFETCH(int, length);
    fixture::Save save = fixture::Typical(2);
    save.length = static_cast<std::size_t>(length);
    Bytes bytes = fixture::Build(save);
    fixture::WriteFile(path("snap.sav"), bytes);
    SaveImage image;
    const Snapshot loaded = ReadImageFile(path("snap.sav"), image);
    QVERIFY(ReadSnapshot(path("snap.sav")) == loaded);

    ContentHash pieces;
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 13 + 3)
        pieces.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    QCOMPARE(pieces.Value(), loaded.hash);

    if (length == 0)
        return;
    bytes[bytes.size() - 1] ^= 0x01;
    ContentHash changed;
    changed.Add(bytes.data(), bytes.size());
    QVERIFY(changed.Value() != loaded.hash);
}

// The history's copy is the save's one backup: a complete copy under its dated name, or nothing
// at all when the save cannot be read, with what was kept before left as it was.
void TestImageFile::historyCopyIsWholeOrAbsent()
{
    const FixedHistoryClock clock;
    const Bytes original = fixture::Build(fixture::Typical(3));
    fixture::WriteFile(path("c.sav"), original);
    History history(path("c.sav"));
    QCOMPARE(history.Keep(ReadSnapshot(path("c.sav")), 255), NativePath("c.sav 2026-12-22 110902.sav"));
    QCOMPARE(fixture::ReadFile(kept("c.sav 2026-12-22 110902.sav")), original);

    // Another content, gone before its copy is made.
    fixture::WriteFile(path("c.sav"), {1, 2, 3});
    const Snapshot changed = ReadSnapshot(path("c.sav"));
    QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("c.sav"))));
    try {
        history.Keep(changed, 255);
        QFAIL("a copy was kept of a file that is gone");
    } catch (const Failure &error) {
        QCOMPARE(error.cause(), Cause::kMissing);
    }
    QCOMPARE(fixture::ReadFile(kept("c.sav 2026-12-22 110902.sav")), original);
    QCOMPARE(QDir(dir_.filePath(QStringLiteral("存档修改器备份"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("c.sav 2026-12-22 110902.sav"), QStringLiteral("c.sav.txt")} + kLockFile));
    QCOMPARE(history.Copies().size(), std::size_t(1));
}

void TestImageFile::chinesePathsReachTheRightFile()
{
    // A folder and a file with Chinese names, made and read back by Qt: the file layer must reach
    // exactly these names (UTF-8 bytes on POSIX, UTF-16 on Windows), not a mangled neighbour.
    const QString folder = dir_.filePath(QStringLiteral("存档 备份"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/第一局.sav");
    const Bytes original = fixture::Build(fixture::Typical(2));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(original.data()), static_cast<qint64>(original.size()));
    }
    const QByteArray utf8 = file.toUtf8();
    const NativePath native(
        std::u8string(reinterpret_cast<const char8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    const FixedHistoryClock clock;

    SaveImage image;
    ReadImageFile(native, image);
    QCOMPARE(fixture::Vec(image), original);
    History(native).Keep(ReadSnapshot(native), 255);
    image.WriteByte(276, 0x2A);
    WriteImageInPlace(image, native);

    Bytes expected = original;
    expected[276] = 0x2A;
    QCOMPARE(ReadWithQt(file), expected);
    QCOMPARE(ReadWithQt(folder + QStringLiteral("/存档修改器备份/第一局.sav 2026-12-22 110902.sav")), original);
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList{"第一局.sav"});
    QCOMPARE(QDir(folder + QStringLiteral("/存档修改器备份")).entryList(QDir::Files, QDir::Name),
             (QStringList{"第一局.sav 2026-12-22 110902.sav", "第一局.sav.txt"}));
}

void TestImageFile::sizesBeyond4GiB()
{
    // A sparse file of 4 GiB + 3 bytes: its size must not wrap to 3 (a 32-bit size would), and
    // loading refuses it by that size before allocating anything.
    const QString big = dir_.filePath(QStringLiteral("big.sav"));
    const qint64 length = (qint64(1) << 32) + 3;
#ifdef _WIN32
    if (!windows_files::MakeSparse(big, length))
        QSKIP("this file system cannot hold a sparse file");
#else
    QFile file(big);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(length))
        QSKIP("this file system cannot hold a 4 GiB file");
    file.close();
#endif
    {
        OpenFile opened(big.toStdString(), FileSystem::Mode::kRead);
        QCOMPARE(Files().Stat(opened.get()).size, 4294967299);
    }
    SaveImage image;
    try {
        ReadImageFile(big.toStdString(), image);
        QFAIL("a 4 GiB file was loaded");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), Cause::kTooLarge);
        QCOMPARE(e.size(), 4294967299);
    }
    QVERIFY(!image.HasData());
}

void TestImageFile::gameHoldingTheFileOpen_data()
{
    QTest::addColumn<bool>("gameWrites");
    QTest::addColumn<int>("share");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("stores");
#ifdef _WIN32
    using namespace windows_files;
    QTest::newRow("shares reading and writing") << true << int(kShareRead | kShareWrite) << true << true;
    QTest::newRow("reads, shares reading and writing") << false << int(kShareRead | kShareWrite) << true << true;
    QTest::newRow("shares reading only") << false << int(kShareRead) << true << false;
    QTest::newRow("shares nothing") << false << int(kShareNone) << false << false;
#endif
}

void TestImageFile::gameHoldingTheFileOpen()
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
    const windows_files::Held game(dir_.filePath(QStringLiteral("held.sav")), gameWrites, std::uint32_t(share));
    QVERIFY(game.ok());
    // A refused open is tried again for 3 seconds, on the seam's clock.
    const win32_seam::Seam seam;

    SaveImage image;
    try {
        ReadImageFile(path("held.sav"), image);
        QVERIFY(loads);
        QCOMPARE(fixture::Vec(image), original);
    } catch (const Failure &e) {
        QVERIFY2(!loads, e.what());
        QCOMPARE(e.cause(), Cause::kSharing);
        QCOMPARE(e.nativeCode(), 32); // ERROR_SHARING_VIOLATION
        QCOMPARE(seam.Slept(), 3000ull);
    }

    image = fixture::Image(original);
    image.WriteByte(276, 0x77);
    try {
        WriteImageInPlace(image, path("held.sav"));
        QVERIFY(stores);
        QCOMPARE(fixture::ReadFile(path("held.sav")), fixture::Vec(image));
        // The history's copy is read from the held file into a new file of its own, the game's
        // file untouched.
        const FixedHistoryClock clock;
        History(path("held.sav")).Keep(ReadSnapshot(path("held.sav")), 255);
        QCOMPARE(fixture::ReadFile(kept("held.sav 2026-12-22 110902.sav")), fixture::Vec(image));
    } catch (const Failure &e) {
        QVERIFY2(!stores, e.what());
        QCOMPARE(e.cause(), Cause::kSharing);
        QCOMPARE(e.nativeCode(), 32);
        QCOMPARE(e.step(), Step::kWriteBefore); // refused at the open: nothing written
    }
#endif
}

void TestImageFile::editorNeverBlocksTheGame()
{
#ifndef _WIN32
    QSKIP("sharing modes are Windows's; on POSIX an open file never refuses another open");
#else
    // While the editor holds the save open for reading or for writing, the game opens it for
    // reading and writing (sharing both), and moves it aside as a game does before it writes a
    // new one; both need the editor's handle to share reading, writing and deleting.
    const Bytes original = fixture::Build(fixture::Typical(1));
    fixture::WriteFile(path("game.sav"), original);
    for (const FileSystem::Mode mode : {FileSystem::Mode::kRead, FileSystem::Mode::kWrite}) {
        OpenFile editor(path("game.sav"), mode);
        {
            const windows_files::Held game(dir_.filePath(QStringLiteral("game.sav")), true,
                                           windows_files::kShareRead | windows_files::kShareWrite);
            QVERIFY2(game.ok(), qPrintable(QString::number(game.error())));
        }
        QVERIFY(
            windows_files::Move(dir_.filePath(QStringLiteral("game.sav")), dir_.filePath(QStringLiteral("game.old"))));
        editor.Close();
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("game.sav"))));
        QVERIFY(
            windows_files::Move(dir_.filePath(QStringLiteral("game.old")), dir_.filePath(QStringLiteral("game.sav"))));
    }
    QCOMPARE(fixture::ReadFile(path("game.sav")), original);
#endif
}

void TestImageFile::pathTextOfAnyName()
{
    // An error's text names the path even when the name has no valid encoding, without throwing.
#ifdef _WIN32
    QCOMPARE(PathText(NativePath(std::wstring(L"C:\\\u5B58\u6863.sav"))),
             std::string("C:\\\xE5\xAD\x98\xE6\xA1\xA3.sav"));
    // An unpaired surrogate, which NTFS allows in a name, becomes U+FFFD.
    QCOMPARE(PathText(NativePath(std::wstring(L"a\xD800.sav"))), std::string("a\xEF\xBF\xBD.sav"));
#else
    QCOMPARE(PathText(NativePath(std::string("/\xE5\xAD\x98.sav"))), std::string("/\xE5\xAD\x98.sav"));
    // Bytes that are no UTF-8 stay as they are.
    QCOMPARE(PathText(NativePath(std::string("/\xFF\xFE.sav"))), std::string("/\xFF\xFE.sav"));
#endif
}

QTEST_APPLESS_MAIN(TestImageFile)
#include "test_image_file.moc"
