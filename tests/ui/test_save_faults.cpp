// Faults of the save path as a player would meet them, each on a real file system: the history's
// copy of a large save and its permission bits, a save right after a refresh, changes another
// program makes before the save and while its question is showing (a file that looks the same
// among them), a touched save, a state that cannot be read back, short writes, a file longer than
// the image, names planted where the copy's temporary file goes, the file-size limit, a read-only
// save of another user, files left open after errors, and calls that fail below the file layer.
#include <cerrno>
#include <filesystem>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include "editor_harness.h"
#include "child_process.h"
#include "expected_texts.h"
#include "failing_files.h"
#include "file_size_limit.h"
#include "open_descriptors.h"
#include "posix_seam.h"
#include "win32_seam.h"
#include "windows_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Call = quorvel::FileSystem::Call;
using Mode = quorvel::FileSystem::Mode;
using Record = FailingFiles::Record;

namespace {

// An input/output error: EIO, and ERROR_IO_DEVICE on Windows.
#ifdef _WIN32
constexpr int kIoError = 1117;
constexpr int kDenied = 5;   // ERROR_ACCESS_DENIED
constexpr int kNoSpace = 112; // ERROR_DISK_FULL
#else
constexpr int kIoError = EIO;
constexpr int kDenied = EACCES;
constexpr int kNoSpace = ENOSPC;
#endif

/// The texts of the messages and questions shown, in order.
QStringList Texts(const Editor &e)
{
    QStringList out;
    for (const ScriptedDesktop::Call &c : e.desktop.messages())
        out << c.text;
    return out;
}

// A time on a whole second that the tests give files (Qt sets a file's time to the millisecond).
const QDateTime kSecond = QDateTime::fromSecsSinceEpoch(1715000000, Qt::UTC);

bool SetModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

/// Another program writes `bytes` into the same file, which then has the time `when`.
bool Rewrite(const QString &path, const Bytes &bytes, const QDateTime &when)
{
    fixture::WriteFile(path.toStdString(), bytes);
    return SetModified(path, when);
}

bool Resize(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

// A symbolic link at `link` to `target` (relative to the link's folder).
bool MakeLink(const QString &target, const QString &link)
{
#ifdef _WIN32
    return windows_files::SymbolicLink(target, link);
#else
    return QFile::link(target, link);
#endif
}

/// The history's copy of game.sav made at the tests' fixed second, 2026-12-22 11:09:02; `counter`
/// " (2)" and on for the later copies of that second.
QString CopyOfGame(const QString &counter = QString())
{
    return QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902") + counter + QStringLiteral(".sav");
}

QString FromNative(const quorvel::NativePath &path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

/// Fails one call below the file layer on game.sav with an input/output error while it lives: the
/// cut of the file to the image ("cut"), or the close of the file written in place ("close").
class FailingBelowTheLayer {
public:
    explicit FailingBelowTheLayer(const QString &call)
    {
        const bool cut = call == QStringLiteral("cut");
#ifdef _WIN32
        constexpr int kEndOfFile = 6; // FileEndOfFileInfo
        constexpr std::uint32_t kGenericWrite = 0x40000000;
        const auto isSave = [](const win32_seam::Open &file) { return win32_seam::NameOf(file.path) == L"game.sav"; };
        if (cut)
            seam_.failInformation = [=, this](int kind, const win32_seam::Open &file) {
                return kind == kEndOfFile && isSave(file) ? Fail() : win32_seam::Failure();
            };
        else
            seam_.failClose = [=, this](const win32_seam::Open &file) {
                return (file.access & kGenericWrite) && isSave(file) ? Fail() : win32_seam::Failure();
            };
#else
        seam_.fail = [=, this](const std::string &name, const posix_seam::File &file) {
            const bool due = posix_seam::Named(file, "game.sav") &&
                             (cut ? name == "ftruncate" : name == "close" && file.access == O_WRONLY);
            return due ? Fail() : posix_seam::Failure();
        };
#endif
    }
    /// How many calls it failed.
    int failed = 0;

private:
#ifdef _WIN32
    win32_seam::Failure Fail()
    {
        ++failed;
        return static_cast<unsigned long>(kIoError);
    }
    win32_seam::Seam seam_;
#else
    posix_seam::Failure Fail()
    {
        ++failed;
        return kIoError;
    }
    posix_seam::Seam seam_;
#endif
};

} // namespace

class TestSaveFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void copyOfLargeSave_data();
    void copyOfLargeSave();
    void copyKeepsPermissions_data();
    void copyKeepsPermissions();
    void saveAfterRefresh_data();
    void saveAfterRefresh();
    void changeBeforeSaveIsSeen_data();
    void changeBeforeSaveIsSeen();
    void changeWhileAskingIsSeen_data();
    void changeWhileAskingIsSeen();
    void lookAlikeRenamedOverWhileAskingIsAnotherFile();
    void touchedSaveIsAskedAbout_data();
    void touchedSaveIsAskedAbout();
    void changeDuringTheHistoryCopyIsSeen();
    void stickyFolderRefusalToldInItsOwnWords();
    void unknownStateCountsAsChanged_data();
    void unknownStateCountsAsChanged();
    void acceptedChangeAskedOnce_data();
    void acceptedChangeAskedOnce();
    void readOnlySaveOfAnotherUserOpens();
    void saveOfFileGrownPastLimitRefused_data();
    void saveOfFileGrownPastLimitRefused();
    void shortWritesLandInPlace();
    void saveOverLongerFileAsksNothingNext();
    void plantedTemporaryName_data();
    void plantedTemporaryName();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void failedCallsReleaseEachFileOnce_data();
    void failedCallsReleaseEachFileOnce();
    void flushErrorOfTheDiskReported();
    void failureBelowTheLayerFailsTheSave_data();
    void failureBelowTheLayerFailsTheSave();
    void replacedByUnreadableFileSaysSo_data();
    void replacedByUnreadableFileSaysSo();
};

void TestSaveFaults::copyOfLargeSave_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("one byte past 128 KiB") << 131073;
    QTest::newRow("four pieces of 128 KiB") << 3 * 131072 + 1000;
}

// The first save copies the whole file into the history, however many pieces the copy takes.
void TestSaveFaults::copyOfLargeSave()
{
    QFETCH(int, length);
    fixture::Save save = fixture::Typical(2);
    save.length = static_cast<std::size_t>(length);
    Bytes original = fixture::Build(save);
    // Bytes past the records that differ from one 128 KiB piece to the next.
    for (std::size_t k = fixture::kFullLength; k < original.size(); ++k)
        original[k] = fixture::Pattern(k);
    Editor e;
    e.open(e.write(QStringLiteral("game.sav"), original));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(CopyOfGame()), original);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));
}

void TestSaveFaults::copyKeepsPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("copyMode");
    QTest::addColumn<bool>("oldBackup"); // a game.sav.bak of mode 0644 is there before
    QTest::newRow("0600") << 0600 << 0400 << false;
    QTest::newRow("0640") << 0640 << 0440 << false;
    QTest::newRow("0664") << 0664 << 0444 << false;
    QTest::newRow("0600 beside an old 0644 .bak") << 0600 << 0400 << true;
}

// A save only its owner may read gets a copy in the history only its owner may read: the copy
// has the save's read bits and no write bit (it is read-only on disk, and never wider than the
// save; the folder is the user's default), and an old .bak beside it keeps its own.
void TestSaveFaults::copyKeepsPermissions()
{
#ifdef _WIN32
    QSKIP("POSIX permission bits; a Windows file has only the read-only attribute");
#else
    QFETCH(int, mode);
    QFETCH(int, copyMode);
    QFETCH(bool, oldBackup);
    const mode_t mask = umask(022);
    const auto restore = qScopeGuard([&] { umask(mask); });
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.write(QStringLiteral("game.sav"), original);
    QVERIFY(::chmod(QFile::encodeName(game).constData(), static_cast<mode_t>(mode)) == 0);
    const QString bak = e.path(QStringLiteral("game.sav.bak"));
    if (oldBackup) {
        e.write(QStringLiteral("game.sav.bak"), {1, 2, 3});
        QVERIFY(::chmod(QFile::encodeName(bak).constData(), 0644) == 0);
    }
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(e.onDisk(CopyOfGame()), original);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(e.path(CopyOfGame())).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), copyMode);
    if (oldBackup) {
        QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), (Bytes{1, 2, 3}));
        QVERIFY(::stat(QFile::encodeName(bak).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
    }
#endif
}

void TestSaveFaults::saveAfterRefresh_data()
{
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("refresh before the first save") << false;
    QTest::newRow("refresh after a save") << true;
}

// Refresh takes the file as it is now: the save after it asks about no outside change, and its
// copy in the history is the refreshed file.
void TestSaveFaults::saveAfterRefresh()
{
    QFETCH(bool, savedBefore);
    Editor e;
    e.openFixture(fixture::Typical(2));
    if (savedBefore) {
        Editor::retype(e.form.T1, QStringLiteral("5"));
        e.save(true);
    }
    fixture::Save changed = fixture::Typical(2);
    changed.players[1].cash = 424242;
    const Bytes outside = fixture::Build(changed);
    e.write(QStringLiteral("game.sav"), outside);
    e.form.M_Ref->trigger();
    QCOMPARE(e.image(), outside);

    Editor::retype(e.form.T1, QStringLiteral("7"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(outside, 276, {7, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame(savedBefore ? QStringLiteral(" (2)") : QString())), outside);
}

void TestSaveFaults::changeBeforeSaveIsSeen_data()
{
    QTest::addColumn<bool>("inPlace"); // else renamed over
    QTest::newRow("rewritten in place, same size and time") << true;
    QTest::newRow("renamed over by a file of the same bytes and time") << false;
}

// A change that leaves the size and the time as they were is still a change: the content shows
// it, and a file put in the save's place is another file even when it looks the same (on POSIX
// here a second name of a copy the user keeps, which a save would write through).
void TestSaveFaults::changeBeforeSaveIsSeen()
{
    QFETCH(bool, inPlace);
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.write(QStringLiteral("game.sav"), original);
    QVERIFY(SetModified(game, kSecond));
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("7"));
    const Bytes edited = e.image();

    Bytes now = original; // what the path leads to after the change
    QString copy;         // a file of the user's that must stay as it is
    if (inPlace) {
        now = With(original, 924, {0x21, 0x22, 0x23, 0x24});
        QVERIFY(Rewrite(game, now, kSecond));
    } else {
        copy = e.write(QStringLiteral("copy.sav"), original);
        QVERIFY(SetModified(copy, kSecond));
#ifdef _WIN32
        QVERIFY(QFile::remove(game));
        QVERIFY(QFile::rename(copy, game));
        copy.clear();
#else
        const QByteArray second = QFile::encodeName(e.path(QStringLiteral("game.new")));
        QVERIFY(::link(QFile::encodeName(copy).constData(), second.constData()) == 0);
        QVERIFY(::rename(second.constData(), QFile::encodeName(game).constData()) == 0);
#endif
    }
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(false);
    // A file put in the save's place is asked about as another file.
    QCOMPARE(Texts(e), (QStringList{kConfirm, inPlace ? kChanged : kReplaced}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), now);
    if (!copy.isEmpty())
        QCOMPARE(fixture::ReadFile(copy.toStdString()), original);
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestSaveFaults::changeWhileAskingIsSeen_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("replaced"); // the earlier change: another file renamed over the save
    QTest::newRow("rewritten a second later") << "second" << false;
    QTest::newRow("rewritten within the same second") << "half second" << false;
    QTest::newRow("renamed over with the same size and time") << "renamed" << false;
    QTest::newRow("rewritten with its time put back") << "time put back" << false;
    QTest::newRow("the file that replaced it rewritten a second later") << "second" << true;
}

// The game writes the save while the question about its earlier change is showing: after 是 that
// newer change is seen, reported, and left on disk, however little of the file's state it moved;
// so is a change of the file that replaced the save while the question about that shows.
void TestSaveFaults::changeWhileAskingIsSeen()
{
    QFETCH(QString, how);
    QFETCH(bool, replaced);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const QString game = e.path(QStringLiteral("game.sav"));
    const Bytes earlier = With(original, 924, {0x21, 0x22, 0x23, 0x24});
    if (replaced) {
        const QString other = e.write(QStringLiteral("another.sav"), earlier);
        QVERIFY(SetModified(other, kSecond));
        QVERIFY(QFile::remove(game));
        QVERIFY(QFile::rename(other, game));
    } else {
        QVERIFY(Rewrite(game, earlier, kSecond));
    }
    Editor::retype(e.form.T1, QStringLiteral("7"));
    const Bytes edited = e.image();

    const QString asked = replaced ? kReplaced : kChanged;
    const Bytes newer = With(original, 924, {0x31, 0x32, 0x33, 0x34});
    bool written = false;
    e.desktop.whileAsking = [&](const QString &text) {
        if (text != asked)
            return;
        written = true;
        if (how == QStringLiteral("renamed")) {
            const QString other = e.write(QStringLiteral("other.sav"), newer);
            QVERIFY(SetModified(other, kSecond));
            QVERIFY(QFile::remove(game));
            QVERIFY(QFile::rename(other, game));
        } else {
            QVERIFY(Rewrite(game, newer,
                            how == QStringLiteral("second")        ? kSecond.addSecs(1)
                            : how == QStringLiteral("time put back") ? kSecond
                                                                     : kSecond.addMSecs(500)));
        }
    };
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    QVERIFY(written);
    QCOMPARE(Texts(e), (QStringList{kConfirm, asked, SaveFailed(QStringLiteral("文件刚刚又被其他程序修改"))}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), newer);
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    // The save stopped before anything was kept: no copy in the history holds the newer change
    // (nor the one the player was asked about).
    const QDir history(e.path(QStringLiteral("存档修改器备份")));
    for (const QString &name : history.entryList(QDir::Files))
        QVERIFY2(e.onDisk(QStringLiteral("存档修改器备份/") + name) != newer, qPrintable(name));
}

// While the question about a change is showing, a file of the same size, time and bytes as the
// one asked about is renamed over the save: a second name of a file the user keeps. Only its
// identity tells it from the save, and it is not written in place: the save stops before anything
// is kept, and the next save asks about it as another file and writes a new file in its place,
// the user's file as it was.
void TestSaveFaults::lookAlikeRenamedOverWhileAskingIsAnotherFile()
{
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.write(QStringLiteral("game.sav"), original);
    QVERIFY(SetModified(game, kSecond));
    e.open(game);
    const Bytes now = With(original, 924, {0x21, 0x22, 0x23, 0x24});
    QVERIFY(Rewrite(game, now, kSecond));
    Editor::retype(e.form.T1, QStringLiteral("7"));
    const Bytes edited = e.image();

    const QString kept = e.write(QStringLiteral("kept.sav"), now);
    QVERIFY(SetModified(kept, kSecond));
    bool renamed = false;
    e.desktop.whileAsking = [&](const QString &text) {
        if (text != kChanged || renamed)
            return;
        std::error_code failed;
        std::filesystem::create_hard_link(kept.toStdWString(), e.path(QStringLiteral("game.new")).toStdWString(),
                                          failed);
        QVERIFY2(!failed, failed.message().c_str());
        std::filesystem::rename(e.path(QStringLiteral("game.new")).toStdWString(), game.toStdWString(), failed);
        QVERIFY2(!failed, failed.message().c_str());
        renamed = true;
    };
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    QVERIFY(renamed);
    QCOMPARE(Texts(e), (QStringList{kConfirm, kChanged, SaveFailed(QStringLiteral("文件刚刚又被其他程序修改"))}));
    QCOMPARE(e.onDisk(QStringLiteral("kept.sav")), now);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), now);
    QVERIFY(QDir(e.path(QStringLiteral("存档修改器备份"))).entryList(QDir::Files).isEmpty());
    QCOMPARE(e.image(), edited);

    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    QCOMPARE(Texts(e), (QStringList{kConfirm, kReplaced}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), edited);
    QCOMPARE(e.onDisk(QStringLiteral("kept.sav")), now);
    QCOMPARE(e.onDisk(CopyOfGame()), now);
}

void TestSaveFaults::touchedSaveIsAskedAbout_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("是") << true;
    QTest::newRow("否") << false;
}

// The game writes the same bytes into the save again: only its time is new. That is a change of
// the file, asked about as one, since the program that wrote it may write it again after the save;
// 是 keeps the file in the history and saves, 否 writes nothing, not even the file's time.
void TestSaveFaults::touchedSaveIsAskedAbout()
{
    QFETCH(bool, answer);
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.write(QStringLiteral("game.sav"), original);
    QVERIFY(SetModified(game, kSecond));
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    QVERIFY(Rewrite(game, original, kSecond.addSecs(60)));

    e.desktop.calls.clear();
    e.desktop.answers.append(true); // the confirmation; then `answer` to the question
    e.save(answer);
    QCOMPARE(Texts(e), (QStringList{kConfirm, kChanged}));
    QCOMPARE(e.image(), edited);
    if (!answer) {
        QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
        QCOMPARE(QFileInfo(game).lastModified(), kSecond.addSecs(60));
        QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份"))));
        QVERIFY(e.form.M_Files_Save->isEnabled());
        return;
    }
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), edited);
    QCOMPARE(e.onDisk(CopyOfGame()), original);
    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {6, 0, 0, 0}));
}

// The game writes the save while the history makes its copy, after the look at the file: the write
// in place looks again, and that change stays on disk instead of being overwritten.
void TestSaveFaults::changeDuringTheHistoryCopyIsSeen()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const QString game = e.path(QStringLiteral("game.sav"));
    Editor::retype(e.form.T1, QStringLiteral("7"));
    const Bytes edited = e.image();
    const Bytes newer = With(original, 924, {0x41, 0x42, 0x43, 0x44});
    bool written = false;
    {
        FailingFiles files;
        files.before = [&](const Record &r) {
            if (r.call != Call::kRenameNew || written)
                return;
            written = true;
            QVERIFY(Rewrite(game, newer, kSecond));
        };
        e.desktop.calls.clear();
        e.save(true);
    }
    QVERIFY(written);
    QCOMPARE(Texts(e), (QStringList{kConfirm, SaveFailed(QStringLiteral("文件刚刚又被其他程序修改"))}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), newer);
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

// In a sticky folder of another user's, the player's save was replaced by a file of someone else's:
// the player may not rename over it, and the window says so in those words, not as a bare
// refusal of access; nothing is written.
void TestSaveFaults::stickyFolderRefusalToldInItsOwnWords()
{
#ifdef _WIN32
    QSKIP("Windows folders have no sticky bit");
#else
    if (::geteuid() != 0)
        QSKIP("needs root to act as two users");
    char base[] = "/tmp/quorvel-sticky-XXXXXX";
    QVERIFY(::mkdtemp(base) != nullptr);
    const QString shared = QString::fromLocal8Bit(base);
    const auto cleanup = qScopeGuard([&] { QDir(shared).removeRecursively(); });
    QCOMPARE(::chmod(base, 01777), 0);
    constexpr uid_t kPlayer = 65532;
    const QString game = shared + QStringLiteral("/game.sav"), other = shared + QStringLiteral("/game.new");
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
    QCOMPARE(::chown(QFile::encodeName(game).constData(), kPlayer, kPlayer), 0);
    const Bytes theirs(300, 0x4F);
    fixture::WriteFile(other.toStdString(), theirs);
    const QString expected = SaveFailed(QStringLiteral("存档所在的文件夹只允许文件的主人替换文件，而现在的文件属于其他用户"));
    // The process acts as the player (its effective user; no child process, as a window in a
    // forked process may wait for a lock another thread held), and as root for the other user.
    Editor e;
    QCOMPARE(::setegid(kPlayer), 0);
    QCOMPARE(::seteuid(kPlayer), 0);
    const auto asRootAgain = qScopeGuard([] {
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    });
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    // Root's file takes the save's place.
    QCOMPARE(::seteuid(0), 0);
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(game).constData()), 0);
    QCOMPARE(::seteuid(kPlayer), 0);
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 3);
    QCOMPARE(m.at(1).text, kReplaced);
    QCOMPARE(m.at(2).text, expected);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(fixture::ReadFile(game.toStdString()), theirs);
    QVERIFY(!QFileInfo::exists(shared + QStringLiteral("/存档修改器备份")));
#endif
}

void TestSaveFaults::unknownStateCountsAsChanged_data()
{
    // (A save over a longer file no longer needs the file read back: after Yes it holds exactly
    // the image, whose state the editor knows.)
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("write failed, not read back") << true;
}

// When the file could not be read after a save, the editor does not know what is on disk: the
// next save asks as for a file changed outside.
void TestSaveFaults::unknownStateCountsAsChanged()
{
    QFETCH(bool, writeFails);
    Editor e;
    Bytes original = e.openFixture(fixture::Typical(2));
    QStringList first{kConfirm,
                      SaveIncomplete(QStringLiteral("game.sav 2026-12-22 110902.sav"), QStringLiteral("输入输出错误"))};
    if (!writeFails) {
        // Grown outside: the save asks, writes the image and must read the file back for its state.
        original.insert(original.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        e.write(QStringLiteral("game.sav"), original);
        e.desktop.answers.append(true);
        first = QStringList{kConfirm, kChanged};
    }
    Editor::retype(e.form.T1, QStringLiteral("5"));
    {
        FailingFiles files;
        bool wrote = false;
        files.FailWhen(
            [&](const Record &r) {
                const bool save = r.file == "game.sav";
                if (save && r.call == Call::kWrite && r.mode == Mode::kWrite) {
                    wrote = true;
                    return writeFails;
                }
                return wrote && save && r.call == Call::kOpen && r.mode == Mode::kRead;
            },
            kIoError);
        e.save(true);
        QVERIFY(wrote);
    }
    QCOMPARE(Texts(e), first);

    Editor::retype(e.form.T1, QStringLiteral("6"));
    const Bytes onDisk = e.onDisk(QStringLiteral("game.sav"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), (QStringList{kConfirm, kChanged}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), onDisk);
}

void TestSaveFaults::acceptedChangeAskedOnce_data()
{
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("why");
    QTest::newRow("same length, the file not opened for the write")
        << 0 << int(Call::kOpen) << kIoError << QStringLiteral("输入输出错误");
    // Another program made the save 5000 bytes longer; the room for the image is refused before
    // the first byte. The tail the player agreed to replace is cut by the next save all the same.
    QTest::newRow("another program's longer tail, no room for the write")
        << 5000 << int(Call::kReserve) << kNoSpace << QStringLiteral("磁盘空间不足");
}

// After 是 to an outside change the history keeps what is on disk; a write that then fails before
// it touches the file leaves that content the one the player agreed to replace: the next save
// asks only its confirmation, leaves exactly the image (no tail of the longer file), and the
// history keeps that content once.
void TestSaveFaults::acceptedChangeAskedOnce()
{
    QFETCH(int, tail);
    QFETCH(int, call);
    QFETCH(int, code);
    QFETCH(QString, why);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Bytes outside = With(original, 924, {0x21, 0x22, 0x23, 0x24});
    outside.insert(outside.end(), static_cast<std::size_t>(tail), 0x5A);
    QVERIFY(Rewrite(e.path(QStringLiteral("game.sav")), outside, kSecond));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    {
        FailingFiles files;
        files.FailWhen(
            [call](const Record &r) {
                return r.call == Call(call) && r.mode == Mode::kWrite && r.file == "game.sav";
            },
            code);
        e.desktop.answers.append(true);
        e.save(true);
    }
    QCOMPARE(Texts(e), (QStringList{kConfirm, kChanged, SaveFailed(why)}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), outside);

    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame()), outside);
    QCOMPARE(QDir(e.path(QStringLiteral("存档修改器备份"))).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("game.sav 2026-12-22 110902.sav"), QStringLiteral("game.sav.txt")}));
}

// A save the user may read but not write (another user's) opens and refreshes: loading only
// reads. Run as an unprivileged user, since root may write any file.
void TestSaveFaults::readOnlySaveOfAnotherUserOpens()
{
#ifdef _WIN32
    QSKIP("another user's file is a POSIX owner and mode; a read-only file on Windows is windowsFileAttributes's");
#else
    if (geteuid() != 0)
        QSKIP("needs root to hand the file to another user");
    Editor e;
    const QString theirs = e.write(QStringLiteral("theirs.sav"), fixture::Build(fixture::Typical(3)));
    QVERIFY(::chmod(QFile::encodeName(e.dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0644) == 0);
    QCOMPARE(AsNobody([&] {
                 e.open(theirs);
                 if (!Texts(e).isEmpty() || e.form.List1->count() != 3 || e.form.T1->text() != QStringLiteral("1011"))
                     return 1;
                 e.form.M_Ref->trigger();
                 return Texts(e).isEmpty() && e.form.List1->count() == 3 && e.form.T2->text() == QStringLiteral("20022")
                            ? 0
                            : 2;
             }),
             0);
#endif
}

// A save that grew past 256 MiB outside the editor is refused as too large before anything is
// asked or written.
void TestSaveFaults::saveOfFileGrownPastLimitRefused_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("why");
    QTest::newRow("one byte past") << qint64(268435457)
                                   << QStringLiteral("文件有 268435457 字节，存档文件最多 268435456 字节");
    // The size the file has, not how far it was read.
    QTest::newRow("64 GiB") << (qint64(64) << 30) << QStringLiteral("文件有 68719476736 字节，存档文件最多 268435456 字节");
}

void TestSaveFaults::saveOfFileGrownPastLimitRefused()
{
    QFETCH(qint64, size);
    QFETCH(QString, why);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const QString game = e.path(QStringLiteral("game.sav"));
    if (!Resize(game, size))
        QSKIP("this file system cannot hold a file of that size");
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), (QStringList{kConfirm, SaveFailed(why)}));
    QCOMPARE(QFileInfo(game).size(), size);
    QFile file(game);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(static_cast<qint64>(original.size()));
    QCOMPARE(Bytes(head.begin(), head.end()), original);
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份"))));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

// Writes cut short (1000 bytes at a time) go on where they stopped, in the save and in its copy;
// what was written is the editor's own, so the next save asks nothing.
void TestSaveFaults::shortWritesLandInPlace()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(4));
    FailingFiles files;
    files.writeLimit = 1000;
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame()), original);

    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {6, 0, 0, 0}));
}

// Saved over a file that grew outside the editor, the file holds exactly the image; the editor
// knows that state, so the next save asks nothing.
void TestSaveFaults::saveOverLongerFileAsksNothingNext()
{
    Editor e;
    Bytes grown = e.openFixture(fixture::Typical(2));
    grown.insert(grown.end(), 40, 0x22);
    e.write(QStringLiteral("game.sav"), grown);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.desktop.answers.append(true);
    e.save(true);
    QCOMPARE(Texts(e), (QStringList{kConfirm, kChanged}));
    const Bytes original(grown.begin(), grown.end() - 40);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));

    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {6, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame()), grown);
}

void TestSaveFaults::plantedTemporaryName_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a link to nowhere") << "dangling";
}

// Another program puts a file or a link at the history copy's temporary name just as the editor
// creates it: that name is never followed or reused; the copy goes through a name of its own.
void TestSaveFaults::plantedTemporaryName()
{
    QFETCH(QString, planted);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const Bytes theirs(30, 0x70);
    const QString victim = e.path(QStringLiteral("victim.cfg"));
    if (planted == QStringLiteral("link"))
        e.write(QStringLiteral("victim.cfg"), theirs);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    QString name;
    bool made = false;
    {
        FailingFiles files;
        files.before = [&](const Record &r) {
            if (!name.isEmpty() || r.call != Call::kOpen || r.mode != Mode::kCreateNew)
                return;
            name = FromNative(r.path);
            if (planted == QStringLiteral("file")) {
                fixture::WriteFile(name.toStdString(), theirs);
                made = true;
            } else {
                made = MakeLink(QStringLiteral("victim.cfg"), name);
            }
        };
        e.save(true);
    }
    QVERIFY(!name.isEmpty());
    if (!made)
        QSKIP("no symbolic link can be made here (Windows without developer mode, or Wine 8)");
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame()), original);
    QVERIFY(!QFileInfo(e.path(CopyOfGame())).isSymLink());
    if (planted == QStringLiteral("file")) {
        QVERIFY(QFileInfo::exists(name));
        QCOMPARE(fixture::ReadFile(name.toStdString()), theirs);
    } else {
        QVERIFY(QFileInfo(name).isSymLink());
        if (planted == QStringLiteral("link"))
            QCOMPARE(fixture::ReadFile(victim.toStdString()), theirs);
        else
            QVERIFY(!QFileInfo::exists(victim));
    }
}

void TestSaveFaults::fileSizeLimit_data()
{
    // The save is 2868 bytes long.
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("saves");
    QTest::newRow("limit at the save's length") << 2868 << true;
    QTest::newRow("save one byte past the limit") << 2867 << false;
}

// A save that fits under the file-size limit goes through; one byte past it is refused before
// anything is written, so the file keeps its length and bytes.
void TestSaveFaults::fileSizeLimit()
{
#ifdef _WIN32
    QSKIP(kNoFileSizeLimit);
#else
    QFETCH(int, limit);
    QFETCH(bool, saves);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(4));
    QCOMPARE(original.size(), std::size_t(2868));
    // The second save is the one that meets the limit, first of all with the copy of the first
    // save that the history keeps.
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const Bytes saved = e.onDisk(QStringLiteral("game.sav"));
    Editor::retype(e.form.T1, QStringLiteral("2"));
    const Bytes edited = e.image();
    const QStringList expected =
        saves ? QStringList{kConfirm}
              : QStringList{kConfirm, HistoryFailed(QStringLiteral("文件大小超过了系统限制"))};

    const int result = InChildWithFileSizeLimit(static_cast<rlim_t>(limit), [&] {
        e.desktop.calls.clear();
        e.save(true);
        return Texts(e) == expected && e.form.M_Files_Save->isEnabled() != saves ? 0 : 1;
    });
    QCOMPARE(result, 0);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), saves ? edited : saved);
    QCOMPARE(e.onDisk(CopyOfGame()), original);
#endif
}

void TestSaveFaults::failedCallsReleaseEachFileOnce_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"open", "refresh", "first save", "later save"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

// Each file call of a command fails in turn, many failed commands in one window: each file is
// closed once, even when its close is what failed, and none stays open.
void TestSaveFaults::failedCallsReleaseEachFileOnce()
{
    QFETCH(QString, command);
    const Bytes original = fixture::Build(fixture::Typical(2));
    Editor e;
    const QString game = e.path(QStringLiteral("game.sav"));
    auto prepare = [&] {
        e.write(QStringLiteral("game.sav"), original);
        // No history: every run makes the same calls.
        QDir(e.path(QStringLiteral("存档修改器备份"))).removeRecursively();
        e.open(game);
        Editor::retype(e.form.T1, QStringLiteral("5"));
        if (command == QStringLiteral("later save")) {
            e.save(true);
            Editor::retype(e.form.T1, QStringLiteral("6"));
        }
    };
    auto act = [&] {
        if (command == QStringLiteral("open"))
            e.open(game);
        else if (command == QStringLiteral("refresh"))
            e.form.M_Ref->trigger();
        else
            e.save(true);
    };
    prepare();
    int calls = 0;
    {
        FailingFiles files;
        act();
        calls = files.count();
    }
    QVERIFY(calls > 0);
    const int descriptors = OpenDescriptors();
    for (int index = 0; index < calls; ++index) {
        prepare();
        FailingFiles files;
        files.FailCall(index, kIoError);
        act();
        const QByteArray at = "call " + QByteArray::number(index);
        QVERIFY2(files.strayCloses == 0, at.constData());
        QVERIFY2(files.openFiles() == 0, at.constData());
    }
    QCOMPARE(OpenDescriptors(), descriptors);
}

// The disk fails to keep the data at the flush: an ext4 image on a loop device whose backing
// tmpfs is full, so blocks already written stay and new ones cannot be kept. The first flush
// reports it, and the save stops there with the edits kept.
void TestSaveFaults::flushErrorOfTheDiskReported()
{
#ifdef _WIN32
    QSKIP("mounts an ext4 image through a loop device (Linux)");
#else
    Editor e;
    const QString back = e.path(QStringLiteral("back"));
    const QString disk = e.path(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(back) && QDir().mkpath(disk));
    auto run = [](const char *program, const QStringList &arguments) {
        return QProcess::execute(QString::fromLatin1(program), arguments) == 0;
    };
    if (!run("mount", {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=6m"),
                       QStringLiteral("tmpfs"), back}))
        QSKIP("cannot mount a tmpfs here (needs root)");
    const auto unmountBack = qScopeGuard([&] { run("umount", {back}); });
    const QString image = back + QStringLiteral("/disk.img");
    QVERIFY(Resize(image, qint64(32) << 20));
    QVERIFY(run("mkfs.ext4", {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                              QStringLiteral("lazy_itable_init=0,lazy_journal_init=0,nodiscard"), QStringLiteral("-J"),
                              QStringLiteral("size=1"), image}));
    if (!run("mount",
             {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"), QStringLiteral("loop"), image, disk}))
        QSKIP("cannot mount an ext4 image through a loop device here");
    const auto unmountDisk = qScopeGuard([&] { run("umount", {disk}); });

    const QString game = disk + QStringLiteral("/game.sav");
    const Bytes original = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(game.toStdString(), original);
    QVERIFY(run("sync", {}));
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    QFile filler(back + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(65536, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    e.desktop.calls.clear();
    e.save(true);
    // The history's copy is the first file of the save to be flushed.
    QCOMPARE(Texts(e), (QStringList{kConfirm, HistoryFailed(QStringLiteral("磁盘空间不足"))}));
    QCOMPARE(fixture::ReadFile(game.toStdString()), original);
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());
#endif
}

void TestSaveFaults::failureBelowTheLayerFailsTheSave_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("the cut of the tail another program left") << "cut";
    QTest::newRow("the close of the file written") << "close";
}

// The system fails a call under the file layer once the write in place has begun: the cut of
// another program's longer tail after 是 to its change, or the close of the file written, which
// reports a write that did not reach the disk. The save is told as failed, in the words of a
// write that may have left the file incomplete, naming the history's copy that holds the file as
// it was before; the file holds the image followed by what was beyond it, and the edits stay.
// Saved again, the file holds exactly the image.
void TestSaveFaults::failureBelowTheLayerFailsTheSave()
{
    QFETCH(QString, call);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Bytes before = original; // on disk when the save begins
    QStringList asked{kConfirm};
    if (call == QStringLiteral("cut")) {
        before.insert(before.end(), 40, 0x22);
        e.write(QStringLiteral("game.sav"), before);
        e.desktop.answers.append(true);
        asked << kChanged;
    }
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    {
        FailingBelowTheLayer failing(call);
        e.save(true);
        QCOMPARE(failing.failed, 1);
    }
    QCOMPARE(Texts(e),
             asked << SaveIncomplete(QStringLiteral("game.sav 2026-12-22 110902.sav"), QStringLiteral("输入输出错误")));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(before, 276, {5, 0, 0, 0}));
    QCOMPARE(e.onDisk(CopyOfGame()), before);
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());

    // What is on disk now is the editor's own write: the next save asks only its confirmation, and
    // leaves exactly the image, without the tail the player agreed to replace.
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(Texts(e), QStringList{kConfirm});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), edited);
    QCOMPARE(e.onDisk(CopyOfGame()), before);
}

void TestSaveFaults::replacedByUnreadableFileSaysSo_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a file renamed over the save") << false;
    QTest::newRow("a link put in the save's place") << true;
}

// The save was replaced by a file the player may not read (a link to a file of someone else's,
// say): the message says that the save was replaced, with the reason, and nothing is written.
void TestSaveFaults::replacedByUnreadableFileSaysSo()
{
    QFETCH(bool, link);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes other(300, 0x6F);
    const QString otherPath = e.write(QStringLiteral("other.cfg"), other);
    if (link) {
        QVERIFY(QFile::remove(e.path(QStringLiteral("game.sav"))));
        if (!MakeLink(otherPath, e.path(QStringLiteral("game.sav"))))
            QSKIP("no symbolic link can be made here");
    } else {
        // Made while the save still exists, so that it is another file, and renamed over it.
        QVERIFY(QFile::copy(otherPath, e.path(QStringLiteral("game.new"))));
        std::error_code failed;
        std::filesystem::rename(e.path(QStringLiteral("game.new")).toStdWString(),
                                e.path(QStringLiteral("game.sav")).toStdWString(), failed);
        QVERIFY(!failed);
    }
    {
        FailingFiles files;
        // As root every file is readable: the refusal comes from the file layer.
        files.FailWhen([](const Record &r) { return r.call == Call::kOpen && r.mode == Mode::kRead; }, kDenied);
        e.save(true);
    }
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, ScriptedDesktop::Kind::Warning);
    QCOMPARE(m.at(1).text, QStringLiteral("“game.sav”在打开或上次保存之后已被另一个文件替换（可能是有人在它的位置放了"
                                          "链接或别的文件），而编辑器无法读取这个新文件，存档没有保存。原因：没有访问权限。"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.onDisk(QStringLiteral("other.cfg")), other);
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份"))));
    QCOMPARE(e.image(), With(original, 276, {5, 0, 0, 0}));
}

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
