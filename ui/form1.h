#pragma once

#include <optional>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "file_session.h"
#include "players.h"
#include "save_image.h"

class Desktop;
class QAction;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

/// The editor's only window: the player list, the frame with the shown player's amounts and hand,
/// the status line and the four menu commands. What happens to the open file is its FileSession's;
/// the window shows the session's image and what each file command tells it to show.
class Form1 : public QMainWindow {
    Q_OBJECT

public:
    explicit Form1(Desktop &desktop, QWidget *parent = nullptr);

    const quorvel::SaveImage &image() const { return session_.Image(); }
    QString currentPath() const { return session_.Path(); }
    bool suppressEdits() const { return SuppressEdits; }

    /// Opens path as the open command does once its dialog has given a name (also for a dropped
    /// file), through the session, and shows player 1 of the file opened.
    void OpenPath(const QString &chosen);
    /// Opens a web address or a local page as the link label and the help command do; when no
    /// browser takes it, a message gives the address, or the page's full path, to copy.
    void OpenAddress(const QString &address);

    // Event handlers, named after their control and event.
    void Form_Load();
    void List1_Click();
    void T1_Change();
    void T2_Change();
    void T3_Change();
    bool T1_KeyPress(const QKeyEvent &event) const;
    bool T2_KeyPress(const QKeyEvent &event) const;
    bool T3_KeyPress(const QKeyEvent &event) const;
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void List2_DblClick();
    void List3_DblClick();
    void Label6_Click();
    void M_Files_Open_Click();
    void M_Files_Save_Click();
    void M_Ref_Click();
    void M_Help_Click();

    /// Writes `ids` as the hand of the player selected now, through the session's players model;
    /// false, with nothing written, when no player is selected or the file does not hold the hand
    /// whole.
    bool StoreHand(const std::vector<std::uint8_t> &ids);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    /// A key on the catalogue or the hand that adds or removes a card; true when it did.
    bool CardKey(QListWidget *list, const QKeyEvent &key);
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    /// One amount field with its amount in the players model, limits, message and buttons.
    struct AmountField {
        QLineEdit *Form1::*edit;
        QPushButton *Form1::*fill;
        QPushButton *Form1::*zero;
        bool (Form1::*keyPress)(const QKeyEvent &) const;
        int index; ///< 0 to 2, in the order of kFields
        /// The player's amount; nothing when the file ends before it.
        std::optional<std::uint32_t> (*read)(const quorvel::Players &players, int row);
        /// Writes a value up to `limit`; throws OutOfImage, writing nothing, past the file's end.
        void (*write)(quorvel::Players &players, int row, std::uint32_t value);
        std::uint32_t limit; ///< largest value written, which 满 fills in
        int typingLimit;     ///< characters the key filter lets the user type: the limit's digits
        const char *tooLarge;
    };
    static const AmountField kCash, kDeposit, kPoints;
    static const AmountField *const kFields[3];

    void AmountChange(const AmountField &f);
    bool AmountKeyPress(const AmountField &f, const QKeyEvent &event) const;
    const AmountField *AmountFieldOf(const QObject *watched) const;
    /// The field's events that could change its text: keys, its menu, the middle button, drags and
    /// drops. True when the event is taken here.
    bool AmountEvent(const AmountField &f, QEvent *event);
    bool AmountKey(const AmountField &f, const QKeyEvent &key);
    void AmountMenu(const AmountField &f, const QContextMenuEvent &event);
    bool AmountMiddleButton(const AmountField &f, const QMouseEvent &event);
    bool AmountDrag(const AmountField &f, QDragMoveEvent &drag);
    void AmountDrop(const AmountField &f, QDropEvent &drop);
    std::optional<QString> PastedDigits(const AmountField &f, const QString &pasted, qsizetype replaced) const;
    bool AmountPaste(const AmountField &f, const QString &pasted);
    void ShowAmount(const AmountField &f, int row);
    void ShowHand(int row);
    /// Adds card `id` at the end of the hand list.
    QListWidgetItem *ShowCard(std::uint8_t id);
    /// The row of the player shown: the row selected in List1, while it lists a player of the image.
    std::optional<int> SelectedPlayer() const;
    /// The IDs of the shown player's hand while it can be edited: the file holds it whole.
    std::optional<std::vector<std::uint8_t>> EditableHand() const;
    /// The catalogue is disabled because the shown hand holds its eight cards.
    bool CatalogueFull() const;
    void ClearView();
    void ListPlayers();
    void SelectAndShow(int row);
    void CentreFrame();
    /// Shows what a file command of the session tells: a file opened or read again, and whether
    /// refresh and save can be chosen.
    void Show(Shown shown);
    /// Refresh can be chosen while a file is open, save while it has unsaved edits.
    void ShowCommands();

    void setupMenu();
    void setupControls();
    void setupAmounts();
    void setupHand();
    void setupStatusLine(QWidget *client);
    void setupEventFilters();
    void setupFocusOrder();
    void setupConnections();

    Desktop &desktop_;
    FileSession session_{desktop_};
    const quorvel::Players &players_ = session_.Players();
    bool SuppressEdits = true;
    QString amountShown_[3];         ///< each field's last text that its change handling took
    bool rowChangedByPress_ = false; ///< the mouse press now down on List1 has shown a new row
    bool centred_ = false;
    bool frameCentred_ = false; ///< centred again once the window manager's frame is known

public:
    // The controls, named as the program's event handlers know them.
    QAction *M_Files_Open = nullptr;
    QAction *M_Files_Save = nullptr;
    QAction *M_Ref = nullptr;
    QAction *M_Help = nullptr;
    QListWidget *List1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *T1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command5 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *T2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command6 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *T3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command7 = nullptr;
    QLabel *Label3 = nullptr;
    QListWidget *List2 = nullptr;
    QListWidget *List3 = nullptr;
    QPushButton *Command8 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label6 = nullptr;
};
