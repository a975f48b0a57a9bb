// The file layer alone: what Reserve promises (room for the bytes, and no change to the file).
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "file_system.h"
#include "fixture.h"

using Bytes = std::vector<std::uint8_t>;
using namespace savedata;

class TestFileLayer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void reserveChangesNoByte_data();
    void reserveChangesNoByte();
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

QTEST_GUILESS_MAIN(TestFileLayer)
#include "test_file_layer.moc"
