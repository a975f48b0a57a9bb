// The fuzz target's corpus through the same driver and seeds as the fuzz target, in every build:
// the regression run that needs no clang.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "editor_driver.h"
#include "fixture.h"
#include "form1.h"
#include "scripted_desktop.h"

class TestFuzzCorpus : public QObject {
    Q_OBJECT

private slots:
    void corpusFile_data();
    void corpusFile();
};

void TestFuzzCorpus::corpusFile_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(QUORVEL_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(name.toUtf8().constData()) << corpus.filePath(name);
}

void TestFuzzCorpus::corpusFile()
{
    QFETCH(QString, path);
    static ScriptedDesktop desktop;
    static Form1 form(desktop);
    static QTemporaryDir dir;
    static EditorDriver driver(form, desktop, dir.path());
    const std::vector<std::uint8_t> file = fixture::ReadFile(path.toStdString());
    const std::string failure = driver.Run(file, EditorDriver::SeedOf(file));
    QVERIFY2(failure.empty(), failure.c_str());
}

QTEST_MAIN(TestFuzzCorpus)
#include "test_fuzz_corpus.moc"
