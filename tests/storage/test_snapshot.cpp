// A file as the snapshot and the load see it: the content hash, files that are too large or grow
// past the limit while they are read, a file at the limit, and a read-only save of another user.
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
using namespace savedata;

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
    void tooLargeWhileRead_data();
    void tooLargeWhileRead();
    void snapshotAtTheLimitIsTaken();
    void readOnlySaveOfAnotherUserLoads();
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

void TestSnapshot::tooLargeWhileRead_data()
{
    QTest::addColumn<bool>("load"); // else a snapshot
    QTest::addColumn<bool>("grows");
    QTest::newRow("load of a save that grows past 256 MiB while it is read") << true << true;
    QTest::newRow("snapshot of a save that grows past 256 MiB while it is read") << false << true;
    QTest::newRow("snapshot of a file of 256 MiB and one byte") << false << false;
}

// A file that is past 256 MiB by the time it is read is refused as too large, never cut off at
// the size it had when it was opened.
void TestSnapshot::tooLargeWhileRead()
{
    QFETCH(bool, load);
    QFETCH(bool, grows);
    const QString file = path("grows.sav");
    const Bytes bytes = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(file.toStdString(), bytes);
    if (!grows && !Resize(file, kPastLimit))
        QSKIP("this file system cannot hold a file of 256 MiB");
    FailingFiles files;
    bool grown = !grows;
    files.before = [&](const FailingFiles::Record &r) {
        // Another program appends to the file after the editor has taken its size.
        if (!grown && r.call == FileSystem::Call::kRead) {
            grown = true;
            QVERIFY(Resize(file, kPastLimit));
        }
    };
    SaveImage image;
    image.Assign({1, 2, 3});
    try {
        if (load)
            ReadImageFile(file.toStdString(), image);
        else
            ReadSnapshot(file.toStdString());
        QFAIL("a file past 256 MiB was read");
    } catch (const Failure &e) {
        QCOMPARE(e.cause(), Cause::kTooLarge);
        QCOMPARE(e.size(), kPastLimit);
    }
    QVERIFY(grown);
    if (load)
        QVERIFY(!image.HasData());
    QCOMPARE(files.openFiles(), 0);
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

QTEST_GUILESS_MAIN(TestSnapshot)
#include "test_snapshot.moc"
