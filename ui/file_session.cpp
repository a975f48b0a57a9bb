// The file session: open, refresh, save and restore, and what the player is told of them.
#include "file_session.h"

#include <new>

#include <QDir>
#include <QFileInfo>

#include "desktop.h"
#include "image_file.h"
#include "platform.h"
#include "reason_text.h"
#include "restore_changes.h"
#include "texts.h"
#include "virtual_store.h"

namespace {

QString Text(const char *text)
{
    return QString::fromUtf8(text);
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

} // namespace

bool FileSession::FileExists(const QString &path) const
{
    // A file not known to be missing lets the command go on, and its own reading of the file says
    // what is wrong with it.
    const std::optional<quorvel::NativePath> native = NativePathOf(path);
    return native && quorvel::ShownFileAt(*native);
}

void FileSession::ReportFileError(const QString &name, const char *what, const QString &why)
{
    desktop_.warn(Text(what).arg(name, why), Text(texts::kTitleError));
}

void FileSession::WarnMissing(const QString &name)
{
    desktop_.warn(Text(texts::kMissing).arg(name), Text(texts::kTitleError));
}

Shown FileSession::ChooseAndOpen()
{
    // With a file open the dialog starts in its folder; with none, where it starts by itself.
    const QString folder = file_ ? QFileInfo(Path()).absolutePath() : QString();
    const std::optional<QString> chosen =
        desktop_.chooseFile(QString::fromUtf8(texts::kOpenTitle), QString::fromUtf8(texts::kOpenFilterName),
                            QString::fromUtf8(texts::kOpenFilterPattern), folder);
    return chosen ? Open(*chosen) : Shown::kAsBefore;
}

std::optional<QString> FileSession::TakenPath(const QString &chosen) const
{
    // A name that exists as given is taken exactly as given, trailing space and all; spaces
    // around it are only dropped from a name that does not exist as typed.
    QString path = !chosen.isEmpty() && FileExists(chosen) ? chosen : TrimSpaces(chosen);
    // Windows itself drops the spaces at the end of a name: the file is known by the name it has.
    while (quorvel::DropsTrailingSpaces() && path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

Shown FileSession::Open(const QString &chosen)
{
    const std::optional<QString> path = TakenPath(chosen);
    if (!path)
        return Shown::kAsBefore;
    QString name = QFileInfo(*path).fileName();
    std::optional<quorvel::NativePath> native = NativePathOf(*path);
    // By the name typed first (as the system takes names), whether or not such a file exists; by
    // what the path leads to (links, hard links, other spellings) once the file is opened.
    if (native ? quorvel::HasReservedName(*native) : name == QString::fromUtf8(quorvel::kReservedName)) {
        WarnReserved();
        return Shown::kAsBefore;
    }
    if (!native) {
        desktop_.warn(Text(texts::kNameNotExact).arg(name), Text(texts::kTitleError));
        return Shown::kAsBefore;
    }
    // The game may read and write its own copy of the file elsewhere (Windows's VirtualStore):
    // asked before anything is read, also when the file chosen is not there.
    QString target = *path;
    bool declined = false;
    if (const std::optional<quorvel::NativePath> copy = quorvel::GameCopyOf(*native)) {
        if (AskAboutGameCopy(*path, *copy, texts::kGameCopyOpen)) {
            native = copy;
            target = PathString(*copy);
            name = QFileInfo(target).fileName();
        } else {
            declined = true;
        }
    }
    if (!FileExists(target)) {
        WarnMissing(name);
        return Shown::kAsBefore;
    }
    // The file is read before anything changes: one that cannot be read, is too large to be a
    // save, or has no memory for it, is refused, and the file already open stays open with its
    // edits.
    quorvel::SaveImage fresh;
    std::optional<quorvel::SaveFile> file = LoadFile(*native, name, fresh, /*opening=*/true);
    if (!file)
        return Shown::kAsBefore;
    if (const std::optional<Shown> restored = Restore(*native, name, fresh))
        return *restored;
    gameCopyDeclined_ = declined;
    return Adopt(std::move(*file), fresh, /*edits=*/false);
}

std::optional<Shown> FileSession::Restore(const quorvel::NativePath &copy, const QString &name,
                                          quorvel::SaveImage &content)
{
    // A copy from a save's history may be put back over its save; a save that is the reserved
    // file is refused before anything is asked.
    const std::optional<quorvel::NativePath> save = quorvel::History::SaveOf(copy);
    if (!save)
        return std::nullopt;
    const QString saveName = PathString(save->filename());
    std::optional<quorvel::SaveFile> restored;
    QString unreadable;
    // The question says what the copy would change against the save as it is now, read here.
    quorvel::SaveImage now;
    try {
        restored = quorvel::SaveFile::ForRestore(*save, copy, now);
    } catch (const quorvel::Failure &failure) {
        if (failure.cause() == quorvel::Cause::kReserved) {
            WarnReserved();
            return Shown::kAsBefore;
        }
        unreadable = Why(failure);
    } catch (const std::bad_alloc &) {
        unreadable = QString::fromUtf8(texts::kReasonNoMemory);
    }
    const QString changes = !restored            ? Text(texts::kRestoreSaveUnreadable).arg(saveName, unreadable)
                            : restored->Absent() ? Text(texts::kRestoreSaveMissing).arg(saveName)
                                                 : RestoreChanges(quorvel::Compare(now, content));
    now.Erase();
    if (!desktop_.ask(QString::fromUtf8(texts::kRestoreQuestion).arg(name, saveName) + QStringLiteral("\n\n") + changes,
                      QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kNo))
        return std::nullopt; // the copy itself is opened, to look at
    if (!restored) {
        ReportFileError(saveName, texts::kReadFailed, unreadable);
        return Shown::kAsBefore;
    }
    gameCopyDeclined_ = false;
    return Adopt(std::move(*restored), content, /*edits=*/true);
}

QString FileSession::Path() const
{
    return file_ ? PathString(file_->Path()) : QString();
}

QString FileSession::Name() const
{
    return QFileInfo(Path()).fileName();
}

Shown FileSession::Adopt(quorvel::SaveFile file, quorvel::SaveImage &image, bool edits)
{
    file_ = std::move(file);
    image_.Swap(image);
    image.Erase(); // what was open before
    edits_ = edits;
    return Shown::kOpened;
}

std::optional<quorvel::SaveFile> FileSession::LoadFile(const quorvel::NativePath &path, const QString &name,
                                                        quorvel::SaveImage &into, bool opening)
{
    try {
        return quorvel::SaveFile::Open(path, into);
    } catch (const quorvel::Failure &failure) {
        // A file that is gone by now gets the missing-file message of open; refresh says why.
        if (failure.cause() == quorvel::Cause::kReserved)
            WarnReserved();
        else if (opening && failure.cause() == quorvel::Cause::kMissing)
            WarnMissing(name);
        else
            ReportFileError(name, texts::kReadFailed, Why(failure));
    } catch (const std::bad_alloc &) {
        ReportFileError(name, texts::kReadFailed, QString::fromUtf8(texts::kReasonNoMemory));
    }
    return std::nullopt;
}

void FileSession::WarnKeptCopy()
{
    desktop_.warn(Text(texts::kKeptCopyNotSaved).arg(Name(), PathString(quorvel::HistoryFolderName())),
                  Text(texts::kTitleError));
}

void FileSession::WarnReserved()
{
    desktop_.warn(QString::fromUtf8(texts::kReservedRefused), QString::fromUtf8(texts::kTitleError));
}

bool FileSession::AskAboutGameCopy(const QString &chosen, const quorvel::NativePath &copy, const char *question)
{
    return desktop_.ask(
        QString::fromUtf8(question).arg(QDir::toNativeSeparators(chosen), QDir::toNativeSeparators(PathString(copy))),
        QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kYes);
}

std::optional<Shown> FileSession::OpenedGameCopy(const char *question)
{
    // The game may have saved into its copy since the file was opened; once the player has kept
    // to the file chosen, that file's copy is not asked about again.
    if (gameCopyDeclined_)
        return std::nullopt;
    const std::optional<quorvel::NativePath> copy = quorvel::GameCopyOf(file_->Path());
    if (!copy)
        return std::nullopt;
    if (AskAboutGameCopy(Path(), *copy, question))
        return Open(PathString(*copy));
    gameCopyDeclined_ = true;
    return std::nullopt;
}

Shown FileSession::Refresh()
{
    if (!file_)
        return Shown::kAsBefore;
    if (const std::optional<Shown> copy = OpenedGameCopy(texts::kGameCopyOpen))
        return *copy;
    // Read the file before anything is dropped: a refresh that cannot read keeps the image and
    // its unsaved edits as they are.
    if (!FileExists(Path())) {
        WarnMissing(Name());
        return Shown::kAsBefore;
    }
    quorvel::SaveImage fresh;
    std::optional<quorvel::SaveFile> file = LoadFile(file_->Path(), Name(), fresh, /*opening=*/false);
    if (!file)
        return Shown::kAsBefore;
    Adopt(std::move(*file), fresh, /*edits=*/false);
    return Shown::kReread;
}

Shown FileSession::Save()
{
    if (!file_)
        return Shown::kAsBefore;
    // A kept copy stays as it was kept: nothing is written, and the player is told how to put it
    // back or keep an edited version.
    if (quorvel::History::InHistoryFolder(file_->Path())) {
        WarnKeptCopy();
        return Shown::kAsBefore;
    }
    // A save the game would never read: the player may open the game's copy instead.
    if (const std::optional<Shown> copy = OpenedGameCopy(texts::kGameCopySave))
        return *copy;
    // A save that is being put back from its history after it was removed is made again.
    if (!file_->Absent() && !FileExists(Path())) {
        WarnMissing(Name());
        return Shown::kAsBefore;
    }
    if (!desktop_.ask(QString::fromUtf8(texts::kConfirmSave), QString::fromUtf8(texts::kTitleChoose)))
        return Shown::kAsBefore;
    const QString name = Name();
    quorvel::PathNow now;
    try {
        now = file_->Inspect();
    } catch (const quorvel::Failure &failure) {
        ReportSaveError(failure);
        return Shown::kAsBefore;
    } catch (const std::bad_alloc &) {
        ReportFileError(name, texts::kSaveFailed, QString::fromUtf8(texts::kReasonNoMemory));
        return Shown::kAsBefore;
    }
    if (now.change != quorvel::Change::kNone && !AskToReplace(now.change))
        return Shown::kAsBefore;
    try {
        file_->Store(image_, now);
    } catch (const quorvel::Failure &failure) {
        ReportSaveError(failure);
        return Shown::kAsBefore;
    } catch (const std::bad_alloc &) {
        // The save allocates only before its first write (the history's copy, the image's
        // pieces); once the file is written, a failure to read it back is not reported.
        ReportFileError(name, texts::kSaveFailed, QString::fromUtf8(texts::kReasonNoMemory));
        return Shown::kAsBefore;
    }
    edits_ = false;
    return Shown::kSaved;
}

bool FileSession::AskToReplace(quorvel::Change change)
{
    const QString name = Name();
    const QString history = PathString(quorvel::HistoryFolderName());
    const QString text = Text(change == quorvel::Change::kReplaced ? texts::kReplacedOutside : texts::kChangedOutside)
                             .arg(name, history);
    return desktop_.ask(text, QString::fromUtf8(texts::kTitleChoose), Desktop::Default::kNo);
}

// The message of a failed save, from what went wrong and the step it went wrong at: the reserved
// file and a kept copy are refused whatever the step; the history's failures say that nothing
// was saved, a write that had begun names the copy to restore from, and another file at the path
// that cannot be read is told as a replaced save.
void FileSession::ReportSaveError(const quorvel::Failure &failure)
{
    using quorvel::Cause;
    using quorvel::Step;
    const QString name = Name();
    const QString history = PathString(quorvel::HistoryFolderName());
    const quorvel::NativePath &file = file_->Path();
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
