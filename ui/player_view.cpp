// The player view: showing the selected player and editing the three amounts.
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>

#include "amount.h"
#include "desktop.h"
#include "form1.h"
#include "layout.h"
#include "shown_text.h"
#include "texts.h"

using quorvel::Players;

namespace {

// The digits of `limit`: a field takes as many as its largest value has, and no more.
constexpr int Digits(std::uint32_t limit)
{
    return limit < 10 ? 1 : 1 + Digits(limit / 10);
}

} // namespace

const Form1::AmountField Form1::kCash{.edit = &Form1::T1,
                                      .fill = &Form1::Command2,
                                      .zero = &Form1::Command5,
                                      .keyPress = &Form1::T1_KeyPress,
                                      .index = 0,
                                      .read = [](const Players &p, int row) { return p.Cash(row); },
                                      .write = [](Players &p, int row, std::uint32_t value) { p.SetCash(row, value); },
                                      .limit = quorvel::kWideLimit,
                                      .typingLimit = Digits(quorvel::kWideLimit),
                                      .tooLarge = texts::kCashTooLarge};
const Form1::AmountField Form1::kDeposit{
    .edit = &Form1::T2,
    .fill = &Form1::Command3,
    .zero = &Form1::Command6,
    .keyPress = &Form1::T2_KeyPress,
    .index = 1,
    .read = [](const Players &p, int row) { return p.Deposit(row); },
    .write = [](Players &p, int row, std::uint32_t value) { p.SetDeposit(row, value); },
    .limit = quorvel::kWideLimit,
    .typingLimit = Digits(quorvel::kWideLimit),
    .tooLarge = texts::kDepositTooLarge};
const Form1::AmountField Form1::kPoints{
    .edit = &Form1::T3,
    .fill = &Form1::Command4,
    .zero = &Form1::Command7,
    .keyPress = &Form1::T3_KeyPress,
    .index = 2,
    .read = [](const Players &p, int row) -> std::optional<std::uint32_t> { return p.Points(row); },
    // The change handling writes no value above the limit, 9999.
    .write = [](Players &p, int row, std::uint32_t value) { p.SetPoints(row, static_cast<std::uint16_t>(value)); },
    .limit = quorvel::kNarrowLimit,
    .typingLimit = Digits(quorvel::kNarrowLimit),
    .tooLarge = texts::kPointsTooLarge};
const Form1::AmountField *const Form1::kFields[3] = {&kCash, &kDeposit, &kPoints};

namespace {

/// The value of a field's text: plain decimal digits, leading zeros allowed; values past the
/// largest limit saturate, so that any over-long number counts as too large. No value for text
/// that is not a number.
std::optional<std::uint64_t> FieldValue(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c.unicode() - '0'), 1ull << 40);
    }
    return value;
}

/// Takes the field's paste off a context menu entry; true when the entry was the paste entry. Qt
/// connects it by pointer in some versions and by name in others.
bool DisconnectPaste(QAction *action, QLineEdit *edit)
{
    if (QObject::disconnect(action, &QAction::triggered, edit, &QLineEdit::paste))
        return true;
    const QMetaObject *meta = edit->metaObject();
    return QObject::disconnect(action, QMetaMethod::fromSignal(&QAction::triggered), edit,
                               meta->method(meta->indexOfSlot("paste()")));
}

} // namespace

std::optional<int> Form1::SelectedPlayer() const
{
    const int row = List1->currentRow();
    if (row < 0 || row >= players_.Count())
        return std::nullopt;
    return row;
}

void Form1::List1_Click()
{
    SuppressEdits = true;
    const auto clear = qScopeGuard([this] { SuppressEdits = false; });
    const std::optional<int> row = SelectedPlayer();
    if (!row)
        return;

    Frame1->setTitle(List1->item(*row)->text() + QString::fromUtf8(texts::kPlayerCaptionSuffix));
    Frame1->setEnabled(true);
    // A file may be too short for the players it lists: what lies beyond its end is shown empty,
    // and its controls are disabled, since nothing could be written there.
    for (const AmountField *f : kFields)
        ShowAmount(*f, *row);
    ShowHand(*row);
}

void Form1::ShowAmount(const AmountField &f, int row)
{
    const std::optional<std::uint32_t> value = f.read(players_, row);
    (this->*f.edit)->setText(value ? QString::number(*value) : QString());
    (this->*f.edit)->setEnabled(value.has_value());
    (this->*f.fill)->setEnabled(value.has_value());
    (this->*f.zero)->setEnabled(value.has_value());
}

void Form1::ShowHand(int row)
{
    const quorvel::PlayerHand hand = players_.Hand(row);
    List2->clear();
    for (const std::uint8_t id : hand.ids)
        ShowCard(id);
    List2->setEnabled(hand.inImage);
    Command8->setEnabled(hand.inImage);
    List3->setEnabled(hand.inImage && static_cast<int>(hand.ids.size()) < quorvel::layout::kSlots);
}

QListWidgetItem *Form1::ShowCard(std::uint8_t id)
{
    // The row keeps its card's ID for whoever reads the list; the editor takes the hand from the
    // image, never from the list.
    auto *card = new QListWidgetItem(CardText(id), List2);
    card->setData(Qt::UserRole, id);
    return card;
}

void Form1::AmountChange(const AmountField &f)
{
    QLineEdit *edit = this->*f.edit;
    QString &shown = amountShown_[f.index];
    // Text that is not a number can come only around the key filter and the paste handling (an
    // input method, an accessibility tool): the field takes back the text it had, so that it never
    // shows a value that the image does not hold.
    if (!edit->text().trimmed().isEmpty() && !FieldValue(edit->text())) {
        const QSignalBlocker quiet(edit);
        edit->setText(shown);
        return;
    }
    shown = edit->text();
    if (SuppressEdits)
        return;
    if (edit->text().trimmed().isEmpty())
        edit->setText(QStringLiteral("0")); // runs this handling for 0 first
    const std::optional<std::uint64_t> value = FieldValue(edit->text());
    if (!value)
        return;
    if (*value > f.limit) {
        desktop_.warn(QString::fromUtf8(f.tooLarge), QString::fromUtf8(texts::kTitleNotice));
        return;
    }
    const std::optional<int> row = SelectedPlayer();
    if (!row)
        return;
    // Nothing is written when the file ends before the field.
    if (session_.Edit([&](Players &players) { f.write(players, *row, static_cast<std::uint32_t>(*value)); }))
        ShowCommands();
}

bool Form1::AmountKeyPress(const AmountField &f, const QKeyEvent &event) const
{
    // Keys that move the focus, edit or move the cursor without typing a character come first:
    // Tab carries the text "\t" and on X11 Delete carries "\x7f", neither of which is typed text.
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        break;
    }
    // The editing shortcuts of every text field; each change they make runs the change handling.
    // Paste never gets here: the paste handling takes it first.
    for (const QKeySequence::StandardKey shortcut :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo})
        if (event.matches(shortcut))
            return true;
    const QString typed = event.text();
    if (typed.isEmpty())
        return true;
    // Other shortcuts arrive as control characters from a keyboard, as letters with the Control
    // modifier from elsewhere; both are discarded like every other non-digit.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    if (typed.size() != 1)
        return false;
    const QChar c = typed.front();
    if (c == QChar(8))
        return true;
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        return false;
    // The typing limit bounds typing only; a longer stored value is shown whole.
    const QLineEdit *edit = this->*f.edit;
    return edit->text().size() - edit->selectedText().size() + 1 <= f.typingLimit;
}

const Form1::AmountField *Form1::AmountFieldOf(const QObject *watched) const
{
    for (const AmountField *f : kFields)
        if (watched == this->*f->edit)
            return f;
    return nullptr;
}

std::optional<QString> Form1::PastedDigits(const AmountField &f, const QString &pasted, qsizetype replaced) const
{
    // Plain decimal digits, with the spaces around them dropped, that fit the typing limit in place
    // of the `replaced` characters: the same text as typing could have given.
    const QString digits = pasted.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    if ((this->*f.edit)->text().size() - replaced + digits.size() > f.typingLimit)
        return std::nullopt;
    return digits;
}

bool Form1::AmountPaste(const AmountField &f, const QString &pasted)
{
    QLineEdit *edit = this->*f.edit;
    const std::optional<QString> digits = PastedDigits(f, pasted, edit->selectedText().size());
    if (!digits)
        return false;      // refused: the field keeps its text
    edit->insert(*digits); // in place of the selection, as one step to undo; runs the change handling
    return true;
}

// A paste reaches a field by a key (Ctrl+V, Shift+Insert), by its context menu, by the middle button
// and by a drop, none of them through the key filter: each comes here and is taken only as digits
// that fit. Every other key press goes through the field's key filter.
bool Form1::AmountEvent(const AmountField &f, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return AmountKey(f, static_cast<const QKeyEvent &>(*event));
    case QEvent::ContextMenu:
        AmountMenu(f, static_cast<const QContextMenuEvent &>(*event));
        return true;
    case QEvent::MouseButtonRelease:
        return AmountMiddleButton(f, static_cast<const QMouseEvent &>(*event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return AmountDrag(f, static_cast<QDragMoveEvent &>(*event));
    case QEvent::Drop:
        AmountDrop(f, static_cast<QDropEvent &>(*event));
        return true;
    default:
        return false;
    }
}

bool Form1::AmountKey(const AmountField &f, const QKeyEvent &key)
{
    if (key.matches(QKeySequence::Paste)) {
        AmountPaste(f, QGuiApplication::clipboard()->text());
        return true;
    }
    return !(this->*f.keyPress)(key);
}

void Form1::AmountMenu(const AmountField &f, const QContextMenuEvent &event)
{
    // The field's own menu, whose paste entry (the one action connected to the field's paste)
    // goes through the paste handling instead, and is offered only for text it would take.
    QLineEdit *edit = this->*f.edit;
    QMenu *menu = edit->createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        if (!DisconnectPaste(action, edit))
            continue;
        action->setEnabled(
            PastedDigits(f, QGuiApplication::clipboard()->text(), edit->selectedText().size()).has_value());
        connect(action, &QAction::triggered, this,
                [this, &f] { AmountPaste(f, QGuiApplication::clipboard()->text()); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event.globalPos());
}

bool Form1::AmountMiddleButton(const AmountField &f, const QMouseEvent &event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event.button() != Qt::MiddleButton || !clipboard->supportsSelection())
        return false;
    (this->*f.edit)->deselect();
    AmountPaste(f, clipboard->text(QClipboard::Selection));
    return true;
}

bool Form1::AmountDrag(const AmountField &f, QDragMoveEvent &drag)
{
    // Dragged text is a paste at the caret. Anything else is ignored, so that it goes on to the
    // window, which opens a dragged save file.
    if (drag.mimeData()->hasText() && PastedDigits(f, drag.mimeData()->text(), 0))
        return false; // the field accepts it and shows where the digits would go
    drag.ignore();
    return true;
}

void Form1::AmountDrop(const AmountField &f, QDropEvent &drop)
{
    if (!drop.mimeData()->hasText() || !PastedDigits(f, drop.mimeData()->text(), 0)) {
        drop.ignore();
        return;
    }
    QLineEdit *edit = this->*f.edit;
    edit->setCursorPosition(edit->cursorPositionAt(drop.position().toPoint()));
    AmountPaste(f, drop.mimeData()->text());
    drop.acceptProposedAction();
}

void Form1::T1_Change()
{
    AmountChange(kCash);
}
void Form1::T2_Change()
{
    AmountChange(kDeposit);
}
void Form1::T3_Change()
{
    AmountChange(kPoints);
}
bool Form1::T1_KeyPress(const QKeyEvent &event) const
{
    return AmountKeyPress(kCash, event);
}
bool Form1::T2_KeyPress(const QKeyEvent &event) const
{
    return AmountKeyPress(kDeposit, event);
}
bool Form1::T3_KeyPress(const QKeyEvent &event) const
{
    return AmountKeyPress(kPoints, event);
}

void Form1::Command2_Click()
{
    T1->setText(QString::number(kCash.limit));
}
void Form1::Command3_Click()
{
    T2->setText(QString::number(kDeposit.limit));
}
void Form1::Command4_Click()
{
    T3->setText(QString::number(kPoints.limit));
}
void Form1::Command5_Click()
{
    T1->setText(QStringLiteral("0"));
}
void Form1::Command6_Click()
{
    T2->setText(QStringLiteral("0"));
}
void Form1::Command7_Click()
{
    T3->setText(QStringLiteral("0"));
}
