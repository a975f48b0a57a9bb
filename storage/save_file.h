#pragma once

#include <optional>

#include "history.h"
#include "image_file.h"
#include "save_image.h"

// The save file the editor holds: where it is, and which file it was when the editor last read or
// wrote it. It answers what the path leads to now and carries out the history's copy and the
// write in their careful order; the window only talks to the player about what it answers.
namespace savedata {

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
    /// writable). Either way the first save leaves exactly the image in it. The reserved file is
    /// refused by its name and by what the path leads to (Cause::kReserved). Throws as Open.
    static SaveFile ForRestore(const NativePath &path, const NativePath &copy);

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

    /// Writes `image` to the path, after the player has seen `asked` (from Inspect) and agreed.
    /// In order:
    ///  1. a second look when the player was asked about a change (Cause::kChanged if it moved
    ///     on meanwhile);
    ///  2. the copy of what is on disk in the history, flushed, before every write that replaces
    ///     it (unless a copy of the same content is kept already): the one backup of the save;
    ///  3. the write, flushed: in place for the file held (cutting another program's longer tail
    ///     after a change), or as a new file renamed over the entry when the path leads to
    ///     another file;
    ///  4. leftover temporaries of the editor's own for this save, found before step 2, removed.
    /// A file beside the save that the editor does not make (an old "<name>.bak" among them) is
    /// never read, written or removed.
    /// Throws Failure: at Step::kHistory for step 2, at Step::kWriteTouched when the save may be
    /// incomplete (LastCopy() then holds the content from before).
    void Store(const SaveImage &image, const PathNow &asked, Sync sync = Sync::kFlush);

private:
    explicit SaveFile(NativePath path) : path_(path), history_(std::move(path)) {}
    void Refuse(FileSystem::Handle file, const FileInfo &info) const;
    /// True when the path leads to a file now that is not the one held (any file, for a save that
    /// is to be created); false also when that cannot be known.
    bool LeadsToAnotherFile() const;
    std::vector<Leftover> FindLeftovers(std::size_t nameLimit) const;

    NativePath path_;
    FileInfo identity_;            ///< the file read or last written (owner and mode included)
    std::optional<Snapshot> known_; ///< its state then; nothing when that is unknown
    bool absent_ = false;           ///< the save does not exist yet: the next save creates it
    bool restoring_ = false;        ///< the next save puts a copy back: exactly its bytes
    NativePath lastCopy_;           ///< the history's copy of what the last save replaced
    FileInfo createLike_;           ///< the mode and owner a save made anew gets (restore)
    bool createLikeKnown_ = false;
    History history_;
};

} // namespace savedata
