/*
 * Plays a seeded run of edits against the window's own handlers and compares the image, the
 * widgets and the saved file along the way. A run opens the file, edits each row, refreshes, edits
 * one row again, saves, and reopens the history's copy. Values come from one generator whose state
 * is set at the start of the run. The edits collect the offsets they may touch, and the final byte
 * comparison accepts differences only there. The checks leave their finding in a shared text; once
 * it is set, further checks do nothing and the run ends with it.
 */
#include "editor_driver.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "amount.h"
#include "fixture.h"
#include "form1.h"
#include "scripted_desktop.h"

using namespace quorvel::layout;

namespace {

// One amount field: the line edit as a pointer to member, so the table needs no form, and the
// place of its value relative to the record's start.
struct Field {
    QLineEdit *Form1::*edit;
    std::int64_t offset;
    int width;
    std::uint32_t limit;
};
// The keystroke step in EditPlayer picks an entry with Next() % 3, so that number has to follow
// the length of this table.
constexpr Field kFields[] = {{&Form1::T1, kCash, kWideAmount, quorvel::kWideLimit},
                             {&Form1::T2, kDeposit, kWideAmount, quorvel::kWideLimit},
                             {&Form1::T3, kPoints, kNarrowAmount, quorvel::kNarrowLimit}};

// Reads plain decimal text. False for empty text, any other character or a number above the limit;
// *value is written in that last case too, so callers must look at the result first.
bool Digits(const QString &text, std::uint32_t limit, std::uint32_t *value)
{
    // Ten digits are enough for 4294967295, the largest 32-bit number, and keep the sum below far
    // within 64 bits.
    if (text.isEmpty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
    }
    *value = static_cast<std::uint32_t>(v);
    // Compares the 64-bit sum, not *value: 4294967296 would already have become 0 there and pass.
    return v <= limit;
}

} // namespace

EditorDriver::EditorDriver(Form1 &form, ScriptedDesktop &desktop, QString folder)
    : form_(form), desktop_(desktop), path_(folder + QStringLiteral("/driven.sav"))
{
}

std::uint64_t EditorDriver::SeedOf(const std::vector<std::uint8_t> &file)
{
    std::uint64_t seed = 1469598103934665603ull; // FNV-1a
    for (const std::uint8_t b : file)
        seed = (seed ^ b) * 1099511628211ull;
    return seed;
}

// Each call moves the state on by one step, so a call added, dropped or made conditional changes
// every later choice of the same seed.
std::uint64_t EditorDriver::Next()
{
    // splitmix64: every seed gives its own reproducible run.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void EditorDriver::AllowAmount(std::int64_t at, int width)
{
    for (int k = 0; k < width; ++k)
        allowed_.insert(at + k);
}

// Only the count byte and the slots' ID bytes are allowed; a hand edit that changes any other byte
// of the record fails the comparison after the save.
void EditorDriver::AllowHand(std::int64_t base)
{
    allowed_.insert(base + kHandCount);
    for (int k = 0; k < kSlots; ++k)
        allowed_.insert(base + SlotId(k));
}

void EditorDriver::CheckShown(const char *after)
{
    const int row = form_.List1->currentRow();
    if (row < 0 || !failure_.empty())
        return;
    const std::int64_t base = quorvel::RecordOffset(row);
    for (const Field &f : kFields) {
        const QLineEdit *edit = form_.*f.edit;
        std::uint32_t value = 0;
        // A disabled field, or text that is no number within the limit, has no value to compare,
        // so whatever the image holds for it is accepted here.
        if (!edit->isEnabled() || !Digits(edit->text().trimmed(), f.limit, &value))
            continue;
        // Tested before decoding, so that a record cut short by the end of the file is reported
        // rather than read past the image.
        if (!form_.image().Contains(base + f.offset, f.width)) {
            failure_ = std::string("enabled field outside the image after ") + after;
            return;
        }
        if (quorvel::DecodeValue(form_.image(), base + f.offset, f.width) != value)
            failure_ = std::string("field ") + edit->objectName().toStdString() + " and image differ after " + after;
    }
}

void EditorDriver::CheckHand(const char *after, int rowsBefore, const std::vector<std::uint8_t> &imageBefore)
{
    const int row = form_.List1->currentRow();
    if (row < 0 || !form_.List2->isEnabled() || !failure_.empty())
        return;
    // A refused edit (a ninth card, a stored count above 8 left alone) changes neither.
    if (form_.List2->count() == rowsBefore && fixture::Vec(form_.image()) == imageBefore)
        return;
    const std::int64_t base = quorvel::RecordOffset(row);
    const quorvel::SaveImage &image = form_.image();
    const int rows = form_.List2->count();
    if (image.ReadByte(base + kHandCount) != rows) {
        failure_ = std::string("hand count and list differ after ") + after;
        return;
    }
    for (int k = 0; k < rows; ++k)
        if (image.ReadByte(base + SlotId(k)) != form_.List2->item(k)->data(Qt::UserRole).toUInt())
            failure_ = std::string("slot ID and list differ after ") + after;
    // The catalogue has to be enabled exactly while the hand has a free slot.
    if (form_.List3->isEnabled() != (rows < kSlots))
        failure_ = std::string("catalogue enabled against the hand's size after ") + after;
}

void EditorDriver::EditPlayer(int row)
{
    form_.List1->setCurrentRow(row); // shows the player, as a click does
    // While no offset has been allowed since the last load, nothing has been edited, so selecting
    // a row alone must not enable save.
    if (form_.M_Files_Save->isEnabled() && allowed_.empty())
        failure_ = "showing a player enabled save";
    CheckShown("showing");
    const std::int64_t base = quorvel::RecordOffset(row);

    for (const Field &f : kFields) {
        QLineEdit *edit = form_.*f.edit;
        const std::uint64_t pick = Next();
        QString text;
        // The remainder chooses the kind of text and the bits from 8 up its value. A pick of 2564
        // leaves 2, and 2564 >> 8 is 10, so the text is the limit plus 11. The sum is made in 64
        // bits so that it cannot wrap at a 32-bit limit.
        switch (pick % 6) {
        case 0:
            text = QString();
            break;
        case 1:
            text = QString::number(f.limit);
            break;
        case 2:
            text = QString::number(std::uint64_t(f.limit) + 1 + (pick >> 8) % 1000);
            break;
        case 3:
            text = QStringLiteral("1x");
            break;
        case 4:
            text = QStringLiteral("007");
            break;
        default:
            text = QString::number((pick >> 8) % (std::uint64_t(f.limit) + 1));
            break;
        }
        // Allowed whatever the text is, even one that is refused. A field not wholly inside the
        // image gets no allowance.
        if (form_.image().Contains(base + f.offset, f.width))
            AllowAmount(base + f.offset, f.width);
        edit->setText(text);
        CheckShown("typing");
    }
    // A few keystrokes through the key filter: digits, a letter, a space, Backspace, Delete and a
    // shortcut that arrives as a control character.
    struct Key {
        Qt::Key key;
        const char *text;
        Qt::KeyboardModifiers modifiers;
    };
    static const Key keys[] = {{Qt::Key_5, "5", Qt::NoModifier},          {Qt::Key_0, "0", Qt::NoModifier},
                               {Qt::Key_A, "a", Qt::NoModifier},          {Qt::Key_Space, " ", Qt::NoModifier},
                               {Qt::Key_Backspace, "\b", Qt::NoModifier}, {Qt::Key_Delete, "\x7f", Qt::NoModifier},
                               {Qt::Key_Home, "", Qt::NoModifier},        {Qt::Key_V, "\x16", Qt::ControlModifier}};
    const Field &typed = kFields[Next() % 3];
    // None to five keystrokes, all to the same field; the count is drawn once, before the loop.
    for (int k = static_cast<int>(Next() % 6); k > 0; --k) {
        const Key &key = keys[Next() % std::size(keys)];
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, QString::fromLatin1(key.text));
        // sendEvent handles the key before it returns, so the check sees its effect and the event
        // can live on the stack.
        QApplication::sendEvent(form_.*typed.edit, &press);
        CheckShown("a keystroke");
    }

    // These handlers get no allowance of their own: what they write must fall within the amounts
    // allowed above.
    form_.Command2_Click();
    form_.Command6_Click();
    form_.Command4_Click();
    form_.Command5_Click();
    form_.Command3_Click();
    form_.Command7_Click();
    CheckShown("the fill and zero buttons");

    // The range runs from the count byte to the last slot's ID, the + 1 taking in that last byte.
    // A hand that is cut off is not allowed to change at all.
    if (form_.image().Contains(base + kHandCount, SlotId(kSlots - 1) - kHandCount + 1))
        AllowHand(base);
    // Each hand edit, with the list's size and the image before it.
    const auto handEdit = [this](const char *what, auto &&edit) {
        // Taken before the edit, because CheckHand recognises a refused edit by both being
        // unchanged.
        const int rows = form_.List2->count();
        const std::vector<std::uint8_t> image = fixture::Vec(form_.image());
        edit();
        CheckHand(what, rows, image);
    };
    // Up to nine cards, one more than a hand holds, so that the refusal of a further card is
    // reached even from an empty hand.
    const int adds = static_cast<int>(Next() % 10);
    for (int k = 0; k < adds; ++k)
        handEdit("adding a card", [this] {
            form_.List3->setCurrentRow(static_cast<int>(Next() % 48));
            form_.List3_DblClick();
        });
    // An empty hand would make the remainder below a division by zero.
    if (form_.List2->count() > 0)
        handEdit("removing a card", [this] {
            form_.List2->setCurrentRow(static_cast<int>(Next() % static_cast<std::uint64_t>(form_.List2->count())));
            form_.List2_DblClick();
        });
    handEdit("double-clicking an unselected hand", [this] {
        form_.List2->setCurrentRow(-1);
        form_.List2_DblClick();
    });
    if (Next() % 3 == 0)
        handEdit("emptying the hand", [this] { form_.Command8_Click(); });
}

QString EditorDriver::History() const
{
    // Run deletes this folder at its start and looks for the copy in it after the save, so the
    // name must be the one the editor uses.
    return QFileInfo(path_).path() + QStringLiteral("/存档修改器备份");
}

std::string EditorDriver::Run(const std::vector<std::uint8_t> &file, std::uint64_t seed)
{
    state_ = seed;
    failure_.clear();
    allowed_.clear();
    desktop_.calls.clear();
    try {
        fixture::WriteFile(path_.toStdString(), file);
        // Each run starts with no history, so that its save makes the one copy.
        QDir(History()).removeRecursively();
        desktop_.files = {path_};
        form_.M_Files_Open_Click();
        if (fixture::Vec(form_.image()) != file)
            return "open did not load the file as it is";
        if (form_.M_Files_Save->isEnabled())
            return "open left save enabled";

        // Every player once, then a refresh that drops it all, then the refreshed player again.
        for (int row = 0; row < form_.List1->count() && failure_.empty(); ++row)
            EditPlayer(row);
        if (!failure_.empty())
            return failure_;
        const int before = form_.List1->currentRow();
        form_.M_Ref_Click();
        // The refresh dropped the first round's edits, so only offsets allowed from here on may
        // differ in the saved file.
        allowed_.clear();
        if (fixture::Vec(form_.image()) != file)
            return "refresh did not reload the file";
        if (form_.M_Files_Save->isEnabled())
            return "refresh left save enabled";
        if (form_.List1->currentRow() != (before < form_.List1->count() ? before : -1))
            return "refresh lost the selected player";
        // The row is -1 when the list is empty; there is then no player to edit.
        if (before >= 0) {
            // Edits with rows but none selected must write nothing.
            form_.List1->setCurrentRow(-1);
            form_.T1->setText(QStringLiteral("5"));
            form_.List3->setCurrentRow(0);
            form_.List3_DblClick();
            form_.Command8_Click();
            if (fixture::Vec(form_.image()) != file)
                return "an edit without a selected player wrote into the image";
            EditPlayer(before);
        }
        if (!failure_.empty())
            return failure_;

        desktop_.answers = {true};
        // Read before the save, which disables the action. With nothing to save, the comparison
        // with the image and the history checks are skipped.
        const bool unsaved = form_.M_Files_Save->isEnabled();
        form_.M_Files_Save_Click();
        const std::vector<std::uint8_t> saved = fixture::ReadFile(path_.toStdString());
        // The byte loop below indexes both files by the original's length, so the lengths must
        // agree first.
        if (saved.size() != file.size())
            return "save changed the file's length";
        if (unsaved && saved != fixture::Vec(form_.image()))
            return "the saved file is not the image";
        if (form_.M_Files_Save->isEnabled())
            return "save left save enabled";
        for (std::size_t k = 0; k < file.size(); ++k)
            if (saved[k] != file[k] && !allowed_.count(static_cast<std::int64_t>(k)))
                return "byte " + std::to_string(k) + " changed without an edit of its field";
        if (unsaved) {
            const QStringList copies = QDir(History()).entryList({QStringLiteral("*.sav")}, QDir::Files);
            const QString copy = copies.isEmpty() ? QString() : History() + QLatin1Char('/') + copies.first();
            if (copies.size() != 1 || fixture::ReadFile(copy.toStdString()) != file)
                return "the history's copy is not the file as it was";
            // The copy opened asks whether to put it back, comparing it with the save just written;
            // No opens the copy as it is.
            desktop_.calls.clear();
            desktop_.answers.clear();
            desktop_.files = {copy};
            form_.M_Files_Open_Click();
            // The calls were cleared just before this open, so the one question counted here
            // belongs to it and not to the save.
            const QList<ScriptedDesktop::Call> asked = desktop_.messages();
            if (asked.size() != 1 || asked.first().kind != ScriptedDesktop::Kind::Question)
                return "opening the history's copy did not ask whether to restore it";
            if (fixture::Vec(form_.image()) != file)
                return "the history's copy did not open as it is";
        }
    } catch (const std::exception &e) {
        return std::string("exception escaped a handler: ") + e.what();
    }
    // Delivers what the handlers posted, so a run that passed leaves no pending events to the next
    // one.
    QCoreApplication::sendPostedEvents();
    return {};
}
