#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "players.h"
#include "save_file.h"
#include "save_image.h"

class Desktop;

/// What the window shows after a command of the file session.
enum class Shown {
    kAsBefore, ///< what it showed: nothing was opened, read or written (cancelled, refused or failed)
    kOpened,   ///< a file opened: its name, its players, and the first of them
    kReread,   ///< the open file read again: its players, and the player shown before
    kSaved,    ///< the edits written: nothing is left unsaved
};

/// The save file the editor has open and what happens to it, without a widget: the image, the
/// file held, the player's answer about the game's copy and whether there are unsaved edits. The
/// open, refresh and save commands, and the restore that opening a copy from a history offers,
/// decide which question comes when and which message fits a failure; they talk to the player
/// only through the Desktop and tell the window what to show. A command that is refused or fails
/// leaves the file, the image and the edits as they were.
class FileSession {
public:
    explicit FileSession(Desktop &desktop) : desktop_(desktop) {}
    FileSession(const FileSession &) = delete;
    FileSession &operator=(const FileSession &) = delete;

    /// The open command: the file-open dialog, starting in the open file's folder (with none,
    /// where the dialog starts by itself), then Open of the name chosen.
    Shown ChooseAndOpen();
    /// Opens `chosen`, a path chosen in the dialog or dropped on the window: trimmed as a typed
    /// name, refused when it is the reserved file or missing, the game's copy offered first, read
    /// before anything changes; a copy from a save's history offers to restore the save from it.
    Shown Open(const QString &chosen);
    /// Reads the open file again, its edits dropped; the game's copy is offered first.
    Shown Refresh();
    /// Writes the edits to the open file after the player confirms: a kept copy is never
    /// written, the game's copy is offered first, a file changed outside is asked about.
    Shown Save();

    /// Writes into the image through `write`, which is given the players and throws OutOfImage,
    /// writing nothing, past the file's end. True when it wrote: there are unsaved edits.
    template <typename Write> bool Edit(Write &&write);

    bool IsOpen() const { return file_.has_value(); }
    /// The image holds edits that are not in the file.
    bool HasEdits() const { return edits_; }
    /// The open file's path as the window gives paths (empty while none is open): the held file's own.
    QString Path() const;
    /// The open file's bare name.
    QString Name() const;
    const quorvel::SaveImage &Image() const { return image_; }
    /// The players as the image holds them, whatever it holds now.
    const quorvel::Players &Players() const { return players_; }

private:
    /// A file at `path`, as the window gives paths, that may be opened as a save (ShownFileAt).
    bool FileExists(const QString &path) const;
    /// The path chosen as the open command takes it (spaces around a name that does not exist as
    /// typed dropped); nothing for an empty one.
    std::optional<QString> TakenPath(const QString &chosen) const;
    /// Makes `file`, read into `image`, the open file; `edits` when the image is not the file's.
    Shown Adopt(quorvel::SaveFile file, quorvel::SaveImage &image, bool edits);
    /// Reads the file for open or refresh; nothing, after the message that says why, when the
    /// file is refused or cannot be read.
    std::optional<quorvel::SaveFile> LoadFile(const quorvel::NativePath &path, const QString &name,
                                               quorvel::SaveImage &into, bool opening);
    /// When `copy`, just read into `content`, is a copy from a save's history: asks whether to put
    /// it back over its save and does so on Yes, the save opened with the copy's content as its
    /// edits. Nothing when the copy itself is to be opened.
    std::optional<Shown> Restore(const quorvel::NativePath &copy, const QString &name, quorvel::SaveImage &content);
    /// The question about the game's own copy of `chosen` (`question` with both full paths):
    /// true for Yes, open the copy.
    bool AskAboutGameCopy(const QString &chosen, const quorvel::NativePath &copy, const char *question);
    /// Refresh and save: when the game now keeps a copy of the open file elsewhere and the player
    /// has not kept to the file chosen, asks `question`; the copy's open once Yes was answered.
    std::optional<Shown> OpenedGameCopy(const char *question);
    /// The question about a file that changed, or was replaced, outside the editor: true for Yes.
    bool AskToReplace(quorvel::Change change);
    /// Warns with `what`, a sentence whose %1 is the file's name and %2 the reason.
    void ReportFileError(const QString &name, const char *what, const QString &why);
    void ReportSaveError(const quorvel::Failure &failure);
    void WarnMissing(const QString &name);
    void WarnReserved();
    /// 保存 on a kept copy: nothing is written.
    void WarnKeptCopy();

    Desktop &desktop_;
    quorvel::SaveImage image_;
    quorvel::Players players_{image_};
    /// The open file as the editor last read or wrote it, with its path; nothing while no file is
    /// open.
    std::optional<quorvel::SaveFile> file_;
    /// The player chose to keep to the open file although the game reads its copy elsewhere.
    bool gameCopyDeclined_ = false;
    bool edits_ = false;
};

template <typename Write> bool FileSession::Edit(Write &&write)
{
    try {
        write(players_);
    } catch (const quorvel::OutOfImage &) {
        return false; // the file ends before what is written: nothing is
    }
    edits_ = true;
    return true;
}
