// Open, refresh and save through the window, against real files; the history's copies and dropped
// files.
#include <filesystem>
#include <numeric>

#include <QDir>
#include <QScopeGuard>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>

#include "editor_harness.h"
#include "expected_texts.h"
#include "file_layer_capabilities.h"
#include "file_size_limit.h"
#include "win32_seam.h"
#include "windows_files.h"

using Kind = ScriptedDesktop::Kind;

namespace {

const QString kMissingSuffix = QStringLiteral("”文件不存在，请检查后重试。");
QString Missing(const QString &name)
{
    return QStringLiteral("“") + name + kMissingSuffix;
}
const QString kReserved = QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。");

/// The restore question asked at opening `copy`, a copy of game.sav, with the lines below it that
/// say what the copy would change.
QString RestoreQuestion(const QString &copy, const QString &changes)
{
    return QStringLiteral("“%1”是存档“game.sav”的备份历史中的一份副本。要用它恢复“game.sav”吗？选“是”会打开“game.sav”，"
                          "并把这份副本的内容作为尚未保存的修改，保存之后才会写入存档（存档现在的内容会先保存到备份历史"
                          "中）；选“否”只打开这份副本查看，副本本身不会被修改。\n\n")
               .arg(copy) +
           changes;
}

/// The history's copy of the save at `save` made at the tests' fixed second, 2026-12-22 11:09:02;
/// `counter` " (2)" and on for the later copies of that second.
[[maybe_unused]] QString HistoryCopy(const QString &save, const QString &counter = QString())
{
    const QFileInfo info(save);
    return info.path() + QStringLiteral("/存档修改器备份/") + info.fileName() + QStringLiteral(" 2026-12-22 110902") +
           counter + QStringLiteral(".sav");
}

#ifdef _WIN32
// A place of the test's own in a protected folder of the test prefix, found from the system's
// known folders, and the matching place in the user's VirtualStore (the same path without the
// drive, below %LOCALAPPDATA%\VirtualStore), where Windows keeps what a redirected game writes.
// Both are removed at the end.
class ProtectedPlace {
public:
    /// "Program Files (x86)", "Program Files", "Windows": a folder of its own in it; "root": files
    /// of their own in the root of the drive that holds the Windows folder; "none": a folder in
    /// the test's temporary folder, which is not protected.
    explicit ProtectedPlace(const QString &where)
    {
        using windows_files::Folder;
        const QString tag = QStringLiteral("quorvel 存档 %1").arg(QRandomGenerator::global()->generate());
        if (where == QStringLiteral("root")) {
            folder_ = windows_files::KnownFolder(Folder::kWindows).left(2);
            prefix_ = tag + QLatin1Char(' ');
        } else {
            const QString base = where == QStringLiteral("Program Files (x86)")
                                     ? windows_files::KnownFolder(Folder::kProgramFilesX86)
                                 : where == QStringLiteral("Program Files") ? windows_files::KnownFolder(Folder::kProgramFiles)
                                 : where == QStringLiteral("Windows")       ? windows_files::KnownFolder(Folder::kWindows)
                                                                            : QDir::toNativeSeparators(temporary_.path());
            folder_ = base + QLatin1Char('\\') + tag;
            own_ = true;
        }
        store_ = windows_files::KnownFolder(Folder::kLocalAppData) + QStringLiteral("\\VirtualStore") + folder_.mid(2);
        QDir().mkpath(store_);
        if (own_)
            QDir().mkpath(folder_);
    }
    ~ProtectedPlace()
    {
        for (const QString &name : made_) {
            QFile::remove(file(name));
            QFile::remove(copy(name));
        }
        // The history folder in the drive's root holds the copies of other saves as well.
        QDir history(folder_ + QStringLiteral("\\存档修改器备份"));
        for (const QString &entry : history.entryList({prefix_ + QLatin1Char('*')}, QDir::Files))
            history.remove(entry);
        QDir().rmdir(history.path());
        QDir(store_).removeRecursively();
        QDir().rmpath(QFileInfo(store_).path());
        if (own_)
            QDir(folder_).removeRecursively();
    }
    ProtectedPlace(const ProtectedPlace &) = delete;
    ProtectedPlace &operator=(const ProtectedPlace &) = delete;

    /// The file `name` in the place, and its copy in the VirtualStore (native separators).
    QString file(const QString &name) { return folder_ + QLatin1Char('\\') + Named(name); }
    QString copy(const QString &name) { return store_ + QLatin1Char('\\') + Named(name); }

private:
    QString Named(const QString &name)
    {
        if (!made_.contains(name))
            made_ << name;
        return prefix_ + name;
    }

    QTemporaryDir temporary_;
    QString folder_, store_, prefix_;
    bool own_ = false;
    QStringList made_;
};

void WriteBytes(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

Bytes BytesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

QString OpenQuestion(const QString &chosen, const QString &copy)
{
    return QStringLiteral("“%1”在受系统保护的文件夹中。游戏读取和写入的其实是 Windows 为它另存的副本“%2”，对原文件的"
                          "修改在游戏中看不到。要打开这个副本吗？选“否”则打开你选择的文件。")
        .arg(chosen, copy);
}

QString SaveQuestion(const QString &chosen, const QString &copy)
{
    return QStringLiteral("“%1”在受系统保护的文件夹中。游戏读取和写入的其实是 Windows 为它另存的副本“%2”，保存到原文件"
                          "的修改在游戏中看不到。要改为打开这个副本吗？选“是”会打开副本，编辑器中未保存的修改会被放弃，"
                          "什么都不会保存；选“否”则照常保存原文件。")
        .arg(chosen, copy);
}
#endif

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void open_data();
    void open();
    void everySaveKeepsWhatItReplaces();
    void restoreFromHistory_data();
    void restoreFromHistory();
    void restoreQuestionTellsTheChanges_data();
    void restoreQuestionTellsTheChanges();
    void restoreOverUnreadableSaveOpensNothing();
    void restoreOfARemovedSave_data();
    void restoreOfARemovedSave();
    void restoreNeverMakesTheReservedFile_data();
    void restoreNeverMakesTheReservedFile();
    void openOfUnreadableFileSaysWhyAndKeepsOpenFile();
    void refreshShowsFileAndDropsEdits();
    void refreshKeepsSelectedPlayer();
    void refreshAfterFileShrankSelectsNothingAndEditsWriteNothing();
    void fieldsShowZeroWithNoPlayerListed_data();
    void fieldsShowZeroWithNoPlayerListed();
    void refreshOfUnreadableFileKeepsEverything_data();
    void refreshOfUnreadableFileKeepsEverything();
    void saveYesWritesImage();
    void saveNoWritesNothing();
    void saveAfterFileDeletedShowsMessage();
    void saveOverReplacedFileWritesWholeImage_data();
    void saveOverReplacedFileWritesWholeImage();
    void saveBeyondFileSizeLimitKeepsEdits();
    void eachSaveHasItsOwnCopies();
    void blockedHistoryWritesNothing_data();
    void blockedHistoryWritesNothing();
    void historyKeptByAnotherWindow();
    void typicalEditEndToEnd();
    void editsLandAtFileOffsets_data();
    void editsLandAtFileOffsets();
    void droppedFile_data();
    void droppedFile();
    void onlySpacesDroppedAroundAMissingName_data();
    void onlySpacesDroppedAroundAMissingName();
    void loneSurrogateRefused_data();
    void loneSurrogateRefused();
    void nameOutsideTheBasicPlaneOpensAndSaves();
    void windowsFileAttributes_data();
    void windowsFileAttributes();
    void saveWhileGameDeniesWritingKeepsEdits();
    void gameCopyAskedAtOpen_data();
    void gameCopyAskedAtOpen();
    void gameCopyMadeWhileOpen_data();
    void gameCopyMadeWhileOpen();
    void folderThatNeedsAdministratorSaysSo_data();
    void folderThatNeedsAdministratorSaysSo();
};

void TestFileCommands::open_data()
{
    QTest::addColumn<QString>("chosen");   // relative to the test folder; "" = cancel
    QTest::addColumn<QString>("fileName"); // file created, "" = none
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("message"); // expected warning, "" = none
    QTest::addColumn<QString>("label");   // Label4 afterwards
    QTest::addColumn<int>("players");

    const Bytes four = fixture::Build(fixture::Typical(4));
    QTest::newRow("cancel") << ""
                            << "" << Bytes{} << ""
                            << "" << 0;
    QTest::newRow("reserved in another folder") << "sub/record_10.sav"
                                                << "sub/record_10.sav" << four << kReserved << "" << 0;
    QTest::newRow("reserved, typed but missing") << "record_10.sav"
                                                 << "" << Bytes{} << kReserved << "" << 0;
#ifdef _WIN32
    // Windows takes Record_10.sav and record_10.sav for one file: the game's own.
    QTest::newRow("other letter case, one file for Windows") << "Record_10.sav"
                                                             << "Record_10.sav" << four << kReserved << "" << 0;
    // Typed for a file that is not there, as Windows would take the name if it were.
    for (const char *typed : {"RECORD_10.SAV", "record_10.sav.", "Record_10.sav::$DATA"})
        QTest::addRow("reserved as Windows takes %s, typed but missing", typed)
            << typed << "" << Bytes{} << kReserved << "" << 0;
#else
    // A case-sensitive file system keeps Record_10.sav a file of its own.
    QTest::newRow("other letter case accepted") << "Record_10.sav"
                                                << "Record_10.sav" << four << ""
                                                << "Record_10.sav" << 4;
#endif
    // Only the whole bare name is reserved.
    for (const char *near : {"xrecord_10.sav", "record_10.sav.old", "record_100.sav", "record_10.sav/game.sav"}) {
        const QString name = QFileInfo(QString::fromLatin1(near)).fileName();
        QTest::newRow(near) << near << near << four << "" << name << 4;
    }
    QTest::newRow("missing") << "nothere.sav"
                             << "" << Bytes{} << Missing("nothere.sav") << "" << 0;
    QTest::newRow("folder is not a file") << "dir.sav"
                                          << "dir.sav/" << Bytes{} << Missing("dir.sav") << "" << 0;
#ifndef _WIN32
    // On Windows a name does not hide a file; the attribute does (windowsFileAttributes).
    QTest::newRow("hidden file") << ".hidden.sav"
                                 << ".hidden.sav" << four << Missing(".hidden.sav") << "" << 0;
#endif
    QTest::newRow("spaces trimmed") << "  game.sav  "
                                    << "game.sav" << four << ""
                                    << "game.sav" << 4;
    for (const int count : {0, 5, 255}) {
        const QByteArray tag = "player count " + QByteArray::number(count);
        QTest::newRow(tag.constData()) << "c.sav"
                                       << "c.sav" << fixture::Build({std::uint8_t(count), {}, {}}) << ""
                                       << "c.sav" << 0;
    }
    QTest::newRow("empty file") << "e.sav"
                                << "e.sav" << Bytes{} << ""
                                << "e.sav" << 0;
    QTest::newRow("50 bytes") << "s.sav"
                              << "s.sav" << Bytes(50, 3) << ""
                              << "s.sav" << 0;
    for (const int count : {1, 2, 3, 4}) {
        const QByteArray tag = QByteArray::number(count) + " players";
        QTest::newRow(tag.constData()) << "p.sav"
                                       << "p.sav" << fixture::Build(fixture::Typical(count)) << ""
                                       << "p.sav" << count;
    }
}

void TestFileCommands::open()
{
    QFETCH(QString, chosen);
    QFETCH(QString, fileName);
    QFETCH(Bytes, bytes);
    QFETCH(QString, message);
    QFETCH(QString, label);
    QFETCH(int, players);
    Editor e;
    Form1 &f = e.form;
    QDir(e.dir.path()).mkpath(QStringLiteral("sub"));
    if (fileName.endsWith(QLatin1Char('/'))) {
        QDir(e.dir.path()).mkpath(fileName);
    } else if (!fileName.isEmpty()) {
        QDir(e.dir.path()).mkpath(QFileInfo(fileName).path());
        e.write(fileName, bytes);
    }

    if (chosen.isEmpty())
        e.desktop.files.append(std::nullopt);
    else
        e.desktop.files.append(chosen.startsWith(QLatin1Char(' '))
                                   ? QStringLiteral("  ") + e.path(chosen.trimmed()) + "  "
                                   : e.path(chosen));
    f.M_Files_Open->trigger();

    QCOMPARE(e.desktop.calls.first().kind, Kind::ChooseFile);
    QCOMPARE(e.desktop.calls.first().text, QStringLiteral("打开存档文件"));
    QCOMPARE(e.desktop.calls.first().title, QStringLiteral("存档文件|*.sav"));
    const QList<ScriptedDesktop::Call> messages = e.desktop.messages();
    if (message.isEmpty()) {
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().kind, Kind::Warning);
        QCOMPARE(messages.first().text, message);
        QCOMPARE(messages.first().title, QStringLiteral("错误"));
    }
    QCOMPARE(f.Label4->text(), label);
    const bool accepted = !label.isEmpty();
    QCOMPARE(f.currentPath(), accepted ? e.path(chosen.trimmed()) : QString());
    QCOMPARE(f.M_Ref->isEnabled(), accepted);
    QVERIFY(!f.M_Files_Save->isEnabled());
    QCOMPARE(f.List1->count(), players);
    QCOMPARE(e.image(), accepted ? bytes : Bytes{});
    QStringList rows;
    for (int r = 1; r <= players; ++r)
        rows << QStringLiteral("%1P").arg(r);
    QCOMPARE(e.rows(f.List1), rows);
    if (players > 0) {
        QCOMPARE(f.List1->currentRow(), 0);
        QCOMPARE(f.Frame1->title(), QStringLiteral("1P："));
        QCOMPARE(f.T1->text(), QString::number(fixture::Typical(players).players[0].cash));
    } else {
        QCOMPARE(f.List2->count(), 0);
        QVERIFY(!f.Frame1->isEnabled());
    }
}

void TestFileCommands::openOfUnreadableFileSaysWhyAndKeepsOpenFile()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
#ifdef _WIN32
    // Another program holds the file open and shares nothing: it exists, but cannot be read.
    const QString unreadable = e.write(QStringLiteral("held.sav"), fixture::Build(fixture::Typical(3)));
    const windows_files::Held game(unreadable, false, windows_files::kShareNone);
    QVERIFY(game.ok());
    const QString name = QStringLiteral("held.sav");
    const QString reason = QStringLiteral("文件正被其他程序使用");
    // The open is tried again for 3 seconds on the seam's clock before the message.
    const win32_seam::Seam seam;
#else
    // /proc/self/mem is an ordinary file to stat, but reading it from offset 0 fails (EIO).
    const QString unreadable = QStringLiteral("/proc/self/mem");
    const QString name = QStringLiteral("mem");
    const QString reason = QStringLiteral("输入输出错误");
#endif
    e.open(unreadable);
#ifdef _WIN32
    QCOMPARE(seam.Slept(), 3000ull);
#endif
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().title, QStringLiteral("错误"));
    QCOMPARE(e.desktop.messages().first().text, QStringLiteral("“") + name +
                                                    QStringLiteral("”读取失败，编辑器中的内容没有改变。原因：") +
                                                    reason + QStringLiteral("。"));
    // The file that was open stays open, with its edit.
    QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav"));
    QCOMPARE(e.form.currentPath(), e.path(QStringLiteral("game.sav")));
    QCOMPARE(e.form.T1->text(), QStringLiteral("5"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.image(), With(original, 276, {5, 0, 0, 0}));
}

void TestFileCommands::refreshShowsFileAndDropsEdits()
{
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    fixture::Save changed = fixture::Typical(2);
    changed.players[0].cash = 123456;
    const Bytes now = fixture::Build(changed);
    e.write(QStringLiteral("game.sav"), now);
    e.form.M_Ref->trigger();
    QCOMPARE(e.form.T1->text(), QStringLiteral("123456"));
    QCOMPARE(e.image(), now);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav"));
    QVERIFY(e.desktop.messages().isEmpty());
}

void TestFileCommands::refreshKeepsSelectedPlayer()
{
    Editor e;
    const fixture::Save save = fixture::Typical(4);
    e.openFixture(save);
    Editor::click(e.form.List1, 2);
    e.form.M_Ref->trigger();
    QCOMPARE(e.form.List1->currentRow(), 2);
    QCOMPARE(e.form.Frame1->title(), QStringLiteral("3P："));
    QCOMPARE(e.form.T2->text(), QString::number(save.players[2].deposit));
}

void TestFileCommands::refreshAfterFileShrankSelectsNothingAndEditsWriteNothing()
{
    Editor e;
    e.openFixture(fixture::Typical(4));
    Editor::click(e.form.List1, 2);
    const Bytes two = fixture::Build(fixture::Typical(2));
    e.write(QStringLiteral("game.sav"), two);
    e.form.M_Ref->trigger();
    Form1 &f = e.form;
    QCOMPARE(f.List1->count(), 2);
    QCOMPARE(f.List1->currentRow(), -1);
    QCOMPARE(f.List2->count(), 0);
    // With rows but none selected, no edit has a record to go to.
    Editor::retype(f.T1, QStringLiteral("77"));
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    Editor::doubleClick(f.List3, 4);
    QCOMPARE(f.List2->count(), 0); // no card is listed that the image does not hold
    QTest::mouseClick(f.Command8, Qt::LeftButton);
    QCOMPARE(e.image(), two);
    QVERIFY(!f.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());

    // With no row selected, the next refresh falls back to the first player.
    e.form.M_Ref->trigger();
    QCOMPARE(f.List1->currentRow(), 0);
    QCOMPARE(f.Frame1->title(), QStringLiteral("1P："));
    QCOMPARE(f.T2->text(), QStringLiteral("20022"));
}

void TestFileCommands::fieldsShowZeroWithNoPlayerListed_data()
{
    QTest::addColumn<bool>("refresh"); // else a second open
    QTest::newRow("open") << false;
    QTest::newRow("refresh") << true;
}

void TestFileCommands::fieldsShowZeroWithNoPlayerListed()
{
    QFETCH(bool, refresh);
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::click(e.form.List1, 1);
    const Bytes none = fixture::Build({0, {}, {}});
    if (refresh) {
        e.write(QStringLiteral("game.sav"), none);
        e.form.M_Ref->trigger();
    } else {
        e.open(e.write(QStringLiteral("none.sav"), none));
    }
    Form1 &f = e.form;
    QCOMPARE(f.List1->count(), 0);
    QCOMPARE(f.List2->count(), 0);
    QCOMPARE((QStringList{f.T1->text(), f.T2->text(), f.T3->text()}), (QStringList{"0", "0", "0"}));
    QCOMPARE(e.image(), none);
    QVERIFY(!f.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());
}

void TestFileCommands::refreshOfUnreadableFileKeepsEverything_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced by a folder") << true;
}

void TestFileCommands::refreshOfUnreadableFileKeepsEverything()
{
    QFETCH(bool, folder);
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    QFile::remove(e.path(QStringLiteral("game.sav")));
    if (folder)
        QDir(e.dir.path()).mkdir(QStringLiteral("game.sav"));
    e.form.M_Ref->trigger();
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().text, Missing(QStringLiteral("game.sav")));
    QCOMPARE(e.desktop.messages().first().title, QStringLiteral("错误"));
    QCOMPARE(e.image(), edited);
    QCOMPARE(e.form.T1->text(), QStringLiteral("5"));
    QCOMPARE(e.form.List1->count(), 2);
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::saveYesWritesImage()
{
    Editor e;
    e.openFixture(fixture::Typical(3));
    Editor::click(e.form.List1, 2);
    Editor::retype(e.form.T2, QStringLiteral("31337"));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().kind, Kind::Question);
    QCOMPARE(e.desktop.messages().first().text, QStringLiteral("确定要保存所作的修改吗？"));
    QCOMPARE(e.desktop.messages().first().title, QStringLiteral("选择"));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), e.image());
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::saveNoWritesNothing()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1));
    Editor::retype(e.form.T1, QStringLiteral("9"));
    e.save(false);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份"))));
}

void TestFileCommands::saveAfterFileDeletedShowsMessage()
{
    Editor e;
    e.openFixture(fixture::Typical(1));
    Editor::retype(e.form.T1, QStringLiteral("9"));
    QFile::remove(e.path(QStringLiteral("game.sav")));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().kind, Kind::Warning);
    QCOMPARE(e.desktop.messages().first().text, Missing(QStringLiteral("game.sav")));
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("game.sav"))));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::saveOverReplacedFileWritesWholeImage_data()
{
    QTest::addColumn<Bytes>("replacement");
    QTest::newRow("shorter") << Bytes(100, 0x11);
    QTest::newRow("longer") << Bytes(fixture::kFullLength + 40, 0x22);
}

void TestFileCommands::saveOverReplacedFileWritesWholeImage()
{
    QFETCH(Bytes, replacement);
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T3, QStringLiteral("12"));
    e.write(QStringLiteral("game.sav"), replacement);
    // The confirmation, then the question about the outside change: Yes to both.
    e.desktop.answers.append(true);
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Question);
    QVERIFY(m.at(1).defaultNo);
    // Replaced means replaced: exactly the editor's content, with no tail of the longer file.
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), e.image());
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")).size(), std::size_t{2868});
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), replacement);
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("game.sav.bak"))));
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::saveBeyondFileSizeLimitKeepsEdits()
{
#ifdef _WIN32
    QSKIP(kNoFileSizeLimit);
#else
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(4));
    // The second save is the one that meets the limit, first of all with the copy of the first
    // save's content that the history keeps.
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const Bytes saved = e.onDisk(QStringLiteral("game.sav"));
    Editor::retype(e.form.T1, QStringLiteral("2"));

    const int result = InChildWithFileSizeLimit(1000, [&] {
        e.desktop.calls.clear();
        e.save(true);
        const QList<ScriptedDesktop::Call> m = e.desktop.messages();
        const bool shown = m.size() == 2 && m.at(1).kind == Kind::Warning && m.at(1).title == QStringLiteral("错误") &&
                           m.at(1).text.startsWith(QStringLiteral("“game.sav”的备份历史（文件夹“存档修改器备份”）无法写入，存档没有保存。")) &&
                           m.at(1).text.contains(QStringLiteral("文件大小超过了系统限制"));
        return shown && e.form.M_Files_Save->isEnabled() ? 0 : 1;
    });
    QCOMPARE(result, 0);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), saved);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902 (2).sav"))));
#endif
}

// A refresh and another file: each save keeps what it overwrites in the history of its own file,
// and nothing is made beside the saves.
void TestFileCommands::eachSaveHasItsOwnCopies()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const Bytes first = With(original, 276, {1, 0, 0, 0});
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);

    e.form.M_Ref->trigger();
    Editor::retype(e.form.T1, QStringLiteral("3"));
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {3, 0, 0, 0}));
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902 (2).sav")), first);

    const Bytes other = e.openFixture(fixture::Typical(3), QStringLiteral("other.sav"));
    Editor::retype(e.form.T1, QStringLiteral("4"));
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/other.sav 2026-12-22 110902.sav")), other);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902 (2).sav")), first);
    QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("game.sav"), QStringLiteral("other.sav")}));
}

void TestFileCommands::blockedHistoryWritesNothing_data()
{
    // A file the editor did not make, where the history folder or its record goes.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("message");
    QTest::newRow("a file at the history folder's name")
        << "存档修改器备份"
        << "“game.sav”的备份历史（文件夹“存档修改器备份”）无法写入，存档没有保存。"
           "原因：那里有一个同名的文件或链接，而不是文件夹。";
    QTest::newRow("a file of the player's at the record's name")
        << "存档修改器备份/game.sav.txt"
        << "“game.sav”没有保存：备份历史文件夹“存档修改器备份”中的“game.sav.txt”不是编辑器自己写的记录文件，"
           "编辑器不会改动、移动或删除它，请把它移到别处后重试。";
}

void TestFileCommands::blockedHistoryWritesNothing()
{
    QFETCH(QString, planted);
    QFETCH(QString, message);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    // A file where the history folder or its record goes is never written through, nor replaced.
    const Bytes plantedBytes{1, 2, 3};
    if (planted.contains(QLatin1Char('/')))
        QVERIFY(QDir(e.dir.path()).mkdir(QStringLiteral("存档修改器备份")));
    e.write(planted, plantedBytes);
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).title, QStringLiteral("错误"));
    // (At once: on Windows a file in the way is no brief lock to wait out.)
    QCOMPARE(m.at(1).text, message);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QCOMPARE(e.onDisk(planted), plantedBytes);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    // Nothing made beside the save, and no copy beside the record.
    const QStringList beside = planted.contains(QLatin1Char('/'))
                                   ? QStringList{QStringLiteral("game.sav")}
                                   : QStringList{QStringLiteral("game.sav"), QStringLiteral("存档修改器备份")};
    QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), beside);
    if (planted.contains(QLatin1Char('/')))
        QCOMPARE(QDir(e.path(QStringLiteral("存档修改器备份"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("game.sav.txt")});
}

// Another window keeps a copy in the same history (it holds the history's lock) for longer than a
// save waits: the save is refused and says so; once that window is done, saving again saves.
void TestFileCommands::historyKeptByAnotherWindow()
{
    if (!capabilities::kFolderLock)
        QSKIP("this build locks no folder (QUORVEL_HAVE_FLOCK is 0)");
    Editor e;
    std::vector<int> pauses;
    quorvel::SetHistoryPause([&pauses](int ms) { pauses.push_back(ms); });
    const auto pause = qScopeGuard([] { quorvel::SetHistoryPause({}); });
    const Bytes original = e.openFixture(fixture::Typical(2));
    QVERIFY(QDir(e.dir.path()).mkdir(QStringLiteral("存档修改器备份")));
#ifdef _WIN32
    const quorvel::NativePath folder =
        QDir::toNativeSeparators(e.path(QStringLiteral("存档修改器备份"))).toStdWString();
#else
    const quorvel::NativePath folder = QFile::encodeName(e.path(QStringLiteral("存档修改器备份"))).toStdString();
#endif
    std::optional<quorvel::FileSystem::Handle> other = quorvel::Files().LockFolder(folder);
    QVERIFY(other);
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).text,
             QStringLiteral("“game.sav”没有保存：另一个编辑器窗口正在往这个存档的备份历史（文件夹“存档修改器备份”）"
                            "里保存副本，等了 10 秒还没有结束。修改仍保留在编辑器中，请稍后再保存。"));
    QCOMPARE(std::accumulate(pauses.begin(), pauses.end(), 0), 10000);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QVERIFY(e.form.M_Files_Save->isEnabled());

    quorvel::Files().UnlockFolder(*other);
    pauses.clear();
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QVERIFY(pauses.empty());
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {1, 0, 0, 0}));
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);
}

void TestFileCommands::typicalEditEndToEnd()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(4, 8));
    QTest::mouseClick(e.form.T1, Qt::LeftButton);
    e.form.T1->selectAll();
    QTest::keyClick(e.form.T1, Qt::Key_Backspace);
    QTest::keyClicks(e.form.T1, QStringLiteral("500"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {0xF4, 0x01, 0x00, 0x00}));
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

namespace {

/// A four-player file written byte for byte at the offsets of the format, without the fixture's
/// layout: the filler pattern everywhere, the player count at 116, and in the records at 276, 924,
/// 1572 and 2220 the cash at +0, the deposit at +4, the points at +8, the hand count at +184 and
/// the slot IDs at +188, +200, ... +272 (0 in the slots not in use).
Bytes LiteralFile()
{
    Bytes b(2868);
    for (std::size_t k = 0; k < b.size(); ++k)
        b[k] = fixture::Pattern(k);
    for (const std::size_t record : {276, 924, 1572, 2220})
        for (std::size_t slot = 0; slot < 8; ++slot)
            b[record + 188 + 12 * slot] = 0;
    const auto put = [&b](std::size_t at, const Bytes &bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    };
    put(116, {4});
    put(276, {0x39, 0x30, 0x00, 0x00}); // 1P: cash 12345
    put(280, {0x70, 0x11, 0x01, 0x00}); //     deposit 70000
    put(284, {0x2A, 0x00});             //     points 42
    put(460, {2});                      //     two cards
    put(464, {1});
    put(476, {2});
    put(924, {0x01, 0x00, 0x00, 0x00}); // 2P: cash 1
    put(928, {0x00, 0x01, 0x00, 0x00}); //     deposit 256
    put(932, {0x0F, 0x27});             //     points 9999
    put(1108, {1});                     //     one card
    put(1112, {33});
    put(1572, {0x00, 0x00, 0x00, 0x01}); // 3P: cash 16777216
    put(1576, {0x00, 0x00, 0x01, 0x00}); //     deposit 65536
    put(1580, {0x00, 0x01});             //     points 256
    put(1756, {0});                      //     no cards
    put(2220, {0xFF, 0xE0, 0xF5, 0x05}); // 4P: cash 99999999
    put(2224, {0xFF, 0xFF, 0xFF, 0xFF}); //     deposit 4294967295
    put(2228, {0xFF, 0xFF});             //     points 65535
    put(2404, {2});                      //     two cards
    put(2408, {47});
    put(2420, {19});
    return b;
}

} // namespace

void TestFileCommands::editsLandAtFileOffsets_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("shown"); // T1, T2, T3, then the hand
    QTest::addColumn<QString>("edit");      // "T1=500" types 500 into T1; "add 48" adds the card; "empty"
    QTest::addColumn<int>("offset");
    QTest::addColumn<Bytes>("bytes"); // what the saved file holds from offset on
    QTest::addColumn<int>("offset2"); // a second place that changes, -1 for none
    QTest::addColumn<Bytes>("bytes2");
    const QStringList p1{"12345", "70000", "42", "01 购地卡", "02 换地卡"};
    const QStringList p2{"1", "256", "9999", "33 黑卡"};
    const QStringList p3{"16777216", "65536", "256"};
    const QStringList p4{"99999999", "4294967295", "65535", "47 房地产公司", "19 定时炸弹"};
    QTest::newRow("1P cash at 276") << 0 << p1 << "T1=500" << 276 << Bytes{0xF4, 0x01, 0x00, 0x00} << -1 << Bytes{};
    QTest::newRow("2P deposit at 924+4") << 1 << p2 << "T2=500" << 928 << Bytes{0xF4, 0x01, 0x00, 0x00} << -1
                                         << Bytes{};
    QTest::newRow("3P points at 1572+8") << 2 << p3 << "T3=500" << 1580 << Bytes{0xF4, 0x01} << -1 << Bytes{};
    QTest::newRow("4P points at 2220+8") << 3 << p4 << "T3=7" << 2228 << Bytes{0x07, 0x00} << -1 << Bytes{};
    QTest::newRow("3P first card: count at +184, ID at +188")
        << 2 << p3 << "add 5" << 1756 << Bytes{1} << 1760 << Bytes{5};
    QTest::newRow("4P third card: ID at +188+24") << 3 << p4 << "add 48" << 2404 << Bytes{3} << 2432 << Bytes{48};
    QTest::newRow("2P emptied: count at +184, ID at +188")
        << 1 << p2 << "empty" << 1108 << Bytes{0} << 1112 << Bytes{0};
}

void TestFileCommands::editsLandAtFileOffsets()
{
    QFETCH(int, row);
    QFETCH(QStringList, shown);
    QFETCH(QString, edit);
    QFETCH(int, offset);
    QFETCH(Bytes, bytes);
    QFETCH(int, offset2);
    QFETCH(Bytes, bytes2);
    Editor e;
    const Bytes original = LiteralFile();
    e.open(e.write(QStringLiteral("game.sav"), original));
    Form1 &f = e.form;
    QCOMPARE(e.rows(f.List1), (QStringList{"1P", "2P", "3P", "4P"}));
    Editor::click(f.List1, row);
    QCOMPARE((QStringList{f.T1->text(), f.T2->text(), f.T3->text()} + e.rows(f.List2)), shown);

    if (edit.startsWith(QLatin1String("add ")))
        Editor::doubleClick(f.List3, edit.mid(4).toInt() - 1);
    else if (edit == QLatin1String("empty"))
        QTest::mouseClick(f.Command8, Qt::LeftButton);
    else
        Editor::retype(f.findChild<QLineEdit *>(edit.left(2)), edit.mid(3));
    e.save(true);

    Bytes expected = With(original, offset, bytes);
    if (offset2 >= 0)
        expected = With(expected, offset2, bytes2);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), expected);
}

void TestFileCommands::droppedFile_data()
{
    QTest::addColumn<QStringList>("names"); // files dropped, relative to the test folder
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("players");
    QTest::addColumn<QString>("target"); // the control dropped on, "" for the window itself
    QTest::newRow("one save file") << QStringList{"game.sav"} << true << "" << 3 << "";
    QTest::newRow("one save file onto the cash field") << QStringList{"game.sav"} << true << "" << 3 << "T1";
    QTest::newRow("reserved") << QStringList{"record_10.sav"} << true << kReserved << 0 << "";
    QTest::newRow("missing") << QStringList{"gone.sav"} << true << Missing(QStringLiteral("gone.sav")) << 0 << "";
    QTest::newRow("two files") << QStringList{"game.sav", "other.sav"} << false << "" << 0 << "";
    QTest::newRow("web address") << QStringList{"https://example.org/game.sav"} << false << "" << 0 << "";
    QTest::newRow("plain text") << QStringList{} << false << "" << 0 << "";
}

void TestFileCommands::droppedFile()
{
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(int, players);
    QFETCH(QString, target);
    Editor e;
    const Bytes three = fixture::Build(fixture::Typical(3));
    e.write(QStringLiteral("game.sav"), three);
    e.write(QStringLiteral("other.sav"), three);
    e.write(QStringLiteral("record_10.sav"), three);
    if (!target.isEmpty()) { // a player is shown, so that the field takes drops of its own
        e.openFixture(fixture::Typical(1), QStringLiteral("first.sav"));
        QVERIFY(e.form.findChild<QWidget *>(target)->isEnabled());
    }
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << (name.contains(QLatin1Char(':')) ? QUrl(name) : QUrl::fromLocalFile(e.path(name)));
    if (urls.isEmpty()) {
        data.setText(e.path(QStringLiteral("game.sav")));
    } else { // as file managers offer it, also as plain text
        data.setUrls(urls);
        data.setText(urls.constFirst().toString());
    }

    QWidget *on = target.isEmpty() ? static_cast<QWidget *>(&e.form) : e.form.findChild<QWidget *>(target);
    const QPoint at = target.isEmpty() ? e.form.centralWidget()->geometry().center() : on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &drop);
    QCOMPARE(drop.isAccepted(), accepted);

    QCOMPARE(e.form.List1->count(), players);
    QCOMPARE(e.form.currentPath(), players > 0 ? e.path(names.first()) : QString());
    if (message.isEmpty()) {
        QVERIFY(e.desktop.messages().isEmpty());
    } else {
        QCOMPARE(e.desktop.messages().size(), 1);
        QCOMPARE(e.desktop.messages().first().text, message);
    }
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::onlySpacesDroppedAroundAMissingName_data()
{
    // The dialog's answer is before + the full path of game.sav + after; game.sav exists.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shownName"); // in the missing-file message
    QTest::newRow("trailing tab") << ""
                                  << "\t"
                                  << "game.sav\t";
    QTest::newRow("trailing newline") << ""
                                      << "\n"
                                      << "game.sav\n";
    QTest::newRow("trailing carriage return") << ""
                                              << "\r"
                                              << "game.sav\r";
    QTest::newRow("spaces, then a tab") << ""
                                        << "  \t"
                                        << "game.sav  \t";
    QTest::newRow("trailing ideographic space") << ""
                                                << "\u3000"
                                                << "game.sav\u3000";
    QTest::newRow("trailing no-break space") << ""
                                             << "\u00A0"
                                             << "game.sav\u00A0";
    // A path that begins with a tab or a newline is a relative one of its own.
    QTest::newRow("leading tab") << "\t"
                                 << ""
                                 << "game.sav";
    QTest::newRow("leading newline") << "\n"
                                     << ""
                                     << "game.sav";
}

void TestFileCommands::onlySpacesDroppedAroundAMissingName()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, shownName);
    // Only the space U+0020 is dropped from a name that does not exist as chosen: with any other
    // white space at an end it names another file, which is missing.
    Editor e;
    e.write(QStringLiteral("game.sav"), fixture::Build(fixture::Typical(2)));
    e.open(before + e.path(QStringLiteral("game.sav")) + after);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().kind, Kind::Warning);
    QCOMPARE(m.first().title, QStringLiteral("错误"));
    QCOMPARE(m.first().text, Missing(shownName));
    QVERIFY(e.form.currentPath().isEmpty());
    QCOMPARE(e.form.Label4->text(), QString());
    QVERIFY(!e.form.M_Ref->isEnabled());
    QCOMPARE(e.form.List1->count(), 0);
    QVERIFY(!e.form.image().HasData());
}

void TestFileCommands::loneSurrogateRefused_data()
{
    // A surrogate has no encoding of its own in a POSIX name: each lone one would turn into U+FFFD
    // (EF BF BD), the name of another file, which exists here.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other");
    const QString replacement(QChar(0xFFFD));
    QTest::newRow("high surrogate alone") << QStringLiteral("存档") + QChar(0xD800) + QStringLiteral(".sav")
                                          << QStringLiteral("存档") + replacement + QStringLiteral(".sav");
    QTest::newRow("low surrogate alone") << QStringLiteral("存档") + QChar(0xDC00) + QStringLiteral(".sav")
                                         << QStringLiteral("存档") + replacement + QStringLiteral(".sav");
    QTest::newRow("high surrogate at the end")
        << QStringLiteral("存档.sav") + QChar(0xD840) << QStringLiteral("存档.sav") + replacement;
    QTest::newRow("pair the wrong way round")
        << QStringLiteral("存档") + QChar(0xDC00) + QChar(0xD840) + QStringLiteral(".sav")
        << QStringLiteral("存档") + replacement + replacement + QStringLiteral(".sav");
}

void TestFileCommands::loneSurrogateRefused()
{
#ifdef _WIN32
    QSKIP("Windows names are UTF-16: a lone surrogate is a name's exact unit there");
#else
    QFETCH(QString, name);
    QFETCH(QString, other);
    Editor e;
    e.write(other, fixture::Build(fixture::Typical(2)));
    e.open(e.path(name));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().kind, Kind::Warning);
    QCOMPARE(m.first().title, QStringLiteral("错误"));
    QCOMPARE(m.first().text, QStringLiteral("“") + name +
                                 QStringLiteral("”的文件名中有无法准确识别的字符，无法打开。"
                                                "请把文件改成只含普通字符的名字后重试。"));
    QVERIFY(e.form.currentPath().isEmpty());
    QVERIFY(!e.form.M_Ref->isEnabled());
    QCOMPARE(e.form.List1->count(), 0);
    QVERIFY(!e.form.image().HasData());
#endif
}

namespace {

// Through Qt, which passes a Chinese name to Windows's wide calls as well (the fixture writes
// through the ANSI code page there).
void WriteThroughQt(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

Bytes ReadThroughQt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

} // namespace

void TestFileCommands::nameOutsideTheBasicPlaneOpensAndSaves()
{
    // U+20000 is a pair of surrogates in the name, and a name like any other.
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const QString game = e.path(QStringLiteral("存档𠀀.sav"));
    WriteThroughQt(game, original);
    e.open(game);
    QVERIFY(e.desktop.messages().isEmpty());
    QCOMPARE(e.form.Label4->text(), QStringLiteral("存档𠀀.sav"));
    QCOMPARE(e.form.List1->count(), 2);
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1); // the confirmation only
    QCOMPARE(ReadThroughQt(game), With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(ReadThroughQt(e.path(QStringLiteral("存档修改器备份/存档𠀀.sav 2026-12-22 110902.sav"))), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::windowsFileAttributes_data()
{
    QTest::addColumn<int>("attributes"); // FILE_ATTRIBUTE_*
    QTest::addColumn<bool>("exists");
    QTest::newRow("normal") << 0x80 << true;
    QTest::newRow("read-only") << 0x01 << true;
    QTest::newRow("archive") << 0x20 << true;
    QTest::newRow("hidden") << 0x02 << false;
    QTest::newRow("system") << 0x04 << false;
    QTest::newRow("hidden and system") << 0x06 << false;
}

void TestFileCommands::windowsFileAttributes()
{
#ifndef _WIN32
    QSKIP("hidden and system are file attributes on Windows; on POSIX a dot-name hides a file (open)");
#else
    QFETCH(int, attributes);
    QFETCH(bool, exists);
    // Open and save both ask whether the file exists; a file that turns hidden after the open is
    // missing for the save.
    Editor e;
    const Bytes bytes = fixture::Build(fixture::Typical(2));
    const QString file = e.write(QStringLiteral("attr.sav"), bytes);
    QVERIFY(windows_files::SetAttributes(file, std::uint32_t(attributes)));
    e.open(file);
    QCOMPARE(e.desktop.messages().size(), exists ? 0 : 1);
    QCOMPARE(e.form.List1->count(), exists ? 2 : 0);
    if (!exists) {
        QCOMPARE(e.desktop.messages().first().text, Missing(QStringLiteral("attr.sav")));
        return;
    }
    Editor::retype(e.form.T1, QStringLiteral("5"));
    QVERIFY(windows_files::SetAttributes(file, 0x02));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().text, Missing(QStringLiteral("attr.sav")));
    QVERIFY(windows_files::SetAttributes(file, 0x80));
    QCOMPARE(e.onDisk(QStringLiteral("attr.sav")), bytes);
#endif
}

void TestFileCommands::saveWhileGameDeniesWritingKeepsEdits()
{
#ifndef _WIN32
    QSKIP("sharing modes are Windows's; POSIX has no mandatory sharing to refuse a write");
#else
    // The game keeps the save open and lets others read it, not write it.
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const windows_files::Held game(e.path(QStringLiteral("game.sav")), false, windows_files::kShareRead);
    QVERIFY(game.ok());
    // The save waits 3 seconds (on the seam's clock) for the game to let go, then says why.
    const win32_seam::Seam seam;
    e.save(true);
    QCOMPARE(seam.Slept(), 3000ull);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).title, QStringLiteral("错误"));
    QCOMPARE(m.at(1).text, QStringLiteral("“game.sav”保存失败，存档没有改动，修改仍保留在编辑器中，可以稍后重试。"
                                          "原因：文件正被其他程序使用。"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);
#endif
}

// Each save first keeps what the file holds in the history: the original at the first save, the
// first save's content at the second.
void TestFileCommands::everySaveKeepsWhatItReplaces()
{
    quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 10, 0, 0}; });
    const auto clock = qScopeGuard([] { quorvel::SetHistoryClock({}); });
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.save(true);
    // A new open and a save of the same content as the last one keeps nothing new.
    e.open(e.path(QStringLiteral("game.sav")));
    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.save(true);
    const QString folder = e.path(QStringLiteral("存档修改器备份"));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("game.sav 2026-12-22 100000 (2).sav"),
                          QStringLiteral("game.sav 2026-12-22 100000 (3).sav"),
                          QStringLiteral("game.sav 2026-12-22 100000.sav"), QStringLiteral("game.sav.txt")}));
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 100000.sav")), original);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 100000 (2).sav")),
             With(original, 276, {5, 0, 0, 0}));
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 100000 (3).sav")),
             With(original, 276, {6, 0, 0, 0}));
    // The history is the one backup: nothing else is made beside the save.
    QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList{QStringLiteral("game.sav")});
}

void TestFileCommands::restoreFromHistory_data()
{
    QTest::addColumn<QString>("save"); // what the save is when the copy is opened
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("changes"); // the question's lines below its sentence
    // The copy holds two players and the save three; their first two are alike. The unused slots
    // of the copy's third record hold the fixture's pattern, the save's zeros.
    const QString longer = QStringLiteral("这份副本和存档现在的内容有这些不同：\n"
                                          "存档中有 3 位玩家，副本中有 2 位玩家。\n"
                                          "存档有 4000 字节，副本有 2868 字节。\n"
                                          "此外，编辑器不显示的其他字节也不同。");
    QTest::newRow("save longer than the copy, yes") << "longer" << true << longer;
    QTest::newRow("save shorter than the copy, yes")
        << "shorter" << true
        << QStringLiteral("这份副本和存档现在的内容有这些不同：\n"
                          "存档中有 3 位玩家，副本中有 2 位玩家。\n"
                          "存档有 1000 字节，副本有 2868 字节。\n"
                          "存档太短，放不下 2P、3P 的全部数据。\n"
                          "2P 的手中会加入：09 机车卡、14 停留卡、19 定时炸弹。");
    QTest::newRow("save removed, yes")
        << "missing" << true
        << QStringLiteral("存档“game.sav”现在不存在，无法和这份副本比较；恢复后保存时会重新创建它。");
    QTest::newRow("no") << "longer" << false << longer;
}

void TestFileCommands::restoreFromHistory()
{
    QFETCH(QString, save);
    QFETCH(bool, answer);
    QFETCH(QString, changes);
    quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 10, 0, 0}; });
    const auto clock = qScopeGuard([] { quorvel::SetHistoryClock({}); });
    Editor e;
    const Bytes original = fixture::Build(fixture::Typical(2));
    e.write(QStringLiteral("game.sav"), original);
#ifndef _WIN32
    // The player keeps the save to themselves and their group.
    QVERIFY(QFile::setPermissions(e.path(QStringLiteral("game.sav")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
#endif
    e.open(e.path(QStringLiteral("game.sav")));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    const QString copy = QStringLiteral("存档修改器备份/game.sav 2026-12-22 100000.sav");
    QCOMPARE(e.onDisk(copy), original);
    // A kept copy is read-only on disk.
    QCOMPARE(QFileInfo(e.path(copy)).permissions() &
                 (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    Bytes now = fixture::Build(fixture::Typical(3));
    if (save == QStringLiteral("longer"))
        now.resize(4000, 0x4C);
    else
        now.resize(1000);
    if (save == QStringLiteral("missing"))
        QVERIFY(QFile::remove(e.path(QStringLiteral("game.sav"))));
    else
        e.write(QStringLiteral("game.sav"), now);

    e.desktop.calls.clear();
    e.desktop.answers.append(answer);
    e.open(e.path(copy));
    QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).kind, Kind::Question);
    QCOMPARE(m.at(0).title, QStringLiteral("选择"));
    QVERIFY(m.at(0).defaultNo);
    QCOMPARE(m.at(0).text, RestoreQuestion(QStringLiteral("game.sav 2026-12-22 100000.sav"), changes));
    QCOMPARE(e.image(), original);
    if (!answer) {
        QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav 2026-12-22 100000.sav"));
        QCOMPARE(e.form.currentPath(), e.path(copy));
        QVERIFY(!e.form.M_Files_Save->isEnabled());
        // The copy is there to look at: an edit stays in the window, and 保存 writes nothing,
        // not even a history or a backup inside the history folder, and says how to go on.
        const QStringList before = QDir(e.path(QStringLiteral("存档修改器备份"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        Editor::retype(e.form.T1, QStringLiteral("7"));
        e.desktop.calls.clear();
        e.form.M_Files_Save->trigger();
        m = e.desktop.messages();
        QCOMPARE(m.size(), 1);
        QCOMPARE(m.at(0).kind, Kind::Warning);
        QCOMPARE(m.at(0).title, QStringLiteral("错误"));
        QCOMPARE(m.at(0).text, QStringLiteral("“game.sav 2026-12-22 100000.sav”是备份历史（文件夹“存档修改器备份”）中保存的"
                                              "一份副本，编辑器不会改写它，所以什么都没有保存：要用它恢复存档，请重新打开它并"
                                              "在询问时选“是”；要保留修改后的版本，请先把它复制到“存档修改器备份”文件夹之外，"
                                              "再打开那份复制品修改和保存。"));
        QCOMPARE(e.onDisk(copy), original);
        QCOMPARE(QDir(e.path(QStringLiteral("存档修改器备份"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), before);
        QCOMPARE(e.image(), With(original, 276, {7, 0, 0, 0}));
        QVERIFY(e.form.M_Files_Save->isEnabled());
        return;
    }
    QCOMPARE(e.form.Label4->text(), QStringLiteral("game.sav"));
    QCOMPARE(e.form.currentPath(), e.path(QStringLiteral("game.sav")));
    QCOMPARE(e.form.List1->count(), 2);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    if (save == QStringLiteral("missing")) {
        // Refresh cannot read what is not there, and keeps the restored content.
        e.form.M_Ref->trigger();
        QCOMPARE(e.desktop.messages().size(), 2);
        QCOMPARE(e.desktop.messages().at(1).text, QStringLiteral("“game.sav”文件不存在，请检查后重试。"));
        QCOMPARE(e.image(), original);
        QVERIFY(e.form.M_Files_Save->isEnabled());
    }
    e.desktop.calls.clear();
    e.save(true);
    m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).text, QStringLiteral("确定要保存所作的修改吗？"));
    // The save holds the copy byte for byte, whatever length it had.
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
#ifndef _WIN32
    // Made again or written in place, it has the mode the player gave it: 0640, not the
    // folder's default nor the copy's read-only one.
    QCOMPARE(QFileInfo(e.path(QStringLiteral("game.sav"))).permissions() & 0x0777,
             QFileDevice::Permissions(0x0640));
#else
    QVERIFY(QFileInfo(e.path(QStringLiteral("game.sav"))).isWritable());
#endif
    if (save != QStringLiteral("missing"))
        QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 100000 (2).sav")), now);
}

namespace {

/// Two players: 1P with cash 1011, deposit 20022, points 303 and the cards 01, 06, 11 (its hand
/// replaced by `hand` when given); 2P with 2011, 40022, 603 and the cards 09, 14, 19.
Bytes TwoPlayers(std::optional<Bytes> hand = std::nullopt)
{
    fixture::Save save = fixture::Typical(2);
    if (hand) {
        save.players[0].handCount = static_cast<std::uint8_t>(hand->size());
        save.players[0].ids = {};
        std::copy(hand->begin(), hand->end(), save.players[0].ids.begin());
    }
    return fixture::Build(save);
}

Bytes Cut(Bytes bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

} // namespace

void TestFileCommands::restoreQuestionTellsTheChanges_data()
{
    QTest::addColumn<Bytes>("save");  // the save as it is when its copy is opened
    QTest::addColumn<bool>("folder"); // a folder in the save's place instead
    QTest::addColumn<Bytes>("copy");
    QTest::addColumn<QString>("changes"); // the question's lines below its sentence
    const Bytes two = TwoPlayers();
    const QString differ = QStringLiteral("这份副本和存档现在的内容有这些不同：\n");

    QTest::newRow("1P's cash") << With(two, 276, {5, 0, 0, 0}) << false << two
                               << differ + "1P 的现金：存档中是 5，副本中是 1011。";
    // Cards by their text in the hand list, an ID the catalogue lacks too; a card twice counts
    // twice.
    QTest::newRow("cards added and removed") << two << false << TwoPlayers(Bytes{1, 48, 1, 200})
                                             << differ + "1P 的手中会加入：48 公园、01 购地卡、?? 未知 #200。\n"
                                                         "1P 的手中会移除：06 拍卖卡、11 遥控骰子。";
    QTest::newRow("cards in another order")
        << two << false << TwoPlayers(Bytes{11, 1, 6}) << differ + "1P 手中的卡片相同，只是顺序不同。";
    QTest::newRow("the same") << two << false << two
                              << QStringLiteral("这份副本和存档现在的内容完全相同，恢复不会改变任何内容。");
    QTest::newRow("only a byte the window does not show")
        << With(two, 296, {0}) << false << two << differ + "玩家的数据都相同，只有编辑器不显示的其他字节不同。";
    QTest::newRow("2P's points and a byte the window does not show")
        << With(With(two, 932, {0x0F, 0x27}), 296, {0}) << false << two
        << differ + "2P 的点卷：存档中是 9999，副本中是 603。\n"
                    "此外，编辑器不显示的其他字节也不同。";
    QTest::newRow("counts differ") << With(two, 116, {1}) << false << two
                                   << differ + "存档中有 1 位玩家，副本中有 2 位玩家。";
    QTest::newRow("the copy lists none") << two << false << With(two, 116, {0})
                                         << differ + "副本中的玩家人数不在 1 到 4 之间，没有列出玩家。\n"
                                                     "存档中有 2 位玩家，副本中有 0 位玩家。";
    QTest::newRow("the copy ends inside 2P's deposit")
        << two << false << Cut(two, 930)
        << differ + "存档有 2868 字节，副本有 930 字节。\n"
                    "副本太短，放不下 2P 的全部数据。\n"
                    "2P 的手中会移除：09 机车卡、14 停留卡、19 定时炸弹。";
    QTest::newRow("the save too short for the count") << Cut(two, 100) << false << two
                                                      << differ + "存档太短，连玩家人数都放不下，没有列出玩家。\n"
                                                                  "存档中有 0 位玩家，副本中有 2 位玩家。\n"
                                                                  "存档有 100 字节，副本有 2868 字节。";
    QTest::newRow("an empty save") << Bytes{} << false << two
                                   << differ + "存档是空文件，没有任何内容。\n"
                                               "存档中有 0 位玩家，副本中有 2 位玩家。\n"
                                               "存档有 0 字节，副本有 2868 字节。";
    QTest::newRow("an empty copy") << two << false << Bytes{}
                                   << differ + "副本是空文件，没有任何内容。\n"
                                               "存档中有 2 位玩家，副本中有 0 位玩家。\n"
                                               "存档有 2868 字节，副本有 0 字节。";

    // Four players with every value and the hand changed: twenty lines, seven shown.
    const Bytes four = fixture::Build(fixture::Typical(4));
    fixture::Save changed = fixture::Typical(4);
    for (fixture::Player &p : changed.players) {
        p.cash = 7;
        p.deposit = 8;
        p.points = 9;
        p.handCount = 1;
        p.ids = {48};
    }
    QTest::newRow("more lines than are listed") << four << false << fixture::Build(changed)
                                                << differ + "1P 的现金：存档中是 1011，副本中是 7。\n"
                                                            "1P 的存款：存档中是 20022，副本中是 8。\n"
                                                            "1P 的点卷：存档中是 303，副本中是 9。\n"
                                                            "1P 的手中会加入：48 公园。\n"
                                                            "1P 的手中会移除：01 购地卡、06 拍卖卡、11 遥控骰子。\n"
                                                            "2P 的现金：存档中是 2011，副本中是 7。\n"
                                                            "2P 的存款：存档中是 40022，副本中是 8。\n"
                                                            "还有 13 处不同，这里没有列出。";
    // Their cash and deposit changed: eight lines, all listed; 4P's points too make nine, of which
    // seven are listed.
    fixture::Save eight = fixture::Typical(4);
    for (fixture::Player &p : eight.players) {
        p.cash = 7;
        p.deposit = 8;
    }
    fixture::Save nine = eight;
    nine.players[3].points = 9;
    const QString seven = differ + "1P 的现金：存档中是 1011，副本中是 7。\n"
                                   "1P 的存款：存档中是 20022，副本中是 8。\n"
                                   "2P 的现金：存档中是 2011，副本中是 7。\n"
                                   "2P 的存款：存档中是 40022，副本中是 8。\n"
                                   "3P 的现金：存档中是 3011，副本中是 7。\n"
                                   "3P 的存款：存档中是 60022，副本中是 8。\n"
                                   "4P 的现金：存档中是 4011，副本中是 7。\n";
    QTest::newRow("as many lines as are listed")
        << four << false << fixture::Build(eight) << seven + "4P 的存款：存档中是 80022，副本中是 8。";
    QTest::newRow("one line more than are listed")
        << four << false << fixture::Build(nine) << seven + "还有 2 处不同，这里没有列出。";
    QTest::newRow("the save cannot be read")
        << Bytes{} << true << two
        << QStringLiteral("存档“game.sav”无法读取，无法和这份副本比较。原因：这是一个文件夹。");
}

// Opening a copy from the history asks whether to put it back, and says what it would change
// against the save as it is now; the default stays No, and No opens the copy itself.
void TestFileCommands::restoreQuestionTellsTheChanges()
{
    QFETCH(Bytes, save);
    QFETCH(bool, folder);
    QFETCH(Bytes, copy);
    QFETCH(QString, changes);
    Editor e;
    const QString game = e.write(QStringLiteral("game.sav"), copy);
#ifdef _WIN32
    const quorvel::NativePath native = QDir::toNativeSeparators(game).toStdWString();
#else
    const quorvel::NativePath native = QFile::encodeName(game).toStdString();
#endif
    quorvel::History(native).Keep(quorvel::ReadSnapshot(native), 255);
    const QString kept = QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav");
    QCOMPARE(e.onDisk(kept), copy);
    if (folder) {
        QVERIFY(QFile::remove(game));
        QVERIFY(QDir().mkdir(game));
    } else {
        e.write(QStringLiteral("game.sav"), save);
    }

    e.open(e.path(kept));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).kind, Kind::Question);
    QVERIFY(m.at(0).defaultNo);
    QCOMPARE(m.at(0).text, RestoreQuestion(QStringLiteral("game.sav 2026-12-22 110902.sav"), changes));
    QCOMPARE(e.form.currentPath(), e.path(kept));
    QCOMPARE(e.image(), copy);
}

// 是 to restore a copy over a save that cannot be read (a folder in its place): the read's failure
// is told, and nothing is opened; the file open before stays open, with its edit.
void TestFileCommands::restoreOverUnreadableSaveOpensNothing()
{
    Editor e;
    const Bytes mine = e.openFixture(fixture::Typical(1), QStringLiteral("mine.sav"));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const QString game = e.write(QStringLiteral("game.sav"), TwoPlayers());
#ifdef _WIN32
    const quorvel::NativePath native = QDir::toNativeSeparators(game).toStdWString();
#else
    const quorvel::NativePath native = QFile::encodeName(game).toStdString();
#endif
    quorvel::History(native).Keep(quorvel::ReadSnapshot(native), 255);
    QVERIFY(QFile::remove(game));
    QVERIFY(QDir().mkdir(game));

    e.desktop.calls.clear();
    e.desktop.answers.append(true);
    e.open(e.path(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(0).kind, Kind::Question);
    QCOMPARE(m.at(0).text,
             RestoreQuestion(QStringLiteral("game.sav 2026-12-22 110902.sav"),
                             QStringLiteral("存档“game.sav”无法读取，无法和这份副本比较。原因：这是一个文件夹。")));
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).title, QStringLiteral("错误"));
    QCOMPARE(m.at(1).text, ReadFailed(QStringLiteral("game.sav"), QStringLiteral("这是一个文件夹")));
    QCOMPARE(e.form.currentPath(), e.path(QStringLiteral("mine.sav")));
    QCOMPARE(e.form.Label4->text(), QStringLiteral("mine.sav"));
    QCOMPARE(e.image(), With(mine, 276, {5, 0, 0, 0}));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::restoreOfARemovedSave_data()
{
    QTest::addColumn<bool>("appears"); // another program makes game.sav before the first save
    QTest::newRow("saved twice") << false;
    QTest::newRow("a file appears at its name before the save") << true;
}

// A save removed after its first save is put back from the history: the first save makes it again;
// a file that appeared at its name meanwhile is asked about as a replaced save and kept in the
// history first; and once made, the save is the file held: the next save asks nothing more.
void TestFileCommands::restoreOfARemovedSave()
{
    QFETCH(bool, appears);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    e.save(true);
    QVERIFY(QFile::remove(e.path(QStringLiteral("game.sav"))));
    e.desktop.answers.append(true);
    e.open(e.path(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")));
    QCOMPARE(e.image(), original);
    const Bytes other(700, 0x5A);
    if (appears)
        e.write(QStringLiteral("game.sav"), other);

    e.desktop.calls.clear();
    if (appears)
        e.desktop.answers.append(true);
    e.save(true);
    QStringList asked;
    for (const auto &m : e.desktop.messages())
        asked << m.text;
    QCOMPARE(asked, appears ? (QStringList{kConfirm, kReplaced}) : (QStringList{kConfirm}));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    if (appears)
        QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902 (2).sav")), other);

    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().at(0).text, kConfirm);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(original, 276, {6, 0, 0, 0}));
}

void TestFileCommands::restoreNeverMakesTheReservedFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the record names record_10.sav, which is gone") << "by name";
    QTest::newRow("the record names a hard link of record_10.sav") << "by identity";
}

// A record whose save is the game's reserved file (by its name, or as the very file that the
// folder's record_10.sav is): opening its copy is refused as the reserved file is, without the
// restore question, and no record_10.sav is made or changed.
void TestFileCommands::restoreNeverMakesTheReservedFile()
{
    QFETCH(QString, how);
    Editor e;
    const Bytes reserved = fixture::Build(fixture::Typical(1));
    const QString record10 = e.write(QStringLiteral("record_10.sav"), reserved);
    QString save = record10;
    if (how == QStringLiteral("by identity")) {
        save = e.path(QStringLiteral("alias.sav"));
        std::error_code failed;
        std::filesystem::create_hard_link(record10.toStdWString(), save.toStdWString(), failed);
        if (failed)
            QSKIP("no hard link can be made here");
    }
#ifdef _WIN32
    const quorvel::NativePath native = QDir::toNativeSeparators(save).toStdWString();
#else
    const quorvel::NativePath native = QFile::encodeName(save).toStdString();
#endif
    quorvel::History(native).Keep(quorvel::ReadSnapshot(native), 255);
    const QString saveName = QFileInfo(save).fileName();
    const QString copy = QStringLiteral("存档修改器备份/") + saveName + QStringLiteral(" 2026-12-22 110902.sav");
    QCOMPARE(e.onDisk(copy), reserved);
    if (how == QStringLiteral("by name"))
        QVERIFY(QFile::remove(record10));

    e.desktop.answers.append(true);
    e.open(e.path(copy));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.at(0).kind, Kind::Warning);
    QCOMPARE(m.at(0).text, QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。"));
    QVERIFY(e.form.Label4->text().isEmpty());
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    if (how == QStringLiteral("by name"))
        QVERIFY(!QFileInfo::exists(record10));
    else
        QCOMPARE(e.onDisk(QStringLiteral("record_10.sav")), reserved);
}

void TestFileCommands::gameCopyAskedAtOpen_data()
{
    QTest::addColumn<QString>("where");     // see ProtectedPlace
    QTest::addColumn<bool>("chosenExists"); // the stale original is there
    QTest::addColumn<bool>("answer");       // to the question about the copy
    QTest::addColumn<bool>("asked");
    for (const char *where : {"Program Files (x86)", "Program Files", "Windows", "root"})
        QTest::addRow("%s, Yes", where) << where << true << true << true;
    QTest::newRow("Program Files (x86) by its 8.3 alias, Yes") << "Program Files (x86), by alias" << true << true
                                                              << true;
    QTest::newRow("Program Files (x86), No") << "Program Files (x86)" << true << false << true;
    QTest::newRow("Program Files (x86), the file chosen missing, Yes") << "Program Files (x86)" << false << true << true;
    QTest::newRow("Program Files (x86), the file chosen missing, No") << "Program Files (x86)" << false << false
                                                                     << true;
    QTest::newRow("not a protected folder: no question") << "none" << true << true << false;
    // A copy whose attributes cannot be read (refused by its folder's rights) is no copy to offer.
    QTest::newRow("Program Files (x86), the copy's attributes unreadable: no question")
        << "Program Files (x86), copy unreadable" << true << true << false;
}

// The game (32-bit, no manifest) wrote its save in a protected folder; Windows put the write in
// the user's VirtualStore, and the game reads that copy since. The player chooses the original:
// the editor asks before reading, naming both files; Yes opens the copy, which is what is then
// edited and saved, the original staying byte for byte; No opens the file chosen, and the save
// does not ask again.
void TestFileCommands::gameCopyAskedAtOpen()
{
#ifndef _WIN32
    QSKIP("only Windows keeps a redirected program's files in a VirtualStore");
#else
    QFETCH(QString, where);
    QFETCH(bool, chosenExists);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    const bool byAlias = where.endsWith(QStringLiteral(", by alias"));
    const bool unreadable = where.endsWith(QStringLiteral(", copy unreadable"));
    ProtectedPlace place(where.section(QLatin1Char(','), 0, 0));
    QString chosen = place.file(QStringLiteral("game1.sav"));
    const QString copy = place.copy(QStringLiteral("game1.sav"));
    fixture::Save stale = fixture::Typical(2);
    stale.players[0].cash = 111;
    fixture::Save newer = fixture::Typical(3);
    newer.players[0].cash = 333;
    const Bytes original = fixture::Build(stale);
    const Bytes copied = fixture::Build(newer);
    if (chosenExists)
        WriteBytes(chosen, original);
    WriteBytes(copy, copied);
    const QString longName = chosen;
    if (byAlias) {
        // As C:\PROGRA~2\...: the protected folder is known once the alias is written out.
        chosen = windows_files::ShortPath(chosen);
        QVERIFY2(chosen.section(QLatin1Char('\\'), 1, 1).contains(QLatin1Char('~')), qPrintable(chosen));
    }
    std::optional<win32_seam::Seam> seam;
    if (unreadable) {
        seam.emplace();
        seam->failAttributes = [](const std::wstring &given) {
            constexpr unsigned long kAccessDenied = 5;
            const bool inStore = given.find(L"\\VirtualStore\\") != std::wstring::npos;
            return inStore ? win32_seam::Failure(kAccessDenied) : win32_seam::Failure();
        };
    }

    Editor e;
    e.desktop.answers.append(answer);
    e.open(QDir::fromNativeSeparators(chosen));
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    const bool opensCopy = asked && answer;
    if (!asked) {
        QVERIFY(m.isEmpty());
    } else {
        QCOMPARE(m.size(), opensCopy || chosenExists ? 1 : 2);
        QCOMPARE(m.at(0).kind, Kind::Question);
        QCOMPARE(m.at(0).title, QStringLiteral("选择"));
        QCOMPARE(m.at(0).text, OpenQuestion(chosen, copy));
        QVERIFY(!m.at(0).defaultNo);
        if (!opensCopy && !chosenExists) {
            QCOMPARE(m.at(1).text, Missing(QStringLiteral("game1.sav")));
            QVERIFY(e.form.currentPath().isEmpty());
            QCOMPARE(BytesOf(copy), copied);
            return;
        }
    }
    QCOMPARE(e.form.Label4->text(),
             QFileInfo(QDir::fromNativeSeparators(opensCopy ? longName : chosen)).fileName());
    QCOMPARE(QDir::toNativeSeparators(e.form.currentPath()), opensCopy ? copy : chosen);
    QCOMPARE(e.image(), opensCopy ? copied : original);
    QCOMPARE(e.form.T1->text(), opensCopy ? QStringLiteral("333") : QStringLiteral("111"));

    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    e.desktop.calls.clear();
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1); // the confirmation only
    QCOMPARE(e.desktop.messages().at(0).text, QStringLiteral("确定要保存所作的修改吗？"));
    const QString saved = opensCopy ? copy : chosen;
    const QString other = opensCopy ? chosen : copy;
    QCOMPARE(BytesOf(saved), edited);
    QCOMPARE(BytesOf(HistoryCopy(saved)), opensCopy ? copied : original);
    QVERIFY(!QFileInfo::exists(saved + QStringLiteral(".bak")));
    QCOMPARE(BytesOf(other), opensCopy ? (chosenExists ? original : Bytes{}) : copied);
    QVERIFY(!QFileInfo::exists(HistoryCopy(other)));
#endif
}

void TestFileCommands::gameCopyMadeWhileOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("answer");
    for (const char *command : {"refresh", "save"})
        for (const bool answer : {true, false})
            QTest::addRow("%s, %s", command, answer ? "Yes" : "No") << command << answer;
}

// The copy appears while the file is open (the game saved meanwhile): refresh and save ask the
// same question then. At a save, Yes opens the copy and writes nothing; No saves the file chosen.
void TestFileCommands::gameCopyMadeWhileOpen()
{
#ifndef _WIN32
    QSKIP("only Windows keeps a redirected program's files in a VirtualStore");
#else
    QFETCH(QString, command);
    QFETCH(bool, answer);
    ProtectedPlace place(QStringLiteral("Program Files (x86)"));
    const QString chosen = place.file(QStringLiteral("game1.sav"));
    const QString copy = place.copy(QStringLiteral("game1.sav"));
    fixture::Save newer = fixture::Typical(3);
    newer.players[0].cash = 333;
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes copied = fixture::Build(newer);
    WriteBytes(chosen, original);
    Editor e;
    e.open(QDir::fromNativeSeparators(chosen));
    QVERIFY(e.desktop.messages().isEmpty());
    Editor::retype(e.form.T1, QStringLiteral("5"));
    const Bytes edited = e.image();
    WriteBytes(copy, copied);

    e.desktop.answers.append(answer);
    if (command == QStringLiteral("refresh"))
        e.form.M_Ref->trigger();
    else
        e.save(true); // the confirmation, after a No
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    const bool save = command == QStringLiteral("save");
    QCOMPARE(m.size(), save && !answer ? 2 : 1);
    QCOMPARE(m.at(0).title, QStringLiteral("选择"));
    QCOMPARE(m.at(0).text, save ? SaveQuestion(chosen, copy) : OpenQuestion(chosen, copy));
    QVERIFY(!m.at(0).defaultNo);
    QCOMPARE(BytesOf(copy), copied);
    QVERIFY(!QFileInfo::exists(HistoryCopy(copy)));
    if (answer) {
        // The copy is open, as by the open command; the edits are gone and nothing was written.
        QCOMPARE(QDir::toNativeSeparators(e.form.currentPath()), copy);
        QCOMPARE(e.form.Label4->text(), QStringLiteral("game1.sav"));
        QCOMPARE(e.image(), copied);
        QCOMPARE(e.form.T1->text(), QStringLiteral("333"));
        QVERIFY(!e.form.M_Files_Save->isEnabled());
        QCOMPARE(BytesOf(chosen), original);
        QVERIFY(!QFileInfo::exists(HistoryCopy(chosen)));
        return;
    }
    QCOMPARE(QDir::toNativeSeparators(e.form.currentPath()), chosen);
    if (save) {
        QCOMPARE(m.at(1).text, QStringLiteral("确定要保存所作的修改吗？"));
        QCOMPARE(BytesOf(chosen), edited);
        QCOMPARE(BytesOf(HistoryCopy(chosen)), original);
    } else {
        QCOMPARE(e.image(), original);
    }
    // The player keeps to the file chosen: the copy is not asked about again.
    e.desktop.calls.clear();
    e.form.M_Ref->trigger();
    QVERIFY(e.desktop.messages().isEmpty());
    Editor::retype(e.form.T1, QStringLiteral("6"));
    e.save(true);
    QCOMPARE(e.desktop.messages().size(), 1); // the confirmation
    QCOMPARE(BytesOf(chosen), With(original, 276, {6, 0, 0, 0}));
    QCOMPARE(BytesOf(copy), copied);
#endif
}

void TestFileCommands::folderThatNeedsAdministratorSaysSo_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("refused"); // the step whose write is refused: history, record, save
    QTest::addColumn<QString>("reason");
    const QString protectedFolder = QStringLiteral(
        "存档所在的文件夹受系统保护，需要管理员权限才能写入；游戏读写的可能是 Windows 为这个存档另存在别处的副本");
    const QString admin = QStringLiteral("存档所在的文件夹需要管理员权限才能写入");
    for (const char *step : {"history", "record", "save"}) {
        QTest::addRow("Program Files (x86), the %s", step) << "Program Files (x86)" << step << protectedFolder;
        QTest::addRow("another folder, the %s", step) << "none" << step << admin;
    }
    // As C:\PROGRA~2\...: the protected folder is known once the alias is written out.
    QTest::newRow("Program Files (x86) by its 8.3 alias, the save") << "Program Files (x86), by alias"
                                                                    << "save" << protectedFolder;
}

// Windows refuses the write with "access denied" for a file that is not read-only: the folder
// needs administrator rights (as Program Files does for a program that is not redirected). Wine
// runs as the Unix user and enforces no rights, so the refusal comes through the seam, for the
// history's copy, the history's record or the save (a later save, after a save that succeeded).
// The message says so, the save is not written, the edits stay, and nothing is waited for.
void TestFileCommands::folderThatNeedsAdministratorSaysSo()
{
#ifndef _WIN32
    QSKIP("a Windows folder's rights (POSIX says 没有访问权限)");
#else
    QFETCH(QString, where);
    QFETCH(QString, refused);
    QFETCH(QString, reason);
    const bool byAlias = where.endsWith(QStringLiteral(", by alias"));
    ProtectedPlace place(where.section(QLatin1Char(','), 0, 0));
    QString game = place.file(QStringLiteral("game.sav"));
    const Bytes original = fixture::Build(fixture::Typical(2));
    WriteBytes(game, original);
    if (byAlias) {
        game = windows_files::ShortPath(game);
        QVERIFY2(game.section(QLatin1Char('\\'), 1, 1).contains(QLatin1Char('~')), qPrintable(game));
    }
    Editor e;
    e.open(QDir::fromNativeSeparators(game));
    Bytes before = original;
    const bool later = refused == QStringLiteral("save");
    if (later) {
        Editor::retype(e.form.T1, QStringLiteral("5"));
        e.save(true);
        before = e.image();
    }
    Editor::retype(e.form.T1, QStringLiteral("6"));
    const Bytes edited = e.image();

    win32_seam::Seam seam;
    seam.failOpen = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        const std::wstring &p = open.path;
        const bool step = refused == QStringLiteral("history") ? p.find(L"\\存档修改器备份\\") != std::wstring::npos
                          : refused == QStringLiteral("record")
                              ? p.find(L"\\存档修改器备份\\game.sav.txt.") != std::wstring::npos
                              : p.size() >= 9 && p.compare(p.size() - 9, 9, L"\\game.sav") == 0;
        if ((open.access & 0x40000000) && step) // GENERIC_WRITE
            return 5ul;                         // ERROR_ACCESS_DENIED
        return std::nullopt;
    };
    e.desktop.calls.clear();
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    const QString expected =
        refused == QStringLiteral("save")
            ? QStringLiteral("“game.sav”保存失败，存档没有改动，修改仍保留在编辑器中，可以稍后重试。原因：")
            : QStringLiteral("“game.sav”的备份历史（文件夹“存档修改器备份”）无法写入，存档没有保存。原因：");
    QCOMPARE(m.at(1).text, expected + reason + QStringLiteral("。"));
    QVERIFY(seam.sleeps.empty());
    QCOMPARE(BytesOf(game), before);
    QVERIFY(!QFileInfo::exists(game + QStringLiteral(".bak")));
    if (refused == QStringLiteral("history"))
        QVERIFY(!QFileInfo::exists(HistoryCopy(game)));
    if (later) {
        // The copy of the first save's content was made before the save was refused.
        QCOMPARE(BytesOf(HistoryCopy(game)), original);
        QCOMPARE(BytesOf(HistoryCopy(game, QStringLiteral(" (2)"))), before);
    }
    QCOMPARE(e.image(), edited);
    QVERIFY(e.form.M_Files_Save->isEnabled());
#endif
}

QTEST_MAIN(TestFileCommands)
#include "test_file_commands.moc"
