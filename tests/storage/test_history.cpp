// The history of a save on a real file system: what it keeps and in which order it lets copies
// go, and that nothing planted in or beside it is ever written through or removed.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <numeric>
#include <tuple>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "failing_files.h"
#include "file_layer_capabilities.h"
#include "fixture.h"
#include "history_lock.h"
#include "posix_seam.h"
#include "storage.h"
#include "windows_files.h"

#ifndef _WIN32
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;

namespace {

const QString kFolder = QStringLiteral("存档修改器备份");

// An input/output error: EIO, and ERROR_IO_DEVICE on Windows.
#ifdef _WIN32
constexpr int kIoError = 1117;
#else
constexpr int kIoError = EIO;
#endif

// 256 MiB, the largest save the editor takes.
constexpr qint64 kLimit = 268435456;

bool Resize(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

/// A clock that gives these times in turn, then the last one again.
Clock Times(std::vector<LocalTime> times)
{
    auto next = std::make_shared<std::size_t>(0);
    return [times, next] { return times.at(std::min((*next)++, times.size() - 1)); };
}

Bytes Content(std::uint8_t fill, std::size_t size = 100)
{
    return Bytes(size, fill);
}

QStringList Names(const std::vector<History::Copy> &copies)
{
    QStringList out;
    for (const History::Copy &copy : copies)
        out << QString::fromStdU16String(copy.name.u16string());
    return out;
}

NativePath NativeOf(const QString &path)
{
#ifdef _WIN32
    return path.toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

bool MakeLink(const QString &target, const QString &link)
{
#ifdef _WIN32
    Q_UNUSED(target);
    Q_UNUSED(link);
    return false; // Wine 8 makes no symbolic links
#else
    return QFile::link(target, link);
#endif
}

/// A name in the record: the hex of each unit of the native name, two digits a byte of UTF-8 on
/// POSIX, four a UTF-16 unit on Windows.
QString NameHex(const QString &name)
{
#ifdef _WIN32
    QString out;
    for (const QChar c : name)
        out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out;
#else
    return QString::fromLatin1(name.toUtf8().toHex());
#endif
}

/// The record's lines as the tests compare them: what is the machine's rather than the record's
/// (a copy's hash, device, inode and change time, a pending copy's random temporary name, the
/// save's mode and owner) shows as "~". A last line without its line break shows after "cut: ".
QStringList RecordLines(const QString &record)
{
    const Bytes bytes = fixture::ReadFile(record.toStdString());
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QStringList lines = text.split(QLatin1Char('\n'));
    const QString cut = lines.takeLast();
    for (QString &line : lines) {
        QStringList f = line.split(QLatin1Char(' '));
        if ((f[0] == QStringLiteral("copy") && f.size() == 8) || (f[0] == QStringLiteral("pending") && f.size() == 8))
            f[3] = f[4] = f[5] = QStringLiteral("~");
        if (f[0] == QStringLiteral("copy") && f.size() == 8)
            f[7] = QStringLiteral("~");
        if (f[0] == QStringLiteral("pending") && f.size() == 8)
            f[7] = QStringLiteral("~");
        if (f[0] == QStringLiteral("mode"))
            f = QStringList{f[0], QStringLiteral("~")};
        line = f.join(QLatin1Char(' '));
    }
    if (!cut.isEmpty())
        lines << QStringLiteral("cut: ") + cut;
    return lines;
}

/// The note for a player who opens a record, below its first line.
const QStringList kRecordNote{
    QStringLiteral("# 这是 Quorvel 存档修改器的备份历史记录文件。"),
    QStringLiteral("# 编辑器用它来认出这个文件夹中哪些副本是它自己保存的。"),
    QStringLiteral("# 请不要修改或删除这个文件，否则编辑器将认不出以前保存的副本，也不会再自动删除多余的旧副本。")};

/// The first lines of every record of game.sav written whole.
const QStringList kRecordHead =
    QStringList{QStringLiteral("quorvel history 2")} + kRecordNote +
    QStringList{QStringLiteral("save ") + NameHex(QStringLiteral("game.sav")), QStringLiteral("mode ~")};

QString CopyLine(int order, const QString &name)
{
    return QStringLiteral("copy %1 100 ~ ~ ~ %2 ~").arg(order).arg(NameHex(name));
}

QString PendingLine(int order, const QString &name)
{
    return QStringLiteral("pending %1 100 ~ ~ ~ %2 ~").arg(order).arg(NameHex(name));
}

/// The name of game.sav's copy made at 2026-12-22 09:00:0`second`.
QString CopyAt(int second)
{
    return QStringLiteral("game.sav 2026-12-22 09000%1.sav").arg(second);
}

/// Which file is at `path`: its device and inode (volume and file index on Windows).
std::pair<std::uint64_t, std::uint64_t> FileAt(const QString &path)
{
    const std::optional<FileInfo> entry = Files().StatEntry(NativeOf(path));
    return entry ? std::pair{entry->device, entry->inode} : std::pair<std::uint64_t, std::uint64_t>{};
}

/// The line of copy `order` as an earlier version wrote it, without a change time, for the file at
/// `path` named `name` in the folder: its size, the hash of its content (or `hash`), its identity.
QByteArray EarlierCopyLine(int order, const QString &path, const QString &name, std::optional<std::uint64_t> hash = {})
{
    const auto [device, inode] = FileAt(path);
    const Snapshot file = ReadSnapshot(NativeOf(path));
    return "copy " + QByteArray::number(order) + " " + QByteArray::number(qint64(file.info.size)) + " " +
           QByteArray::number(quint64(hash.value_or(file.hash)), 16).rightJustified(16, '0') + " " +
           QByteArray::number(quint64(device)) + " " + QByteArray::number(quint64(inode)) + " " +
           NameHex(name).toLatin1() + "\n";
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<int> pauses_; // every pause of a keep waiting for another's lock, in ms
    QString path(const QString &name) const { return dir_->filePath(name); }
    NativePath native(const QString &name) const { return NativeOf(path(name)); }
    QString history(const QString &name) const { return path(kFolder + QLatin1Char('/') + name); }
    Bytes inHistory(const QString &name) const { return fixture::ReadFile(history(name).toStdString()); }

    /// Writes `bytes` as the save and keeps it in its history.
    void keep(History &h, const Bytes &bytes) const
    {
        fixture::WriteFile(path(QStringLiteral("game.sav")).toStdString(), bytes);
        h.Keep(ReadSnapshot(native(QStringLiteral("game.sav"))), 255);
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        SetHistoryClock({});
        pauses_.clear();
        SetHistoryPause([this](int ms) { pauses_.push_back(ms); });
    }
    void cleanup()
    {
        SetHistoryClock({});
        SetHistoryPause({});
    }
    void keepsOriginalAndLatestInTheOrderMade();
    void sameContentKeptOnce();
    void sizeBoundNeverTakesOriginalOrNewest();
    void namesFollowTheOrderAfterPruning();
    void copiesOfExactlyTheBoundAllStay();
    void contentWhoseCopyWentIsKeptAgain_data();
    void contentWhoseCopyWentIsKeptAgain();
    void recordNamesOutsideTheFolderIgnored_data();
    void recordNamesOutsideTheFolderIgnored();
    void longChineseNamesCutOnWholeCharacters();
    void anotherSavesTemporariesStay();
    void copyTemporaryGoesOnlyWhenACopyHoldsIt_data();
    void copyTemporaryGoesOnlyWhenACopyHoldsIt();
    void plantedEntriesNeverWrittenThrough_data();
    void plantedEntriesNeverWrittenThrough();
    void recordAddedToAndNowAndThenWrittenWhole();
    void recordDamagedOrCutOff_data();
    void recordDamagedOrCutOff();
    void earlierRecordReadThenWrittenAnew();
    void recordReadWithOrWithoutItsNote_data();
    void recordReadWithOrWithoutItsNote();
    void recordReplacedAfterItWasRead_data();
    void recordReplacedAfterItWasRead();
    void filesTheEditorDidNotMakeStay();
    void folderSwappedMidwayLeadsNowhere();
    void copyKnowsItsSave();
    void copyKnownByItsName_data();
    void copyKnownByItsName();
    void longNamesKeepTheirOwnCopies();
    void saveGrowingWhileItIsCopied_data();
    void saveGrowingWhileItIsCopied();
    void pendingCopysTemporaryTakenByAnotherFile_data();
    void pendingCopysTemporaryTakenByAnotherFile();
    void copyThatCouldNotGoStaysListed();
    void copyOfferedForRestore_data();
    void copyOfferedForRestore();
    void recordRewrittenDuringAKeepRefused();
    void twoWindowsKeepOneHistory_data();
    void twoWindowsKeepOneHistory();
    void lockOfAStoppedEditor();
    void fileSystemWithoutLocks();
    void copyChangedInPlaceNotTrusted_data();
    void copyChangedInPlaceNotTrusted();
    void recordLinesOfOtherFilesRemoveNothing_data();
    void recordLinesOfOtherFilesRemoveNothing();
    void recordNeverRenamedOverAnotherEntry_data();
    void recordNeverRenamedOverAnotherEntry();
};

// The clocks went back an hour in the middle (the last Sunday of October): the copies still go
// in the order in which they were made, and one second's second copy takes a counter.
void TestHistory::keepsOriginalAndLatestInTheOrderMade()
{
    SetHistoryClock(Times({{2026, 10, 25, 2, 59, 59},
                           {2026, 10, 25, 2, 0, 0},
                           {2026, 10, 25, 2, 0, 0},
                           {2026, 10, 25, 2, 30, 0},
                           {2026, 10, 25, 2, 15, 0},
                           {2026, 10, 25, 2, 10, 0}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{3, std::int64_t(1) << 20});
    for (std::uint8_t k = 0; k < 6; ++k)
        keep(h, Content(0x30 + k));

    // The original, then the three latest; the second and third copies went.
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-10-25 025959.sav"),
                                             QStringLiteral("game.sav 2026-10-25 023000.sav"),
                                             QStringLiteral("game.sav 2026-10-25 021500.sav"),
                                             QStringLiteral("game.sav 2026-10-25 021000.sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-10-25 025959.sav")), Content(0x30));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-10-25 023000.sav")), Content(0x33));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-10-25 021500.sav")), Content(0x34));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-10-25 021000.sav")), Content(0x35));
    QVERIFY(!QFileInfo::exists(history(QStringLiteral("game.sav 2026-10-25 020000.sav"))));
    QVERIFY(!QFileInfo::exists(history(QStringLiteral("game.sav 2026-10-25 020000 (2).sav"))));
    // The folder holds the copies and the record, nothing else (no temporary left).
    QCOMPARE(QDir(path(kFolder)).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("game.sav 2026-10-25 021000.sav"), QStringLiteral("game.sav 2026-10-25 021500.sav"),
                          QStringLiteral("game.sav 2026-10-25 023000.sav"), QStringLiteral("game.sav 2026-10-25 025959.sav"),
                          QStringLiteral("game.sav.txt")}));
}

void TestHistory::sameContentKeptOnce()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    keep(h, Content(0x41)); // the same as the original: not kept again
    // Same size, one byte different: another content.
    Bytes near = Content(0x42);
    near.back() = 0x43;
    keep(h, near);
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090002.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090003.sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090003.sav")), near);
}

// Five copies in one second, two besides the original kept: the fifth does not take the name of
// the second, which has gone by then, but the next counter.
void TestHistory::namesFollowTheOrderAfterPruning()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{2, std::int64_t(1) << 20});
    for (std::uint8_t k = 0; k < 5; ++k)
        keep(h, Content(0x40 + k));
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090001 (4).sav"),
                                             QStringLiteral("game.sav 2026-12-22 090001 (5).sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090001 (5).sav")), Content(0x44));
    QVERIFY(!QFileInfo::exists(history(QStringLiteral("game.sav 2026-12-22 090001 (2).sav"))));
    QVERIFY(!QFileInfo::exists(history(QStringLiteral("game.sav 2026-12-22 090001 (3).sav"))));
}

void TestHistory::sizeBoundNeverTakesOriginalOrNewest()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1},
                           {2026, 12, 22, 9, 0, 2},
                           {2026, 12, 22, 9, 0, 3},
                           {2026, 12, 22, 9, 0, 4},
                           {2026, 12, 22, 9, 0, 5}}));
    // 10000 bytes besides the original.
    History h(native(QStringLiteral("game.sav")), HistoryBounds{20, 10000});
    keep(h, Content(0x50, 30000)); // the original, larger than the bound: kept all the same
    keep(h, Content(0x51, 4000));
    keep(h, Content(0x52, 4000));
    keep(h, Content(0x53, 4000)); // 12000 besides the original: the oldest of them goes
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090003.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090004.sav")}));
    keep(h, Content(0x54, 20000)); // alone above the bound: the newest stays, the others go
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090005.sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090001.sav")), Content(0x50, 30000));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090005.sav")), Content(0x54, 20000));
}

// Three copies besides the original of 4000 bytes each against a bound of 12000: exactly at the
// bound, so all stay.
void TestHistory::copiesOfExactlyTheBoundAllStay()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3},
                           {2026, 12, 22, 9, 0, 4}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{20, 12000});
    keep(h, Content(0x60, 500));
    for (std::uint8_t k = 1; k <= 3; ++k)
        keep(h, Content(0x60 + k, 4000));
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090002.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090003.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090004.sav")}));
}

void TestHistory::contentWhoseCopyWentIsKeptAgain_data()
{
    QTest::addColumn<bool>("replaced"); // else removed
    QTest::newRow("its copy removed by the player") << false;
    QTest::newRow("its copy replaced by another file") << true;
}

// The same content again, but its copy is no longer there as the editor made it: it is kept again,
// in a new copy.
void TestHistory::contentWhoseCopyWentIsKeptAgain()
{
    QFETCH(bool, replaced);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    const QString second = history(QStringLiteral("game.sav 2026-12-22 090002.sav"));
    QVERIFY(QFile::setPermissions(second, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    if (replaced) {
        // Another file renamed over it, as a program saves (made while the copy is there, so it
        // is another file).
        fixture::WriteFile((second + QStringLiteral(".new")).toStdString(), Content(0x42));
        std::error_code failed;
        std::filesystem::rename(NativeOf(second + QStringLiteral(".new")), NativeOf(second), failed);
        QVERIFY(!failed);
    } else {
        QVERIFY(QFile::remove(second));
    }
    keep(h, Content(0x42));
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090003.sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090003.sav")), Content(0x42));
}

void TestHistory::recordNamesOutsideTheFolderIgnored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("../x") << "../x";
    QTest::newRow("a/b") << "a/b";
}

// A record that names a copy outside the folder, or in a folder below it, is garbled: none of its
// names is ever removed, however far over the bounds the history is.
void TestHistory::recordNamesOutsideTheFolderIgnored()
{
#ifdef _WIN32
    QSKIP("the record is written by hand with the file's POSIX identity");
#else
    QFETCH(QString, name);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{1, std::int64_t(1) << 20});
    keep(h, Content(0x21));
    // Files at the names the record will list, as the editor's copies would be.
    QVERIFY(QDir().mkpath(path(kFolder + QStringLiteral("/a"))));
    const QString target = path(kFolder + QLatin1Char('/') + name);
    fixture::WriteFile(target.toStdString(), Content(0x22));
    const QFileInfo made(target);
    // The record rewritten by hand with those names as the copies after the original, each with
    // the identity and size of the file there.
    const QString record = history(QStringLiteral("game.sav.txt"));
    const Bytes written = fixture::ReadFile(record.toStdString());
    QByteArray text(reinterpret_cast<const char *>(written.data()), static_cast<qsizetype>(written.size()));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    for (int k = 1; k <= 3; ++k)
        text += "copy " + QByteArray::number(k) + " 100 0 " + QByteArray::number(quint64(st.st_dev)) + " " +
                QByteArray::number(quint64(st.st_ino)) + " " + name.toUtf8().toHex() + "\n";
    fixture::WriteFile(record.toStdString(), Bytes(text.begin(), text.end()));
    keep(h, Content(0x23));
    QVERIFY(made.exists());
    QCOMPARE(fixture::ReadFile(target.toStdString()), Content(0x22));
#endif
}

// A save's name too long for a copy's name is cut to fit, on a whole character: a name of Chinese
// characters (three bytes each in UTF-8) after 0, 1 or 2 letters, so that the cut, which falls at
// the same byte each time, falls on each of a character's three bytes in turn.
void TestHistory::longChineseNamesCutOnWholeCharacters()
{
#ifdef _WIN32
    QSKIP("the paths of such names pass 260 characters, which plain Win32 calls do not reach");
#else
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    for (int letters = 0; letters < 3; ++letters) {
        // 240 bytes and more: too long for a copy's name of 255 bytes.
        const QString name = QString(letters, QLatin1Char('a')) + QString(80, QChar(0x6863)) + QStringLiteral(".sav");
        fixture::WriteFile(path(name).toStdString(), Content(0x30 + letters));
        History(native(name)).Keep(ReadSnapshot(native(name)), 255);
        const std::vector<History::Copy> copies = History(native(name)).Copies();
        QCOMPARE(copies.size(), std::size_t(1));
        const QByteArray bytes = QByteArray::fromStdString(copies[0].name.native());
        QVERIFY2(bytes.size() <= 255, bytes.constData());
        // Whole characters only: the name reads back as UTF-8 without a replacement character.
        const QString read = QString::fromUtf8(bytes);
        QVERIFY2(!read.contains(QChar::ReplacementCharacter), bytes.constData());
        QVERIFY(read.startsWith(QString(letters, QLatin1Char('a')) + QString(60, QChar(0x6863))));
        QVERIFY(read.endsWith(QStringLiteral(" 2026-12-22 090001.sav")));
        QCOMPARE(inHistory(read), Content(0x30 + letters));
    }
#endif
}

// The temporaries of another save whose name has the same length (gam2.sav beside game.sav) are
// not this save's leftovers: a keep of game.sav leaves them.
void TestHistory::anotherSavesTemporariesStay()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x11));
    const QStringList theirs{QStringLiteral("gam2.sav.copy.abcdefghij.tmp"), QStringLiteral("gam2.sav.txt.abcdefghij.tmp")};
    const QStringList ours{QStringLiteral("game.sav.copy.abcdefghij.tmp"), QStringLiteral("game.sav.txt.abcdefghij.tmp")};
    for (const QString &name : theirs + ours)
        fixture::WriteFile(history(name).toStdString(), Content(0x7A, 9));
    // This save's copy temporary holds a start of the content the keep below holds whole.
    fixture::WriteFile(history(ours.at(0)).toStdString(), Content(0x12, 9));
    keep(h, Content(0x12));
    for (const QString &name : theirs)
        QCOMPARE(inHistory(name), Content(0x7A, 9));
    for (const QString &name : ours)
        QVERIFY2(!QFileInfo::exists(history(name)), qPrintable(name));
}

void TestHistory::copyTemporaryGoesOnlyWhenACopyHoldsIt_data()
{
    QTest::addColumn<Bytes>("left"); // what the temporary of a copy that a stop left holds
    QTest::addColumn<bool>("goes");
    // A stop while the copy was written leaves a start of it; a power cut that lost its name after
    // the save was written may leave the one whole copy of the content before, and zeros where its
    // blocks did not reach the disk. The keep holds Content(0x12) of 100 bytes.
    QTest::newRow("a start of the content kept") << Content(0x12, 40) << true;
    QTest::newRow("the content kept, whole") << Content(0x12) << true;
    QTest::newRow("nothing") << Bytes{} << true;
    QTest::newRow("another content") << Content(0x11) << false;
    QTest::newRow("the content kept and more") << Content(0x12, 101) << false;
    QTest::newRow("zeros where a block did not reach the disk") << Bytes(100, 0) << false;
}

// A leftover temporary of a copy goes only once a copy the record lists holds every byte of it.
void TestHistory::copyTemporaryGoesOnlyWhenACopyHoldsIt()
{
    QFETCH(Bytes, left);
    QFETCH(bool, goes);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x11));
    const QString temp = QStringLiteral("game.sav.copy.abcdefghij.tmp");
    fixture::WriteFile(history(temp).toStdString(), left);
    keep(h, Content(0x12));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090002.sav")), Content(0x12));
    QCOMPARE(QFileInfo::exists(history(temp)), !goes);
    if (!goes)
        QCOMPARE(inHistory(temp), left);
}

void TestHistory::plantedEntriesNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a file where the folder should be") << "folder is a file";
    QTest::newRow("a link where the folder should be") << "folder is a link";
    QTest::newRow("a link at the name of the next copy") << "copy name is a link";
    QTest::newRow("a hard link at the name of the next copy") << "copy name is a hard link";
    QTest::newRow("a link in place of the record") << "record is a link";
    QTest::newRow("a link in place of the record, to a record of the editor's elsewhere")
        << "record is a link to a record";
    QTest::newRow("the player's own file at the record's name") << "record is the player's";
    QTest::newRow("a record of another user's") << "record is another user's";
}

void TestHistory::plantedEntriesNeverWrittenThrough()
{
    QFETCH(QString, what);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    const Bytes victim = Content(0x56, 77);
    const QString victimPath = path(QStringLiteral("victim.cfg"));
    fixture::WriteFile(victimPath.toStdString(), victim);
    QVERIFY(QDir().mkdir(path(QStringLiteral("elsewhere"))));
    const QString copyName = QStringLiteral("game.sav 2026-12-22 090001.sav");
    const QString elsewhereRecord = path(QStringLiteral("elsewhere/") + kFolder + QStringLiteral("/game.sav.txt"));
#ifdef _WIN32
    std::optional<windows_files::UnixLink> unixLink;
#endif

    if (what == QStringLiteral("folder is a file")) {
        fixture::WriteFile(path(kFolder).toStdString(), victim);
    } else if (what == QStringLiteral("folder is a link")) {
#ifdef _WIN32
        // Under Wine, where no Windows call makes a link, the Unix link a player may put there.
        if (!windows_files::SymbolicLink(path(QStringLiteral("elsewhere")), path(kFolder), true))
            unixLink.emplace(path(QStringLiteral("elsewhere")), path(kFolder));
        if (unixLink && !unixLink->made())
            QSKIP("no symbolic link can be made here");
#else
        if (!MakeLink(path(QStringLiteral("elsewhere")), path(kFolder)))
            QSKIP("no symbolic link can be made here");
#endif
    } else {
        QVERIFY(QDir().mkdir(path(kFolder)));
        if (what == QStringLiteral("record is the player's")) {
            fixture::WriteFile(history(QStringLiteral("game.sav.txt")).toStdString(), victim);
        } else if (what == QStringLiteral("record is another user's")) {
#ifdef _WIN32
            QSKIP("files have no POSIX owner on Windows");
#else
            // A whole record as the editor writes it, but written by someone else.
            const std::string forged = "quorvel history 1\nsave 67616d652e736176\n";
            fixture::WriteFile(history(QStringLiteral("game.sav.txt")).toStdString(), Bytes(forged.begin(), forged.end()));
            if (::geteuid() != 0 || ::chown(history(QStringLiteral("game.sav.txt")).toLocal8Bit().constData(), 65534, 65534) != 0)
                QSKIP("needs root to give a file to another user");
#endif
        } else if (what == QStringLiteral("record is a link to a record")) {
            // elsewhere/game.sav kept in its own history: a record of the editor's for a save of
            // the same name.
            const QString other = path(QStringLiteral("elsewhere/game.sav"));
            fixture::WriteFile(other.toStdString(), Content(0x31));
            History(NativeOf(other)).Keep(ReadSnapshot(NativeOf(other)), 255);
            if (!MakeLink(elsewhereRecord, history(QStringLiteral("game.sav.txt"))))
                QSKIP("no symbolic link can be made here");
        } else if (what == QStringLiteral("copy name is a link") || what == QStringLiteral("record is a link")) {
            const QString at = what == QStringLiteral("record is a link") ? QStringLiteral("game.sav.txt") : copyName;
            if (!MakeLink(victimPath, history(at)))
                QSKIP("no symbolic link can be made here");
        } else {
            std::error_code failed;
            std::filesystem::create_hard_link(NativeOf(victimPath), NativeOf(history(copyName)), failed);
            if (failed)
                QSKIP("no hard link can be made here");
        }
    }

    History h(native(QStringLiteral("game.sav")));
    const Bytes save = Content(0x61);
    if (what.startsWith(QStringLiteral("folder"))) {
        try {
            keep(h, save);
            QFAIL("kept through a folder that is not one");
        } catch (const Failure &error) {
            QCOMPARE(error.cause(), Cause::kHistoryBlocked);
            QCOMPARE(error.step(), Step::kHistory);
        }
        QVERIFY(QDir(path(QStringLiteral("elsewhere"))).isEmpty());
    } else if (what.startsWith(QStringLiteral("record"))) {
        // A file at the record's name that the editor did not write is never read on, replaced or
        // removed: the history refuses to keep, and makes no copy.
        const QString record = history(QStringLiteral("game.sav.txt"));
        const QDateTime before = QFileInfo(record).lastModified();
        const Bytes theirs =
            QFileInfo::exists(elsewhereRecord) ? fixture::ReadFile(elsewhereRecord.toStdString()) : Bytes{};
        try {
            keep(h, save);
            QFAIL("kept with a record that is not the editor's");
        } catch (const Failure &error) {
            QCOMPARE(error.cause(), Cause::kRecordNotOurs);
            QCOMPARE(error.step(), Step::kHistory);
            // The message names the file to move away.
            QCOMPARE(error.name(), NativePath("game.sav.txt"));
        }
        QCOMPARE(QDir(path(kFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
                 QStringList{QStringLiteral("game.sav.txt")});
        QCOMPARE(QFileInfo(record).isSymLink(), what.startsWith(QStringLiteral("record is a link")));
        if (what == QStringLiteral("record is a link to a record"))
            QCOMPARE(fixture::ReadFile(elsewhereRecord.toStdString()), theirs);
        if (what == QStringLiteral("record is the player's"))
            QCOMPARE(fixture::ReadFile(record.toStdString()), victim);
        QCOMPARE(QFileInfo(record).lastModified(), before);
        QVERIFY(h.Copies().empty());
    } else {
        keep(h, save);
        // The copy took the next name instead.
        const QString made = QStringLiteral("game.sav 2026-12-22 090001 (2).sav");
        QCOMPARE(Names(h.Copies()), QStringList{made});
        QCOMPARE(inHistory(made), save);
    }
    QCOMPARE(fixture::ReadFile(victimPath.toStdString()), victim);
}

// Each keep adds its lines at the end of the record, which stays the same file: the pending copy
// before its rename, the copy after it, the copy that went once it has gone. One copy besides the
// original is kept, so that from the third keep on a copy goes at each. When the record would hold
// more lines that tell nothing any more than lines that still tell something, it is written anew,
// with only those, and added to again after that.
void TestHistory::recordAddedToAndNowAndThenWrittenWhole()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1},
                           {2026, 12, 22, 9, 0, 2},
                           {2026, 12, 22, 9, 0, 3},
                           {2026, 12, 22, 9, 0, 4},
                           {2026, 12, 22, 9, 0, 5}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{1, std::int64_t(1) << 20});
    const QString record = history(QStringLiteral("game.sav.txt"));
    const struct {
        bool added;        // the lines added to the record as it was; else the record is a new file
        QStringList lines; // the lines added, or the whole new record
    } keeps[] = {
        {false, kRecordHead + QStringList{PendingLine(0, CopyAt(1)), CopyLine(0, CopyAt(1))}},
        {true, {PendingLine(1, CopyAt(2)), CopyLine(1, CopyAt(2))}},
        {true, {PendingLine(2, CopyAt(3)), CopyLine(2, CopyAt(3)), QStringLiteral("gone 1")}},
        // 13 lines, of which 5 still tell something: written whole.
        {false, kRecordHead + QStringList{CopyLine(0, CopyAt(1)), CopyLine(3, CopyAt(4))}},
        {true, {PendingLine(4, CopyAt(5)), CopyLine(4, CopyAt(5)), QStringLiteral("gone 3")}},
    };
    for (std::uint8_t k = 0; k < std::size(keeps); ++k) {
        const QStringList before = QFileInfo::exists(record) ? RecordLines(record) : QStringList{};
        const auto file = FileAt(record);
        keep(h, Content(0x41 + k));
        const QString at = QStringLiteral("keep %1").arg(k + 1);
        QVERIFY2((FileAt(record) == file) == keeps[k].added, qPrintable(at));
        QCOMPARE(RecordLines(record), keeps[k].added ? before + keeps[k].lines : keeps[k].lines);
        QVERIFY2(QDir(path(kFolder)).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty(), qPrintable(at));
    }
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(5)}));
}

void TestHistory::recordDamagedOrCutOff_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("listed"); // the copies the record lists then
    QTest::addColumn<QStringList>("after");  // the record after the next keep
    // A stop during a write at the end leaves a last line without its line break: not written.
    // The next keep writes the record anew (a line added after the cut one would make it garbled),
    // with the copy that was pending when the stop came, whole, listed.
    const QStringList settled = kRecordHead + QStringList{CopyLine(0, CopyAt(1)), CopyLine(1, CopyAt(2)),
                                                          PendingLine(2, CopyAt(3)), CopyLine(2, CopyAt(3))};
    QTest::newRow("the last line cut in half") << "cut" << QStringList{CopyAt(1)} << settled;
    QTest::newRow("a whole line without its line break") << "gone 0" << QStringList{CopyAt(1), CopyAt(2)} << settled;
    // A record garbled in its middle lists nothing; the next keep starts a record of its own, and
    // the copies the old one listed stay, never to be removed.
    const QStringList anew = kRecordHead + QStringList{PendingLine(0, CopyAt(3)), CopyLine(0, CopyAt(3))};
    QTest::newRow("a line in the middle garbled") << "garbled" << QStringList{} << anew;
    // What a power cut leaves of a record whose bytes had not reached the disk is the editor's
    // record, damaged, never another program's: written anew the same way.
    QTest::newRow("empty") << "empty" << QStringList{} << anew;
    QTest::newRow("zeros, its length kept") << "zeros" << QStringList{} << anew;
    QTest::newRow("a start of its first line") << "first line cut" << QStringList{} << anew;
    QTest::newRow("a first block of zeros, its last block there") << "first block zeros" << QStringList{} << anew;
    // A whole line with a number beyond its range, or one the editor never writes, garbles the
    // record as well.
    const QString name = NameHex(CopyAt(9));
    const struct {
        const char *row;
        QString line;
    } beyond[] = {
        {"an order beyond 32 bits", "copy 18446744073709551615 100 0 1 1 " + name},
        {"a size beyond a save's", "copy 5 268435457 0 1 1 " + name},
        {"a device beyond 64 bits", "copy 5 100 0 18446744073709551616 1 " + name},
        {"a hash of 17 digits", "copy 5 100 10000000000000000 1 1 " + name},
        {"a change time beyond 63 bits", "copy 5 100 0 1 1 " + name + " 9223372036854775808"},
        {"a mode beyond 07777", "mode 17777 0 0"},
        {"an owner beyond 32 bits", "mode 644 4294967296 0"},
        {"a pending copy of an order listed already", "pending 1 100 0 1 1 " + name + " " + name},
        {"a copy after a pending copy still standing",
         "pending 2 100 0 1 1 " + name + " " + name + "\ncopy 3 100 0 1 1 " + name + " 0"},
        {"a gone order beyond 32 bits", "gone 4294967296"},
    };
    for (const auto &row : beyond)
        QTest::newRow(row.row) << row.line + QLatin1Char('\n') << QStringList{} << anew;
}

void TestHistory::recordDamagedOrCutOff()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, after);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    const QString record = history(QStringLiteral("game.sav.txt"));
    QCOMPARE(RecordLines(record).constLast(), CopyLine(1, CopyAt(2)));
    Bytes text = fixture::ReadFile(record.toStdString());
    if (damage == QStringLiteral("cut")) {
        text.resize(text.size() - 40); // the line break, the change time and the end of the copy's name
    } else if (damage == QStringLiteral("empty")) {
        text.clear();
    } else if (damage == QStringLiteral("zeros")) {
        text.assign(text.size(), 0);
    } else if (damage == QStringLiteral("first line cut")) {
        const std::string start = "quorvel hist";
        std::fill(std::copy(start.begin(), start.end(), text.begin()), text.end(), std::uint8_t(0));
    } else if (damage == QStringLiteral("first block zeros")) {
        text.insert(text.begin(), 512, 0);
    } else if (damage == QStringLiteral("garbled")) {
        // A copy's line with its numbers missing, after the first six lines (the first, the
        // note's three, the save's and its mode's).
        const std::string line = "copy 1 100\n";
        auto at = text.begin();
        for (int k = 0; k < 6; ++k)
            at = std::find(at, text.end(), std::uint8_t('\n')) + 1;
        text.insert(at, line.begin(), line.end());
    } else {
        const QByteArray line = damage.toLatin1();
        text.insert(text.end(), line.begin(), line.end());
    }
    fixture::WriteFile(record.toStdString(), text);
    QCOMPARE(Names(h.Copies()), listed);
    keep(h, Content(0x43));
    QCOMPARE(RecordLines(record), after);
    QCOMPARE(inHistory(CopyAt(1)), Content(0x41));
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
    QCOMPARE(inHistory(CopyAt(3)), Content(0x43));
}

// A record of the earlier format, written whole at every change, is read as it always was; the
// next keep writes it anew in the current format, which the keeps after it add to.
void TestHistory::earlierRecordReadThenWrittenAnew()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 3}, {2026, 12, 22, 9, 0, 4}}));
    QVERIFY(QDir().mkdir(path(kFolder)));
    QByteArray text = "quorvel history 1\nsave " + NameHex(QStringLiteral("game.sav")).toLatin1() + "\nmode 644 0 0\n";
    for (int k = 0; k < 2; ++k) {
        const QString name = CopyAt(1 + k);
        fixture::WriteFile(history(name).toStdString(), Content(0x41 + k));
        text += EarlierCopyLine(k, history(name), name);
    }
    const QString record = history(QStringLiteral("game.sav.txt"));
    fixture::WriteFile(record.toStdString(), Bytes(text.begin(), text.end()));
    History h(native(QStringLiteral("game.sav")));
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(2)}));

    const auto earlier = FileAt(record);
    keep(h, Content(0x43));
    QVERIFY(FileAt(record) != earlier);
    const QStringList anew = kRecordHead + QStringList{CopyLine(0, CopyAt(1)), CopyLine(1, CopyAt(2)),
                                                       PendingLine(2, CopyAt(3)), CopyLine(2, CopyAt(3))};
    QCOMPARE(RecordLines(record), anew);
    const auto current = FileAt(record);
    keep(h, Content(0x44));
    QCOMPARE(FileAt(record), current);
    QCOMPARE(RecordLines(record), (anew + QStringList{PendingLine(3, CopyAt(4)), CopyLine(3, CopyAt(4))}));
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(2), CopyAt(3), CopyAt(4)}));
}

void TestHistory::recordReadWithOrWithoutItsNote_data()
{
    QTest::addColumn<QString>("change"); // to the record the first keep wrote
    QTest::addColumn<bool>("read");      // it lists the first copy still; else it is garbled
    QTest::newRow("no note, as written before there was one") << "no note" << true;
    QTest::newRow("a line of the note changed") << "changed" << false;
    QTest::newRow("the note below the save's line") << "moved" << false;
    QTest::newRow("a comment of the player's below the note") << "comment" << false;
}

// The note for a player in the record is skipped where the editor writes it and exactly as it
// writes it; a record written before there was a note reads the same, and is added to. Any line
// the editor does not write, a note changed or moved, a comment of the player's, makes the record
// garbled: it lists nothing, and the next keep starts a record of its own, the copies left alone.
void TestHistory::recordReadWithOrWithoutItsNote()
{
    QFETCH(QString, change);
    QFETCH(bool, read);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    const QString record = history(QStringLiteral("game.sav.txt"));
    QCOMPARE(RecordLines(record), (kRecordHead + QStringList{PendingLine(0, CopyAt(1)), CopyLine(0, CopyAt(1))}));
    const Bytes bytes = fixture::ReadFile(record.toStdString());
    QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).split(QLatin1Char('\n'));
    if (change == QStringLiteral("no note")) {
        lines.remove(1, 3);
    } else if (change == QStringLiteral("changed")) {
        lines[3] = QStringLiteral("# 请不要修改或删除这个文件。");
    } else if (change == QStringLiteral("moved")) {
        lines.move(4, 1); // the save's line, above the note
    } else {
        lines.insert(4, QStringLiteral("# 我的存档的备份"));
    }
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    fixture::WriteFile(record.toStdString(), Bytes(text.begin(), text.end()));
    const auto file = FileAt(record);
    QCOMPARE(Names(h.Copies()), read ? QStringList{CopyAt(1)} : QStringList{});

    const QStringList before = RecordLines(record);
    keep(h, Content(0x42));
    QCOMPARE(FileAt(record) == file, read);
    if (read)
        QCOMPARE(RecordLines(record), (before + QStringList{PendingLine(1, CopyAt(2)), CopyLine(1, CopyAt(2))}));
    else
        QCOMPARE(RecordLines(record), (kRecordHead + QStringList{PendingLine(0, CopyAt(2)), CopyLine(0, CopyAt(2))}));
    QCOMPARE(inHistory(CopyAt(1)), Content(0x41));
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
}

void TestHistory::recordReplacedAfterItWasRead_data()
{
    QTest::addColumn<bool>("link"); // else a file of the player's
    QTest::newRow("a link to another file") << true;
    QTest::newRow("a file of the player's") << false;
}

// Between the read of the record and the first line added to it, the record is replaced by a
// link to another file of the player's, or by a file of the player's own; either is as large and
// as old as the record (and the file may get the record's inode number again), so that only which
// file it is tells them apart. The lines go to the file that was read, never to what is at the
// name now: the keep goes on, and the next keep is refused as for any record the editor did not
// write.
void TestHistory::recordReplacedAfterItWasRead()
{
    QFETCH(bool, link);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    const QString record = history(QStringLiteral("game.sav.txt"));
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(NativeOf(record));
    const Bytes victim = Content(0x56, static_cast<std::size_t>(QFileInfo(record).size()));
    const QString victimPath = path(QStringLiteral("victim.cfg"));
    fixture::WriteFile(victimPath.toStdString(), victim);
    std::filesystem::last_write_time(NativeOf(victimPath), time);
    if (link && !MakeLink(victimPath, path(QStringLiteral("probe"))))
        QSKIP("no symbolic link can be made here");
    bool replaced = false;
    {
        FailingFiles files;
        files.before = [&](const FailingFiles::Record &r) {
            if (replaced || r.call != FileSystem::Call::kWrite || r.file != "game.sav.txt")
                return;
#ifdef _WIN32
            // Windows keeps the name of a file removed while it is open until its last handle is
            // closed: the record is moved aside instead.
            const bool gone = QFile::rename(record, record + QStringLiteral(".aside"));
#else
            const bool gone = QFile::remove(record);
#endif
            replaced = gone && (link ? MakeLink(victimPath, record) : QFile::copy(victimPath, record));
            if (!link)
                std::filesystem::last_write_time(NativeOf(record), time);
        };
        keep(h, Content(0x42));
    }
    QVERIFY(replaced);
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
    try {
        keep(h, Content(0x43));
        QFAIL("kept with a record that is not the editor's");
    } catch (const Failure &error) {
        QCOMPARE(error.cause(), Cause::kRecordNotOurs);
    }
    QCOMPARE(fixture::ReadFile(victimPath.toStdString()), victim);
    QCOMPARE(QFileInfo(record).isSymLink(), link);
    QCOMPARE(fixture::ReadFile(record.toStdString()), victim);
}

// Copies the editor did not make, or that are no longer as it made them, are never removed, even
// when the history is over its bounds.
void TestHistory::filesTheEditorDidNotMakeStay()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3},
                           {2026, 12, 22, 9, 0, 4}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{1, std::int64_t(1) << 20});
    keep(h, Content(0x71));
    keep(h, Content(0x72));
    // The player put a file of their own in the folder, with a name like a copy's, and replaced
    // the second copy by another file.
    const Bytes own = Content(0x55, 10);
    fixture::WriteFile(history(QStringLiteral("game.sav 2026-01-01 000000.sav")).toStdString(), own);
    // (A copy is read-only: the player makes it writable first, as Windows asks.)
    QVERIFY(QFile::setPermissions(history(QStringLiteral("game.sav 2026-12-22 090002.sav")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::remove(history(QStringLiteral("game.sav 2026-12-22 090002.sav"))));
    fixture::WriteFile(history(QStringLiteral("game.sav 2026-12-22 090002.sav")).toStdString(), own);
    keep(h, Content(0x73));
    keep(h, Content(0x74)); // one copy besides the original: 090003 goes, the player's files stay
    QCOMPARE(Names(h.Copies()), (QStringList{QStringLiteral("game.sav 2026-12-22 090001.sav"),
                                             QStringLiteral("game.sav 2026-12-22 090004.sav")}));
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-01-01 000000.sav")), own);
    QCOMPARE(inHistory(QStringLiteral("game.sav 2026-12-22 090002.sav")), own);
    QVERIFY(!QFileInfo::exists(history(QStringLiteral("game.sav 2026-12-22 090003.sav"))));
}

// Another user of a folder that others may write into renames the history folder aside and puts a
// link to another folder of the player's in its place, just before each call of a keep after the
// folder was first looked at, in turn. Nothing in the other folder is created, changed or removed: every
// call goes to the folder that was opened. (On Windows the folder, held without delete sharing,
// cannot even be renamed.)
void TestHistory::folderSwappedMidwayLeadsNowhere()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    // Each round in a folder of its own: two copies kept (one besides the original, so that the
    // keep under test lets one go), then the keep under test with the swap before call `at`.
    auto round = [&](const QString &name, int at, bool &swapped, int &calls) {
        QVERIFY(QDir().mkdir(path(name)));
        const QString folder = path(name + QLatin1Char('/') + kFolder);
        const QString elsewhere = path(name + QStringLiteral("/elsewhere"));
        const NativePath save = NativeOf(path(name + QStringLiteral("/game.sav")));
        History h(save, HistoryBounds{1, std::int64_t(1) << 20});
        for (std::uint8_t k = 0; k < 2; ++k) {
            fixture::WriteFile(path(name + QStringLiteral("/game.sav")).toStdString(), Content(0x20 + k));
            h.Keep(ReadSnapshot(save), 255);
        }
        // The other folder holds files of the player's under the very names the history uses.
        QVERIFY(QDir().mkdir(elsewhere));
        for (const QString &file : QDir(folder).entryList(QDir::Files))
            fixture::WriteFile((elsewhere + QLatin1Char('/') + file).toStdString(), Content(0x7E, 33));
        const QStringList before = QDir(elsewhere).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        fixture::WriteFile(path(name + QStringLiteral("/game.sav")).toStdString(), Content(0x30));
        const Snapshot now = ReadSnapshot(save);
        calls = 0;
        bool held = false, kept = false;
        {
            FailingFiles files;
            // From the first call after the folder was first looked at on.
            bool holding = false; // between the hold and its release
            files.before = [&](const FailingFiles::Record &r) {
                const bool now = held && calls == at;
                ++calls;
                if (QString::fromStdString(r.file) == kFolder)
                    held = true;
                const bool wasHolding = holding;
                if (r.call == FileSystem::Call::kHoldFolder)
                    holding = true;
                if (r.call == FileSystem::Call::kReleaseFolder)
                    holding = false;
                if (!now)
                    return;
                std::error_code failed;
                std::filesystem::rename(NativeOf(folder), NativeOf(folder + QStringLiteral(".aside")), failed);
                swapped = !failed && MakeLink(elsewhere, folder);
#ifdef _WIN32
                if (wasHolding)
                    QVERIFY2(failed, "a held folder was renamed");
#else
                Q_UNUSED(wasHolding);
#endif
            };
            try {
                h.Keep(now, 255);
                kept = true;
            } catch (const Failure &) {
                // Refused: a link where the folder should be.
            }
        }
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
        for (const QString &file : before)
            QCOMPARE(fixture::ReadFile((elsewhere + QLatin1Char('/') + file).toStdString()), Content(0x7E, 33));
        if (swapped && kept) {
            // What the keep did is in the folder it opened: the new copy.
            const QString real = folder + QStringLiteral(".aside/");
            QCOMPARE(fixture::ReadFile((real + QStringLiteral("game.sav 2026-12-22 090001 (3).sav")).toStdString()),
                     Content(0x30));
        }
    };
    bool swapped = false;
    int calls = 0;
    round(QStringLiteral("count"), -1, swapped, calls);
    QVERIFY(calls > 10);
    int swaps = 0;
    for (int at = 0, made = 0; at < calls; ++at) {
        swapped = false;
        round(QStringLiteral("at %1").arg(at), at, swapped, made);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("swapped before call %1").arg(at)));
        swaps += swapped ? 1 : 0;
    }
#ifndef _WIN32
    QVERIFY(swaps > 10);
#endif
}

void TestHistory::copyKnowsItsSave()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    History one(native(QStringLiteral("record_1.sav")));
    fixture::WriteFile(path(QStringLiteral("record_1.sav")).toStdString(), Content(1));
    one.Keep(ReadSnapshot(native(QStringLiteral("record_1.sav"))), 255);
    fixture::WriteFile(history(QStringLiteral("stray.sav")).toStdString(), Content(2));

    const std::optional<NativePath> save = History::SaveOf(native(kFolder + QStringLiteral("/record_1.sav 2026-12-22 090001.sav")));
    QVERIFY(save.has_value());
    QCOMPARE(*save, native(QStringLiteral("record_1.sav")));
    QVERIFY(!History::SaveOf(native(kFolder + QStringLiteral("/stray.sav"))));
    QVERIFY(!History::SaveOf(native(QStringLiteral("record_1.sav"))));
}

void TestHistory::copyKnownByItsName_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("known");
    // The record is not flushed: a power cut may leave it without the copy's line, or without
    // any, while the copy's name is on the disk. Such a copy is known by its name alone.
    QTest::newRow("the record without the copy's line") << "lines lost" << true;
    QTest::newRow("no record") << "no record" << true;
    QTest::newRow("a record a power cut left empty") << "empty record" << true;
    // Not a copy the editor makes: written to, or listed for another file, or in a history whose
    // record is another program's.
    QTest::newRow("writable") << "writable" << false;
    QTest::newRow("the record lists the name for another file") << "another file" << false;
    QTest::newRow("another program's record") << "foreign record" << false;
    QTest::newRow("a name like a copy's, its stamp short") << "short stamp" << false;
}

void TestHistory::copyKnownByItsName()
{
    QFETCH(QString, change);
    QFETCH(bool, known);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    fixture::WriteFile(path(QStringLiteral("record_1.sav")).toStdString(), Content(1));
    History(native(QStringLiteral("record_1.sav"))).Keep(ReadSnapshot(native(QStringLiteral("record_1.sav"))), 255);
    QString copy = kFolder + QStringLiteral("/record_1.sav 2026-12-22 090001.sav");
    const QString record = history(QStringLiteral("record_1.sav.txt"));
    const QByteArray head = "quorvel history 2\nsave " + NameHex(QStringLiteral("record_1.sav")).toLatin1() + "\n";
    if (change == QStringLiteral("lines lost"))
        fixture::WriteFile(record.toStdString(), Bytes(head.begin(), head.end()));
    if (change == QStringLiteral("no record") || change == QStringLiteral("writable"))
        QVERIFY(QFile::remove(record));
    if (change == QStringLiteral("empty record"))
        fixture::WriteFile(record.toStdString(), {});
    if (change == QStringLiteral("foreign record"))
        fixture::WriteFile(record.toStdString(), {'n', 'o', 't', 'e', 's', '\n'});
    if (change == QStringLiteral("writable"))
        QVERIFY(QFile::setPermissions(path(copy), QFile::ReadOwner | QFile::WriteOwner));
    if (change == QStringLiteral("another file")) {
        // Made before the copy goes, so that it cannot take the copy's inode.
        fixture::WriteFile(path(copy).toStdString() + ".new", Content(1));
        QVERIFY(QFile::setPermissions(path(copy) + QStringLiteral(".new"), QFile::ReadOwner));
        // (Windows removes no read-only file.)
        QVERIFY(QFile::setPermissions(path(copy), QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::remove(path(copy)));
        QVERIFY(QFile::rename(path(copy) + QStringLiteral(".new"), path(copy)));
    }
    if (change == QStringLiteral("short stamp")) {
        const QString other = kFolder + QStringLiteral("/record_1.sav 2026-12-22 0900.sav");
        QVERIFY(QFile::rename(path(copy), path(other)));
        copy = other;
    }
    const std::optional<NativePath> save = History::SaveOf(native(copy));
    QCOMPARE(save.has_value(), known);
    if (known)
        QCOMPARE(*save, native(QStringLiteral("record_1.sav")));
}

// Two saves whose names are too long for a copy's name to hold them whole, and that differ only
// near their ends: the copies' names are cut to fit the file system, and each save still knows
// its own copies, as each copy its save.
void TestHistory::longNamesKeepTheirOwnCopies()
{
#ifdef _WIN32
    QSKIP("the paths of such names pass 260 characters, which plain Win32 calls do not reach");
#else
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    const QString stem(236, QLatin1Char('n'));
    const QString first = stem + QStringLiteral("_1.sav"), second = stem + QStringLiteral("_2.sav");
    for (const QString &name : {first, second}) {
        fixture::WriteFile(path(name).toStdString(), Content(name == first ? 1 : 2));
        History(native(name)).Keep(ReadSnapshot(native(name)), 255);
    }
    const std::vector<History::Copy> one = History(native(first)).Copies();
    const std::vector<History::Copy> two = History(native(second)).Copies();
    QCOMPARE(one.size(), std::size_t(1));
    QCOMPARE(two.size(), std::size_t(1));
    QVERIFY(one[0].name != two[0].name);
    for (const auto &[copy, save, fill] :
         {std::tuple{one[0], first, std::uint8_t(1)}, std::tuple{two[0], second, std::uint8_t(2)}}) {
        const QString name = QString::fromStdU16String(copy.name.u16string());
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
        QVERIFY(name.startsWith(QString(200, QLatin1Char('n'))));
        QVERIFY(name.endsWith(QStringLiteral(" 2026-12-22 090001.sav")));
        QCOMPARE(inHistory(name), Content(fill));
        QCOMPARE(*History::SaveOf(native(kFolder + QLatin1Char('/') + name)), native(save));
    }
    // Two records, one for each save.
    QCOMPARE(QDir(path(kFolder)).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 2);
#endif
}

void TestHistory::saveGrowingWhileItIsCopied_data()
{
    QTest::addColumn<qint64>("size"); // of the save once it has grown
    QTest::newRow("grown by a tail") << qint64(5000);
    QTest::newRow("grown past 256 MiB") << kLimit + 1;
}

// The save of 100 bytes the player was asked about grows while the history copies it: another
// program appends to it after the copy took its size. The copy holds what it read and is listed
// as that, its size and content, never as the content seen before; past 256 MiB the keep fails as
// too large and leaves no copy.
void TestHistory::saveGrowingWhileItIsCopied()
{
    QFETCH(qint64, size);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    const QString game = path(QStringLiteral("game.sav"));
    const Bytes asked = Content(0x42);
    fixture::WriteFile(game.toStdString(), asked);
    const Snapshot seen = ReadSnapshot(native(QStringLiteral("game.sav")));
    bool grown = false;
    try {
        FailingFiles files;
        files.before = [&](const FailingFiles::Record &r) {
            if (!grown && r.call == FileSystem::Call::kRead && r.file == "game.sav")
                grown = Resize(game, size);
        };
        QCOMPARE(QString::fromStdU16String(h.Keep(seen, 255).u16string()), CopyAt(2));
        QVERIFY2(size <= kLimit, "a save past 256 MiB was copied");
    } catch (const Failure &error) {
        QVERIFY2(size > kLimit, error.what());
        QCOMPARE(error.cause(), Cause::kTooLarge);
        QCOMPARE(error.step(), Step::kHistory);
        QCOMPARE(error.size(), kLimit + 1);
    }
    QVERIFY(grown);
    if (size > kLimit) {
        QCOMPARE(Names(h.Copies()), QStringList{CopyAt(1)});
        QCOMPARE(QDir(path(kFolder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{CopyAt(1), QStringLiteral("game.sav.txt")} + kLockFile));
        return;
    }
    Bytes copied = asked;
    copied.resize(5000, 0);
    QCOMPARE(inHistory(CopyAt(2)), copied);
    const std::vector<History::Copy> copies = h.Copies();
    QCOMPARE(Names(copies), (QStringList{CopyAt(1), CopyAt(2)}));
    QCOMPARE(copies[1].size, std::int64_t(5000));
    // The grown content is kept already; the content seen before is not, and gets a copy.
    fixture::WriteFile(game.toStdString(), copied);
    QCOMPARE(QString::fromStdU16String(h.Keep(ReadSnapshot(native(QStringLiteral("game.sav"))), 255).u16string()),
             CopyAt(2));
    fixture::WriteFile(game.toStdString(), asked);
    QCOMPARE(QString::fromStdU16String(h.Keep(ReadSnapshot(native(QStringLiteral("game.sav"))), 255).u16string()),
             CopyAt(3));
    QCOMPARE(inHistory(CopyAt(3)), asked);
}

void TestHistory::pendingCopysTemporaryTakenByAnotherFile_data()
{
    QTest::addColumn<bool>("link"); // else a file of the player's
    QTest::newRow("a file of the player's") << false;
    QTest::newRow("a link to a file of the player's") << true;
}

// A keep stopped after the record listed its copy as pending and before the copy got its name;
// its temporary is gone. While the next keep reads the record, after it has looked for the
// leftovers of earlier keeps, the player's file, or a link to it, is put at the temporary's name.
// The keep settles the pending copy without removing what is at that name: only the very file
// the editor made there is its own.
void TestHistory::pendingCopysTemporaryTakenByAnotherFile()
{
    QFETCH(bool, link);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    const Bytes mine = Content(0x56, 33);
    const QString minePath = path(QStringLiteral("mine.cfg"));
    if (link && !MakeLink(minePath, path(QStringLiteral("probe"))))
        QSKIP("no symbolic link can be made here");
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    fixture::WriteFile(path(QStringLiteral("game.sav")).toStdString(), Content(0x42));
    const Snapshot now = ReadSnapshot(native(QStringLiteral("game.sav")));
    QString temp;
    {
        FailingFiles files;
        // The player's file is made while the copy's temporary is there, so it is another file.
        files.before = [&](const FailingFiles::Record &r) {
            if (r.call != FileSystem::Call::kRenameNew || !temp.isEmpty())
                return;
            temp = QDir(path(kFolder)).entryList({QStringLiteral("*.tmp")}, QDir::Files).value(0);
            fixture::WriteFile(minePath.toStdString(), mine);
        };
        files.FailWhen([](const FailingFiles::Record &r) { return r.call == FileSystem::Call::kRenameNew; }, kIoError);
        QVERIFY_THROWS_EXCEPTION(Failure, h.Keep(now, 255));
    }
    QVERIFY(!temp.isEmpty());
    QVERIFY(!QFileInfo::exists(history(temp)));
    QCOMPARE(RecordLines(history(QStringLiteral("game.sav.txt"))).constLast(), PendingLine(1, CopyAt(2)));

    bool put = false;
    {
        FailingFiles files;
        files.before = [&](const FailingFiles::Record &r) {
            if (put || r.call != FileSystem::Call::kOpen || r.file != "game.sav.txt")
                return;
            put = link ? MakeLink(minePath, history(temp)) : QFile::rename(minePath, history(temp));
        };
        keep(h, Content(0x43));
    }
    QVERIFY(put);
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(3)}));
    QCOMPARE(QFileInfo(history(temp)).isSymLink(), link);
    QVERIFY(QFileInfo::exists(history(temp)));
    QCOMPARE(inHistory(temp), mine);
}

// The oldest copy but the original could not be removed when the history went over its bounds
// (one copy besides the original): it stays listed, and a later keep removes it.
void TestHistory::copyThatCouldNotGoStaysListed()
{
    SetHistoryClock(
        Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}, {2026, 12, 22, 9, 0, 4}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{1, std::int64_t(1) << 20});
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    {
        FailingFiles files;
        const std::string second = CopyAt(2).toStdString();
        files.FailWhen(
            [&](const FailingFiles::Record &r) { return r.call == FileSystem::Call::kRemove && r.file == second; },
            kIoError);
        keep(h, Content(0x43));
    }
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(2), CopyAt(3)}));
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
    keep(h, Content(0x44));
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(4)}));
    QCOMPARE(QDir(path(kFolder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{CopyAt(1), CopyAt(4), QStringLiteral("game.sav.txt")} + kLockFile));
}

void TestHistory::copyOfferedForRestore_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("offered");
    QTest::newRow("the copy as the editor made it") << "made" << true;
    QTest::newRow("another file renamed over the copy") << "replaced" << false;
    QTest::newRow("a copy named just before a stop, listed only as pending") << "pending" << true;
}

// Opening a file in the history folder offers to restore its save only when it is a copy the
// editor made there: one the record lists (as a copy, or as a copy pending when a stop came after
// it got its name), still the very file the editor made.
void TestHistory::copyOfferedForRestore()
{
    QFETCH(QString, how);
    QFETCH(bool, offered);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    fixture::WriteFile(path(QStringLiteral("game.sav")).toStdString(), Content(0x42));
    const Snapshot now = ReadSnapshot(native(QStringLiteral("game.sav")));
    const QString copy = history(CopyAt(2));
    if (how == QStringLiteral("pending")) {
        FailingFiles files;
        // The stop: the record's next line, the copy's, is never written.
        bool renamed = false;
        files.FailWhen(
            [&](const FailingFiles::Record &r) {
                renamed = renamed || r.call == FileSystem::Call::kRenameNew;
                return renamed && r.call == FileSystem::Call::kWrite && r.file == "game.sav.txt";
            },
            kIoError);
        QVERIFY_THROWS_EXCEPTION(Failure, h.Keep(now, 255));
        QCOMPARE(RecordLines(history(QStringLiteral("game.sav.txt"))).constLast(), PendingLine(1, CopyAt(2)));
    } else {
        h.Keep(now, 255);
    }
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
    if (how == QStringLiteral("replaced")) {
        fixture::WriteFile((copy + QStringLiteral(".new")).toStdString(), Content(0x42));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        std::error_code failed;
        std::filesystem::rename(NativeOf(copy + QStringLiteral(".new")), NativeOf(copy), failed);
        QVERIFY(!failed);
    }
    const std::optional<NativePath> save = History::SaveOf(NativeOf(copy));
    QCOMPARE(save.has_value(), offered);
    if (offered)
        QCOMPARE(*save, native(QStringLiteral("game.sav")));
}

// Another program writes into the record, in place, while a keep has it open: a file of another
// length, which is no record. The keep is refused as for any record the editor did not write, and
// what the other program wrote stays, never written over or renamed over.
void TestHistory::recordRewrittenDuringAKeepRefused()
{
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    const QString record = history(QStringLiteral("game.sav.txt"));
    const auto file = FileAt(record);
    fixture::WriteFile(path(QStringLiteral("game.sav")).toStdString(), Content(0x42));
    const Snapshot now = ReadSnapshot(native(QStringLiteral("game.sav")));
    const std::string notes = "the player's notes\n";
    bool rewritten = false;
    {
        FailingFiles files;
        // After the record was read, when the copy begins.
        files.before = [&](const FailingFiles::Record &r) {
            if (rewritten || r.call != FileSystem::Call::kOpen || r.file != "game.sav")
                return;
            fixture::WriteFile(record.toStdString(), Bytes(notes.begin(), notes.end()));
            rewritten = true;
        };
        try {
            h.Keep(now, 255);
            QFAIL("kept with a record another program rewrote");
        } catch (const Failure &error) {
            QCOMPARE(error.cause(), Cause::kRecordNotOurs);
            QCOMPARE(error.step(), Step::kHistory);
        }
    }
    QVERIFY(rewritten);
    QCOMPARE(fixture::ReadFile(record.toStdString()), Bytes(notes.begin(), notes.end()));
    QCOMPARE(FileAt(record), file);
    QCOMPARE(QDir(path(kFolder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{CopyAt(1), QStringLiteral("game.sav.txt")} + kLockFile));
}

void TestHistory::twoWindowsKeepOneHistory_data()
{
    QTest::addColumn<bool>("later"); // the history holds the original already; else the first save
    QTest::newRow("the first save") << false;
    QTest::newRow("a later save") << true;
}

// Two windows on one save. Window 1 keeps what the save holds; just before each call of that keep
// in turn, window 2 saves: it keeps what the save holds then and writes its own content into it. A
// keep of window 2 refused while window 1's is under way is made again once that has ended, as the
// player saves again. Either way the history ends as one: every copy in the folder is listed, the
// player's original first, no content twice and no temporary left.
void TestHistory::twoWindowsKeepOneHistory()
{
    QFETCH(bool, later);
    if (!capabilities::kFolderLock)
        QSKIP("this build locks no folder (QUORVEL_HAVE_FLOCK is 0)");
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}}));
    auto round = [&](const QString &name, int at, int &calls) {
        QVERIFY(QDir().mkdir(path(name)));
        const QString savePath = path(name + QStringLiteral("/game.sav"));
        const QString folder = path(name + QLatin1Char('/') + kFolder);
        const NativePath save = NativeOf(savePath);
        History one(save), two(save);
        fixture::WriteFile(savePath.toStdString(), Content(0x41));
        if (later) {
            one.Keep(ReadSnapshot(save), 255);
            fixture::WriteFile(savePath.toStdString(), Content(0x42));
        }
        auto saveInTwo = [&] {
            two.Keep(ReadSnapshot(save), 255);
            fixture::WriteFile(savePath.toStdString(), Content(0x43));
        };
        const Snapshot now = ReadSnapshot(save);
        bool inTwo = false;
        std::optional<Cause> refused;
        calls = 0;
        pauses_.clear();
        {
            FailingFiles files;
            files.before = [&](const FailingFiles::Record &) {
                if (inTwo || calls++ != at)
                    return;
                inTwo = true;
                try {
                    saveInTwo();
                } catch (const Failure &error) {
                    refused = error.cause();
                }
                inTwo = false;
            };
            try {
                one.Keep(now, 255);
            } catch (const Failure &error) {
                QFAIL(error.what());
            }
        }
        if (refused) {
            // Refused only for window 1's lock, once it had waited 10 s for it.
            QCOMPARE(*refused, Cause::kHistoryLocked);
            QCOMPARE(std::accumulate(pauses_.begin(), pauses_.end(), 0), 10000);
            saveInTwo();
        }
        const std::vector<History::Copy> copies = one.Copies();
        QStringList listed = Names(copies);
        listed.sort();
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.sav")}, QDir::Files, QDir::Name), listed);
        QVERIFY(!copies.empty());
        const QString original = QString::fromStdU16String(copies[0].name.u16string());
        QCOMPARE(fixture::ReadFile((folder + QLatin1Char('/') + original).toStdString()), Content(0x41));
        QSet<QByteArray> contents;
        for (const QString &copy : listed) {
            const Bytes bytes = fixture::ReadFile((folder + QLatin1Char('/') + copy).toStdString());
            contents.insert(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        }
        QCOMPARE(contents.size(), qsizetype(copies.size()));
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    };
    int calls = 0;
    round(QStringLiteral("count"), -1, calls);
    QVERIFY(calls > 10);
    for (int at = 0, made = 0; at < calls; ++at) {
        round(QStringLiteral("at %1").arg(at), at, made);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("window 2 saved before call %1").arg(at)));
    }
}

// Another copy of the editor (a process of its own) is stopped in the middle of its keep, just
// after it took the lock. A keep waits for it in pauses that grow from 10 ms, doubling up to
// 500 ms, 10 s in all, then is refused; once that editor has been killed its lock has gone with
// it, and the next keep is made at once.
void TestHistory::lockOfAStoppedEditor()
{
#ifdef _WIN32
    QSKIP("the other editor is a fork() of this process");
#else
    if (!capabilities::kFolderLock)
        QSKIP("this build locks no folder (QUORVEL_HAVE_FLOCK is 0)");
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    keep(h, Content(0x41));
    fixture::WriteFile(path(QStringLiteral("game.sav")).toStdString(), Content(0x42));
    int locked[2];
    QCOMPARE(::pipe(locked), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        FailingFiles files;
        bool taken = false;
        files.before = [&](const FailingFiles::Record &r) {
            if (taken) {
                [[maybe_unused]] const ssize_t told = ::write(locked[1], "L", 1);
                for (;;)
                    ::pause();
            }
            taken = r.call == FileSystem::Call::kLockFolder;
        };
        try {
            h.Keep(ReadSnapshot(native(QStringLiteral("game.sav"))), 255);
        } catch (...) {
        }
        ::_exit(1);
    }
    const auto stop = qScopeGuard([other, locked] {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
        ::close(locked[0]);
    });
    // (Without a lock taken the other editor ends, and the read finds the pipe's end.)
    ::close(locked[1]);
    char told = 0;
    QCOMPARE(::read(locked[0], &told, 1), ssize_t(1));
    try {
        keep(h, Content(0x42));
        QFAIL("kept while another editor held the lock");
    } catch (const Failure &error) {
        QCOMPARE(error.cause(), Cause::kHistoryLocked);
        QCOMPARE(error.step(), Step::kHistory);
    }
    std::vector<int> waited{10, 20, 40, 80, 160, 320};
    waited.insert(waited.end(), 18, 500);
    waited.push_back(370);
    QCOMPARE(pauses_, waited);
    QCOMPARE(Names(h.Copies()), QStringList{CopyAt(1)});

    ::kill(other, SIGKILL);
    QCOMPARE(::waitpid(other, nullptr, 0), other);
    pauses_.clear();
    keep(h, Content(0x42));
    QVERIFY(pauses_.empty());
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(2)}));
    QCOMPARE(inHistory(CopyAt(2)), Content(0x42));
#endif
}

// A file system that keeps no locks (flock refused with ENOLCK, as a network folder without its
// lock service refuses it) keeps the history as it did without a lock: nothing waits, nothing is
// refused.
void TestHistory::fileSystemWithoutLocks()
{
#ifdef _WIN32
    QSKIP("flock() is POSIX's");
#else
    if (!capabilities::kFolderLock)
        QSKIP("this build locks no folder (QUORVEL_HAVE_FLOCK is 0)");
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}}));
    History h(native(QStringLiteral("game.sav")));
    posix_seam::Seam seam;
    int refused = 0;
    seam.fail = [&](const std::string &call, const posix_seam::File &) -> posix_seam::Failure {
        if (call != "flock")
            return {};
        ++refused;
        return ENOLCK;
    };
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    QCOMPARE(refused, 2);
    QVERIFY(pauses_.empty());
    QCOMPARE(Names(h.Copies()), (QStringList{CopyAt(1), CopyAt(2)}));
#endif
}

void TestHistory::copyChangedInPlaceNotTrusted_data()
{
    QTest::addColumn<bool>("changed"); // 4 of its bytes written over in place; else only made writable
    QTest::addColumn<bool>("over");    // the next keep goes over the bounds; else it keeps the copy's content again
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("stays"); // the copy is still there after that keep
    QTest::newRow("changed, its content saved again") << true << false << QStringList{CopyAt(1), CopyAt(3)} << true;
    QTest::newRow("changed, over the bounds") << true << true << QStringList{CopyAt(1), CopyAt(3)} << true;
    QTest::newRow("made writable, its content saved again")
        << false << false << QStringList{CopyAt(1), CopyAt(2)} << true;
    QTest::newRow("made writable, over the bounds") << false << true << QStringList{CopyAt(1), CopyAt(3)} << false;
}

// The second copy, of 0x42, is made writable and 4 of its bytes are written over in place: the same
// file of the same size. It no longer holds what the editor kept: its content saved again is kept
// in a new copy, and over the bounds it only leaves the record, staying on disk as the player made
// it. A copy only made writable still holds its content: it is kept already, and goes as the
// editor's own.
void TestHistory::copyChangedInPlaceNotTrusted()
{
    QFETCH(bool, changed);
    QFETCH(bool, over);
    QFETCH(QStringList, listed);
    QFETCH(bool, stays);
    if (changed && !capabilities::kNanosecondTimes)
        QSKIP("this build reads whole seconds of a file's change time (QUORVEL_HAVE_STAT_MTIM and "
              "QUORVEL_HAVE_STAT_MTIMESPEC are 0): a change within the second goes unseen");
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")), HistoryBounds{1, std::int64_t(1) << 20});
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    const QString second = history(CopyAt(2));
    QVERIFY(QFile::setPermissions(second, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Bytes now = Content(0x42);
    if (changed) {
        QFile file(second);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(10));
        QCOMPARE(file.write("\x01\x02\x03\x04", 4), qint64(4));
        file.close();
        std::fill(now.begin() + 10, now.begin() + 14, std::uint8_t(0));
        for (std::uint8_t k = 0; k < 4; ++k)
            now[10 + k] = std::uint8_t(k + 1);
    }
    keep(h, Content(over ? 0x43 : 0x42));
    QCOMPARE(Names(h.Copies()), listed);
    QCOMPARE(QFileInfo::exists(second), stays);
    if (stays)
        QCOMPARE(inHistory(CopyAt(2)), now);
    if (listed.contains(CopyAt(3)))
        QCOMPARE(inHistory(CopyAt(3)), Content(over ? 0x43 : 0x42));
}

void TestHistory::recordLinesOfOtherFilesRemoveNothing_data()
{
    QTest::addColumn<QString>("file");       // the file the added line names
    QTest::addColumn<bool>("there");         // it is there (else only the line names it)
    QTest::addColumn<bool>("itsHash");       // the line gives its content's hash
    QTest::addColumn<qint64>("size");        // the size the line gives to a file that is not there
    QTest::addColumn<QStringList>("listed"); // the copies listed after the next keep
    QTest::newRow("a file of the player's, with its identity and hash")
        << "notes.sav" << true << true << qint64(0) << QStringList{CopyAt(1), CopyAt(3)};
    QTest::newRow("a copy's name, its identity and another content's hash")
        << "game.sav 2026-01-01 000000.sav" << true << false << qint64(0) << QStringList{CopyAt(1), CopyAt(3)};
    QTest::newRow("a copy that is not there, of 200000000 bytes")
        << CopyAt(8) << false << false << qint64(200000000) << QStringList{CopyAt(1), CopyAt(2), CopyAt(3)};
}

// A line added to the record by another program names a file the editor did not make as a copy
// after the second one. The next keep goes over the bounds (one copy besides the original, or
// 64 MiB with the copy that is not there): the second copy goes, but never the file the line
// names, nor a real copy for one that is not there; and the file is never offered as a copy to
// restore from.
void TestHistory::recordLinesOfOtherFilesRemoveNothing()
{
    QFETCH(QString, file);
    QFETCH(bool, there);
    QFETCH(bool, itsHash);
    QFETCH(qint64, size);
    QFETCH(QStringList, listed);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")), there ? HistoryBounds{1, std::int64_t(64) << 20} : HistoryBounds{});
    keep(h, Content(0x41));
    keep(h, Content(0x42));
    const Bytes own = Content(0x55, 100);
    QByteArray line = "copy 2 " + QByteArray::number(size) + " 0 1 1 " + NameHex(file).toLatin1() + "\n";
    if (there) {
        fixture::WriteFile(history(file).toStdString(), own);
        line = EarlierCopyLine(2, history(file), file, itsHash ? std::nullopt : std::optional<std::uint64_t>(0));
    }
    const QString record = history(QStringLiteral("game.sav.txt"));
    Bytes text = fixture::ReadFile(record.toStdString());
    text.insert(text.end(), line.begin(), line.end());
    fixture::WriteFile(record.toStdString(), text);

    keep(h, Content(0x43));
    QCOMPARE(Names(h.Copies()), listed);
    for (int k = 1; k <= 3; ++k)
        if (listed.contains(CopyAt(k)))
            QCOMPARE(inHistory(CopyAt(k)), Content(0x40 + k));
    if (there) {
        QVERIFY(QFileInfo::exists(history(file)));
        QCOMPARE(inHistory(file), own);
        QVERIFY(!History::SaveOf(NativeOf(history(file))));
    }
}

void TestHistory::recordNeverRenamedOverAnotherEntry_data()
{
    QTest::addColumn<QString>("record");  // what the keep finds: "none", "earlier" (format 1), "cut" (its
                                          // last line), "zeros" (all its bytes)
    QTest::addColumn<QString>("planted"); // what is put at the record's name: "file", "link", "hard link"
    QTest::newRow("the first save, a file of the player's") << "none"
                                                            << "file";
    QTest::newRow("the first save, a link") << "none"
                                            << "link";
    QTest::newRow("an earlier record written anew, a file of the player's") << "earlier"
                                                                            << "file";
    QTest::newRow("an earlier record written anew, a hard link") << "earlier"
                                                                 << "hard link";
    QTest::newRow("a record compacted, a file of the player's") << "cut"
                                                                << "file";
    QTest::newRow("a record a power cut left zeros, a file of the player's") << "zeros"
                                                                             << "file";
    QTest::newRow("a record compacted, a link") << "cut"
                                                << "link";
}

// Just before the record written anew is renamed to its name, the player (or the game) puts a file
// of theirs there, a link to one, or a second name of one, about the length of the record. It is
// left as it is: the keep is refused as for any record the editor did not write, and makes no copy.
void TestHistory::recordNeverRenamedOverAnotherEntry()
{
    QFETCH(QString, record);
    QFETCH(QString, planted);
    SetHistoryClock(Times({{2026, 12, 22, 9, 0, 1}, {2026, 12, 22, 9, 0, 2}, {2026, 12, 22, 9, 0, 3}}));
    History h(native(QStringLiteral("game.sav")));
    const QString recordPath = history(QStringLiteral("game.sav.txt"));
    if (record == QStringLiteral("earlier")) {
        QVERIFY(QDir().mkdir(path(kFolder)));
        fixture::WriteFile(history(CopyAt(1)).toStdString(), Content(0x41));
        const QByteArray text = "quorvel history 1\nsave " + NameHex(QStringLiteral("game.sav")).toLatin1() +
                                "\nmode 644 0 0\n" + EarlierCopyLine(0, history(CopyAt(1)), CopyAt(1));
        fixture::WriteFile(recordPath.toStdString(), Bytes(text.begin(), text.end()));
    } else if (record != QStringLiteral("none")) {
        keep(h, Content(0x41));
        keep(h, Content(0x42));
        Bytes text = fixture::ReadFile(recordPath.toStdString());
        if (record == QStringLiteral("cut"))
            text.resize(text.size() - 20);
        else
            text.assign(text.size(), 0);
        fixture::WriteFile(recordPath.toStdString(), text);
    }
    const Bytes victim = Content(0x56, 300);
    const QString victimPath = path(QStringLiteral("victim.cfg"));
    fixture::WriteFile(victimPath.toStdString(), victim);
    if (planted == QStringLiteral("link") && !MakeLink(victimPath, path(QStringLiteral("probe"))))
        QSKIP("no symbolic link can be made here");
    const auto victimFile = FileAt(victimPath);
    bool put = false;
    {
        FailingFiles files;
        files.before = [&](const FailingFiles::Record &r) {
            const bool rename = r.call == FileSystem::Call::kRename || r.call == FileSystem::Call::kRenameNew ||
                                r.call == FileSystem::Call::kRenameOver;
            if (put || !rename || !QString::fromStdString(r.file).endsWith(QStringLiteral("-> game.sav.txt")))
                return;
#ifdef _WIN32
            // Windows keeps the name of a file removed while it is open (the keep holds the record
            // it read) until its last handle is closed: the record is moved aside instead.
            put = !QFileInfo::exists(recordPath) || QFile::rename(recordPath, recordPath + QStringLiteral(".aside"));
#else
            put = !QFileInfo::exists(recordPath) || QFile::remove(recordPath);
#endif
            if (planted == QStringLiteral("file")) {
                fixture::WriteFile(recordPath.toStdString(), victim);
            } else if (planted == QStringLiteral("link")) {
                put = put && MakeLink(victimPath, recordPath);
            } else {
                std::error_code failed;
                std::filesystem::create_hard_link(NativeOf(victimPath), NativeOf(recordPath), failed);
                put = put && !failed;
            }
        };
        try {
            keep(h, Content(0x43));
            QFAIL("renamed over an entry the keep did not read");
        } catch (const Failure &error) {
            QCOMPARE(error.cause(), Cause::kRecordNotOurs);
            QCOMPARE(error.name(), NativePath("game.sav.txt"));
        }
    }
    QVERIFY(put);
    QCOMPARE(fixture::ReadFile(recordPath.toStdString()), victim);
    QCOMPARE(QFileInfo(recordPath).isSymLink(), planted == QStringLiteral("link"));
    if (planted == QStringLiteral("hard link"))
        QCOMPARE(FileAt(recordPath), victimFile);
    QCOMPARE(fixture::ReadFile(victimPath.toStdString()), victim);
    QVERIFY(!QFileInfo::exists(history(CopyAt(3))));
    QVERIFY(QDir(path(kFolder)).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
