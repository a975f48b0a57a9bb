#include "history_record.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "failure.h"
#include "file_steps.h"
#include "new_file.h"
#include "snapshot.h"
#include "texts.h"

namespace quorvel {

namespace {

using Mode = FileSystem::Mode;
using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

constexpr char kRecordFirstLine[] = "quorvel history 2";
// The earlier format: written whole at every change, never added to.
constexpr char kEarlierFirstLine[] = "quorvel history 1";
// A record of 21 copies takes a few kilobytes; a file larger than this is not one of the editor's.
constexpr std::int64_t kMaxRecordSize = std::int64_t(1) << 20;

std::string NameToHex(const NativePath &name)
{
    std::string out;
    for (const NameChar c : name.native())
        out += Hex(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<NameChar>>(c)), 2 * sizeof(NameChar));
    return out;
}

std::optional<NativePath> NameFromHex(const std::string &text)
{
    constexpr std::size_t width = 2 * sizeof(NameChar);
    if (text.empty() || text.size() % width != 0)
        return std::nullopt;
    NameString name;
    for (std::size_t k = 0; k < text.size(); k += width) {
        std::uint64_t unit = 0;
        for (std::size_t d = 0; d < width; ++d) {
            const char c = text[k + d];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<std::uint64_t>(v);
        }
        if (unit == 0)
            return std::nullopt;
        name.push_back(static_cast<NameChar>(unit));
    }
    const NativePath path(name);
    // A bare name only: nothing in the record can lead outside the history folder.
    if (path != path.filename() || path == NativePath(".") || path == NativePath(".."))
        return std::nullopt;
    return path;
}

std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        out.push_back(line.substr(start, space - start));
        if (space == std::string::npos)
            return out;
        start = space + 1;
    }
}

// The number `text` tells, when it is one of at most `max`: nothing for any other text, a number
// beyond `max` or 64 bits included.
std::optional<std::uint64_t> Number(const std::string &text, int base, std::uint64_t max = UINT64_MAX)
{
    if (text.empty() || text.size() > 24)
        return std::nullopt;
    const auto unit = static_cast<std::uint64_t>(base);
    std::uint64_t value = 0;
    for (const char c : text) {
        const int v = c >= '0' && c < '0' + std::min(base, 10) ? c - '0'
                      : base == 16 && c >= 'a' && c <= 'f'     ? c - 'a' + 10
                                                               : -1;
        if (v < 0 || value > (max - static_cast<std::uint64_t>(v)) / unit)
            return std::nullopt;
        value = value * unit + static_cast<std::uint64_t>(v);
    }
    return value;
}

// The fields of a copy's line after its first word: order, size, hash, device, inode and name.
std::optional<History::Copy> CopyFields(const std::vector<std::string> &f)
{
    History::Copy copy;
    const auto order = Number(f[1], 10, kMaxOrder), size = Number(f[2], 10, std::uint64_t(kMaxImageSize)),
               hash = Number(f[3], 16), device = Number(f[4], 10), inode = Number(f[5], 10);
    const std::optional<NativePath> name = NameFromHex(f[6]);
    if (!order || !size || !hash || !device || !inode || !name)
        return std::nullopt;
    copy.order = *order;
    copy.size = static_cast<std::int64_t>(*size);
    copy.hash = *hash;
    copy.device = *device;
    copy.inode = *inode;
    copy.name = *name;
    return copy;
}

// The fields after its first word of a pending copy's line, and so the start of a copy's.
std::string CopyText(const History::Copy &copy)
{
    return std::to_string(copy.order) + " " + std::to_string(copy.size) + " " + Hex(copy.hash, 16) + " " +
           std::to_string(copy.device) + " " + std::to_string(copy.inode) + " " + NameToHex(copy.name);
}

std::string CopyLine(const History::Copy &copy)
{
    return "copy " + CopyText(copy) + " " + std::to_string(copy.changedNs) + "\n";
}

bool SameCopy(const History::Copy &a, const History::Copy &b)
{
    return a.order == b.order && a.size == b.size && a.hash == b.hash && a.device == b.device && a.inode == b.inode &&
           a.name == b.name && a.changedNs == b.changedNs;
}

bool SameMode(const std::optional<FileInfo> &a, const std::optional<FileInfo> &b)
{
    if (!a || !b)
        return !a && !b;
    return (a->permissions & 07777) == (b->permissions & 07777) && a->owner == b->owner && a->group == b->group;
}

// Whether `a` and `b` tell the same: what is kept, not how many lines it took.
bool SameRecord(const Record &a, const Record &b)
{
    auto samePending = [](const PendingCopy &x, const PendingCopy &y) {
        return SameCopy(x.copy, y.copy) && x.temp == y.temp;
    };
    return a.save == b.save && SameMode(a.saveState, b.saveState) &&
           std::equal(a.copies.begin(), a.copies.end(), b.copies.begin(), b.copies.end(), SameCopy) &&
           std::equal(a.pending.begin(), a.pending.end(), b.pending.begin(), b.pending.end(), samePending);
}

// The lines of `record` that tell something: the first, the save, its mode, the copies and the
// pending copies.
std::size_t LiveLines(const Record &record)
{
    return 2 + (record.saveState ? 1 : 0) + record.copies.size() + record.pending.size();
}

void DropPending(Record &record, std::uint64_t order)
{
    std::erase_if(record.pending, [order](const PendingCopy &p) { return p.copy.order == order; });
}

bool AddMode(const std::vector<std::string> &f, Record &record)
{
    const auto mode = Number(f[1], 8, 07777), owner = Number(f[2], 10, 0xFFFFFFFFu),
               group = Number(f[3], 10, 0xFFFFFFFFu);
    if (!mode || !owner || !group)
        return false;
    FileInfo state;
    state.permissions = static_cast<std::uint32_t>(*mode);
    state.owner = static_cast<std::uint32_t>(*owner);
    state.group = static_cast<std::uint32_t>(*group);
    record.saveState = state;
    return true;
}

bool AddCopy(const std::vector<std::string> &f, Record &record)
{
    std::optional<History::Copy> copy = CopyFields(f);
    const std::optional<std::uint64_t> changed =
        f.size() == 8 ? Number(f[7], 10, std::uint64_t(INT64_MAX)) : std::optional<std::uint64_t>(0);
    // The editor lists a copy once every copy pending before it is settled: none stays below it.
    if (!copy || !changed || std::any_of(record.pending.begin(), record.pending.end(), [&](const PendingCopy &p) {
            return p.copy.order < copy->order;
        }))
        return false;
    copy->changedNs = static_cast<std::int64_t>(*changed);
    // A copy listed out of the order lists nothing.
    if (!record.lastListed || copy->order > *record.lastListed) {
        record.copies.push_back(*copy);
        record.lastListed = copy->order;
        DropPending(record, copy->order);
    }
    return true;
}

bool AddPending(const std::vector<std::string> &f, Record &record)
{
    const std::optional<History::Copy> copy = CopyFields(f);
    const std::optional<NativePath> temp = NameFromHex(f[7]);
    // The editor names a copy after every copy listed before it.
    if (!copy || !temp || (record.lastListed && copy->order <= *record.lastListed))
        return false;
    DropPending(record, copy->order);
    record.pending.push_back({*copy, *temp});
    return true;
}

// Changes `record` by what the line of fields `f` tells; false for a line that is none of a
// record's (`earlier`: of the earlier format, which has no gone line).
bool AddLine(const std::vector<std::string> &f, Record &record, bool earlier)
{
    if (f.size() == 2 && f[0] == "save") {
        const std::optional<NativePath> name = NameFromHex(f[1]);
        if (name)
            record.save = *name;
        return name.has_value();
    }
    if (f.size() == 4 && f[0] == "mode")
        return AddMode(f, record);
    if ((f.size() == 7 || f.size() == 8) && f[0] == "copy")
        return AddCopy(f, record);
    if (f.size() == 8 && f[0] == "pending")
        return AddPending(f, record);
    if (f.size() == 2 && f[0] == "gone" && !earlier) {
        const std::optional<std::uint64_t> order = Number(f[1], 10, kMaxOrder);
        if (!order)
            return false;
        std::erase_if(record.copies, [&](const History::Copy &c) { return c.order == *order; });
        DropPending(record, *order);
        return true;
    }
    return false;
}

// What the lines of `text` from `start` on add to `record`; false when one is none of a record's.
// A last line without its line break is not read: `end` tells where the whole lines end.
bool AddLines(const std::string &text, std::size_t start, Record &record, bool earlier, std::size_t &end)
{
    while (start < text.size()) {
        const std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos)
            break;
        if (!AddLine(Fields(text.substr(start, lineEnd - start)), record, earlier))
            return false;
        ++record.lines;
        start = lineEnd + 1;
    }
    end = start;
    return true;
}

// A refusal to write that still lets the file be read (and renamed over).
bool WriteRefused(const FileError &error)
{
    return error.reason() == Reason::kAccess || error.reason() == Reason::kReadOnly ||
           error.reason() == Reason::kAdminOnly;
}

struct TextRead {
    std::string text;
    std::unique_ptr<OpenFile> file; ///< open still, with RecordUse::kAdd
    bool writes = false;            ///< `file` is open for writing too
};

// The whole text of the file at `path`, which must be the entry `entry` looked at, not one that a
// link put in its place leads to; nothing when it is not, or when it is larger than a record can
// be.
std::optional<TextRead> TextOf(const Place &path, const FileInfo &entry, RecordUse use)
{
    FileSystem &files = Files();
    TextRead read;
    if (use == RecordUse::kAdd) {
        try {
            read.file = std::make_unique<OpenFile>(path, Mode::kReadWrite);
            read.writes = true;
        } catch (const FileError &error) {
            if (!WriteRefused(error))
                throw;
        }
    }
    if (!read.file)
        read.file = std::make_unique<OpenFile>(path, Mode::kRead);
    if (!files.Stat(read.file->get()).SameFile(entry))
        return std::nullopt;
    std::string &text = read.text;
    const PiecesRead all = ReadPieces(files, read.file->get(), static_cast<std::size_t>(entry.size) + 1, kMaxRecordSize,
                                      [&text](const std::uint8_t *data, std::size_t size) {
                                          text.append(reinterpret_cast<const char *>(data), size);
                                      });
    if (all.beyondLimit)
        return std::nullopt;
    if (use == RecordUse::kRead) {
        read.file->Close();
        read.file.reset();
    }
    return read;
}

bool BeginsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// Where the lines of a record of the current format begin that starts its lines at `start`: after
// the note for the player, when it stands there whole and unchanged (a record written before the
// note was has none). A note anywhere else, changed or in part, is lines of no record.
std::size_t AfterNote(const std::string &text, std::size_t start)
{
    const std::string_view note = texts::kHistoryRecordNote;
    return text.compare(start, note.size(), note) == 0 ? start + note.size() : start;
}

std::string ModeText(const FileInfo &state)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(state.permissions & 07777));
    return std::string("mode ") + mode + " " + std::to_string(state.owner) + " " + std::to_string(state.group) + "\n";
}

std::string PendingText(const PendingCopy &p)
{
    return "pending " + CopyText(p.copy) + " " + NameToHex(p.temp) + "\n";
}

bool ListsCopy(const Record &record, std::uint64_t order)
{
    return std::any_of(record.copies.begin(), record.copies.end(),
                       [order](const History::Copy &c) { return c.order == order; });
}

bool ListsPending(const Record &record, std::uint64_t order)
{
    return std::any_of(record.pending.begin(), record.pending.end(),
                       [order](const PendingCopy &p) { return p.copy.order == order; });
}

// The lines that change `from` into `to`, when lines added can: nothing when they cannot.
std::optional<std::string> LinesFromTo(const Record &from, const Record &to)
{
    if (from.save != to.save)
        return std::nullopt;
    std::string lines;
    if (!SameMode(from.saveState, to.saveState) && to.saveState)
        lines += ModeText(*to.saveState);
    for (const History::Copy &c : from.copies)
        if (!ListsCopy(to, c.order))
            lines += "gone " + std::to_string(c.order) + "\n";
    for (const PendingCopy &p : from.pending)
        if (!ListsCopy(to, p.copy.order) && !ListsPending(to, p.copy.order))
            lines += "gone " + std::to_string(p.copy.order) + "\n";
    for (const History::Copy &c : to.copies)
        if (!ListsCopy(from, c.order))
            lines += CopyLine(c);
    for (const PendingCopy &p : to.pending) {
        const auto same = std::find_if(from.pending.begin(), from.pending.end(), [&](const PendingCopy &q) {
            return SameCopy(p.copy, q.copy) && p.temp == q.temp;
        });
        if (same == from.pending.end())
            lines += PendingText(p);
    }
    return lines;
}

// What a power cut leaves of a record whose bytes had not all reached the disk: nothing (a new
// file whose length did not either), zeros where its blocks did not (a whole first block of them,
// a record never begins so), or a start of its first line followed by zeros at most. Another
// program's file is none of these.
bool CutShort(const std::string &text, std::initializer_list<std::string> firstLines)
{
    constexpr std::size_t kBlock = 512;
    const std::size_t head = std::min(text.size(), kBlock);
    if (std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(head), [](char c) { return c == 0; }))
        return true;
    const std::size_t end = text.find_last_not_of('\0');
    const std::string kept = text.substr(0, end == std::string::npos ? 0 : end + 1);
    return std::any_of(firstLines.begin(), firstLines.end(), [&kept](const std::string &line) {
        return kept.size() < line.size() && BeginsWith(line, kept);
    });
}

} // namespace

RecordRead ReadRecord(const Place &path, RecordUse use)
{
    RecordRead read;
    const std::optional<FileInfo> entry = Files().StatEntry(path);
    if (!entry)
        return read;
    read.state = RecordRead::State::kForeign;
    read.entry = entry;
    if (!entry->isFile || entry->isLink || entry->owner != ProcessUser() || entry->size > kMaxRecordSize)
        return read;
    std::optional<TextRead> whole = TextOf(path, *entry, use);
    if (!whole)
        return read;
    const std::string &text = whole->text;
    const std::string first = std::string(kRecordFirstLine) + "\n";
    const std::string earlier = std::string(kEarlierFirstLine) + "\n";
    const bool current = BeginsWith(text, first);
    if (!current && !BeginsWith(text, earlier)) {
        // A record whose bytes a power cut kept from the disk: the editor's, damaged.
        if (CutShort(text, {first, earlier})) {
            read.state = RecordRead::State::kOurs;
            read.held = std::move(whole->file);
        }
        return read;
    }
    read.state = RecordRead::State::kOurs;
    read.end = static_cast<std::int64_t>(text.size());
    read.held = std::move(whole->file);
    Record record;
    // The note's lines are not counted: they tell nothing, and are there in every record written
    // whole, however few lines it tells with.
    record.lines = 1;
    std::size_t end = 0;
    const std::size_t start = current ? AfterNote(text, first.size()) : first.size();
    if (!AddLines(text, start, record, !current, end) || record.save.empty())
        return read;
    // The earlier format was always written whole: a line cut off there is damage.
    if (!current && end != text.size())
        return read;
    if (current && end == text.size() && whole->writes)
        read.file = std::move(read.held);
    read.record = std::move(record);
    return read;
}

std::string RecordText(const Record &record)
{
    std::string text = std::string(kRecordFirstLine) + "\n" + texts::kHistoryRecordNote;
    text += "save " + NameToHex(record.save) + "\n";
    if (record.saveState)
        text += ModeText(*record.saveState);
    for (const History::Copy &copy : record.copies)
        text += CopyLine(copy);
    for (const PendingCopy &p : record.pending)
        text += PendingText(p);
    return text;
}

RecordWriter::RecordWriter(Place path, NativePath save, std::size_t nameLimit, RecordRead &&read)
    : path_(std::move(path)), nameLimit_(nameLimit)
{
    told_.save = std::move(save);
    at_ = read.entry;
    // Only the editor's own record of this very save is added to; any other file read is held.
    if (read.state == RecordRead::State::kOurs && read.record && read.record->save == told_.save && read.file) {
        told_ = *read.record;
        file_ = std::move(read.file);
        end_ = read.end;
        appendable_ = true;
    } else {
        held_ = read.file ? std::move(read.file) : std::move(read.held);
    }
}

void RecordWriter::Write(const std::vector<History::Copy> &copies, const PendingCopy *pending,
                         const FileInfo &saveState)
{
    Record want;
    want.save = told_.save;
    want.saveState = saveState;
    want.copies = copies;
    if (pending) {
        // (A copy has its change time once it has its name: a pending line tells none.)
        want.pending.push_back(*pending);
        want.pending.back().copy.changedNs = 0;
    }
    if (appendable_) {
        const std::optional<std::string> lines = LinesFromTo(told_, want);
        if (lines && lines->empty())
            return;
        if (lines) {
            // The lines are added only where the reader makes of them exactly what is to be told,
            // while the record keeps no more lines that tell nothing any more than lines that
            // still tell something, and stays within the size of a record.
            Record after = told_;
            std::size_t end = 0;
            const bool read = AddLines(*lines, 0, after, false, end);
            const std::size_t live = LiveLines(after);
            if (read && end == lines->size() && SameRecord(after, want) && after.lines - live <= live &&
                end_ + static_cast<std::int64_t>(lines->size()) <= kMaxRecordSize) {
                if (Addable()) {
                    Append(*lines, after);
                    return;
                }
                // Changed since it was read, or another file at its name: written whole, unless
                // what is at the name now is not the editor's record.
                if (ReadRecord(path_).state == RecordRead::State::kForeign)
                    throw Failure::RecordNotOurs(path_.Path());
            }
        }
    }
    Compact(want);
}

bool RecordWriter::Addable()
{
    if (!file_) {
        // The record this keep wrote anew is added to through a handle that reads it back: what
        // stands at the name is written to only when it is that record.
        RecordRead again = ReadRecord(path_, RecordUse::kAdd);
        if (again.state == RecordRead::State::kForeign)
            throw Failure::RecordNotOurs(path_.Path());
        if (again.state != RecordRead::State::kOurs || !again.record || !again.file ||
            !SameRecord(*again.record, told_))
            return false;
        file_ = std::move(again.file);
        end_ = again.end;
        at_ = again.entry;
        if (held_) {
            held_->Close();
            held_.reset();
        }
    }
    // Another program's write since leaves it longer or shorter: nothing is added after that.
    return Files().Stat(file_->get()).size == end_;
}

void RecordWriter::Append(const std::string &lines, const Record &after)
{
    // A write that fails part-way leaves a cut-off line: nothing more is added after it.
    appendable_ = false;
    WriteAll(Files(), file_->get(), reinterpret_cast<const std::uint8_t *>(lines.data()), lines.size(), end_);
    end_ += static_cast<std::int64_t>(lines.size());
    told_ = after;
    appendable_ = true;
}

void RecordWriter::Compact(const Record &record)
{
    appendable_ = false;
    const std::string text = RecordText(record);
    NewFile out(TemporaryStem(path_, nameLimit_), 0666);
    out.Write(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), 0);
    const FileInfo written = out.Finish(Sync::kNone);
    // In place of the entry read, which is held open until then, so that no other file can have
    // its identity (a file system gives the number of a file that has gone to the next new one);
    // or where none was. Another entry that has come to the name since (a file of the player's, a
    // link, a second name of another file) is never replaced.
    try {
        if (at_)
            out.RenameOver(path_, *at_);
        else
            out.Rename(path_, Replace::kNever);
    } catch (const FileError &error) {
        if (error.reason() == Reason::kExists)
            throw Failure::RecordNotOurs(path_.Path());
        throw;
    }
    Close();
    Hold(written);
    told_ = record;
    told_.lines = LiveLines(record);
    told_.lastListed = record.copies.empty() ? std::nullopt : std::optional(record.copies.back().order);
    appendable_ = true;
}

void RecordWriter::Hold(const FileInfo &written)
{
    at_ = written;
    auto file = std::make_unique<OpenFile>(path_, Mode::kRead);
    if (Files().Stat(file->get()).SameFile(written))
        held_ = std::move(file);
}

void RecordWriter::Close()
{
    if (file_) {
        file_->Close();
        file_.reset();
    }
    if (held_) {
        held_->Close();
        held_.reset();
    }
}

} // namespace quorvel
