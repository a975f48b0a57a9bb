#include "form1.h"

#include <algorithm>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include "build_settings.h"
#include "catalogue.h"
#include "desktop.h"
#include "fonts.h"
#include "shown_text.h"
#include "texts.h"

namespace {

// The window's geometry is laid out in twips; 15 twips are one pixel at 96 dpi and Qt's
// high-DPI scaling takes it from there.
constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

constexpr int kClientWidth = 5115;
constexpr int kClientHeight = 3915;

QRect TwipRect(int left, int top, int width, int height)
{
    return {Px(left), Px(top), Px(width), Px(height)};
}

template <typename W> W *Make(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text, int left, int top)
{
    auto *label = Make<QLabel>(parent, name);
    label->setText(QString::fromUtf8(text));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(Px(left), Px(top));
    label->adjustSize();
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *text, const char *accessible, QRect rect)
{
    auto *button = Make<QPushButton>(parent, name);
    button->setText(QString::fromUtf8(text));
    button->setAccessibleName(QString::fromUtf8(accessible));
    button->setAutoDefault(false);
    button->setGeometry(rect);
    return button;
}

QLineEdit *MakeAmount(QWidget *parent, const char *name, const char *accessible, QRect rect)
{
    auto *edit = Make<QLineEdit>(parent, name);
    edit->setGeometry(rect);
    edit->setAccessibleName(QString::fromUtf8(accessible));
    // Digits come only through the key filter and the paste handling: no input method.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    return edit;
}

QListWidget *MakeList(QWidget *parent, const char *name, const char *accessible, QRect rect)
{
    auto *list = Make<QListWidget>(parent, name);
    list->setGeometry(rect);
    list->setAccessibleName(QString::fromUtf8(accessible));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Entries fit the width; a longer one (an unknown card) is elided rather than scrolled.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    return list;
}

QString StripColon(const char *labelText)
{
    return QString::fromUtf8(labelText).remove(QStringLiteral("："));
}

// A drop opens a file only when it carries exactly one local file.
std::optional<QString> DroppedFile(const QMimeData *data)
{
    if (!data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return std::nullopt;
    return data->urls().constFirst().toLocalFile();
}

} // namespace

Form1::Form1(Desktop &desktop, QWidget *parent) : QMainWindow(parent), desktop_(desktop)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(texts::kCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);
    // A Chinese interface font, so that digits and ideographs come from one font and the longest
    // catalogue entries fit their lists; the program sets it as the application's font as well.
    setFont(fonts::InterfaceFont(font(), fonts::InstalledFamilies()));
    setupMenu();
    setupControls();
    setupFocusOrder();
    setupConnections();
    // The client area is fixed, so the window is too: no resizing, no maximizing.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    Form_Load();
}

void Form1::setupMenu()
{
    auto command = [this](const char *name, const char *text, QKeySequence key) {
        auto *action = menuBar()->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        return action;
    };
    M_Files_Open = command("M_Files_Open", texts::kMenuOpen, QKeySequence::Open);
    M_Files_Save = command("M_Files_Save", texts::kMenuSave, QKeySequence::Save);
    M_Ref = command("M_Ref", texts::kMenuRefresh, QKeySequence(Qt::Key_F5));
    M_Help = command("M_Help", texts::kMenuHelp, QKeySequence(Qt::Key_F1));
    menuBar()->setNativeMenuBar(false);
}

void Form1::setupControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    setCentralWidget(client);

    List1 = MakeList(client, "List1", texts::kPlayersName, TwipRect(90, 120, 945, 3300));
    Frame1 = Make<QGroupBox>(client, "Frame1");
    Frame1->setGeometry(TwipRect(1125, 30, 3900, 3405));
    setupAmounts();
    setupHand();
    // The file-open dialog of the open command comes from the Desktop, so it has no widget here.
    setupStatusLine(client);
    setupEventFilters();
}

void Form1::setupAmounts()
{
    Label1 = MakeLabel(Frame1, "Label1", texts::kCashLabel, 180, 300);
    T1 = MakeAmount(Frame1, "T1", StripColon(texts::kCashLabel).toUtf8().constData(), TwipRect(780, 300, 1995, 300));
    Command2 = MakeButton(Frame1, "Command2", texts::kFill, texts::kFillCashName, TwipRect(2865, 300, 420, 300));
    Command5 = MakeButton(Frame1, "Command5", texts::kZero, texts::kZeroCashName, TwipRect(3270, 300, 405, 300));

    Label2 = MakeLabel(Frame1, "Label2", texts::kDepositLabel, 180, 735);
    T2 = MakeAmount(Frame1, "T2", StripColon(texts::kDepositLabel).toUtf8().constData(), TwipRect(780, 735, 1995, 300));
    Command3 = MakeButton(Frame1, "Command3", texts::kFill, texts::kFillDepositName, TwipRect(2865, 735, 420, 300));
    Command6 = MakeButton(Frame1, "Command6", texts::kZero, texts::kZeroDepositName, TwipRect(3270, 735, 405, 300));

    Label5 = MakeLabel(Frame1, "Label5", texts::kPointsLabel, 180, 1140);
    T3 = MakeAmount(Frame1, "T3", StripColon(texts::kPointsLabel).toUtf8().constData(), TwipRect(780, 1170, 1995, 300));
    Command4 = MakeButton(Frame1, "Command4", texts::kFill, texts::kFillPointsName, TwipRect(2865, 1170, 420, 300));
    Command7 = MakeButton(Frame1, "Command7", texts::kZero, texts::kZeroPointsName, TwipRect(3270, 1170, 405, 300));

    Label1->setBuddy(T1);
    Label2->setBuddy(T2);
    Label5->setBuddy(T3);
}

void Form1::setupHand()
{
    Label3 = MakeLabel(Frame1, "Label3", texts::kCardsLabel, 195, 1605);
    List2 =
        MakeList(Frame1, "List2", StripColon(texts::kCardsLabel).toUtf8().constData(), TwipRect(795, 1605, 1320, 1680));
    List3 = MakeList(Frame1, "List3", texts::kCatalogueName, TwipRect(2145, 1605, 1530, 1680));
    // Every catalogue row is one line of the same font: measure one, not all 48.
    List3->setUniformItemSizes(true);
    Command8 = MakeButton(Frame1, "Command8", texts::kEmptyHand, texts::kEmptyHandName, TwipRect(345, 2985, 405, 300));
    Label3->setBuddy(List2);
}

// The status line: the open file's name, and the link label at the right.
void Form1::setupStatusLine(QWidget *client)
{
    Label4 = MakeLabel(client, "Label4", "", 120, 3555);

    // The link label keeps its right edge where the layout puts it and sizes itself to its text.
    Label6 = Make<QLabel>(client, "Label6");
    Label6->setFont(fonts::LinkFont(fonts::InstalledFamilies()));
    Label6->setText(QString::fromUtf8(build_settings::kLinkText));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label6->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = Label6->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label6->setPalette(palette);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->adjustSize();
    const QRect linkArea = TwipRect(2235, 3555, 2790, 180);
    Label6->move(linkArea.right() + 1 - Label6->width(), linkArea.top());
    // A very long file name stops short of the link label; its tooltip has the whole path.
    Label4->setMaximumWidth(Label6->x() - Label4->x() - Px(120));
}

void Form1::setupEventFilters()
{
    Label6->installEventFilter(this);
    List3->installEventFilter(this);
    List2->installEventFilter(this);
    for (QLineEdit *edit : {T1, T2, T3})
        edit->installEventFilter(this);
    List1->viewport()->installEventFilter(this);
}

void Form1::setupFocusOrder()
{
    const QWidget *order[] = {T1,       T2,       List1,    List2,    List3,    T3,      Command2,
                              Command3, Command4, Command5, Command6, Command7, Command8};
    for (std::size_t k = 0; k + 1 < std::size(order); ++k)
        setTabOrder(const_cast<QWidget *>(order[k]), const_cast<QWidget *>(order[k + 1]));
    // The window starts on the player list. Without a focus of its own, a window that is activated
    // after a file has been opened in it (a file given at start, on Windows) would give the focus
    // to the first control of the chain, 现金.
    List1->setFocus();
}

void Form1::setupConnections()
{
    connect(M_Files_Open, &QAction::triggered, this, &Form1::M_Files_Open_Click);
    connect(M_Files_Save, &QAction::triggered, this, &Form1::M_Files_Save_Click);
    connect(M_Ref, &QAction::triggered, this, &Form1::M_Ref_Click);
    connect(M_Help, &QAction::triggered, this, &Form1::M_Help_Click);

    // A new row, chosen by the mouse or the keyboard, shows its player once, as the row changes. A
    // click on the row already selected changes no row: it shows the player again when it ends.
    connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        rowChangedByPress_ = true;
        List1_Click();
    });
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!rowChangedByPress_ && List1->row(item) == List1->currentRow())
            List1_Click();
    });

    connect(T1, &QLineEdit::textChanged, this, &Form1::T1_Change);
    connect(T2, &QLineEdit::textChanged, this, &Form1::T2_Change);
    connect(T3, &QLineEdit::textChanged, this, &Form1::T3_Change);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(List2, &QListWidget::itemDoubleClicked, this, &Form1::List2_DblClick);
    connect(List3, &QListWidget::itemDoubleClicked, this, &Form1::List3_DblClick);
}

void Form1::Form_Load()
{
    Label4->clear();
    SuppressEdits = true;
    ShowCommands();
    Frame1->setEnabled(false);
    Frame1->setTitle(QString());
    for (const std::string_view text : quorvel::kCatalogue)
        List3->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Form1::M_Files_Open_Click()
{
    Show(session_.ChooseAndOpen());
}

void Form1::OpenPath(const QString &chosen)
{
    Show(session_.Open(chosen));
}

void Form1::M_Ref_Click()
{
    Show(session_.Refresh());
}

void Form1::M_Files_Save_Click()
{
    Show(session_.Save());
}

void Form1::Show(Shown shown)
{
    if (shown == Shown::kOpened || shown == Shown::kReread) {
        // A refresh shows the player shown before again (the first when none was selected), while
        // the file still lists that player; a file opened shows its first player.
        const int row = shown == Shown::kReread ? std::max(List1->currentRow(), 0) : 0;
        if (shown == Shown::kOpened) {
            Label4->setText(session_.Name());
            Label4->setToolTip(QDir::toNativeSeparators(session_.Path()));
            Label4->adjustSize();
        }
        ClearView();
        ListPlayers();
        if (row < List1->count())
            SelectAndShow(row);
    }
    ShowCommands();
}

void Form1::ShowCommands()
{
    M_Ref->setEnabled(session_.IsOpen());
    M_Files_Save->setEnabled(session_.HasEdits());
}

void Form1::ClearView()
{
    List1->clear();
    List2->clear();
    // Each field's change handling runs; with no player listed it only turns the text into "0".
    T1->setText(QString());
    T2->setText(QString());
    T3->setText(QString());
}

void Form1::ListPlayers()
{
    const int count = players_.Count();
    for (int r = 0; r < count; ++r)
        List1->addItem(PlayerText(r));
}

void Form1::SelectAndShow(int row)
{
    {
        const QSignalBlocker quiet(List1);
        List1->setCurrentRow(row);
    }
    List1_Click();
}

namespace {

// An address set at build time, or the help page shipped beside the executable when it is empty.
QString AddressOrHelpPage(const char *address)
{
    if (*address != '\0')
        return QString::fromUtf8(address);
    return QUrl::fromLocalFile(QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                               QString::fromUtf8(build_settings::kShippedHelpPage)))
        .toString();
}

} // namespace

void Form1::Label6_Click()
{
    OpenAddress(AddressOrHelpPage(build_settings::kLinkUrl));
}

void Form1::M_Help_Click()
{
    OpenAddress(AddressOrHelpPage(build_settings::kHelpPageUrl));
}

void Form1::OpenAddress(const QString &address)
{
    // Whether a browser took the address is known only from the system's answer, perhaps later;
    // without one the player gets the address, or the page's full path, to open by hand.
    desktop_.openUrl(address, [this, address] {
        const QUrl url(address);
        const QString text =
            url.isLocalFile()
                ? QString::fromUtf8(texts::kHelpPageNotOpened).arg(QDir::toNativeSeparators(url.toLocalFile()))
                : QString::fromUtf8(texts::kAddressNotOpened).arg(address);
        desktop_.warn(text, QString::fromUtf8(texts::kTitleNotice), Desktop::Text::kSelectable);
    });
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (const AmountField *field = AmountFieldOf(watched)) {
        if (AmountEvent(*field, event))
            return true;
    } else if (watched == List1->viewport() && event->type() == QEvent::MouseButtonPress) {
        rowChangedByPress_ = false;
    } else if (watched == windowHandle() && event->type() == QEvent::Expose && !frameCentred_ &&
               frameGeometry() != geometry()) {
        frameCentred_ = true; // the whole frame is centred once, as soon as it is known
        windowHandle()->removeEventFilter(this);
        CentreFrame();
    } else if (watched == List3 && event->type() == QEvent::ToolTip && !List3->isEnabled() && SelectedPlayer()) {
        // Hovering the greyed catalogue says why it takes no card: a full hand, and how to make
        // room; or a file too short to hold the hand.
        const char *why = CatalogueFull() ? texts::kHandFull : !EditableHand() ? texts::kHandPastEnd : nullptr;
        if (why != nullptr) {
            QToolTip::showText(static_cast<const QHelpEvent &>(*event).globalPos(), QString::fromUtf8(why), List3);
            return true;
        }
    } else if ((watched == List3 || watched == List2) && event->type() == QEvent::KeyPress) {
        if (CardKey(static_cast<QListWidget *>(watched), static_cast<const QKeyEvent &>(*event)))
            return true;
    } else if (watched == Label6 && event->type() == QEvent::MouseButtonRelease) {
        const auto &mouse = static_cast<const QMouseEvent &>(*event);
        if (mouse.button() == Qt::LeftButton && Label6->rect().contains(mouse.position().toPoint())) {
            Label6_Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::CardKey(QListWidget *list, const QKeyEvent &key)
{
    // Return (the lists' activation key) on the catalogue's current entry adds that card, as a
    // double-click does; Return or Delete on the hand's chosen card removes it.
    if (key.modifiers() & ~Qt::KeypadModifier)
        return false;
    const bool activate = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (list == List3 && activate && List3->currentItem() != nullptr) {
        List3_DblClick();
        return true;
    }
    // Only a card the player has chosen: when the eighth card greys the catalogue, the focus moves
    // to the hand with a current card nobody chose, and the next Return meant for the catalogue
    // must not take it away.
    const QListWidgetItem *card = List2->currentItem();
    if (list == List2 && (activate || key.key() == Qt::Key_Delete) && card != nullptr && card->isSelected()) {
        List2_DblClick();
        // The card that takes its place is the chosen one now: the key again removes it too.
        if (QListWidgetItem *next = List2->currentItem())
            next->setSelected(true);
        return true;
    }
    return false;
}

bool Form1::focusNextPrevChild(bool next)
{
    // Qt moves the focus of a control being disabled on along the chain: from the catalogue, when
    // the eighth card fills the hand, into 点卷 with its text selected, which the next keystroke
    // would replace. The focus goes to the hand list instead, or to the player list when the hand
    // cannot take it either; never into an amount field.
    if (const QWidget *focused = focusWidget(); focused != nullptr && !focused->isEnabled()) {
        (List2->isEnabled() ? List2 : List1)->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

void Form1::CentreFrame()
{
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Form1::showEvent(QShowEvent *event)
{
    if (!centred_) {
        centred_ = true;
        CentreFrame();
        // Under X11 the window manager frames the window only after it is shown, so this first
        // centring places the client area. The frame is known by the time the window is exposed.
        if (QWindow *window = windowHandle())
            window->installEventFilter(this);
    }
    QMainWindow::showEvent(event);
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Form1::dropEvent(QDropEvent *event)
{
    const std::optional<QString> path = DroppedFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    OpenPath(*path);
}
