// The player view: showing a player, the key filter, the change handling and the buttons.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>

#include "editor_harness.h"

using namespace quorvel::layout;

namespace {

// Start of 2P's record in the file image. 1P's record starts at 276, written as a plain number in
// the tests below, so the two lie 648 bytes apart. Tests that edit 2P use this base to prove that
// a write lands in the selected player's record and not in the first one.
constexpr std::int64_t k2P = 924;

// Ties an amount field on the form to the place of its value inside a player's record. The offset
// is relative to the record, so callers add 276 for 1P or k2P for 2P. The widget is borrowed from
// the form, so a FieldInfo must not be used after its Editor is gone.
struct FieldInfo {
    QLineEdit *edit;
    std::int64_t offset;
};

// Turns the field name of a data row into its widget and record offset. Only T1 and T2 are
// compared; every other name gives the points field, so a data row has to spell the name exactly
// or it will test T3 instead.
FieldInfo Field(Form1 &f, const QString &name)
{
    if (name == QLatin1String("T1"))
        return {f.T1, kCash};
    if (name == QLatin1String("T2"))
        return {f.T2, kDeposit};
    return {f.T3, kPoints};
}

} // namespace

// Each test builds its own Editor, opens a fixture and drives the real widgets, then compares the
// whole image with the original or with an expected patch of it, so a stray write to any other
// byte fails too. A slot ending in _data supplies the rows for the slot of the same name. The
// clipboard belongs to the application, not to the Editor, and so carries over from one test to
// the next.
class TestPlayerView : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Test mode points QStandardPaths at separate test locations,
    // which keeps anything stored through those paths out of the user's real settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void clickShowsPlayer_data();
    void clickShowsPlayer();
    void clickAndArrowKeysShowPlayerOnce();
    void typingDigitsWritesBytes_data();
    void typingDigitsWritesBytes();
    void filteredKeysChangeNothing_data();
    void filteredKeysChangeNothing();
    void typingLimitBoundsTypingOnly_data();
    void typingLimitBoundsTypingOnly();
    void editingKeysStillWork();
    void editingShortcutsWork();
    void deletingEveryDigitWritesZero_data();
    void deletingEveryDigitWritesZero();
    void overLimitShowsMessageAndWritesNothing_data();
    void overLimitShowsMessageAndWritesNothing();
    void pasteTakesOnlyDigits_data();
    void pasteTakesOnlyDigits();
    void pasteKeepsTypingLimit_data();
    void pasteKeepsTypingLimit();
    void textAroundPasteHandlingIsTakenBack();
    void fillAndZeroButtons_data();
    void fillAndZeroButtons();
    void writtenValueShownAfterSwitchingBack();
    void storedMaximumsShownWhole();
    void shortFileShowsWhatItHas();
    void handCountAboveEightListsEightSlots();
    void unknownIdsShownAsPlaceholder();
};

// The hand counts cover both sides of the limit: 0, 3 and 7 leave room for a card and keep the
// catalogue enabled, while 8 disables it. The rows cover the first and last player as well as the
// two between.
void TestPlayerView::clickShowsPlayer_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("handCount");
    QTest::newRow("1P, 3 cards") << 0 << 3;
    QTest::newRow("2P, 7 cards") << 1 << 7;
    QTest::newRow("4P, 8 cards") << 3 << 8;
    QTest::newRow("3P, no cards") << 2 << 0;
}

void TestPlayerView::clickShowsPlayer()
{
    QFETCH(int, row);
    QFETCH(int, handCount);
    Editor e;
    fixture::Save save = fixture::Typical(4);
    save.players[static_cast<std::size_t>(row)].handCount = static_cast<std::uint8_t>(handCount);
    // All eight slots get an ID, 40 to 47, whatever the hand count says. With a count of 3, the
    // list must show 40, 41 and 42 only; a reader that ignored the count would show the leftovers
    // as well.
    for (int k = 0; k < 8; ++k)
        save.players[static_cast<std::size_t>(row)].ids[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(40 + k);
    e.openFixture(save);
    Form1 &f = e.form;
    // Row 0 gets no click, so for 1P the checks below apply to what opening the file shows by
    // itself.
    if (row != 0)
        Editor::click(f.List1, row);
    const fixture::Player &p = save.players[static_cast<std::size_t>(row)];
    QCOMPARE(f.Frame1->title(), QStringLiteral("%1P：").arg(row + 1));
    QVERIFY(f.Frame1->isEnabled());
    QCOMPARE(f.T1->text(), QString::number(p.cash));
    QCOMPARE(f.T2->text(), QString::number(p.deposit));
    QCOMPARE(f.T3->text(), QString::number(p.points));
    QStringList hand;
    for (int k = 0; k < handCount; ++k)
        hand << QString::fromUtf8(quorvel::ItemText(40 + k)->data());
    QCOMPARE(e.rows(f.List2), hand);
    QCOMPARE(f.List3->isEnabled(), handCount < 8);
    // Filling the fields by program changes their text just as an edit would. The suppress flag
    // must be down again afterwards, Save must still be disabled and the image must equal the
    // built file: showing a player is not an edit.
    QVERIFY(!f.suppressEdits());
    QVERIFY(!f.M_Files_Save->isEnabled());
    QCOMPARE(e.image(), fixture::Build(save));
}

// Counts how often a player is shown for each way of selecting one. A click can both change the
// current row and report a click, and the arrow keys only change the row; each must lead to one
// show, not two or none.
void TestPlayerView::clickAndArrowKeysShowPlayerOnce()
{
    Editor e;
    fixture::Save save = fixture::Typical(3);
    save.players[2].cash = 4294967295u; // longer than typing allows: an edit of it writes nothing
    e.openFixture(save);
    Form1 &f = e.form;
    // Showing a player clears the hand list once, so the list's resets count the shows.
    QSignalSpy shows(f.List2->model(), &QAbstractItemModel::modelReset);
    // The spy was attached after the file was opened, so the show made by opening is not counted
    // and this click brings the count to 1.
    Editor::click(f.List1, 1);
    QCOMPARE(shows.size(), 1);
    QCOMPARE(f.Frame1->title(), QStringLiteral("2P："));
    QCOMPARE(f.T1->text(), QString::number(save.players[1].cash));
    f.List1->setFocus();
    QTest::keyClick(f.List1, Qt::Key_Down);
    QCOMPARE(shows.size(), 2);
    QCOMPARE(f.Frame1->title(), QStringLiteral("3P："));
    QCOMPARE(f.T2->text(), QString::number(save.players[2].deposit));
    QTest::keyClick(f.List1, Qt::Key_Down); // no row below: nothing to show
    QCOMPARE(shows.size(), 2);
    QTest::keyClick(f.List1, Qt::Key_Home);
    QCOMPARE(shows.size(), 3);
    QCOMPARE(f.Frame1->title(), QStringLiteral("1P："));
    // End moves from row 0 to the last row, 3P, whose stored cash is the largest value four bytes
    // can hold.
    QTest::keyClick(f.List1, Qt::Key_End);
    QCOMPARE(shows.size(), 4);
    QCOMPARE(f.T1->text(), QStringLiteral("4294967295"));

    // One digit fewer is still too large: the field shows a text that the image does not hold.
    f.T1->setFocus();
    // Moves the cursor behind the last digit without selecting anything, so that Backspace takes
    // off a single digit: 4294967295 becomes 429496729, which is still above 99999999 and
    // therefore gives a message instead of a write.
    f.T1->end(false);
    QTest::keyClick(f.T1, Qt::Key_Backspace);
    QCOMPARE(f.T1->text(), QStringLiteral("429496729"));
    QCOMPARE(e.desktop.messages().size(), 1);
    // A click on the row already selected shows the player again, from the image.
    Editor::click(f.List1, 2);
    QCOMPARE(shows.size(), 5);
    QCOMPARE(f.T1->text(), QStringLiteral("4294967295"));
    // The refused edit must have left no trace: the image is still the file as built, which is
    // also why the repeated click could bring back all ten digits.
    QCOMPARE(e.image(), fixture::Build(save));
}

// The expected bytes are little-endian, four for cash and deposit and two for points. 500 is
// 0x01F4, stored as F4 01; 99999999 is 0x05F5E0FF, stored as FF E0 F5 05; 9999 is 0x270F, stored
// as 0F 27.
void TestPlayerView::typingDigitsWritesBytes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("cash 500") << "T1"
                              << "500" << Bytes{0xF4, 0x01, 0x00, 0x00};
    QTest::newRow("deposit 500") << "T2"
                                 << "500" << Bytes{0xF4, 0x01, 0x00, 0x00};
    QTest::newRow("points 500") << "T3"
                                << "500" << Bytes{0xF4, 0x01};
    QTest::newRow("cash limit") << "T1"
                                << "99999999" << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    QTest::newRow("points limit") << "T3"
                                  << "9999" << Bytes{0x0F, 0x27};
    // Leading zeros count as typed characters but not towards the value: the field keeps showing
    // 007 while the image holds 7.
    QTest::newRow("leading zeros") << "T2"
                                   << "007" << Bytes{0x07, 0x00, 0x00, 0x00};
}

void TestPlayerView::typingDigitsWritesBytes()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(Bytes, bytes);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    // Selecting 2P first makes the test depend on the shown player: a write that always went to
    // the first record would fail the comparison at k2P.
    Editor::click(e.form.List1, 1);
    const FieldInfo fi = Field(e.form, field);
    Editor::retype(fi.edit, keys);
    QCOMPARE(fi.edit->text(), keys);
    QCOMPARE(e.image(), With(original, k2P + fi.offset, bytes));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());
}

// Each row gives the key code, the text the event carries and the modifiers. Key and text are
// separate because a real keyboard and QTest deliver the same shortcut with different text, as the
// two Ctrl+Q rows show, and the filter has to cope with both.
void TestPlayerView::filteredKeysChangeNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("letter") << int(Qt::Key_A) << "a" << 0;
    QTest::newRow("space") << int(Qt::Key_Space) << " " << 0;
    // A full-width 5 is a digit by Unicode's rules, so a filter built on a general digit test
    // would let it in. Only the ASCII digits may pass.
    QTest::newRow("full-width digit") << int(Qt::Key_unknown) << "５" << 0;
    QTest::newRow("minus") << int(Qt::Key_Minus) << "-" << 0;
    QTest::newRow("Ctrl+Q from a keyboard") << int(Qt::Key_Q) << "\x11" << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Q as QTest sends it") << int(Qt::Key_Q) << "q" << int(Qt::ControlModifier);
    // A digit held with Control or Meta is a shortcut, not typing. The line edit itself refuses a
    // digit with Control alone, but types one from the keypad or with Alt or Meta as well.
    QTest::newRow("Ctrl+5 on the keypad") << int(Qt::Key_5) << "5" << int(Qt::ControlModifier | Qt::KeypadModifier);
    QTest::newRow("Ctrl+Alt+5") << int(Qt::Key_5) << "5" << int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Meta+5") << int(Qt::Key_5) << "5" << int(Qt::MetaModifier);
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << 0;
    QTest::newRow("Tab types nothing") << int(Qt::Key_Tab) << "\t" << 0;
}

void TestPlayerView::filteredKeysChangeNothing()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1));
    // The same key goes to all three fields. The cursor is put behind the first digit with nothing
    // selected, so the test notices an inserted or deleted character and also a key that merely
    // moves the cursor.
    for (QLineEdit *edit : {e.form.T1, e.form.T2, e.form.T3}) {
        const QString before = edit->text();
        edit->setFocus();
        edit->setCursorPosition(1);
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(edit->text(), before);
        QCOMPARE(edit->cursorPosition(), 1);
    }
    QCOMPARE(e.image(), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
}

// The limit is eight characters for cash and four for points, counted on the text as it would be
// after the key. Selected digits are about to be replaced and do not count: replacing one digit of
// 12345678 leaves 7 + 1 = 8 and passes, while a ninth digit with nothing selected is refused.
void TestPlayerView::typingLimitBoundsTypingOnly_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cash full") << "T1"
                               << "12345678" << 8 << 0 << "9"
                               << "12345678";
    QTest::newRow("cash, replace one digit") << "T1"
                                             << "12345678" << 7 << 1 << "9"
                                             << "12345679";
    // Starting from seven digits, the 8 fills the field and the 9 after it is dropped, so the
    // limit is checked for every key and not once for the whole sequence.
    QTest::newRow("cash, room for one") << "T1"
                                        << "1234567" << 7 << 0 << "89"
                                        << "12345678";
    QTest::newRow("points full") << "T3"
                                 << "1234" << 0 << 0 << "5"
                                 << "1234";
    QTest::newRow("points, replace all") << "T3"
                                         << "1234" << 0 << 4 << "56"
                                         << "56";
    QTest::newRow("stored 10 digits, typing refused") << "T1"
                                                      << "4294967295" << 10 << 0 << "1"
                                                      << "4294967295";
}

void TestPlayerView::typingLimitBoundsTypingOnly()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    Editor e;
    fixture::Save save = fixture::Typical(1);
    // The ten-digit start text comes from the file rather than from setText, because setting it by
    // program would count as an edit above the limit and bring up the message.
    save.players[0].cash = 4294967295u;
    e.openFixture(save);
    QLineEdit *edit = Field(e.form, field).edit;
    if (start != QLatin1String("4294967295"))
        edit->setText(start);
    QCOMPARE(edit->text(), start);
    edit->setFocus();
    // A length of 0 selects nothing and only places the cursor, so the same call serves the rows
    // that insert and the rows that replace.
    edit->setSelection(selectFrom, selectLength);
    QTest::keyClicks(edit, keys);
    QCOMPARE(edit->text(), expected);
}

// Navigation and deletion keys must get past the digit filter. Starting from 12345, Delete at the
// front leaves 2345, Backspace before the last digit leaves 235, and the 9 typed there gives 2395,
// which is 0x095B and so is stored as 5B 09 00 00.
void TestPlayerView::editingKeysStillWork()
{
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1));
    QLineEdit *edit = e.form.T1;
    edit->setText(QStringLiteral("12345"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete); // "2345"
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Backspace);    // "235"
    QTest::keyClicks(edit, QStringLiteral("9")); // "2395"
    QCOMPARE(edit->text(), QStringLiteral("2395"));
    QCOMPARE(e.image(), With(original, 276, {0x5B, 0x09, 0x00, 0x00}));
    // Delete as X11 delivers it, with the text "\x7f".
    QTest::keyClick(edit, Qt::Key_Home);
    // Here the Delete key comes with a text that is no digit. A filter that looked at the text
    // alone would swallow it; it has to pass and turn 2395 into 395.
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
    QCOMPARE(edit->text(), QStringLiteral("395"));
}

void TestPlayerView::editingShortcutsWork()
{
    // The keys as a keyboard delivers them: the control character with the Control modifier.
    const auto shortcut = [](QLineEdit *edit, Qt::Key key, const char *text) {
        QTest::sendKeyEvent(QTest::Press, edit, key, QString::fromLatin1(text), Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Release, edit, key, QString::fromLatin1(text), Qt::ControlModifier);
    };
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1)); // cash 1011, deposit 20022
    Form1 &f = e.form;
    QClipboard *clipboard = QApplication::clipboard();
    // Starts from an empty clipboard, so text left by an earlier test cannot make the copy check
    // succeed.
    clipboard->clear();
    f.T2->setFocus();
    f.T2->setCursorPosition(0);
    // Select all and copy are tried on the deposit, and neither may change its text. The cut,
    // paste and undo that follow run on the cash, where every step is checked in the image as
    // well.
    shortcut(f.T2, Qt::Key_A, "\x01");
    QCOMPARE(f.T2->selectedText(), QStringLiteral("20022"));
    shortcut(f.T2, Qt::Key_C, "\x03");
    QCOMPARE(clipboard->text(), QStringLiteral("20022"));
    QCOMPARE(f.T2->text(), QStringLiteral("20022"));

    f.T1->setFocus();
    f.T1->setSelection(1, 2); // "01" of 1011
    shortcut(f.T1, Qt::Key_X, "\x18");
    QCOMPARE(clipboard->text(), QStringLiteral("01"));
    QCOMPARE(f.T1->text(), QStringLiteral("11"));
    QCOMPARE(e.image(), With(original, 276, {11, 0, 0, 0}));
    // Pasting the cut 01 in front of 11 gives the text 0111. The leading zero stays visible, but
    // the value written is 111.
    f.T1->setCursorPosition(0);
    shortcut(f.T1, Qt::Key_V, "\x16");
    QCOMPARE(f.T1->text(), QStringLiteral("0111"));
    QCOMPARE(e.image(), With(original, 276, {111, 0, 0, 0}));
    shortcut(f.T1, Qt::Key_Z, "\x1a"); // undoes the paste
    QCOMPARE(f.T1->text(), QStringLiteral("11"));
    QCOMPARE(e.image(), With(original, 276, {11, 0, 0, 0}));
    shortcut(f.T1, Qt::Key_Z, "\x1a"); // and the cut
    QCOMPARE(f.T1->text(), QStringLiteral("1011"));
    // Undo changes the text like any other edit and must reach the image too: after both steps
    // back, the cash bytes again hold 1011 and the image equals the original in full.
    QCOMPARE(e.image(), original);
    QVERIFY(e.desktop.messages().isEmpty());
}

// The width is the number of bytes the field takes in the record. Zeroing four bytes for points
// instead of two would overwrite what follows them, and the comparison of the whole image would
// show it.
void TestPlayerView::deletingEveryDigitWritesZero_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("width");
    QTest::newRow("cash") << "T1" << 4;
    QTest::newRow("deposit") << "T2" << 4;
    QTest::newRow("points") << "T3" << 2;
}

void TestPlayerView::deletingEveryDigitWritesZero()
{
    QFETCH(QString, field);
    QFETCH(int, width);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    const FieldInfo fi = Field(e.form, field);
    fi.edit->setFocus();
    fi.edit->selectAll();
    QTest::keyClick(fi.edit, Qt::Key_Backspace);
    // An emptied field does not stay blank: it shows 0, and a zero of the field's full width goes
    // into the image.
    QCOMPARE(fi.edit->text(), QStringLiteral("0"));
    QCOMPARE(e.image(), With(original, 276 + fi.offset, Bytes(static_cast<std::size_t>(width), 0)));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

// Each value is above its field's limit, and the message names that limit. The values start just
// past it, with 100000000 and 10000, and go on to texts far longer than any number the record
// could hold.
void TestPlayerView::overLimitShowsMessageAndWritesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("over");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("limit");
    QTest::newRow("cash") << "T1"
                          << "100000000"
                          << "现金不能超过99999999。"
                          << "99999999";
    QTest::newRow("deposit") << "T2"
                             << "429496729"
                             << "存款不能超过99999999。"
                             << "99999999";
    QTest::newRow("points") << "T3"
                            << "10000"
                            << "点券不能超过9999。"
                            << "9999";
    // Leading zeros followed by twenty nines: the value has to be judged over the whole text, not
    // by its first digits or its length.
    QTest::newRow("points, many digits") << "T3"
                                         << "000099999999999999999999"
                                         << "点券不能超过9999。"
                                         << "9999";
    // Numbers past 64 bits, as an accessibility tool can set them: 2^64 and 2^64 + 5, which would
    // read as 0 and 5 if the value wrapped.
    QTest::newRow("cash, 18446744073709551616") << "T1"
                                                << "18446744073709551616"
                                                << "现金不能超过99999999。"
                                                << "99999999";
    QTest::newRow("points, 18446744073709551621") << "T3"
                                                  << "18446744073709551621"
                                                  << "点券不能超过9999。"
                                                  << "9999";
}

// An over-limit text stays in the field, so the player can correct it, but the image keeps the old
// amount and Save stays disabled. From that moment until the text is corrected, field and image
// differ.
void TestPlayerView::overLimitShowsMessageAndWritesNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, over);
    QFETCH(QString, message);
    QFETCH(QString, limit);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1));
    const FieldInfo fi = Field(e.form, field);
    fi.edit->setText(over); // as a paste or a longer stored value edited would
    QCOMPARE(fi.edit->text(), over);
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.desktop.calls.last().kind, ScriptedDesktop::Kind::Warning);
    QCOMPARE(e.desktop.calls.last().text, message);
    QCOMPARE(e.desktop.calls.last().title, QStringLiteral("提示"));
    QCOMPARE(e.image(), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());

    // Back to the limit writes, without a message.
    Editor::retype(fi.edit, limit);
    QCOMPARE(e.desktop.messages().size(), 1);
    QVERIFY(e.form.M_Files_Save->isEnabled());
    // Reads the amount back from the image, two bytes for points and four for the others, to show
    // that the corrected value was stored and not just displayed.
    QCOMPARE(QString::number(quorvel::DecodeValue(e.form.image(), 276 + fi.offset, field == "T3" ? 2 : 4)), limit);
}

namespace {

/// Pastes `text` into `edit` the way `how` names, as a user would. Returns false when the way
/// offered no paste at all (a menu entry or a drop that was refused before it could be taken).
bool Paste(QLineEdit *edit, const QString &how, const QString &text)
{
    QClipboard *clipboard = QApplication::clipboard();
    edit->setFocus();
    if (how == QLatin1String("Ctrl+V") || how == QLatin1String("Shift+Insert")) {
        clipboard->setText(text);
        const bool ctrl = how == QLatin1String("Ctrl+V");
        const Qt::Key key = ctrl ? Qt::Key_V : Qt::Key_Insert;
        // With Control held, a keyboard sends the control character 0x16 for V, while Shift+Insert
        // carries no text. The key filter has to let both through to the paste handling.
        const QString keyText = ctrl ? QStringLiteral("\x16") : QString();
        const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::ShiftModifier;
        QTest::sendKeyEvent(QTest::Press, edit, key, keyText, modifiers);
        QTest::sendKeyEvent(QTest::Release, edit, key, keyText, modifiers);
        return true;
    }
    if (how == QLatin1String("context menu")) {
        clipboard->setText(text);
        const QPoint at = edit->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
        QApplication::sendEvent(edit, &event);
        // The menu is opened by the field itself in answer to the event, so it can only be picked
        // up as the active popup. When there is none, no paste was offered.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return false;
        QAction *paste = nullptr;
        // The entry is found by the translated label of the line edit's own Paste action. Only the
        // start is compared, because the action text may go on with the shortcut after the label.
        for (QAction *action : menu->actions())
            if (action->text().startsWith(QLineEdit::tr("&Paste")))
                paste = action;
        // Whether the entry was enabled is noted before it is triggered, and the menu is closed on
        // both paths. A menu left open would still be the active popup in the next round.
        const bool offered = paste != nullptr && paste->isEnabled();
        if (offered)
            paste->trigger();
        menu->close();
        return offered;
    }
    if (how == QLatin1String("middle button")) {
        clipboard->setText(text, QClipboard::Selection);
        // The click lands two pixels from the right edge, behind the last digit of a short number,
        // so the text is inserted at the end and not over the selection.
        QTest::mouseClick(edit, Qt::MiddleButton, {}, QPoint(edit->width() - 2, edit->height() / 2));
        return true;
    }
    // A drop at the right end of the field.
    QMimeData data;
    data.setText(text);
    const QPoint at(edit->width() - 2, edit->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    // A refused drag never reaches the drop in real use, so no drop event is sent and the caller
    // learns that nothing was offered.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    return true;
}

} // namespace

void TestPlayerView::pasteTakesOnlyDigits_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("atEnd"); // the paste goes to the end rather than over the selection
    // atEnd is true for the ways that paste at the mouse position and false for those that replace
    // the selection. It decides the expected result: 42 replaces 1011 in one case and makes 101142
    // in the other.
    QTest::newRow("Ctrl+V") << "Ctrl+V" << false;
    QTest::newRow("Shift+Insert") << "Shift+Insert" << false;
    QTest::newRow("context menu") << "context menu" << false;
    QTest::newRow("drop") << "drop" << true;
    // Only where the platform has a selection to paste (X11); offscreen it has none.
    if (QApplication::clipboard()->supportsSelection())
        QTest::newRow("middle button") << "middle button" << true;
}

void TestPlayerView::pasteTakesOnlyDigits()
{
    QFETCH(QString, how);
    QFETCH(bool, atEnd);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1)); // cash 1011
    QLineEdit *edit = e.form.T1;
    // Signs, inner spaces, letters, a decimal point, a full-width digit and bare spaces must each
    // be refused as a whole: 12ab must not shrink to 12. The nine digits at the end are a valid
    // number but one longer than the cash field takes.
    for (const QString &text : {QStringLiteral("ab -7"), QStringLiteral("-5"), QStringLiteral("+5"),
                                QStringLiteral("1 2"), QStringLiteral("12ab"), QStringLiteral("５"),
                                QStringLiteral("1.5"), QStringLiteral("   "), QStringLiteral("123456789")}) {
        // The selection is renewed for every text, since a paste at the mouse position may have
        // cleared it in the round before.
        edit->selectAll();
        const bool offered = Paste(edit, how, text);
        QVERIFY2(edit->text() == QStringLiteral("1011"), qPrintable(text + QStringLiteral(" gave ") + edit->text()));
        // Refused before it could change the text: the menu does not offer it, a drop is not taken,
        // and a key leaves the selection as it was.
        if (how == QLatin1String("context menu") || how == QLatin1String("drop"))
            QVERIFY(!offered);
        else if (!atEnd)
            QCOMPARE(edit->selectedText(), QStringLiteral("1011"));
    }
    QCOMPARE(e.image(), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());

    // Digits, with the spaces around them dropped, are taken as typing would take them.
    edit->selectAll();
    QVERIFY(Paste(edit, how, QStringLiteral(" 42\n")));
    QCOMPARE(edit->text(), atEnd ? QStringLiteral("101142") : QStringLiteral("42"));
    // 101142 is 0x00018B16, hence 16 8B 01 00.
    QCOMPARE(e.image(), With(original, 276, atEnd ? Bytes{0x16, 0x8B, 0x01, 0x00} : Bytes{42, 0, 0, 0}));
    QVERIFY(e.form.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());
}

// The limit applies to the text that would result: present length minus selection plus pasted
// digits. With ten stored digits and three selected, pasting one gives 10 - 3 + 1 = 8 and is
// taken, as 74967295; pasting two gives 9 and is refused entirely, not cut to fit.
void TestPlayerView::pasteKeepsTypingLimit_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    // 1P shows cash 4294967295 (ten digits, stored) and points 303.
    QTest::newRow("cash, nine digits over all") << "T1" << 0 << 10 << "123456789"
                                                << "4294967295";
    QTest::newRow("cash, eight digits over all") << "T1" << 0 << 10 << "12345678"
                                                 << "12345678";
    QTest::newRow("cash, one more digit into ten") << "T1" << 10 << 0 << "1"
                                                   << "4294967295";
    QTest::newRow("cash, one digit over three") << "T1" << 0 << 3 << "7"
                                                << "74967295";
    QTest::newRow("cash, two digits over three") << "T1" << 0 << 3 << "77"
                                                 << "4294967295";
    QTest::newRow("points, two more into three") << "T3" << 3 << 0 << "12"
                                                 << "303";
    QTest::newRow("points, one more into three") << "T3" << 3 << 0 << "1"
                                                 << "3031";
}

void TestPlayerView::pasteKeepsTypingLimit()
{
    QFETCH(QString, field);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    Editor e;
    fixture::Save save = fixture::Typical(1);
    save.players[0].cash = 4294967295u;
    e.openFixture(save);
    const FieldInfo fi = Field(e.form, field);
    fi.edit->setFocus();
    fi.edit->setSelection(selectFrom, selectLength);
    // The result is not checked because the Ctrl+V way always reports true; whether the paste was
    // taken shows in the text and the image below.
    Paste(fi.edit, QStringLiteral("Ctrl+V"), pasted);
    QCOMPARE(fi.edit->text(), expected);
    // A paste that fits is written; one that does not leaves the field and the image as they were.
    QCOMPARE(QString::number(quorvel::DecodeValue(e.form.image(), 276 + fi.offset, field == "T3" ? 2 : 4)), expected);
    QVERIFY(e.desktop.messages().isEmpty());
}

void TestPlayerView::textAroundPasteHandlingIsTakenBack()
{
    // Text inserted past the key filter and the paste handling (an input method, an accessibility
    // tool) that is no number is taken back at once.
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(1));
    QLineEdit *edit = e.form.T1;
    for (const QString &text :
         {QStringLiteral("12a"), QStringLiteral("1 2"), QStringLiteral("-5"), QStringLiteral("１２")}) {
        // The cursor goes back to the middle of 1011 in each round, so an insertion that was not
        // undone would split the number, for example into 1012a11.
        edit->setCursorPosition(2);
        edit->insert(text);
        QCOMPARE(edit->text(), QStringLiteral("1011"));
    }
    QCOMPARE(e.image(), original);
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    QVERIFY(e.desktop.messages().isEmpty());
    edit->setText(QStringLiteral(" 12 ")); // surrounding spaces are not part of the number
    QCOMPARE(e.image(), With(original, 276, {12, 0, 0, 0}));
}

// The fill buttons write the largest amount that may be typed, not the largest the bytes could
// hold: 99999999 for cash and deposit, 9999 for points. The zero buttons clear the field's full
// width.
void TestPlayerView::fillAndZeroButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("fill cash") << "Command2"
                               << "T1"
                               << "99999999" << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    QTest::newRow("fill deposit") << "Command3"
                                  << "T2"
                                  << "99999999" << Bytes{0xFF, 0xE0, 0xF5, 0x05};
    QTest::newRow("fill points") << "Command4"
                                 << "T3"
                                 << "9999" << Bytes{0x0F, 0x27};
    QTest::newRow("zero cash") << "Command5"
                               << "T1"
                               << "0" << Bytes{0, 0, 0, 0};
    QTest::newRow("zero deposit") << "Command6"
                                  << "T2"
                                  << "0" << Bytes{0, 0, 0, 0};
    QTest::newRow("zero points") << "Command7"
                                 << "T3"
                                 << "0" << Bytes{0, 0};
}

// Presses the button with 2P selected and checks the text as well as the bytes at 2P's record, so
// a button that changed only the field, or the wrong player, would fail.
void TestPlayerView::fillAndZeroButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(Bytes, bytes);
    Editor e;
    const Bytes original = e.openFixture(fixture::Typical(2));
    Editor::click(e.form.List1, 1);
    const FieldInfo fi = Field(e.form, field);
    QTest::mouseClick(e.form.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(fi.edit->text(), text);
    QCOMPARE(e.image(), With(original, k2P + fi.offset, bytes));
    QVERIFY(e.form.M_Files_Save->isEnabled());
}

// Every show reads from the image, so an edit survives a change of player only if it was written
// there. Coming back to 1P must show 42, and 2P must show its own points in between.
void TestPlayerView::writtenValueShownAfterSwitchingBack()
{
    Editor e;
    const fixture::Save save = fixture::Typical(2);
    e.openFixture(save);
    Editor::retype(e.form.T3, QStringLiteral("42"));
    Editor::click(e.form.List1, 1);
    QCOMPARE(e.form.T3->text(), QString::number(save.players[1].points));
    Editor::click(e.form.List1, 0);
    QCOMPARE(e.form.T3->text(), QStringLiteral("42"));
}

// The stored amounts lie above what the editor accepts: the maxima of four and two bytes, and a
// deposit of 100000000, one past its limit. They must be shown uncut and without a message; the
// limits apply once the player edits.
void TestPlayerView::storedMaximumsShownWhole()
{
    Editor e;
    fixture::Save save = fixture::Typical(1);
    save.players[0].cash = 4294967295u;
    save.players[0].deposit = 100000000u;
    save.players[0].points = 65535;
    e.openFixture(save);
    QCOMPARE(e.form.T1->text(), QStringLiteral("4294967295"));
    QCOMPARE(e.form.T2->text(), QStringLiteral("100000000"));
    QCOMPARE(e.form.T3->text(), QStringLiteral("65535"));
    QVERIFY(e.desktop.messages().isEmpty());
    QVERIFY(!e.form.M_Files_Save->isEnabled());
    // Editing the shown value (one digit fewer, still too large) is the next change: the message.
    e.form.T1->setFocus();
    e.form.T1->end(false);
    QTest::keyClick(e.form.T1, Qt::Key_Backspace);
    QCOMPARE(e.form.T1->text(), QStringLiteral("429496729"));
    QCOMPARE(e.desktop.messages().size(), 1);
    QCOMPARE(e.image(), fixture::Build(save));
}

void TestPlayerView::shortFileShowsWhatItHas()
{
    // 2P's record ends inside the deposit: the cash can be read, nothing after it.
    Editor e;
    fixture::Save save = fixture::Typical(2);
    // The file stops at 930. The four cash bytes from 924 to 927 are there and two more follow,
    // too few for another four-byte amount.
    save.length = k2P + 6;
    const Bytes original = e.openFixture(save);
    Form1 &f = e.form;
    Editor::click(f.List1, 1);
    QCOMPARE(f.Frame1->title(), QStringLiteral("2P："));
    QCOMPARE(f.T1->text(), QString::number(save.players[1].cash));
    // The missing amounts are shown blank, not as 0. A blank text normally means zero to the
    // change handling, so filling the view must not pass for an edit here, and the flag checked
    // below must be down again on this path as well.
    QVERIFY(f.T2->text().isEmpty());
    QVERIFY(f.T3->text().isEmpty());
    QVERIFY(!f.T2->isEnabled() && !f.Command3->isEnabled() && !f.Command6->isEnabled());
    QCOMPARE(f.List2->count(), 0);
    QVERIFY(!f.List3->isEnabled() && !f.Command8->isEnabled());
    QVERIFY(!f.suppressEdits());
    // The field that lies inside the file still edits; nothing is written past the end.
    Editor::retype(f.T1, QStringLiteral("500"));
    QCOMPARE(e.image(), With(original, k2P, {0xF4, 0x01, 0x00, 0x00}));
    // Back on 1P, whose record is whole, everything is enabled again.
    Editor::click(f.List1, 0);
    QVERIFY(f.T2->isEnabled() && f.T3->isEnabled() && f.List3->isEnabled() && f.Command8->isEnabled());
    QCOMPARE(f.T2->text(), QString::number(save.players[0].deposit));
}

// The record has eight slots, so a stored count of 9 may not lead to a ninth read, which would
// take a byte behind the hand for a card. The list stops at 8, and the catalogue is disabled just
// as for a count of exactly 8.
void TestPlayerView::handCountAboveEightListsEightSlots()
{
    Editor e;
    fixture::Save save = fixture::Typical(1);
    save.players[0].handCount = 9;
    save.players[0].ids = {1, 2, 3, 4, 5, 6, 7, 8};
    e.openFixture(save);
    QCOMPARE(e.form.List2->count(), 8);
    QCOMPARE(e.form.List2->item(7)->text(), QStringLiteral("08 怪兽卡"));
    QVERIFY(!e.form.List3->isEnabled());
}

void TestPlayerView::unknownIdsShownAsPlaceholder()
{
    Editor e;
    fixture::Save save = fixture::Typical(1);
    save.players[0].handCount = 3;
    // 0 and 49 lie directly outside the known IDs 1 to 48, and 255 is the largest a byte can hold.
    save.players[0].ids = {0, 49, 255};
    e.openFixture(save);
    const QStringList rows = e.rows(e.form.List2);
    QCOMPARE(rows.size(), 3);
    // A set drops equal texts, so three entries left mean that each unknown ID has its own
    // placeholder and the player can tell the cards apart.
    QSet<QString> distinct(rows.begin(), rows.end());
    QCOMPARE(distinct.size(), 3);
    for (const QString &row : rows) {
        QVERIFY(row.contains(QStringLiteral("未知")));
        // The lookup from text back to ID must find nothing for a placeholder, or an unknown card
        // could be taken for one of the catalogue's entries.
        QVERIFY(!quorvel::ItemId(row.toStdString()));
    }
    QVERIFY(rows.at(1).endsWith(QStringLiteral("49")));
}

QTEST_MAIN(TestPlayerView)
#include "test_player_view.moc"
