#pragma once

// The history's record, "<save name>.txt" in the history folder: the copies the editor made of one
// save, in the order it made them, as lines of text.
//
//   quorvel history 2
//   # <three lines in Chinese for a player who opens the file: what it is, what it is for, and not
//   #  to edit or remove it>
//   save <the save's name>
//   mode <the save's mode, octal> <its owner> <its group>
//   copy <order> <size> <hash> <device> <inode> <name> <change time>
//   pending <order> <size> <hash> <device> <inode> <name> <temporary name>
//   gone <order>
//
// A name is the hex of each unit of the native name (two digits a byte on POSIX, four a UTF-16
// unit on Windows), so that any name, tabs and line breaks included, fits on its line, and it is
// a bare name, so that nothing in the record leads outside the history folder; the hash is hex, the
// other numbers decimal. An order is below 2^32, a size no larger than a save can be,
// a mode within 07777, an owner and a group below 2^32, a change time (in nanoseconds, 0 where
// none is known) below 2^63. A copy's line without its change time is one that an earlier version
// wrote.
//
// The note's lines (texts::kHistoryRecordNote) follow the first line in a record written whole,
// and are skipped there, exactly as written: a record without them (written before they were)
// reads the same, and any other line the reader does not know, a comment of the player's too,
// makes the record garbled. The other lines are read from the top, each changing what the lines
// above it told:
// - mode: the save's mode and owner when its last copy was kept, in place of any mode line above;
// - copy: a copy, listed when it comes after every copy listed above it in the order; it ends the
//   pending line of its order, and comes after none that still stands;
// - pending: a copy about to get its name, with the temporary name it is written under, listed
//   before its rename, so that a stop between the two leaves no copy that the record never names;
//   in place of a pending line of its order above it (whose name was taken); its order comes after
//   every copy listed above it;
// - gone: the copy or the pending copy of that order is no longer kept.
//
// A change of the history adds the lines that tell it at the end of the file, in one write, not
// flushed (a record lost in a crash loses no copy: the copies it does not list are only never
// removed, and are still offered for a restore by their names, History::SaveOf). A power cut
// leaves of a record whose bytes had not reached the disk any part of them, block by block: its
// last lines gone or cut off, zeros where they were, or, for a record just written whole, nothing,
// zeros, or a start of it. A record that is empty, whose first block (512 bytes) is all zeros, or
// that holds a start of its first line followed by zeros at most is the editor's, damaged, never
// another program's: it is written anew at the next change, its copies left alone. A stop during that write leaves a last line without its line break, which is read as
// not written. A record is written whole, with only the lines that still tell something, into a
// new file renamed over it (compacted) when it would otherwise hold more lines that no longer tell
// anything than lines that do, or pass the size a record may have; when its last line is cut off;
// when it is garbled; and when it is of the earlier format, "quorvel history 1": the same lines
// without gone, written whole at every change, never added to, so a cut-off last line there is
// damage. A line that breaks any of this, a number beyond its range included, garbles the record:
// it lists nothing, and is written anew, its copies left where they are.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history.h"

namespace quorvel {

/// The largest order a record lists: far more copies than any save is kept in.
inline constexpr std::uint64_t kMaxOrder = 0xFFFFFFFFu;

/// A copy about to get its name.
struct PendingCopy {
    History::Copy copy;
    NativePath temp; ///< its temporary name, a bare name
};

/// A record as its lines tell it.
struct Record {
    NativePath save;                   ///< the save's bare name
    std::optional<FileInfo> saveState; ///< the save's mode and owner when its last copy was kept
    std::vector<History::Copy> copies;
    std::vector<PendingCopy> pending;
    std::size_t lines = 0;                   ///< the whole lines of the file, the first included
    std::optional<std::uint64_t> lastListed; ///< the order of the last copy its lines listed
};

/// How a record is opened: to be read, or to be read and then added to.
enum class RecordUse { kRead, kAdd };

/// What stands at a record's name.
struct RecordRead {
    enum class State {
        kNone,    ///< nothing: a record is yet to be written
        kOurs,    ///< the editor's own record (`record` empty when it is garbled)
        kForeign, ///< a file the editor did not write there: never read on, changed or removed
    } state = State::kNone;
    std::optional<Record> record;
    /// With RecordUse::kAdd, a record that lines may be added to (of the current format, ending
    /// on a whole line): the very file read, open for reading and writing.
    std::unique_ptr<OpenFile> file;
    /// With RecordUse::kAdd, any other record of the editor's read, held open.
    std::unique_ptr<OpenFile> held;
    std::int64_t end = 0;          ///< the length read
    std::optional<FileInfo> entry; ///< the entry at the name as it was read (but in State::kNone)
};

/// What stands at `path`. The editor's own record is an ordinary file (not a link), owned by the
/// user it runs as, no larger than a record can be, that begins with the record's first line (of
/// either format). With RecordUse::kAdd it is opened for reading and writing (for reading only
/// where writing is refused, and then not to be added to), and any other file opened so is closed
/// again unchanged. Fails with the file layer's FileError.
RecordRead ReadRecord(const Place &path, RecordUse use = RecordUse::kRead);

/// The record of one save while a keep changes it: the lines that tell a change added to the end
/// of the file that was read, through the very handle it was read by, while it is as long as it
/// was left; else, and now and then, the whole record written anew, renamed in place of the very
/// entry that was read (or written) at its name alone, or to a name where none was. Fails with the
/// file layer's FileError, and with Failure::RecordNotOurs when another entry has taken the
/// record's place since it was read, which is then left as it is.
class RecordWriter {
public:
    /// The record at `path` of the save named `save` (a bare name), as `read` (RecordUse::kAdd)
    /// found it there; its temporaries named within `nameLimit`.
    RecordWriter(Place path, NativePath save, std::size_t nameLimit, RecordRead &&read);
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    /// Makes the record tell `copies` (oldest first), `pending` (the copy about to get its name,
    /// if any, which has no change time yet) and the mode and owner of `saveState`. Writes nothing
    /// when it tells that already.
    void Write(const std::vector<History::Copy> &copies, const PendingCopy *pending, const FileInfo &saveState);
    /// Closes the record's file (and the one held), reporting the close's failure. (Left open, it
    /// is closed by the destructor, which ignores that.)
    void Close();

private:
    /// The record's file, open to be added to, as long as it was left: false when it is not (or
    /// when the record written anew is not at its name any more, as written).
    bool Addable();
    void Append(const std::string &lines, const Record &after);
    void Compact(const Record &record);
    /// Takes `written`, just renamed to the record's name, as the entry there, held open.
    void Hold(const FileInfo &written);

    Place path_;
    std::size_t nameLimit_;
    Record told_;             ///< what the record's file tells
    bool appendable_ = false; ///< lines may be added to it
    std::unique_ptr<OpenFile> file_;
    std::int64_t end_ = 0;       ///< where the next line goes
    std::optional<FileInfo> at_; ///< the entry at the record's name as last read or written; none when none was
    /// The file of `at_` held open while `file_` is not: no other file can have its identity.
    std::unique_ptr<OpenFile> held_;
};

/// The text of `record` written whole: its first line, the note for the player, the save, its
/// mode, the copies, and the pending copies.
std::string RecordText(const Record &record);

} // namespace quorvel
