// The save file the editor holds, on a real file system: a path that leads to another file is
// replaced, never written through, also where a sticky folder forbids it; space for sparse files
// is reserved before any byte is written; and a stop at any step of a save leaves a whole earlier
// content in the file or in the history's copy, with no temporary left after the next save.
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "child_process.h"
#include "failing_files.h"
#include "file_layer_capabilities.h"
#include "fixture.h"
#include "history_clock.h"
#include "history_lock.h"
#include "history_record.h"
#include "small_disk.h"
#include "storage.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;

namespace {

[[maybe_unused]] QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const QString kHistory = QStringLiteral("存档修改器备份");

NativePath NativeOf(const QString &path)
{
#ifdef _WIN32
    return path.toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

[[maybe_unused]] Bytes Edited(Bytes bytes, std::size_t offset, std::uint8_t value)
{
    bytes.at(offset) = value;
    return bytes;
}

#ifndef _WIN32

/// Ends the process at call number `at` of the save, as a kill -9 or a power cut would: before
/// the call, or for a write after half of its bytes.
class KillingFiles final : public FileSystem {
public:
    explicit KillingFiles(int at) : at_(at), previous_(SetFiles(this)) {}
    ~KillingFiles() override { SetFiles(previous_); }
    int calls = 0;

    Handle Open(const Place &path, Mode mode, std::uint32_t permissions) override
    {
        Step();
        return real().Open(path, mode, permissions);
    }
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        Step();
        return real().Read(file, into, size);
    }
    FileInfo Stat(Handle file) override
    {
        Step();
        return real().Stat(file);
    }
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        if (calls++ == at_) {
            if (size > 1)
                real().WriteAt(file, data, size / 2, offset);
            _exit(kKilled);
        }
        return real().WriteAt(file, data, size, offset);
    }
    void Reserve(Handle file, std::int64_t length) override
    {
        Step();
        real().Reserve(file, length);
    }
    void Sync(Handle file) override
    {
        Step();
        real().Sync(file);
    }
    void Close(Handle file) override
    {
        Step();
        real().Close(file);
    }
    void Rename(const Place &from, const Place &to) override
    {
        Step();
        real().Rename(from, to);
    }
    void Remove(const Place &path) override
    {
        Step();
        real().Remove(path);
    }
    void Truncate(Handle file, std::int64_t length) override
    {
        Step();
        real().Truncate(file, length);
    }
    void Adopt(Handle file, const FileInfo &like) override
    {
        Step();
        real().Adopt(file, like);
    }
    std::optional<FileInfo> StatPath(const Place &path) override
    {
        Step();
        return real().StatPath(path);
    }
    NativePath FinalPath(Handle file) override
    {
        Step();
        return real().FinalPath(file);
    }
    std::vector<NativePath> List(const Place &folder) override
    {
        Step();
        return real().List(folder);
    }
    std::size_t NameLimit(const Place &folder) override
    {
        Step();
        return real().NameLimit(folder);
    }
    void MayReplace(const Place &path) override
    {
        Step();
        real().MayReplace(path);
    }
    bool IsShownFile(const NativePath &path) override
    {
        Step();
        return real().IsShownFile(path);
    }

    std::optional<FileInfo> StatEntry(const Place &path) override
    {
        Step();
        return real().StatEntry(path);
    }
    void MakeFolder(const Place &path) override
    {
        Step();
        real().MakeFolder(path);
    }
    void RenameNew(const Place &from, const Place &to) override
    {
        Step();
        real().RenameNew(from, to);
    }
    Handle HoldFolder(const Place &path, bool noLink) override
    {
        Step();
        return real().HoldFolder(path, noLink);
    }
    void ReleaseFolder(Handle folder) noexcept override
    {
        Step();
        real().ReleaseFolder(folder);
    }
    void RemoveFolder(const Place &path) override
    {
        Step();
        real().RemoveFolder(path);
    }
    void SyncFolder(Handle folder) override
    {
        Step();
        real().SyncFolder(folder);
    }

    std::optional<Handle> LockFolder(const Place &path) override
    {
        Step();
        return real().LockFolder(path);
    }
    void UnlockFolder(Handle lock) noexcept override
    {
        Step();
        real().UnlockFolder(lock);
    }
    void RenameOver(const Place &from, const Place &to, const FileInfo &was) override
    {
        Step();
        real().RenameOver(from, to, was);
    }

    static constexpr int kKilled = 137;

private:
    static FileSystem &real() { return SystemFiles(); }
    void Step()
    {
        if (calls++ == at_)
            _exit(kKilled);
    }
    int at_;
    FileSystem *previous_;
};
#endif

} // namespace

class TestSaveFile : public QObject {
    Q_OBJECT

    FixedHistoryClock clock_;
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
    NativePath native(const QString &name) const { return path(name).toStdWString(); }

private slots:
    void anotherFileAtThePathIsReplacedNotWrittenThrough_data();
    void anotherFileAtThePathIsReplacedNotWrittenThrough();
    void stickyFolderKeepsAnotherUsersEntry();
    void stickyFolderLetsItsOwnerAndRootReplace_data();
    void stickyFolderLetsItsOwnerAndRootReplace();
    void sparseFileOnFullDiskRefusedBeforeWriting();
    void stopAtEveryStepLeavesWholeContent_data();
    void stopAtEveryStepLeavesWholeContent();
    void removedSaveMadeAgainWithItsMode_data();
    void removedSaveMadeAgainWithItsMode();
    void danglingLinkAtARemovedSaveIsReplaced();
    void keptCopyNeverStored();
    void saveThroughALinkedFolderGoesWhereItLeads();
    void folderSwappedMidwayLeadsNowhere();
    void leftoverRewrittenDuringTheSaveStays_data();
    void leftoverRewrittenDuringTheSaveStays();
};

void TestSaveFile::anotherFileAtThePathIsReplacedNotWrittenThrough_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a link swapped in") << true;
    QTest::newRow("another file renamed over") << false;
}

// A link or another file was put where the save was; the player said Yes. The new content is a
// file of its own at the path, with the permission bits and owner of the file the editor read,
// and whatever stood there before is not written.
void TestSaveFile::anotherFileAtThePathIsReplacedNotWrittenThrough()
{
    QFETCH(bool, link);
#ifdef _WIN32
    if (link)
        QSKIP("Wine 8 makes no symbolic links");
#endif
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes other(3000, 0x56);
    const QString save = path(QStringLiteral("t.sav"));
    fixture::WriteFile(save.toStdString(), original);
    fixture::WriteFile(path(QStringLiteral("victim.cfg")).toStdString(), other);
#ifndef _WIN32
    QCOMPARE(::chmod(QFile::encodeName(save).constData(), 0640), 0);
    QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("victim.cfg"))).constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(save).constData(), 65531, 65531), 0);
#endif

    SaveImage image;
    SaveFile file = SaveFile::Open(native(QStringLiteral("t.sav")), image);
    image.WriteByte(276, 0x77);
    QStringList left{QStringLiteral("t.sav")};
    if (link) {
        QVERIFY(QFile::link(QStringLiteral("victim.cfg"), path(QStringLiteral("t.sav.new"))));
        left << QStringLiteral("victim.cfg");
    } else {
        QVERIFY(QFile::rename(path(QStringLiteral("victim.cfg")), path(QStringLiteral("t.sav.new"))));
    }
    QVERIFY(QFile::remove(save));
    QVERIFY(QFile::rename(path(QStringLiteral("t.sav.new")), save));

    const PathNow now = file.Inspect();
    QCOMPARE(now.change, Change::kReplaced);
    file.Store(image, now);

    if (link)
        QCOMPARE(fixture::ReadFile(path(QStringLiteral("victim.cfg")).toStdString()), other);
    QVERIFY(!QFileInfo(save).isSymLink());
    QCOMPARE(fixture::ReadFile(save.toStdString()), Edited(original, 276, 0x77));
    // What stood there is kept in the history, and nothing else is made beside the save.
    QCOMPARE(fixture::ReadFile(path(kHistory + QStringLiteral("/t.sav 2026-12-22 110902.sav")).toStdString()), other);
#ifndef _WIN32
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(save).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    if (root) {
        QCOMPARE(st.st_uid, uid_t(65531));
        QCOMPARE(st.st_gid, gid_t(65531));
    }
#endif
    QCOMPARE(Listing(dir_.path()), left);
    // The new file is the one held now: the next save writes it in place without a question.
    QCOMPARE(file.Inspect().change, Change::kNone);
    for (const QString &name : left)
        QFile::remove(path(name));
    QDir(path(kHistory)).removeRecursively();
}

// In a folder with the sticky bit, as /tmp, a user may not rename over another user's entry. A
// save that could only put its file in place that way writes nothing at all, the history's copy
// included.
// Root may always, so the editor runs as an unprivileged user in a child process; the entries
// belong to root, so that the outcome does not depend on fs.protected_symlinks.
void TestSaveFile::stickyFolderKeepsAnotherUsersEntry()
{
#ifdef _WIN32
    QSKIP("Windows folders have no sticky bit");
#else
    if (::geteuid() != 0)
        QSKIP("needs root to act as two users");
    char base[] = "/tmp/quorvel-sticky-XXXXXX";
    QVERIFY(::mkdtemp(base) != nullptr);
    const QString top = QString::fromLocal8Bit(base);
    const auto cleanup = qScopeGuard([&] { QDir(top).removeRecursively(); });
    QCOMPARE(::chmod(base, 0755), 0);
    const QString shared = top + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);

    constexpr uid_t kPlayer = 65532;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes victim(500, 0x56);
    const QString save = shared + QStringLiteral("/t.sav");
    const QString victimPath = top + QStringLiteral("/victim.cfg");
    fixture::WriteFile(save.toStdString(), original);
    QCOMPARE(::chmod(QFile::encodeName(save).constData(), 0666), 0);
    fixture::WriteFile(victimPath.toStdString(), victim);
    QCOMPARE(::chown(QFile::encodeName(victimPath).constData(), kPlayer, kPlayer), 0);
    QCOMPARE(::chmod(QFile::encodeName(victimPath).constData(), 0600), 0);

    // Each failed check ends the child with its own code.
    const int code = InChild([&]() -> int {
        if (::setegid(kPlayer) != 0 || ::seteuid(kPlayer) != 0)
            return 10;
        SaveImage image;
        SaveFile file = SaveFile::Open(save.toStdString(), image);
        image.WriteByte(276, 0x77);
        // Another user (root here) swaps the save for a link to the player's own private file.
        if (::seteuid(0) != 0 ||
            ::symlink(QFile::encodeName(victimPath).constData(),
                      QFile::encodeName(save + QStringLiteral(".new")).constData()) != 0 ||
            ::rename(QFile::encodeName(save + QStringLiteral(".new")).constData(),
                     QFile::encodeName(save).constData()) != 0 ||
            ::seteuid(kPlayer) != 0)
            return 11;
        const PathNow now = file.Inspect();
        if (now.change != Change::kReplaced)
            return 12;
        try {
            file.Store(image, now);
            return 13;
        } catch (const Failure &error) {
            if (error.cause() != Cause::kNotYours)
                return 14;
        }
        return 0;
    });
    QCOMPARE(code, 0);
    QVERIFY(QFileInfo(save).isSymLink());
    QCOMPARE(fixture::ReadFile(victimPath.toStdString()), victim);
    QCOMPARE(Listing(shared), QStringList{QStringLiteral("t.sav")});
    QVERIFY(!QFileInfo::exists(shared + QLatin1Char('/') + kHistory));
#endif
}

void TestSaveFile::stickyFolderLetsItsOwnerAndRootReplace_data()
{
    QTest::addColumn<bool>("asRoot"); // else the player, who owns the sticky folder
    QTest::addColumn<int>("mode");    // of the save the player opened
    QTest::newRow("the folder's owner, a 0664 save") << false << 0664;
    QTest::newRow("the folder's owner, a 0666 save") << false << 0666;
    QTest::newRow("root, a 0664 save") << true << 0664;
    QTest::newRow("root, a 0666 save") << true << 0666;
}

// The save of another user (65531, group 65530) in a sticky folder was replaced by another file
// after it was opened. The folder's owner and root may rename over another user's entry, so the
// save writes its new file in place: with exactly the mode of the save read (whatever the umask),
// and its owner and group where the process may give them (root); the folder's owner may not give
// a file away, and that is no failure.
void TestSaveFile::stickyFolderLetsItsOwnerAndRootReplace()
{
#ifdef _WIN32
    QSKIP("Windows folders have no sticky bit");
#else
    QFETCH(bool, asRoot);
    QFETCH(int, mode);
    if (::geteuid() != 0)
        QSKIP("needs root to act as three users");
    char base[] = "/tmp/quorvel-sticky-XXXXXX";
    QVERIFY(::mkdtemp(base) != nullptr);
    const QString top = QString::fromLocal8Bit(base);
    const auto cleanup = qScopeGuard([&] { QDir(top).removeRecursively(); });
    QCOMPARE(::chmod(base, 0755), 0);
    constexpr uid_t kPlayer = 65532, kOther = 65531;
    constexpr gid_t kOtherGroup = 65530;
    const QString shared = top + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    const QByteArray sharedName = QFile::encodeName(shared);
    QCOMPARE(::chown(sharedName.constData(), kPlayer, kPlayer), 0);
    QCOMPARE(::chmod(sharedName.constData(), 01777), 0);

    const QString save = shared + QStringLiteral("/t.sav"), other = shared + QStringLiteral("/t.new");
    const QByteArray saveName = QFile::encodeName(save), otherName = QFile::encodeName(other);
    fixture::WriteFile(save.toStdString(), fixture::Build(fixture::Typical(2)));
    QCOMPARE(::chown(saveName.constData(), kOther, kOtherGroup), 0);
    QCOMPARE(::chmod(saveName.constData(), static_cast<mode_t>(mode)), 0);
    const mode_t mask = ::umask(022);
    const auto restore = qScopeGuard([&] { ::umask(mask); });

    const int code = InChild([&]() -> int {
        if (!asRoot && (::setegid(kPlayer) != 0 || ::seteuid(kPlayer) != 0))
            return 10;
        SaveImage image;
        SaveFile file = SaveFile::Open(save.toStdString(), image);
        image.WriteByte(276, 0x77);
        // The other user puts another file in the save's place.
        if (::seteuid(0) != 0)
            return 11;
        fixture::WriteFile(other.toStdString(), Bytes(300, 0x4F));
        if (::chown(otherName.constData(), kOther, kOtherGroup) != 0 ||
            ::rename(otherName.constData(), saveName.constData()) != 0 || (!asRoot && ::seteuid(kPlayer) != 0))
            return 12;
        const PathNow now = file.Inspect();
        if (now.change != Change::kReplaced)
            return 13;
        try {
            file.Store(image, now);
        } catch (const FileError &) {
            return 14;
        }
        return fixture::ReadFile(save.toStdString()) == fixture::Vec(image) ? 0 : 15;
    });
    QCOMPARE(code, 0);
    struct stat st {};
    QCOMPARE(::lstat(saveName.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(st.st_uid, asRoot ? kOther : kPlayer);
    QCOMPARE(st.st_gid, asRoot ? kOtherGroup : gid_t(kPlayer));
#endif
}

// A sparse save: its holes take blocks only when written. A full disk must refuse the save before
// the first byte is overwritten, not in the middle of the write.
void TestSaveFile::sparseFileOnFullDiskRefusedBeforeWriting()
{
#ifdef _WIN32
    QSKIP("mounts a small tmpfs (Linux)");
#else
    if (!capabilities::kReserve)
        QSKIP("this build reserves no blocks (QUORVEL_HAVE_FALLOCATE is 0): a full disk stops the write part-way");
    const QString mount = path(QStringLiteral("small"));
    const SmallDisk disk(mount);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here (needs root)");

    // The records at the start, then 124 KiB of hole.
    const QString game = mount + QStringLiteral("/game.sav");
    const Bytes records = fixture::Build(fixture::Typical(4));
    fixture::WriteFile(game.toStdString(), records);
    QVERIFY(QFile(game).resize(128 * 1024));
    Bytes before = records;
    before.resize(128 * 1024, 0);
    QCOMPARE(fixture::ReadFile(game.toStdString()), before);

    SaveImage image;
    ReadImageFile(game.toStdString(), image);
    image.WriteByte(276, 0x66);
    image.WriteByte(128 * 1024 - 1, 0x67);

    QVERIFY(disk.Fill());

    try {
        WriteImageInPlace(image, game.toStdString());
        QFAIL("the save succeeded on a full disk");
    } catch (const Failure &error) {
        QCOMPARE(error.cause(), Cause::kNoSpace);
        QVERIFY2(error.step() == Step::kWriteBefore, error.what());
    }
    QCOMPARE(fixture::ReadFile(game.toStdString()), before);
#endif
}

void TestSaveFile::stopAtEveryStepLeavesWholeContent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("first save") << "first save";
    QTest::newRow("later save") << "later save";
    QTest::newRow("after Yes to a grown file") << "grown";
    QTest::newRow("after Yes to a file renamed over") << "renamed over";
}

// The editor is killed at each file call of a save in turn (a write stops half-way). Whatever the
// step, the save holds the content from before or the new one, or else the history's copy made
// by this save holds the content from before; and the next save removes the temporaries of the
// editor's own that the stop left, beside the save and in the history, and nothing else.
void TestSaveFile::stopAtEveryStepLeavesWholeContent()
{
#ifdef _WIN32
    QSKIP("needs fork() to stop a process at a chosen step");
#else
    QFETCH(QString, how);
    // 160 KiB, so that the history copies it in two chunks.
    fixture::Save layout = fixture::Typical(4);
    layout.length = 160 * 1024;
    const Bytes original = fixture::Build(layout);
    const Bytes planted(20, 0x70);
    const QString game = path(QStringLiteral("game.sav"));

    // Sets the folder up, opens the save and brings it to the save under test; gives the content
    // that the save replaces. With `at` >= 0 the process ends at that call of the save.
    auto run = [&](int at, Bytes &before, Bytes &after) -> int {
        // Every run starts with no history, so that each makes the same calls.
        for (const QString &name : Listing(dir_.path()))
            QFile::remove(path(name));
        QDir(path(kHistory)).removeRecursively();
        fixture::WriteFile(game.toStdString(), original);
        // Names like the editor's own that are not of this save's making.
        fixture::WriteFile(path(QStringLiteral("game.sav.new.tmp")).toStdString(), planted);
        fixture::WriteFile(path(QStringLiteral("other.sav.new.abcdefghij.tmp")).toStdString(), planted);
        fixture::WriteFile(path(QStringLiteral("game.sav.abcdefghij.tmp")).toStdString(), planted);
        SaveImage image;
        SaveFile file = SaveFile::Open(game.toStdString(), image);
        before = original;
        if (how == QStringLiteral("later save")) {
            image.WriteByte(276, 0x11);
            file.Store(image, file.Inspect());
            before = Edited(original, 276, 0x11);
        } else if (how == QStringLiteral("grown")) {
            before.insert(before.end(), 5000, 0x47);
            fixture::WriteFile(game.toStdString(), before);
        } else if (how == QStringLiteral("renamed over")) {
            before = Bytes(90 * 1024, 0x52);
            fixture::WriteFile(path(QStringLiteral("other.sav")).toStdString(), before);
            QFile::remove(game);
            QFile::rename(path(QStringLiteral("other.sav")), game);
        }
        for (std::size_t k = 0; k < image.Bytes().size(); k += 4096)
            image.WriteByte(static_cast<std::int64_t>(k), 0xE7);
        after = fixture::Vec(image);
        const PathNow now = file.Inspect();
        return InChild([&]() -> int {
            KillingFiles killing(at);
            file.Store(image, now);
            return at < 0 ? killing.calls : 0;
        });
    };

    // The calls of a save that runs to its end.
    Bytes before, after;
    const int calls = run(-1, before, after);
    QVERIFY(calls > 5);
    for (int at = 0; at < calls; ++at) {
        const QByteArray step = "stopped at call " + QByteArray::number(at);
        const int code = run(at, before, after);
        QVERIFY2(code == KillingFiles::kKilled || code == 0, step.constData());
        const Bytes now = fixture::ReadFile(game.toStdString());
        if (now != before && now != after) {
            // Every save keeps what it overwrites before its first write: the later save's copy
            // is the second of the history's second.
            const QString copy =
                kHistory + (how == QStringLiteral("later save") ? QStringLiteral("/game.sav 2026-12-22 110902 (2).sav")
                                                                : QStringLiteral("/game.sav 2026-12-22 110902.sav"));
            QVERIFY2(QFileInfo::exists(path(copy)), step.constData());
            QVERIFY2(fixture::ReadFile(path(copy).toStdString()) == before, step.constData());
        }
        // What the stop left of the history's record reads as the editor's own record: a line
        // that the stop cut off is not written, and nothing before it is damaged.
        const NativePath record = path(kHistory + QStringLiteral("/game.sav.txt")).toStdString();
        const RecordRead stopped = ReadRecord(record);
        QVERIFY2(stopped.state == RecordRead::State::kNone ||
                     (stopped.state == RecordRead::State::kOurs && stopped.record),
                 step.constData());
        // The next save, run to its end, holds the new content and tidies up after the stop.
        SaveImage image;
        SaveFile file = SaveFile::Open(game.toStdString(), image);
        image.WriteByte(276, 0x99);
        file.Store(image, file.Inspect());
        QVERIFY2(fixture::ReadFile(game.toStdString()) == fixture::Vec(image), step.constData());
        const QStringList left = Listing(dir_.path());
        QVERIFY2(left ==
                     (QStringList{QStringLiteral("game.sav"), QStringLiteral("game.sav.abcdefghij.tmp"),
                                  QStringLiteral("game.sav.new.tmp"), QStringLiteral("other.sav.new.abcdefghij.tmp")}),
                 qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + left.join(QLatin1Char(' '))));
        for (const char *name : {"game.sav.new.tmp", "other.sav.new.abcdefghij.tmp", "game.sav.abcdefghij.tmp"})
            QVERIFY(fixture::ReadFile(path(QString::fromLatin1(name)).toStdString()) == planted);
        // No copy goes unlisted: what the stop left in the history is either listed by the record
        // now or gone, and no temporary of the history's stays.
        QStringList listed;
        for (const History::Copy &copy : History(game.toStdString()).Copies())
            listed << QString::fromStdString(copy.name.string());
        listed.sort();
        const QStringList kept = Listing(path(kHistory));
        QStringList copies = kept.filter(QStringLiteral(".sav"));
        copies.removeAll(QStringLiteral("game.sav.txt"));
        QVERIFY2(copies == listed,
                 qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + kept.join(QLatin1Char(' '))));
        QVERIFY2(kept.filter(QStringLiteral(".tmp")).isEmpty(),
                 qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + kept.join(QLatin1Char(' '))));
        // The copy of what the interrupted save replaced, or that of the next save, is there.
        QVERIFY2(!listed.isEmpty(), step.constData());
        // The record ends on a whole line, with nothing left pending.
        const RecordRead after = ReadRecord(record);
        QVERIFY2(after.state == RecordRead::State::kOurs && after.record && after.record->pending.empty(),
                 step.constData());
        const Bytes text = fixture::ReadFile(path(kHistory + QStringLiteral("/game.sav.txt")).toStdString());
        QVERIFY2(!text.empty() && text.back() == '\n', step.constData());
    }
#endif
}

void TestSaveFile::removedSaveMadeAgainWithItsMode_data()
{
    QTest::addColumn<int>("mode");       // given to the save after its first save (0: none)
    QTest::addColumn<bool>("modeLines"); // else the record's mode lines are taken out
    QTest::addColumn<int>("made");       // the mode of the save made again
    QTest::addColumn<bool>("keptAlready"); // the second save finds its content in the history
    QTest::newRow("a chmod after the first save, told by the second") << 0600 << true << 0600 << false;
    // The second save finds the original content on disk again (written back from outside), which
    // the history holds already: it makes no copy, but the mode is told all the same.
    QTest::newRow("a chmod told by a save whose content is kept already") << 0600 << true << 0600 << true;
    QTest::newRow("a record without a mode line: the copy's, writable") << 0 << false << 0640 << false;
}

// A save of mode 0640 is saved (its original kept read-only, 0440), perhaps given another mode and
// saved again, then removed, and its original restored. The save made again has the mode that the
// record told last; failing a mode line there, the copy's mode with its owner's write bit, never
// the read-only mode of a copy.
void TestSaveFile::removedSaveMadeAgainWithItsMode()
{
    QFETCH(int, mode);
    QFETCH(bool, modeLines);
    QFETCH(int, made);
    QFETCH(bool, keptAlready);
#ifdef _WIN32
    if (mode != 0)
        QSKIP("POSIX modes");
#endif
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("game.sav"));
    const NativePath save = NativeOf(game);
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
#ifndef _WIN32
    QCOMPARE(::chmod(QFile::encodeName(game).constData(), 0640), 0);
#endif
    SaveImage image;
    SaveFile file = SaveFile::Open(save, image);
    image.WriteByte(276, 0x11);
    file.Store(image, file.Inspect());
    if (mode != 0) {
#ifndef _WIN32
        QCOMPARE(::chmod(QFile::encodeName(game).constData(), static_cast<mode_t>(mode)), 0);
#endif
        if (keptAlready)
            fixture::WriteFile(game.toStdString(), original);
        image.WriteByte(276, 0x12);
        file.Store(image, file.Inspect());
    }
    if (keptAlready) // no copy was made for the second save: the original's is the only one
        QCOMPARE(Listing(dir.filePath(kHistory)),
                 (QStringList{QStringLiteral("game.sav 2026-12-22 110902.sav"), QStringLiteral("game.sav.txt")}));
    const std::string record = dir.filePath(kHistory + QStringLiteral("/game.sav.txt")).toStdString();
    if (!modeLines) {
        const Bytes text = fixture::ReadFile(record);
        QByteArray kept;
        for (const QByteArray &line :
             QByteArray(reinterpret_cast<const char *>(text.data()), qsizetype(text.size())).split('\n'))
            if (!line.startsWith("mode "))
                kept += line + '\n';
        kept.chop(1);
        QVERIFY(kept.size() < qsizetype(text.size()));
        fixture::WriteFile(record, Bytes(kept.begin(), kept.end()));
    }
    QVERIFY(QFile::remove(game));

    const NativePath copy = NativeOf(dir.filePath(kHistory + QStringLiteral("/game.sav 2026-12-22 110902.sav")));
    SaveImage kept;
    ReadImageFile(copy, kept);
    SaveImage now;
    SaveFile restored = SaveFile::ForRestore(save, copy, now);
    QVERIFY(restored.Absent());
    restored.Store(kept, restored.Inspect());
    QCOMPARE(fixture::ReadFile(game.toStdString()), original);
#ifdef _WIN32
    Q_UNUSED(made);
    QVERIFY(QFileInfo(game).isWritable());
#else
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(game).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), made);
    QCOMPARE(st.st_uid, ::geteuid());
#endif
}

// The save was removed and a link that leads nowhere put at its name; its original is restored.
// The save made again is a file of its own in the link's place: nothing is made where the link
// led.
void TestSaveFile::danglingLinkAtARemovedSaveIsReplaced()
{
#ifdef _WIN32
    QSKIP("Wine 8 makes no symbolic links");
#else
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("game.sav"));
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
    SaveImage image;
    SaveFile file = SaveFile::Open(game.toStdString(), image);
    image.WriteByte(276, 0x11);
    file.Store(image, file.Inspect());
    QVERIFY(QFile::remove(game));
    QVERIFY(QFile::link(QStringLiteral("elsewhere.sav"), game));

    const NativePath copy = NativeOf(dir.filePath(kHistory + QStringLiteral("/game.sav 2026-12-22 110902.sav")));
    SaveImage kept;
    ReadImageFile(copy, kept);
    SaveImage now;
    SaveFile restored = SaveFile::ForRestore(game.toStdString(), copy, now);
    QVERIFY(restored.Absent());
    restored.Store(kept, restored.Inspect());
    QVERIFY(!QFileInfo(game).isSymLink());
    QCOMPARE(fixture::ReadFile(game.toStdString()), original);
    QCOMPARE(Listing(dir.path()), QStringList{QStringLiteral("game.sav")});
#endif
}

// A copy in the history folder is never written, whoever asks: Store itself refuses it at its
// start, and nothing in the folder is made or changed.
void TestSaveFile::keptCopyNeverStored()
{
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("game.sav"));
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
    SaveImage image;
    SaveFile file = SaveFile::Open(NativeOf(game), image);
    image.WriteByte(276, 0x11);
    file.Store(image, file.Inspect());
    const QString history = dir.filePath(kHistory);
    const QString copyName = QStringLiteral("game.sav 2026-12-22 110902.sav");
    const QStringList kept = QStringList{copyName, QStringLiteral("game.sav.txt")} + kLockFile;
    const auto entries = [&] {
        return QDir(history).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                       QDir::Name);
    };
    QCOMPARE(entries(), kept);

    SaveImage content;
    SaveFile copy = SaveFile::Open(NativeOf(history + QLatin1Char('/') + copyName), content);
    content.WriteByte(276, 0x22);
    try {
        copy.Store(content, copy.Inspect());
        QFAIL("a kept copy was stored");
    } catch (const Failure &error) {
        QCOMPARE(error.cause(), Cause::kKeptCopy);
        QCOMPARE(error.step(), Step::kStart);
    }
    QCOMPARE(fixture::ReadFile((history + QLatin1Char('/') + copyName).toStdString()), original);
    QCOMPARE(entries(), kept);
}

// A save opened as …/link/game.sav, where the link leads to a folder, is saved where the path
// leads, as the player typed it: in that folder, with its history beside it.
void TestSaveFile::saveThroughALinkedFolderGoesWhereItLeads()
{
#ifdef _WIN32
    QSKIP("Wine 8 makes no symbolic links");
#else
    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("real"))));
    QVERIFY(QFile::link(QStringLiteral("real"), dir.filePath(QStringLiteral("link"))));
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(dir.filePath(QStringLiteral("real/game.sav")).toStdString(), original);
    SaveImage image;
    SaveFile file = SaveFile::Open(dir.filePath(QStringLiteral("link/game.sav")).toStdString(), image);
    image.WriteByte(276, 0x33);
    file.Store(image, file.Inspect());
    QCOMPARE(fixture::ReadFile(dir.filePath(QStringLiteral("real/game.sav")).toStdString()),
             Edited(original, 276, 0x33));
    QCOMPARE(fixture::ReadFile(
                 dir.filePath(QStringLiteral("real/") + kHistory + QStringLiteral("/game.sav 2026-12-22 110902.sav"))
                     .toStdString()),
             original);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link"))).isSymLink());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("link"), QStringLiteral("real")}));
#endif
}

// Another user of a folder that others may write into renames the save's folder aside and puts a
// link to another folder of the player's in its place, just before each call of a first save
// after the folder was held, in turn. The other folder, which holds a save of the same name, is
// left exactly as it was: every call of the save, of its temporaries and of the history's folder
// in it goes to the folder held. (On Windows the held folder cannot be renamed, and Wine makes no
// links.)
void TestSaveFile::folderSwappedMidwayLeadsNowhere()
{
#ifdef _WIN32
    QSKIP("a held folder cannot be renamed on Windows");
#else
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes others(3000, 0x56);
    auto round = [&](const QString &name, int at, bool &swapped, int &calls) {
        const QString f = path(name + QStringLiteral("/F"));
        const QString g = path(name + QStringLiteral("/G"));
        QVERIFY(QDir().mkpath(f) && QDir().mkpath(g));
        fixture::WriteFile((f + QStringLiteral("/game.sav")).toStdString(), original);
        fixture::WriteFile((g + QStringLiteral("/game.sav")).toStdString(), others);
        SaveImage image;
        SaveFile file = SaveFile::Open(NativeOf(f + QStringLiteral("/game.sav")), image);
        image.WriteByte(276, 0x77);
        const PathNow now = file.Inspect();
        bool stored = false;
        calls = 0;
        {
            FailingFiles files;
            bool held = false;
            files.before = [&](const FailingFiles::Record &r) {
                if (held && calls++ == at)
                    swapped = QDir().rename(f, f + QStringLiteral(" aside")) && QFile::link(g, f);
                held = held || r.call == FileSystem::Call::kHoldFolder;
            };
            try {
                file.Store(image, now);
                stored = true;
            } catch (const Failure &) {
            }
        }
        QCOMPARE(Listing(g), QStringList{QStringLiteral("game.sav")});
        QVERIFY(!QFileInfo::exists(g + QLatin1Char('/') + kHistory));
        QCOMPARE(fixture::ReadFile((g + QStringLiteral("/game.sav")).toStdString()), others);
        if (swapped && stored) {
            const QString real = f + QStringLiteral(" aside");
            QCOMPARE(fixture::ReadFile((real + QStringLiteral("/game.sav")).toStdString()),
                     Edited(original, 276, 0x77));
            QCOMPARE(fixture::ReadFile(
                         (real + QLatin1Char('/') + kHistory + QStringLiteral("/game.sav 2026-12-22 110902.sav"))
                             .toStdString()),
                     original);
        }
    };
    bool swapped = false;
    int calls = 0;
    round(QStringLiteral("count"), -1, swapped, calls);
    QVERIFY(calls > 20);
    int swaps = 0;
    for (int at = 0, made = 0; at < calls; ++at) {
        swapped = false;
        round(QStringLiteral("at %1").arg(at), at, swapped, made);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("swapped before call %1").arg(at)));
        swaps += swapped ? 1 : 0;
    }
    QCOMPARE(swaps, calls);
#endif
}

void TestSaveFile::leftoverRewrittenDuringTheSaveStays_data()
{
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("as the stop left it: removed") << false;
    QTest::newRow("rewritten by another program during the save: left") << true;
}

// A temporary of the save's own that a stop during an earlier save left beside it is removed by
// the next save once that has written the save, and only while it is still the file in the state
// it was found in: one that another program writes into meanwhile is no longer the editor's.
void TestSaveFile::leftoverRewrittenDuringTheSaveStays()
{
    QFETCH(bool, rewritten);
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("game.sav"));
    const QString leftover = dir.filePath(QStringLiteral("game.sav.new.abcdefghij.tmp"));
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
    fixture::WriteFile(leftover.toStdString(), Bytes(20, 0x70));
    SaveImage image;
    SaveFile file = SaveFile::Open(NativeOf(game), image);
    image.WriteByte(276, 0x44);
    const Bytes theirs(30, 0x71);
    bool written = false;
    {
        FailingFiles files;
        files.before = [&](const FailingFiles::Record &r) {
            // The write of the save itself, after the leftovers were looked for.
            if (rewritten && !written && r.call == FileSystem::Call::kWrite && r.file == "game.sav") {
                fixture::WriteFile(leftover.toStdString(), theirs);
                written = true;
            }
        };
        file.Store(image, file.Inspect());
    }
    QCOMPARE(written, rewritten);
    QCOMPARE(fixture::ReadFile(game.toStdString()), Edited(original, 276, 0x44));
    QCOMPARE(QFileInfo::exists(leftover), rewritten);
    if (rewritten)
        QCOMPARE(fixture::ReadFile(leftover.toStdString()), theirs);
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "test_save_file.moc"
