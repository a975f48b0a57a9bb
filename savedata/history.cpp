#include "history.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "file_steps.h"

namespace savedata {

namespace {

using Mode = FileSystem::Mode;
using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

// What follows a save's name in the name of a copy: " YYYY-MM-DD HHMMSS", up to " (999)", ".sav".
constexpr std::size_t kCopySuffix = 18 + 6 + 4;
constexpr char kRecordFirstLine[] = "quorvel history 1";

struct Copied {
    NativePath temp;
    FileInfo info; ///< the new file's, before its rename
    std::uint64_t hash = 0;
    std::int64_t size = 0;
};

// Copies the file at `from` into a new temporary file named from `stem`, flushed and closed.
// On a failure the temporary file is gone again.
Copied CopyToTemporary(const NativePath &from, const NativePath &stem)
{
    FileSystem &files = Files();
    OpenFile in(from, Mode::kRead);
    const FileInfo source = StatOfFile(files, in, from);
    std::optional<OpenFile> out;
    Copied copied;
    copied.temp = CreateTemporary(stem, source.permissions & 0777, out);
    try {
        files.Reserve(out->get(), source.size);
        ContentHash hash;
        // Pieces no larger than the file needs (a save is a few kilobytes); a file that grows
        // meanwhile is read in more of them.
        std::vector<std::uint8_t> chunk(
            static_cast<std::size_t>(std::clamp<std::int64_t>(source.size + 1, 4096, std::int64_t(kChunk))));
        std::int64_t done = 0;
        for (;;) {
            const std::size_t n = files.Read(in.get(), chunk.data(), chunk.size());
            if (n == 0)
                break;
            if (done + static_cast<std::int64_t>(n) > kMaxImageSize)
                throw FileTooLarge(done + static_cast<std::int64_t>(n));
            WriteAll(files, out->get(), chunk.data(), n, done);
            hash.Add(chunk.data(), n);
            done += static_cast<std::int64_t>(n);
        }
        in.Close();
        files.Sync(out->get());
        copied.info = files.Stat(out->get());
        out->Close();
        copied.hash = hash.Value();
        copied.size = done;
        return copied;
    } catch (...) {
        out.reset();
        RemoveTemporary(files, copied.temp);
        throw;
    }
}

std::string Hex(std::uint64_t value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int k = digits - 1; k >= 0; --k)
        out += hex[(value >> (4 * k)) & 0xF];
    return out;
}

// A name in the record: each unit of the native name in hex, so that any name (tabs and line
// breaks included) fits on its line.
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

std::optional<std::uint64_t> Number(const std::string &text, int base)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int v = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(v);
    }
    return value;
}

struct Record {
    NativePath save; ///< the save's bare name
    std::vector<History::Copy> copies;
};

// Reads a record; nothing for a file that is not one (a file of the user's, a cut-off record).
// No more than a record can hold: one that is larger is not one of ours.
std::optional<Record> ReadRecord(const NativePath &path)
{
    FileSystem &files = Files();
    const std::optional<FileInfo> entry = files.StatEntry(path);
    if (!entry || !entry->isFile || entry->isLink || entry->size > (std::int64_t(1) << 20))
        return std::nullopt;
    std::string text;
    {
        OpenFile file(path, Mode::kRead);
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(entry->size) + 1);
        for (;;) {
            const std::size_t n = files.Read(file.get(), chunk.data(), chunk.size());
            if (n == 0)
                break;
            text.append(reinterpret_cast<const char *>(chunk.data()), n);
            if (text.size() > (std::size_t(1) << 20))
                return std::nullopt;
        }
        file.Close();
    }
    Record record;
    std::size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return std::nullopt; // cut off
        const std::vector<std::string> f = Fields(text.substr(start, end - start));
        start = end + 1;
        if (line++ == 0) {
            if (text.compare(0, end, kRecordFirstLine) != 0)
                return std::nullopt;
            continue;
        }
        if (f.size() == 2 && f[0] == "save") {
            const std::optional<NativePath> name = NameFromHex(f[1]);
            if (!name)
                return std::nullopt;
            record.save = *name;
        } else if (f.size() == 7 && f[0] == "copy") {
            History::Copy copy;
            const auto order = Number(f[1], 10), size = Number(f[2], 10), hash = Number(f[3], 16),
                       device = Number(f[4], 10), inode = Number(f[5], 10);
            const std::optional<NativePath> name = NameFromHex(f[6]);
            if (!order || !size || !hash || !device || !inode || !name)
                return std::nullopt;
            copy.order = *order;
            copy.size = static_cast<std::int64_t>(*size);
            copy.hash = *hash;
            copy.device = *device;
            copy.inode = *inode;
            copy.name = *name;
            record.copies.push_back(copy);
        } else {
            return std::nullopt;
        }
    }
    if (record.save.empty())
        return std::nullopt;
    return record;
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

} // namespace

LocalTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

NativePath HistoryFolderName()
{
    return NativePath(u8"存档修改器备份");
}

namespace {
Clock g_clock;
} // namespace

Clock SetHistoryClock(Clock clock)
{
    Clock previous = std::move(g_clock);
    g_clock = std::move(clock);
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

NativePath History::CopyStem(std::size_t nameLimit) const
{
    const NameString base = FitName(save_.filename().native(), kCopySuffix, nameLimit);
    return TemporaryStem(Folder() / NativePath(base + Widen(".copy")), nameLimit);
}

std::vector<Leftover> History::FindLeftovers(std::size_t nameLimit) const
{
    return savedata::FindLeftovers(
        Folder(), {CopyStem(nameLimit).filename(), TemporaryStem(RecordPath(nameLimit), nameLimit).filename()});
}

std::vector<History::Copy> History::Copies() const
{
    std::vector<Copy> listed = Listed(Files().NameLimit(Folder()));
    std::vector<Copy> kept;
    for (const Copy &copy : listed)
        if (StillThere(copy))
            kept.push_back(copy);
    return kept;
}

std::vector<History::Copy> History::Listed(std::size_t nameLimit) const
{
    const std::optional<Record> record = ReadRecord(RecordPath(nameLimit));
    std::vector<Copy> listed;
    if (!record || record->save != save_.filename())
        return listed;
    for (const Copy &copy : record->copies)
        if (listed.empty() || copy.order > listed.back().order)
            listed.push_back(copy);
    return listed;
}

bool History::StillThere(const Copy &copy) const
{
    // Only what is still there as the editor made it: a copy that was removed, replaced or turned
    // into a link is no longer one of the editor's.
    const std::optional<FileInfo> entry = Files().StatEntry(Folder() / copy.name);
    return entry && entry->isFile && !entry->isLink && entry->device == copy.device && entry->inode == copy.inode &&
           entry->size == copy.size;
}

NativePath History::Keep(const Snapshot &now, std::size_t nameLimit)
{
    FileSystem &files = Files();
    const NativePath folder = Folder();
    const std::optional<FileInfo> entry = files.StatEntry(folder);
    if (!entry) {
        try {
            files.MakeFolder(folder);
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists)
                throw;
        }
        const std::optional<FileInfo> made = files.StatEntry(folder);
        if (!made || made->isLink || !made->isFolder)
            throw FileError("history folder is not a folder: " + PathText(folder), Reason::kHistoryBlocked, 0);
    } else if (entry->isLink || !entry->isFolder) {
        throw FileError("history folder is not a folder: " + PathText(folder), Reason::kHistoryBlocked, 0);
    }

    // The record as it stands; a copy is looked at only where it matters: the one with the same
    // content (kept already only while it is still there) and those about to go.
    std::vector<Copy> copies = Listed(nameLimit);
    for (std::size_t k = 0; k < copies.size(); ++k)
        if (copies[k].size == now.info.size && copies[k].hash == now.hash) {
            if (StillThere(copies[k]))
                return copies[k].name;
            copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }

    const NameString base = FitName(save_.filename().native(), kCopySuffix, nameLimit);
    const Copied copied = CopyToTemporary(save_, CopyStem(nameLimit));
    const LocalTime time = g_clock ? g_clock() : LocalNow();
    Copy made;
    for (int counter = 1;; ++counter) {
        made.name = NativePath(base + Stamp(time, counter) + Widen(".sav"));
        try {
            files.RenameNew(copied.temp, folder / made.name);
            break;
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists || counter == 999) {
                RemoveTemporary(files, copied.temp);
                throw;
            }
        }
    }
    made.size = copied.size;
    made.hash = copied.hash;
    made.order = copies.empty() ? 0 : copies.back().order + 1;
    made.device = copied.info.device;
    made.inode = copied.info.inode;
    copies.push_back(made);

    // Beyond the bounds the oldest copy other than the original goes; the newest always stays.
    auto over = [&] {
        std::int64_t bytes = 0;
        for (std::size_t k = 1; k < copies.size(); ++k)
            bytes += copies[k].size;
        return copies.size() > 2 && (copies.size() - 1 > bounds_.copies || bytes > bounds_.bytes);
    };
    while (over()) {
        // A copy that is no longer as the editor made it only leaves the record.
        if (StillThere(copies[1])) {
            try {
                files.Remove(folder / copies[1].name);
            } catch (const FileError &) {
                break; // kept for now; the next save tries again
            }
        }
        copies.erase(copies.begin() + 1);
    }
    WriteRecord(copies, nameLimit);
    return made.name;
}

void History::WriteRecord(const std::vector<Copy> &copies, std::size_t nameLimit) const
{
    std::string text = std::string(kRecordFirstLine) + "\n";
    text += "save " + NameToHex(save_.filename()) + "\n";
    for (const Copy &copy : copies)
        text += "copy " + std::to_string(copy.order) + " " + std::to_string(copy.size) + " " + Hex(copy.hash, 16) +
                " " + std::to_string(copy.device) + " " + std::to_string(copy.inode) + " " + NameToHex(copy.name) +
                "\n";
    // A record lost in a crash loses no copy: the copies it does not list are only never removed.
    // So it is renamed into place without waiting for the disk.
    FileSystem &files = Files();
    const NativePath record = RecordPath(nameLimit);
    std::optional<OpenFile> out;
    const NativePath temp = CreateTemporary(TemporaryStem(record, nameLimit), 0666, out);
    try {
        WriteAll(files, out->get(), reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        out->Close();
        files.Rename(temp, record);
    } catch (...) {
        out.reset();
        RemoveTemporary(files, temp);
        throw;
    }
}

std::optional<NativePath> History::SaveOf(const NativePath &path)
{
    const NativePath folder = path.parent_path();
    if (folder.filename() != HistoryFolderName())
        return std::nullopt;
    FileSystem &files = Files();
    try {
        for (const NativePath &name : files.List(folder)) {
            const NameString &n = name.native();
            if (n.size() < 4 || n.compare(n.size() - 4, 4, Widen(".txt")) != 0)
                continue;
            const std::optional<Record> record = ReadRecord(folder / name);
            if (!record)
                continue;
            for (const Copy &copy : record->copies)
                if (copy.name == path.filename())
                    return folder.parent_path() / record->save;
        }
    } catch (const FileError &) {
    }
    return std::nullopt;
}

} // namespace savedata
