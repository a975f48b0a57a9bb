// The file layer on Windows, seen from below its Win32 calls: the form of every path it hands to
// the system, the names Windows takes for the reserved file, where Windows keeps the game's own
// copy of a save, the rights each handle asks for and the flags of each rename, the files it
// counts as ordinary, how it waits for a call another program refuses for a moment, what it asks
// of a reservation, how it knows a file, the local time, and what a save does when Windows
// refuses a call in ways Wine never does (a name taken by another file, a full disk at the
// reservation, a failing flush or close).
#include <cstdlib>
#include <ctime>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "fixture.h"
#include "history_clock.h"
#include "platform.h"
#include "storage.h"
#include "win32_paths.h"
#include "win32_seam.h"
#include "windows_files.h"

using Bytes = std::vector<std::uint8_t>;
using namespace quorvel;
using win32_seam::Seam;

namespace {

// Win32 values, written out (the test does not include <windows.h>).
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kReadAttributes = 0x80;
constexpr std::uint32_t kShareAll = 7;
constexpr std::uint32_t kCreateNew = 1;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kNormal = 0x80;
constexpr std::uint32_t kBackupSemantics = 0x02000000;
constexpr std::uint32_t kOpenReparsePoint = 0x00200000;
constexpr std::uint32_t kReadOnly = 0x1;
constexpr std::uint32_t kListFolder = 0x1;
constexpr std::uint32_t kShareReadWrite = 3;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr unsigned long kDiskFull = 112;
constexpr unsigned long kIoDevice = 1117;
constexpr unsigned long kSharingViolation = 32;
constexpr unsigned long kLockViolation = 33;
constexpr unsigned long kMoreData = 234;

// A drive path of exactly `length` characters: C:\ddd...\game.sav.
QString DrivePath(int length)
{
    return QStringLiteral("C:\\") + QString(length - 12, QLatin1Char('d')) + QStringLiteral("\\game.sav");
}

QString Text(const NativePath &path)
{
    return QString::fromStdWString(path.native());
}

Bytes Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

void Write(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

bool EndsWith(const std::wstring &text, const std::wstring &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// A folder below `base` whose path is over 300 characters long, made.
QString DeepFolder(const QString &base)
{
    QString deep = QDir::toNativeSeparators(base);
    for (const char *name : {"深一层-abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz",
                             "深二层-abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz",
                             "深三层-abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz",
                             "深四层-abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"})
        deep += QLatin1Char('\\') + QString::fromUtf8(name);
    return QDir().mkpath(deep) ? deep : QString();
}

} // namespace

class TestWin32Files : public QObject {
    Q_OBJECT

    FixedHistoryClock clock_;
    QTemporaryDir dir_;
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir_.filePath(name)); }
    NativePath native(const QString &name) const { return path(name).toStdWString(); }

private slots:
    void callPaths_data();
    void callPaths();
    void reservedNameAsWindowsFindsIt_data();
    void reservedNameAsWindowsFindsIt();
    void virtualStoreCopy_data();
    void virtualStoreCopy();
    void handlesAskFor_data();
    void handlesAskFor();
    void shownFiles_data();
    void shownFiles();
    void createNewNeverOpensAnExistingFile();
    void removeOfAReadOnlyFile_data();
    void removeOfAReadOnlyFile();
    void renameNewWaitsOutABriefHold_data();
    void renameNewWaitsOutABriefHold();
    void failuresNameTheirCall_data();
    void failuresNameTheirCall();
    void nameLimitAsksTheVolume();
    void refusalsWineNeverMakes_data();
    void refusalsWineNeverMakes();
    void briefRefusalsWaitedOut_data();
    void briefRefusalsWaitedOut();
    void longPathCallsInTheirLongForm_data();
    void longPathCallsInTheirLongForm();
    void finalPathOnItsOwnDrive_data();
    void finalPathOnItsOwnDrive();
    void reservationAsksForTheLength_data();
    void reservationAsksForTheLength();
    void identityIsVolumeAndWholeFileIndex_data();
    void identityIsVolumeAndWholeFileIndex();
    void removeOfAReadOnlyLinkOrBareCopy_data();
    void removeOfAReadOnlyLinkOrBareCopy();
    void renamesAskFor_data();
    void renamesAskFor();
    void localTimeOfTheSystemsZone();
};

void TestWin32Files::callPaths_data()
{
    // "<current>" stands for the current folder, which the test sets to its own.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("passed");
    const QString deep = QStringLiteral("存档文件夹第一层-abcdefghijklmnopqrstuvwxyz\\").repeated(8);
    QTest::newRow("a short drive path") << "C:\\saves\\game.sav"
                                        << "C:\\saves\\game.sav";
    QTest::newRow("slashes, . and ..") << "C:/saves/./old/../game.sav"
                                       << "C:\\saves\\game.sav";
    QTest::newRow("247 characters") << DrivePath(247) << DrivePath(247);
    QTest::newRow("248 characters") << DrivePath(248) << "\\\\?\\" + DrivePath(248);
    QTest::newRow("260 characters") << DrivePath(260) << "\\\\?\\" + DrivePath(260);
    QTest::newRow("Chinese folders, 300 characters")
        << "C:\\" + deep + "game.sav"
        << "\\\\?\\C:\\" + deep + "game.sav";
    QTest::newRow("a long network path") << "\\\\server\\share\\" + deep + "game.sav"
                                         << "\\\\?\\UNC\\server\\share\\" + deep + "game.sav";
    QTest::newRow("trailing dots and spaces dropped before the prefix")
        << DrivePath(300) + ". ." << "\\\\?\\" + DrivePath(300);
    QTest::newRow("already in the \\\\?\\ form, taken literally") << "\\\\?\\C:\\x\\..\\y.sav."
                                                                   << "\\\\?\\C:\\x\\..\\y.sav.";
    QTest::newRow("a short relative path") << "game.sav"
                                           << "<current>\\game.sav";
    QTest::newRow("a long relative path") << "sub\\" + deep + "game.sav"
                                          << "\\\\?\\<current>\\sub\\" + deep + "game.sav";
}

// Beyond 260 characters the plain Win32 calls fail unless the path is in the \\?\ form, which
// in turn takes every character literally: the full path is made first, then given the prefix.
void TestWin32Files::callPaths()
{
    QFETCH(QString, given);
    QFETCH(QString, passed);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));
    const QString got = Text(win32::CallPath(given.toStdWString()));
    QDir::setCurrent(before);
    QCOMPARE(got, passed.replace(QStringLiteral("<current>"), QDir::toNativeSeparators(dir_.path())));
}

void TestWin32Files::reservedNameAsWindowsFindsIt_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("reserved");
    for (const char *name : {"record_10.sav", "RECORD_10.SAV", "Record_10.sav", "record_10.sav.", "record_10.sav . .",
                             "record_10.sav::$DATA", "record_10.sav::$data", "C:\\x\\RECORD_10.SAV", "C:/x/record_10.sav",
                             "\\\\?\\C:\\x\\Record_10.sav"})
        QTest::newRow(name) << name << true;
    // In the \\?\ form a trailing dot stays: that is another file. An alias such as RECORD~1.SAV
    // is judged by the file it leads to, once it is open.
    for (const char *name : {"\\\\?\\C:\\x\\record_10.sav.", "record_10.sav.bak", "xrecord_10.sav", "record_10.sa",
                             "record_10.sav\\game.sav", "RECORD~1.SAV", "record_10.sav:$DATA"})
        QTest::newRow(name) << name << false;
}

void TestWin32Files::reservedNameAsWindowsFindsIt()
{
    QFETCH(QString, given);
    QFETCH(bool, reserved);
    QCOMPARE(HasReservedName(given.toStdWString()), reserved);
}

void TestWin32Files::virtualStoreCopy_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("copy"); // "" = none
    const QString store = QStringLiteral("D:\\Users\\玩家\\AppData\\Local\\VirtualStore");
    QTest::newRow("in Program Files (x86)") << "D:\\Program Files (x86)\\Quorvel\\存档\\game1.sav"
                                            << store + "\\Program Files (x86)\\Quorvel\\存档\\game1.sav";
    QTest::newRow("in Program Files, in other letter case") << "d:\\program files\\Quorvel\\game1.sav"
                                                            << store + "\\program files\\Quorvel\\game1.sav";
    QTest::newRow("in the Windows folder") << "D:\\Windows\\Quorvel\\game1.sav"
                                           << store + "\\Windows\\Quorvel\\game1.sav";
    QTest::newRow("in the root of the system drive") << "D:\\game1.sav" << store + "\\game1.sav";
    QTest::newRow("in a folder of its own on the system drive") << "D:\\Games\\game1.sav"
                                                                << "";
    QTest::newRow("in the root of another drive") << "E:\\game1.sav"
                                                  << "";
    QTest::newRow("in Program Files (x86) of another drive") << "C:\\Program Files (x86)\\Quorvel\\game1.sav"
                                                             << "";
    QTest::newRow("beside Program Files (x86), not in it") << "D:\\Program Files (x86) old\\game1.sav"
                                                           << "";
    QTest::newRow("on a network share") << "\\\\server\\share\\Program Files (x86)\\game1.sav"
                                        << "";
    QTest::newRow("in the VirtualStore itself") << store + "\\Program Files (x86)\\Quorvel\\game1.sav"
                                                << "";
}

// Where Windows keeps the copy that a redirected program reads and writes in place of a file in
// a protected folder: the same path without its drive, below the user's VirtualStore. The known
// folders are those of a system installed on D:, so that nothing may assume C:.
void TestWin32Files::virtualStoreCopy()
{
    QFETCH(QString, full);
    QFETCH(QString, copy);
    const win32::KnownFolders folders{L"D:\\Users\\\u73A9\u5BB6\\AppData\\Local", L"D:\\Program Files",
                               L"D:\\Program Files (x86)", L"D:\\Windows"};
    const std::optional<std::wstring> got = win32::VirtualStorePath(full.toStdWString(), folders);
    QCOMPARE(got ? QString::fromStdWString(*got) : QString(), copy);
    QCOMPARE(win32::InProtectedFolder(full.toStdWString(), folders), !copy.isEmpty());
}

void TestWin32Files::handlesAskFor_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::uint32_t>("access");
    QTest::addColumn<std::uint32_t>("share");
    QTest::addColumn<std::uint32_t>("disposition");
    QTest::addColumn<std::uint32_t>("flags");
    QTest::newRow("read") << "read" << kGenericRead << kShareAll << kOpenExisting << kNormal;
    // Stat on a handle for writing needs FILE_READ_ATTRIBUTES, which GENERIC_WRITE does not
    // carry; Wine does not enforce a handle's rights, so they are pinned where it is made.
    QTest::newRow("write") << "write" << (kGenericWrite | kReadAttributes) << kShareAll << kOpenExisting << kNormal;
    QTest::newRow("read and write") << "read and write" << (kGenericRead | kGenericWrite) << kShareAll << kOpenExisting
                                    << kNormal;
    // Never over a file that exists (a leftover, a file of the user's, a link put there).
    QTest::newRow("create new") << "create new" << (kGenericWrite | kReadAttributes) << kShareAll << kCreateNew
                                << kNormal;
    QTest::newRow("create new, read-only")
        << "create new 0444" << (kGenericWrite | kReadAttributes) << kShareAll << kCreateNew << kReadOnly;
    QTest::newRow("the state of a path") << "state" << kReadAttributes << kShareAll << kOpenExisting
                                         << kBackupSemantics;
    // A held folder shares all but deleting: nobody renames it, or puts another in its place,
    // while it is held. Its listing and its attributes are what the handle reads.
    QTest::newRow("hold a folder") << "hold" << (kListFolder | kReadAttributes) << kShareReadWrite << kOpenExisting
                                   << kBackupSemantics;
    QTest::newRow("hold a folder, no link") << "hold, no link" << (kListFolder | kReadAttributes) << kShareReadWrite
                                            << kOpenExisting << (kBackupSemantics | kOpenReparsePoint);
}

// Every handle of a file shares reading, writing and deleting, so that the game is never blocked.
void TestWin32Files::handlesAskFor()
{
    QFETCH(QString, how);
    QFETCH(std::uint32_t, access);
    QFETCH(std::uint32_t, share);
    QFETCH(std::uint32_t, disposition);
    QFETCH(std::uint32_t, flags);
    Write(path(QStringLiteral("h.sav")), Bytes(10, 1));
    QVERIFY(QDir().mkpath(path(QStringLiteral("held"))));
    Seam seam;
    if (how == QStringLiteral("state")) {
        QVERIFY(Files().StatPath(native(QStringLiteral("h.sav"))));
    } else if (how.startsWith(QStringLiteral("hold"))) {
        HeldFolder held(native(QStringLiteral("held")), how == QStringLiteral("hold, no link"));
    } else {
        const bool fresh = how.startsWith(QStringLiteral("create new"));
        const FileSystem::Mode mode = how == QStringLiteral("read")             ? FileSystem::Mode::kRead
                                      : how == QStringLiteral("write")          ? FileSystem::Mode::kWrite
                                      : how == QStringLiteral("read and write") ? FileSystem::Mode::kReadWrite
                                                                                : FileSystem::Mode::kCreateNew;
        const bool readOnly = how == QStringLiteral("create new 0444");
        const QString name = !fresh     ? QStringLiteral("h.sav")
                             : readOnly ? QStringLiteral("new 0444.sav")
                                        : QStringLiteral("new.sav");
        OpenFile file(native(name), mode, readOnly ? 0444 : 0666);
        file.Close();
    }
    QCOMPARE(seam.opens.size(), std::size_t(1));
    const win32_seam::Open &open = seam.opens.front();
    QCOMPARE(open.access, access);
    QCOMPARE(open.share, share);
    QCOMPARE(open.disposition, disposition);
    QCOMPARE(open.flags, flags);
    if (how == QStringLiteral("create new 0444"))
        QVERIFY(windows_files::SetAttributes(path(QStringLiteral("new 0444.sav")), kNormal)); // so that it can go
}

void TestWin32Files::shownFiles_data()
{
    // A file "f.sav" with `attributes` (FILE_ATTRIBUTE_*; 0x10 makes it a folder), reached by
    // its own name or through a link "link.sav" whose own entry has `linkAttributes` besides.
    QTest::addColumn<int>("attributes");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("linkAttributes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("ordinary") << 0x80 << false << 0 << true;
    QTest::newRow("read-only") << 0x01 << false << 0 << true;
    QTest::newRow("hidden") << 0x02 << false << 0 << false;
    QTest::newRow("system") << 0x04 << false << 0 << false;
    QTest::newRow("folder") << 0x10 << false << 0 << false;
    QTest::newRow("missing") << -1 << false << 0 << false;
    QTest::newRow("link to an ordinary file") << 0x80 << true << 0 << true;
    QTest::newRow("link to a hidden file") << 0x02 << true << 0 << false;
    QTest::newRow("link to a system file") << 0x04 << true << 0 << false;
    QTest::newRow("link to a folder") << 0x10 << true << 0 << false;
    QTest::newRow("hidden link to an ordinary file") << 0x80 << true << 0x02 << false;
    QTest::newRow("system link to an ordinary file") << 0x80 << true << 0x04 << false;
    QTest::newRow("link that leads nowhere") << -1 << true << 0 << false;
}

// Open and save take only a file that the system shows as an ordinary one. Wine 8 makes no
// symbolic links, so a link is what Windows shows of one: an entry with the reparse-point
// attribute whose opening (with backup semantics) reaches its target.
void TestWin32Files::shownFiles()
{
    QFETCH(int, attributes);
    QFETCH(bool, link);
    QFETCH(int, linkAttributes);
    QFETCH(bool, shown);
    const QTemporaryDir folder; // a row's own, so that what a failed row leaves cannot reach the next
    const QString target = QDir::toNativeSeparators(folder.filePath(QStringLiteral("f.sav")));
    if (attributes == 0x10)
        QVERIFY(QDir().mkpath(target));
    else if (attributes >= 0) {
        Write(target, Bytes(10, 1));
        QVERIFY(windows_files::SetAttributes(target, std::uint32_t(attributes)));
    }
    const QString linkPath = QDir::toNativeSeparators(folder.filePath(QStringLiteral("link.sav")));
    Seam seam;
    seam.attributes = [&](const std::wstring &given) -> std::optional<std::uint32_t> {
        if (link && EndsWith(given, L"\\link.sav"))
            return 0x400u | 0x20u | std::uint32_t(linkAttributes); // reparse point, archive
        return std::nullopt;
    };
    seam.redirect = [&](const std::wstring &given) {
        return link && EndsWith(given, L"\\link.sav") ? target.toStdWString() : given;
    };
    const bool got = Files().IsShownFile((link ? linkPath : target).toStdWString());
    windows_files::SetAttributes(target, 0x80); // so that the folder can be removed
    QCOMPARE(got, shown);
}

// A file at the name a new file is to have is never opened, truncated or written: Windows's
// "exists" is told as such, so that the editor draws another temporary name.
void TestWin32Files::createNewNeverOpensAnExistingFile()
{
    const Bytes mine(40, 0x6D);
    Write(path(QStringLiteral("taken.tmp")), mine);
    try {
        OpenFile file(native(QStringLiteral("taken.tmp")), FileSystem::Mode::kCreateNew);
        QFAIL("an existing file was opened as a new one");
    } catch (const FileError &error) {
        QCOMPARE(error.reason(), Reason::kExists);
    }
    QCOMPARE(Read(path(QStringLiteral("taken.tmp"))), mine);
}

void TestWin32Files::removeOfAReadOnlyFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("refused"); // "", "the delete itself", "held by another program"
    QTest::addColumn<bool>("removed");
    QTest::newRow("a writable file") << false << "" << true;
    QTest::newRow("a read-only file") << true << "" << true;
    QTest::newRow("a read-only file whose delete is refused even so") << true << "the delete itself" << false;
    QTest::newRow("a read-only file another program holds without delete sharing")
        << true << "held by another program" << false;
}

// Windows deletes no read-only file: Remove clears the attribute of that file, and only when the
// plain delete was refused; a file it still cannot delete stays as it was, read-only.
void TestWin32Files::removeOfAReadOnlyFile()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, refused);
    QFETCH(bool, removed);
    const QString file = path(QStringLiteral("removed.sav"));
    Write(file, Bytes(12, 0x52));
    if (readOnly)
        QVERIFY(windows_files::SetAttributes(file, kReadOnly));
    std::optional<windows_files::Held> other;
    if (refused == QStringLiteral("held by another program"))
        other.emplace(file, false, windows_files::kShareRead | windows_files::kShareWrite);
    {
        Seam seam;
        constexpr int kDisposition = 4; // FileDispositionInfo
        seam.failInformation = [&](int kind, const win32_seam::Open &) -> win32_seam::Failure {
            if (refused == QStringLiteral("the delete itself") && kind == kDisposition)
                return 5ul; // access denied
            return std::nullopt;
        };
        try {
            Files().Remove(file.toStdWString());
            QVERIFY(removed);
        } catch (const FileError &error) {
            QVERIFY2(!removed, error.what());
        }
        // A writable file is deleted by its name alone.
        if (!readOnly)
            QCOMPARE(seam.opens.size(), std::size_t(0));
    }
    other.reset();
    QCOMPARE(QFileInfo::exists(file), !removed);
    if (!removed) {
        QCOMPARE(Read(file), Bytes(12, 0x52));
        QCOMPARE(windows_files::Attributes(file) & kReadOnly, kReadOnly);
        QVERIFY(windows_files::SetAttributes(file, kNormal));
        QVERIFY(QFile::remove(file));
    }
}

void TestWin32Files::renameNewWaitsOutABriefHold_data()
{
    QTest::addColumn<int>("releasedAt"); // the sleep at which the other program lets go; 0: never
    QTest::newRow("let go after two waits") << 2;
    QTest::newRow("held throughout") << 0;
}

// A file another program holds without delete sharing (a virus scanner, the indexer) is renamed
// to a new name once it is let go, within 3 seconds; past them the hold is reported.
void TestWin32Files::renameNewWaitsOutABriefHold()
{
    QFETCH(int, releasedAt);
    const QString from = path(QStringLiteral("held new.tmp"));
    const QString to = path(QStringLiteral("renamed new.sav"));
    Write(from, Bytes(9, 0x4E));
    windows_files::Held other(from, false, windows_files::kShareRead | windows_files::kShareWrite);
    QVERIFY(other.ok());
    Seam seam;
    seam.onSleep = [&](int n) {
        if (n == releasedAt)
            other.Release();
    };
    try {
        Files().RenameNew(from.toStdWString(), to.toStdWString());
        QVERIFY(releasedAt > 0);
        QCOMPARE(seam.sleeps, (std::vector<unsigned long>{10, 20}));
        QCOMPARE(Read(to), Bytes(9, 0x4E));
        QVERIFY(!QFile::exists(from));
        QVERIFY(QFile::remove(to));
    } catch (const FileError &error) {
        QVERIFY2(releasedAt == 0, error.what());
        QCOMPARE(error.reason(), Reason::kSharing);
        QCOMPARE(error.nativeCode(), 32); // ERROR_SHARING_VIOLATION
        QCOMPARE(seam.Slept(), 3000ull);
        other.Release();
        QCOMPARE(Read(from), Bytes(9, 0x4E));
        QVERIFY(!QFile::exists(to));
        QVERIFY(QFile::remove(from));
    }
}

void TestWin32Files::failuresNameTheirCall_data()
{
    // The calls made to fail ("name=code"), the layer's call that meets them, and the call its
    // error names with its code ("": none, the layer goes on).
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reason");
    const int other = int(Reason::kOther);
    QTest::newRow("GetFileType") << QStringList{"GetFileType=6"} << "reserve"
                                 << "GetFileType" << 6 << other;
    QTest::newRow("GetFileSizeEx") << QStringList{"GetFileSizeEx=1117"} << "reserve"
                                   << "GetFileSizeEx" << 1117 << other;
    QTest::newRow("SetFileInformationByHandle, the end of the file")
        << QStringList{"end of file=112"} << "truncate"
        << "SetFileInformationByHandle" << 112 << int(Reason::kNoSpace);
    QTest::newRow("GetFinalPathNameByHandleW") << QStringList{"GetFinalPathNameByHandleW=1117"} << "final path"
                                               << "GetFinalPathNameByHandleW" << 1117 << other;
    // ERROR_MORE_DATA (234) sends the layer to the name within the volume and the drive of it.
    QTest::newRow("GetFileInformationByHandleEx")
        << QStringList{"GetFinalPathNameByHandleW=234", "GetFileInformationByHandleEx=1117"} << "final path"
        << "GetFileInformationByHandleEx" << 1117 << other;
    QTest::newRow("GetVolumeInformationByHandleW")
        << QStringList{"GetFinalPathNameByHandleW=234", "GetVolumeInformationByHandleW=1117"} << "final path"
        << "GetVolumeInformationByHandleW" << 1117 << other;
    QTest::newRow("GetLogicalDriveStringsW")
        << QStringList{"GetFinalPathNameByHandleW=234", "GetLogicalDriveStringsW=1117"} << "final path"
        << "GetLogicalDriveStringsW" << 1117 << other;
    QTest::newRow("FindNextFileW") << QStringList{"FindNextFileW=1117"} << "list"
                                   << "FindNextFileW" << 1117 << other;
    QTest::newRow("FindClose, after every name is read") << QStringList{"FindClose=6"} << "list"
                                                         << "" << 0 << 0;
    QTest::newRow("CreateDirectoryW") << QStringList{"CreateDirectoryW=5"} << "make folder"
                                      << "CreateDirectoryW" << 5 << int(Reason::kAccess);
    QTest::newRow("RemoveDirectoryW") << QStringList{"RemoveDirectoryW=5"} << "remove folder"
                                      << "RemoveDirectoryW" << 5 << int(Reason::kAccess);
}

// Every Win32 call of the layer goes through the call table, and a failure names the call that
// failed, with its error code and the reason it means.
void TestWin32Files::failuresNameTheirCall()
{
    QFETCH(QStringList, failures);
    QFETCH(QString, action);
    QFETCH(QString, named);
    QFETCH(int, code);
    QFETCH(int, reason);
    const QTemporaryDir folder;
    const QString file = QDir::toNativeSeparators(folder.filePath(QStringLiteral("f.sav")));
    const QString made = QDir::toNativeSeparators(folder.filePath(QStringLiteral("made")));
    Write(file, Bytes(30, 0x46));
    if (action == QStringLiteral("remove folder"))
        QVERIFY(QDir().mkpath(made));
    std::map<std::string, unsigned long> codes;
    for (const QString &failure : failures)
        codes[failure.section(QLatin1Char('='), 0, 0).toStdString()] = failure.section(QLatin1Char('='), 1).toULong();
    OpenFile opened(file.toStdWString(), FileSystem::Mode::kWrite);
    Seam seam;
    seam.failCall = [&](const std::string &call) -> win32_seam::Failure {
        const auto found = codes.find(call);
        return found == codes.end() ? win32_seam::Failure() : win32_seam::Failure(found->second);
    };
    seam.failInformation = [&](int kind, const win32_seam::Open &) -> win32_seam::Failure {
        constexpr int kEndOfFile = 6; // FileEndOfFileInfo
        const auto found = codes.find("end of file");
        return kind == kEndOfFile && found != codes.end() ? win32_seam::Failure(found->second) : win32_seam::Failure();
    };
    try {
        if (action == QStringLiteral("reserve"))
            Files().Reserve(opened.get(), 100);
        else if (action == QStringLiteral("truncate"))
            Files().Truncate(opened.get(), 10);
        else if (action == QStringLiteral("final path"))
            Files().FinalPath(opened.get());
        else if (action == QStringLiteral("list"))
            QCOMPARE(Files().List(folder.path().toStdWString()), std::vector<NativePath>{L"f.sav"});
        else if (action == QStringLiteral("make folder"))
            Files().MakeFolder(made.toStdWString());
        else if (action == QStringLiteral("remove folder"))
            Files().RemoveFolder(made.toStdWString());
        QVERIFY2(named.isEmpty(), "no call failed");
    } catch (const FileError &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(!named.isEmpty(), error.what());
        QVERIFY2(what.startsWith(named + QLatin1Char(' ')) || what.startsWith(named + QLatin1Char(':')), error.what());
        QCOMPARE(int(error.reason()), reason);
        QCOMPARE(error.nativeCode(), code);
    }
    // The file is as it was: a failed call changes nothing, and the calls that went on read only.
    opened.Close();
    QCOMPARE(Read(file), Bytes(30, 0x46));
    QCOMPARE(QFileInfo(made).isDir(), action == QStringLiteral("remove folder"));
}

// The longest name a folder takes is asked of its volume, through the call table; a volume that
// cannot tell gives 255.
void TestWin32Files::nameLimitAsksTheVolume()
{
    Seam seam;
    Files().NameLimit(dir_.path().toStdWString());
    QCOMPARE(seam.calls, (std::vector<std::string>{"GetVolumePathNameW", "GetVolumeInformationW"}));
    seam.calls.clear();
    seam.failCall = [](const std::string &call) -> win32_seam::Failure {
        return call == "GetVolumePathNameW" ? win32_seam::Failure(1117) : win32_seam::Failure();
    };
    QCOMPARE(Files().NameLimit(dir_.path().toStdWString()), std::size_t(255));
    QCOMPARE(seam.calls, std::vector<std::string>{"GetVolumePathNameW"});
}

void TestWin32Files::refusalsWineNeverMakes_data()
{
    // The save on disk before the save (`onDisk`: as read, grown by the game, shrunk by it), the
    // call that Windows refuses, and what becomes of the save (saved, or the step that failed).
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("outcome"); // "saved", "history failed", "write failed"
    QTest::addColumn<int>("reason");
    QTest::newRow("the first temporary name is taken: another is drawn")
        << "as read" << "a file planted at the first temporary name" << "saved" << 0;
    QTest::newRow("a longer save keeps its bytes until the write")
        << "grown by the game" << "nothing" << "saved" << 0;
    QTest::newRow("full disk at the reservation of the history's copy") << "as read"
                                                                        << "reservation of the copy"
                                                                        << "history failed" << int(Cause::kNoSpace);
    QTest::newRow("full disk at the reservation of a save longer than the file")
        << "shrunk by the game" << "reservation of the save" << "write failed" << int(Cause::kNoSpace);
    QTest::newRow("failing flush of the save") << "as read" << "flush of the save" << "write failed" << int(Cause::kOther);
    QTest::newRow("failing close of the save") << "as read" << "close of the save" << "write failed" << int(Cause::kOther);
    QTest::newRow("failing flush of the history's copy") << "as read"
                                                         << "flush of the copy"
                                                         << "history failed" << int(Cause::kOther);
    QTest::newRow("failing close of the history's copy") << "as read"
                                                         << "close of the copy"
                                                         << "history failed" << int(Cause::kOther);
}

// A first save of game.sav (its copy in the history, then the write), with one call refused as
// Windows refuses it. A refusal is reported and nothing is called saved; the file is as it was
// unless the write had begun, and the history's copy holds it once the write has begun; no
// allocation ever asks for less than the file holds; a full disk is found before any byte of the
// file is written; a "game.sav.bak" beside the save stays as it is; and no other file is left
// beside the save, nor a temporary of the editor's in the history.
void TestWin32Files::refusalsWineNeverMakes()
{
    QFETCH(QString, onDisk);
    QFETCH(QString, refused);
    QFETCH(QString, outcome);
    QFETCH(int, reason);
    QTemporaryDir folder;
    const QString game = QDir::toNativeSeparators(folder.filePath(QStringLiteral("game.sav")));
    const QString bak = game + QStringLiteral(".bak");
    const QString history = QDir::toNativeSeparators(folder.filePath(QStringLiteral("存档修改器备份")));
    const QString copy = history + QStringLiteral("\\game.sav 2026-12-22 110902.sav");
    const Bytes original = fixture::Build(fixture::Typical(2));
    const Bytes oldBackup(10, 0x42);
    Write(game, original);
    Write(bak, oldBackup);

    SaveImage image;
    SaveFile file = SaveFile::Open(game.toStdWString(), image);
    image.WriteByte(276, 0x77);
    const Bytes edited = fixture::Vec(image);
    Bytes before = original;
    if (onDisk == QStringLiteral("grown by the game"))
        before.insert(before.end(), 40, 0x47);
    else if (onDisk == QStringLiteral("shrunk by the game"))
        before.resize(100);
    if (before != original)
        Write(game, before);

    Seam seam;
    // The temporary file of the history's copy (its record has one of its own).
    const auto isTemporary = [](const std::wstring &p) {
        return EndsWith(p, L".tmp") && p.find(L"\\存档修改器备份\\game.sav.copy.") != std::wstring::npos;
    };
    const auto isSave = [](const std::wstring &p) { return EndsWith(p, L"\\game.sav"); };
    const unsigned long code = refused.startsWith(QStringLiteral("reservation")) ? kDiskFull : kIoDevice;
    const win32_seam::Failure fail = code;
    const Bytes plantedBytes(25, 0x50);
    std::wstring plantedAt;
    Bytes plantedAtRename; // what the planted file holds when the copy is put in place
    qint64 saveLengthAtFirstWrite = -1;
    seam.failOpen = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        if (refused.startsWith(QStringLiteral("a file planted")) && plantedAt.empty() && isTemporary(open.path)) {
            plantedAt = open.path;
            QFile out(QString::fromStdWString(open.path));
            if (out.open(QIODevice::WriteOnly))
                out.write(reinterpret_cast<const char *>(plantedBytes.data()), qint64(plantedBytes.size()));
        }
        return std::nullopt;
    };
    seam.failWrite = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        if (isSave(open.path) && saveLengthAtFirstWrite < 0)
            saveLengthAtFirstWrite = QFileInfo(game).size();
        return std::nullopt;
    };
    seam.failAllocate = [&](const std::wstring &p, std::int64_t) -> win32_seam::Failure {
        if (refused == QStringLiteral("reservation of the copy") && isTemporary(p))
            return fail;
        if (refused == QStringLiteral("reservation of the save") && isSave(p))
            return fail;
        return std::nullopt;
    };
    seam.failMove = [&](const std::wstring &, const std::wstring &) -> win32_seam::Failure {
        if (!plantedAt.empty() && plantedAtRename.empty())
            plantedAtRename = Read(QString::fromStdWString(plantedAt));
        return std::nullopt;
    };
    seam.failFlush = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        if ((refused == QStringLiteral("flush of the save") && isSave(open.path)) ||
            (refused == QStringLiteral("flush of the copy") && isTemporary(open.path)))
            return fail;
        return std::nullopt;
    };
    seam.failClose = [&](const win32_seam::Open &open) -> win32_seam::Failure {
        const bool written = (open.access & kGenericWrite) != 0;
        if (written && ((refused == QStringLiteral("close of the save") && isSave(open.path)) ||
                        (refused == QStringLiteral("close of the copy") && isTemporary(open.path))))
            return fail;
        return std::nullopt;
    };

    const PathNow now = file.Inspect();
    QCOMPARE(now.change, onDisk == QStringLiteral("as read") ? Change::kNone : Change::kChanged);
    try {
        file.Store(image, now);
        QCOMPARE(outcome, QStringLiteral("saved"));
    } catch (const Failure &error) {
        QVERIFY2(outcome != QStringLiteral("saved"), error.what());
        QCOMPARE(int(error.cause()), reason);
        QCOMPARE(error.step() == Step::kHistory, outcome == QStringLiteral("history failed"));
        // Touched once the write has begun; a full disk is found before it.
        QCOMPARE(error.step() == Step::kWriteTouched,
                 outcome == QStringLiteral("write failed") && !refused.startsWith(QStringLiteral("reservation")));
    }
    for (const Seam::Allocation &a : seam.allocations)
        QVERIFY2(a.size >= a.fileSize, qPrintable(QString::fromStdWString(a.file)));
    QCOMPARE(Read(bak), oldBackup);
    if (outcome == QStringLiteral("saved")) {
        QCOMPARE(Read(game), edited);
        QCOMPARE(Read(copy), before);
        // The write began on the file as it was: a stop before it leaves the whole of it.
        QCOMPARE(saveLengthAtFirstWrite, qint64(before.size()));
    } else if (outcome == QStringLiteral("history failed")) {
        QCOMPARE(Read(game), before);
        QVERIFY(!QFileInfo::exists(copy));
    } else {
        QCOMPARE(Read(copy), before);
        if (refused.startsWith(QStringLiteral("reservation"))) {
            QCOMPARE(saveLengthAtFirstWrite, qint64(-1)); // not one byte written
            QCOMPARE(Read(game), before);
        }
    }
    // Never overwritten: the planted file is as it was put there while the copy, written under
    // another temporary name, takes its place; and since it appeared during this save, it is no
    // leftover of an earlier one, and stays.
    QStringList planted;
    if (refused.startsWith(QStringLiteral("a file planted"))) {
        QVERIFY(!plantedAt.empty());
        QCOMPARE(plantedAtRename, plantedBytes);
        QCOMPARE(Read(QString::fromStdWString(plantedAt)), plantedBytes);
        planted << QFileInfo(QString::fromStdWString(plantedAt)).fileName();
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             (QStringList{QStringLiteral("game.sav"), QStringLiteral("game.sav.bak")}));
    QCOMPARE(QDir(history).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System), planted);
}

void TestWin32Files::briefRefusalsWaitedOut_data()
{
    // The call another program refuses for a moment, and the try after which it lets go (0: never).
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("releasedAt");
    QTest::newRow("a read refused by a lock, let go after two tries") << "read" << 2;
    QTest::newRow("a read refused by a lock throughout") << "read" << 0;
    QTest::newRow("a folder held without sharing, let go after two tries") << "hold folder" << 2;
    QTest::newRow("a folder held without sharing throughout") << "hold folder" << 0;
}

// A call refused for a moment (a range of the file locked by another program, a folder another
// program holds without sharing) is tried again after 10 ms, then after twice the delay before up
// to half a second, until 3 seconds have gone by since the first refusal; then its error stands.
// The clock is a machine's that has been up for 50 days, not one that starts at zero.
void TestWin32Files::briefRefusalsWaitedOut()
{
    QFETCH(QString, call);
    QFETCH(int, releasedAt);
    Write(path(QStringLiteral("locked.sav")), Bytes(21, 0x4C));
    const QString folder = path(QStringLiteral("held folder"));
    QVERIFY(QDir().mkpath(folder));
    std::optional<windows_files::Held> other;
    if (call == QStringLiteral("hold folder")) {
        other.emplace(folder, false, windows_files::kShareNone, true);
        QVERIFY(other->ok());
    }
    bool locked = call == QStringLiteral("read");
    OpenFile opened(native(QStringLiteral("locked.sav")), FileSystem::Mode::kRead);
    Seam seam;
    seam.SetClock(4320000017ull); // 50 days and 17 ms
    seam.failRead = [&](const win32_seam::Open &) {
        return locked ? win32_seam::Failure(kLockViolation) : win32_seam::Failure();
    };
    // A hold that never ends is let go at the 100th try all the same, so that waits that never
    // end show as a wrong sequence instead of a test that never ends.
    seam.onSleep = [&](int n) {
        if (n == releasedAt || n == 100) {
            locked = false;
            if (other)
                other->Release();
        }
    };
    try {
        if (call == QStringLiteral("read")) {
            std::uint8_t buffer[32] = {};
            QCOMPARE(Files().Read(opened.get(), buffer, sizeof buffer), std::size_t(21));
            QCOMPARE(Bytes(buffer, buffer + 21), Bytes(21, 0x4C));
        } else {
            HeldFolder held(native(QStringLiteral("held folder")), true);
            QVERIFY(Files().Stat(held.get()).isFolder);
        }
        QVERIFY(releasedAt > 0);
    } catch (const FileError &error) {
        QVERIFY2(releasedAt == 0, error.what());
        QCOMPARE(error.reason(), Reason::kSharing);
        QCOMPARE(error.nativeCode(), int(call == QStringLiteral("read") ? kLockViolation : kSharingViolation));
    }
    const std::vector<unsigned long> twice{10, 20};
    const std::vector<unsigned long> whole{10, 20, 40, 80, 160, 320, 500, 500, 500, 500, 370};
    QCOMPARE(seam.sleeps, releasedAt > 0 ? twice : whole);
}

void TestWin32Files::longPathCallsInTheirLongForm_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("reason"); // of the refusal; -1: done
    QTest::newRow("a read-only save opened for writing") << "open" << int(Reason::kAccess);
    QTest::newRow("a rename over a read-only save") << "rename" << int(Reason::kAccess);
    QTest::newRow("a read-only copy removed") << "remove" << -1;
    QTest::newRow("the history folder removed") << "remove folder" << -1;
}

// Every call in a folder deeper than 248 characters names its path in the \\?\ form, the looks
// that follow a refusal with "access denied" (the attributes of a read-only save, the handle that
// clears a copy's read-only attribute) as well as the calls themselves. Wine takes plain paths of
// any length, so only the calls' record shows it.
void TestWin32Files::longPathCallsInTheirLongForm()
{
    QFETCH(QString, action);
    QFETCH(int, reason);
    const QTemporaryDir base;
    const QString deep = DeepFolder(base.path());
    QVERIFY(!deep.isEmpty());
    const QString save = deep + QStringLiteral("\\game.sav");
    const QString history = deep + QStringLiteral("\\存档修改器备份");
    Write(save, Bytes(15, 0x53));
    Write(deep + QStringLiteral("\\game.sav.new.abcdefghij.tmp"), Bytes(16, 0x54));
    QVERIFY(windows_files::SetAttributes(save, kReadOnly));
    QVERIFY(QDir().mkpath(history));
    int got = -1;
    {
        Seam seam;
        // Wine, running as the Unix user, opens a read-only file for writing and renames over it;
        // Windows refuses both, as it refuses the delete.
        seam.failOpen = [&](const win32_seam::Open &open) {
            const bool refused = action == QStringLiteral("open") && (open.access & kGenericWrite);
            return refused ? win32_seam::Failure(5) : win32_seam::Failure();
        };
        seam.failMove = [&](const std::wstring &, const std::wstring &) {
            return action == QStringLiteral("rename") ? win32_seam::Failure(5) : win32_seam::Failure();
        };
        try {
            if (action == QStringLiteral("open"))
                OpenFile(save.toStdWString(), FileSystem::Mode::kWrite);
            else if (action == QStringLiteral("rename"))
                Files().Rename((deep + QStringLiteral("\\game.sav.new.abcdefghij.tmp")).toStdWString(),
                               save.toStdWString());
            else if (action == QStringLiteral("remove"))
                Files().Remove(save.toStdWString());
            else
                Files().RemoveFolder(history.toStdWString());
        } catch (const FileError &error) {
            got = int(error.reason());
        }
        QVERIFY(!seam.paths.empty());
        for (const std::wstring &named : seam.paths)
            QVERIFY2(named.rfind(L"\\\\?\\", 0) == 0, qPrintable(QString::fromStdWString(named)));
    }
    QCOMPARE(got, reason);
    QCOMPARE(QFileInfo::exists(save), action != QStringLiteral("remove"));
    QCOMPARE(QFileInfo(history).isDir(), action != QStringLiteral("remove folder"));
    windows_files::SetAttributes(save, kNormal); // so that the folder can go
}

void TestWin32Files::finalPathOnItsOwnDrive_data()
{
    QTest::addColumn<QString>("base"); // the folder the deep one is made in
    QTest::newRow("on the first drive, C:") << "";
    // Wine's Z: is the Linux root, whose volume serial is not C:'s.
    QTest::newRow("on another drive, Z:") << "Z:/tmp/test_win32_files-XXXXXX";
}

// Where GetFinalPathNameByHandleW gives no name (Wine gives none beyond MAX_PATH: ERROR_MORE_DATA),
// an open file's full path is its name within its volume on the drive of that volume, whichever
// drive it is.
void TestWin32Files::finalPathOnItsOwnDrive()
{
    QFETCH(QString, base);
    const QTemporaryDir other(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/test_win32_files-XXXXXX") : base);
    QVERIFY(other.isValid());
    const QString deep = DeepFolder(other.path());
    QVERIFY(!deep.isEmpty());
    QVERIFY(deep.startsWith(base.isEmpty() ? QStringLiteral("C:\\") : QStringLiteral("Z:\\tmp\\test_win32_files-")));
    const QString file = deep + QStringLiteral("\\game.sav");
    Write(file, Bytes(5, 0x46));
    OpenFile opened(file.toStdWString(), FileSystem::Mode::kRead);
    Seam seam;
    seam.failCall = [](const std::string &call) {
        return call == "GetFinalPathNameByHandleW" ? win32_seam::Failure(kMoreData) : win32_seam::Failure();
    };
    QCOMPARE(Text(Files().FinalPath(opened.get())), QStringLiteral("\\\\?\\") + file);
}

void TestWin32Files::reservationAsksForTheLength_data()
{
    // The length reserved for in a file of 10 bytes, the error the allocation is refused with (0:
    // granted), the allocation asked for (-1: none) and the reason of the failure (-1: none).
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("refusedWith");
    QTest::addColumn<qint64>("asked");
    QTest::addColumn<int>("reason");
    QTest::newRow("granted") << qint64(2868) << 0 << qint64(2868) << -1;
    QTest::newRow("a file long enough already") << qint64(10) << 0 << qint64(-1) << -1;
    // File systems that cannot reserve: the file is written as it is.
    QTest::newRow("ERROR_NOT_SUPPORTED, a network share") << qint64(2868) << 50 << qint64(2868) << -1;
    QTest::newRow("ERROR_INVALID_FUNCTION") << qint64(2868) << 1 << qint64(2868) << -1;
    QTest::newRow("ERROR_INVALID_PARAMETER") << qint64(2868) << 87 << qint64(2868) << -1;
    QTest::newRow("ERROR_CALL_NOT_IMPLEMENTED") << qint64(2868) << 120 << qint64(2868) << -1;
    QTest::newRow("a full disk") << qint64(2868) << 112 << qint64(2868) << int(Reason::kNoSpace);
}

// The reservation asks for clusters for exactly the length to be written, and only past the end
// of the file; a file system that cannot reserve lets the save go on, a full disk stops it. The
// file keeps its bytes either way.
void TestWin32Files::reservationAsksForTheLength()
{
    QFETCH(qint64, length);
    QFETCH(int, refusedWith);
    QFETCH(qint64, asked);
    QFETCH(int, reason);
    const QString file = path(QStringLiteral("reserved.sav"));
    Write(file, Bytes(10, 0x52));
    OpenFile opened(file.toStdWString(), FileSystem::Mode::kWrite);
    int got = -1;
    {
        Seam seam;
        seam.failAllocate = [&](const std::wstring &, std::int64_t) {
            return refusedWith ? win32_seam::Failure(refusedWith) : win32_seam::Failure();
        };
        try {
            Files().Reserve(opened.get(), length);
        } catch (const FileError &error) {
            got = int(error.reason());
        }
        QCOMPARE(seam.allocations.size(), std::size_t(asked >= 0 ? 1 : 0));
        if (asked >= 0) {
            QCOMPARE(seam.allocations.front().size, std::int64_t(asked));
            QCOMPARE(seam.allocations.front().fileSize, std::int64_t(10));
        }
    }
    QCOMPARE(got, reason);
    opened.Close();
    QCOMPARE(Read(file), Bytes(10, 0x52));
}

void TestWin32Files::identityIsVolumeAndWholeFileIndex_data()
{
    // What differs in the file at the save's path from the file loaded: bits flipped in the
    // volume's serial number and in each half of the file index.
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<quint32>("indexHigh");
    QTest::addColumn<quint32>("indexLow");
    QTest::addColumn<bool>("sameFile");
    QTest::newRow("nothing: the same file") << 0u << 0u << 0u << true;
    QTest::newRow("only the volume's serial number") << 0x00010000u << 0u << 0u << false;
    QTest::newRow("only the high 32 bits of the file index") << 0u << 1u << 0u << false;
    QTest::newRow("only the low 32 bits of the file index") << 0u << 0u << 1u << false;
}

// A file is known by its volume's serial number and its whole 64-bit file index (NTFS fills the
// high half past 4 billion files, ReFS always): a file at the save's path that differs from the
// one loaded in either, in any bit, is another file, which the save never writes through.
void TestWin32Files::identityIsVolumeAndWholeFileIndex()
{
    QFETCH(quint32, serial);
    QFETCH(quint32, indexHigh);
    QFETCH(quint32, indexLow);
    QFETCH(bool, sameFile);
    const QString game = path(QStringLiteral("known.sav"));
    Write(game, fixture::Build(fixture::Typical(2)));
    SaveImage image;
    SaveFile file = SaveFile::Open(game.toStdWString(), image);
    Seam seam;
    seam.identity = [&](const win32_seam::Open &open, win32_seam::Identity &identity) {
        if (EndsWith(open.path, L"\\known.sav")) {
            identity.serial ^= serial;
            identity.indexHigh ^= indexHigh;
            identity.indexLow ^= indexLow;
        }
    };
    QCOMPARE(file.Inspect().change, sameFile ? Change::kNone : Change::kReplaced);
}

void TestWin32Files::removeOfAReadOnlyLinkOrBareCopy_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("readOnlyTarget"); // of a link
    QTest::newRow("a read-only link to a read-only file") << "link" << true;
    QTest::newRow("a read-only link to a writable file") << "link" << false;
    QTest::newRow("a read-only copy without the archive bit") << "bare" << false;
}

// A read-only link given to Remove is removed itself, as the entry it is: the file it leads to
// keeps its bytes and its attributes. A copy whose only attribute is read-only (no archive bit, as
// Windows may have it) is made normal, since no attributes at all would leave them as they are,
// and removed. Wine makes no Windows link; the seam shows one as Windows does.
void TestWin32Files::removeOfAReadOnlyLinkOrBareCopy()
{
    QFETCH(QString, what);
    QFETCH(bool, readOnlyTarget);
    const QTemporaryDir folder;
    const QString copy = QDir::toNativeSeparators(folder.filePath(QStringLiteral("copy.sav")));
    const QString entry = QDir::toNativeSeparators(folder.filePath(QStringLiteral("the link's entry")));
    const QString target = QDir::toNativeSeparators(folder.filePath(QStringLiteral("target.sav")));
    const bool link = what == QStringLiteral("link");
    Write(link ? entry : copy, Bytes(11, 0x45));
    Write(target, Bytes(13, 0x54));
    QVERIFY(windows_files::SetAttributes(link ? entry : copy, kReadOnly));
    if (readOnlyTarget)
        QVERIFY(windows_files::SetAttributes(target, kReadOnly));
    const std::uint32_t targetAttributes = windows_files::Attributes(target);
    {
        Seam seam;
        if (link)
            seam.link = [&](const std::wstring &given) -> std::optional<win32_seam::Link> {
                if (EndsWith(given, L"\\copy.sav"))
                    return win32_seam::Link{entry.toStdWString(), target.toStdWString()};
                return std::nullopt;
            };
        else
            seam.handleAttributes = [](const win32_seam::Open &open) -> std::optional<std::uint32_t> {
                return EndsWith(open.path, L"\\copy.sav") ? std::optional<std::uint32_t>(kReadOnly) : std::nullopt;
            };
        try {
            Files().Remove(copy.toStdWString());
        } catch (const FileError &error) {
            QFAIL(error.what());
        }
    }
    QVERIFY(!QFileInfo::exists(link ? entry : copy));
    QCOMPARE(Read(target), Bytes(13, 0x54));
    QCOMPARE(windows_files::Attributes(target), targetAttributes);
    windows_files::SetAttributes(target, kNormal);
}

void TestWin32Files::renamesAskFor_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<quint32>("flags");
    QTest::newRow("a rename over a file: MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH") << true << 0x9u;
    QTest::newRow("a rename to a new name: MOVEFILE_WRITE_THROUGH") << false << 0x8u;
}

// Both renames return only once the rename is on the disk; only the one that is to replace a file
// may replace one.
void TestWin32Files::renamesAskFor()
{
    QFETCH(bool, replacing);
    QFETCH(quint32, flags);
    const QString from = path(QStringLiteral("renamed.tmp"));
    const QString to = path(replacing ? QStringLiteral("replaced.sav") : QStringLiteral("new name.sav"));
    Write(from, Bytes(7, 0x46));
    if (replacing)
        Write(to, Bytes(9, 0x54));
    {
        Seam seam;
        if (replacing)
            Files().Rename(from.toStdWString(), to.toStdWString());
        else
            Files().RenameNew(from.toStdWString(), to.toStdWString());
        QCOMPARE(seam.moves.size(), std::size_t(1));
        QCOMPARE(QString::fromStdWString(seam.moves.front().from), from);
        QCOMPARE(QString::fromStdWString(seam.moves.front().to), to);
        QCOMPARE(seam.moves.front().flags, flags);
    }
    QCOMPARE(Read(to), Bytes(7, 0x46));
    QVERIFY(QFile::remove(to));
}

// The history names a copy by the local date and time of the system's zone: 2026-12-22 03:09:02
// UTC is 11:09:02 in a zone 8 hours east of UTC without summer time (as China's).
void TestWin32Files::localTimeOfTheSystemsZone()
{
    QCOMPARE(_putenv_s("TZ", "CST-8"), 0);
    _tzset();
    const std::tm local = LocalCalendarTime(std::time_t(1797908942));
    _putenv_s("TZ", "");
    _tzset();
    QCOMPARE(local.tm_year + 1900, 2026);
    QCOMPARE(local.tm_mon + 1, 12);
    QCOMPARE(local.tm_mday, 22);
    QCOMPARE(local.tm_hour, 11);
    QCOMPARE(local.tm_min, 9);
    QCOMPARE(local.tm_sec, 2);
}

QTEST_APPLESS_MAIN(TestWin32Files)
#include "test_win32_files.moc"
