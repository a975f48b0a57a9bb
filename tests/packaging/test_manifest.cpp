// The application manifest of quorvel-editor.exe, read from the built .exe as Windows reads it:
// the RT_MANIFEST resource with ID 1, well-formed XML, with what the program needs of Windows.
#include <QByteArray>
#include <QTest>
#include <QXmlStreamReader>

#include <windows.h>

namespace {

// The resource as the loader finds it, or nothing.
QByteArray ManifestOf(const std::wstring &exe)
{
    // Mapping the file as data runs none of its code and resolves no imports, so the manifest can
    // be read even from a program that Windows would refuse to start.
    const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {};
    QByteArray text;
    // Type 24 is RT_MANIFEST, written as a number to go with the wide FindResourceW. If either
    // lookup fails, `text` stays empty, which is how the caller learns that there is no manifest.
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        if (const HGLOBAL loaded = LoadResource(module, found))
            text = QByteArray(static_cast<const char *>(LockResource(loaded)),
                              static_cast<qsizetype>(SizeofResource(module, found)));
    // The resource bytes live in the mapped module. QByteArray has already copied them, so `text`
    // outlives this call.
    FreeLibrary(module);
    return text;
}

// quorvel-editor.exe beside this test's own .exe (both in bin/).
std::wstring Editor()
{
    // The buffer holds 1040 wide characters. GetModuleFileNameW returns the length without the
    // terminator, which is what the string constructor below needs.
    wchar_t self[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    std::wstring path(self, n);
    // The +1 keeps the backslash: `C:\out\bin\test.exe` gives `C:\out\bin\` and then the editor's
    // name. Without a backslash, npos + 1 wraps to 0 and the bare name is left.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"quorvel-editor.exe";
}

} // namespace

// Reads the manifest once and lets every test parse the same bytes with a reader of its own.
class TestManifest : public QObject {
    Q_OBJECT

    QByteArray manifest_;

private slots:
    void initTestCase()
    {
        // Qt Test runs initTestCase before the other slots and skips them all if it fails, so they
        // can rely on `manifest_` not being empty.
        manifest_ = ManifestOf(Editor());
        QVERIFY2(!manifest_.isEmpty(), "quorvel-editor.exe has no RT_MANIFEST resource 1");
    }
    void wellFormed();
    void declares_data();
    void declares();
};

// Windows refuses to start a program whose manifest is not well-formed.
void TestManifest::wellFormed()
{
    QXmlStreamReader xml(manifest_);
    // atEnd() turns true at the end of the document and also at the first error, so the loop ends
    // on broken XML too; hasError() then tells the two apart.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

// Each row is one run of declares(), so a missing setting is reported under its own row name.
void TestManifest::declares_data()
{
    // An element, by namespace and name, inside `within` (the name of an ancestor, "" for any),
    // that carries `attribute` with `value` (an empty attribute: the element's text).
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("within");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value");
    const QString v3 = QStringLiteral("urn:schemas-microsoft-com:asm.v3");
    const QString v1 = QStringLiteral("urn:schemas-microsoft-com:asm.v1");
    QTest::newRow("run as the user who starts it") << v3 << "requestedExecutionLevel"
                                                   << "requestedPrivileges"
                                                   << "level"
                                                   << "asInvoker";
    QTest::newRow("no UI access") << v3 << "requestedExecutionLevel"
                                  << "requestedPrivileges"
                                  << "uiAccess"
                                  << "false";
    QTest::newRow("Windows 10 and 11") << "urn:schemas-microsoft-com:compatibility.v1"
                                       << "supportedOS"
                                       << "application"
                                       << "Id"
                                       << "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";
    QTest::newRow("long paths") << "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
                                << "longPathAware"
                                << "windowsSettings"
                                << ""
                                << "true";
    QTest::newRow("common controls: name") << v1 << "assemblyIdentity"
                                           << "dependentAssembly"
                                           << "name"
                                           << "Microsoft.Windows.Common-Controls";
    QTest::newRow("common controls: version 6") << v1 << "assemblyIdentity"
                                                << "dependentAssembly"
                                                << "version"
                                                << "6.0.0.0";
    QTest::newRow("common controls: Microsoft's key") << v1 << "assemblyIdentity"
                                                      << "dependentAssembly"
                                                      << "publicKeyToken"
                                                      << "6595b64144ccf1df";
}

void TestManifest::declares()
{
    QFETCH(QString, ns);
    QFETCH(QString, element);
    QFETCH(QString, within);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    QXmlStreamReader xml(manifest_);
    // Used as a stack: a start element pushes its name and its end pops it. An element written as
    // `<a/>` reports both events, so the stack stays balanced.
    QStringList open; // the names of the elements the reader is inside
    QStringList found;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            open.removeLast();
        if (!xml.isStartElement())
            continue;
        // Decided before the element's own name is pushed, so `within` can match only an ancestor,
        // at whatever depth, and not the element itself.
        const bool match = xml.namespaceUri() == ns && xml.name() == element &&
                           (within.isEmpty() || open.contains(within));
        open << xml.name().toString();
        if (!match)
            continue;
        // readElementText() reads on past the element's end tag. The loop never sees that end, so
        // the name is popped here; otherwise it would seem to enclose everything that follows.
        if (attribute.isEmpty()) {
            found << xml.readElementText();
            open.removeLast();
        } else {
            found << xml.attributes().value(attribute).toString();
        }
    }
    // One match among the collected values is enough, as several elements can fit a row. On
    // failure the message lists the values that were found.
    QVERIFY2(found.contains(value), qPrintable(found.join(QLatin1Char(','))));
}

QTEST_APPLESS_MAIN(TestManifest)
#include "test_manifest.moc"
