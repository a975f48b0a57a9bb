#include "save_file.h"

#include <new>

#include "file_steps.h"
#include "platform.h"

namespace savedata {

namespace {

NativePath Beside(const NativePath &path, const char *suffix)
{
    NativePath out = path;
    out += suffix;
    return out;
}

// The folder of a path as the folder calls take it: "." for a bare name.
NativePath FolderOf(const NativePath &path)
{
    const NativePath folder = path.parent_path();
    return folder.empty() ? NativePath(".") : folder;
}

} // namespace

bool HasReservedName(const NativePath &path)
{
    // The game takes a name as the file system does: on Windows whatever its letter case and its
    // trailing dots and spaces, and "name::$DATA" for the file itself.
    return HasName(path, NativePath(kReservedName));
}

namespace {

Failure Reserved(const NativePath &path, Step step)
{
    return Failure(Cause::kReserved, step, "the reserved save file: " + PathText(path));
}

// Another file at the path that cannot be read (a link to a file of someone else's, say) is told
// as a replaced save, not as the bare failure of the read; by the reason its file call gave (a
// size beyond a save's is no such reason, and is told as an input or output error).
Failure Unreadable(const Failure &read)
{
    return Failure(read.cause() == Cause::kTooLarge ? Cause::kOther : read.cause(), Step::kReadReplacement,
                   std::string("replaced by a file that cannot be read: ") + read.what(), read.nativeCode());
}

} // namespace

SaveFile SaveFile::Open(const NativePath &path, SaveImage &image)
{
    SaveFile file(path);
    const Snapshot snapshot =
        ReadImageFile(path, image, [&file](FileSystem::Handle handle, const FileInfo &info) { file.Refuse(handle, info); });
    file.identity_ = snapshot.info;
    file.known_ = snapshot;
    return file;
}

SaveFile SaveFile::ForRestore(const NativePath &path, const NativePath &copy)
{
    try {
        if (HasReservedName(path))
            throw Reserved(path, Step::kRead);
        if (Files().StatPath(path)) {
            SaveImage scratch;
            SaveFile file = Open(path, scratch);
            file.restoring_ = true;
            return file;
        }
        SaveFile file(path);
        file.absent_ = true;
        file.restoring_ = true;
        // The save made again is as the player had it: its mode and, where the process may give
        // it, its owner; failing a record of them, the copy's mode made writable again.
        if (const std::optional<FileInfo> last = file.history_.LastSaveState()) {
            file.createLike_ = *last;
            file.createLikeKnown_ = true;
        } else if (const std::optional<FileInfo> kept = Files().StatPath(copy)) {
            file.createLike_ = *kept;
            file.createLike_.permissions |= 0200;
            file.createLike_.owner = ProcessUser();
            file.createLikeKnown_ = true;
        }
        return file;
    } catch (...) {
        RethrowAt(Step::kRead);
    }
}

void SaveFile::Refuse(FileSystem::Handle file, const FileInfo &info) const
{
    // By the name typed, by the name at the end of the links, and by identity: the file that
    // the folder's own record_10.sav leads to is that file whatever name reached it (a hard link,
    // or another spelling on a file system that ignores case).
    if (HasReservedName(path_))
        throw Reserved(path_, Step::kRead);
    FileSystem &files = Files();
    const NativePath final = files.FinalPath(file);
    if (HasReservedName(final))
        throw Reserved(path_, Step::kRead);
    const NativePath folders[] = {FolderOf(path_), FolderOf(final)};
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && SamePath(folders[1], folders[0]))
            break;
        const std::optional<FileInfo> reserved = files.StatPath(folders[k] / kReservedName);
        if (reserved && reserved->SameFile(info))
            throw Reserved(path_, Step::kRead);
    }
}

PathNow SaveFile::Inspect() const
{
    PathNow now;
    // A save that is to be created: anything at its path now is another file.
    if (absent_) {
        try {
            if (!Files().StatPath(path_))
                return now;
        } catch (...) {
            RethrowAt(Step::kLook);
        }
        now.change = Change::kReplaced;
    }
    try {
        now.snapshot =
            ReadSnapshot(path_, [this](FileSystem::Handle handle, const FileInfo &info) { Refuse(handle, info); });
    } catch (const Failure &read) {
        if (read.cause() != Cause::kReserved && LeadsToAnotherFile())
            throw Unreadable(read);
        throw read.At(Step::kLook);
    }
    if (absent_ || !now.snapshot.info.SameFile(identity_))
        now.change = Change::kReplaced;
    else if (!known_ || !(now.snapshot == *known_))
        now.change = Change::kChanged;
    return now;
}

void SaveFile::Store(const SaveImage &image, const PathNow &asked, Sync sync)
{
    FileSystem &files = Files();
    // The editor writes nothing in a history folder but its own copies and records.
    if (History::InHistoryFolder(path_))
        throw Failure(Cause::kKeptCopy, Step::kStart, "a file in a history folder: " + PathText(path_));
    // The save's folder is opened once for the whole save: the temporaries beside the save and
    // the history folder made in it are reached through what was opened, whatever is put in
    // place of its path meanwhile.
    std::optional<HeldFolder> folder;
    std::size_t limit = 0;
    try {
        folder.emplace(FolderOf(path_), /*noLink=*/false);
        limit = files.NameLimit(FolderOf(path_));
    } catch (...) {
        RethrowAt(Step::kStart);
    }
    try {
        if (asked.change != Change::kNone) {
            // The player looked at the file as it was when the question was asked; a change made
            // while the question was showing was not seen, so it is not written over.
            const Snapshot again =
                ReadSnapshot(path_, [this](FileSystem::Handle handle, const FileInfo &info) { Refuse(handle, info); });
            if (!(again == asked.snapshot))
                throw Failure(Cause::kChanged, Step::kLook, "changed while the player was asked: " + PathText(path_));
        }
        if (asked.change == Change::kReplaced)
            files.MayReplace(path_);
    } catch (...) {
        RethrowAt(Step::kLook);
    }
    // What a stop during an earlier save left is looked for before this save makes anything, so
    // that a file another program puts at such a name meanwhile is never taken for one.
    const std::vector<Leftover> leftovers = FindLeftovers(limit);
    const bool creating = absent_ && asked.change == Change::kNone;
    if (!creating) {
        lastCopy_ = history_.Keep(asked.snapshot, limit);
        // The player has taken the file as it is now, and the history holds it: a write that
        // fails before it begins does not ask about the same change again. Another file at the
        // path is asked about until it has been replaced: it is never written through.
        if (asked.change == Change::kChanged)
            known_ = asked.snapshot;
    }

    FileInfo written;
    if (asked.change == Change::kReplaced || creating) {
        // Never through what now stands at the path: a new file of the editor's takes its place,
        // with the mode and owner of the file read (a save made anew gets the folder's defaults).
        const FileInfo *like = !absent_ ? &identity_ : createLikeKnown_ ? &createLike_ : nullptr;
        written = WriteImageAsNewFile(image, path_, TemporaryStem(Beside(path_, ".new"), limit), like, sync);
    } else {
        try {
            written = WriteImageInPlace(image, path_, &asked.snapshot.info, sync,
                                       asked.change == Change::kChanged || restoring_ ? Tail::kCut : Tail::kKeep);
        } catch (const Failure &failure) {
            if (failure.step() == Step::kWriteTouched) {
                // What is on disk now is the editor's own half-written file, not another
                // program's: the next save must not ask about it as an outside change.
                try {
                    known_ = ReadSnapshot(path_);
                } catch (const Failure &) {
                    known_.reset();
                }
            }
            throw;
        }
    }
    identity_ = written;
    absent_ = false;
    restoring_ = false;
    try {
        known_ = SnapshotAfterWrite(image, path_, written);
    } catch (const Failure &) {
        // Saved, but the result could not be read back: the next save asks as for a changed file.
        known_.reset();
    } catch (const std::bad_alloc &) {
        known_.reset();
    }
    savedata::RemoveLeftovers(leftovers);
}

bool SaveFile::LeadsToAnotherFile() const
{
    std::optional<FileInfo> there;
    try {
        there = Files().StatPath(path_);
    } catch (const FileError &) {
    }
    return there && (absent_ || !there->SameFile(identity_));
}

std::vector<Leftover> SaveFile::FindLeftovers(std::size_t nameLimit) const
{
    // Temporaries of this save's own making that a stop during an earlier save left behind.
    return savedata::FindLeftovers(FolderOf(path_), {TemporaryStem(Beside(path_, ".new"), nameLimit).filename()});
}

} // namespace savedata
