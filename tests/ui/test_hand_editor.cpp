// The hand editor: adding, removing and emptying cards, and what StoreHand writes.
#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "editor_harness.h"

using namespace quorvel::layout;

Q_DECLARE_METATYPE(Bytes)

namespace {

constexpr std::int64_t k1P = 276;

/// The bytes of 1P's hand area (count to the last slot's 12 bytes) in an image.
Bytes HandArea(const Bytes &image)
{
    return Bytes(image.begin() + k1P + kHandCount, image.begin() + k1P + kFirstSlot + kSlotStride * kSlots);
}

/// `bytes` with 1P's count and slot IDs set; every other byte as it was.
Bytes WithHand(Bytes bytes, int count, const std::vector<int> &ids)
{
    bytes[k1P + kHandCount] = static_cast<std::uint8_t>(count);
    for (std::size_t k = 0; k < ids.size(); ++k)
        bytes[static_cast<std::size_t>(k1P + SlotId(static_cast<int>(k)))] = static_cast<std::uint8_t>(ids[k]);
    return bytes;
}

fixture::Save OnePlayer(int count, std::array<std::uint8_t, 8> ids)
{
    fixture::Save save = fixture::Typical(1);
    save.players[0].handCount = static_cast<std::uint8_t>(count);
    save.players[0].ids = ids;
    return save;
}

} // namespace

class TestHandEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void eighthCardDisablesCatalogueAndNinthIsRefused();
    void sameEntryTwiceGivesTwoSlots();
    void removingMovesLaterIdsUpAndLeavesOtherBytes();
    void emptyingClearsUsedSlots_data();
    void emptyingClearsUsedSlots();
    void emptyingWithStoredCountAboveEightStaysInRecord();
    void unknownIdSurvivesRemovalAboveIt();
    void doubleClickOnEmptyHandDoesNothing();
    void handBeyondEndOfFileIsNeverWritten();
    void noCardListedWithoutShownPlayer();
    void handEditsEndToEnd();
    void focusNeverLandsInAnAmount_data();
    void focusNeverLandsInAnAmount();
    void addedCardIsScrolledIntoView();
    void keysAddAndRemoveCards_data();
    void keysAddAndRemoveCards();
    void returnAfterTheEighthCardRemovesNothing();
    void fullCatalogueSaysWhy_data();
    void fullCatalogueSaysWhy();
};

void TestHandEditor::eighthCardDisablesCatalogueAndNinthIsRefused()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(6, {1, 2, 3, 4, 5, 6, 0, 0}));
    Form1 &f = e.form;
    QVERIFY(f.List3->isEnabled());
    Editor::doubleClick(f.List3, 9);
    QVERIFY(f.List3->isEnabled());
    QVERIFY(f.M_Files_Save->isEnabled());
    Editor::doubleClick(f.List3, 47);
    QCOMPARE(f.List2->count(), 8);
    QVERIFY(!f.List3->isEnabled());
    QCOMPARE(e.image(), WithHand(original, 8, {1, 2, 3, 4, 5, 6, 10, 48}));
    QCOMPARE(f.List2->item(7)->text(), QStringLiteral("48 公园"));

    // The add handling refuses a ninth card even when it is reached with the list disabled.
    f.List3->setCurrentRow(0);
    f.List3_DblClick();
    QCOMPARE(f.List2->count(), 8);
    QCOMPARE(e.image(), WithHand(original, 8, {1, 2, 3, 4, 5, 6, 10, 48}));

    // Removing one enables the catalogue again.
    Editor::doubleClick(f.List2, 0);
    QVERIFY(f.List3->isEnabled());
    QCOMPARE(e.image(), WithHand(original, 7, {2, 3, 4, 5, 6, 10, 48, 0}));
}

void TestHandEditor::sameEntryTwiceGivesTwoSlots()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(0, {}));
    Editor::doubleClick(e.form.List3, 20);
    Editor::doubleClick(e.form.List3, 20);
    QCOMPARE(e.rows(e.form.List2), (QStringList{"21 请神符", "21 请神符"}));
    QCOMPARE(e.image(), WithHand(original, 2, {21, 21, 0, 0, 0, 0, 0, 0}));
}

void TestHandEditor::removingMovesLaterIdsUpAndLeavesOtherBytes()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(5, {11, 12, 13, 14, 15, 0, 0, 0}));
    Editor::doubleClick(e.form.List2, 2);
    QCOMPARE(e.rows(e.form.List2), (QStringList{"11 遥控骰子", "12 乌龟卡", "14 停留卡", "15 梦游卡"}));
    // Only the count and the ID bytes change; the 11 bytes beside each ID stay in place.
    QCOMPARE(e.image(), WithHand(original, 4, {11, 12, 14, 15, 0, 0, 0, 0}));
    const Bytes before = HandArea(original);
    const Bytes after = HandArea(e.image());
    for (std::size_t k = 0; k < before.size(); ++k) {
        const bool idOrCount = k == 0 || (k >= 4 && (k - 4) % kSlotStride == 0);
        if (!idOrCount)
            QCOMPARE(after[k], before[k]);
    }
}

void TestHandEditor::emptyingClearsUsedSlots_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("empty hand") << 0;
    QTest::newRow("three cards") << 3;
    QTest::newRow("full hand") << 8;
}

void TestHandEditor::emptyingClearsUsedSlots()
{
    QFETCH(int, count);
    Editor e;
    // Slot IDs past the count hold leftovers, which emptying leaves alone.
    const Bytes original = e.openFixture(OnePlayer(count, {31, 32, 33, 34, 35, 36, 37, 38}));
    QCOMPARE(e.form.List3->isEnabled(), count < 8);
    QTest::mouseClick(e.form.Command8, Qt::LeftButton);
    QCOMPARE(e.form.List2->count(), 0);
    QVERIFY(e.form.List3->isEnabled());
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QCOMPARE(e.image(), WithHand(original, 0, std::vector<int>(static_cast<std::size_t>(count), 0)));
}

void TestHandEditor::emptyingWithStoredCountAboveEightStaysInRecord()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(255, {1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(e.form.List2->count(), 8);
    QTest::mouseClick(e.form.Command8, Qt::LeftButton);
    QCOMPARE(e.image(), WithHand(original, 0, std::vector<int>(8, 0)));
}

void TestHandEditor::unknownIdSurvivesRemovalAboveIt()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(4, {5, 200, 0, 7, 0, 0, 0, 0}));
    Editor::doubleClick(e.form.List2, 0);
    QCOMPARE(e.image(), WithHand(original, 3, {200, 0, 7, 0, 0, 0, 0, 0}));
    QCOMPARE(e.form.List2->item(2)->text(), QStringLiteral("07 拆屋卡"));
    // An added card goes behind them, and the unknown cards keep their IDs again.
    Editor::doubleClick(e.form.List3, 0);
    QCOMPARE(e.image(), WithHand(original, 4, {200, 0, 7, 1, 0, 0, 0, 0}));
}

void TestHandEditor::doubleClickOnEmptyHandDoesNothing()
{
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(0, {}));
    QTest::mouseDClick(e.form.List2->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    e.form.List2_DblClick();
    QCOMPARE(e.image(), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

void TestHandEditor::handBeyondEndOfFileIsNeverWritten()
{
    // The file ends inside 1P's hand: the amounts can be edited, the hand cannot.
    Editor e;
    fixture::Save save = OnePlayer(2, {1, 2, 0, 0, 0, 0, 0, 0});
    save.length = k1P + SlotId(3);
    const Bytes original = e.openFixture(save);
    Form1 &f = e.form;
    QCOMPARE(f.List2->count(), 2);
    QVERIFY(!f.List2->isEnabled() && !f.List3->isEnabled() && !f.Command8->isEnabled());
    f.List3->setCurrentRow(3);
    f.List3_DblClick();
    f.List2->setCurrentRow(0);
    f.List2_DblClick();
    f.Command8_Click();
    QCOMPARE(e.image(), original);
    QVERIFY(!f.M_Files_Save->isEnabled());
}

void TestHandEditor::noCardListedWithoutShownPlayer()
{
    // After a file that lists no players the frame stays enabled with its last caption, but there is
    // no record for a hand: the lists do not change.
    Editor e;
    e.openFixture(fixture::Typical(2));
    const Bytes none = e.openFixture(fixture::Typical(0), QStringLiteral("none.sav"));
    Form1 &f = e.form;
    QVERIFY(f.Frame1->isEnabled());
    QCOMPARE(f.Frame1->title(), QStringLiteral("1P："));
    Editor::doubleClick(f.List3, 2);
    QCOMPARE(f.List2->count(), 0);
    QTest::mouseClick(f.Command8, Qt::LeftButton);
    QCOMPARE(e.image(), none);
    QVERIFY(!f.M_Files_Save->isEnabled());
}

void TestHandEditor::handEditsEndToEnd()
{
    Editor e;
    fixture::Save save = fixture::Typical(3, 2);
    const Bytes original = e.openFixture(save);
    Editor::click(e.form.List1, 1);
    Editor::doubleClick(e.form.List3, 39); // 40 核子飞弹
    Editor::doubleClick(e.form.List2, 0);
    e.save(true);

    Bytes expected = original;
    const std::int64_t base = 924;
    expected[base + kHandCount] = 2;
    expected[base + SlotId(0)] = save.players[1].ids[1];
    expected[base + SlotId(1)] = 40;
    QCOMPARE(e.onDisk(QStringLiteral("game.sav")), expected);
    QCOMPARE(e.onDisk(QStringLiteral("存档修改器备份/game.sav 2026-12-22 110902.sav")), original);
}

void TestHandEditor::focusNeverLandsInAnAmount_data()
{
    QTest::addColumn<QString>("start"); // the control that has the focus
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the eighth card disables the catalogue") << "List3"
                                                            << "add"
                                                            << "List2";
    QTest::newRow("a refresh shows a full hand") << "List3"
                                                 << "refresh full"
                                                 << "List2";
    QTest::newRow("another file ends inside the hand") << "List2"
                                                       << "open short"
                                                       << "List1";
    QTest::newRow("a refresh finds the file cut inside the cash") << "T1"
                                                                  << "refresh cut"
                                                                  << "List1";
}

// A control that has the focus and is disabled hands it to the hand list or the player list,
// never to an amount field, where the next keystroke would replace the amount.
void TestHandEditor::focusNeverLandsInAnAmount()
{
    QFETCH(QString, start);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    const auto focused = [] {
        const QWidget *w = QApplication::focusWidget();
        return w != nullptr ? w->objectName() : QStringLiteral("nothing");
    };
    Editor e;
    Form1 &f = e.form;
    QVERIFY(QTest::qWaitForWindowActive(&f));
    e.openFixture(OnePlayer(7, {1, 2, 3, 4, 5, 6, 7, 0}));
    f.findChild<QWidget *>(start)->setFocus();
    QCOMPARE(focused(), start);

    if (action == QLatin1String("add")) {
        Editor::doubleClick(f.List3, 40);
        QVERIFY(!f.List3->isEnabled());
    } else if (action == QLatin1String("refresh full")) {
        e.write(QStringLiteral("game.sav"), fixture::Build(OnePlayer(8, {1, 2, 3, 4, 5, 6, 7, 8})));
        f.M_Ref->trigger();
        QVERIFY(!f.List3->isEnabled());
    } else if (action == QLatin1String("open short")) {
        fixture::Save save = OnePlayer(2, {1, 2, 0, 0, 0, 0, 0, 0});
        save.length = k1P + SlotId(3);
        e.openFixture(save, QStringLiteral("short.sav"));
        QVERIFY(!f.List2->isEnabled());
    } else {
        fixture::Save save = OnePlayer(2, {1, 2, 0, 0, 0, 0, 0, 0});
        save.length = k1P + 2;
        e.write(QStringLiteral("game.sav"), fixture::Build(save));
        f.M_Ref->trigger();
        QVERIFY(!f.T1->isEnabled());
    }
    QCOMPARE(focused(), expected);
    // The next keystroke changes no amount.
    const Bytes image = e.image();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7, Qt::NoModifier);
    QCOMPARE(e.image(), image);
    QVERIFY(!f.M_Files_Save->isEnabled() || action == QLatin1String("add"));
}

// The hand list shows fewer than eight rows: every card added is scrolled into view there, and the
// catalogue stays where the player scrolled it.
void TestHandEditor::addedCardIsScrolledIntoView()
{
    Editor e;
    e.openFixture(OnePlayer(0, {}));
    Form1 &f = e.form;
    f.List3->scrollToItem(f.List3->item(40), QAbstractItemView::PositionAtTop);
    const int catalogue = f.List3->verticalScrollBar()->value();
    QVERIFY(catalogue > 0);
    for (int k = 0; k < 8; ++k) {
        const QPoint at = Editor::center(f.List3, 40 + k % 3);
        QTest::mouseClick(f.List3->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(f.List3->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.List2->count(), k + 1);
        const QRect card = f.List2->visualItemRect(f.List2->item(k));
        QVERIFY2(f.List2->viewport()->rect().contains(card), qPrintable(QStringLiteral("card %1").arg(k + 1)));
        QCOMPARE(f.List3->verticalScrollBar()->value(), catalogue);
    }
    // Eight cards do not fit, so the last ones were scrolled to.
    QVERIFY(f.List2->verticalScrollBar()->value() > 0);
    QCOMPARE(f.List2->item(7)->text(), QStringLiteral("42 贸易中心"));
}

void TestHandEditor::keysAddAndRemoveCards_data()
{
    QTest::addColumn<QString>("list"); // where the key goes: "catalogue" or "hand"
    QTest::addColumn<int>("row");      // that list's current row
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<Bytes>("hand"); // 1P's count (offset 460), then the ID bytes at 464 + 12 k
    // 1P holds 01, 02, 03.
    QTest::newRow("Return on the catalogue's 10th entry adds card 10")
        << "catalogue" << 9 << int(Qt::Key_Return) << 0 << 1 << Bytes{4, 1, 2, 3, 10};
    QTest::newRow("Enter of the keypad adds too") << "catalogue" << 47 << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                                  << 1 << Bytes{4, 1, 2, 3, 48};
    QTest::newRow("Return on the hand's first card removes it")
        << "hand" << 0 << int(Qt::Key_Return) << 0 << 1 << Bytes{2, 2, 3, 0};
    QTest::newRow("Delete on the hand's second card removes it")
        << "hand" << 1 << int(Qt::Key_Delete) << 0 << 1 << Bytes{2, 1, 3, 0};
    QTest::newRow("Delete twice on the hand's first card removes two")
        << "hand" << 0 << int(Qt::Key_Delete) << 0 << 2 << Bytes{1, 3, 0, 0};
    QTest::newRow("Delete on the catalogue adds nothing") << "catalogue" << 9 << int(Qt::Key_Delete) << 0 << 1
                                                          << Bytes{3, 1, 2, 3};
    QTest::newRow("Ctrl+Return adds nothing") << "catalogue" << 9 << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                              << 1 << Bytes{3, 1, 2, 3};
}

// Cards by keyboard: Return (the lists' activation key) on the catalogue's current entry adds it,
// exactly as a double-click does; Return or Delete on the hand's current card removes it.
void TestHandEditor::keysAddAndRemoveCards()
{
    QFETCH(QString, list);
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    QFETCH(Bytes, hand);
    Editor e;
    const Bytes original = e.openFixture(OnePlayer(3, {1, 2, 3, 0, 0, 0, 0, 0}));
    Form1 &f = e.form;
    QListWidget *target = list == QStringLiteral("catalogue") ? f.List3 : f.List2;
    target->setFocus();
    target->setCurrentRow(row);
    for (int k = 0; k < presses; ++k)
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const Bytes image = e.image();
    QCOMPARE(int(image[460]), int(hand[0]));
    for (std::size_t k = 1; k < hand.size(); ++k)
        QCOMPARE(int(image[464 + 12 * (k - 1)]), int(hand[k]));
    const bool changed = hand != Bytes{3, 1, 2, 3};
    QCOMPARE(f.M_Files_Save->isEnabled(), changed);
    QCOMPARE(f.List2->count(), int(hand[0]));
}

// Return pressed on and on in the catalogue: the eighth card fills the hand, the catalogue greys
// and the focus goes to the hand, where the next Return must not take a card away.
void TestHandEditor::returnAfterTheEighthCardRemovesNothing()
{
    Editor e;
    e.openFixture(OnePlayer(6, {1, 2, 3, 4, 5, 6, 0, 0}));
    Form1 &f = e.form;
    f.List3->setFocus();
    f.List3->setCurrentRow(20);
    for (int k = 0; k < 4; ++k)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const Bytes image = e.image();
    QCOMPARE(int(image[460]), 8);
    QCOMPARE(int(image[464 + 12 * 6]), 21);
    QCOMPARE(int(image[464 + 12 * 7]), 21);
    QCOMPARE(f.List2->count(), 8);
    QVERIFY(!f.List3->isEnabled());
    QVERIFY(QApplication::focusWidget() != f.T1 && QApplication::focusWidget() != f.T2 &&
            QApplication::focusWidget() != f.T3);
}

void TestHandEditor::fullCatalogueSaysWhy_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("handInFile");
    QTest::addColumn<bool>("removeOne");
    QTest::addColumn<QString>("tip");
    const QString full = QStringLiteral("手中已有 8 张卡片，不能再加入了。\n双击左边手中的一张卡片可以把它移除，"
                                        "或者按“空”清空所有卡片，之后就能再加入新卡片。");
    const QString short_ = QStringLiteral("这个存档文件太短，放不下这位玩家的手中卡片，所以不能加入或移除卡片。");
    QTest::newRow("full hand") << 8 << true << false << full;
    QTest::newRow("full hand, one card removed") << 8 << true << true << QString();
    QTest::newRow("room for a card") << 7 << true << false << QString();
    QTest::newRow("full hand past the end of the file") << 8 << false << false << short_;
    QTest::newRow("a hand of two past the end of the file") << 2 << false << false << short_;
}

// Hovering the greyed catalogue always tells why: a full hand, and how to make room; or a file too
// short to hold the player's hand. Enabled, it says nothing.
void TestHandEditor::fullCatalogueSaysWhy()
{
    QFETCH(int, cards);
    QFETCH(bool, handInFile);
    QFETCH(bool, removeOne);
    QFETCH(QString, tip);
    Editor e;
    fixture::Save save = OnePlayer(cards, {1, 2, 3, 4, 5, 6, 7, 8});
    if (!handInFile)
        save.length = k1P + SlotId(7);
    e.openFixture(save);
    Form1 &f = e.form;
    if (removeOne)
        Editor::doubleClick(f.List2, 0);
    QCOMPARE(f.List3->isEnabled(), handInFile && (cards < 8 || removeOne));

    QToolTip::hideText();
    // Over an entry of the catalogue, as the mouse rests there.
    const QPoint at = Editor::center(f.List3, 0);
    QHelpEvent hover(QEvent::ToolTip, at, f.List3->viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.List3->viewport(), &hover);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QCOMPARE(shown, tip);
    QToolTip::hideText();
}

QTEST_MAIN(TestHandEditor)
#include "test_hand_editor.moc"
