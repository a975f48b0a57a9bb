// Every action of the editor over malformed files: every length up to past the fourth record, and
// the player counts, hand counts and slot IDs that no sound file has, crossed with the lengths at
// which a record's fields start and end. Nothing may crash, no byte outside an edited field may
// change, and a save keeps the file's length.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "editor_driver.h"
#include "fixture.h"
#include "form1.h"
#include "scripted_desktop.h"

using namespace quorvel::layout;

class TestMalformed : public QObject {
    Q_OBJECT

private slots:
    void everyLength();
    void oddCountsAndIds_data();
    void oddCountsAndIds();
};

namespace {

std::string RunCase(const fixture::Save &save, std::uint64_t seed)
{
    static ScriptedDesktop desktop;
    static Form1 form(desktop);
    // Memory-backed where there is such a folder: the runs save thousands of times.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/quorvel-sweep-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/quorvel-sweep-XXXXXX"));
    static EditorDriver driver(form, desktop, dir.path());
    return driver.Run(fixture::Build(save), seed);
}

} // namespace

void TestMalformed::everyLength()
{
    fixture::Save save = fixture::Typical(4, 8);
    for (std::size_t length = 0; length <= fixture::kFullLength + 12; ++length) {
        save.length = length;
        const std::string failure = RunCase(save, length);
        QVERIFY2(failure.empty(),
                 qPrintable(QStringLiteral("length %1: %2").arg(length).arg(QString::fromStdString(failure))));
    }
}

void TestMalformed::oddCountsAndIds_data()
{
    QTest::addColumn<int>("length");
    const std::int64_t last = quorvel::RecordOffset(3);
    const std::int64_t lengths[] = {0,
                                    50,
                                    kPlayerCount + 1,
                                    kFirstRecord + kPoints + 1, // points cut in half
                                    kFirstRecord + kHandCount,  // no hand count
                                    kFirstRecord + kHandCount + 1,
                                    kFirstRecord + SlotId(0) + 1,
                                    kFirstRecord + SlotId(7), // last slot ID missing
                                    kFirstRecord + SlotId(7) + 1,
                                    last + kHandCount + 1,
                                    last + SlotId(7),
                                    static_cast<std::int64_t>(fixture::kFullLength),
                                    static_cast<std::int64_t>(fixture::kFullLength) + 300};
    for (const std::int64_t length : lengths)
        QTest::newRow(QByteArray::number(length).constData()) << int(length);
}

void TestMalformed::oddCountsAndIds()
{
    QFETCH(int, length);
    const int counts[] = {0, 1, 2, 3, 4, 5, 255};
    const int hands[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
    const int ids[] = {0, 1, 48, 49, 255};
    std::uint64_t seed = 1;
    for (const int count : counts)
        for (const int hand : hands)
            for (const int id : ids) {
                fixture::Save save = fixture::Typical(4, 0);
                save.playerCount = static_cast<std::uint8_t>(count);
                for (fixture::Player &p : save.players) {
                    p.handCount = static_cast<std::uint8_t>(hand);
                    p.ids.fill(static_cast<std::uint8_t>(id));
                }
                save.length = static_cast<std::size_t>(length);
                const std::string failure = RunCase(save, ++seed);
                QVERIFY2(failure.empty(), qPrintable(QStringLiteral("count %1, hand %2, id %3: %4")
                                                         .arg(count)
                                                         .arg(hand)
                                                         .arg(id)
                                                         .arg(QString::fromStdString(failure))));
            }
}

QTEST_MAIN(TestMalformed)
#include "test_malformed.moc"
