#pragma once

// The backup of a save: the history, a folder of copies inside the save's folder that keeps the
// player's original and the most recent earlier contents, so that the player can always go back
// to an earlier version.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "file_steps.h"
#include "file_system.h"
#include "snapshot.h"

namespace quorvel {

class NewFile;
struct PendingCopy;
struct RecordRead;
class RecordWriter;

/// Local date and time to the second, as the names of the copies show it.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
using Clock = std::function<LocalTime()>;
LocalTime LocalNow();
/// Puts `clock` in place of the local time for the names of new copies (nothing: the local time
/// again); gives the one it replaces. For tests, as SetFiles.
Clock SetHistoryClock(Clock clock);

/// A keep waits for another editor's keep of the same history to end: in pauses of this many
/// milliseconds, 10 s in all, before it is refused (Cause::kHistoryLocked).
using Pause = std::function<void(int milliseconds)>;
/// Puts `pause` in place of sleeping (nothing: sleeping again); gives the one it replaces. For
/// tests, as SetHistoryClock.
Pause SetHistoryPause(Pause pause);

/// How much the history keeps besides the player's original, which it always keeps: the most
/// recent copies, at most this many and this many bytes together (the newest one always).
struct HistoryBounds {
    std::size_t copies = 20;
    std::int64_t bytes = std::int64_t(64) << 20;
};

/// The name of the history folder inside a save's folder: 存档修改器备份 ("the editor's backups").
NativePath HistoryFolderName();

/// The history of one save. Its record, "<save name>.txt" in the history folder, lists the copies
/// the editor made, in the order it made them; a file it does not list is never removed.
///
/// What reaches the disk, by POSIX's promises: a copy's bytes once the copy is flushed (before it
/// gets its name), its name once the history folder is flushed (at the end of each Keep), the
/// history folder's own name once the save's folder is flushed (at the end of the Keep that made
/// it, or of the next Keep after one that failed before it). The record is never flushed: after a
/// power cut it may lack its last lines, be cut short, hold zeros or nothing (history_record.h).
/// So a copy is known by its line in the record or, where the record lost it, by its name (SaveOf);
/// and a temporary of a copy that a stop or a cut left behind goes only once a copy the record
/// lists holds every byte of it, since it may be the one whole copy of a content.
class History {
public:
    explicit History(NativePath save, HistoryBounds bounds = {});

    NativePath Folder() const;

    /// Keeps what the save's path holds now, `now` being its state, unless a copy of the same
    /// content is kept already. One keep at a time: each holds the editor's lock on the history
    /// folder from before it reads the record until it has told its last change, and one that
    /// finds the lock held by another (another window, another copy of the editor) waits for it
    /// (Pause); 10 s in vain refuse it (Cause::kHistoryLocked). A new copy "<save name>
    /// YYYY-MM-DD HHMMSS.sav" (" (2)" and on before ".sav" where one second has several), written
    /// under a temporary name, flushed and renamed; then the oldest copies other than the original
    /// beyond the bounds go. Throws Failure at Step::kHistory; what was kept before stays, and a
    /// folder this call made is removed again when it is left empty. A history folder that is a
    /// link or a file, or that belongs to neither the user the editor runs as nor the save's
    /// owner, is refused (Cause::kHistoryBlocked), never written through; so is a record the
    /// editor did not write (Cause::kRecordNotOurs). A copy is the editor's only while the record
    /// lists it under a name the editor gives a copy of this save, and the file there is the one
    /// made, of its size, and still holds what was kept in it: unchanged since (its change time),
    /// or else of the same content. Only such a copy is kept already or removed; any other leaves
    /// the record and stays. Gives the bare name of the copy that holds the content: the new one,
    /// or the one that held it already. The calls in the save's folder go through `saves` where
    /// the caller holds it (a save does), else by its path; those in the history folder go
    /// through the hold of it that the keep takes.
    NativePath Keep(const Snapshot &now, std::size_t nameLimit, const HeldFolder *saves = nullptr);

    struct Copy {
        NativePath name; ///< bare name in the history folder
        std::int64_t size = 0;
        std::uint64_t hash = 0;
        std::uint64_t order = 0; ///< the order in which the copies were made, from 0
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t changedNs = 0; ///< its change time once it had its name (FileInfo::changedNs); 0 unknown
    };
    /// The copies the editor made that are still there as it made them (as Keep tells them),
    /// oldest first: the first is the player's original.
    std::vector<Copy> Copies() const;

    /// The save's mode and owner as the history last kept a copy of it; nothing when no record of
    /// the editor's says.
    std::optional<FileInfo> LastSaveState() const;

    /// When `path` is a copy that the editor kept in a history folder, still the file it made and
    /// holding what it kept (as Keep tells a copy of the editor's): the save it is a copy of. Only
    /// the editor's own records are believed, each for the save it is the record of. A copy that
    /// no record lists (a power cut kept its line from the disk) is known by its name: an ordinary
    /// read-only file of this user named "<save name> YYYY-MM-DD HHMMSS.sav" (" (n)" before ".sav",
    /// n from 2 to 999), a name that was not cut to fit, whose save's record, where the editor wrote
    /// it, does not list that name at all; in a history whose record is another program's, none is.
    static std::optional<NativePath> SaveOf(const NativePath &path);

    /// True when `path` lies in a folder named as a history folder, where the editor writes
    /// nothing but its own copies and records.
    static bool InHistoryFolder(const NativePath &path);

    /// The record "<save name>.txt" in the history folder, the name fitted to `nameLimit`.
    NativePath RecordPath(std::size_t nameLimit) const;

private:
    /// `name` in the save's folder: in the folder the save holds during its keep, else by path.
    Place InSaves(const NativePath &name) const;
    /// `name` in the history folder: in the folder held during a keep, else by path.
    Place In(const NativePath &name) const;
    /// The temporaries of the history's own making for this save that a stop left in the folder
    /// held (see quorvel::FindLeftovers).
    std::vector<Leftover> FindLeftovers(const HeldFolder &folder, std::size_t nameLimit) const;
    /// SaveOf for a copy that no record lists, by its name.
    static std::optional<NativePath> SaveByName(const NativePath &copy, const FileInfo &entry);
    NativePath CopyStem(std::size_t nameLimit) const;
    /// The save's name as the names of its copies begin with it.
    NativePath::string_type NameInCopies(std::size_t nameLimit) const;
    /// The copies a record lists for this save under names the editor gives them, as it lists them.
    std::vector<Copy> Listed(const RecordRead &read, std::size_t nameLimit) const;
    /// True when the copy's file is there as the editor made it, and holds what it kept.
    bool Trusted(const Copy &copy) const;
    /// Makes the folder when nothing is at its name; true when it made it.
    bool MakeFolder() const;
    /// Holds the folder, a link at its name refused (Cause::kHistoryBlocked).
    HeldFolder HoldFolder() const;
    /// Lists the copies that a stop left pending when they are whole and still as the editor made
    /// them.
    void Settle(std::vector<Copy> &copies, const std::vector<PendingCopy> &pending, std::size_t nameLimit) const;
    /// Keep with the folder made: held, a third user's refused, locked, the leftovers of a stop
    /// found before and removed after.
    NativePath KeepInFolder(const Snapshot &now, std::size_t nameLimit);
    /// Keep in the folder held: the record read and settled, then the copy that holds the content
    /// already or a new one, the copies beyond the bounds gone, each change told in the record.
    NativePath KeepCopy(const Snapshot &now, std::size_t nameLimit);
    /// The name of the copy in `copies` that holds the content of `now` and is trusted; a copy
    /// of it that is not leaves `copies`. The record then tells the copies settled and the save's
    /// mode as it is now, where it does not already.
    std::optional<NativePath> KeptAlready(std::vector<Copy> &copies, const Snapshot &now,
                                          RecordWriter &record) const;
    /// A new copy of the save, made after `copies` and `pending` in the order: written under a
    /// temporary name, flushed, then named (NameCopy).
    Copy MakeCopy(const std::vector<Copy> &copies, const std::vector<PendingCopy> &pending, const Snapshot &now,
                  RecordWriter &record, std::size_t nameLimit) const;
    /// Gives `file`, the copy `next`, its name: listed in the record as pending, then renamed to it,
    /// never over anything.
    void NameCopy(NewFile &file, PendingCopy &next, const std::vector<Copy> &copies, const LocalTime &time,
                  const FileInfo &save, RecordWriter &record, std::size_t nameLimit) const;
    /// Lets the oldest copies but the original go beyond the bounds; copies that are not there
    /// count toward no bound, and one that is not trusted only leaves `copies`.
    void Prune(std::vector<Copy> &copies) const;
    /// Flushes the save's folder once this history has made its folder there.
    void FlushFolderName();
    /// The `leftovers` that may go once `kept` holds the save's content.
    std::vector<Leftover> Redundant(const std::vector<Leftover> &leftovers, const NativePath &kept,
                                    std::size_t nameLimit) const;

    NativePath save_;
    HistoryBounds bounds_;
    const HeldFolder *saves_ = nullptr;  ///< the save's folder as the save holds it, during a keep
    const HeldFolder *folder_ = nullptr; ///< the history folder, held during a keep
    bool nameUnflushed_ = false;         ///< this history made its folder, whose name is not flushed yet
};

} // namespace quorvel
