// The ways a save could be lost, damaged or written to the wrong file, each on a real file
// system: files too large to be a save, changes made by another program, a full disk, swapped
// paths and odd names, and every file call of open, refresh and save failing in turn.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include "child_process.h"
#include "editor_harness.h"
#include "expected_texts.h"
#include "failing_files.h"
#include "file_layer_capabilities.h"
#include "folding_files.h"
#include "history_lock.h"
#include "small_disk.h"
#include "win32_seam.h"
#include "windows_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_UNDER_ASAN 1
#endif
#endif

using Kind = ScriptedDesktop::Kind;
using Call = quorvel::FileSystem::Call;
using Mode = quorvel::FileSystem::Mode;

namespace {

/// Files in the folder, sorted: what a command left behind.
QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

/// Another program writes `bytes` at `offset` into the file, without truncating it.
bool WriteFromOtherProgram(const QString &path, qint64 offset, const Bytes &bytes)
{
    QString hex;
    for (const std::uint8_t b : bytes)
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return QProcess::execute(QStringLiteral(QUORVEL_WRITE_AT), {path, QString::number(offset), hex}) == 0;
}

// A symbolic link at `link` to `target`. On Windows QFile::link makes a shell shortcut, which is a
// file of its own, so there it is a real symbolic link (needs developer mode or the privilege).
bool MakeLink(const QString &target, const QString &link)
{
#ifdef _WIN32
    return windows_files::SymbolicLink(target, link);
#else
    return QFile::link(target, link);
#endif
}

// An error the user can only call an input/output error: EIO, and ERROR_IO_DEVICE on Windows.
#ifdef _WIN32
constexpr int kIoError = 1117;
#else
constexpr int kIoError = EIO;
#endif

// Renames `from` over `to` in one step, as a program that puts a file in place does.
bool RenameOver(const QString &from, const QString &to)
{
    std::error_code failed;
    std::filesystem::rename(from.toStdWString(), to.toStdWString(), failed);
    return !failed;
}

bool MakeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

/// One line per file call: what and on which file, consecutive repeats folded, the random part
/// of a temporary name shown as "~" ("game.sav.copy.~tmp").
QStringList Calls(const std::vector<FailingFiles::Record> &records)
{
    static const char *const names[] = {
        "open",          "read",         "stat",       "write",      "reserve",      "sync",      "close",
        "rename",        "remove",       "truncate",   "adopt",      "statpath",     "finalpath", "list",
        "namelimit",     "mayreplace",   "statentry",  "makefolder", "renamenew",    "shown",     "holdfolder",
        "releasefolder", "removefolder", "syncfolder", "lockfolder", "unlockfolder", "renameover"};
    static const QRegularExpression temp(QStringLiteral("\\.[0-9a-z]{10}\\.tmp"));
    QStringList out;
    for (const FailingFiles::Record &r : records) {
        QString line = QString::fromLatin1(names[static_cast<int>(r.call)]);
        if (r.call == Call::kOpen)
            line += r.mode == Mode::kRead        ? QStringLiteral(" r")
                    : r.mode == Mode::kWrite     ? QStringLiteral(" w")
                    : r.mode == Mode::kReadWrite ? QStringLiteral(" rw")
                                                 : QStringLiteral(" new");
        // The folder calls act on the test's own folder, whose name is drawn at random.
        const bool ownFolder =
            (r.call == Call::kHoldFolder || r.call == Call::kReleaseFolder || r.call == Call::kSyncFolder) &&
            QString::fromStdString(r.file) != QStringLiteral("存档修改器备份");
        if (ownFolder)
            line += QStringLiteral(" <the save's folder>");
        else if (r.call != Call::kList && r.call != Call::kNameLimit)
            line += QLatin1Char(' ') +
                    QString::fromStdString(r.file).replace(temp, QStringLiteral(".~tmp"));
        if (out.isEmpty() || out.constLast() != line)
            out << line;
    }
    return out;
}

/// The history's copy of game.sav made at the tests' fixed second, 2026-12-22 11:09:02; `counter`
/// " (2)" and on for the later copies of that second.
QString CopyOfGame(const QString &counter = QString())
{
    return QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902") + counter + QStringLiteral(".sav");
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void hugeFileRefusedKeepsOpenFile();
    void refreshOfHugeFileKeepsImageAndEdits();
    void allocationFailureReportedAndFileKeptOpen();
    void allocationFailureOfSaveReported_data();
    void allocationFailureOfSaveReported();
    void outsideChangeAsksBeforeReplacing_data();
    void outsideChangeAsksBeforeReplacing();
    void secondWindowsSaveIsNotOverwrittenSilently();
    void fullDiskRefusesSaveBeforeWriting();
    void filesBesideTheHistorySurvive();
    void oldBackupLeftAlone();
    void nameTakenExactly_data();
    void nameTakenExactly();
    void nameThatIsNotExactRefused();
    void namesThatLeaveNoRoom_data();
    void namesThatLeaveNoRoom();
    void longPathOpensSavesAndBacksUp();
    void reservedFileRefusedHoweverReached_data();
    void reservedFileRefusedHoweverReached();
    void reservedFileJudgedWhereTheLinksLead_data();
    void reservedFileJudgedWhereTheLinksLead();
    void reservedFileUnderEveryWindowsName_data();
    void reservedFileUnderEveryWindowsName();
    void callsOfEachCommand_data();
    void callsOfEachCommand();
    void firstSaveFlushesTwoFilesAndTwoFolders();
    void everyFailingCall_data();
    void everyFailingCall();
    void reasonsInWords_data();
    void reasonsInWords();
    void briefLocksWaitedOut_data();
    void briefLocksWaitedOut();
};

void TestReliability::hugeFileRefusedKeepsOpenFile()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    QVERIFY(MakeSparse(e.path(QStringLiteral("huge.sav")), qint64(64) << 30));

    e.open(e.path(QStringLiteral("huge.sav")));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).kind, Kind::Warning);
    QCOMPARE(m.at(0).title, QStringLiteral("错误"));
    QCOMPARE(m.at(0).text, ReadFailed(QStringLiteral("huge.sav"),
                                      QStringLiteral("文件有 68719476736 字节，存档文件最多 268435456 字节")));
    // The file that was open stays open, with its edit.
    QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav"));
    QCOMPARE(e.form.T1->text(), QStringLiteral("5"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.image(), With(original, 276, {5, 0, 0, 0}));
}

void TestReliability::refreshOfHugeFileKeepsImageAndEdits()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T2, QStringLiteral("6"));
    // Just past the limit: 256 MiB and one byte.
    QFile file(e.path(QStringLiteral("game.sav")));
    QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(268435457));
    file.close();

    e.form.M_Ref->trigger();
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).text, ReadFailed(QStringLiteral("game.sav"),
                                      QStringLiteral("文件有 268435457 字节，存档文件最多 268435456 字节")));
    QCOMPARE(e.image(), With(original, 276 + 4, {6, 0, 0, 0}));
    QCOMPARE(e.form.T2->text(), QStringLiteral("6"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestReliability::allocationFailureReportedAndFileKeptOpen()
{
#if defined(_WIN32) || defined(QUORVEL_UNDER_ASAN)
    QSKIP("needs an address-space limit in a child process (POSIX, not under AddressSanitizer)");
#else
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    // 200 MiB is accepted as a size, but the child's address space has only 64 MiB to spare.
    QVERIFY(MakeSparse(e.path(QStringLiteral("big.sav")), qint64(200) << 20));
    const int result = InChild([&] {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit bound{limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &bound) != 0)
            return 3;
        e.desktop.calls.clear();
        e.open(e.path(QStringLiteral("big.sav")));
        const QList<ScriptedDesktop::Call> m = e.desktop.messages();
        const bool reported =
            m.size() == 1 && m.at(0).text == ReadFailed(QStringLiteral("big.sav"), QStringLiteral("内存不足"));
        const bool kept = e.form.Label4->text() == QStringLiteral("game.sav") && e.form.M_Files_Save->isEnabled() &&
                          e.image() == With(original, 276, {5, 0, 0, 0});
        return reported ? (kept ? 0 : 2) : 1;
    });
    QVERIFY2(result != -1, "the editor ended instead of reporting the allocation failure");
    QCOMPARE(result, 0);
#endif
}

void TestReliability::allocationFailureOfSaveReported_data()
{
    QTest::addColumn<int>("call"); // the call of the save that finds no memory
    QTest::newRow("the look at the file on disk") << int(Call::kRead);
    QTest::newRow("the history's copy") << int(Call::kMakeFolder);
}

// Memory that runs out during a save is reported as open reports it; the file stays as it was
// and the edits stay in the window.
void TestReliability::allocationFailureOfSaveReported()
{
    QFETCH(int, call);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.desktop.calls.clear();
    {
        FailingFiles files;
        files.before = [call](const FailingFiles::Record &r) {
            if (static_cast<int>(r.call) == call)
                throw std::bad_alloc();
        };
        e.save(true);
    }
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).text, SaveFailed(QStringLiteral("内存不足")));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QCOMPARE(e.image(), With(original, 276, {5, 0, 0, 0}));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestReliability::outsideChangeAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    for (const char *how : {"rewritten in place", "rewritten after a first save", "grown by the game",
                            "replaced by a link", "renamed over"})
        for (const bool answer : {false, true})
            QTest::addRow("%s, %s", how, answer ? "yes" : "no") << QString::fromLatin1(how) << answer;
}

void TestReliability::outsideChangeAsksBeforeReplacing()
{
    QFETCH(QString, how);
    QFETCH(bool, answer);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const QString game = e.path(QStringLiteral("game.sav"));
    QString target = game;   // the file the path leads to after the change
    Bytes before = original; // the file before the other program wrote
    bool savedBefore = false; // a save came first, whose copy the history keeps
    bool replaced = false;   // the path leads to another file now

    if (how == QStringLiteral("rewritten after a first save")) {
        Editor::retype(e.form.T1, QStringLiteral("5"));
        e.save(true);
        before = With(original, 276, {5, 0, 0, 0});
        QCOMPARE(e.onDisk(QStringLiteral("game.sav")), before);
        savedBefore = true;
    }
    Bytes outside = With(before, 924, {0x21, 0x22, 0x23, 0x24}); // the game changed player 2's cash
    if (how.startsWith(QStringLiteral("rewritten"))) {
        QVERIFY(WriteFromOtherProgram(game, 924, {0x21, 0x22, 0x23, 0x24}));
    } else if (how == QStringLiteral("grown by the game")) {
        // The game appended 40 bytes to the same file.
        outside = before;
        outside.insert(outside.end(), 40, 0x47);
        QVERIFY(WriteFromOtherProgram(game, 2868, Bytes(40, 0x47)));
    } else if (how == QStringLiteral("replaced by a link")) {
        // As `ln -s victim.cfg game.sav.new && mv game.sav.new game.sav` would leave it.
        replaced = true;
        outside = Bytes(4000, 0x5A);
        target = e.write(QStringLiteral("victim.cfg"), outside);
        if (!MakeLink(QStringLiteral("victim.cfg"), e.path(QStringLiteral("game.sav.new"))))
            QSKIP("no symbolic link can be made here (Windows without developer mode, or Wine 8)");
        QVERIFY(QFile::remove(game));
        QVERIFY(QFile::rename(e.path(QStringLiteral("game.sav.new")), game));
    } else {
        replaced = true;
        e.write(QStringLiteral("other.sav"), outside);
        QVERIFY(QFile::remove(game));
        QVERIFY(QFile::rename(e.path(QStringLiteral("other.sav")), game));
    }
    QCOMPARE(fixture::ReadFile(target.toStdString()), outside);

    Editor::retype(e.form.T1, QStringLiteral("7"));
    const Bytes edited = e.image();
    QCOMPARE(edited, With(original, 276, {7, 0, 0, 0}));
    e.desktop.calls.clear();
    e.desktop.answers.append(true); // the confirmation
    e.save(answer);                 // the question about the outside change
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(0).text, QStringLiteral("确定要保存所作的修改吗？"));
    QCOMPARE(m.at(1).kind, Kind::Question);
    QCOMPARE(m.at(1).title, QStringLiteral("选择"));
    QCOMPARE(m.at(1).text, replaced ? kReplaced : kChanged);
    QVERIFY(m.at(1).defaultNo);

    // The copy of the first save's content, if there was one; this save's own comes after it.
    const QString history = e.path(QStringLiteral("存档修改器备份"));
    const QString copy = CopyOfGame(savedBefore ? QStringLiteral(" (2)") : QString());
    if (!answer) {
        QCOMPARE(fixture::ReadFile(target.toStdString()), outside);
        QCOMPARE(Listing(history), savedBefore ? (QStringList{QStringLiteral("game.sav 2026-12-22 110902.sav"),
                                                              QStringLiteral("game.sav.txt")} +
                                                  kLockFile)
                                               : QStringList{});
        QVERIFY(e.form.M_Files_Save->isEnabled());
        QCOMPARE(e.image(), edited);
        return;
    }
    // Yes: the file at the path holds exactly the editor's content, whatever length the other
    // program left, and the history's copy what the path showed before. A link's target is never
    // written: the link itself gives way to an ordinary file.
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), edited);
    QVERIFY(!QFileInfo(game).isSymLink());
    QCOMPARE(fixture::ReadFile(target.toStdString()), target == game ? edited : outside);
    QCOMPARE(e.onDisk(copy), outside);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    QCOMPARE(Listing(e.dir.path()), target == game
                                        ? QStringList{QStringLiteral("game.sav")}
                                        : (QStringList{QStringLiteral("game.sav"), QStringLiteral("victim.cfg")}));

    // What the editor wrote is now the known file: the next save asks only the confirmation.
    Editor::retype(e.form.T1, QStringLiteral("8"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {8, 0, 0, 0}));
    QCOMPARE(fixture::ReadFile(target.toStdString()), target == game ? With(original, 276, {8, 0, 0, 0}) : outside);
    QCOMPARE(e.onDisk(copy), outside);
}

void TestReliability::secondWindowsSaveIsNotOverwrittenSilently()
{
    Editor a;
    const Bytes original = a.openFixture(fixture::Typical(2));
    ScriptedDesktop desktopB;
    Form1 b(desktopB);
    desktopB.files.append(a.path(QStringLiteral("game.sav")));
    b.M_Files_Open->trigger();
    QCOMPARE(b.Label4->text(), QStringLiteral("game.sav"));

    Editor::retype(b.T2, QStringLiteral("9"));
    desktopB.answers.append(true);
    b.M_Files_Save->trigger();
    const Bytes fromB = With(original, 276 + 4, {9, 0, 0, 0});
    QCOMPARE(a.onDisk(QStringLiteral("game.sav")), fromB);

    Editor::retype(a.form.T1, QStringLiteral("7"));
    a.desktop.answers.append(true);
    a.save(false);
    QCOMPARE(a.desktop.messages().size(), 2);
    QCOMPARE(a.desktop.messages().at(1).text, kChanged);
    QCOMPARE(a.onDisk(QStringLiteral("game.sav")), fromB);

    a.desktop.answers.append(true);
    a.save(true);
    QCOMPARE(a.onDisk(QStringLiteral("game.sav")), With(original, 276, {7, 0, 0, 0}));
    // The second window's save kept the original; this one what the second window wrote.
    QCOMPARE(a.onDisk(CopyOfGame()), original);
    QCOMPARE(a.onDisk(CopyOfGame(QStringLiteral(" (2)"))), fromB);
}

void TestReliability::fullDiskRefusesSaveBeforeWriting()
{
#ifdef _WIN32
    QSKIP("mounts a small tmpfs (Linux)");
#else
    Editor e;
    const QString mount = e.path(QStringLiteral("small"));
    const SmallDisk disk(mount);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here (needs root)");

    const QString game = mount + QStringLiteral("/game.sav");
    fixture::Save save = fixture::Typical(4);
    save.length = 20480;
    const Bytes original = fixture::Build(save);
    fixture::WriteFile(game.toStdString(), original);
    e.open(game);

    // The file shrank outside the editor and the disk filled up: writing the image now needs
    // blocks that the disk does not have.
    QVERIFY(QFile(game).resize(0));
    QVERIFY(disk.Fill());

    Editor::retype(e.form.T1, QStringLiteral("6"));
    const Bytes edited = e.image();
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 3);
    QCOMPARE(m.at(1).text.left(10), kChanged.left(10));
    QCOMPARE(m.at(2).kind, Kind::Warning);
    // The history is the first to need room on the disk, for its record.
    QCOMPARE(m.at(2).text, HistoryFailed(QStringLiteral("磁盘空间不足")));
    QCOMPARE(QFileInfo(game).size(), 0);
    QVERIFY(quorvel::History(game.toStdString()).Copies().empty());
    // The refused save leaves nothing behind: not even the empty history folder it made.
    QCOMPARE(QDir(mount).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("filler"), QStringLiteral("game.sav")}));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.image(), edited);

    // With room again the same save goes through; the change was not kept anywhere yet, so it is
    // asked about once more.
    QVERIFY(QFile::remove(mount + QStringLiteral("/filler")));
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 2);
    // The history's copy is the file as it was on disk: empty.
    const std::vector<quorvel::History::Copy> copies = quorvel::History(game.toStdString()).Copies();
    QCOMPARE(copies.size(), std::size_t(1));
    QCOMPARE(copies.at(0).size, 0);
    QCOMPARE(QFileInfo(mount + QStringLiteral("/存档修改器备份/") + QString::fromStdString(copies.at(0).name.string()))
                 .size(),
             0);
    QCOMPARE(fixture::ReadFile(game.toStdString()), edited);
    QCOMPARE(Listing(mount), (QStringList{QStringLiteral("game.sav")}));
    QVERIFY(!e.form.M_Files_Save->isEnabled());
#endif
}

void TestReliability::filesBesideTheHistorySurvive()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    // Names the save and the history might have used for temporary files of their own.
    const Bytes mine(30, 0x6D);
    const QStringList beside{QStringLiteral("game.sav.new.tmp"), QStringLiteral("game.sav.tmp")};
    const QStringList inHistory{QStringLiteral("game.sav.copy.tmp"), QStringLiteral("game.sav.txt.tmp")};
    QVERIFY(QDir().mkdir(e.path(QStringLiteral("存档修改器备份"))));
    for (const QString &name : beside)
        e.write(name, mine);
    for (const QString &name : inHistory)
        e.write(QStringLiteral("存档修改器备份/") + name, mine);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(e.onDisk(CopyOfGame()), original);
    for (const QString &name : beside)
        QCOMPARE(e.onDisk(name), mine);
    for (const QString &name : inHistory)
        QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/") + name), mine);
    QCOMPARE(Listing(e.dir.path()), (QStringList{QStringLiteral("game.sav"), QStringLiteral("game.sav.new.tmp"),
                                                 QStringLiteral("game.sav.tmp")}));
    QCOMPARE(Listing(e.path(QStringLiteral("存档修改器备份"))),
             (QStringList{QStringLiteral("game.sav 2026-12-22 110902.sav"), QStringLiteral("game.sav.copy.tmp"),
                          QStringLiteral("game.sav.txt"), QStringLiteral("game.sav.txt.tmp")} +
              kLockFile));
}

// A "game.sav.bak" beside the save (a copy the player made, or one an earlier version of the
// editor left) is never read, written or removed: not by a first save, nor by a save over an
// outside change, the two moments that once replaced it.
void TestReliability::oldBackupLeftAlone()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const Bytes old(700, 0x6F);
    const QString bak = e.write(QStringLiteral("game.sav.bak"), old);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1715000000, Qt::UTC);
    {
        QFile file(bak);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    FailingFiles files;
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QVERIFY(WriteFromOtherProgram(e.path(QStringLiteral("game.sav")), 924, {0x21, 0x22, 0x23, 0x24}));
    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 2);
    QCOMPARE(e.desktop.messages().at(1).text, kChanged);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {6, 0, 0, 0}));

    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), old);
    QCOMPARE(QFileInfo(bak).lastModified(), when);
    for (const FailingFiles::Record &r : files.records)
        QVERIFY2(r.file.find("game.sav.bak") == std::string::npos, r.file.c_str());
}

void TestReliability::nameTakenExactly_data()
{
    // The dialog's answer is before + the full path of name + after.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("written"); // the file the save must write
#ifndef _WIN32
    // Windows drops a trailing space from a name, so there "x.sav " and "x.sav" are one file.
    QTest::newRow("trailing space, both names exist") << ""
                                                      << "x.sav "
                                                      << ""
                                                      << "x.sav ";
    QTest::newRow("no trailing space, both names exist") << ""
                                                         << "x.sav"
                                                         << ""
                                                         << "x.sav";
#endif
    QTest::newRow("spaces around a path that exists only without them") << " "
                                                                        << "y.sav"
                                                                        << "  "
                                                                        << "y.sav";
    QTest::newRow("trailing space on a name that exists only without it") << ""
                                                                          << "y.sav"
                                                                          << " "
                                                                          << "y.sav";
}

void TestReliability::nameTakenExactly()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, after);
    QFETCH(QString, written);
    Editor e;
    const Bytes bytes = fixture::Build(fixture::Typical(1));
    for (const char *file : {"x.sav ", "x.sav", "y.sav"})
        e.write(QString::fromLatin1(file), bytes);
    e.open(before + e.path(name) + after);
    QVERIFY(e.desktop.messages().isEmpty());
    QCOMPARE(e.form.Label4->text(), written);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    for (const char *file : {"x.sav ", "x.sav", "y.sav"}) {
        const QString n = QString::fromLatin1(file);
        QCOMPARE(e.onDisk(n), n == written ? With(bytes, 276, {5, 0, 0, 0}) : bytes);
    }
}

void TestReliability::nameThatIsNotExactRefused()
{
#ifdef _WIN32
    QSKIP("Windows names are UTF-16 and always represented exactly");
#else
    Editor e;
    const Bytes bytes = fixture::Build(fixture::Typical(1));
    // A name with the bytes FF FE, which are no UTF-8, and a file whose name is two U+FFFD.
    const QByteArray folder = QFile::encodeName(e.dir.path());
    fixture::WriteFile((folder + "/\xff\xfe.sav").toStdString(), bytes);
    e.write(QStringLiteral("\uFFFD\uFFFD.sav"), bytes);
    const QString chosen = QFile::decodeName(folder + "/\xff\xfe.sav");

    e.open(chosen);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).title, QStringLiteral("错误"));
    QCOMPARE(m.at(0).text, QStringLiteral("“\uFFFD\uFFFD.sav”的文件名中有无法准确识别的字符，无法打开。"
                                          "请把文件改成只含普通字符的名字后重试。"));
    QVERIFY(e.form.currentPath().isEmpty());
    QVERIFY(!e.form.M_Ref->isEnabled());
    QVERIFY(!e.form.image().HasData());
#endif
}

void TestReliability::namesThatLeaveNoRoom_data()
{
    // The length of the save's name; the file systems here allow names of up to 255 bytes (255
    // UTF-16 units on Windows).
    QTest::addColumn<int>("length");
    QTest::newRow("227, the longest whose copies in the history keep it whole") << 227;
    QTest::newRow("228") << 228;
    QTest::newRow("236") << 236;
    QTest::newRow("237") << 237;
    QTest::newRow("255, the longest name") << 255;
}

// The names the editor makes from the save's (its temporary files, the history's copies) are
// shortened to fit, so a save of any name the file system takes goes through, keeps its copy in
// the history, and leaves nothing beside it.
void TestReliability::namesThatLeaveNoRoom()
{
    QFETCH(int, length);
    // (On Windows the path of such a name is beyond 260 characters, which the file layer reaches.)
    Editor e;
    const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".sav");
    const Bytes original = e.openFixture(fixture::Typical(2), name);
    QCOMPARE(e.form.Label4->text(), name);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.onDisk(name), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(Listing(e.dir.path()), QStringList{name});
    const QStringList copies =
        QDir(e.path(QStringLiteral("存档修改器备份"))).entryList({QStringLiteral("*.sav")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    const QString copy = copies.first();
    QVERIFY2(copy.size() <= 255, qPrintable(copy));
    if (length <= 227)
        QCOMPARE(copy, name + QStringLiteral(" 2026-12-22 110902.sav"));
    else
        QVERIFY2(copy.startsWith(QString(200, QLatin1Char('n'))) &&
                     copy.endsWith(QStringLiteral(" 2026-12-22 110902.sav")),
                 qPrintable(copy));
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/") + copy), original);
}

// A save about 300 characters deep, below folders with Chinese names, opens, saves and keeps its
// copy in the history. Wine does not enforce the 260-character limit of the plain Win32 calls, so on Windows every
// path of that length is also seen to reach the system in the \\?\ form, which has no limit.
void TestReliability::longPathOpensSavesAndBacksUp()
{
    Editor e;
    const QString folder = e.dir.path() + QStringLiteral("/存档的第一层文件夹-abcdefghijklmnopqrstuvwxyz0123456789").repeated(6);
    QVERIFY(QDir().mkpath(folder));
    const QString game = folder + QStringLiteral("/第一局.sav");
    QVERIFY2(game.size() > 290, qPrintable(QString::number(game.size())));
    const Bytes original = fixture::Build(fixture::Typical(2));
    {
        QFile out(game);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(original.data()), qint64(original.size()));
    }
    const auto read = [](const QString &path) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return Bytes{};
        const QByteArray all = in.readAll();
        return Bytes(all.begin(), all.end());
    };
#ifdef _WIN32
    win32_seam::Seam seam;
#endif
    e.open(game);
    QVERIFY(e.desktop.messages().isEmpty());
    QCOMPARE(e.form.Label4->text(), QStringLiteral("第一局.sav"));
    QCOMPARE(e.image(), original);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1); // the confirmation only
    QCOMPARE(read(game), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(read(folder + QStringLiteral("/存档修改器备份/第一局.sav 2026-12-22 110902.sav")), original);
    QCOMPARE(Listing(folder), QStringList{QStringLiteral("第一局.sav")});
#ifdef _WIN32
    QVERIFY(!seam.paths.empty());
    for (const std::wstring &path : seam.paths)
        QVERIFY2(path.size() < 248 || path.rfind(L"\\\\?\\", 0) == 0, qPrintable(QString::fromStdWString(path)));
#endif
}

void TestReliability::reservedFileRefusedHoweverReached_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("command");
    QTest::newRow("symbolic link, open") << "symbolic link" << "open";
    QTest::newRow("hard link, open") << "hard link" << "open";
    QTest::newRow("other spelling on a case-insensitive file system, open") << "other spelling" << "open";
    QTest::newRow("stored as Record_10.sav on a case-insensitive file system, open") << "stored other case"
                                                                                     << "open";
    for (const char *command : {"save", "refresh"}) {
        QTest::addRow("symbolic link swapped in, %s", command) << "symbolic link" << command;
        QTest::addRow("hard link renamed over, %s", command) << "hard link" << command;
    }
}

// The game's record_10.sav is judged by what the path leads to at the moment of each command, not
// only by the name typed; nothing is ever written to it.
void TestReliability::reservedFileRefusedHoweverReached()
{
    QFETCH(QString, how);
    QFETCH(QString, command);
    Editor e;
    const Bytes reserved = fixture::Build(fixture::Typical(3));
    const QString stored = how == QStringLiteral("stored other case") ? QStringLiteral("Record_10.sav")
                                                                       : QStringLiteral("record_10.sav");
    e.write(stored, reserved);
    std::optional<FoldingFiles> folding;
#ifndef _WIN32
    // Windows finds names whatever their case; here a test layer does what such a file system does.
    if (how == QStringLiteral("other spelling") || how == QStringLiteral("stored other case"))
        folding.emplace();
#endif
    // Puts a link to the reserved file at `name` (in one step, as a rename).
    auto link = [&](const QString &name) {
        const QString temp = e.path(name + QStringLiteral(".new"));
        if (how == QStringLiteral("symbolic link")) {
            if (!MakeLink(QStringLiteral("record_10.sav"), temp))
                return false;
        } else {
            std::error_code failed;
            std::filesystem::create_hard_link(e.path(QStringLiteral("record_10.sav")).toStdWString(),
                                              temp.toStdWString(), failed);
            if (failed)
                return false;
        }
        return RenameOver(temp, e.path(name));
    };

    const QString kRefused = QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。");
    if (command == QStringLiteral("open")) {
        QString chosen = e.path(QStringLiteral("RECORD_10.SAV"));
        if (how == QStringLiteral("stored other case"))
            chosen = e.path(QStringLiteral("Record_10.sav"));
        else if (how != QStringLiteral("other spelling")) {
            if (!link(QStringLiteral("mine.sav")))
                QSKIP("no link can be made here (Windows without developer mode, or Wine 8)");
            chosen = e.path(QStringLiteral("mine.sav"));
        }
        e.open(chosen);
        QCOMPARE(e.desktop.messages().size(), 1);
        QCOMPARE(e.desktop.messages().at(0).text, kRefused);
        QVERIFY(e.form.currentPath().isEmpty());
        QVERIFY(!e.form.image().HasData());
    } else {
        const Bytes mine = fixture::Build(fixture::Typical(1));
        e.open(e.write(QStringLiteral("mine.sav"), mine));
        Editor::retype(e.form.T1, QStringLiteral("5"));
        if (!link(QStringLiteral("mine.sav")))
            QSKIP("no link can be made here (Windows without developer mode, or Wine 8)");
        e.desktop.calls.clear();
        if (command == QStringLiteral("save"))
            e.save(true);
        else
            e.form.M_Ref->trigger();
        const QList<ScriptedDesktop::Call> m = e.desktop.messages();
        // Save asks its confirmation first; then, as refresh, refuses without another question.
        QCOMPARE(m.size(), command == QStringLiteral("save") ? 2 : 1);
        QCOMPARE(m.last().kind, Kind::Warning);
        QCOMPARE(m.last().text, kRefused);
        QCOMPARE(e.form.T1->text(), QStringLiteral("5"));
        QVERIFY(e.form.M_Files_Save->isEnabled());
        QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份"))));
    }
    QCOMPARE(e.onDisk(stored), reserved);
}

void TestReliability::reservedFileJudgedWhereTheLinksLead_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a link to a hard link of another folder's record_10.sav") << "hard link elsewhere";
    QTest::newRow("the folder's record_10.sav is a link to the file opened") << "reserved name is a link";
    QTest::newRow("a link into a folder whose path is 300 bytes long") << "long final path";
}

// Which file is the reserved one is decided where the links lead: in the folder of the file at the
// end of them too, through a record_10.sav that is itself a link, and on a final path of any
// length.
void TestReliability::reservedFileJudgedWhereTheLinksLead()
{
    QFETCH(QString, how);
    if (!capabilities::kFinalPath && how != QStringLiteral("reserved name is a link"))
        QSKIP("this build cannot tell where an open file's links lead (QUORVEL_HAVE_PROC_SELF_FD and "
              "QUORVEL_HAVE_F_GETPATH are 0)");
    Editor e;
    const Bytes reserved = fixture::Build(fixture::Typical(3));
    QString opened;
    bool made = true;
    if (how == QStringLiteral("hard link elsewhere")) {
        // game/record_10.sav, game/alias.sav its hard link, and mine/mine.sav a link to alias.sav.
        QVERIFY(QDir().mkpath(e.path(QStringLiteral("game"))) && QDir().mkpath(e.path(QStringLiteral("mine"))));
        e.write(QStringLiteral("game/record_10.sav"), reserved);
        std::error_code failed;
        std::filesystem::create_hard_link(e.path(QStringLiteral("game/record_10.sav")).toStdWString(),
                                          e.path(QStringLiteral("game/alias.sav")).toStdWString(), failed);
        made = !failed && MakeLink(e.path(QStringLiteral("game/alias.sav")), e.path(QStringLiteral("mine/mine.sav")));
        opened = e.path(QStringLiteral("mine/mine.sav"));
    } else if (how == QStringLiteral("reserved name is a link")) {
        e.write(QStringLiteral("real.sav"), reserved);
        made = MakeLink(QStringLiteral("real.sav"), e.path(QStringLiteral("record_10.sav")));
        opened = e.path(QStringLiteral("real.sav"));
    } else {
        QString deep = QStringLiteral("deep");
        while (e.path(deep).toUtf8().size() < 300)
            deep += QStringLiteral("/") + QString(40, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(e.path(deep)));
        e.write(deep + QStringLiteral("/record_10.sav"), reserved);
        made = MakeLink(e.path(deep + QStringLiteral("/record_10.sav")), e.path(QStringLiteral("mine.sav")));
        opened = e.path(QStringLiteral("mine.sav"));
    }
    if (!made)
        QSKIP("no link can be made here (Windows without developer mode, or Wine 8)");
    e.open(opened);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().at(0).text, QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。"));
    QVERIFY(e.form.currentPath().isEmpty());
    QVERIFY(!e.form.image().HasData());
}

void TestReliability::reservedFileUnderEveryWindowsName_data()
{
    // open: the name chosen for the file stored as `stored` (or for a hard link to it, "my saved
    // game.sav"); "<alias>" is the 8.3 alias Windows gives the name. refresh and save: the name
    // the editor opened "my saved game.sav" by, before a hard link to the reserved file was
    // renamed over it.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    for (const char *chosen : {"RECORD_10.SAV", "Record_10.sav", "record_10.sav.", "record_10.sav . .", "record_10.sav ",
                               "<alias>", "record_10.sav::$DATA", "RECORD_10.SAV::$data"})
        QTest::addRow("open %s", chosen) << "open" << "record_10.sav" << chosen;
    QTest::newRow("open, stored as Record_10.sav, by its alias") << "open" << "Record_10.sav" << "<alias>";
    QTest::newRow("open, stored as Record_10.sav, as RECORD_10.SAV") << "open" << "Record_10.sav"
                                                                    << "RECORD_10.SAV";
    QTest::newRow("open a hard link by its alias") << "open" << "record_10.sav" << "<link alias>";
    QTest::newRow("open a hard link as MY SAVED GAME.SAV::$DATA") << "open" << "record_10.sav"
                                                                  << "MY SAVED GAME.SAV::$DATA";
    for (const char *command : {"refresh", "save"})
        for (const char *chosen : {"MY SAVED GAME.SAV", "my saved game.sav.", "<link alias>",
                                   "my saved game.sav::$DATA"})
            QTest::addRow("%s, opened as %s", command, chosen) << command << "record_10.sav" << chosen;
}

// Windows finds a file whatever the case of the name typed, gives long names 8.3 aliases, drops
// trailing dots and spaces, and reads "name::$DATA" as the file itself: every such spelling of
// the game's record_10.sav, and of a hard link to it, is refused at open, and at refresh and
// save by what the path leads to then. (Wine does not know "::$DATA", error 2; the seam gives
// the name as Windows does.)
void TestReliability::reservedFileUnderEveryWindowsName()
{
#ifndef _WIN32
    QSKIP("names as Windows finds them");
#else
    QFETCH(QString, command);
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    Editor e;
    const Bytes reserved = fixture::Build(fixture::Typical(3));
    const Bytes mine = fixture::Build(fixture::Typical(1));
    e.write(stored, reserved);
    const QString link = e.path(QStringLiteral("my saved game.sav"));
    // Puts a hard link to the reserved file at "my saved game.sav", in one step as a rename.
    const auto linkReserved = [&] {
        std::error_code failed;
        std::filesystem::create_hard_link(e.path(stored).toStdWString(), (link + QStringLiteral(".new")).toStdWString(),
                                          failed);
        return !failed && RenameOver(link + QStringLiteral(".new"), link);
    };
    if (command == QStringLiteral("open")) {
        if (chosen.contains(QStringLiteral("link")) || chosen.startsWith(QStringLiteral("MY SAVED")))
            QVERIFY(linkReserved());
    } else {
        e.write(QStringLiteral("my saved game.sav"), mine);
    }
    const QString alias = windows_files::ShortName(chosen == QStringLiteral("<alias>") ? e.path(stored) : link);
    if (chosen.contains(QStringLiteral("alias"))) {
        QVERIFY2(!alias.isEmpty() && alias != QFileInfo(link).fileName() && alias.toUpper() != stored.toUpper(),
                 qPrintable(alias));
        chosen = alias;
    }
    win32_seam::Seam seam;
    seam.redirect = [](const std::wstring &path) {
        const std::wstring data = L"::$DATA";
        if (path.size() > data.size() &&
            QString::fromStdWString(path.substr(path.size() - data.size())).compare(QStringLiteral("::$DATA"),
                                                                                   Qt::CaseInsensitive) == 0)
            return path.substr(0, path.size() - data.size());
        return path;
    };

    const QString kRefused = QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。");
    if (command == QStringLiteral("open")) {
        e.open(e.path(chosen));
        QCOMPARE(e.desktop.messages().size(), 1);
        QCOMPARE(e.desktop.messages().at(0).text, kRefused);
        QVERIFY(e.form.currentPath().isEmpty());
        QVERIFY(!e.form.image().HasData());
    } else {
        e.open(e.path(chosen));
        QVERIFY(e.desktop.messages().isEmpty());
        QCOMPARE(e.image(), mine);
        Editor::retype(e.form.T1, QStringLiteral("5"));
        QVERIFY(linkReserved());
        e.desktop.calls.clear();
        if (command == QStringLiteral("save"))
            e.save(true);
        else
            e.form.M_Ref->trigger();
        const QList<ScriptedDesktop::Call> m = e.desktop.messages();
        QCOMPARE(m.size(), command == QStringLiteral("save") ? 2 : 1);
        QCOMPARE(m.last().kind, Kind::Warning);
        QCOMPARE(m.last().text, kRefused);
        QCOMPARE(e.form.T1->text(), QStringLiteral("5"));
        QVERIFY(e.form.M_Files_Save->isEnabled());
    }
    QCOMPARE(e.onDisk(stored), reserved);
    QCOMPARE(Listing(e.dir.path()), command == QStringLiteral("open") && !QFileInfo::exists(link)
                                        ? QStringList{stored}
                                        : (QStringList{QStringLiteral("my saved game.sav"), stored}));
#endif
}

void TestReliability::callsOfEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("calls");
    // Ask whether the file exists, open it, take its state, judge it against the reserved file (the name at the end of
    // its links, and the identity of its folder's record_10.sav), then read it.
    const QStringList load{"shown game.sav",         "open r game.sav", "stat game.sav", "finalpath game.sav",
                           "statpath record_10.sav", "read game.sav",   "close game.sav"};
    const QStringList store{"open w game.sav", "stat game.sav", "reserve game.sav", "write game.sav",
                            "sync game.sav",   "stat game.sav", "close game.sav"};
    // The check against the file on disk (a load without keeping the bytes); the save's folder
    // held for the whole save, its name limit, the look for leftover temporaries of an earlier
    // save beside the save (before this save makes any of its own); the copy in the history (its
    // folder made and held, checked and locked, its leftovers looked for, its record looked at,
    // the copy written under a temporary name and flushed, listed as pending in a new record that
    // takes its name only where none is, and is held open, given its name, its change time then
    // looked at, and listed by a line added to the record, which is read back first through the
    // handle that adds to it; nothing of the record flushed), the history folder flushed, so that
    // the copy's name is on the disk, the lock ended, and the save's folder, through its hold,
    // flushed, so that the history folder's own name is; then the write in place, flushed. Nothing else is
    // made.
    const QStringList history{"statentry 存档修改器备份",
                              "makefolder 存档修改器备份",
                              "holdfolder 存档修改器备份",
                              "stat 存档修改器备份",
                              "lockfolder 存档修改器备份",
                              "list",
                              "statentry game.sav.txt",
                              "open r game.sav",
                              "stat game.sav",
                              "open new game.sav.copy.~tmp",
                              "reserve game.sav.copy.~tmp",
                              "read game.sav",
                              "write game.sav.copy.~tmp",
                              "read game.sav",
                              "close game.sav",
                              "sync game.sav.copy.~tmp",
                              "stat game.sav.copy.~tmp",
                              "close game.sav.copy.~tmp",
                              "open new game.sav.txt.~tmp",
                              "write game.sav.txt.~tmp",
                              "stat game.sav.txt.~tmp",
                              "close game.sav.txt.~tmp",
                              "renamenew game.sav.txt.~tmp -> game.sav.txt",
                              "open r game.sav.txt",
                              "stat game.sav.txt",
                              "renamenew game.sav.copy.~tmp -> game.sav 2026-12-22 110902.sav",
                              "statentry game.sav 2026-12-22 110902.sav",
                              "statentry game.sav.txt",
                              "open rw game.sav.txt",
                              "stat game.sav.txt",
                              "read game.sav.txt",
                              "close game.sav.txt",
                              "stat game.sav.txt",
                              "write game.sav.txt",
                              "close game.sav.txt",
                              "syncfolder 存档修改器备份",
                              "unlockfolder 存档修改器备份",
                              "releasefolder 存档修改器备份",
                              "syncfolder <the save's folder>"};
    const QStringList begin{"holdfolder <the save's folder>", "namelimit", "list"};
    const QStringList end{"releasefolder <the save's folder>"};
    QTest::newRow("open") << "open" << load;
    QTest::newRow("refresh") << "refresh" << load;
    QTest::newRow("first save") << "first save" << load + begin + history + store + end;
    // A later save keeps the content of the first one in the history too: the record is read
    // (no copy of it has this content; the record's own file is the entry looked at), and the new
    // copy, made in the same second as the first, takes the next counter at once. The record is
    // added to, not replaced: opened once for reading and writing, and once it is as long as it
    // was read, the pending line is written at its end before the rename, the copy's line after;
    // the history folder, whose name is on the disk since the first save, is flushed alone.
    const QStringList laterHistory{"statentry 存档修改器备份",
                                   "holdfolder 存档修改器备份",
                                   "stat 存档修改器备份",
                                   "lockfolder 存档修改器备份",
                                   "list",
                                   "statentry game.sav.txt",
                                   "open rw game.sav.txt",
                                   "stat game.sav.txt",
                                   "read game.sav.txt",
                                   "open r game.sav",
                                   "stat game.sav",
                                   "open new game.sav.copy.~tmp",
                                   "reserve game.sav.copy.~tmp",
                                   "read game.sav",
                                   "write game.sav.copy.~tmp",
                                   "read game.sav",
                                   "close game.sav",
                                   "sync game.sav.copy.~tmp",
                                   "stat game.sav.copy.~tmp",
                                   "close game.sav.copy.~tmp",
                                   "stat game.sav.txt",
                                   "write game.sav.txt",
                                   "renamenew game.sav.copy.~tmp -> game.sav 2026-12-22 110902 (2).sav",
                                   "statentry game.sav 2026-12-22 110902 (2).sav",
                                   "stat game.sav.txt",
                                   "write game.sav.txt",
                                   "close game.sav.txt",
                                   "syncfolder 存档修改器备份",
                                   "unlockfolder 存档修改器备份",
                                   "releasefolder 存档修改器备份"};
    QTest::newRow("later save") << "later save" << load + begin + laterHistory + store + end;
}

void TestReliability::callsOfEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QStringList, calls);
    // Every copy is made at 2026-12-22 11:09:02.
    quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 11, 9, 2}; });
    const auto clock = qScopeGuard([] { quorvel::SetHistoryClock({}); });
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.write(QStringLiteral("game.sav"), original);
    std::unique_ptr<FailingFiles> files;
    if (command == QStringLiteral("open"))
        files = std::make_unique<FailingFiles>();
    e.open(game);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    if (command == QStringLiteral("later save")) {
        e.save(true);
        Editor::retype(e.form.T1, QStringLiteral("6"));
    }
    if (!files)
        files = std::make_unique<FailingFiles>();
    if (command == QStringLiteral("refresh"))
        e.form.M_Ref->trigger();
    else if (command.endsWith(QStringLiteral("save")))
        e.save(true);
    QCOMPARE(Calls(files->records), calls);
}

// A first save flushes two files and two folders, each a device flush: the history's copy of what
// it overwrites, the history folder (the copy's name), the save's folder (the history folder's
// name), then the save itself. Nothing else waits for the disk.
void TestReliability::firstSaveFlushesTwoFilesAndTwoFolders()
{
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    FailingFiles files;
    e.save(true);
    std::vector<FailingFiles::Record> syncs;
    for (const FailingFiles::Record &r : files.records)
        if (r.call == Call::kSync || r.call == Call::kSyncFolder)
            syncs.push_back(r);
    QCOMPARE(syncs.size(), std::size_t(4));
    QCOMPARE(syncs.at(0).call, Call::kSync);
    QCOMPARE(QString::fromStdU16String(syncs.at(0).path.parent_path().filename().u16string()),
             QStringLiteral("存档修改器备份"));
    QVERIFY2(QString::fromStdString(syncs.at(0).file).startsWith(QStringLiteral("game.sav.copy.")),
             syncs.at(0).file.c_str());
    QCOMPARE(syncs.at(1).call, Call::kSyncFolder);
    auto folder = [&](int k) {
        return QDir::fromNativeSeparators(QString::fromStdU16String(syncs.at(k).path.u16string()));
    };
    QCOMPARE(folder(1), e.path(QStringLiteral("存档修改器备份")));
    QCOMPARE(syncs.at(2).call, Call::kSyncFolder);
    QCOMPARE(folder(2), e.dir.path());
    QCOMPARE(syncs.at(3).call, Call::kSync);
    QCOMPARE(syncs.at(3).file, std::string("game.sav"));
    QCOMPARE(syncs.at(3).mode, Mode::kWrite);
}

void TestReliability::everyFailingCall_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"open", "refresh", "first save", "later save"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

// Each file call of the command fails once, in turn (an input/output error). Whatever fails, the
// file is as it was or the message names the history's copy it can be restored from, the edits
// stay, no file but the save is left beside it and no temporary in the history.
void TestReliability::everyFailingCall()
{
    QFETCH(QString, command);
    const QString io = QStringLiteral("输入输出错误");
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes firstSaved = With(original, 276, {5, 0, 0, 0});

    // Runs the command with call `index` failing (-1: none); gives the calls it made.
    struct Run {
        std::unique_ptr<Editor> e = std::make_unique<Editor>();
        Bytes image;
        std::vector<FailingFiles::Record> records;
    };
    auto run = [&](int index) {
        Run r;
        Editor &e = *r.e;
        const QString game = e.write(QStringLiteral("game.sav"), original);
        if (command != QStringLiteral("open")) {
            e.open(game);
            Editor::retype(e.form.T1, QStringLiteral("5"));
        }
        if (command == QStringLiteral("later save")) {
            e.save(true);
            Editor::retype(e.form.T1, QStringLiteral("6"));
        }
        r.image = e.image();
        e.desktop.calls.clear();
        FailingFiles files;
        if (index >= 0)
            files.FailCall(index, kIoError);
        if (command == QStringLiteral("open"))
            e.open(game);
        else if (command == QStringLiteral("refresh"))
            e.form.M_Ref->trigger();
        else
            e.save(true);
        r.records = files.records;
        return r;
    };

    // The calls of a run without failure mark where the history's copy, the write in place and its
    // first written byte begin.
    const std::vector<FailingFiles::Record> all = run(-1).records;
    auto find = [&](Call call, Mode mode, int nth) {
        for (int k = 0; k < static_cast<int>(all.size()); ++k)
            if (all[k].call == call && all[k].mode == mode && all[k].file == "game.sav" && --nth == 0)
                return k;
        return static_cast<int>(all.size());
    };
    const int storeStart = find(Call::kOpen, Mode::kWrite, 1);
    int historyStart = static_cast<int>(all.size());
    for (int k = static_cast<int>(all.size()) - 1; k >= 0; --k)
        if (all[k].call == Call::kStatEntry && all[k].file == "存档修改器备份")
            historyStart = k;
    const int firstWrite = find(Call::kWrite, Mode::kWrite, 1);
    QVERIFY(!all.empty());

    for (int index = 0; index < static_cast<int>(all.size()); ++index) {
        Run r = run(index);
        Editor &e = *r.e;
        const QString at = QStringLiteral("call %1 (%2)").arg(index).arg(Calls({all.at(index)}).join(QString()));
        QList<ScriptedDesktop::Call> warnings;
        for (const auto &c : e.desktop.messages())
            if (c.kind == Kind::Warning)
                warnings << c;

        if (all.at(index).call == Call::kShown && all.at(index).file == "game.sav") {
            // Whether the file exists is asked first (twice by open: the name as given, then as
            // taken); a question that cannot be answered lets the command go on, and the
            // command's own reading of the file decides.
            QVERIFY2(index < 2, qPrintable(at));
            QVERIFY2(warnings.isEmpty(), qPrintable(at));
            QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav"));
            QCOMPARE(e.onDisk(QStringLiteral("game.sav")), command.endsWith(QStringLiteral("save")) ? r.image : original);
            QVERIFY(!e.form.M_Files_Save->isEnabled());
        } else if (command == QStringLiteral("open")) {
            // Open says why it could not read, and opens nothing.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.at(0).text == ReadFailed(QStringLiteral("game.sav"), io), qPrintable(at));
            QVERIFY(e.form.Label4->text().isEmpty());
            QVERIFY(e.form.currentPath().isEmpty());
            QVERIFY(!e.form.M_Ref->isEnabled());
            QVERIFY(!e.form.M_Files_Save->isEnabled());
            QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
        } else if (all.at(index).call == Call::kList || all.at(index).call == Call::kReleaseFolder ||
                   all.at(index).call == Call::kUnlockFolder) {
            // A look for leftover temporaries that fails finds none: it leaves only clutter, and
            // the save goes on and says nothing. Letting a held folder or a lock go cannot fail.
            QVERIFY2(warnings.isEmpty(), qPrintable(at));
            QCOMPARE(e.onDisk(QStringLiteral("game.sav")), r.image);
            QVERIFY(!e.form.M_Files_Save->isEnabled());
        } else if (command == QStringLiteral("refresh")) {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.at(0).text == ReadFailed(QStringLiteral("game.sav"), io), qPrintable(at));
            QCOMPARE(e.image(), r.image);
            QVERIFY(e.form.M_Files_Save->isEnabled());
            QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
        } else {
            // This save's copy in the history: the first of the second, or the second after the
            // first save's.
            const bool later = command == QStringLiteral("later save");
            const QString copy = CopyOfGame(later ? QStringLiteral(" (2)") : QString());
            const QString expected = index >= firstWrite     ? SaveIncomplete(QFileInfo(copy).fileName(), io)
                                     : index >= storeStart   ? SaveFailed(io)
                                     : index >= historyStart ? HistoryFailed(io)
                                                             : SaveFailed(io);
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.at(0).text == expected, qPrintable(at + QStringLiteral(": ") + warnings.at(0).text));
            const Bytes before = later ? firstSaved : original;
            if (index < firstWrite)
                QVERIFY2(e.onDisk(QStringLiteral("game.sav")) == before, qPrintable(at));
            // The copy named by the message holds the file as it was before this save.
            if (index >= firstWrite)
                QVERIFY2(e.onDisk(copy) == before, qPrintable(at));
            if (later)
                QVERIFY2(e.onDisk(CopyOfGame()) == original, qPrintable(at));
            QCOMPARE(e.image(), r.image);
            QVERIFY(e.form.M_Files_Save->isEnabled());

            // Trying again with nothing failing saves the edits, asks nothing more than the
            // confirmation (the half-written file is the editor's own, not an outside change),
            // and the copy named still holds the file as it was before.
            e.desktop.calls.clear();
            e.save(true);
            QVERIFY2(e.desktop.messages().size() == 1, qPrintable(at));
            QCOMPARE(e.onDisk(QStringLiteral("game.sav")), r.image);
            if (index >= firstWrite)
                QVERIFY2(e.onDisk(copy) == before, qPrintable(at));
        }
        const QStringList left = Listing(e.dir.path());
        QVERIFY2(left == QStringList{QStringLiteral("game.sav")},
                 qPrintable(at + QStringLiteral(": ") + left.join(QLatin1Char(' '))));
        const QStringList kept = Listing(e.path(QStringLiteral("存档修改器备份")));
        QVERIFY2(kept.filter(QStringLiteral(".tmp")).isEmpty(),
                 qPrintable(at + QStringLiteral(": ") + kept.join(QLatin1Char(' '))));
    }
}

void TestReliability::reasonsInWords_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
#ifndef _WIN32
    QTest::newRow("EACCES") << EACCES << "没有访问权限";
    QTest::newRow("EPERM") << EPERM << "没有访问权限";
    QTest::newRow("ENOSPC") << ENOSPC << "磁盘空间不足";
    QTest::newRow("EDQUOT") << EDQUOT << "磁盘空间不足";
    QTest::newRow("EFBIG") << EFBIG << "文件大小超过了系统限制";
    QTest::newRow("EROFS") << EROFS << "文件位于只读的磁盘上";
    QTest::newRow("EISDIR") << EISDIR << "这是一个文件夹";
    QTest::newRow("ENOENT") << ENOENT << "文件或文件夹不存在";
    QTest::newRow("ENOTDIR") << ENOTDIR << "文件或文件夹不存在";
    QTest::newRow("EBUSY") << EBUSY << "文件正被其他程序占用";
    QTest::newRow("EIO") << EIO << "输入输出错误";
#else
    QTest::newRow("ERROR_ACCESS_DENIED") << 5 << "没有访问权限";
    QTest::newRow("ERROR_SHARING_VIOLATION") << 32 << "文件正被其他程序使用";
    QTest::newRow("ERROR_LOCK_VIOLATION") << 33 << "文件正被其他程序使用";
    QTest::newRow("ERROR_DISK_FULL") << 112 << "磁盘空间不足";
    QTest::newRow("ERROR_HANDLE_DISK_FULL") << 39 << "磁盘空间不足";
    QTest::newRow("ERROR_FILE_TOO_LARGE") << 223 << "文件大小超过了系统限制";
    QTest::newRow("ERROR_WRITE_PROTECT") << 19 << "文件位于只读的磁盘上";
    QTest::newRow("ERROR_DIRECTORY_NOT_SUPPORTED") << 336 << "这是一个文件夹";
    QTest::newRow("ERROR_FILE_NOT_FOUND") << 2 << "文件或文件夹不存在";
    QTest::newRow("ERROR_PATH_NOT_FOUND") << 3 << "文件或文件夹不存在";
    QTest::newRow("ERROR_BAD_NETPATH") << 53 << "文件或文件夹不存在";
    QTest::newRow("ERROR_BUSY") << 170 << "文件正被其他程序占用";
    // A new file's name taken: the temporary name is drawn again on this reason.
    QTest::newRow("ERROR_FILE_EXISTS") << 80 << "同名的文件已经存在";
    QTest::newRow("ERROR_ALREADY_EXISTS") << 183 << "同名的文件已经存在";
    QTest::newRow("ERROR_FILENAME_EXCED_RANGE") << 206 << "文件名太长，超出了文件系统的限制，请把存档改成较短的名字";
    QTest::newRow("ERROR_IO_DEVICE") << 1117 << "输入输出错误";
#endif
}

// The reason a refresh gives for the error of the platform's own open call.
void TestReliability::reasonsInWords()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    Editor e;
    e.openFixture(fixture::Typical(1));
    FailingFiles files;
    files.FailFirst(Call::kOpen, code);
    e.form.M_Ref->trigger();
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().at(0).text, ReadFailed(QStringLiteral("game.sav"), reason));
}

void TestReliability::briefLocksWaitedOut_data()
{
    QTest::addColumn<QString>("call");     // the Win32 call refused, or the file another program holds
    QTest::addColumn<int>("code");         // the error it is refused with
    QTest::addColumn<int>("times");        // how many times; -1 every time
    QTest::addColumn<QString>("readOnly"); // the file with the read-only attribute, "" none
    QTest::addColumn<QString>("outcome");  // "saved", "save failed", "incomplete", "history failed"
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("waited"); // tried again until 3 seconds had gone by
    QTest::addColumn<bool>("written"); // after a failure the file holds the edits
    const QString sharing = QStringLiteral("文件正被其他程序使用");
    constexpr int kSharing = 32, kLock = 33, kDenied = 5;
    // The save's own calls and the history's record, in a later save; the history's copy, in a
    // first one. A brief lock lets go after two tries (and the save goes through), or never does.
    // A later save adds its lines to the record; it writes the record anew in the rows of the
    // record's replacement (the old record opened to be set aside, the new one renamed to its
    // name) and of a record held by another program.
    const struct {
        const char *call;
        int code;
        const char *failure;
        bool written;
    } brief[] = {
        {"open r game.sav", kSharing, "save failed", false},
        {"open w game.sav", kSharing, "save failed", false},
        {"write game.sav", kLock, "incomplete", false},
        {"flush game.sav", kLock, "incomplete", true},
        {"create tmp", kSharing, "history failed", false},
        {"write tmp", kLock, "history failed", false},
        {"flush tmp", kLock, "history failed", false},
        {"open rw game.sav.txt", kSharing, "history failed", false},
        {"write game.sav.txt", kLock, "history failed", false},
        {"rename -> game.sav.txt", kSharing, "history failed", false},
        // What a virus scanner's open handle on the record to be replaced shows.
        {"open delete game.sav.txt", kSharing, "history failed", false},
        // Real handles: the game holds its save sharing reading only; a scanner holds the record
        // without sharing its removal.
        {"held game.sav", 0, "save failed", false},
        {"held game.sav.txt", 0, "history failed", false},
    };
    for (const auto &b : brief) {
        QTest::addRow("%s (%d), lets go after two tries", b.call, b.code)
            << b.call << b.code << 2 << "" << "saved" << "" << true << true;
        QTest::addRow("%s (%d), never lets go", b.call, b.code)
            << b.call << b.code << -1 << "" << b.failure << sharing << true << b.written;
    }
    // Refusals that the read-only attribute or the user's rights explain come at once.
    const QString access = QStringLiteral("没有访问权限");
    const QString admin = QStringLiteral("存档所在的文件夹需要管理员权限才能写入");
    QTest::newRow("a read-only save, not waited for")
        << "open w game.sav" << kDenied << -1 << "game.sav" << "save failed" << access << false << false;
    QTest::newRow("a save the folder's rights refuse, not waited for")
        << "open w game.sav" << kDenied << -1 << "" << "save failed" << admin << false << false;
    QTest::newRow("a history copy the folder's rights refuse, not waited for")
        << "create tmp" << kDenied << -1 << ""
        << "history failed" << admin << false << false;
    QTest::newRow("a read-only record, not waited for")
        << "rename -> game.sav.txt" << kDenied << -1 << "存档修改器备份/game.sav.txt"
        << "history failed" << access << false << false;
    QTest::newRow("a record the user may not replace, not waited for")
        << "rename -> game.sav.txt, may not delete" << kDenied << -1 << ""
        << "history failed" << admin << false << false;
    // Lines are added through a handle that shares all, as the other program's does; a record
    // another program holds sharing its removal is set aside and replaced at once.
    QTest::newRow("a record another program holds, added to") << "held game.sav.txt, added to" << 0 << -1 << ""
                                                              << "saved"
                                                              << "" << false << true;
    QTest::newRow("a record another program holds sharing all, written anew")
        << "held game.sav.txt, sharing all" << 0 << -1 << ""
        << "saved"
        << "" << false << true;
    // A record the user may read but not write is written anew in place of it.
    QTest::newRow("a record the user may not write, written anew") << "open rw game.sav.txt" << kDenied << -1 << ""
                                                                   << "saved"
                                                                   << "" << false << true;
}

// Virus scanners, the search indexer and sync clients open a file that was just written for a
// moment; meanwhile Windows refuses opens, writes and renames of it. Each such call is tried
// again with growing delays (the clock and the sleep are the seam's: nothing waits) for at most 3
// seconds in all before the usual message; then the file is as it was. A "game.sav.bak" beside
// it stays as it is throughout.
void TestReliability::briefLocksWaitedOut()
{
#ifndef _WIN32
    QSKIP("sharing and lock violations are Windows's; POSIX has no mandatory locks to wait out");
#else
    QFETCH(QString, call);
    QFETCH(int, code);
    QFETCH(int, times);
    QFETCH(QString, readOnly);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    QFETCH(bool, waited);
    QFETCH(bool, written);
    const bool first = call.contains(QStringLiteral("tmp"));
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes oldBackup(10, 0x42);
    e.write(QStringLiteral("game.sav.bak"), oldBackup);
    e.open(e.write(QStringLiteral("game.sav"), original));
    Bytes before = original;
    if (!first) {
        Editor::retype(e.form.T1, QStringLiteral("5"));
        e.save(true);
        before = e.image();
    }
    if (call.startsWith(QStringLiteral("rename -> game.sav.txt")) ||
        call == QStringLiteral("open delete game.sav.txt") || call == QStringLiteral("held game.sav.txt") ||
        call.endsWith(QStringLiteral("sharing all"))) {
        // The record's last line cut off, as a stop during its write leaves it: the save writes
        // the record anew.
        QFile record(e.path(QStringLiteral("存档修改器备份/game.sav.txt")));
        QVERIFY(record.resize(record.size() - 1));
    }
    Editor::retype(e.form.T1, QStringLiteral("6"));
    const Bytes edited = e.image();
    if (!readOnly.isEmpty())
        QVERIFY(windows_files::SetAttributes(e.path(readOnly), 0x01));
    const auto cleanup = qScopeGuard([&] {
        if (!readOnly.isEmpty())
            windows_files::SetAttributes(e.path(readOnly), 0x80);
    });

    std::optional<windows_files::Held> held;
    if (call == QStringLiteral("held game.sav"))
        held.emplace(e.path(QStringLiteral("game.sav")), false, windows_files::kShareRead);
    else if (call == QStringLiteral("held game.sav.txt"))
        held.emplace(e.path(QStringLiteral("存档修改器备份/game.sav.txt")), false,
                     windows_files::kShareRead | windows_files::kShareWrite);
    else if (call.startsWith(QStringLiteral("held game.sav.txt")))
        held.emplace(e.path(QStringLiteral("存档修改器备份/game.sav.txt")), false,
                     windows_files::kShareRead | windows_files::kShareWrite | windows_files::kShareDelete);
    if (held)
        QVERIFY(held->ok());

    win32_seam::Seam seam;
    int refusals = 0;
    const auto refuse = [&](bool match) -> win32_seam::Failure {
        if (!match || held || (times >= 0 && refusals >= times))
            return std::nullopt;
        ++refusals;
        return static_cast<unsigned long>(code);
    };
    const auto ends = [](const std::wstring &path, const wchar_t *end) {
        const std::wstring tail(end);
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The temporary file of the history's copy (its record has one of its own).
    const auto copyTemporary = [&](const std::wstring &path) {
        return ends(path, L".tmp") && path.find(L"\\存档修改器备份\\game.sav.copy.") != std::wstring::npos;
    };
    constexpr std::uint32_t kGenericWrite = 0x40000000, kDelete = 0x10000, kCreateNew = 1;
    constexpr unsigned long kDenied = 5;
    seam.failOpen = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        if ((open.access & kDelete) && ends(open.path, L"\\game.sav.txt") &&
            call.endsWith(QStringLiteral("may not delete")))
            return kDenied;
        return refuse(
            (call == QStringLiteral("open delete game.sav.txt") && (open.access & kDelete) &&
             ends(open.path, L"\\game.sav.txt")) ||
            (call == QStringLiteral("open r game.sav") && !(open.access & kGenericWrite) && open.access != kDelete &&
             ends(open.path, L"\\game.sav")) ||
            (call == QStringLiteral("open rw game.sav.txt") && (open.access & kGenericWrite) &&
             ends(open.path, L"\\game.sav.txt")) ||
            (call == QStringLiteral("open w game.sav") && (open.access & kGenericWrite) &&
             ends(open.path, L"\\game.sav")) ||
            (call == QStringLiteral("create tmp") && open.disposition == kCreateNew && copyTemporary(open.path)));
    };
    seam.failWrite = [&](const win32_seam::Open &open) {
        return refuse((call == QStringLiteral("write game.sav") && ends(open.path, L"\\game.sav")) ||
                      (call == QStringLiteral("write game.sav.txt") && ends(open.path, L"\\game.sav.txt")) ||
                      (call == QStringLiteral("write tmp") && copyTemporary(open.path)));
    };
    seam.failFlush = [&](const win32_seam::Open &open) {
        return refuse((call == QStringLiteral("flush game.sav") && ends(open.path, L"\\game.sav")) ||
                      (call == QStringLiteral("flush tmp") && copyTemporary(open.path)));
    };
    seam.failMove = [&](const std::wstring &, const std::wstring &to) {
        return refuse(call.startsWith(QStringLiteral("rename")) && ends(to, L"\\game.sav.txt"));
    };
    seam.onSleep = [&](int n) {
        if (held && times == n)
            held->Release();
    };

    e.desktop.calls.clear();
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    if (!waited)
        QVERIFY(seam.sleeps.empty());
    else if (times >= 0)
        QCOMPARE(seam.sleeps, (std::vector<unsigned long>{10, 20}));
    else
        QCOMPARE(seam.Slept(), 3000ull); // the bound, to the millisecond
    // This save's copy in the history, after the first save's in a later save.
    const QString copy = CopyOfGame(first ? QString() : QStringLiteral(" (2)"));
    if (outcome == QStringLiteral("saved")) {
        QCOMPARE(m.size(), 1); // the confirmation, nothing more
        QCOMPARE(e.onDisk(QStringLiteral("game.sav")), edited);
        QCOMPARE(e.onDisk(copy), before);
        QVERIFY(!e.form.M_Files_Save->isEnabled());
    } else {
        QCOMPARE(m.size(), 2);
        QCOMPARE(m.at(1).kind, Kind::Warning);
        const QString expected = outcome == QStringLiteral("save failed") ? SaveFailed(reason)
                                 : outcome == QStringLiteral("incomplete")
                                     ? SaveIncomplete(QFileInfo(copy).fileName(), reason)
                                     : HistoryFailed(reason);
        QCOMPARE(m.at(1).text, expected);
        QCOMPARE(e.onDisk(QStringLiteral("game.sav")), written ? edited : before);
        // The history's copy is made once the save's own first read has passed.
        if (outcome == QStringLiteral("incomplete") ||
            (outcome == QStringLiteral("save failed") && call != QStringLiteral("open r game.sav")))
            QCOMPARE(e.onDisk(copy), before);
        QVERIFY(e.form.M_Files_Save->isEnabled());
        QCOMPARE(e.image(), edited);
    }
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), oldBackup);
    QCOMPARE(Listing(e.dir.path()), (QStringList{QStringLiteral("game.sav"), QStringLiteral("game.sav.bak")}));
#endif
}

QTEST_MAIN(TestReliability)
#include "test_reliability.moc"
