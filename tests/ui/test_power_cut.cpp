// A power cut at any call of a save: a first save, a later one, a restore and a save that writes the
// history's record whole are each traced through the power-cut file layer, and every state that
// POSIX's promises, or ext4's ordered mode, may leave on the disk at each call is written out and
// given to the editor as after a restart. On each state the save holds its content from before or
// its new one, or else a whole copy of the content from before is in the history under a name the
// editor gives its copies; the editor opens the save and saves it again without a refusal, removes
// no copy, and offers that copy for a restore before and after its save.
#include <filesystem>
#include <memory>
#include <set>

#include <QRegularExpression>

#include "editor_harness.h"
#include "expected_texts.h"
#include "power_cut_files.h"

using power_cut::Model;
using power_cut::PowerCutFiles;
using power_cut::State;
using quorvel::NativePath;

namespace {

const QString kHistory = QStringLiteral("存档修改器备份");

NativePath Native(const QString &path)
{
    return NativePath(path.toStdU16String());
}

QString Text(const NativePath &path)
{
    return QString::fromStdU16String(path.u16string());
}

/// A name the editor gives a copy of game.sav: "game.sav YYYY-MM-DD HHMMSS.sav", with " (n)"
/// before ".sav" from the second copy of one second on.
bool IsCopyName(const QString &name)
{
    static const QRegularExpression copy(
        QStringLiteral("^game\\.sav \\d{4}-\\d{2}-\\d{2} \\d{6}( \\(\\d+\\))?\\.sav$"));
    return copy.match(name).hasMatch();
}

/// A save traced from its first call to its last: its content before and after.
struct Traced {
    Bytes before;
    Bytes after;
    std::unique_ptr<PowerCutFiles> trace;
    bool recordReplaced = false; ///< the record is another file after the save (written whole)
};

// A new value in the first byte of each player's record (276 + 648 * k): four of the file's six
// blocks of 512 bytes change, so that a write cut short leaves a save torn between them.
void Edit(quorvel::SaveImage &image, std::uint8_t value)
{
    for (const std::int64_t offset : {276, 924, 1572, 2220})
        image.WriteByte(offset, value);
}

std::optional<power_cut::Identity> RecordIdentity(const QString &folder)
{
    const std::optional<quorvel::FileInfo> record =
        quorvel::SystemFiles().StatEntry(Native(folder + QStringLiteral("/存档修改器备份/game.sav.txt")));
    return record ? std::optional(power_cut::Identity{record->device, record->inode}) : std::nullopt;
}

// Brings game.sav in `folder` to the save `how` names and traces that save.
Traced TraceSave(const QString &how, const QString &folder)
{
    using namespace quorvel;
    QDir().mkpath(folder);
    const NativePath game = Native(folder + QStringLiteral("/game.sav"));
    Traced t;
    t.before = fixture::Build(fixture::Typical(2));
    fixture::WriteFile(folder.toStdString() + "/game.sav", t.before);
    SaveImage image;
    std::optional<SaveFile> file(SaveFile::Open(game, image));
    // A later save has a history already; the record is written whole after a stop left its last
    // line cut off, as the next save finds it, here after five saves.
    const int earlier = how == QStringLiteral("first save") ? 0 : how == QStringLiteral("record written whole") ? 5 : 1;
    for (int k = 1; k <= earlier; ++k) {
        Edit(image, static_cast<std::uint8_t>(0x10 + k));
        file->Store(image, file->Inspect());
    }
    if (earlier > 0)
        t.before = fixture::Vec(image);
    if (how == QStringLiteral("record written whole")) {
        QFile record(folder + QStringLiteral("/存档修改器备份/game.sav.txt"));
        if (!record.open(QIODevice::Append) || record.write("copy 9") != 6)
            qFatal("cannot cut the record's last line");
    }
    if (how == QStringLiteral("restore")) {
        // The player's original, put back from the history's first copy.
        const NativePath copy = Native(folder + QStringLiteral("/存档修改器备份/game.sav 2026-12-22 110902.sav"));
        ReadImageFile(copy, image);
        SaveImage now;
        file.emplace(SaveFile::ForRestore(game, copy, now));
    } else {
        Edit(image, 0x30);
    }
    t.after = fixture::Vec(image);
    const PathNow now = file->Inspect();
    const std::optional<power_cut::Identity> record = RecordIdentity(folder);
    t.trace = std::make_unique<PowerCutFiles>(Native(folder));
    file->Store(image, now);
    t.trace->Uninstall();
    const std::optional<power_cut::Identity> after = RecordIdentity(folder);
    t.recordReplaced = !record || !after || record->device != after->device || record->inode != after->inode;
    return t;
}

// The files of a state, each with its size and what it holds of the save's contents.
QString Describe(const State &state, const Traced &t)
{
    QStringList out;
    for (const auto &[path, file] : state.files)
        out << Text(path) + QStringLiteral(" %1%2")
                                .arg(file.bytes.size())
                                .arg(file.bytes == t.before  ? QStringLiteral(" (before)")
                                     : file.bytes == t.after ? QStringLiteral(" (after)")
                                                             : QString());
    return out.join(QStringLiteral(", "));
}

// Opens the copy `name` of the history in `folder`: the restore question names it, and No opens it
// to look at.
QString OfferedForRestore(Editor &e, const QString &folder, const QString &name)
{
    e.desktop.calls.clear();
    e.open(folder + QLatin1Char('/') + kHistory + QLatin1Char('/') + name);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    const QString question =
        QStringLiteral("“%1”是存档“game.sav”的备份历史中的一份副本。要用它恢复“game.sav”吗？").arg(name);
    if (m.size() != 1 || m.at(0).kind != ScriptedDesktop::Kind::Question || !m.at(0).text.startsWith(question))
        return QStringLiteral("no restore offered for ") + name +
               (m.isEmpty() ? QString() : QStringLiteral(": ") + m.at(0).text);
    return {};
}

// The editor started again on `state`, written into `folder`: what went wrong, or nothing.
QString Restarted(Editor &e, const State &state, const Traced &t, const QString &folder)
{
    QString whole;      // a copy under the editor's name that holds the content from before
    QStringList copies; // every file under such a name
    for (const auto &[path, file] : state.files)
        if (Text(path.parent_path()) == kHistory && IsCopyName(Text(path.filename()))) {
            copies << Text(path.filename());
            if (whole.isEmpty() && file.bytes == t.before)
                whole = copies.last();
        }
    const auto save = state.files.find(NativePath("game.sav"));
    if (save == state.files.end())
        return QStringLiteral("game.sav is gone");
    if (save->second.bytes != t.before && whole.isEmpty())
        return save->second.bytes == t.after ? QStringLiteral("the new save, with no whole copy of the one before")
                                             : QStringLiteral("a torn save, with no whole copy of the one before");
    power_cut::RestartedFiles files;
    files.Materialize(state, Native(folder));
    if (!whole.isEmpty())
        if (const QString wrong = OfferedForRestore(e, folder, whole); !wrong.isEmpty())
            return wrong;
    e.desktop.calls.clear();
    e.open(folder + QStringLiteral("/game.sav"));
    Editor::retype(e.form.T1, QStringLiteral("7"));
    e.save(true);
    const QList<ScriptedDesktop::Call> m = e.desktop.messages();
    if (m.size() != 1 || m.at(0).text != kConfirm || e.form.M_Files_Save->isEnabled())
        return QStringLiteral("the next save: ") + (m.isEmpty() ? QStringLiteral("nothing") : m.last().text);
    for (const QString &name : copies) {
        const QString path = folder + QLatin1Char('/') + kHistory + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path) ||
            fixture::ReadFile(path.toStdString()) != state.files.at(Native(kHistory + QLatin1Char('/') + name)).bytes)
            return QStringLiteral("the next save removed or changed ") + name;
    }
    return whole.isEmpty() ? QString() : OfferedForRestore(e, folder, whole);
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void everyCallOfASave_data();
    void everyCallOfASave();
    void flushesOfEachSave_data();
    void flushesOfEachSave();
};

void TestPowerCut::everyCallOfASave_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("posix"); // the model: POSIX's promises, else ext4's ordered mode
    for (const char *how : {"first save", "later save", "restore", "record written whole"}) {
        QTest::newRow((std::string(how) + ", POSIX").c_str()) << QString::fromLatin1(how) << true;
        QTest::newRow((std::string(how) + ", ext4").c_str()) << QString::fromLatin1(how) << false;
    }
}

// Every distinct state of every cut, each given to the editor once.
void TestPowerCut::everyCallOfASave()
{
    QFETCH(QString, how);
    QFETCH(bool, posix);
    const Model model = posix ? Model::kPosix : Model::kExt4;
    Editor e;
    const Traced t = TraceSave(how, e.path(QStringLiteral("traced")));
    std::set<std::string> seen;
    QStringList failures;
    bool torn = false;
    for (int call = 0; call <= t.trace->Calls(); ++call)
        for (const State &state : t.trace->StatesAt(call, model)) {
            if (!seen.insert(state.Key()).second)
                continue;
            const Bytes &save = state.files.at(NativePath("game.sav")).bytes;
            torn = torn || (save != t.before && save != t.after);
            const QString folder = e.path(QStringLiteral("state %1").arg(seen.size()));
            if (const QString wrong = Restarted(e, state, t, folder); !wrong.isEmpty())
                failures << QStringLiteral("cut before call %1: %2 [%3]").arg(call).arg(wrong, Describe(state, t));
        }
    // The write of the save was cut part-way in some state: the model tore it.
    QVERIFY(torn);
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 states: ").arg(failures.size()).arg(seen.size()) +
                                            failures.mid(0, 6).join(QStringLiteral("\n"))));
}

void TestPowerCut::flushesOfEachSave_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("flushes");
    // The copy's bytes, its name (the history's folder), the history folder's own name where this
    // save made it (the save's folder), then the save's bytes: nothing else waits for the disk.
    QTest::newRow("first save") << "first save"
                                << QStringList{"sync game.sav.copy.~tmp", "syncfolder 存档修改器备份",
                                               "syncfolder <the folder>", "sync game.sav"};
    const QStringList later{"sync game.sav.copy.~tmp", "syncfolder 存档修改器备份", "sync game.sav"};
    QTest::newRow("later save") << "later save" << later;
    QTest::newRow("restore") << "restore" << later;
    QTest::newRow("record written whole") << "record written whole" << later;
}

void TestPowerCut::flushesOfEachSave()
{
    QFETCH(QString, how);
    QFETCH(QStringList, flushes);
    Editor e;
    const Traced t = TraceSave(how, e.path(QStringLiteral("traced")));
    static const QRegularExpression temp(QStringLiteral("\\.[0-9a-z]{10}\\.tmp"));
    QStringList made;
    for (const power_cut::Flush &f : t.trace->Flushes())
        made << QString::fromStdString(f.what).replace(temp, QStringLiteral(".~tmp"));
    QCOMPARE(made, flushes);
    // The rows make what they name: the record is a new file after a first save and after the save
    // that writes it whole, the same file, added to, after the others.
    QCOMPARE(t.recordReplaced, how == QStringLiteral("first save") || how == QStringLiteral("record written whole"));
}

QTEST_MAIN(TestPowerCut)
#include "test_power_cut.moc"
