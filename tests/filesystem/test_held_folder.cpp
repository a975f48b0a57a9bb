// Folders held open by the file layer (FileSystem::HoldFolder): a held folder that another
// program swaps for a link leads no call on a name in it elsewhere, while a path is followed as it
// is; a name with a folder part given to a held folder is refused; a link or a file where a folder
// is to be held is refused, holds nest, only an empty folder is removed, and a file made
// read-only is written through the handle that made it, renamed and removed.
#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "failing_files.h"
#include "file_system.h"
#include "open_descriptors.h"
#include "win32_seam.h"
#include "windows_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quorvel;

namespace {

NativePath Native(const QString &path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QByteArray Content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// Every entry below `folder` by its path from there, sorted: "name:content" for a file, "name/"
/// for a folder, "name@" and where it leads for a link (never followed).
QStringList Tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            entries << name + QLatin1Char('@') + info.symLinkTarget();
        else if (info.isDir())
            entries << name + QLatin1Char('/');
        else
            entries << name + QLatin1Char(':') + QString::fromLatin1(Content(path));
    }
    entries.sort();
    return entries;
}

/// The folders of the swap: F and G have names in common whose files differ, and each has a name
/// of its own.
bool MakeFolders(const QString &f, const QString &g)
{
    QDir dir;
    return dir.mkpath(f + QStringLiteral("/sub")) && dir.mkpath(f + QStringLiteral("/empty")) &&
           Write(f + QStringLiteral("/a.sav"), "F-bytes") && Write(f + QStringLiteral("/f-only.sav"), "only F") &&
           Write(f + QStringLiteral("/sub/f-sub.sav"), "F sub") && dir.mkpath(g + QStringLiteral("/sub")) &&
           dir.mkpath(g + QStringLiteral("/empty")) && Write(g + QStringLiteral("/a.sav"), "G-bytes, other") &&
           Write(g + QStringLiteral("/g-only.sav"), "only G") && Write(g + QStringLiteral("/sub/g-sub.sav"), "G sub");
}

/// What another program does to a folder it may write into: renames `folder` to `aside` and puts
/// a link to `other` in its place. True when both were done.
bool Swap(const QString &folder, const QString &aside, const QString &other)
{
#ifdef _WIN32
    return windows_files::Move(folder, aside) && windows_files::SymbolicLink(other, folder, true);
#else
    return QDir().rename(folder, aside) && QFile::link(other, folder);
#endif
}

QByteArray ReadAll(FileSystem::Handle file)
{
    QByteArray all;
    std::uint8_t buffer[64];
    while (const std::size_t n = Files().Read(file, buffer, sizeof buffer))
        all.append(reinterpret_cast<const char *>(buffer), qsizetype(n));
    return all;
}

QStringList Names(const std::vector<NativePath> &names)
{
    QStringList out;
    for (const NativePath &name : names)
        out << QString::fromStdWString(name.wstring());
    out.sort();
    return out;
}

/// The identity of the file or folder at `path` as the system tells it to the test.
std::uint64_t Identity(const QString &path)
{
#ifdef _WIN32
    return windows_files::FileIndex(path);
#else
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
#endif
}

} // namespace

class TestHeldFolder : public QObject {
    Q_OBJECT

private slots:
    void swappedFolderLeadsNowhere_data();
    void swappedFolderLeadsNowhere();
    void holdsNest();
    void namesWithAFolderPartRefused_data();
    void namesWithAFolderPartRefused();
    void holdRefusesWhatIsNoFolder_data();
    void holdRefusesWhatIsNoFolder();
    void removeFolderTakesOnlyAnEmptyOne_data();
    void removeFolderTakesOnlyAnEmptyOne();
    void fileMadeReadOnly_data();
    void fileMadeReadOnly();
    void faultLayerSeesFolderCalls();
};

void TestHeldFolder::swappedFolderLeadsNowhere_data()
{
    // F as it is made: the real folder's entries after the call on F/name.
    const QStringList made{"a.sav:F-bytes", "empty/", "f-only.sav:only F", "sub/", "sub/f-sub.sav:F sub"};
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("open for reading") << "open for reading" << made;
    QTest::newRow("open new") << "open new" << QStringList{"a.sav:F-bytes",   "empty/", "f-only.sav:only F",
                                                           "new.sav:written", "sub/",   "sub/f-sub.sav:F sub"};
    QTest::newRow("StatEntry") << "StatEntry" << made;
    QTest::newRow("StatPath") << "StatPath" << made;
    QTest::newRow("a call by path") << "a call by path" << made;
    QTest::newRow("Rename") << "Rename"
                            << QStringList{"b.sav:F-bytes", "empty/", "f-only.sav:only F", "sub/",
                                           "sub/f-sub.sav:F sub"};
    QTest::newRow("RenameNew") << "RenameNew"
                               << QStringList{"c.sav:F-bytes", "empty/", "f-only.sav:only F", "sub/",
                                              "sub/f-sub.sav:F sub"};
    QTest::newRow("Remove") << "Remove" << QStringList{"empty/", "f-only.sav:only F", "sub/", "sub/f-sub.sav:F sub"};
    QTest::newRow("List, twice") << "List" << made;
    QTest::newRow("List of a folder in it") << "List of a folder in it" << made;
    QTest::newRow("MakeFolder") << "MakeFolder" << QStringList{"a.sav:F-bytes", "empty/", "f-only.sav:only F",
                                                               "made/",         "sub/",   "sub/f-sub.sav:F sub"};
    QTest::newRow("RemoveFolder") << "RemoveFolder"
                                  << QStringList{"a.sav:F-bytes", "f-only.sav:only F", "sub/", "sub/f-sub.sav:F sub"};
    QTest::newRow("Stat of the held handle") << "Stat of the held handle" << made;
    QTest::newRow("HoldFolder of a folder in it") << "HoldFolder of a folder in it" << made;
}

// Folder F is held; then another program renames it aside and puts a link to folder G in its
// place (on Windows the hold refuses the rename); then the layer is called on a name in F. The
// call acts in the real folder, wherever it is now, and G keeps every name and byte.
void TestHeldFolder::swappedFolderLeadsNowhere()
{
    QFETCH(QString, call);
    QFETCH(QStringList, after);
    const QTemporaryDir root;
    const QString f = root.filePath(QStringLiteral("F"));
    const QString g = root.filePath(QStringLiteral("G"));
    const QString aside = root.filePath(QStringLiteral("F aside"));
    QVERIFY(MakeFolders(f, g));
    const QStringList gBefore = Tree(g);
    const auto in = [&](const char *name) { return Native(f + QLatin1Char('/') + QLatin1String(name)); };
    QString real = f;
    {
        const HeldFolder held(Native(f), false);
        const auto at = [&](const char *name) { return held.At(NativePath(name)); };
        const bool swapped = Swap(f, aside, g);
#ifdef _WIN32
        QVERIFY(!swapped);
        QVERIFY(QFileInfo(f).isDir() && !QFileInfo::exists(aside));
#else
        QVERIFY(swapped);
        // By its path, F/a.sav is G's file now.
        QCOMPARE(Content(f + QStringLiteral("/a.sav")), QByteArray("G-bytes, other"));
        real = aside;
#endif
        if (call == QStringLiteral("open for reading")) {
            OpenFile file(at("a.sav"), FileSystem::Mode::kRead);
            QCOMPARE(ReadAll(file.get()), QByteArray("F-bytes"));
            file.Close();
        } else if (call == QStringLiteral("open new")) {
            OpenFile file(at("new.sav"), FileSystem::Mode::kCreateNew);
            QCOMPARE(Files().WriteAt(file.get(), reinterpret_cast<const std::uint8_t *>("written"), 7, 0),
                     std::size_t(7));
            file.Close();
        } else if (call == QStringLiteral("StatEntry") || call == QStringLiteral("StatPath")) {
            auto stat = [&](const char *name) {
                return call == QStringLiteral("StatEntry") ? Files().StatEntry(at(name)) : Files().StatPath(at(name));
            };
            const std::optional<FileInfo> a = stat("a.sav");
            QVERIFY(a && a->isFile);
            QCOMPARE(a->size, std::int64_t(7));
            QVERIFY(stat("f-only.sav"));
            QVERIFY(!stat("g-only.sav"));
        } else if (call == QStringLiteral("a call by path")) {
            // A path leads where it leads, whatever is held: to G's file once G is in F's place.
#ifdef _WIN32
            QVERIFY(Files().IsShownFile(in("f-only.sav")));
            QVERIFY(!Files().StatPath(in("g-only.sav")));
#else
            QVERIFY(!Files().IsShownFile(in("f-only.sav")));
            QVERIFY(Files().IsShownFile(in("g-only.sav")));
            QCOMPARE(Files().StatPath(in("a.sav"))->size, std::int64_t(14));
#endif
        } else if (call == QStringLiteral("Rename")) {
            Files().Rename(at("a.sav"), at("b.sav"));
        } else if (call == QStringLiteral("RenameNew")) {
            Files().RenameNew(at("a.sav"), at("c.sav"));
        } else if (call == QStringLiteral("Remove")) {
            Files().Remove(at("a.sav"));
        } else if (call == QStringLiteral("List")) {
            // Two listings in a row, the second from the start again; the folder is still held after.
            const QStringList names{"a.sav", "empty", "f-only.sav", "sub"};
            QCOMPARE(Names(Files().List(held.Itself())), names);
            QCOMPARE(Names(Files().List(held.Itself())), names);
            QVERIFY(Files().StatPath(at("f-only.sav")));
        } else if (call == QStringLiteral("List of a folder in it")) {
            QCOMPARE(Names(Files().List(at("sub"))), QStringList{"f-sub.sav"});
        } else if (call == QStringLiteral("MakeFolder")) {
            Files().MakeFolder(at("made"));
        } else if (call == QStringLiteral("RemoveFolder")) {
            Files().RemoveFolder(at("empty"));
        } else if (call == QStringLiteral("Stat of the held handle")) {
            const FileInfo info = Files().Stat(held.get());
            QVERIFY(info.isFolder);
            QCOMPARE(info.inode, Identity(real));
#ifdef _WIN32
            QCOMPARE(info.owner, 0u);
            QCOMPARE(ProcessUser(), 0u);
#else
            QCOMPARE(info.owner, std::uint32_t(::geteuid()));
            QCOMPARE(ProcessUser(), std::uint32_t(::geteuid()));
#endif
        } else if (call == QStringLiteral("HoldFolder of a folder in it")) {
            HeldFolder sub(at("sub"), true);
            QCOMPARE(Files().Stat(sub.get()).inode, Identity(real + QStringLiteral("/sub")));
            OpenFile file(sub.At("f-sub.sav"), FileSystem::Mode::kRead);
            QCOMPARE(ReadAll(file.get()), QByteArray("F sub"));
            file.Close();
        } else {
            QFAIL("no such call");
        }
    }
    QCOMPARE(Tree(real), after);
    QCOMPARE(Tree(g), gBefore);
#ifdef _WIN32
    // Let go, the folder can be renamed: the hold was what refused it.
    QVERIFY(windows_files::Move(f, aside));
#endif
}

// Each hold is a handle of its own: the release of a second hold leaves the first, whose names
// still lead into F after the swap; a hold by the path after the swap holds what the path leads
// to now; a path is followed as it is while F is held; once let go, no descriptor of F is left.
void TestHeldFolder::holdsNest()
{
    const QTemporaryDir root;
    const QString f = root.filePath(QStringLiteral("F"));
    const QString g = root.filePath(QStringLiteral("G"));
    const QString aside = root.filePath(QStringLiteral("F aside"));
    QVERIFY(MakeFolders(f, g));
    const NativePath onlyF = Native(f + QStringLiteral("/f-only.sav"));
    const NativePath onlyG = Native(f + QStringLiteral("/g-only.sav"));
    [[maybe_unused]] const int descriptors = OpenDescriptors();
    {
        HeldFolder outer(Native(f), false);
        {
            HeldFolder inner(Native(f), true);
        }
        const bool swapped = Swap(f, aside, g);
#ifdef _WIN32
        QVERIFY(!swapped);
#else
        QVERIFY(swapped);
#endif
        QVERIFY(Files().StatPath(outer.At("f-only.sav")));
        QVERIFY(!Files().StatPath(outer.At("g-only.sav")));
#ifndef _WIN32
        QVERIFY(!Files().StatPath(onlyF));
        QVERIFY(Files().StatPath(onlyG));
        HeldFolder again(Native(f), false);
        QVERIFY(Files().StatPath(again.At("g-only.sav")));
        QVERIFY(Files().StatPath(outer.At("f-only.sav")));
#endif
    }
#ifdef _WIN32
    QVERIFY(windows_files::Move(f, aside));
#else
    // The path leads to G, and no descriptor of F is left.
    QVERIFY(!Files().StatPath(onlyF));
    QVERIFY(Files().StatPath(Native(f + QStringLiteral("/g-only.sav"))));
    QCOMPARE(OpenDescriptors(), descriptors);
#endif
}

void TestHeldFolder::namesWithAFolderPartRefused_data()
{
    // Each name leads to an entry that exists (or, for "..", to F's parent): only the refusal keeps
    // the call from acting there.
    QTest::addColumn<QString>("name");
    QTest::newRow("a/b") << "sub/f-sub.sav";
    QTest::newRow("..") << "..";
    QTest::newRow(".") << ".";
    QTest::newRow("a/.") << "sub/.";
    QTest::newRow("absolute") << "<absolute>";
    QTest::newRow("empty") << "";
#ifdef _WIN32
    QTest::newRow("a\\b") << "sub\\f-sub.sav";
    QTest::newRow("drive") << "<drive>";
    QTest::newRow("drive-relative") << "C:a.sav";
#endif
}

// A call in a held folder takes a bare name: one with a folder part, or none at all, would lead
// out of the folder held (or to it), and is refused before anything is done.
void TestHeldFolder::namesWithAFolderPartRefused()
{
    QFETCH(QString, name);
    const QTemporaryDir root;
    const QString f = root.filePath(QStringLiteral("F"));
    const QString g = root.filePath(QStringLiteral("G"));
    QVERIFY(MakeFolders(f, g));
    if (name == QStringLiteral("<absolute>"))
        name = QDir::cleanPath(f + QStringLiteral("/a.sav"));
    if (name == QStringLiteral("<drive>"))
        name = QDir::toNativeSeparators(QDir::cleanPath(f + QStringLiteral("/a.sav")));
    const QStringList before = Tree(root.path());
    const HeldFolder held(Native(f), false);
    const Place at = held.At(Native(name));
    const Place other = held.At("b.sav");
    const std::vector<std::pair<const char *, std::function<void()>>> calls{
        {"Open", [&] { OpenFile(at, FileSystem::Mode::kRead); }},
        {"Open new", [&] { OpenFile(at, FileSystem::Mode::kCreateNew); }},
        {"StatPath", [&] { Files().StatPath(at); }},
        {"StatEntry", [&] { Files().StatEntry(at); }},
        {"MayReplace", [&] { Files().MayReplace(at); }},
        {"Remove", [&] { Files().Remove(at); }},
        {"Rename from", [&] { Files().Rename(at, other); }},
        {"Rename to", [&] { Files().Rename(held.At("a.sav"), at); }},
        {"RenameNew to", [&] { Files().RenameNew(held.At("a.sav"), at); }},
        {"MakeFolder", [&] { Files().MakeFolder(at); }},
        {"RemoveFolder", [&] { Files().RemoveFolder(at); }},
        {"HoldFolder", [&] { HeldFolder(at, false); }},
    };
    for (const auto &[call, run] : calls) {
        try {
            run();
            QFAIL(qPrintable(QStringLiteral("%1 of \"%2\" was not refused").arg(QLatin1String(call), name)));
        } catch (const FileError &error) {
            QVERIFY2(error.reason() == Reason::kOther, call);
            QVERIFY2(QString::fromStdString(error.what()).contains(QStringLiteral("not a bare name")), error.what());
        }
    }
    QCOMPARE(Tree(root.path()), before);
}

void TestHeldFolder::holdRefusesWhatIsNoFolder_data()
{
    // What is at X: the folder held (`leadsTo`, "" for X itself), or the refusal's reason.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("noLink");
    QTest::addColumn<int>("reason"); // -1: held
    QTest::addColumn<QString>("leadsTo");
    const int blocked = int(Reason::kNotAFolder);
    const int missing = int(Reason::kMissing);
    QTest::newRow("a folder") << "folder" << true << -1 << "";
    QTest::newRow("a symbolic link to a folder, refused") << "symbolic link" << true << blocked << "";
    QTest::newRow("a symbolic link to a folder, followed") << "symbolic link" << false << -1 << "T";
#ifdef _WIN32
    QTest::newRow("a junction, refused") << "junction" << true << blocked << "";
    QTest::newRow("a junction, followed") << "junction" << false << -1 << "T";
    // What Windows shows of a link where Wine makes none: an entry whose handle, opened as the
    // entry itself, has the reparse-point attribute, and whose opening reaches its target.
    QTest::newRow("a link as Windows shows one, refused") << "shown link" << true << blocked << "";
    QTest::newRow("a link as Windows shows one, followed") << "shown link" << false << -1 << "T";
    // A Unix link under Wine, which shows it as a reparse point by its name only: its handle,
    // even opened as the entry itself, reaches the folder it leads to.
    QTest::newRow("a Unix symbolic link under Wine, refused") << "unix link" << true << blocked << "";
    QTest::newRow("a Unix symbolic link under Wine, followed") << "unix link" << false << -1 << "T";
#else
    QTest::newRow("a symbolic link to a file") << "link to a file" << false << blocked << "";
    QTest::newRow("a symbolic link that leads nowhere, refused") << "dangling link" << true << blocked << "";
    QTest::newRow("a symbolic link that leads nowhere, followed") << "dangling link" << false << missing << "";
#endif
    QTest::newRow("a file") << "file" << true << blocked << "";
    QTest::newRow("a file, links followed") << "file" << false << blocked << "";
    QTest::newRow("nothing") << "nothing" << true << missing << "";
    QTest::newRow("a name below a file") << "below a file" << true << missing << "";
}

// Only a folder is held; with noLink a link at the name is refused, not followed. A refused
// hold keeps nothing open.
void TestHeldFolder::holdRefusesWhatIsNoFolder()
{
    QFETCH(QString, what);
    QFETCH(bool, noLink);
    QFETCH(int, reason);
    QFETCH(QString, leadsTo);
    const QTemporaryDir root;
    const QString t = root.filePath(QStringLiteral("T"));
    QVERIFY(QDir().mkpath(t));
    QVERIFY(Write(root.filePath(QStringLiteral("t.sav")), "a file"));
    QString x = root.filePath(QStringLiteral("X"));
#ifdef _WIN32
    std::optional<windows_files::UnixLink> unixLink;
#endif
    if (what == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(x));
    } else if (what == QStringLiteral("symbolic link")) {
#ifdef _WIN32
        if (!windows_files::SymbolicLink(QStringLiteral("T"), x, true))
            QSKIP("this system makes no symbolic link for this user (Wine 8 makes none)");
#else
        QVERIFY(QFile::link(QStringLiteral("T"), x));
#endif
    } else if (what == QStringLiteral("junction")) {
#ifdef _WIN32
        QVERIFY(QDir().mkpath(x));
        if (!windows_files::Junction(t, x))
            QSKIP("this system makes no junction (Wine 8 makes none)");
#endif
    } else if (what == QStringLiteral("unix link")) {
#ifdef _WIN32
        unixLink.emplace(t, x);
        if (!unixLink->made())
            QSKIP("only Wine on Linux makes a Unix link");
#endif
    } else if (what == QStringLiteral("shown link")) {
        QVERIFY(QDir().mkpath(x)); // stands for the link's own entry
    } else if (what == QStringLiteral("link to a file")) {
        QVERIFY(QFile::link(QStringLiteral("t.sav"), x));
    } else if (what == QStringLiteral("dangling link")) {
        QVERIFY(QFile::link(QStringLiteral("missing"), x));
    } else if (what == QStringLiteral("file")) {
        QVERIFY(Write(x, "not a folder"));
    } else if (what == QStringLiteral("below a file")) {
        x = root.filePath(QStringLiteral("t.sav/X"));
    }
    const QString expected = leadsTo.isEmpty() ? x : root.filePath(leadsTo);
    [[maybe_unused]] const int descriptors = OpenDescriptors();
    {
#ifdef _WIN32
        std::optional<win32_seam::Seam> seam;
        if (what == QStringLiteral("shown link")) {
            const std::wstring entry = Native(x).native();
            seam.emplace();
            seam->redirect = [entry, t](const std::wstring &given) {
                return given.size() >= entry.size() &&
                               given.compare(given.size() - entry.size(), entry.size(), entry) == 0
                           ? Native(t).native()
                           : given;
            };
            seam->handleAttributes = [entry](const win32_seam::Open &open) -> std::optional<std::uint32_t> {
                constexpr std::uint32_t kOpenReparsePoint = 0x00200000;
                const bool atEntry = open.path.size() >= entry.size() &&
                                     open.path.compare(open.path.size() - entry.size(), entry.size(), entry) == 0;
                if (atEntry && (open.flags & kOpenReparsePoint))
                    return 0x10u | 0x400u; // a folder, a reparse point
                return std::nullopt;
            };
        }
#endif
        try {
            HeldFolder held(Native(x), noLink);
            const FileInfo info = Files().Stat(held.get());
            QVERIFY(info.isFolder);
            QCOMPARE(info.inode, Identity(expected));
            QCOMPARE(reason, -1);
        } catch (const FileError &error) {
            QVERIFY2(reason != -1, error.what());
            QCOMPARE(int(error.reason()), reason);
        }
    }
#ifdef _WIN32
    // No handle is left that keeps the entry from being renamed (a Unix link's: what it leads to,
    // which its handles reach).
    const QString entry = what == QStringLiteral("unix link") ? t : x;
    if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink())
        QVERIFY(windows_files::Move(entry, root.filePath(QStringLiteral("X renamed"))));
#else
    QCOMPARE(OpenDescriptors(), descriptors);
#endif
}

void TestHeldFolder::removeFolderTakesOnlyAnEmptyOne_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("removed");
    QTest::newRow("an empty folder") << "empty folder" << true;
    QTest::newRow("a folder with a file") << "folder with a file" << false;
    QTest::newRow("a folder with an empty folder") << "folder with a folder" << false;
    QTest::newRow("a file") << "file" << false;
}

// RemoveFolder takes an empty folder and nothing else: a folder with anything in it, or a file,
// stays as it was and the call fails.
void TestHeldFolder::removeFolderTakesOnlyAnEmptyOne()
{
    QFETCH(QString, what);
    QFETCH(bool, removed);
    const QTemporaryDir root;
    const QString x = root.filePath(QStringLiteral("X"));
    if (what == QStringLiteral("file")) {
        QVERIFY(Write(x, "a file"));
    } else {
        QVERIFY(QDir().mkpath(x));
        if (what == QStringLiteral("folder with a file"))
            QVERIFY(Write(x + QStringLiteral("/kept.sav"), "kept"));
        else if (what == QStringLiteral("folder with a folder"))
            QVERIFY(QDir().mkpath(x + QStringLiteral("/inner")));
    }
    const QStringList before = Tree(root.path());
    try {
        Files().RemoveFolder(Native(x));
        QVERIFY(removed);
        QVERIFY(!QFileInfo::exists(x));
    } catch (const FileError &error) {
        QVERIFY2(!removed, error.what());
        QCOMPARE(Tree(root.path()), before);
    }
}

void TestHeldFolder::fileMadeReadOnly_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("readOnly"); // on disk
    QTest::newRow("0444") << 0444 << true;
    QTest::newRow("0400") << 0400 << true;
    QTest::newRow("0644") << 0644 << false;
    QTest::newRow("0600") << 0600 << false;
}

// A new file made without any write bit is read-only on disk from its start (the mode on POSIX,
// the read-only attribute on Windows), while the handle that made it writes and flushes it; it is
// then renamed, over nothing and as a new name, stays read-only, and is removed.
void TestHeldFolder::fileMadeReadOnly()
{
    QFETCH(int, permissions);
    QFETCH(bool, readOnly);
    const QTemporaryDir root;
    const QString made = root.filePath(QStringLiteral("made.sav"));
#ifndef _WIN32
    const mode_t mask = ::umask(022);
    const auto restore = qScopeGuard([mask] { ::umask(mask); });
#endif
    const QByteArray bytes("kept while read-only");
    {
        OpenFile file(Native(made), FileSystem::Mode::kCreateNew, std::uint32_t(permissions));
        QCOMPARE(Files().WriteAt(file.get(), reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                 std::size_t(bytes.size()), 0),
                 std::size_t(bytes.size()));
        Files().Sync(file.get());
        file.Close();
    }
    // What is on disk at a path: the content, and the mode or the read-only attribute.
    auto onDisk = [](const QString &path) {
        const QString content = QString::fromLatin1(Content(path));
#ifdef _WIN32
        const std::uint32_t attributes = windows_files::Attributes(path);
        return content + (attributes != 0xFFFFFFFFu && (attributes & 1u) ? QStringLiteral(", read-only")
                                                                         : QStringLiteral(", writable"));
#else
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return QStringLiteral("missing");
        return content + QStringLiteral(", mode %1").arg(st.st_mode & 0777, 0, 8);
#endif
    };
#ifdef _WIN32
    const QString expected =
        QString::fromLatin1(bytes) + (readOnly ? QStringLiteral(", read-only") : QStringLiteral(", writable"));
#else
    // The mode itself tells whether the file is read-only.
    Q_UNUSED(readOnly);
    const QString expected = QString::fromLatin1(bytes) + QStringLiteral(", mode %1").arg(permissions, 0, 8);
#endif
    QCOMPARE(onDisk(made), expected);
    const QString renamed = root.filePath(QStringLiteral("renamed.sav"));
    const QString renamedNew = root.filePath(QStringLiteral("renamed new.sav"));
    Files().Rename(Native(made), Native(renamed));
    QCOMPARE(onDisk(renamed), expected);
    Files().RenameNew(Native(renamed), Native(renamedNew));
    QCOMPARE(onDisk(renamedNew), expected);
    Files().Remove(Native(renamedNew));
    QCOMPARE(Tree(root.path()), QStringList());
}

// The tests' fault layer records the folder calls by the folder's name, fails a hold and a removal
// as it fails any call, and counts the holds not yet released.
void TestHeldFolder::faultLayerSeesFolderCalls()
{
    const QTemporaryDir root;
    const QString f = root.filePath(QStringLiteral("F"));
    QVERIFY(QDir().mkpath(f + QStringLiteral("/empty")));
    FailingFiles files;
    {
        HeldFolder held(Native(f), true);
        HeldFolder again(Native(f), false);
        QCOMPARE(files.heldFolders(), 2);
        QVERIFY(Files().Stat(held.get()).isFolder);
    }
    QCOMPARE(files.heldFolders(), 0);
    files.FailFirst(FileSystem::Call::kHoldFolder, 5); // EIO; access denied on Windows
    try {
        HeldFolder held(Native(f), true);
        QFAIL("the hold was not failed");
    } catch (const FileError &) {
    }
    QCOMPARE(files.heldFolders(), 0);
    files.FailFirst(FileSystem::Call::kRemoveFolder, 5);
    try {
        Files().RemoveFolder(Native(f + QStringLiteral("/empty")));
        QFAIL("the removal was not failed");
    } catch (const FileError &) {
    }
    QVERIFY(QFileInfo(f + QStringLiteral("/empty")).isDir());
    Files().RemoveFolder(Native(f + QStringLiteral("/empty")));
    QVERIFY(!QFileInfo::exists(f + QStringLiteral("/empty")));
    QStringList calls;
    for (const FailingFiles::Record &r : files.records) {
        using Call = FileSystem::Call;
        const char *what = r.call == Call::kHoldFolder      ? "hold"
                           : r.call == Call::kReleaseFolder ? "release"
                           : r.call == Call::kRemoveFolder  ? "remove folder"
                           : r.call == Call::kStat          ? "stat"
                                                            : "another call";
        calls << QLatin1String(what) + QLatin1Char(' ') + QString::fromStdString(r.file);
    }
    QCOMPARE(calls, (QStringList{"hold F", "hold F", "stat F", "release F", "release F", "hold F",
                                 "remove folder empty", "remove folder empty"}));
    QCOMPARE(files.strayReleases, 0);
}

QTEST_GUILESS_MAIN(TestHeldFolder)
#include "test_held_folder.moc"
