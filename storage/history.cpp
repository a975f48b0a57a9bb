#include "history.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "file_steps.h"
#include "history_record.h"
#include "new_file.h"
#include "platform.h"

namespace quorvel {

namespace {

using Mode = FileSystem::Mode;
using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

// What follows a save's name in the name of a copy: " YYYY-MM-DD HHMMSS", up to " (999)", ".sav".
constexpr std::size_t kCopySuffix = 18 + 6 + 4;

struct Copied {
    FileInfo info; ///< the new file's, before its rename
    std::uint64_t hash = 0;
    std::int64_t size = 0;
};

// Copies the file at `from` into the new file `out`, made here with `permissions` and named from
// `stem`, flushed and closed. On a failure the new file is gone again.
Copied CopyToNewFile(const Place &from, const Place &stem, std::uint32_t permissions, std::optional<NewFile> &out)
{
    FileSystem &files = Files();
    OpenFile in(from, Mode::kRead);
    const FileInfo source = StatOfFile(files, in, from.Path());
    out.emplace(stem, permissions);
    try {
        out->Reserve(source.size);
        ContentHash hash;
        std::int64_t done = 0;
        // Pieces no larger than the file needs (a save is a few kilobytes); a file that grows
        // meanwhile is read in more of them.
        const std::size_t piece =
            static_cast<std::size_t>(std::clamp<std::int64_t>(source.size + 1, 4096, std::int64_t(kChunk)));
        const PiecesRead read =
            ReadPieces(files, in.get(), piece, kMaxImageSize, [&](const std::uint8_t *data, std::size_t size) {
                out->Write(data, size, done);
                hash.Add(data, size);
                done += static_cast<std::int64_t>(size);
            });
        if (read.beyondLimit)
            throw Failure::TooLarge(read.size, Step::kHistory);
        in.Close();
        Copied copied;
        copied.info = out->Finish(Sync::kFlush);
        copied.hash = hash.Value();
        copied.size = done;
        return copied;
    } catch (...) {
        out.reset();
        throw;
    }
}

// " YYYY-MM-DD HHMMSS" and, from the second copy of one second on, " (n)".
NameString Stamp(const LocalTime &t, int counter)
{
    char text[64];
    std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string out = text;
    if (counter > 1)
        out += " (" + std::to_string(counter) + ")";
    return Widen(out.c_str());
}

// The counter of the copy's name `name` that begins with `prefix` (the save's name and the stamp):
// 1 for ".sav" alone, n for " (n).sav", n from 2 to 999 as the editor writes it.
std::optional<int> CopyCounter(const NameString &name, const NameString &prefix)
{
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const NameString rest = name.substr(prefix.size());
    if (rest == Widen(".sav"))
        return 1;
    const NameString open = Widen(" ("), close = Widen(").sav");
    const std::size_t digits = rest.size() - std::min(rest.size(), open.size() + close.size());
    if (digits < 1 || digits > 3 || rest.compare(0, open.size(), open) != 0 ||
        rest.compare(rest.size() - close.size(), close.size(), close) != 0 || rest[open.size()] == NameChar('0'))
        return std::nullopt;
    int value = 0;
    for (std::size_t k = open.size(); k < open.size() + digits; ++k) {
        if (rest[k] < NameChar('0') || rest[k] > NameChar('9'))
            return std::nullopt;
        value = value * 10 + static_cast<int>(rest[k] - NameChar('0'));
    }
    return value >= 2 ? std::optional(value) : std::nullopt;
}

// The counter of a copy's name made at `time` from `base` (1 for the name without " (n)").
std::optional<int> CounterOf(const NativePath &name, const NameString &base, const LocalTime &time)
{
    return CopyCounter(name.native(), base + Stamp(time, 1));
}

// The name before the stamp of a name the editor gives a copy, "<base> YYYY-MM-DD HHMMSS.sav"
// with " (n)" before ".sav" (n from 2 to 999) from the second copy of a second on; nothing for any
// other name.
std::optional<NameString> CopyBase(const NameString &name)
{
    static const char shape[] = " dddd-dd-dd dddddd";
    constexpr std::size_t stamp = sizeof shape - 1;
    // The stamp ends where ".sav" begins, or " (n).sav".
    std::size_t end = name.size() - std::min(name.size(), std::size_t(4));
    const NameString close = Widen(").sav");
    const std::size_t counted = name.rfind(Widen(" ("));
    if (counted != NameString::npos && name.size() >= close.size() &&
        name.compare(name.size() - close.size(), close.size(), close) == 0)
        end = counted;
    if (end <= stamp)
        return std::nullopt;
    auto digit = [](NameChar c) { return c >= NameChar('0') && c <= NameChar('9'); };
    for (std::size_t k = 0; k < stamp; ++k) {
        const NameChar c = name[end - stamp + k];
        if (shape[k] == 'd' ? !digit(c) : c != NameChar(shape[k]))
            return std::nullopt;
    }
    if (!CopyCounter(name, name.substr(0, end)))
        return std::nullopt;
    return name.substr(0, end - stamp);
}

// Whether `name` is one the editor gives a copy whose name begins with `base`.
bool IsCopyName(const NativePath &name, const NameString &base)
{
    const std::optional<NameString> its = CopyBase(name.native());
    return its && *its == base;
}

// True when `name` ends as FitName ends a name it cut: "~" and 8 hex digits.
bool CutToFit(const NameString &name)
{
    if (name.size() < 9 || name[name.size() - 9] != NameChar('~'))
        return false;
    return std::all_of(name.end() - 8, name.end(), [](NameChar c) {
        return (c >= NameChar('0') && c <= NameChar('9')) || (c >= NameChar('a') && c <= NameChar('f'));
    });
}

// The copy's file is there as the editor made it: the same ordinary file (no link), of its size.
bool Present(const std::optional<FileInfo> &entry, const History::Copy &copy)
{
    return entry && entry->isFile && !entry->isLink && entry->device == copy.device && entry->inode == copy.inode &&
           entry->size == copy.size;
}

// The copy's file at `at`, which `entry` found there, still holds what the editor kept in it:
// nothing has changed it since it had its name (its change time, where one is known), or else its
// content is the same.
bool StillHolds(const Place &at, const History::Copy &copy, const FileInfo &entry)
{
    if (copy.changedNs != 0 && entry.changedNs == copy.changedNs)
        return true;
    try {
        const Snapshot now = ReadSnapshot(at);
        return now.info.SameFile(entry) && now.info.size == copy.size && now.hash == copy.hash;
    } catch (const Failure &) {
        return false;
    }
}

} // namespace

LocalTime LocalNow()
{
    const std::tm local = LocalCalendarTime(std::time(nullptr));
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

NativePath HistoryFolderName()
{
    return NativePath(u8"存档修改器备份");
}

namespace {
Clock g_clock;
Pause g_pause;

// How long a keep waits for another's lock in all (the message of a refusal says 10 s), and the
// longest of its pauses, in ms: far longer than a keep of a save takes.
constexpr int kLockWait = 10000;
constexpr int kLongestPause = 500;

// The editor's lock on a history folder, from construction to destruction: waited for in pauses
// that grow from 10 ms, until kLockWait has gone by in them.
class KeepLock {
public:
    explicit KeepLock(const HeldFolder &folder) : files_(Files())
    {
        int waited = 0;
        for (int pause = 10;; pause = std::min(pause * 2, kLongestPause)) {
            if (const std::optional<FileSystem::Handle> lock = files_.LockFolder(folder.Itself())) {
                lock_ = *lock;
                return;
            }
            if (waited >= kLockWait)
                throw Failure(Cause::kHistoryLocked, Step::kHistory,
                              "history kept by another editor: " + PathText(folder.Path()));
            const int now = std::min(pause, kLockWait - waited);
            if (g_pause)
                g_pause(now);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(now));
            waited += now;
        }
    }
    ~KeepLock() { files_.UnlockFolder(lock_); }
    KeepLock(const KeepLock &) = delete;
    KeepLock &operator=(const KeepLock &) = delete;

private:
    FileSystem &files_;
    FileSystem::Handle lock_ = 0;
};

// Sets a folder the history acts in back to none on every way out of the scope that set it.
class Unset {
public:
    explicit Unset(const HeldFolder *&folder) : folder_(folder) {}
    ~Unset() { folder_ = nullptr; }
    Unset(const Unset &) = delete;
    Unset &operator=(const Unset &) = delete;

private:
    const HeldFolder *&folder_;
};

} // namespace

Clock SetHistoryClock(Clock clock)
{
    Clock previous = std::move(g_clock);
    g_clock = std::move(clock);
    return previous;
}

Pause SetHistoryPause(Pause pause)
{
    Pause previous = std::move(g_pause);
    g_pause = std::move(pause);
    return previous;
}

History::History(NativePath save, HistoryBounds bounds) : save_(std::move(save)), bounds_(bounds) {}

NativePath History::Folder() const
{
    return save_.parent_path() / HistoryFolderName();
}

NativePath History::RecordPath(std::size_t nameLimit) const
{
    return Folder() / NativePath(FitName(save_.filename().native(), 4, nameLimit) + Widen(".txt"));
}

NameString History::NameInCopies(std::size_t nameLimit) const
{
    return FitName(save_.filename().native(), kCopySuffix, nameLimit);
}

NativePath History::CopyStem(std::size_t nameLimit) const
{
    return TemporaryStem(Folder() / NativePath(NameInCopies(nameLimit) + Widen(".copy")), nameLimit);
}
Place History::InSaves(const NativePath &name) const
{
    return saves_ ? saves_->At(name) : Place(save_.parent_path() / name);
}

Place History::In(const NativePath &name) const
{
    return folder_ ? folder_->At(name) : Place(Folder() / name);
}

std::vector<Leftover> History::FindLeftovers(const HeldFolder &folder, std::size_t nameLimit) const
{
    return quorvel::FindLeftovers(
        folder, {CopyStem(nameLimit).filename(), TemporaryStem(RecordPath(nameLimit), nameLimit).filename()});
}

std::vector<History::Copy> History::Copies() const
{
    std::vector<Copy> kept;
    try {
        const std::size_t nameLimit = Files().NameLimit(Folder());
        const RecordRead read = ReadRecord(RecordPath(nameLimit));
        for (const Copy &copy : Listed(read, nameLimit))
            if (Trusted(copy))
                kept.push_back(copy);
    } catch (const FileError &) {
    }
    return kept;
}

std::optional<FileInfo> History::LastSaveState() const
{
    try {
        const RecordRead read = ReadRecord(RecordPath(Files().NameLimit(Folder())));
        if (read.state == RecordRead::State::kOurs && read.record && read.record->save == save_.filename())
            return read.record->saveState;
    } catch (const FileError &) {
    }
    return std::nullopt;
}

std::vector<History::Copy> History::Listed(const RecordRead &read, std::size_t nameLimit) const
{
    std::vector<Copy> listed;
    if (read.state != RecordRead::State::kOurs || !read.record || read.record->save != save_.filename())
        return listed;
    // A line that names a file the editor gives no copy of this save lists nothing.
    const NameString base = NameInCopies(nameLimit);
    for (const Copy &copy : read.record->copies)
        if ((listed.empty() || copy.order > listed.back().order) && IsCopyName(copy.name, base))
            listed.push_back(copy);
    return listed;
}

bool History::Trusted(const Copy &copy) const
{
    // A copy that was removed, replaced, turned into a link or changed is no longer one of the
    // editor's.
    const std::optional<FileInfo> entry = Files().StatEntry(In(copy.name));
    return Present(entry, copy) && StillHolds(In(copy.name), copy, *entry);
}

bool History::MakeFolder() const
{
    FileSystem &files = Files();
    const Place folder = InSaves(HistoryFolderName());
    if (files.StatEntry(folder))
        return false;
    try {
        files.MakeFolder(folder);
        return true;
    } catch (const FileError &error) {
        if (error.reason() != Reason::kExists)
            throw;
    }
    return false;
}

void History::Settle(std::vector<Copy> &copies, const std::vector<PendingCopy> &pending, std::size_t nameLimit) const
{
    const NameString base = NameInCopies(nameLimit);
    for (const PendingCopy &p : pending) {
        // Only a line with a name the editor gives a copy of this save settles anything.
        if ((!copies.empty() && p.copy.order <= copies.back().order) || !IsCopyName(p.copy.name, base))
            continue;
        // A copy that got its name before the stop is whole (it was flushed before it was listed
        // as pending): listed now, if it is still as the editor made it, with the change time it
        // has now. Else the temporary it was made under is a leftover, gone only once a copy holds
        // what it holds (KeepInFolder).
        const std::optional<FileInfo> named = Files().StatEntry(In(p.copy.name));
        if (Present(named, p.copy) && StillHolds(In(p.copy.name), p.copy, *named)) {
            copies.push_back(p.copy);
            copies.back().changedNs = named->changedNs;
        }
    }
}

NativePath History::Keep(const Snapshot &now, std::size_t nameLimit, const HeldFolder *saves)
{
    saves_ = saves;
    const Unset unset(saves_);
    try {
        const bool made = MakeFolder();
        nameUnflushed_ = nameUnflushed_ || made;
        try {
            const NativePath kept = KeepInFolder(now, nameLimit);
            FlushFolderName();
            return kept;
        } catch (...) {
            // A save refused leaves no empty history folder of its own making behind.
            if (made) {
                try {
                    Files().RemoveFolder(InSaves(HistoryFolderName()));
                } catch (const FileError &) {
                }
            }
            throw;
        }
    } catch (...) {
        RethrowAt(Step::kHistory);
    }
}

HeldFolder History::HoldFolder() const
{
    try {
        return HeldFolder(InSaves(HistoryFolderName()), /*noLink=*/true);
    } catch (const FileError &error) {
        if (error.reason() == Reason::kNotAFolder)
            throw Failure(Cause::kHistoryBlocked, Step::kHistory, error.what(), error.nativeCode());
        throw;
    }
}

NativePath History::KeepInFolder(const Snapshot &now, std::size_t nameLimit)
{
    // The folder is opened once and every later call in it goes through what was opened: a link
    // swapped in for it midway leads nowhere. A link or a file in its place, or a folder of a third
    // user's, is refused, never written through.
    const HeldFolder held = HoldFolder();
    folder_ = &held;
    const Unset unset(folder_);
    const FileInfo folder = Files().Stat(held.get());
    if (folder.owner != ProcessUser() && folder.owner != now.info.owner)
        throw Failure(Cause::kHistoryBlocked, Step::kHistory, "history folder of another user: " + PathText(Folder()));
    // One keep at a time, from the record read to its last line: another window's keep never
    // comes between, nor takes this one's temporaries for leftovers.
    const KeepLock lock(held);
    // What a stop during an earlier save left is looked for before this one makes anything.
    const std::vector<Leftover> leftovers = FindLeftovers(held, nameLimit);
    NativePath kept = KeepCopy(now, nameLimit);
    // The copy's name (and the record's, where it is new) on the disk before the save's write:
    // a name is kept by its folder's flush, not by the file's.
    Files().SyncFolder(held.get());
    RemoveLeftovers(Redundant(leftovers, kept, nameLimit));
    return kept;
}

void History::FlushFolderName()
{
    // The history folder's own name, in the save's folder, once this history has made it: before
    // that flush a power cut may take the folder and every copy in it along.
    if (!nameUnflushed_)
        return;
    if (saves_) {
        Files().SyncFolder(saves_->get());
    } else {
        const NativePath saves = save_.parent_path();
        const HeldFolder folder(saves.empty() ? NativePath(".") : saves, /*noLink=*/false);
        Files().SyncFolder(folder.get());
    }
    nameUnflushed_ = false;
}

std::vector<Leftover> History::Redundant(const std::vector<Leftover> &leftovers, const NativePath &kept,
                                         std::size_t nameLimit) const
{
    // A copy's temporary may be the one whole copy of a content a power cut left unnamed: it goes
    // only when the copy that holds the save's content begins with every byte it holds (a stop
    // while it was written leaves a start of it). The record's temporaries hold no content.
    const NativePath stem = CopyStem(nameLimit).filename();
    std::vector<Leftover> gone;
    for (const Leftover &leftover : leftovers)
        if (!IsTemporaryOf(leftover.path.Path().filename(), stem) || BeginsWithFile(In(kept), leftover.path))
            gone.push_back(leftover);
    return gone;
}

NativePath History::KeepCopy(const Snapshot &now, std::size_t nameLimit)
{
    const Place recordPath = In(RecordPath(nameLimit).filename());
    RecordRead read = ReadRecord(recordPath, RecordUse::kAdd);
    if (read.state == RecordRead::State::kForeign)
        throw Failure::RecordNotOurs(recordPath.Path());

    // The record as it stands, with what a stop left pending settled.
    std::vector<Copy> copies = Listed(read, nameLimit);
    const bool ownRecord =
        read.state == RecordRead::State::kOurs && read.record && read.record->save == save_.filename();
    const std::vector<PendingCopy> pending = ownRecord ? read.record->pending : std::vector<PendingCopy>{};
    Settle(copies, pending, nameLimit);

    RecordWriter record(recordPath, save_.filename(), nameLimit, std::move(read));
    if (const std::optional<NativePath> same = KeptAlready(copies, now, record)) {
        record.Close();
        return *same;
    }
    const Copy made = MakeCopy(copies, pending, now, record, nameLimit);
    copies.push_back(made);
    // The copy is listed as soon as it has its name; the copies that go, once they have gone.
    record.Write(copies, nullptr, now.info);
    Prune(copies);
    record.Write(copies, nullptr, now.info);
    record.Close();
    return made.name;
}

std::optional<NativePath> History::KeptAlready(std::vector<Copy> &copies, const Snapshot &now,
                                               RecordWriter &record) const
{
    // A copy is looked at only where it matters: the one with the same content is kept already
    // only while it is trusted; else it leaves the record, and stays on disk as it is.
    for (std::size_t k = 0; k < copies.size(); ++k)
        if (copies[k].size == now.info.size && copies[k].hash == now.hash) {
            if (Trusted(copies[k])) {
                // What a stop left pending is settled, and the save's mode as it is now is told
                // (a chmod alone changes what a save made again gets): nothing is written when
                // the record tells both already.
                record.Write(copies, nullptr, now.info);
                return copies[k].name;
            }
            copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
    return std::nullopt;
}

History::Copy History::MakeCopy(const std::vector<Copy> &copies, const std::vector<PendingCopy> &pending,
                                const Snapshot &now, RecordWriter &record, std::size_t nameLimit) const
{
    // Copies are read-only on disk, so that the game or another program does not change one by
    // accident; they keep the save's read bits, so that a copy is never readable by more users
    // than the save (and always by its owner). The copy stays under its temporary name until it
    // has its own; a failure before that removes it.
    std::optional<NewFile> file;
    const Copied copied = CopyToNewFile(InSaves(save_.filename()), In(CopyStem(nameLimit).filename()),
                                        (now.info.permissions & 0444) | 0400, file);
    const LocalTime time = g_clock ? g_clock() : LocalNow();
    PendingCopy next;
    next.temp = file->Temporary().Path().filename();
    Copy &made = next.copy;
    made.size = copied.size;
    made.hash = copied.hash;
    made.device = copied.info.device;
    made.inode = copied.info.inode;
    made.order = 0;
    for (const Copy &c : copies)
        made.order = std::max(made.order, c.order + 1);
    for (const PendingCopy &p : pending)
        made.order = std::max(made.order, p.copy.order + 1);
    NameCopy(*file, next, copies, time, now.info, record, nameLimit);
    // The change time it has with its name (a rename moves it on): the one to be compared later.
    const std::optional<FileInfo> entry = Files().StatEntry(In(made.name));
    if (Present(entry, made))
        made.changedNs = entry->changedNs;
    return made;
}

void History::NameCopy(NewFile &file, PendingCopy &next, const std::vector<Copy> &copies, const LocalTime &time,
                       const FileInfo &save, RecordWriter &record, std::size_t nameLimit) const
{
    // Names follow the order: a new copy never takes the name of an earlier one of the same
    // second, even of one that has gone since. Each name is listed in the record before the copy
    // takes it; a name taken by a file of someone else's is passed over.
    const NameString base = NameInCopies(nameLimit);
    int counter = 1;
    for (const Copy &c : copies)
        if (const std::optional<int> taken = CounterOf(c.name, base, time))
            counter = std::max(counter, *taken + 1);
    for (;; ++counter) {
        next.copy.name = NativePath(base + Stamp(time, counter) + Widen(".sav"));
        try {
            record.Write(copies, &next, save);
            file.Rename(In(next.copy.name), Replace::kNever);
            return;
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists || counter >= 999)
                throw;
        }
    }
}

void History::Prune(std::vector<Copy> &copies) const
{
    // Beyond the bounds the oldest copy other than the original goes; the newest always stays.
    auto over = [&] {
        std::int64_t bytes = 0;
        for (std::size_t k = 1; k < copies.size(); ++k)
            bytes += copies[k].size;
        return copies.size() > 2 && (copies.size() - 1 > bounds_.copies || bytes > bounds_.bytes);
    };
    if (!over())
        return;
    // Copies that are not there count toward no bound: they leave the record.
    const auto absent = [this](const Copy &copy) { return !Present(Files().StatEntry(In(copy.name)), copy); };
    copies.erase(std::remove_if(copies.begin() + 1, copies.end(), absent), copies.end());
    while (over()) {
        // A copy that is no longer as the editor made it only leaves the record.
        if (Trusted(copies[1])) {
            try {
                Files().Remove(In(copies[1].name));
            } catch (const FileError &) {
                break; // kept for now; the next save tries again
            }
        }
        copies.erase(copies.begin() + 1);
    }
}

bool History::InHistoryFolder(const NativePath &path)
{
    return HasName(path.parent_path().filename(), HistoryFolderName());
}

std::optional<NativePath> History::SaveOf(const NativePath &path)
{
    if (!InHistoryFolder(path))
        return std::nullopt;
    const NativePath folder = path.parent_path();
    FileSystem &files = Files();
    try {
        const std::optional<FileInfo> entry = files.StatEntry(path);
        if (!entry || !entry->isFile || entry->isLink)
            return std::nullopt;
        const std::size_t nameLimit = files.NameLimit(folder);
        std::vector<NativePath> names = files.List(folder);
        std::sort(names.begin(), names.end());
        for (const NativePath &name : names) {
            const NameString &n = name.native();
            if (n.size() < 4 || n.compare(n.size() - 4, 4, Widen(".txt")) != 0)
                continue;
            const RecordRead read = ReadRecord(folder / name);
            if (read.state != RecordRead::State::kOurs || !read.record)
                continue;
            // The record of the save it names, listing the copy under a name the editor gives a
            // copy of that save: still the very file the editor made, holding what it kept.
            const History save(folder.parent_path() / read.record->save);
            if (save.RecordPath(nameLimit).filename() != name ||
                !IsCopyName(path.filename(), save.NameInCopies(nameLimit)))
                continue;
            auto isThis = [&](const Copy &copy) {
                return copy.name == path.filename() && Present(entry, copy) &&
                       StillHolds(folder / copy.name, copy, *entry);
            };
            for (const Copy &copy : read.record->copies)
                if (isThis(copy))
                    return save.save_;
            for (const PendingCopy &p : read.record->pending)
                if (isThis(p.copy))
                    return save.save_;
        }
        return SaveByName(path, *entry);
    } catch (const FileError &) {
    }
    return std::nullopt;
}

std::optional<NativePath> History::SaveByName(const NativePath &copy, const FileInfo &entry)
{
    // A copy whose line a power cut kept from the record (which is not flushed) is known by its
    // name, which its folder's flush keeps: a read-only file of this user, named as the editor
    // names a copy of the save, that the save's record, if it is the editor's, does not list at
    // all (a line that lists it is believed only as SaveOf believes it). A name cut to fit does
    // not tell its save.
    if ((entry.permissions & 0222) != 0 || entry.owner != ProcessUser())
        return std::nullopt;
    const std::optional<NameString> base = CopyBase(copy.filename().native());
    if (!base || CutToFit(*base))
        return std::nullopt;
    const NativePath folder = copy.parent_path();
    const History history(folder.parent_path() / NativePath(*base));
    const RecordRead read = ReadRecord(history.RecordPath(Files().NameLimit(folder)));
    if (read.state == RecordRead::State::kForeign)
        return std::nullopt;
    if (read.record) {
        auto listed = [&](const Copy &c) { return c.name == copy.filename(); };
        if (read.record->save != NativePath(*base) ||
            std::any_of(read.record->copies.begin(), read.record->copies.end(), listed) ||
            std::any_of(read.record->pending.begin(), read.record->pending.end(),
                        [&](const PendingCopy &p) { return listed(p.copy); }))
            return std::nullopt;
    }
    return history.save_;
}

} // namespace quorvel
