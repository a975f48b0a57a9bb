// The one writer of new files, in each of the ways its callers use it: whichever of its calls
// fails, no temporary stays and the target is as it was; run to its end, the target is the whole
// new file and nothing else is left beside it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "failing_files.h"
#include "fixture.h"
#include "storage.h"

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#endif

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;

namespace {

#ifdef _WIN32
constexpr int kIoError = 1117; // ERROR_IO_DEVICE
#else
constexpr int kIoError = EIO;
#endif

const Bytes kOld{1, 2, 3};
const Bytes kNew(40, 0x6E);

} // namespace

class TestNewFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
    NativePath native(const QString &name) const
    {
#ifdef _WIN32
        return QDir::toNativeSeparators(path(name)).toStdWString();
#else
        return QFile::encodeName(path(name)).toStdString();
#endif
    }
    QStringList listing() const
    {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    /// Empties the folder; a read-only copy is made writable first, as Windows wants.
    void clear() const
    {
        for (const QString &name : listing()) {
            QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner);
            QVERIFY(QFile::remove(path(name)));
        }
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
    }
    void failingCallLeavesTargetAsItWas_data();
    void failingCallLeavesTargetAsItWas();
    void nameTakenKeepsTheNewFileForAnother_data();
    void nameTakenKeepsTheNewFileForAnother();
};

void TestNewFile::failingCallLeavesTargetAsItWas_data()
{
    QTest::addColumn<bool>("replace");   // Replace::kAny, else kNever
    QTest::addColumn<QString>("finish"); // "flush", "flush, mode of the target", "no flush", "close only"
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("a save in place of another: replace, flushed, with its mode")
        << true << "flush, mode of the target" << true;
    QTest::newRow("a save made again: replace, flushed, nothing there") << true << "flush" << false;
    QTest::newRow("a save measured without its flush: replace, not flushed") << true << "no flush" << true;
    QTest::newRow("the history's record: replace, closed without flush") << true << "close only" << true;
    QTest::newRow("a history copy: never replace, flushed") << false << "flush" << false;
}

void TestNewFile::failingCallLeavesTargetAsItWas()
{
    QFETCH(bool, replace);
    QFETCH(QString, finish);
    QFETCH(bool, targetThere);
    const QString target = QStringLiteral("game.sav");
    auto prepare = [&] {
        clear();
        if (targetThere) {
            fixture::WriteFile(path(target).toStdString(), kOld);
            QVERIFY(QFile::setPermissions(path(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
    };
    // The mode and owner a save in place of another takes, asked before any call is counted.
    std::optional<FileInfo> like;
    auto write = [&] {
        NewFile out(native(target + QStringLiteral(".new")), 0666);
        if (finish != QStringLiteral("close only"))
            out.Reserve(static_cast<std::int64_t>(kNew.size()));
        out.Write(kNew.data(), kNew.size(), 0);
        if (finish == QStringLiteral("close only"))
            out.Close();
        else
            out.Finish(finish == QStringLiteral("no flush") ? Sync::kNone : Sync::kFlush,
                       finish == QStringLiteral("flush, mode of the target") ? &*like : nullptr);
        out.Rename(native(target), replace ? Replace::kAny : Replace::kNever);
    };

    prepare();
    like = Files().StatPath(native(target));
    const QStringList before = listing();
    int calls = 0;
    {
        FailingFiles files;
        write();
        calls = files.count();
    }
    QCOMPARE(listing(), QStringList{target});
    QCOMPARE(fixture::ReadFile(path(target).toStdString()), kNew);
#ifndef _WIN32
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path(target)).constData(), &st), 0);
    if (finish == QStringLiteral("flush, mode of the target"))
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
#endif

    QVERIFY(calls >= 4); // at least the creation, a write, the close and the rename
    for (int index = 0; index < calls; ++index) {
        prepare();
        FailingFiles files;
        files.FailCall(index, kIoError);
        const QByteArray at = "call " + QByteArray::number(index);
        bool failed = false;
        try {
            write();
        } catch (const FileError &) {
            failed = true;
        }
        QVERIFY2(failed, at.constData());
        QVERIFY2(files.openFiles() == 0, at.constData());
        QVERIFY2(listing() == before, qPrintable(at + ": " + listing().join(QLatin1Char(' ')).toUtf8()));
        if (targetThere)
            QVERIFY2(fixture::ReadFile(path(target).toStdString()) == kOld, at.constData());
    }
}

void TestNewFile::nameTakenKeepsTheNewFileForAnother_data()
{
    QTest::addColumn<bool>("anotherName"); // else the writer is let go without a name
    QTest::newRow("given another name") << true;
    QTest::newRow("let go without a name") << false;
}

// A history copy is never renamed over a file that has its name: the file there stays as it is,
// and the new file waits for the next name; let go without one, it is removed.
void TestNewFile::nameTakenKeepsTheNewFileForAnother()
{
    QFETCH(bool, anotherName);
    clear();
    fixture::WriteFile(path(QStringLiteral("copy.sav")).toStdString(), kOld);
    {
        NewFile out(native(QStringLiteral("copy.sav")), 0444);
        out.Write(kNew.data(), kNew.size(), 0);
        out.Finish(Sync::kFlush);
        try {
            out.Rename(native(QStringLiteral("copy.sav")), Replace::kNever);
            QFAIL("renamed over a file with the name");
        } catch (const FileError &error) {
            QCOMPARE(error.reason(), Reason::kExists);
        }
        QCOMPARE(fixture::ReadFile(path(QStringLiteral("copy.sav")).toStdString()), kOld);
        QCOMPARE(listing().size(), 2);
        if (anotherName)
            out.Rename(native(QStringLiteral("copy (2).sav")), Replace::kNever);
    }
    QCOMPARE(fixture::ReadFile(path(QStringLiteral("copy.sav")).toStdString()), kOld);
    if (anotherName) {
        QCOMPARE(listing(), (QStringList{QStringLiteral("copy (2).sav"), QStringLiteral("copy.sav")}));
        QCOMPARE(fixture::ReadFile(path(QStringLiteral("copy (2).sav")).toStdString()), kNew);
    } else {
        QCOMPARE(listing(), QStringList{QStringLiteral("copy.sav")});
    }
}

QTEST_GUILESS_MAIN(TestNewFile)
#include "test_new_file.moc"
