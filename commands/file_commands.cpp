// The file commands of the window: open, refresh and save.
#include <cerrno>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "desktop.h"
#include "form1.h"
#include "texts.h"

namespace {

QString Quoted(const QString &name, const char *after)
{
    return QString::fromUtf8(texts::kMissingBefore) + name + QString::fromUtf8(after);
}

// The missing-file message of open, refresh and save.
void WarnMissing(Desktop &desktop, const QString &name)
{
    desktop.warn(Quoted(name, texts::kMissingAfter), QString::fromUtf8(texts::kTitleError));
}

std::string NativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Removes leading and trailing spaces only, as a typed name is taken.
QString TrimSpaces(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

const char *Reason(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return texts::kReasonAccess;
    case ENOSPC:
    case EDQUOT:
        return texts::kReasonNoSpace;
    case EFBIG:
        return texts::kReasonTooBig;
    case EROFS:
        return texts::kReasonReadOnly;
    case EISDIR:
        return texts::kReasonIsFolder;
    case ENOENT:
    case ENOTDIR:
        return texts::kReasonMissing;
    case EBUSY:
    case ETXTBSY:
        return texts::kReasonBusy;
    default:
        return texts::kReasonOther;
    }
}

} // namespace

bool Form1::FileExists(const QString &path) const
{
    // An ordinary file: not a folder, not a device, and not hidden.
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

void Form1::ReportFileError(const QString &name, const char *what, const savedata::FileError &error)
{
    desktop_.warn(Quoted(name, what) + QString::fromUtf8(Reason(error.errorCode())) +
                      QString::fromUtf8(texts::kReasonEnd),
                  QString::fromUtf8(texts::kTitleError));
}

void Form1::M_Files_Open_Click()
{
    const std::optional<QString> chosen =
        desktop_.chooseFile(QString::fromUtf8(texts::kOpenTitle), QString::fromUtf8(texts::kOpenFilterName),
                            QString::fromUtf8(texts::kOpenFilterPattern));
    if (chosen)
        OpenPath(*chosen);
}

void Form1::OpenPath(const QString &chosen)
{
    const QString path = TrimSpaces(chosen);
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    if (name == QString::fromUtf8(texts::kReservedName)) {
        desktop_.warn(QString::fromUtf8(texts::kReservedRefused), QString::fromUtf8(texts::kTitleError));
        return;
    }
    if (!FileExists(path)) {
        WarnMissing(desktop_, name);
        return;
    }
    CurrentPath = path;
    backupTaken_ = false;
    Label4->setText(name);
    Label4->setToolTip(QDir::toNativeSeparators(path));
    Label4->adjustSize();
    ClearView();
    M_Ref->setEnabled(true);
    // A file that cannot be read ends the command without a message; its name stays shown and
    // refresh can try again. The empty image holds no edits, so there is nothing to save.
    M_Files_Save->setEnabled(false);
    try {
        image_.LoadImage(NativePath(path));
    } catch (const savedata::FileError &) {
        return;
    }
    ListPlayers();
    if (List1->count() > 0)
        SelectAndShow(0);
    M_Files_Save->setEnabled(false);
}

void Form1::M_Ref_Click()
{
    if (CurrentPath.isEmpty())
        return;
    // Read the file before anything is cleared: a refresh that cannot read keeps the window, its
    // image and its unsaved edits as they are.
    if (!FileExists(CurrentPath)) {
        WarnMissing(desktop_, Label4->text());
        return;
    }
    savedata::SaveImage fresh;
    try {
        fresh.LoadImage(NativePath(CurrentPath));
    } catch (const savedata::FileError &error) {
        ReportFileError(Label4->text(), texts::kReadFailed, error);
        return;
    }
    const int row = std::max(List1->currentRow(), 0);
    ClearView();
    image_.Swap(fresh);
    backupTaken_ = false;
    ListPlayers();
    if (row < List1->count())
        SelectAndShow(row);
    M_Files_Save->setEnabled(false);
}

void Form1::M_Files_Save_Click()
{
    if (CurrentPath.isEmpty())
        return;
    if (!FileExists(CurrentPath)) {
        WarnMissing(desktop_, Label4->text());
        return;
    }
    if (!desktop_.ask(QString::fromUtf8(texts::kConfirmSave), QString::fromUtf8(texts::kTitleChoose)))
        return;
    const std::string path = NativePath(CurrentPath);
    // The file as it was before the first save since loading goes to "<name>.bak" beside it; if
    // that copy cannot be made, nothing is written.
    if (!backupTaken_) {
        try {
            savedata::CopyFile(path, path + ".bak");
        } catch (const savedata::FileError &error) {
            ReportFileError(Label4->text(), texts::kBackupFailed, error);
            return;
        }
        backupTaken_ = true;
    }
    try {
        image_.StoreImage(path);
    } catch (const savedata::FileError &error) {
        ReportFileError(Label4->text(), texts::kSaveFailed, error);
        return;
    }
    M_Files_Save->setEnabled(false);
}

void Form1::ClearView()
{
    List1->clear();
    List2->clear();
    // Each field's change handling runs; with no player listed it only turns the text into "0".
    T1->setText(QString());
    T2->setText(QString());
    T3->setText(QString());
    image_.Erase();
}

void Form1::ListPlayers()
{
    using namespace savedata::layout;
    if (!image_.Contains(kPlayerCount))
        return;
    const int count = image_.ReadByte(kPlayerCount);
    if (count < kMinPlayers || count > kMaxPlayers)
        return;
    for (int r = 0; r < count; ++r)
        List1->addItem(QString::number(r + 1) + QString::fromUtf8(texts::kPlayerRowSuffix));
}

void Form1::SelectAndShow(int row)
{
    {
        const QSignalBlocker quiet(List1);
        List1->setCurrentRow(row);
    }
    List1_Click();
}
