/*
 * Puts arbitrary bytes through the record's reader and writer and names the first thing that goes
 * wrong. Check calls CheckAll, which tests what was read against the record's rules, writes it
 * whole and reads it back, then hands the original path to CheckWriter. That derives from the
 * record on disk what a keep would leave, writes it in up to two steps and reads the file back.
 * Results are texts, empty when nothing is wrong, so the first one that is not empty ends the run.
 */
#include "record_check.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <optional>

#include "history_record.h"
#include "snapshot.h"

namespace record_check {

namespace {

using namespace quorvel;

void Put(const NativePath &path, const std::string &text)
{
    // Binary mode keeps Windows from turning line feeds into CR LF, so the reader gets the very
    // bytes under test. The stream closes on return, before a caller reads the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A bare name: nothing that leads outside the folder, nor the folder itself.
bool Bare(const NativePath &name)
{
    // A path such as a/b differs from its last part b and fails here; "." and ".." equal their own
    // last part, so they need tests of their own.
    return !name.empty() && name == name.filename() && name != NativePath(".") && name != NativePath("..");
}

bool InRange(const History::Copy &copy)
{
    return copy.order <= kMaxOrder && copy.size >= 0 && copy.size <= kMaxImageSize && copy.changedNs >= 0 &&
           Bare(copy.name);
}

// What is wrong with a record the reader made: a name that is not bare, a number beyond its range,
// an order not unique (the copies in the order, every pending copy after them, once each).
std::string Problems(const Record &record)
{
    if (!Bare(record.save))
        return "the save's name is not a bare name";
    // Empty until the first copy is seen, so that order 0 can pass there. After that orders must
    // rise strictly: 3, 5, 5 fails at the third.
    std::optional<std::uint64_t> last;
    for (const History::Copy &copy : record.copies) {
        if (!InRange(copy))
            return "a copy beyond its range or outside the folder";
        if (last && copy.order <= *last)
            return "copies out of their order";
        last = copy.order;
    }
    for (std::size_t k = 0; k < record.pending.size(); ++k) {
        const PendingCopy &p = record.pending[k];
        if (!InRange(p.copy) || !Bare(p.temp))
            return "a pending copy beyond its range or outside the folder";
        // Since last stays at the final copy's order, pending copies may stand in any order among
        // themselves: after copies 1 and 4, pending 7 then 5 passes, while pending 4 fails.
        if (last && p.copy.order <= *last)
            return "a pending copy of a copy's order or below it";
        for (std::size_t j = 0; j < k; ++j)
            if (record.pending[j].copy.order == p.copy.order)
                return "two pending copies of one order";
    }
    return {};
}

bool Same(const History::Copy &a, const History::Copy &b)
{
    return a.name == b.name && a.size == b.size && a.hash == b.hash && a.order == b.order && a.device == b.device &&
           a.inode == b.inode && a.changedNs == b.changedNs;
}

bool SameState(const std::optional<FileInfo> &a, const std::optional<FileInfo> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->permissions == b->permissions && a->owner == b->owner && a->group == b->group;
}

// What `got` tells otherwise than `want`.
std::string Differences(const Record &got, const Record &want)
{
    if (got.save != want.save || !SameState(got.saveState, want.saveState))
        return "another save or mode";
    // Given both ends, std::equal compares the lengths too, so a copy missing at the end counts as
    // a difference.
    if (!std::equal(got.copies.begin(), got.copies.end(), want.copies.begin(), want.copies.end(), Same))
        return "other copies";
    if (!std::equal(
            got.pending.begin(), got.pending.end(), want.pending.begin(), want.pending.end(),
            [](const PendingCopy &a, const PendingCopy &b) { return Same(a.copy, b.copy) && a.temp == b.temp; }))
        return "other pending copies";
    return {};
}

// What the record at `path` tells now compared with `want`.
std::string ReadsAs(const NativePath &path, const Record &want, const char *what)
{
    const RecordRead read = ReadRecord(path);
    if (read.state != RecordRead::State::kOurs || !read.record)
        return std::string(what) + ": not read back as a record";
    const std::string differs = Differences(*read.record, want);
    return differs.empty() ? differs : std::string(what) + ": read back with " + differs;
}

// What a keep might make `told` tell: every other copy of it, then a new copy and a pending one
// after every order it has listed.
Record Next(const Record &told)
{
    Record want;
    want.save = told.save;
    for (std::size_t k = 0; k < told.copies.size(); k += 2)
        want.copies.push_back(told.copies[k]);
    // Counts from the last order listed, not the last kept, so that a copy dropped above does not
    // lend its order to a new one. With 7 listed and 9 pending, the new copy gets 10 and the
    // pending one 11.
    std::uint64_t last = told.lastListed.value_or(0);
    for (const PendingCopy &p : told.pending)
        last = std::max(last, p.copy.order);
    // Without room for two more orders the result holds only the kept copies, and CheckWriter then
    // writes once.
    if (last + 2 > kMaxOrder)
        return want;
    History::Copy made{NativePath("new copy.sav"), 3, 4, last + 1, 1, 2, 5};
    want.copies.push_back(made);
    made.name = NativePath("pending copy.sav");
    made.order = last + 2;
    made.changedNs = 0; // none before its name
    want.pending.push_back({made, NativePath("pending copy.tmp")});
    return want;
}

// The writer on the record at `path` as a keep uses it: the pending copy told, then named.
std::string CheckWriter(const NativePath &path)
{
    RecordRead read = ReadRecord(path, RecordUse::kAdd);
    if (read.state == RecordRead::State::kForeign)
        return {};
    // A copy, taken before read is moved into the writer, because Next needs the record after
    // that.
    Record told;
    told.save = NativePath("game.sav");
    if (read.record)
        told = *read.record;
    RecordWriter writer(path, told.save, 255, std::move(read));
    Record want = Next(told);
    FileInfo state;
    state.permissions = 0640;
    state.owner = 1000;
    state.group = 100;
    want.saveState = state;
    writer.Write(want.copies, want.pending.empty() ? nullptr : &want.pending.front(), state);
    // Read while the writer is still open: the change has to be in the file once Write returns,
    // not only after Close.
    if (std::string wrong = ReadsAs(path, want, "the pending copy told"); !wrong.empty())
        return wrong;
    if (!want.pending.empty()) {
        // The pending order is above the others, so appending keeps the copies ascending.
        want.copies.push_back(want.pending.front().copy);
        want.pending.clear();
        writer.Write(want.copies, nullptr, state);
    }
    writer.Close();
    return ReadsAs(path, want, "the pending copy named");
}

std::string CheckAll(const std::uint8_t *bytes, std::size_t size, const NativePath &folder)
{
    const NativePath path = folder / NativePath("game.sav.txt");
    Put(path, std::string(reinterpret_cast<const char *>(bytes), size));
    const RecordRead read = ReadRecord(path);
    if (read.record) {
        if (std::string wrong = Problems(*read.record); !wrong.empty())
            return wrong;
        const NativePath whole = folder / NativePath("whole.txt");
        Put(whole, RecordText(*read.record));
        std::string wrong = ReadsAs(whole, *read.record, "written whole");
        // Removed even when the comparison failed, because the listing below accepts the record
        // alone.
        Files().Remove(whole);
        if (!wrong.empty())
            return wrong;
    }
    if (std::string wrong = CheckWriter(path); !wrong.empty())
        return wrong;
    const std::vector<NativePath> left = Files().List(folder);
    if (left.size() != 1 || left.front() != path.filename())
        return "the writer left a file beside the record";
    return {};
}

} // namespace

std::string Check(const std::uint8_t *bytes, std::size_t size, const NativePath &folder)
{
    std::string wrong;
    try {
        wrong = CheckAll(bytes, size, folder);
    } catch (const std::exception &error) {
        wrong = std::string("failed: ") + error.what();
    }
    // Reached after a reported problem or a caught exception too, so the next input finds the
    // folder empty.
    for (const NativePath &name : Files().List(folder))
        Files().Remove(folder / name);
    return wrong;
}

} // namespace record_check
