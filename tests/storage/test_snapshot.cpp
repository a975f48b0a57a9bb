// A file as the snapshot and the load see it: the content hash, files that are too large or grow
// to the limit or past it while they are read, a file at the limit, and a read-only save of
// another user.
#include <filesystem>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "child_process.h"
#include "failing_files.h"
#include "fixture.h"
#include "storage.h"
#include "windows_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;

namespace {

// 256 MiB, the largest save the editor takes, and one byte more.
constexpr qint64 kLimit = 268435456;
constexpr qint64 kPastLimit = 268435457;

bool Resize(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

std::uint64_t HashOf(const Bytes &bytes)
{
    ContentHash hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Value();
}

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void hashSeesEveryByte_data();
    void hashSeesEveryByte();
    void limitWhileRead_data();
    void limitWhileRead();
    void snapshotAtTheLimitIsTaken();
    void readOnlySaveOfAnotherUserLoads();
    void reservedFileRefusedBeforeItsSize_data();
    void reservedFileRefusedBeforeItsSize();
};

void TestSnapshot::hashSeesEveryByte_data()
{
    // 70 bytes: two whole blocks of 32 (four lanes of eight bytes each) and 6 bytes still pending.
    QTest::addColumn<int>("at");
    for (int at = 0; at < 70; ++at) {
        const QByteArray tag =
            at < 64 ? QStringLiteral("block %1, lane %2, byte %3").arg(at / 32).arg(at % 32 / 8).arg(at % 32).toLatin1()
                    : QStringLiteral("pending byte %1").arg(at - 64).toLatin1();
        QTest::newRow(tag.constData()) << at;
    }
}

// A change of one byte anywhere, by its lowest or its highest bit, gives another hash, fed whole
// or in pieces that cut the block at the changed byte.
void TestSnapshot::hashSeesEveryByte()
{
    QFETCH(int, at);
    Bytes bytes(70);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = fixture::Pattern(k);
    const std::uint64_t before = HashOf(bytes);
    for (const std::uint8_t flip : {0x01, 0x80}) {
        Bytes changed = bytes;
        changed[static_cast<std::size_t>(at)] ^= flip;
        QVERIFY2(HashOf(changed) != before, qPrintable(QStringLiteral("bit 0x%1").arg(flip, 0, 16)));
        ContentHash pieces;
        pieces.Add(changed.data(), static_cast<std::size_t>(at));
        pieces.Add(changed.data() + at, changed.size() - static_cast<std::size_t>(at));
        QVERIFY(pieces.Value() != before);
    }
}

void TestSnapshot::limitWhileRead_data()
{
    QTest::addColumn<bool>("load"); // else a snapshot
    QTest::addColumn<bool>("grows");
    QTest::addColumn<qint64>("from"); // the size of the file when it is opened
    QTest::addColumn<qint64>("size"); // of the file once it is read
    QTest::newRow("load of a save that grows to 256 MiB while it is read") << true << true << qint64(2868) << kLimit;
    QTest::newRow("load of a save that grows past 256 MiB while it is read")
        << true << true << qint64(2868) << kPastLimit;
    QTest::newRow("snapshot of a save that grows to 256 MiB while it is read")
        << false << true << qint64(2868) << kLimit;
    QTest::newRow("snapshot of a save that grows past 256 MiB while it is read")
        << false << true << qint64(2868) << kPastLimit;
    QTest::newRow("snapshot of a file of 256 MiB and one byte") << false << false << qint64(2868) << kPastLimit;
    // Grown by no more than the piece in which the end of a file is looked for (64 KiB): the
    // first read past the old end brings exactly the room left below the limit, or one byte more.
    QTest::newRow("load of a save that grows by 64 KiB to 256 MiB while it is read")
        << true << true << kLimit - 65536 << kLimit;
    QTest::newRow("load of a save that grows by 64 KiB and one byte past 256 MiB while it is read")
        << true << true << kLimit - 65536 << kPastLimit;
}

// A file that is past 256 MiB by the time it is read is refused as too large, never cut off at
// the size it had when it was opened; one that has grown to exactly 256 MiB is taken whole, every
// byte where the file has it.
void TestSnapshot::limitWhileRead()
{
    QFETCH(bool, load);
    QFETCH(bool, grows);
    QFETCH(qint64, from);
    QFETCH(qint64, size);
    const QString file = path("grows.sav");
    const Bytes bytes = fixture::Build(fixture::Typical(2));
    QCOMPARE(bytes.size(), std::size_t(2868));
    fixture::WriteFile(file.toStdString(), bytes);
    if (!Resize(file, grows ? from : size))
        QSKIP("this file system cannot hold a file of 256 MiB");
    // Bytes the other program writes: the first past the old end, the first of a buffer from the
    // system's pages, one halfway and the last of 256 MiB.
    const std::vector<std::pair<qint64, std::uint8_t>> marks{
        {2868, 0xA1}, {1048576, 0xA2}, {134217728, 0xA3}, {268435455, 0xA4}};
    FailingFiles files;
    bool grown = !grows;
    files.before = [&](const FailingFiles::Record &r) {
        // Another program appends to the file after the editor has taken its size.
        if (!grown && r.call == FileSystem::Call::kRead) {
            grown = true;
            QVERIFY(Resize(file, size));
            QFile out(file);
            QVERIFY(out.open(QIODevice::ReadWrite));
            for (const auto &[at, value] : marks)
                QVERIFY(out.seek(at) && out.putChar(static_cast<char>(value)));
        }
    };
    SaveImage image;
    image = fixture::Image({1, 2, 3});
    std::uint64_t hash = 0;
    try {
        hash = load ? ReadImageFile(file.toStdString(), image).hash : ReadSnapshot(file.toStdString()).hash;
        QVERIFY2(size == kLimit, "a file past 256 MiB was read");
    } catch (const Failure &e) {
        QVERIFY2(size > kLimit, e.what());
        QCOMPARE(e.cause(), Cause::kTooLarge);
        QCOMPARE(e.size(), kPastLimit);
    }
    QVERIFY(grown);
    QCOMPARE(files.openFiles(), 0);
    if (size > kLimit) {
        if (load)
            QVERIFY(!image.HasData());
        return;
    }
    // The content read while the file grew is the file's as it is now.
    QCOMPARE(hash, ReadSnapshot(file.toStdString()).hash);
    if (!load)
        return;
    QCOMPARE(image.Size(), kLimit);
    QCOMPARE(Bytes(image.Bytes().begin(), image.Bytes().begin() + 2868), bytes);
    for (const auto &[at, value] : marks)
        QVERIFY2(image.ReadByte(at) == value, qPrintable(QString::number(at)));
    QCOMPARE(image.ReadByte(2869), 0);
}

void TestSnapshot::snapshotAtTheLimitIsTaken()
{
    const QString file = path("limit.sav");
    fixture::WriteFile(file.toStdString(), {});
    if (!Resize(file, kLimit))
        QSKIP("this file system cannot hold a file of 256 MiB");
    const Snapshot snapshot = ReadSnapshot(file.toStdString());
    QCOMPARE(snapshot.info.size, kLimit);
}

// Loading only reads: a save the user may read but not write (the game's, installed by another
// user; a file on a read-only share) loads, and its snapshot and backup copy can be taken.
void TestSnapshot::readOnlySaveOfAnotherUserLoads()
{
    const Bytes bytes = fixture::Build(fixture::Typical(3));
    const QString file = path("theirs.sav");
    fixture::WriteFile(file.toStdString(), bytes);
    auto check = [&]() -> int {
        try {
            SaveImage image;
            const Snapshot loaded = ReadImageFile(file.toStdString(), image);
            if (fixture::Vec(image) != bytes || loaded.hash != HashOf(bytes))
                return 2;
            if (!(ReadSnapshot(file.toStdString()) == loaded))
                return 3;
        } catch (const Failure &) {
            return 1;
        }
        return 0;
    };
#ifdef _WIN32
    QVERIFY(windows_files::SetAttributes(file, 1)); // FILE_ATTRIBUTE_READONLY
    const int result = check();
    QVERIFY(windows_files::SetAttributes(file, 0x80));
    QCOMPARE(result, 0);
#else
    if (geteuid() != 0)
        QSKIP("needs root to hand the file to another user");
    // The file stays root's, readable by all; the child runs as nobody (root may write anything,
    // which would hide a load that asks to write).
    QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    QCOMPARE(AsNobody(check), 0);
#endif
}

void TestSnapshot::reservedFileRefusedBeforeItsSize_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("opened as record_10.sav") << "own name";
    QTest::newRow("opened through a hard link") << "hard link";
    QTest::newRow("a hard link renamed over the save, looked at before a save") << "renamed over";
}

// The game's record_10.sav is past 256 MiB. However it is reached, it is refused as the reserved
// file, which the editor never changes, not as a file too large to load.
void TestSnapshot::reservedFileRefusedBeforeItsSize()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString reserved = dir.filePath(QStringLiteral("record_10.sav"));
    const QString save = dir.filePath(QStringLiteral("alias.sav"));
    fixture::WriteFile(reserved.toStdString(), fixture::Build(fixture::Typical(3)));
    if (!Resize(reserved, kPastLimit))
        QSKIP("this file system cannot hold a file of 256 MiB");
    SaveImage image;
    std::optional<SaveFile> opened;
    if (how == QStringLiteral("renamed over")) {
        fixture::WriteFile(save.toStdString(), fixture::Build(fixture::Typical(1)));
        opened.emplace(SaveFile::Open(save.toStdString(), image));
    }
    if (how != QStringLiteral("own name")) {
        std::error_code failed;
        const QString link = dir.filePath(QStringLiteral("alias.new"));
        std::filesystem::create_hard_link(reserved.toStdWString(), link.toStdWString(), failed);
        if (!failed)
            std::filesystem::rename(link.toStdWString(), save.toStdWString(), failed);
        if (failed)
            QSKIP("no hard link can be made here");
    }
    try {
        if (opened)
            opened->Inspect();
        else
            SaveFile::Open((how == QStringLiteral("own name") ? reserved : save).toStdString(), image);
        QFAIL("record_10.sav was read");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), Cause::kReserved);
    }
    QCOMPARE(QFileInfo(reserved).size(), kPastLimit);
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "test_snapshot.moc"
