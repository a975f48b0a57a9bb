// The record fuzz target's corpus through the same checks as the fuzz target, in every build: the
// regression run that needs no clang, and the records read with the names of each platform.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "fixture.h"
#include "record_check.h"

class TestRecordCorpus : public QObject {
    Q_OBJECT

private slots:
    void record_data();
    void record();
};

void TestRecordCorpus::record_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(QUORVEL_RECORD_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(name.toUtf8().constData()) << corpus.filePath(name);
}

void TestRecordCorpus::record()
{
    QFETCH(QString, path);
    QTemporaryDir folder;
    const std::vector<std::uint8_t> bytes = fixture::ReadFile(path.toStdString());
#ifdef _WIN32
    const quorvel::NativePath native = QDir::toNativeSeparators(folder.path()).toStdWString();
#else
    const quorvel::NativePath native = QFile::encodeName(folder.path()).toStdString();
#endif
    const std::string failure = record_check::Check(bytes.data(), bytes.size(), native);
    QVERIFY2(failure.empty(), failure.c_str());
}

QTEST_GUILESS_MAIN(TestRecordCorpus)
#include "test_record_corpus.moc"
