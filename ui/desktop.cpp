#include "desktop.h"

#include <cstdio>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVariant>

#include "texts.h"

#ifdef Q_OS_WIN
#include "shell_api.h"
#else
#include <QProcess>
#endif

#ifdef Q_OS_WIN
decltype(&::ShellExecuteW) &desktop_shell::ShellExecute()
{
    static decltype(&::ShellExecuteW) call = ::ShellExecuteW;
    return call;
}
#endif

namespace {

// Qt's own dialog returns a typed name of a file that does not exist, as the open command wants,
// but also one in a folder that does not exist: this one keeps such a name and says why.
class OpenDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // At each change of the name box, Qt's dialog (6.4.2) selects what the new text names and
    // deselects what it reads as selected before. Until the next selection that deselection is
    // pending, and the selection model then answers for the row of the same number in any folder
    // as if it were deselected too. A folder typed on the way to a file (".../h" is one keystroke
    // after ".../"), or an entry passed in the completer's list, is thus read as not selected, is
    // never deselected and stays selected unseen; the dialog takes the first selected entry before
    // the text: 打开 grey and Return entering that folder, or another file opened than the one the
    // box names. So each change of the text by the player or by the completer's list starts from
    // an empty selection, before the dialog selects what the new text names: nothing is left to
    // deselect. (The list and the detail view share one selection model.)
    void SelectOnlyWhatTheNameNames()
    {
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (edit == nullptr || list == nullptr)
            return;
        const auto clear = [list] {
            if (list->selectionModel() != nullptr)
                list->selectionModel()->clearSelection();
        };
        // Emitted before textChanged, which the dialog's own handling is connected to.
        connect(edit, &QLineEdit::textEdited, this, clear);
        // The entry stepped to or clicked in the completer's list becomes the text: the name box
        // connects to the completer when it takes the keyboard focus, after this.
        if (QCompleter *completer = edit->completer())
            connect(completer, qOverload<const QString &>(&QCompleter::highlighted), this, clear);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.constFirst());
            if (!file.isDir() && !file.dir().exists()) {
                QMessageBox::warning(this, QString::fromUtf8(texts::kTitleError),
                                     QString::fromUtf8(texts::kFolderMissing).arg(QDir::toNativeSeparators(file.path())),
                                     QMessageBox::Ok);
                return;
            }
        }
        QFileDialog::accept();
    }
};

// The dialog's type column names a save file by the filter's own name. Left to itself it shows the
// system's name for the extension: "SPSS Save File" from the MIME database here, or whatever
// Windows (or Wine) calls .sav, often in English; and "File Folder" for a folder on Windows.
class SaveFileTypes final : public QFileIconProvider {
public:
    explicit SaveFileTypes(QString pattern, QString name) : suffix_(std::move(pattern)), name_(std::move(name))
    {
        suffix_.remove(QStringLiteral("*."));
    }
    QString type(const QFileInfo &info) const override
    {
        if (info.isFile() && info.suffix().compare(suffix_, Qt::CaseInsensitive) == 0)
            return name_;
        if (info.isDir() && !info.isRoot())
            return QString::fromUtf8(texts::kFolderType);
        return QFileIconProvider::type(info);
    }

private:
    QString suffix_;
    QString name_;
};

// Qt's file dialog keeps its state (the folders visited, the view) in Qt's user settings, which
// every Qt program shares: it reads them when it is made and writes them when it is destroyed,
// whatever its options. The editor keeps no settings anywhere, so none of that may stay behind.
#ifdef Q_OS_WIN
// On Windows those settings are the registry key HKEY_CURRENT_USER\Software\QtProject, which the
// dialog creates if it is missing. What the key held before the dialog is put back after it: the
// key removed if it was not there, otherwise the dialog's own group as it was.
class DialogLeavesNoSettings {
public:
    DialogLeavesNoSettings()
    {
        // A key is opened only once it is known to exist: opening a missing one creates it.
        hadQt_ = Key(kSoftware).childGroups().contains(kQt);
        hadDefaults_ = hadQt_ && Key(kQtKey).childGroups().contains(kDefaults);
        hadDialog_ = hadDefaults_ && Key(kDefaultsKey).childGroups().contains(kDialog);
        if (hadDialog_) {
            QSettings dialog(kDefaultsKey, QSettings::NativeFormat);
            dialog.beginGroup(kDialog);
            for (const QString &key : dialog.allKeys())
                values_.insert(key, dialog.value(key));
        }
    }
    ~DialogLeavesNoSettings()
    {
        if (!hadQt_) {
            Key(kSoftware).remove(kQt);
        } else if (!hadDefaults_) {
            Key(kQtKey).remove(kDefaults);
        } else {
            QSettings defaults(kDefaultsKey, QSettings::NativeFormat);
            defaults.remove(kDialog);
            if (hadDialog_) {
                defaults.beginGroup(kDialog);
                for (auto value = values_.cbegin(); value != values_.cend(); ++value)
                    defaults.setValue(value.key(), value.value());
            }
        }
    }
    DialogLeavesNoSettings(const DialogLeavesNoSettings &) = delete;
    DialogLeavesNoSettings &operator=(const DialogLeavesNoSettings &) = delete;

private:
    static inline const QString kSoftware = QStringLiteral("HKEY_CURRENT_USER\\Software");
    static inline const QString kQt = QStringLiteral("QtProject");
    static inline const QString kQtKey = kSoftware + QStringLiteral("\\QtProject");
    static inline const QString kDefaults = QStringLiteral("OrganizationDefaults");
    static inline const QString kDefaultsKey = kQtKey + QStringLiteral("\\OrganizationDefaults");
    static inline const QString kDialog = QStringLiteral("FileDialog");

    static QSettings Key(const QString &path) { return QSettings(path, QSettings::NativeFormat); }

    bool hadQt_ = false;
    bool hadDefaults_ = false;
    bool hadDialog_ = false;
    QMap<QString, QVariant> values_;
};
#else
// Elsewhere they are the file QtProject.conf in the user's configuration folder. Qt's user
// settings are sent to a folder that cannot exist (below a device, not a folder), so the dialog
// reads nothing and cannot write: it makes no folder, no lock file and no settings file.
class DialogLeavesNoSettings {
public:
    DialogLeavesNoSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
};
#endif

} // namespace

void RealDesktop::warn(const QString &text, const QString &title, Text kind)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent_);
    if (kind == Text::kSelectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

bool RealDesktop::ask(const QString &text, const QString &title, Default initial)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(initial == Default::kYes ? QMessageBox::Yes : QMessageBox::No);
    box.exec();
    // Escape and closing the box answer No, as the No button does.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

std::optional<QString> RealDesktop::chooseFile(const QString &title, const QString &filterName, const QString &pattern,
                                               const QString &folder)
{
    // Made before the dialog and destroyed after it.
    const DialogLeavesNoSettings noSettings;
    // Qt's own dialog: it returns a typed name of a file that does not exist as long as its folder
    // does, has no read-only box and leaves the working directory alone.
    // The dialog's model asks the type names from its own thread while it lives: made before it.
    SaveFileTypes types(pattern, filterName);
    OpenDialog dialog(parent_, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.SelectOnlyWhatTheNameNames();
    dialog.setIconProvider(&types);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filterName + " (" + pattern + ")");
    // Set after the dialog is made, which otherwise starts where Qt's settings last left it. A
    // folder that has gone since leaves the dialog where it would start by itself.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void RealDesktop::openUrl(const QString &url, std::function<void()> failed)
{
    // A local page is handed over as its path, a web address fully encoded.
    const QUrl address = QUrl::fromUserInput(url);
    const QString target =
        address.isLocalFile() ? QDir::toNativeSeparators(address.toLocalFile()) : address.toString(QUrl::FullyEncoded);
#ifdef Q_OS_WIN
    // The shell's default action for the address, its window shown in its current size and place;
    // a result of 32 or less is an error.
    const std::wstring file = target.toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        desktop_shell::ShellExecute()(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOW));
    if (result <= 32)
        failed();
#else
    // xdg-open ends with status 0 once a handler has taken the address, and with another status
    // when there is none (no browser installed, no opener of the desktop). Without a desktop it
    // runs the browser itself and ends only with it, so it is waited for from the event loop and
    // never blocks the window. It shares the editor's terminal and gets no pipe, so a browser it
    // leaves running never writes into a closed one. The process belongs to the application: when
    // the application ends while it still runs, it is stopped, and that is no failure to report.
    auto *opener = new QProcess(QCoreApplication::instance());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int status, QProcess::ExitStatus how) {
        if (QCoreApplication::closingDown())
            return;
        opener->deleteLater();
        if (how != QProcess::NormalExit || status != 0)
            failed();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
        // A crash is reported once the process has finished; only a start that failed ends here.
        if (error != QProcess::FailedToStart || QCoreApplication::closingDown())
            return;
        opener->deleteLater();
        failed();
    });
    opener->start(QStringLiteral("xdg-open"), {target});
#endif
}

bool WriteToTerminal(const QString &text, bool error)
{
#ifdef Q_OS_WIN
    const HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = out == nullptr || out == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(out);
    if (type == FILE_TYPE_UNKNOWN)
        return false;
    // A console takes UTF-16; a pipe or a file gets UTF-8.
    DWORD written = 0;
    const std::wstring wide = text.toStdWString();
    if (type == FILE_TYPE_CHAR && WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
        return true;
    const QByteArray bytes = text.toUtf8();
    WriteFile(out, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
#else
    const QByteArray bytes = text.toUtf8();
    std::FILE *stream = error ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
#endif
    return true;
}
