#pragma once

#include <optional>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "amount.h"
#include "catalogue.h"
#include "history.h"
#include "players.h"
#include "save_file.h"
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
/// the status line and the four menu commands. It owns the image of the open save file.
class Form1 : public QMainWindow {
    Q_OBJECT

public:
    explicit Form1(Desktop &desktop, QWidget *parent = nullptr);

    const savedata::SaveImage &image() const { return image_; }
    QString currentPath() const { return CurrentPath(); }
    bool suppressEdits() const { return SuppressEdits; }

    /// Opens path as the open command does once its dialog has given a name (also for a dropped
    /// file): trims it, refuses the reserved name and missing files, loads and shows player 1.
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

    /// Writes `ids` as the hand of the player selected now, through the players model; false, with
    /// nothing written, when no player is selected or the file does not hold the hand whole.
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
        std::optional<std::uint32_t> (*read)(const savedata::Players &players, int row);
        /// Writes a value up to `limit`; throws OutOfImage, writing nothing, past the file's end.
        void (*write)(savedata::Players &players, int row, std::uint32_t value);
        std::uint32_t limit; ///< largest value written
        int typingLimit;     ///< characters the key filter lets the user type
        const char *tooLarge;
        const char *fillText;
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
    bool FileExists(const QString &path) const;
    /// Warns with `what`, a sentence whose %1 is the file's name and %2 the reason.
    void ReportFileError(const QString &name, const char *what, const QString &why);
    /// Reads the file for open or refresh; nothing, after the message that says why, when the
    /// file is refused or cannot be read.
    std::optional<savedata::SaveFile> LoadFile(const savedata::NativePath &path, const QString &name,
                                               savedata::SaveImage &into, bool opening);
    void WarnReserved();
    /// The path chosen as the open command takes it (spaces around a name that does not exist as
    /// typed dropped); nothing for an empty one.
    std::optional<QString> TakenPath(const QString &chosen) const;
    /// When `copy`, just read into `content`, is a copy from a save's history: asks whether to put
    /// it back over its save and does so on Yes. True when the open is done with (restored,
    /// refused or reported); false when the copy itself is to be opened.
    bool OfferedRestore(const savedata::NativePath &copy, const QString &name, savedata::SaveImage &content);
    /// 保存 on a kept copy: nothing is written.
    void WarnKeptCopy();
    /// The open file's path as the window gives paths (empty while none is open): the held file's own.
    QString CurrentPath() const;
    /// The open file's name, which Label4 shows.
    QString FileName() const;
    /// Makes `file`, read into `image`, the open file shown in the window.
    void Show(savedata::SaveFile file, savedata::SaveImage &image);
    /// The question about the game's own copy of `chosen` (`question` with both full paths):
    /// true for Yes, open the copy.
    bool AskAboutGameCopy(const QString &chosen, const savedata::NativePath &copy, const char *question);
    /// Refresh and save: when the game now keeps a copy of the open file elsewhere and the player
    /// has not kept to the file chosen, asks `question`; true once Yes has opened the copy.
    bool OpenedGameCopy(const char *question);
    /// The question about a file that changed, or was replaced, outside the editor: true for Yes.
    bool AskToReplace(savedata::Change change);
    void ReportSaveError(const savedata::Failure &failure);

    void setupMenu();
    void setupControls();
    void setupAmounts();
    void setupHand();
    void setupStatusLine(QWidget *client);
    void setupEventFilters();
    void setupFocusOrder();
    void setupConnections();

    Desktop &desktop_;
    savedata::SaveImage image_;
    savedata::Players players_{image_}; ///< the players as image_ holds them, whatever it holds now
    bool SuppressEdits = true;
    QString amountShown_[3];         ///< each field's last text that its change handling took
    bool rowChangedByPress_ = false; ///< the mouse press now down on List1 has shown a new row
    /// The open file as the editor last read or wrote it, with its path; nothing while no file is
    /// open.
    std::optional<savedata::SaveFile> file_;
    /// The player chose to keep to the open file although the game reads its copy elsewhere.
    bool gameCopyDeclined_ = false;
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
