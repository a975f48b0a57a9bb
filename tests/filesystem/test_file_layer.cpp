// The file layer alone: what Reserve promises (room for the bytes, and no change to the file), and
// what opening an existing file to write it promises (nothing made, nothing cut).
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
    void writeOpensOnlyWhatIsThere_data();
    void writeOpensOnlyWhatIsThere();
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

QTEST_GUILESS_MAIN(TestFileLayer)
#include "test_file_layer.moc"
