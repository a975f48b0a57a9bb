#pragma once

#include <optional>

#include "history.h"
#include "image_file.h"
#include "save_image.h"

// The save file the editor holds: where it is, and which file it was when the editor last read or
// wrote it. It answers what the path leads to now and carries out the history's copy and the
// write in their careful order; the window only talks to the player about what it answers.
//
// The states of a held save
//
//   known      the file read or last written, in the state seen then. Inspect tells kNone while
//              the path leads to it as it was, kChanged once it changed (its bytes, its length or
//              only its modification time: a program that wrote the same bytes again is writing
//              the save, and may write it again after the save), kReplaced once the path leads to
//              another file.
//   unknown    the file read or last written, its state not known: a save whose result could not
//              be read back, or a write that stopped midway and left what could not be read.
//              Inspect tells kChanged (or kReplaced), so that the player is asked before the next
//              save.
//   absent     no file at the path (a restore of a save that was removed): the next save creates
//              it; anything found at the path meanwhile is another file (kReplaced).
//   restoring  besides known or absent: a copy from the history is being put back, and the next
//              save leaves exactly the image in the file, cutting a longer tail.
//
//   Open ..................................... known
//   ForRestore, a file at the path ........... known + restoring
//   ForRestore, nothing there ................ absent + restoring
//   Store that wrote the file ................ known, the file written; unknown when it cannot
//                                              be read back
//   Store that stopped in the write in place . known, what the write left; else unknown; a tail
//                                              that it was to cut is cut by the next save
//   Store refused before its write ........... as it was, but a change the player accepted and
//                                              the history kept is known from then on, and a
//                                              tail that it was to cut is cut by the next save
//
// The order of a save (Store), each rule with the step its failure is told at. A stop at any call
// (a kill) or a power cut at any moment leaves the save with its content from before, with its new
// one, or part of each, and in the last two cases a whole copy of the content from before in the
// history. A power cut is judged by what POSIX promises and no more: a file's bytes and length are
// on the disk once the file is flushed; a name made, renamed or removed, and a folder made, once
// the folder that holds the name is flushed; until then any of it may reach the disk or not, the
// bytes in any part, block by block. Each flush below says which state it rules out.
//
//   1. A file in a history folder is never written (Cause::kKeptCopy): the editor writes nothing
//      there but its own copies and records. [Step::kStart]
//   2. The save's folder is held for the whole save, and its name limit asked. Every later call on
//      the save, on the temporaries beside it and on the history folder in it is given the held
//      folder and a bare name, and so reaches what was opened, whatever is put in place of the
//      folder's path meanwhile. [Step::kStart]
//   3. When the player was asked about a change, the file is looked at again: a change made while
//      the question was showing was not seen, so it is not written over (Cause::kChanged). Another
//      file at the path is one this process may rename over (not another user's entry in a
//      sticky folder). [Step::kLook]
//   4. The temporaries of the editor's own that a stop during an earlier save left are found
//      before this save makes any, so that a file another program puts at such a name meanwhile
//      is never taken for one.
//   5. What is on disk is kept in the history before anything replaces it, unless a copy of the
//      same content is kept already: the save's one backup. A save that creates its file has
//      nothing to keep. [Step::kHistory]
//      a. The copy is written under a temporary name and flushed (the first flush): its bytes are
//         whole on the disk before any name the editor gives its copies can lead to them.
//      b. It is listed as pending in the record, given its name, never over anything, and listed.
//         The record is not flushed: a record a power cut damaged is written anew, and a copy
//         whose line it lost is known by its name (history_record.h, History::SaveOf).
//      c. The history folder is flushed (the second): the copy's name, and a new record's, are on
//         the disk. Without it the save's write could reach the disk while the copy is still
//         nameless, or under its temporary name only.
//      d. Where this history made its folder (a first save), the save's folder is flushed (the
//         third): the history folder's own name is on the disk, and with it every copy in it.
//         A later save finds the folder there already.
//      The write of 6 is the last flush: four for a first save, three for a later one.
//   6. The write, flushed. The file held is written in place, with room for the whole image
//      reserved first so that a full disk refuses it before its first byte [Step::kWriteBefore];
//      another program's longer tail, after a change or for a restore, is cut only once the image
//      is on the disk [Step::kWriteTouched], and a tail that a stopped save left uncut is cut by
//      the next one. A path that leads to another file, or to none, gets a new file written
//      beside it and renamed over the entry, never through what stands there [Step::kReplace].
//   7. The file written is the one held from then on, in the state it was written in.
//   8. The leftovers found in 4 are removed, each only while it is still that file in that state
//      (each holds a new content of a save that stopped, never the only copy of an old one; the
//      history keeps a temporary of a copy unless a copy it lists holds all of it).
//
//   A file beside the save that the editor does not make (an old "<name>.bak" among them) is
//   never read, written or removed.
namespace quorvel {

/// The game's own save, which the editor never changes.
inline constexpr char kReservedName[] = "record_10.sav";

/// True when the path's own name is the reserved one (no I/O): exactly, case-sensitive, on POSIX;
/// on Windows as Windows finds names (letter case, trailing dots and spaces, "::$DATA" ignored).
bool HasReservedName(const NativePath &path);

/// What the path leads to now, against the file the editor holds.
enum class Change {
    kNone,     ///< the same file in the same state
    kChanged,  ///< the same file, changed by another program (or its state could not be known)
    kReplaced, ///< another file: a link swapped in, a file renamed over it, deleted and made again
};

struct PathNow {
    Change change = Change::kNone;
    Snapshot snapshot; ///< the file the path leads to now
};

class SaveFile {
public:
    /// Reads the file at `path` into `image` and holds it. The reserved file is refused
    /// (Cause::kReserved) before a byte is read: by the path's own name, by the name at the end of
    /// its links, or as the very file that its folder's "record_10.sav" is (a hard link, a
    /// case-insensitive name). Throws Failure at Step::kRead, std::bad_alloc; `image` is then
    /// empty.
    static SaveFile Open(const NativePath &path, SaveImage &image);

    /// The save at `path`, to be given the content of `copy` from its history: held as Open
    /// holds it when it exists (its own content is not kept), else as a file that the first save
    /// creates, with the save's mode and owner as the history last saw them (else the copy's mode,
    /// writable). Either way the first save leaves exactly the image in it. `now` gets the save's
    /// content as it was read, to be compared with the copy's (empty when the save is absent). The
    /// reserved file is refused by its name and by what the path leads to (Cause::kReserved).
    /// Throws as Open.
    static SaveFile ForRestore(const NativePath &path, const NativePath &copy, SaveImage &now);

    /// True while the save does not exist and the next save is to create it.
    bool Absent() const { return absent_; }

    const NativePath &Path() const { return path_; }
    /// The bare name of the history's copy that holds what the last save replaced (empty before
    /// the first save).
    const NativePath &LastCopy() const { return lastCopy_; }

    /// What the path leads to now. Throws Failure at Step::kLook (Cause::kReserved for the
    /// reserved file), or at Step::kReadReplacement when the path leads to another file that
    /// cannot be read.
    PathNow Inspect() const;

    /// Writes `image` to the path, after the player has seen `asked` (from Inspect) and agreed,
    /// by the order of a save above. Throws Failure at the step of the rule that failed; at
    /// Step::kWriteTouched the save may be incomplete, and LastCopy() holds the content from
    /// before.
    void Store(const SaveImage &image, const PathNow &asked, Sync sync = Sync::kFlush);

private:
    explicit SaveFile(NativePath path) : path_(path), history_(std::move(path)) {}
    /// Refuses the reserved file; `folder`, where given, is the path's folder held.
    void Refuse(FileSystem::Handle file, const FileInfo &info, const HeldFolder *folder = nullptr) const;
    /// The save's name in its folder held.
    Place In(const HeldFolder &folder) const;
    /// True when the path leads to a file now that is not the one held (any file, for a save that
    /// is to be created); false also when that cannot be known.
    bool LeadsToAnotherFile() const;

    // The rules of a save, by their numbers in the order above.
    /// 2: holds the save's folder in `folder`, for the rules after it to act in; gives its name
    /// limit.
    std::size_t HoldFolder(std::optional<HeldFolder> &folder) const;
    /// 3: the second look after a question.
    void LookAgain(const HeldFolder &folder, const PathNow &asked) const;
    /// 4: this save's leftovers beside it.
    std::vector<Leftover> FindLeftovers(const HeldFolder &folder, std::size_t nameLimit) const;
    /// 5: the history's copy of what the player was asked about.
    void KeepInHistory(const HeldFolder &folder, const PathNow &asked, std::size_t nameLimit);
    /// 6: a new file in place of the entry at the path.
    FileInfo WriteNewFile(const HeldFolder &folder, const SaveImage &image, std::size_t nameLimit, Sync sync) const;
    /// 6: the write in place; after a stop in it, the state held is what it left.
    FileInfo WriteInPlace(const HeldFolder &folder, const SaveImage &image, const PathNow &asked, Sync sync);
    /// 7: the file written becomes the one held.
    void HoldWritten(const HeldFolder &folder, const SaveImage &image, const FileInfo &written);

    NativePath path_;
    FileInfo identity_;             ///< the file read or last written (owner and mode included)
    std::optional<Snapshot> known_; ///< its state then; nothing when that is unknown
    bool absent_ = false;           ///< the save does not exist yet: the next save creates it
    bool restoring_ = false;        ///< the next save puts a copy back: exactly its bytes
    bool cutTail_ = false;          ///< a save that was to cut the tail failed before the cut: the next one cuts it
    NativePath lastCopy_;           ///< the history's copy of what the last save replaced
    FileInfo createLike_;           ///< the mode and owner a save made anew gets (restore)
    bool createLikeKnown_ = false;
    History history_;
};

} // namespace quorvel
