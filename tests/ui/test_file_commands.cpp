// Open, refresh and save through the window, against real files; backups and dropped files.
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "editor_harness.h"
#include "file_size_limit.h"
#include "windows_files.h"

using Kind = ScriptedDesktop::Kind;

namespace {

const QString kMissingSuffix = QStringLiteral("”文件不存在，请检查后重试。");
QString Missing(const QString &name)
{
    return QStringLiteral("“") + name + kMissingSuffix;
}
const QString kReserved = QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。");

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void open_data();
    void open();
    void openOfUnreadableFileEndsSilentlyAndRefreshReports();
    void refreshShowsFileAndDropsEdits();
    void refreshKeepsSelectedPlayer();
    void refreshAfterFileShrankSelectsNothingAndEditsWriteNothing();
    void refreshOfUnreadableFileKeepsEverything_data();
    void refreshOfUnreadableFileKeepsEverything();
    void saveYesWritesImage();
    void saveNoWritesNothing();
    void saveAfterFileDeletedShowsMessage();
    void saveOverReplacedFileWritesWholeImage_data();
    void saveOverReplacedFileWritesWholeImage();
    void saveBeyondFileSizeLimitKeepsEdits();
    void backupTakenOncePerLoad();
    void failedBackupWritesNothing();
    void typicalEditEndToEnd();
    void droppedFile_data();
    void droppedFile();
    void windowsFileAttributes_data();
    void windowsFileAttributes();
    void saveWhileGameDeniesWritingKeepsEdits();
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
    QTest::newRow("other letter case accepted") << "Record_10.sav"
                                                << "Record_10.sav" << four << ""
                                                << "Record_10.sav" << 4;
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
    if (fileName.endsWith(QLatin1Char('/')))
        QDir(e.dir.path()).mkpath(fileName);
    else if (!fileName.isEmpty())
        e.write(fileName, bytes);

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

void TestFileCommands::openOfUnreadableFileEndsSilentlyAndRefreshReports()
{
    Editor e;
    e.openFixture(fixture::Typical(2));
    Editor::retype(e.form.T1, QStringLiteral("5"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
#ifdef _WIN32
    // Another program holds the file open and shares nothing: it exists, but cannot be read.
    const QString unreadable = e.write(QStringLiteral("held.sav"), fixture::Build(fixture::Typical(3)));
    const windows_files::Held game(unreadable, false, windows_files::kShareNone);
    QVERIFY(game.ok());
    const QString name = QStringLiteral("held.sav");
    const QString reason = QStringLiteral("文件正被其他程序使用");
#else
    // /proc/self/mem is an ordinary file to stat, but reading it from offset 0 fails (EIO).
    const QString unreadable = QStringLiteral("/proc/self/mem");
    const QString name = QStringLiteral("mem");
    const QString reason = QStringLiteral("输入输出错误");
#endif
    e.open(unreadable);
    QVERIFY(e.desktop.messages().isEmpty());
    QCOMPARE(e.form.Label4->text(), name);
    QCOMPARE(e.form.currentPath(), unreadable);
    QVERIFY(e.form.M_Ref->isEnabled());
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.form.List1->count(), 0);
    QCOMPARE(e.form.List2->count(), 0);
    QVERIFY(!e.form.image().HasData());

    e.form.M_Ref->trigger();
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.messages().first().title, QStringLiteral("错误"));
    QCOMPARE(e.desktop.messages().first().text, QStringLiteral("“") + name +
                                                    QStringLiteral("”读取失败，编辑器中的内容没有改变。原因：") +
                                                    reason + QStringLiteral("。"));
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
    QTest::mouseClick(f.Command8, Qt::LeftButton);
    QCOMPARE(f.List2->count(), 0); // no card is listed that the image does not hold
    QCOMPARE(e.image(), two);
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
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("game.sav.bak"))));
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
    Bytes expected = e.image();
    if (replacement.size() > expected.size())
        expected.insert(expected.end(), replacement.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                        replacement.end());
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), expected);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), replacement);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestFileCommands::saveBeyondFileSizeLimitKeepsEdits()
{
#ifdef _WIN32
    QSKIP(kNoFileSizeLimit);
#else
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(4));
    // A first save takes the backup; the second save is the one that meets the limit.
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const Bytes saved = e.onDisk(QStringLiteral("game.sav"));
    Editor::retype(e.form.T1, QStringLiteral("2"));

    const int result = InChildWithFileSizeLimit(1000, [&] {
        e.desktop.calls.clear();
        e.save(true);
        const QList<ScriptedDesktop::Call> m = e.desktop.messages();
        const bool shown = m.size() == 2 && m.at(1).kind == Kind::Warning && m.at(1).title == QStringLiteral("错误") &&
                           m.at(1).text.startsWith(QStringLiteral("“game.sav”保存失败")) &&
                           m.at(1).text.contains(QStringLiteral("文件大小超过了系统限制"));
        return shown && e.form.M_Files_Save->isEnabled() ? 0 : 1;
    });
    QCOMPARE(result, 0);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), saved);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), original);
#endif
}

void TestFileCommands::backupTakenOncePerLoad()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("game.sav.bak"))));
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), original);
    const Bytes first = e.onDisk(QStringLiteral("game.sav"));
    QVERIFY(first != original);

    Editor::retype(e.form.T1, QStringLiteral("2"));
    e.save(true);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), original); // not replaced by the first save's result

    e.form.M_Ref->trigger();
    Editor::retype(e.form.T1, QStringLiteral("3"));
    e.save(true);
    const Bytes second = With(first, 276, {2, 0, 0, 0});
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), second);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), With(first, 276, {3, 0, 0, 0}));
}

void TestFileCommands::failedBackupWritesNothing()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    // A folder with content where the backup goes cannot be replaced by a file.
    QDir(e.dir.path()).mkpath(QStringLiteral("game.sav.bak/inside"));
    Editor::retype(e.form.T1, QStringLiteral("1"));
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).title, QStringLiteral("错误"));
    QVERIFY(m.at(1).text.startsWith(QStringLiteral("“game.sav”的备份文件无法写入，存档没有保存。")));
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QVERIFY(!QFileInfo::exists(e.path(QStringLiteral("game.sav.bak.tmp"))));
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

void TestFileCommands::droppedFile_data()
{
    QTest::addColumn<QStringList>("names"); // files dropped, relative to the test folder
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("players");
    QTest::newRow("one save file") << QStringList{"game.sav"} << true << "" << 3;
    QTest::newRow("reserved") << QStringList{"record_10.sav"} << true << kReserved << 0;
    QTest::newRow("missing") << QStringList{"gone.sav"} << true << Missing(QStringLiteral("gone.sav")) << 0;
    QTest::newRow("two files") << QStringList{"game.sav", "other.sav"} << false << "" << 0;
    QTest::newRow("web address") << QStringList{"https://example.org/game.sav"} << false << "" << 0;
    QTest::newRow("plain text") << QStringList{} << false << "" << 0;
}

void TestFileCommands::droppedFile()
{
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    QFETCH(int, players);
    Editor e;
    const Bytes three = fixture::Build(fixture::Typical(3));
    e.write(QStringLiteral("game.sav"), three);
    e.write(QStringLiteral("other.sav"), three);
    e.write(QStringLiteral("record_10.sav"), three);
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << (name.contains(QLatin1Char(':')) ? QUrl(name) : QUrl::fromLocalFile(e.path(name)));
    if (urls.isEmpty())
        data.setText(e.path(QStringLiteral("game.sav")));
    else
        data.setUrls(urls);

    const QPoint at = e.form.centralWidget()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&e.form, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&e.form, &drop);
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
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(1).kind, Kind::Warning);
    QCOMPARE(m.at(1).title, QStringLiteral("错误"));
    QCOMPARE(m.at(1).text, QStringLiteral("“game.sav”保存失败，存档没有改动，修改仍保留在编辑器中，可以稍后重试。"
                                          "原因：文件正被其他程序使用。"));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), original);
    QCOMPARE(e.onDisk(QStringLiteral("game.sav.bak")), original);
#endif
}

QTEST_MAIN(TestFileCommands)
#include "test_file_commands.moc"
