// The file layer alone: what Reserve promises (room for the bytes, and no change to the file), and
// on POSIX the error of each call on an open file, made to fail below the layer; what opening an
// existing file to write it promises (nothing made, nothing cut); and what a rename in place of one
// file alone replaces. And that a Linux build finds each call beyond POSIX it has.
#include <cerrno>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "file_system.h"
#include "fixture.h"
#include "posix_seam.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;

class TestFileLayer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void reserveChangesNoByte_data();
    void reserveChangesNoByte();
    void callErrorsReachTheLayer_data();
    void callErrorsReachTheLayer();
    void writeOpensOnlyWhatIsThere_data();
    void writeOpensOnlyWhatIsThere();
    void renameOverReplacesOnlyTheFileRead_data();
    void renameOverReplacesOnlyTheFileRead();
    void linuxCapabilitiesFound();
};

void TestFileLayer::reserveChangesNoByte_data()
{
    QTest::addColumn<int>("length");  // of the file
    QTest::addColumn<int>("reserve"); // bytes reserved
    QTest::newRow("empty file, 1 MiB") << 0 << 1048576;
    QTest::newRow("3 bytes, a save's length") << 3 << 2868;
    QTest::newRow("a save, less than its length") << 2868 << 100;
}

// Reserve makes room for a save without moving the end of the file or any byte of it: a save
// that fails after it leaves the file's length as it was.
void TestFileLayer::reserveChangesNoByte()
{
    QFETCH(int, length);
    QFETCH(int, reserve);
    Bytes bytes(static_cast<std::size_t>(length));
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = fixture::Pattern(k);
    const QString file = path("reserve.sav");
    fixture::WriteFile(file.toStdString(), bytes);
    {
        OpenFile opened(file.toStdString(), FileSystem::Mode::kWrite);
        Files().Reserve(opened.get(), reserve);
        QCOMPARE(Files().Stat(opened.get()).size, qint64(length));
        opened.Close();
    }
    QCOMPARE(QFileInfo(file).size(), qint64(length));
    QCOMPARE(fixture::ReadFile(file.toStdString()), bytes);
}

void TestFileLayer::callErrorsReachTheLayer_data()
{
    QTest::addColumn<QString>("call");   // the system call made to fail
    QTest::addColumn<int>("code");       // with this errno
    QTest::addColumn<QString>("action"); // the layer's call that makes it
    QTest::addColumn<QString>("error");  // the start of the FileError's what(); empty: no error
#ifndef _WIN32
    QTest::newRow("read") << "read" << EIO << "read" << "read: ";
    QTest::newRow("write") << "pwrite" << EIO << "write" << "write: ";
    QTest::newRow("stat") << "fstat" << EIO << "stat" << "fstat: ";
#if QUORVEL_HAVE_FALLOCATE
    QTest::newRow("reservation") << "fallocate" << ENOSPC << "reserve" << "fallocate: ";
#endif
    QTest::newRow("flush") << "fsync" << EIO << "sync" << "fsync: ";
    QTest::newRow("cut") << "ftruncate" << EIO << "truncate" << "ftruncate: ";
    QTest::newRow("owner") << "fchown" << EIO << "adopt" << "fchown: ";
    QTest::newRow("mode") << "fchmod" << EIO << "adopt" << "fchmod: ";
    QTest::newRow("close") << "close" << EIO << "close" << "close: ";
    // A file that cannot be flushed (a special file) has nothing to wait for; an interrupted
    // close has released the descriptor all the same.
    QTest::newRow("flush of a file without one") << "fsync" << EINVAL << "sync" << "";
    QTest::newRow("interrupted close") << "close" << EINTR << "close" << "";
#endif
}

// Each call on an open file that the system refuses reaches the layer's caller as a FileError with
// its code, named by the call, and leaves the file as it was; a close releases the descriptor even
// when it fails.
void TestFileLayer::callErrorsReachTheLayer()
{
#ifdef _WIN32
    QSKIP("the POSIX calls; the Win32 ones are test_win32_files's");
#else
    QFETCH(QString, call);
    QFETCH(int, code);
    QFETCH(QString, action);
    QFETCH(QString, error);
    Bytes bytes(30);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = fixture::Pattern(k);
    const QString file = path("calls.sav");
    fixture::WriteFile(file.toStdString(), bytes);
    std::optional<OpenFile> opened;
    opened.emplace(file.toStdString(),
                   action == QStringLiteral("read") ? FileSystem::Mode::kRead : FileSystem::Mode::kWrite);
    const int fd = static_cast<int>(opened->get());
    const FileInfo like = Files().Stat(opened->get());
    try {
        posix_seam::Seam seam;
        seam.fail = [&](const std::string &name, const posix_seam::File &) -> posix_seam::Failure {
            return name == call.toStdString() ? posix_seam::Failure(code) : std::nullopt;
        };
        std::uint8_t buffer[8] = {};
        if (action == QStringLiteral("read"))
            Files().Read(opened->get(), buffer, sizeof buffer);
        else if (action == QStringLiteral("write"))
            Files().WriteAt(opened->get(), buffer, sizeof buffer, 0);
        else if (action == QStringLiteral("stat"))
            Files().Stat(opened->get());
        else if (action == QStringLiteral("reserve"))
            Files().Reserve(opened->get(), 4096);
        else if (action == QStringLiteral("sync"))
            Files().Sync(opened->get());
        else if (action == QStringLiteral("truncate"))
            Files().Truncate(opened->get(), 10);
        else if (action == QStringLiteral("adopt"))
            Files().Adopt(opened->get(), like);
        else if (action == QStringLiteral("close"))
            opened->Close();
        QVERIFY2(error.isEmpty(), "the call's error was not reported");
    } catch (const FileError &e) {
        QVERIFY2(!error.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
        QCOMPARE(e.nativeCode(), code);
    }
    if (action == QStringLiteral("close")) {
        const int flags = ::fcntl(fd, F_GETFD);
        const int why = errno;
        QCOMPARE(flags, -1);
        QCOMPARE(why, EBADF);
    }
    opened.reset();
    QCOMPARE(QFileInfo(file).size(), qint64(30));
    QCOMPARE(fixture::ReadFile(file.toStdString()), bytes);
#endif
}

void TestFileLayer::writeOpensOnlyWhatIsThere_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("for writing") << int(FileSystem::Mode::kWrite);
    QTest::newRow("for reading and writing") << int(FileSystem::Mode::kReadWrite);
}

// A file opened to be written, or read and written, is one that is there: nothing is made where
// nothing is, and the file keeps its bytes (read back as they are) until they are written over;
// a write at its end adds to it.
void TestFileLayer::writeOpensOnlyWhatIsThere()
{
    QFETCH(int, mode);
    const auto how = static_cast<FileSystem::Mode>(mode);
    const QString missing = path("missing.txt");
    try {
        OpenFile opened(missing.toStdString(), how);
        QFAIL("opened a file that is not there");
    } catch (const FileError &error) {
        QCOMPARE(error.reason(), Reason::kMissing);
    }
    QVERIFY(!QFileInfo::exists(missing));

    const QString file = path("record.txt");
    fixture::WriteFile(file.toStdString(), Bytes{'a', 'b', 'c'});
    {
        OpenFile opened(file.toStdString(), how);
        if (how == FileSystem::Mode::kReadWrite) {
            std::uint8_t read[4] = {};
            QCOMPARE(Files().Read(opened.get(), read, sizeof read), std::size_t(3));
            QCOMPARE(Bytes(read, read + 3), (Bytes{'a', 'b', 'c'}));
        }
        const std::uint8_t more = 'd';
        QCOMPARE(Files().WriteAt(opened.get(), &more, 1, 3), std::size_t(1));
        opened.Close();
    }
    QCOMPARE(fixture::ReadFile(file.toStdString()), (Bytes{'a', 'b', 'c', 'd'}));
}

void TestFileLayer::renameOverReplacesOnlyTheFileRead_data()
{
    QTest::addColumn<QString>("at");          // what stands at the name: "the file", "nothing", "another file"
    QTest::addColumn<QStringList>("listing"); // the folder afterwards
    QTest::newRow("the file read") << "the file" << QStringList{QStringLiteral("record.txt")};
    QTest::newRow("nothing") << "nothing" << QStringList{QStringLiteral("aside.txt"), QStringLiteral("record.txt")};
    QTest::newRow("another file") << "another file"
                                  << QStringList{QStringLiteral("aside.txt"), QStringLiteral("new.tmp"),
                                                 QStringLiteral("record.txt")};
}

// "record.txt" is read (and held open, as the history holds the record it read); then it stays, is
// renamed aside, or is renamed aside with another file put at its name. The new file takes the
// name in place of the file read, leaving nothing of it behind, or where nothing is; another file
// at the name is left as it is, and so is the new file.
void TestFileLayer::renameOverReplacesOnlyTheFileRead()
{
    QFETCH(QString, at);
    QFETCH(QStringList, listing);
    QTemporaryDir folder;
    const auto in = [&](const char *name) { return folder.filePath(QString::fromLatin1(name)); };
    fixture::WriteFile(in("record.txt").toStdString(), Bytes{'O', 'L', 'D'});
    fixture::WriteFile(in("new.tmp").toStdString(), Bytes{'N', 'E', 'W'});
    const FileInfo was = *Files().StatEntry(in("record.txt").toStdString());
    std::optional<OpenFile> read(std::in_place, in("record.txt").toStdString(), FileSystem::Mode::kRead);
    if (at != QStringLiteral("the file"))
        QVERIFY(QFile::rename(in("record.txt"), in("aside.txt")));
    if (at == QStringLiteral("another file"))
        fixture::WriteFile(in("record.txt").toStdString(), Bytes{'O', 'T', 'H', 'E', 'R'});
    try {
        Files().RenameOver(in("new.tmp").toStdString(), in("record.txt").toStdString(), was);
        QVERIFY(at != QStringLiteral("another file"));
    } catch (const FileError &error) {
        QCOMPARE(at, QStringLiteral("another file"));
        QCOMPARE(error.reason(), Reason::kExists);
        QCOMPARE(fixture::ReadFile(in("new.tmp").toStdString()), (Bytes{'N', 'E', 'W'}));
    }
    read.reset();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), listing);
    QCOMPARE(fixture::ReadFile(in("record.txt").toStdString()),
             at == QStringLiteral("another file") ? (Bytes{'O', 'T', 'H', 'E', 'R'}) : (Bytes{'N', 'E', 'W'}));
}

// A Linux build (glibc) uses each call beyond POSIX that Linux has, unless the portable ways are
// asked for: a feature check that fails to compile (a missing definition, a wrong header) would
// otherwise leave the layer on its portable ways with the whole suite still green.
void TestFileLayer::linuxCapabilitiesFound()
{
#if !defined(__linux__) || QUORVEL_PORTABLE_POSIX
    QSKIP("the capabilities of a Linux build that is not the portable one");
#else
    QCOMPARE(QUORVEL_HAVE_STAT_MTIM, 1);
    QCOMPARE(QUORVEL_HAVE_FALLOCATE, 1);
    QCOMPARE(QUORVEL_HAVE_PROC_SELF_FD, 1);
    QCOMPARE(QUORVEL_HAVE_O_PATH, 1);
    QCOMPARE(QUORVEL_HAVE_RENAME_NOREPLACE, 1);
    QCOMPARE(QUORVEL_HAVE_RENAME_EXCHANGE, 1);
    QCOMPARE(QUORVEL_HAVE_MAP_POPULATE, 1);
    QCOMPARE(QUORVEL_HAVE_FLOCK, 1);
    // macOS's and FreeBSD's alone.
    QCOMPARE(QUORVEL_HAVE_STAT_MTIMESPEC, 0);
    QCOMPARE(QUORVEL_HAVE_F_GETPATH, 0);
#endif
}

QTEST_GUILESS_MAIN(TestFileLayer)
#include "test_file_layer.moc"
