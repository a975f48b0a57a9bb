// The program's arguments: none, one save file to open at start, or the usage text.
#include <QCoreApplication>
#include <QProcess>

#include "command_line.h"
#include "editor_harness.h"
#include "program_report.h"

using Action = StartRequest::Action;
// Lets Qt Test keep an Action in a QVariant, which the "action" column and its QFETCH need. It has
// to stand at global scope and before the first use.
Q_DECLARE_METATYPE(StartRequest::Action)

namespace {

// Spelled out here and not taken from the program, so a change of the program's wording has to be
// made here as well.
const QString kUsage = QStringLiteral("用法：quorvel-editor [存档文件]\n给出一个存档文件时，程序启动后立即打开它。");

// The editor is looked for in the folder of this test's own executable, so both have to be built
// into the same place.
QString EditorProgram()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-editor.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-editor");
#endif
}

} // namespace

// Goes from the parser alone, through the form in this process, to the real program in a process
// of its own. Qt Test runs each test once for every row that the slot of the same name ending in
// _data adds.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots and turns this process's standard paths to Qt's test locations,
    // away from the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void parse_data();
    void parse();
    void programRefusesOtherArguments_data();
    void programRefusesOtherArguments();
    void oneArgumentOpensThroughOpenPath_data();
    void oneArgumentOpensThroughOpenPath();
    void runningProgramOpensItsArgument_data();
    void runningProgramOpensItsArgument();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("path");
    QTest::newRow("none") << QStringList{} << Action::kRun << "";
    QTest::newRow("one file") << QStringList{"game1.sav"} << Action::kRun << "game1.sav";
    QTest::newRow("Windows path") << QStringList{"C:\\存档\\game1.sav"} << Action::kRun << "C:\\存档\\game1.sav";
    // Spaces at the ends belong to the file's name; trimming them would name another file.
    QTest::newRow("spaces kept") << QStringList{" a b.sav "} << Action::kRun << " a b.sav ";
    // After "--" a leading dash no longer marks an option, so "-odd.sav" is a path here, while
    // "--bogus" below gets the usage text.
    QTest::newRow("after --") << QStringList{"--", "-odd.sav"} << Action::kRun << "-odd.sav";
    QTest::newRow("two files") << QStringList{"a.sav", "b.sav"} << Action::kUsage << "";
    QTest::newRow("-- and two files") << QStringList{"--", "a.sav", "b.sav"} << Action::kUsage << "";
    // Unlike an empty list, which runs the editor without a file, "--" with nothing after it is an
    // error.
    QTest::newRow("-- alone") << QStringList{"--"} << Action::kUsage << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << Action::kUsage << "";
    QTest::newRow("option and file") << QStringList{"-x", "a.sav"} << Action::kUsage << "";
    QTest::newRow("dash") << QStringList{"-"} << Action::kUsage << "";
    QTest::newRow("-h") << QStringList{"-h"} << Action::kHelp << "";
    QTest::newRow("--help") << QStringList{"--help"} << Action::kHelp << "";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, path);
    const StartRequest request = ParseArguments(arguments);
    QCOMPARE(request.action, action);
    QCOMPARE(request.path, path);
}

// A refusal ends with status 2 and writes to stderr; help that was asked for ends with 0 and
// writes to stdout.
void TestCommandLine::programRefusesOtherArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("onStdout");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << false;
    QTest::newRow("two files") << QStringList{"a.sav", "b.sav"} << 2 << false;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true;
}

void TestCommandLine::programRefusesOtherArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(bool, onStdout);
    // The real program, on the platform this test runs on; it ends by itself without a window.
    QProcess editor;
    editor.start(EditorProgram(), arguments);
    // Also fails when the program could not be started, which start() does not return;
    // errorString() then gives the reason.
    QVERIFY2(editor.waitForFinished(120000), qPrintable(editor.errorString()));
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), status);
    // Windows may end lines with "\r\n"; without the "\r" the text can be compared with kUsage,
    // whose lines end in "\n" alone.
    const QString out = QString::fromUtf8(editor.readAllStandardOutput()).remove(QLatin1Char('\r'));
    const QString err = QString::fromUtf8(editor.readAllStandardError()).remove(QLatin1Char('\r'));
    // Qt may add its own warnings on stderr; the usage text is there whole, on its own lines.
    QVERIFY2((onStdout ? out : err).contains(kUsage + QLatin1Char('\n')), qPrintable(out + err));
    // Looks for the first word only, so even a part of the usage text on the wrong stream fails
    // the row.
    QVERIFY(!(onStdout ? err : out).contains(QStringLiteral("用法")));
}

// A row with 0 players is one where nothing may be opened, and its message is the one the player
// has to see.
void TestCommandLine::oneArgumentOpensThroughOpenPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("players");
    QTest::newRow("save file") << "game1.sav" << true << "" << 3;
    QTest::newRow("missing file") << "gone.sav" << false << "“gone.sav”文件不存在，请检查后重试。" << 0;
    // This file does exist and holds the same bytes as the good save, so only its name can be the
    // cause of the refusal.
    QTest::newRow("reserved name") << "record_10.sav" << true << "不允许修改record_10.sav，请选择其他存档文件。" << 0;
}

void TestCommandLine::oneArgumentOpensThroughOpenPath()
{
    QFETCH(QString, name);
    QFETCH(bool, created);
    QFETCH(QString, message);
    QFETCH(int, players);
    // What main() does with its one argument, against the rules of the open command.
    Editor e;
    // The "missing file" row skips this, so its path leads to nothing. The three players built
    // here are the 3 that the "save file" row expects.
    if (created)
        e.write(name, fixture::Build(fixture::Typical(3)));
    const StartRequest request = ParseArguments({e.path(name)});
    QCOMPARE(request.action, Action::kRun);
    e.form.OpenPath(request.path);

    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    // A good open shows no message at all; a refused one shows exactly one.
    QCOMPARE(m.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(m.at(0).text, message);
    QCOMPARE(e.form.List1->count(), players);
    // The label shows the bare name and currentPath() the whole path; after a refusal both stay
    // empty.
    QCOMPARE(e.form.Label4->text(), players > 0 ? name : QString());
    QCOMPARE(e.form.currentPath(), players > 0 ? e.path(name) : QString());
}

void TestCommandLine::runningProgramOpensItsArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << "game1.sav";
    // The argument has to arrive whole: not split at the space, and with its Chinese characters
    // intact.
    QTest::newRow("Chinese name with a space") << "存档 1.sav";
}

void TestCommandLine::runningProgramOpensItsArgument()
{
    QFETCH(QString, name);
    // The real program, started with one save file: its window shows that file once it is up.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        // Through Qt, which gives a Chinese name to Windows's wide calls.
        const Bytes bytes = fixture::Build(fixture::Typical(3));
        // The end of this block closes the file, which flushes it, before the program is started
        // to read it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    const ProgramReport report = RunReportingProgram({path});
    // Checked before the facts, so that a program that did not end is told with its output and not
    // as a missing value.
    QVERIFY2(report.ended, qPrintable(report.output));
    QCOMPARE(report.facts.value(QStringLiteral("file")), name);
    QCOMPARE(report.facts.value(QStringLiteral("path")), path);
    QCOMPARE(report.facts.value(QStringLiteral("players")), QStringLiteral("3"));
    QCOMPARE(report.facts.value(QStringLiteral("cash")), QStringLiteral("1011")); // 1P's
}

// Makes the application object that the form and applicationDirPath() need before any test runs.
QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
