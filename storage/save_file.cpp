#include "save_file.h"

#include <new>

#include "file_steps.h"
#include "platform.h"

namespace quorvel {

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
    const Snapshot snapshot = ReadImageFile(
        path, image, [&file](FileSystem::Handle handle, const FileInfo &info) { file.Refuse(handle, info); });
    file.identity_ = snapshot.info;
    file.known_ = snapshot;
    return file;
}

SaveFile SaveFile::ForRestore(const NativePath &path, const NativePath &copy, SaveImage &now)
{
    now.Erase();
    try {
        if (HasReservedName(path))
            throw Reserved(path, Step::kRead);
        if (Files().StatPath(path)) {
            SaveFile file = Open(path, now);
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

void SaveFile::Refuse(FileSystem::Handle file, const FileInfo &info, const HeldFolder *folder) const
{
    // By the name typed, by the name at the end of the links, and by identity: the file that
    // the folder's own record_10.sav leads to is that file whatever name reached it (a hard link,
    // or another spelling on a file system that ignores case). A system that cannot tell the name
    // at the end of the links (an empty FinalPath) is asked by the name typed and by identity.
    if (HasReservedName(path_))
        throw Reserved(path_, Step::kRead);
    FileSystem &files = Files();
    const NativePath final = files.FinalPath(file);
    if (HasReservedName(final))
        throw Reserved(path_, Step::kRead);
    const NativePath folders[] = {FolderOf(path_), FolderOf(final)};
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && (final.empty() || SamePath(folders[1], folders[0])))
            break;
        const std::optional<FileInfo> reserved =
            files.StatPath(k == 0 && folder ? folder->At(kReservedName) : Place(folders[k] / kReservedName));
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
    // By the order of a save (save_file.h). 1 and 2: the start.
    if (History::InHistoryFolder(path_))
        throw Failure(Cause::kKeptCopy, Step::kStart, "a file in a history folder: " + PathText(path_));
    std::optional<HeldFolder> held;
    const std::size_t limit = HoldFolder(held);
    const HeldFolder &folder = *held;
    // 3 and 4: the look again, and what an earlier save left.
    LookAgain(folder, asked);
    const std::vector<Leftover> leftovers = FindLeftovers(folder, limit);
    // 5: the history's copy; a save that creates its file has nothing to keep.
    const bool creating = absent_ && asked.change == Change::kNone;
    if (!creating)
        KeepInHistory(folder, asked, limit);
    // 6 to 8: the write, the file it wrote held, the leftovers gone.
    const FileInfo written = creating || asked.change == Change::kReplaced ? WriteNewFile(folder, image, limit, sync)
                                                                           : WriteInPlace(folder, image, asked, sync);
    HoldWritten(folder, image, written);
    quorvel::RemoveLeftovers(leftovers);
}

std::size_t SaveFile::HoldFolder(std::optional<HeldFolder> &folder) const
{
    try {
        folder.emplace(FolderOf(path_), /*noLink=*/false);
        return Files().NameLimit(folder->Itself());
    } catch (...) {
        RethrowAt(Step::kStart);
    }
}

Place SaveFile::In(const HeldFolder &folder) const
{
    return folder.At(path_.filename());
}

void SaveFile::LookAgain(const HeldFolder &folder, const PathNow &asked) const
{
    try {
        if (asked.change != Change::kNone) {
            const Snapshot again =
                ReadSnapshot(In(folder), [this, &folder](FileSystem::Handle handle, const FileInfo &info) {
                    Refuse(handle, info, &folder);
                });
            if (!(again == asked.snapshot))
                throw Failure(Cause::kChanged, Step::kLook, "changed while the player was asked: " + PathText(path_));
        }
        if (asked.change == Change::kReplaced)
            Files().MayReplace(In(folder));
    } catch (...) {
        RethrowAt(Step::kLook);
    }
}

std::vector<Leftover> SaveFile::FindLeftovers(const HeldFolder &folder, std::size_t nameLimit) const
{
    return quorvel::FindLeftovers(folder, {TemporaryStem(Beside(path_, ".new"), nameLimit).filename()});
}

void SaveFile::KeepInHistory(const HeldFolder &folder, const PathNow &asked, std::size_t nameLimit)
{
    lastCopy_ = history_.Keep(asked.snapshot, nameLimit, &folder);
    // The player has taken the file as it is now, and the history holds it: a write that fails
    // before it begins does not ask about the same change again. Another file at the path is
    // asked about until it has been replaced: it is never written through.
    if (asked.change == Change::kChanged)
        known_ = asked.snapshot;
}

FileInfo SaveFile::WriteNewFile(const HeldFolder &folder, const SaveImage &image, std::size_t nameLimit,
                                Sync sync) const
{
    // With the mode and owner of the file read; a save made anew gets those the history last saw,
    // or the folder's defaults.
    const FileInfo *like = !absent_ ? &identity_ : createLikeKnown_ ? &createLike_ : nullptr;
    return WriteImageAsNewFile(
        image, In(folder), TemporaryStem(In(folder).Named(Beside(path_, ".new").filename()), nameLimit), like, sync);
}

FileInfo SaveFile::WriteInPlace(const HeldFolder &folder, const SaveImage &image, const PathNow &asked, Sync sync)
{
    // The tail goes after 是 to a change, for a restore, and after a save that was to cut it and
    // stopped before the cut: the player has agreed to replace it already.
    const bool cut = asked.change == Change::kChanged || restoring_ || cutTail_;
    try {
        return WriteImageInPlace(image, In(folder), &asked.snapshot.info, sync, cut ? Tail::kCut : Tail::kKeep);
    } catch (const Failure &failure) {
        // A tail the player agreed to replace stays due, whether the write stopped midway or was
        // refused before its first byte (no room for the image, say): the next save, which asks
        // nothing about a change the history kept already, still leaves exactly the image.
        cutTail_ = cut;
        if (failure.step() == Step::kWriteTouched) {
            // What is on disk now is the editor's own half-written file, not another program's:
            // the next save must not ask about it as an outside change.
            try {
                known_ = ReadSnapshot(In(folder));
            } catch (const Failure &) {
                known_.reset();
            }
        }
        throw;
    }
}

void SaveFile::HoldWritten(const HeldFolder &folder, const SaveImage &image, const FileInfo &written)
{
    identity_ = written;
    absent_ = false;
    restoring_ = false;
    cutTail_ = false;
    try {
        known_ = SnapshotAfterWrite(image, In(folder), written);
    } catch (const Failure &) {
        // Saved, but the result could not be read back: the next save asks as for a changed file.
        known_.reset();
    } catch (const std::bad_alloc &) {
        known_.reset();
    }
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

} // namespace quorvel
