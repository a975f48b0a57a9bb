// The real Desktop: Qt's message boxes and file dialog, driven offscreen while they run modally.
#include <functional>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "desktop.h"
#include "fixture.h"
#include "program_report.h"

#ifdef Q_OS_WIN
#include "shell_api.h"
#endif

namespace {

/// Acts on the next modal widget that is not `outer`, from a timer that looks for it while the
/// code under test runs its modal loop. The act records what it sees and always closes the widget,
/// so that a failing check cannot leave a modal loop running; the test asserts afterwards.
class OnModal {
public:
    explicit OnModal(std::function<void(QWidget *)> act, QWidget *outer = nullptr) : act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, outer] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == outer || !modal->isVisible())
                return;
            timer_.stop();
            acted_ = true;
            act_(modal);
        });
        timer_.start(10);
    }
    bool acted() const { return acted_; }

private:
    std::function<void(QWidget *)> act_;
    QTimer timer_;
    bool acted_ = false;
};

/// What a message box showed.
struct Box {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

Box Seen(QMessageBox *box)
{
    return {box->text(), box->windowTitle(), box->icon(), box->standardButtons()};
}

/// Types `name` into the dialog's file name field and presses its Open button.
void TypeAndOpen(QFileDialog *dialog, const QString &name)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (edit == nullptr || buttons == nullptr || buttons->button(QDialogButtonBox::Open) == nullptr) {
        dialog->reject();
        return;
    }
    edit->setText(name);
    buttons->button(QDialogButtonBox::Open)->click();
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    RealDesktop desktop_;
    QTemporaryDir dir_;

    /// Opens the dialog in `folder` and cancels it, which leaves it there for the next dialog that
    /// is given no folder; whether it showed that folder.
    bool LeaveDialogIn(const QString &folder);
    /// The dialog's folder when it shows, after a dialog that was left in `before`.
    QString StartFolder(const QString &folder, const QString &before);

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void askIsYesOnlyForYes_data();
    void askIsYesOnlyForYes();
    void enterAnswersTheDefault_data();
    void enterAnswersTheDefault();
    void warnShowsWarning_data();
    void warnShowsWarning();
    void dialogHasTitleAndFilterAndCancels();
    void dialogReturnsTypedMissingFile();
    void dialogRefusesNameInMissingFolder_data();
    void dialogRefusesNameInMissingFolder();
    void dialogNamesSaveFiles();
    void dialogOpensTypedPath_data();
    void dialogOpensTypedPath();
    void dialogOpensEntryChosenInCompleterList_data();
    void dialogOpensEntryChosenInCompleterList();
    void dialogStartsInGivenFolder_data();
    void dialogStartsInGivenFolder();
    void runningProgramLeavesNoSettings();
    void dialogLeavesQtSettingsAsTheyWere_data();
    void dialogLeavesQtSettingsAsTheyWere();
    void openUrlHandsAddressToSystem_data();
    void openUrlHandsAddressToSystem();
    void openUrlReportsShellRefusal();
    void openUrlTakesTheShellsAnswer_data();
    void openUrlTakesTheShellsAnswer();
};

void TestDesktop::askIsYesOnlyForYes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("是") << "yes" << true;
    QTest::newRow("否") << "no" << false;
    QTest::newRow("Esc") << "escape" << false;
    QTest::newRow("closing the box") << "close" << false;
}

void TestDesktop::askIsYesOnlyForYes()
{
    QFETCH(QString, how);
    QFETCH(bool, answer);
    Box seen;
    bool closed = false;
    OnModal act([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        seen = Seen(box);
        if (how == QLatin1String("yes"))
            box->button(QMessageBox::Yes)->click();
        else if (how == QLatin1String("no"))
            box->button(QMessageBox::No)->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
        closed = !box->isVisible();
        if (!closed) // the answer did not close the box: the test goes on, and fails
            box->done(QMessageBox::No);
    });
    const bool result = desktop_.ask(QStringLiteral("确定要保存所作的修改吗？"), QStringLiteral("选择"));
    QVERIFY(act.acted());
    QVERIFY(closed);
    QCOMPARE(result, answer);
    QCOMPARE(seen.text, QStringLiteral("确定要保存所作的修改吗？"));
    QCOMPARE(seen.title, QStringLiteral("选择"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

void TestDesktop::enterAnswersTheDefault_data()
{
    QTest::addColumn<bool>("defaultNo");
    QTest::addColumn<bool>("answer");
    QTest::newRow("confirmation starts on 是") << false << true;
    QTest::newRow("question about an outside change starts on 否") << true << false;
}

// Enter presses the button the question starts on.
void TestDesktop::enterAnswersTheDefault()
{
    QFETCH(bool, defaultNo);
    QFETCH(bool, answer);
    OnModal act([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        QTest::keyClick(box, Qt::Key_Return);
        if (box->isVisible())
            box->done(QMessageBox::Cancel);
    });
    const bool result = desktop_.ask(QStringLiteral("仍要保存吗？"), QStringLiteral("选择"),
                                     defaultNo ? Desktop::Default::kNo : Desktop::Default::kYes);
    QVERIFY(act.acted());
    QCOMPARE(result, answer);
}

void TestDesktop::warnShowsWarning_data()
{
    QTest::addColumn<bool>("selectable");
    QTest::newRow("fixed text") << false;
    QTest::newRow("text to copy") << true;
}

void TestDesktop::warnShowsWarning()
{
    QFETCH(bool, selectable);
    // A style whose messages cannot be selected by themselves (Fusion's can), so that only the
    // request makes the text selectable.
    class NoSelection final : public QProxyStyle {
    public:
        NoSelection() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}
        int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                      QStyleHintReturn *data) const override
        {
            if (hint == SH_MessageBox_TextInteractionFlags)
                return Qt::NoTextInteraction;
            return QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
    const QString style = QApplication::style()->name();
    QApplication::setStyle(new NoSelection);
    const auto restore = qScopeGuard([&style] { QApplication::setStyle(style); });
    Box seen;
    Qt::TextInteractionFlags flags;
    OnModal act([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen = Seen(box);
            flags = box->textInteractionFlags();
        }
        modal->close();
    });
    desktop_.warn(QStringLiteral("现金不能超过99999999。"), QStringLiteral("提示"),
                  selectable ? Desktop::Text::kSelectable : Desktop::Text::kFixed);
    QVERIFY(act.acted());
    QCOMPARE(seen.text, QStringLiteral("现金不能超过99999999。"));
    QCOMPARE(seen.title, QStringLiteral("提示"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, QMessageBox::Ok);
    QCOMPARE(bool(flags & Qt::TextSelectableByMouse), selectable);
}

void TestDesktop::dialogHasTitleAndFilterAndCancels()
{
    QString title;
    QStringList filters;
    bool openMode = false;
    OnModal act([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            openMode = dialog->acceptMode() == QFileDialog::AcceptOpen;
            dialog->reject();
        } else {
            modal->close();
        }
    });
    const std::optional<QString> chosen = desktop_.chooseFile(
        QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), QString());
    QVERIFY(act.acted());
    QCOMPARE(chosen, std::nullopt);
    QCOMPARE(title, QStringLiteral("打开存档文件"));
    QCOMPARE(filters, QStringList{QStringLiteral("存档文件 (*.sav)")});
    QVERIFY(openMode);
}

void TestDesktop::dialogReturnsTypedMissingFile()
{
    const QString typed = dir_.filePath(QStringLiteral("new.sav"));
    OnModal act([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            TypeAndOpen(dialog, typed);
        if (modal->isVisible())
            modal->close();
    });
    const std::optional<QString> chosen = desktop_.chooseFile(
        QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), QString());
    QVERIFY(act.acted());
    QCOMPARE(chosen, std::optional<QString>(typed));
}

void TestDesktop::dialogRefusesNameInMissingFolder_data()
{
    QTest::addColumn<QString>("folder"); // in the test folder
    QTest::newRow("missing folder") << "no/such/folder";
    QTest::newRow("below a regular file") << "plain.sav";
}

void TestDesktop::dialogRefusesNameInMissingFolder()
{
    QFETCH(QString, folder);
    fixture::WriteFile(dir_.filePath(QStringLiteral("plain.sav")).toStdString(), {1, 2, 3});
    const QString refused = dir_.filePath(folder + QStringLiteral("/x.sav"));
    const QString existing = dir_.filePath(QStringLiteral("plain.sav"));
    Box message;
    bool stillOpen = false;
    std::unique_ptr<OnModal> inner;
    OnModal act([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        inner = std::make_unique<OnModal>(
            [&](QWidget *box) {
                if (auto *m = qobject_cast<QMessageBox *>(box))
                    message = Seen(m);
                box->close();
            },
            dialog);
        TypeAndOpen(dialog, refused);
        stillOpen = dialog->isVisible();
        if (dialog->isVisible())
            TypeAndOpen(dialog, existing);
        if (dialog->isVisible())
            dialog->reject();
    });
    const std::optional<QString> chosen = desktop_.chooseFile(
        QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), QString());
    QVERIFY(act.acted());
    QVERIFY(inner && inner->acted());
    QVERIFY(stillOpen);
    // The folder as the platform writes it: with backslashes on Windows.
    QCOMPARE(message.text, QStringLiteral("“") + QDir::toNativeSeparators(dir_.filePath(folder)) +
                               QStringLiteral("”文件夹不存在，请检查后重试。"));
    QCOMPARE(message.title, QStringLiteral("错误"));
    QCOMPARE(message.icon, QMessageBox::Warning);
    QCOMPARE(message.buttons, QMessageBox::Ok);
    QCOMPARE(chosen, std::optional<QString>(existing));
}

// The dialog's type column calls a save file by the filter's name, whatever the system's MIME
// database ("SPSS Save File") or Windows calls the extension, and a folder 文件夹, never "File
// Folder".
void TestDesktop::dialogNamesSaveFiles()
{
    const QString folder = dir_.filePath(QStringLiteral("types"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    for (const char *name : {"a.sav", "B.SAV"})
        fixture::WriteFile((folder + QLatin1Char('/') + QString::fromLatin1(name)).toStdString(), {1, 2, 3});
    QMap<QString, QString> types;
    OnModal act([&](QWidget *modal) {
        if (auto *model = modal->findChild<QFileSystemModel *>()) {
            // The folder is listed, and its types looked up, by the model's own thread.
            const auto listed = [&] {
                const QModelIndex root = model->index(folder);
                if (model->rowCount(root) != 3)
                    return false;
                for (int r = 0; r < 3; ++r)
                    if (model->type(model->index(r, 0, root)).isEmpty())
                        return false;
                return true;
            };
            QTRY_VERIFY(listed());
            const QModelIndex root = model->index(folder);
            for (int r = 0; r < 3; ++r)
                types.insert(model->index(r, 0, root).data().toString(), model->type(model->index(r, 0, root)));
        }
        modal->close();
    });
    desktop_.chooseFile(QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), folder);
    QVERIFY(act.acted());
    QCOMPARE(types.value(QStringLiteral("a.sav")), QStringLiteral("存档文件"));
    QCOMPARE(types.value(QStringLiteral("B.SAV")), QStringLiteral("存档文件"));
    QCOMPARE(types.value(QStringLiteral("sub")), QStringLiteral("文件夹"));
}

// A path typed into the real dialog key by key, or pasted, opens whichever folder the dialog
// starts in: a full path in that very folder (as when a save is open), a bare name, a full path in
// another folder, folders with Chinese names and spaces, and a folder of one letter. The Open
// button must be enabled for it, and Return (twice at most: the first may take the completion
// offered) opens it.
// A one-letter folder is one keystroke after its parent: ".../saves/" names saves, ".../saves/h"
// names h. Qt's dialog (6.4.2) then lost track of h and left it selected (打开 grey, Return entered
// h) when h was the same row of saves as saves is of its own folder. Those rows, above the
// dialog's own folder, are in the order the dialog's model learned of the folders, which the
// dialog before it decides: saves and h are both first in the first row (dialogs before it were
// outside this test folder) and after a dialog left in h; after one left in "elsewhere", saves is
// the second.
void TestDesktop::dialogOpensTypedPath_data()
{
    QTest::addColumn<QString>("start");  // the folder the dialog starts in, below the test folder
    QTest::addColumn<QString>("typed");  // what is typed; a leading "/" starts at the test folder
    QTest::addColumn<QString>("opened"); // below the test folder
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("left"); // the folder a dialog before was left in; "": as the rows before left it
    QTest::newRow("one-letter start folder, the first row")
        << "saves/h" << "/saves/h/b.sav" << "saves/h/b.sav" << false << "";
    QTest::newRow("full path, the start folder") << "saves" << "/saves/other.sav" << "saves/other.sav" << false << "";
    QTest::newRow("full path pasted") << "saves" << "/saves/other.sav" << "saves/other.sav" << true << "";
    QTest::newRow("bare name") << "saves" << "other.sav" << "saves/other.sav" << false << "";
    QTest::newRow("full path, another folder")
        << "elsewhere" << "/saves/other.sav" << "saves/other.sav" << false << "";
    QTest::newRow("one-letter start folder, after a dialog left elsewhere")
        << "saves/h" << "/saves/h/b.sav" << "saves/h/b.sav" << false << "elsewhere";
    QTest::newRow("Chinese folder with spaces")
        << "存档 文件夹" << "/存档 文件夹/我的 存档.sav" << "存档 文件夹/我的 存档.sav" << false << "";
#ifndef Q_OS_WIN
    QTest::newRow("full path, a linked start folder")
        << "linked" << "/linked/other.sav" << "linked/other.sav" << false << "";
    QTest::newRow("full path, the folder it links to")
        << "linked" << "/saves/other.sav" << "saves/other.sav" << false << "";
#endif
    QTest::newRow("Chinese folder, pasted")
        << "saves" << "/存档 文件夹/我的 存档.sav" << "存档 文件夹/我的 存档.sav" << true << "";
    QTest::newRow("one-letter start folder, after a dialog left in it")
        << "saves/h" << "/saves/h/b.sav" << "saves/h/b.sav" << false << "saves/h";
}

void TestDesktop::dialogOpensTypedPath()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    QFETCH(bool, pasted);
    QFETCH(QString, left);
    const QString root = dir_.filePath(QStringLiteral("typed"));
    for (const char *folder : {"saves/h", "elsewhere", "存档 文件夹"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QString::fromUtf8(folder)));
    for (const char *name : {"saves/game.sav", "saves/other.sav", "saves/h/a.sav", "saves/h/b.sav", "elsewhere/a.sav",
                             "存档 文件夹/我的 存档.sav", "存档 文件夹/b.sav"})
        fixture::WriteFile((root + QLatin1Char('/') + QString::fromUtf8(name)).toStdString(), {1, 2, 3});
#ifndef Q_OS_WIN
    const QString linked = root + QStringLiteral("/linked");
    QVERIFY(QFileInfo(linked).isSymLink() || QFile::link(root + QStringLiteral("/saves"), linked));
#endif
    if (!left.isEmpty())
        QVERIFY(LeaveDialogIn(root + QLatin1Char('/') + left));
    const QString text = typed.startsWith(QLatin1Char('/')) ? root + typed : typed;
    bool enabled = false;
    OnModal act([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = modal->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        auto *model = modal->findChild<QFileSystemModel *>();
        // Closed whatever happens, also when a check below fails.
        const auto close = qScopeGuard([modal] {
            if (modal->isVisible())
                modal->close();
        });
        if (dialog == nullptr || edit == nullptr || buttons == nullptr || model == nullptr)
            return;
        // As a player finds it: the folder listed, the name box with the keyboard focus.
        QTRY_VERIFY(model->rowCount(model->index(dialog->directory().absolutePath())) > 0);
        QApplication::setActiveWindow(dialog);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Each key goes where the keyboard's keys go: the completer's list, once it shows,
            // passes them on to the name box.
            for (const QChar c : text)
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        enabled = buttons->button(QDialogButtonBox::Open)->isEnabled();
        for (int k = 0; k < 2 && modal->isVisible(); ++k)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    const std::optional<QString> chosen =
        desktop_.chooseFile(QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"),
                            root + QLatin1Char('/') + start);
    QVERIFY(act.acted());
    QVERIFY(enabled);
    QCOMPARE(chosen, std::optional<QString>(root + QLatin1Char('/') + opened));
}

void TestDesktop::dialogOpensEntryChosenInCompleterList_data()
{
    QTest::addColumn<bool>("clicked"); // the second entry clicked, else stepped to with the arrow key
    QTest::newRow("stepped to with the arrow key") << false;
    QTest::newRow("clicked") << true;
}

// A name chosen in the completer's list, the list the name box shows below itself: the folder's
// path typed key by key, the first entry stepped to with the arrow key, then the second one
// chosen. What opens is the file the name box shows, never an entry passed on the way. In Qt's
// dialog (6.4.2) the first entry stayed selected unseen and opened in place of the second, when it
// was the same row of its folder as the folder is of its own (both first here: the dialog before
// it was left in that folder), whatever the folder is called.
void TestDesktop::dialogOpensEntryChosenInCompleterList()
{
    QFETCH(bool, clicked);
    const QString folder = dir_.filePath(QStringLiteral("listed/saves/games"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"a.sav", "b.sav"})
        fixture::WriteFile((folder + QLatin1Char('/') + QString::fromLatin1(name)).toStdString(), {1, 2, 3});
    QVERIFY(LeaveDialogIn(folder));
    QStringList shown; // the name box's text at each entry
    OnModal act([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *model = modal->findChild<QFileSystemModel *>();
        const auto close = qScopeGuard([modal] {
            if (modal->isVisible())
                modal->close();
        });
        if (dialog == nullptr || edit == nullptr || model == nullptr || edit->completer() == nullptr)
            return;
        QTRY_COMPARE(model->rowCount(model->index(folder)), 2);
        QApplication::setActiveWindow(dialog);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // The keys go where the keyboard's go: to the completer's list while it shows.
        const auto keys = [] {
            QWidget *list = QApplication::activePopupWidget();
            return list != nullptr ? list : QApplication::focusWidget();
        };
        for (const QChar c : folder + QLatin1Char('/'))
            QTest::sendKeyEvent(QTest::Click, keys(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(keys(), Qt::Key_Down);
        shown << edit->text();
        if (clicked) {
            QAbstractItemView *list = edit->completer()->popup();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(1, 0)).center());
        } else {
            QTest::keyClick(keys(), Qt::Key_Down);
        }
        shown << edit->text();
        for (int k = 0; k < 2 && modal->isVisible(); ++k)
            QTest::keyClick(keys(), Qt::Key_Return);
    });
    const std::optional<QString> chosen = desktop_.chooseFile(
        QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), folder);
    QVERIFY(act.acted());
    // The list holds the folder's two files, in the order the folder lists them.
    QVERIFY2((shown == QStringList{QStringLiteral("a.sav"), QStringLiteral("b.sav")} ||
              shown == QStringList{QStringLiteral("b.sav"), QStringLiteral("a.sav")}),
             qPrintable(shown.join(QLatin1Char(','))));
    QCOMPARE(chosen, std::optional<QString>(folder + QLatin1Char('/') + shown.constLast()));
}

bool TestDesktop::LeaveDialogIn(const QString &folder)
{
    QString started;
    OnModal act([&started](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            started = dialog->directory().absolutePath();
        modal->close();
    });
    desktop_.chooseFile(QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), folder);
    return act.acted() && started == folder;
}

QString TestDesktop::StartFolder(const QString &folder, const QString &before)
{
    if (!LeaveDialogIn(before))
        return QStringLiteral("the first dialog did not start in ") + before;
    QString started;
    const auto cancel = [&started](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            started = dialog->directory().absolutePath();
        modal->close();
    };
    OnModal act(cancel);
    desktop_.chooseFile(QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"), folder);
    return act.acted() ? started : QStringLiteral("no dialog");
}

void TestDesktop::dialogStartsInGivenFolder_data()
{
    // Folders of the test folder; "" is none.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the open file's folder") << "存档 A"
                                            << "存档 A";
    QTest::newRow("none: where the last dialog was left") << ""
                                                          << "B";
    QTest::newRow("a folder gone since: where the last dialog was left") << "gone"
                                                                         << "B";
}

// The dialog starts in the folder it is given, whatever dialog came before it in the run.
void TestDesktop::dialogStartsInGivenFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("存档 A")));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("B")));
    const auto in = [this](const QString &name) { return name.isEmpty() ? QString() : dir_.filePath(name); };
    QCOMPARE(StartFolder(in(folder), in(QStringLiteral("B"))), in(expected));
}

namespace {

#ifndef Q_OS_WIN
/// Everything under `folder`, one entry a line.
QStringList Entries(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}
#else
/// Qt's settings in the registry, HKEY_CURRENT_USER\Software\QtProject, as text; "none" when the
/// key is missing (read only through its parent, since opening a missing key creates it).
QString QtSettingsInRegistry()
{
    if (!QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat)
             .childGroups()
             .contains(QStringLiteral("QtProject")))
        return QStringLiteral("none");
    QSettings qt(QStringLiteral("HKEY_CURRENT_USER\\Software\\QtProject"), QSettings::NativeFormat);
    // Sorted: the registry lists its keys in an order of its own.
    QStringList groups = qt.childGroups();
    groups.sort();
    QStringList keys = qt.allKeys();
    keys.sort();
    QString out = QStringLiteral("groups: ") + groups.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QString &key : keys)
        out += key + QStringLiteral(" = ") + qt.value(key).toString() + QLatin1Char('\n');
    return out;
}

/// HKEY_CURRENT_USER\Software\QtProject made to hold exactly `values` (each "path=value", a value
/// of digits as a number), or removed when `values` is nothing.
void SetQtSettings(const std::optional<QStringList> &values)
{
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat)
        .remove(QStringLiteral("QtProject"));
    if (!values)
        return;
    QSettings qt(QStringLiteral("HKEY_CURRENT_USER\\Software\\QtProject"), QSettings::NativeFormat);
    for (const QString &entry : *values) {
        const QString value = entry.section(QLatin1Char('='), 1);
        bool number = false;
        const int n = value.toInt(&number);
        qt.setValue(entry.section(QLatin1Char('='), 0, 0), number ? QVariant(n) : QVariant(value));
    }
}

/// What HKEY_CURRENT_USER\Software\QtProject holds, in the form SetQtSettings takes; nothing when
/// the key is missing.
std::optional<QStringList> QtSettings()
{
    if (QtSettingsInRegistry() == QStringLiteral("none"))
        return std::nullopt;
    QSettings qt(QStringLiteral("HKEY_CURRENT_USER\\Software\\QtProject"), QSettings::NativeFormat);
    QStringList values;
    for (const QString &key : qt.allKeys())
        values << key + QLatin1Char('=') + qt.value(key).toString();
    return values;
}
#endif

} // namespace

// The program, started with one save file, opens another through its own open dialog: the dialog
// starts in the first file's folder, and the run leaves nothing behind (on Linux nothing in the
// home folder it is given, empty; on Windows Qt's registry key as it was).
void TestDesktop::runningProgramLeavesNoSettings()
{
    QTemporaryDir home;
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("one")) && QDir(dir_.path()).mkpath(QStringLiteral("存档 2")));
    const QString first = dir_.filePath(QStringLiteral("one/game1.sav"));
    const QString second = dir_.filePath(QStringLiteral("存档 2/game2.sav"));
    fixture::Save save = fixture::Typical(2);
    fixture::WriteFile(first.toStdString(), fixture::Build(save));
    {
        // Through Qt, which gives a Chinese name to Windows's wide calls.
        const std::vector<std::uint8_t> bytes = fixture::Build(fixture::Typical(3));
        QFile file(second);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_REPORT_CHOOSE"), QDir::toNativeSeparators(second));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
#ifdef Q_OS_WIN
    const QString registryBefore = QtSettingsInRegistry();
#endif

    const ProgramReport report = RunReportingProgram({first}, environment);
    QVERIFY2(report.ended, qPrintable(report.output));
    QCOMPARE(report.facts.value(QStringLiteral("dialog")), dir_.filePath(QStringLiteral("one")));
    QCOMPARE(report.facts.value(QStringLiteral("file")), QStringLiteral("game2.sav"));
    QCOMPARE(report.facts.value(QStringLiteral("players")), QStringLiteral("3"));
#ifdef Q_OS_WIN
    QCOMPARE(QtSettingsInRegistry(), registryBefore);
#else
    QCOMPARE(Entries(home.path()), QStringList());
#endif
}

void TestDesktop::dialogLeavesQtSettingsAsTheyWere_data()
{
    // Qt's user settings in the registry (below HKEY_CURRENT_USER\Software\QtProject, "path=value";
    // `none`: no QtProject key) as another Qt program left them before the dialog, and as they read
    // after it.
    QTest::addColumn<bool>("none");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("no QtProject key") << true << QStringList() << "none";
    QTest::newRow("another program's group only")
        << false << QStringList{"Designer/theme=dark"} << "groups: Designer\nDesigner/theme = dark\n";
    QTest::newRow("Qt's defaults without the dialog's group")
        << false << QStringList{"OrganizationDefaults/Other/colour=blue"}
        << "groups: OrganizationDefaults\nOrganizationDefaults/Other/colour = blue\n";
    QTest::newRow("another Qt program's FileDialog settings")
        << false
        << QStringList{"OrganizationDefaults/FileDialog/lastVisited=file:///C:/其他游戏",
                       "OrganizationDefaults/FileDialog/sidebarWidth=77",
                       "OrganizationDefaults/FileDialog/viewMode=List"}
        << "groups: OrganizationDefaults\n"
           "OrganizationDefaults/FileDialog/lastVisited = file:///C:/其他游戏\n"
           "OrganizationDefaults/FileDialog/sidebarWidth = 77\n"
           "OrganizationDefaults/FileDialog/viewMode = List\n";
}

// The dialog reads and writes Qt's user settings, which every Qt program shares: whatever another
// program kept there is as it was after the dialog, and no key is left where there was none.
void TestDesktop::dialogLeavesQtSettingsAsTheyWere()
{
#ifndef Q_OS_WIN
    QSKIP("Qt keeps its user settings in the registry on Windows; elsewhere the dialog is given none "
          "(runningProgramLeavesNoSettings)");
#else
    QFETCH(bool, none);
    QFETCH(QStringList, before);
    QFETCH(QString, after);
    // What the registry held before the test is put back after it.
    const std::optional<QStringList> held = QtSettings();
    const auto restore = qScopeGuard([&held] { SetQtSettings(held); });
    SetQtSettings(none ? std::nullopt : std::optional<QStringList>(before));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("其他")));
    OnModal act([](QWidget *modal) { modal->close(); });
    desktop_.chooseFile(QStringLiteral("打开存档文件"), QStringLiteral("存档文件"), QStringLiteral("*.sav"),
                        dir_.filePath(QStringLiteral("其他")));
    QVERIFY(act.acted());
    QCOMPARE(QtSettingsInRegistry(), after);
#endif
}

void TestDesktop::openUrlHandsAddressToSystem_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("handed"); // in the test folder when it is a path
    QTest::addColumn<int>("status");     // of the opener; -1: no opener installed, 9: killed
    QTest::addColumn<bool>("failed");
    const QString address = QStringLiteral("https://example.org/quorvel/help.html#保存");
    const QString encoded = QStringLiteral("https://example.org/quorvel/help.html#%E4%BF%9D%E5%AD%98");
    const QString page = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("说明 页/help.html"))).toString();
    QTest::newRow("web address taken") << address << encoded << 0 << false;
    QTest::newRow("local page taken, as its path") << page << "说明 页/help.html" << 0 << false;
    QTest::newRow("no handler for it") << address << encoded << 3 << true;
    QTest::newRow("the handler failed") << page << "说明 页/help.html" << 4 << true;
    QTest::newRow("opener killed") << address << encoded << 9 << true;
    QTest::newRow("no xdg-open installed") << address << "" << -1 << true;
}

// On Linux the address goes to xdg-open, whose status says whether a handler took it.
void TestDesktop::openUrlHandsAddressToSystem()
{
#ifdef Q_OS_WIN
    QSKIP("Windows asks the shell, not xdg-open (openUrlReportsShellRefusal)");
#else
    QFETCH(QString, url);
    QFETCH(QString, handed);
    QFETCH(int, status);
    QFETCH(bool, failed);
    // A stand-in xdg-open, first on the path, records its argument and ends as the row says.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("handed"));
    if (status >= 0) {
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        const QString end = status == 9 ? QStringLiteral("kill -9 $$\n") : QStringLiteral("exit %1\n").arg(status);
        opener.write(
            (QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '") + record + QStringLiteral("'\n") + end).toUtf8());
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()));

    bool reported = false;
    desktop_.openUrl(url, [&reported] { reported = true; });
    // The opener has ended once its process is gone.
    QTRY_VERIFY_WITH_TIMEOUT(QCoreApplication::instance()->findChildren<QProcess *>().isEmpty(), 30000);
    QCOMPARE(reported, failed);
    if (status >= 0) {
        QFile got(record);
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QString expected = handed.startsWith(QLatin1String("https:")) ? handed : dir_.filePath(handed);
        QCOMPARE(QString::fromUtf8(got.readAll()), expected);
    }
#endif
}

// On Windows the shell's answer says whether it could open the address.
void TestDesktop::openUrlReportsShellRefusal()
{
#ifndef Q_OS_WIN
    QSKIP("Linux asks xdg-open (openUrlHandsAddressToSystem)");
#else
    // Only a refusal can be tried here: an address the shell takes would start a program.
    bool reported = false;
    desktop_.openUrl(QUrl::fromLocalFile(dir_.filePath(QStringLiteral("没有 这个/help.html"))).toString(),
                     [&reported] { reported = true; });
    QVERIFY(reported);
#endif
}

#ifdef Q_OS_WIN
namespace {

// What the shell was handed last, and what it answers.
struct ShellCall {
    bool made = false;
    bool defaultVerb = false;
    std::wstring file;
    bool noParameters = false;
    bool noFolder = false;
    int show = -1;
};
ShellCall g_shellCall;
INT_PTR g_shellAnswer = 0;

HINSTANCE WINAPI ShellStandIn(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show)
{
    g_shellCall = {true, verb == nullptr, file ? file : L"", parameters == nullptr, folder == nullptr, show};
    return reinterpret_cast<HINSTANCE>(g_shellAnswer);
}

} // namespace
#endif

void TestDesktop::openUrlTakesTheShellsAnswer_data()
{
    QTest::addColumn<int>("answer"); // ShellExecuteW's
    QTest::addColumn<bool>("failed");
    QTest::newRow("ERROR_FILE_NOT_FOUND (2)") << 2 << true;
    QTest::newRow("SE_ERR_NOASSOC (31)") << 31 << true;
    QTest::newRow("32, still a refusal") << 32 << true;
    QTest::newRow("33, the first that is none") << 33 << false;
    QTest::newRow("42") << 42 << false;
}

// The shell is handed the address with its default action and the window shown as it was; it
// answers a value above 32 when it took the address, and 32 or less when it did not.
void TestDesktop::openUrlTakesTheShellsAnswer()
{
#ifndef Q_OS_WIN
    QSKIP("Linux asks xdg-open (openUrlHandsAddressToSystem)");
#else
    QFETCH(int, answer);
    QFETCH(bool, failed);
    g_shellCall = {};
    g_shellAnswer = answer;
    const auto system = desktop_shell::ShellExecute();
    desktop_shell::ShellExecute() = ShellStandIn;
    const auto restore = qScopeGuard([system] { desktop_shell::ShellExecute() = system; });
    bool reported = false;
    desktop_.openUrl(QStringLiteral("https://example.org/quorvel/help.html#保存"), [&reported] { reported = true; });
    QVERIFY(g_shellCall.made);
    QVERIFY(g_shellCall.defaultVerb);
    QCOMPARE(QString::fromStdWString(g_shellCall.file),
             QStringLiteral("https://example.org/quorvel/help.html#%E4%BF%9D%E5%AD%98"));
    QVERIFY(g_shellCall.noParameters);
    QVERIFY(g_shellCall.noFolder);
    QCOMPARE(g_shellCall.show, 5); // SW_SHOW
    QCOMPARE(reported, failed);
#endif
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
