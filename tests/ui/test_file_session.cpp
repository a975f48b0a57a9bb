// The file session without a window: what each command tells the window to show, which file it
// holds, whether edits are left unsaved, and what it says to the player, on real files through
// the scripted Desktop.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "file_session.h"
#include "fixture.h"
#include "history_clock.h"
#include "scripted_desktop.h"

using Bytes = std::vector<std::uint8_t>;
using Kind = ScriptedDesktop::Kind;

namespace {

const QString kReserved = QStringLiteral("不允许修改record_10.sav，请选择其他存档文件。");
QString Missing(const QString &name)
{
    return QStringLiteral("“") + name + QStringLiteral("”文件不存在，请检查后重试。");
}

/// A session over the files of a folder of its own, at the tests' fixed second.
struct Session {
    FixedHistoryClock clock;
    ScriptedDesktop desktop;
    FileSession session{desktop};
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString write(const QString &name, const Bytes &bytes) const
    {
        fixture::WriteFile(path(name).toStdString(), bytes);
        return path(name);
    }
    Bytes onDisk(const QString &name) const { return fixture::ReadFile(path(name).toStdString()); }
    Bytes image() const { return fixture::Vec(session.Image()); }
    /// Writes `cash` as the first player's, as the window's cash field does.
    bool editCash(std::uint32_t cash)
    {
        return session.Edit([cash](quorvel::Players &players) { players.SetCash(0, cash); });
    }
    Shown save(bool answer)
    {
        desktop.answers.append(answer);
        return session.Save();
    }
    QStringList messages() const
    {
        QStringList out;
        for (const ScriptedDesktop::Call &call : desktop.messages())
            out << call.text;
        return out;
    }
};

/// `bytes` with `replacement` written at offset.
Bytes With(Bytes bytes, std::int64_t offset, const Bytes &replacement)
{
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + offset);
    return bytes;
}

} // namespace

class TestFileSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void open_data();
    void open();
    void editsStayUntilSavedOrReadAgain();
    void editPastTheFileEndIsNoEdit();
    void refusedOrFailedCommandKeepsFileAndEdits_data();
    void refusedOrFailedCommandKeepsFileAndEdits();
    void restoreFromAKeptCopy_data();
    void restoreFromAKeptCopy();
    void openDialogStartsInOpenFilesFolder();
};

void TestFileSession::open_data()
{
    QTest::addColumn<QString>("chosen"); // in the test's folder, which holds game.sav and record_10.sav
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("opened"); // the bare name held afterwards, "" = none
    QTest::addColumn<QString>("message");
    QTest::newRow("a save") << "game.sav" << int(Shown::kOpened) << "game.sav" << QString();
    QTest::newRow("spaces around a name") << "  game.sav " << int(Shown::kOpened) << "game.sav" << QString();
    QTest::newRow("the reserved file") << "record_10.sav" << int(Shown::kAsBefore) << "" << kReserved;
    QTest::newRow("missing") << "gone.sav" << int(Shown::kAsBefore) << "" << Missing(QStringLiteral("gone.sav"));
    QTest::newRow("only spaces") << "   " << int(Shown::kAsBefore) << QString() << QString();
}

void TestFileSession::open()
{
    QFETCH(QString, chosen);
    QFETCH(int, shown);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    Session s;
    const Bytes bytes = fixture::Build(fixture::Typical(2));
    s.write(QStringLiteral("game.sav"), bytes);
    s.write(QStringLiteral("record_10.sav"), bytes);

    const QString name = chosen.trimmed();
    const QString given = name.isEmpty() ? chosen : QString(chosen).replace(name, s.path(name));
    QCOMPARE(int(s.session.Open(given)), shown);
    QCOMPARE(s.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(s.session.IsOpen(), !opened.isEmpty());
    QCOMPARE(s.session.Path(), opened.isEmpty() ? QString() : s.path(opened));
    QCOMPARE(s.session.Name(), opened);
    QCOMPARE(s.image(), opened.isEmpty() ? Bytes{} : bytes);
    QCOMPARE(s.session.Players().Count(), opened.isEmpty() ? 0 : 2);
    QVERIFY(!s.session.HasEdits());
}

// An edit is unsaved until the save writes it or a refresh reads the file again; a save the
// player declines writes nothing and keeps it.
void TestFileSession::editsStayUntilSavedOrReadAgain()
{
    Session s;
    const Bytes original = fixture::Build(fixture::Typical(2));
    QCOMPARE(s.session.Open(s.write(QStringLiteral("game.sav"), original)), Shown::kOpened);
    QVERIFY(s.editCash(5));
    QVERIFY(s.session.HasEdits());
    const Bytes edited = With(original, 276, {5, 0, 0, 0});
    QCOMPARE(s.image(), edited);

    QCOMPARE(s.save(false), Shown::kAsBefore);
    QCOMPARE(s.messages(), QStringList{QStringLiteral("确定要保存所作的修改吗？")});
    QVERIFY(s.session.HasEdits());
    QCOMPARE(s.onDisk(QStringLiteral("game.sav")), original);

    QCOMPARE(s.save(true), Shown::kSaved);
    QVERIFY(!s.session.HasEdits());
    QCOMPARE(s.onDisk(QStringLiteral("game.sav")), edited);
    QCOMPARE(s.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);

    // Another program writes the file, 2P's deposit and ten bytes more; a refresh drops the new
    // edit and holds what it wrote.
    QVERIFY(s.editCash(7));
    Bytes outside = With(original, 276 + 648 + 4, {9, 0, 0, 0});
    outside.resize(outside.size() + 10, 0x5A);
    s.write(QStringLiteral("game.sav"), outside);
    QCOMPARE(s.session.Refresh(), Shown::kReread);
    QVERIFY(!s.session.HasEdits());
    QCOMPARE(s.image(), outside);
    QCOMPARE(s.session.Path(), s.path(QStringLiteral("game.sav")));
    // The file read again is the one held: the next save asks nothing about a change outside.
    QVERIFY(s.editCash(8));
    s.desktop.calls.clear();
    QCOMPARE(s.save(true), Shown::kSaved);
    QCOMPARE(s.messages(), QStringList{QStringLiteral("确定要保存所作的修改吗？")});
    QCOMPARE(s.onDisk(QStringLiteral("game.sav")), With(outside, 276, {8, 0, 0, 0}));
}

void TestFileSession::editPastTheFileEndIsNoEdit()
{
    Session s;
    // One player counted, the file ending in the middle of the first player's cash (276 to 279).
    const Bytes cut = fixture::Build({1, fixture::Typical(1).players, 278});
    QCOMPARE(s.session.Open(s.write(QStringLiteral("cut.sav"), cut)), Shown::kOpened);
    QVERIFY(!s.editCash(5));
    QVERIFY(!s.session.HasEdits());
    QCOMPARE(s.image(), cut);
}

void TestFileSession::refusedOrFailedCommandKeepsFileAndEdits_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("open of a missing file") << "open gone.sav" << Missing(QStringLiteral("gone.sav"));
    QTest::newRow("open of the reserved file") << "open record_10.sav" << kReserved;
    QTest::newRow("open of a folder") << "open folder.sav" << Missing(QStringLiteral("folder.sav"));
    QTest::newRow("refresh of a removed file") << "refresh" << Missing(QStringLiteral("game.sav"));
    QTest::newRow("save of a removed file") << "save" << Missing(QStringLiteral("game.sav"));
}

void TestFileSession::refusedOrFailedCommandKeepsFileAndEdits()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    Session s;
    const Bytes original = fixture::Build(fixture::Typical(2));
    s.write(QStringLiteral("record_10.sav"), original);
    QVERIFY(QDir(s.dir.path()).mkdir(QStringLiteral("folder.sav")));
    QCOMPARE(s.session.Open(s.write(QStringLiteral("game.sav"), original)), Shown::kOpened);
    QVERIFY(s.editCash(5));

    Shown shown = Shown::kOpened;
    if (command.startsWith(QStringLiteral("open "))) {
        shown = s.session.Open(s.path(command.mid(5)));
    } else {
        QVERIFY(QFile::remove(s.path(QStringLiteral("game.sav"))));
        shown = command == QStringLiteral("refresh") ? s.session.Refresh() : s.save(true);
    }
    QCOMPARE(shown, Shown::kAsBefore);
    QCOMPARE(s.messages(), QStringList{message});
    QCOMPARE(s.session.Path(), s.path(QStringLiteral("game.sav")));
    QVERIFY(s.session.HasEdits());
    QCOMPARE(s.image(), With(original, 276, {5, 0, 0, 0}));
    // Nothing is made in the save's place.
    QCOMPARE(QFileInfo::exists(s.path(QStringLiteral("game.sav"))), command.startsWith(QStringLiteral("open ")));
}

void TestFileSession::restoreFromAKeptCopy_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes: the save, with the copy's content as its edits") << true;
    QTest::newRow("no: the copy itself, to look at") << false;
}

void TestFileSession::restoreFromAKeptCopy()
{
    QFETCH(bool, answer);
    Session s;
    const Bytes original = fixture::Build(fixture::Typical(2));
    QCOMPARE(s.session.Open(s.write(QStringLiteral("game.sav"), original)), Shown::kOpened);
    QVERIFY(s.editCash(5));
    QCOMPARE(s.save(true), Shown::kSaved);
    const QString copy = QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav");
    QCOMPARE(s.onDisk(copy), original);

    s.desktop.calls.clear();
    s.desktop.answers.append(answer);
    QCOMPARE(s.session.Open(s.path(copy)), Shown::kOpened);
    const QList<ScriptedDesktop::Call> asked = s.desktop.messages();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).kind, Kind::Question);
    QVERIFY(asked.at(0).defaultNo);
    QCOMPARE(asked.at(0).text,
             QStringLiteral(
                 "“game.sav 2026-12-22 110902.sav”是存档“game.sav”的备份历史中的一份副本。要用它恢复“game.sav”"
                 "吗？选“是”会打开“game.sav”，并把这份副本的内容作为尚未保存的修改，保存之后才会写入存档（存档现在"
                 "的内容会先保存到备份历史中）；选“否”只打开这份副本查看，副本本身不会被修改。\n\n"
                 "这份副本和存档现在的内容有这些不同：\n"
                 "1P 的现金：存档中是 5，副本中是 1011。"));
    QCOMPARE(s.image(), original);
    QCOMPARE(s.session.Path(), s.path(answer ? QStringLiteral("game.sav") : copy));
    QCOMPARE(s.session.HasEdits(), answer);

    s.desktop.calls.clear();
    if (answer) {
        QCOMPARE(s.save(true), Shown::kSaved);
        QCOMPARE(s.onDisk(QStringLiteral("game.sav")), original);
        QVERIFY(!s.session.HasEdits());
    } else {
        // A kept copy is never written, edited or not.
        QVERIFY(s.editCash(7));
        QCOMPARE(s.save(true), Shown::kAsBefore);
        QCOMPARE(
            s.messages(),
            QStringList{QStringLiteral(
                "“game.sav 2026-12-22 110902.sav”是备份历史（文件夹“存档修改器备份”）中保存的一份副本，编辑器不会改写"
                "它，所以什么都没有保存：要用它恢复存档，请重新打开它并在询问时选“是”；要保留修改后的版本，请先把它复制"
                "到“存档修改器备份”文件夹之外，再打开那份复制品修改和保存。")});
        QVERIFY(s.session.HasEdits());
        QCOMPARE(s.onDisk(copy), original);
        QCOMPARE(s.onDisk(QStringLiteral("game.sav")), With(original, 276, {5, 0, 0, 0}));
    }
}

// The dialog starts in the folder of the file open now: not in the folder of a name it refused,
// and where it starts by itself (no folder asked for) while no file is open.
void TestFileSession::openDialogStartsInOpenFilesFolder()
{
    Session s;
    QVERIFY(QDir(s.dir.path()).mkpath(QStringLiteral("存档 2")));
    const auto startsIn = [&s] {
        s.desktop.files.append(std::nullopt);
        const Shown shown = s.session.ChooseAndOpen();
        return s.desktop.calls.last().kind == Kind::ChooseFile && shown == Shown::kAsBefore
                   ? s.desktop.calls.last().folder
                   : QStringLiteral("no dialog");
    };
    QCOMPARE(startsIn(), QString());
    QCOMPARE(s.desktop.calls.last().text, QStringLiteral("打开存档文件"));
    QCOMPARE(s.desktop.calls.last().title, QStringLiteral("存档文件|*.sav"));
    s.desktop.files.append(s.write(QStringLiteral("game.sav"), fixture::Build(fixture::Typical(2))));
    QCOMPARE(s.session.ChooseAndOpen(), Shown::kOpened);
    QCOMPARE(startsIn(), s.dir.path());
    QCOMPARE(s.session.Open(s.path(QStringLiteral("存档 2/gone.sav"))), Shown::kAsBefore);
    QCOMPARE(s.desktop.calls.last().text, Missing(QStringLiteral("gone.sav")));
    QCOMPARE(startsIn(), s.dir.path());
    {
        // Through Qt, which gives a Chinese name to Windows's wide calls.
        const Bytes bytes = fixture::Build(fixture::Typical(3));
        QFile file(s.path(QStringLiteral("存档 2/game2.sav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    QCOMPARE(s.session.Open(s.path(QStringLiteral("存档 2/game2.sav"))), Shown::kOpened);
    QCOMPARE(s.session.Name(), QStringLiteral("game2.sav"));
    QCOMPARE(startsIn(), s.path(QStringLiteral("存档 2")));
}

QTEST_GUILESS_MAIN(TestFileSession)
#include "test_file_session.moc"
