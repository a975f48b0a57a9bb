// The file commands of the window: open, refresh and save.
#include <new>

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
#include "platform.h"
#include "restore_changes.h"
#include "shown_text.h"
#include "texts.h"
#include "virtual_store.h"

namespace {

QString Text(const char *text)
{
    return QString::fromUtf8(text);
}

// The missing-file message of open, refresh and save.
void WarnMissing(Desktop &desktop, const QString &name)
{
    desktop.warn(Text(texts::kMissing).arg(name), Text(texts::kTitleError));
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

// Why a read or a save failed, in words. A folder that needs administrator rights is named as a
// protected one when `file` lies in one: the game may then be using its copy elsewhere.
QString Why(const savedata::Failure &failure, const savedata::NativePath *file = nullptr)
{
    using savedata::Cause;
    switch (failure.cause()) {
    case Cause::kAccess:
        return Text(texts::kReasonAccess);
    case Cause::kNoSpace:
        return Text(texts::kReasonNoSpace);
    case Cause::kTooBig:
        return Text(texts::kReasonTooBig);
    case Cause::kReadOnly:
        return Text(texts::kReasonReadOnly);
    case Cause::kIsFolder:
        return Text(texts::kReasonIsFolder);
    case Cause::kMissing:
        return Text(texts::kReasonMissing);
    case Cause::kBusy:
        return Text(texts::kReasonBusy);
    case Cause::kSharing:
        return Text(texts::kReasonSharing);
    case Cause::kExists:
        return Text(texts::kReasonExists);
    case Cause::kNameTooLong:
        return Text(texts::kReasonNameTooLong);
    case Cause::kNotYours:
        return Text(texts::kReasonNotYours);
    case Cause::kNotAFolder:
    case Cause::kHistoryBlocked:
        return Text(texts::kReasonNotAFolder);
    case Cause::kAdminOnly:
        return Text(file && savedata::InProtectedFolder(*file) ? texts::kReasonAdminOnlyProtected
                                                               : texts::kReasonAdminOnly);
    case Cause::kTooLarge:
        return Text(texts::kReasonTooLarge)
            .arg(QString::number(failure.size()), QString::number(savedata::kMaxImageSize));
    case Cause::kChanged:
        return Text(texts::kReasonChangedNow);
    case Cause::kRecordNotOurs:
        return Text(texts::kReasonRecordNotOurs);
    case Cause::kKeptCopy:
        return Text(texts::kReasonKeptCopy);
    case Cause::kReserved:
    case Cause::kHistoryLocked:
    case Cause::kOther:
        break;
    }
    return Text(texts::kReasonOther);
}

} // namespace

bool Form1::FileExists(const QString &path) const
{
    // An ordinary file that the system shows: not a folder, not a device, and not hidden (a
    // dot-name on POSIX, the hidden or system attribute on Windows, whatever the name). Asked of
    // the file layer, which finds a name as the file system does (also one that ignores letter
    // case) and reaches a path of any length.
    const std::optional<savedata::NativePath> native = NativePathOf(path);
    if (!native)
        return false;
    try {
        return savedata::Files().IsShownFile(*native);
    } catch (const savedata::FileError &) {
        // Not known to be missing: the command goes on, and its own reading of the file says
        // what is wrong with it.
        return true;
    }
}

void Form1::ReportFileError(const QString &name, const char *what, const QString &why)
{
    desktop_.warn(Text(what).arg(name, why), Text(texts::kTitleError));
}

void Form1::M_Files_Open_Click()
{
    // With a file open the dialog starts in its folder; with none, where it starts by itself.
    const QString folder = file_ ? QFileInfo(CurrentPath()).absolutePath() : QString();
    const std::optional<QString> chosen =
        desktop_.chooseFile(QString::fromUtf8(texts::kOpenTitle), QString::fromUtf8(texts::kOpenFilterName),
                            QString::fromUtf8(texts::kOpenFilterPattern), folder);
    if (chosen)
        OpenPath(*chosen);
}

std::optional<QString> Form1::TakenPath(const QString &chosen) const
{
    // A name that exists as given is taken exactly as given, trailing space and all; spaces
    // around it are only dropped from a name that does not exist as typed.
    QString path = !chosen.isEmpty() && FileExists(chosen) ? chosen : TrimSpaces(chosen);
    // Windows itself drops the spaces at the end of a name: the file is known by the name it has.
    while (savedata::DropsTrailingSpaces() && path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void Form1::OpenPath(const QString &chosen)
{
    const std::optional<QString> path = TakenPath(chosen);
    if (!path)
        return;
    QString name = QFileInfo(*path).fileName();
    std::optional<savedata::NativePath> native = NativePathOf(*path);
    // By the name typed first (as the system takes names), whether or not such a file exists; by
    // what the path leads to (links, hard links, other spellings) once the file is opened.
    if (native ? savedata::HasReservedName(*native) : name == QString::fromUtf8(savedata::kReservedName)) {
        WarnReserved();
        return;
    }
    if (!native) {
        desktop_.warn(Text(texts::kNameNotExact).arg(name), Text(texts::kTitleError));
        return;
    }
    // The game may read and write its own copy of the file elsewhere (Windows's VirtualStore):
    // asked before anything is read, also when the file chosen is not there.
    QString target = *path;
    bool declined = false;
    if (const std::optional<savedata::NativePath> copy = savedata::GameCopyOf(*native)) {
        if (AskAboutGameCopy(*path, *copy, texts::kGameCopyOpen)) {
            native = copy;
            target = PathString(*copy);
            name = QFileInfo(target).fileName();
        } else {
            declined = true;
        }
    }
    if (!FileExists(target)) {
        WarnMissing(desktop_, name);
        return;
    }
    // The file is read before anything changes: one that cannot be read, is too large to be a
    // save, or has no memory for it, is refused, and the file already open stays open with its
    // edits.
    savedata::SaveImage fresh;
    std::optional<savedata::SaveFile> file = LoadFile(*native, name, fresh, /*opening=*/true);
    if (!file || OfferedRestore(*native, name, fresh))
        return;
    gameCopyDeclined_ = declined;
    Show(std::move(*file), fresh);
    M_Files_Save->setEnabled(false);
}

bool Form1::OfferedRestore(const savedata::NativePath &copy, const QString &name, savedata::SaveImage &content)
{
    // A copy from a save's history may be put back over its save; a save that is the reserved
    // file is refused before anything is asked.
    const std::optional<savedata::NativePath> save = savedata::History::SaveOf(copy);
    if (!save)
        return false;
    const QString saveName = PathString(save->filename());
    std::optional<savedata::SaveFile> restored;
    QString unreadable;
    // The question says what the copy would change against the save as it is now, read here.
    savedata::SaveImage now;
    try {
        restored = savedata::SaveFile::ForRestore(*save, copy, now);
    } catch (const savedata::Failure &failure) {
        if (failure.cause() == savedata::Cause::kReserved) {
            WarnReserved();
            return true;
        }
        unreadable = Why(failure);
    } catch (const std::bad_alloc &) {
        unreadable = QString::fromUtf8(texts::kReasonNoMemory);
    }
    const QString changes = !restored            ? Text(texts::kRestoreSaveUnreadable).arg(saveName, unreadable)
                            : restored->Absent() ? Text(texts::kRestoreSaveMissing).arg(saveName)
                                                 : RestoreChanges(savedata::Compare(now, content));
    now.Erase();
    if (!desktop_.ask(QString::fromUtf8(texts::kRestoreQuestion).arg(name, saveName) + QStringLiteral("\n\n") + changes,
                      QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kNo))
        return false; // the copy itself is opened, to look at
    if (!restored) {
        ReportFileError(saveName, texts::kReadFailed, unreadable);
        return true;
    }
    gameCopyDeclined_ = false;
    Show(std::move(*restored), content);
    M_Files_Save->setEnabled(true);
    return true;
}

QString Form1::CurrentPath() const
{
    return file_ ? PathString(file_->Path()) : QString();
}

QString Form1::FileName() const
{
    return QFileInfo(CurrentPath()).fileName();
}

void Form1::Show(savedata::SaveFile file, savedata::SaveImage &image)
{
    file_ = std::move(file);
    Label4->setText(FileName());
    Label4->setToolTip(QDir::toNativeSeparators(CurrentPath()));
    Label4->adjustSize();
    ClearView();
    M_Ref->setEnabled(true);
    image_.Swap(image);
    ListPlayers();
    if (List1->count() > 0)
        SelectAndShow(0);
}

std::optional<savedata::SaveFile> Form1::LoadFile(const savedata::NativePath &path, const QString &name,
                                                  savedata::SaveImage &into, bool opening)
{
    try {
        return savedata::SaveFile::Open(path, into);
    } catch (const savedata::Failure &failure) {
        // A file that is gone by now gets the missing-file message of open; refresh says why.
        if (failure.cause() == savedata::Cause::kReserved)
            WarnReserved();
        else if (opening && failure.cause() == savedata::Cause::kMissing)
            WarnMissing(desktop_, name);
        else
            ReportFileError(name, texts::kReadFailed, Why(failure));
    } catch (const std::bad_alloc &) {
        ReportFileError(name, texts::kReadFailed, QString::fromUtf8(texts::kReasonNoMemory));
    }
    return std::nullopt;
}

void Form1::WarnKeptCopy()
{
    desktop_.warn(Text(texts::kKeptCopyNotSaved).arg(FileName(), PathString(savedata::HistoryFolderName())),
                  Text(texts::kTitleError));
}

void Form1::WarnReserved()
{
    desktop_.warn(QString::fromUtf8(texts::kReservedRefused), QString::fromUtf8(texts::kTitleError));
}

bool Form1::AskAboutGameCopy(const QString &chosen, const savedata::NativePath &copy, const char *question)
{
    return desktop_.ask(QString::fromUtf8(question).arg(QDir::toNativeSeparators(chosen),
                                                        QDir::toNativeSeparators(PathString(copy))),
                        QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kYes);
}

bool Form1::OpenedGameCopy(const char *question)
{
    // The game may have saved into its copy since the file was opened; once the player has kept
    // to the file chosen, that file's copy is not asked about again.
    if (gameCopyDeclined_)
        return false;
    const std::optional<savedata::NativePath> copy = savedata::GameCopyOf(file_->Path());
    if (!copy)
        return false;
    if (AskAboutGameCopy(CurrentPath(), *copy, question)) {
        OpenPath(PathString(*copy));
        return true;
    }
    gameCopyDeclined_ = true;
    return false;
}

void Form1::M_Ref_Click()
{
    if (!file_)
        return;
    if (OpenedGameCopy(texts::kGameCopyOpen))
        return;
    // Read the file before anything is cleared: a refresh that cannot read keeps the window, its
    // image and its unsaved edits as they are.
    if (!FileExists(CurrentPath())) {
        WarnMissing(desktop_, FileName());
        return;
    }
    savedata::SaveImage fresh;
    std::optional<savedata::SaveFile> file = LoadFile(file_->Path(), FileName(), fresh, /*opening=*/false);
    if (!file)
        return;
    const int row = std::max(List1->currentRow(), 0);
    ClearView();
    image_.Swap(fresh);
    file_ = std::move(file);
    ListPlayers();
    if (row < List1->count())
        SelectAndShow(row);
    M_Files_Save->setEnabled(false);
}

void Form1::M_Files_Save_Click()
{
    if (!file_)
        return;
    // A kept copy stays as it was kept: nothing is written, and the player is told how to put it
    // back or keep an edited version.
    if (savedata::History::InHistoryFolder(file_->Path())) {
        WarnKeptCopy();
        return;
    }
    // A save the game would never read: the player may open the game's copy instead.
    if (OpenedGameCopy(texts::kGameCopySave))
        return;
    // A save that is being put back from its history after it was removed is made again.
    if (!file_->Absent() && !FileExists(CurrentPath())) {
        WarnMissing(desktop_, FileName());
        return;
    }
    if (!desktop_.ask(QString::fromUtf8(texts::kConfirmSave), QString::fromUtf8(texts::kTitleChoose)))
        return;
    const QString name = FileName();
    savedata::PathNow now;
    try {
        now = file_->Inspect();
    } catch (const savedata::Failure &failure) {
        ReportSaveError(failure);
        return;
    } catch (const std::bad_alloc &) {
        ReportFileError(name, texts::kSaveFailed, QString::fromUtf8(texts::kReasonNoMemory));
        return;
    }
    if (now.change != savedata::Change::kNone && !AskToReplace(now.change))
        return;
    try {
        file_->Store(image_, now);
    } catch (const savedata::Failure &failure) {
        ReportSaveError(failure);
        return;
    } catch (const std::bad_alloc &) {
        // The save allocates only before its first write (the history's copy, the image's
        // pieces); once the file is written, a failure to read it back is not reported.
        ReportFileError(name, texts::kSaveFailed, QString::fromUtf8(texts::kReasonNoMemory));
        return;
    }
    M_Files_Save->setEnabled(false);
}

bool Form1::AskToReplace(savedata::Change change)
{
    const QString name = FileName();
    const QString history = PathString(savedata::HistoryFolderName());
    const QString text = Text(change == savedata::Change::kReplaced ? texts::kReplacedOutside : texts::kChangedOutside)
                             .arg(name, history);
    return desktop_.ask(text, QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kNo);
}

// The message of a failed save, from what went wrong and the step it went wrong at: the reserved
// file and a kept copy are refused whatever the step; the history's failures say that nothing
// was saved, a write that had begun names the copy to restore from, and another file at the path
// that cannot be read is told as a replaced save.
void Form1::ReportSaveError(const savedata::Failure &failure)
{
    using savedata::Cause;
    using savedata::Step;
    const QString name = FileName();
    const QString history = PathString(savedata::HistoryFolderName());
    const savedata::NativePath &file = file_->Path();
    if (failure.cause() == Cause::kReserved) {
        WarnReserved();
        return;
    }
    if (failure.cause() == Cause::kKeptCopy) {
        WarnKeptCopy();
        return;
    }
    switch (failure.step()) {
    case Step::kReadReplacement:
        ReportFileError(name, texts::kReplacedUnreadable, Why(failure));
        return;
    case Step::kHistory:
        if (failure.cause() == Cause::kRecordNotOurs)
            desktop_.warn(Text(texts::kHistoryRecordForeign).arg(name, history, PathString(failure.name())),
                          Text(texts::kTitleError));
        else if (failure.cause() == Cause::kHistoryLocked)
            desktop_.warn(Text(texts::kHistoryLocked).arg(name, history), Text(texts::kTitleError));
        else
            desktop_.warn(Text(texts::kHistoryFailed).arg(name, history, Why(failure, &file)),
                          Text(texts::kTitleError));
        return;
    case Step::kWriteTouched:
        desktop_.warn(
            Text(texts::kSaveIncomplete).arg(name, history, PathString(file_->LastCopy()), Why(failure, &file)),
            Text(texts::kTitleError));
        return;
    case Step::kRead:
    case Step::kLook:
    case Step::kStart:
    case Step::kWriteBefore:
    case Step::kReplace:
        break;
    }
    ReportFileError(name, texts::kSaveFailed, Why(failure, &file));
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
