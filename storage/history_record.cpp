#include "history_record.h"

#include <cstdio>

#include "file_steps.h"

namespace savedata {

namespace {

using Mode = FileSystem::Mode;
using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

constexpr char kRecordFirstLine[] = "quorvel history 1";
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

// The fields of a copy's line after its first word: order, size, hash, device, inode and name.
std::optional<History::Copy> CopyFields(const std::vector<std::string> &f)
{
    History::Copy copy;
    const auto order = Number(f[1], 10), size = Number(f[2], 10), hash = Number(f[3], 16), device = Number(f[4], 10),
               inode = Number(f[5], 10);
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

std::string CopyText(const History::Copy &copy)
{
    return std::to_string(copy.order) + " " + std::to_string(copy.size) + " " + Hex(copy.hash, 16) + " " +
           std::to_string(copy.device) + " " + std::to_string(copy.inode) + " " + NameToHex(copy.name);
}

// Adds what the line of fields `f` tells to `record`; false for a line that is none of a record's.
bool AddLine(const std::vector<std::string> &f, Record &record)
{
    if (f.size() == 2 && f[0] == "save") {
        const std::optional<NativePath> name = NameFromHex(f[1]);
        if (name)
            record.save = *name;
        return name.has_value();
    }
    if (f.size() == 4 && f[0] == "mode") {
        const auto mode = Number(f[1], 8), owner = Number(f[2], 10), group = Number(f[3], 10);
        if (!mode || !owner || !group)
            return false;
        FileInfo state;
        state.permissions = static_cast<std::uint32_t>(*mode & 07777);
        state.owner = static_cast<std::uint32_t>(*owner);
        state.group = static_cast<std::uint32_t>(*group);
        record.saveState = state;
        return true;
    }
    if (f.size() == 7 && f[0] == "copy") {
        const std::optional<History::Copy> copy = CopyFields(f);
        if (copy)
            record.copies.push_back(*copy);
        return copy.has_value();
    }
    if (f.size() == 8 && f[0] == "pending") {
        const std::optional<History::Copy> copy = CopyFields(f);
        const std::optional<NativePath> temp = NameFromHex(f[7]);
        if (copy && temp)
            record.pending.push_back({*copy, *temp});
        return copy && temp;
    }
    return false;
}

// The lines of a record after its first; nothing for a record that is cut off or garbled.
std::optional<Record> ParseRecord(const std::string &text, std::size_t start)
{
    Record record;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return std::nullopt; // cut off
        if (!AddLine(Fields(text.substr(start, end - start)), record))
            return std::nullopt;
        start = end + 1;
    }
    if (record.save.empty())
        return std::nullopt;
    return record;
}

// The whole text of the file at `path`, which must be the entry `entry` looked at, not one that a
// link put in its place leads to; nothing when it is not, or when it is larger than a record can
// be.
std::optional<std::string> TextOf(const NativePath &path, const FileInfo &entry)
{
    FileSystem &files = Files();
    OpenFile file(path, Mode::kRead);
    if (!files.Stat(file.get()).SameFile(entry))
        return std::nullopt;
    std::string text;
    const PiecesRead all = ReadPieces(files, file.get(), static_cast<std::size_t>(entry.size) + 1, kMaxRecordSize,
                                      [&text](const std::uint8_t *data, std::size_t size) {
                                          text.append(reinterpret_cast<const char *>(data), size);
                                      });
    if (all.beyondLimit)
        return std::nullopt;
    file.Close();
    return text;
}

} // namespace

RecordRead ReadRecord(const NativePath &path)
{
    RecordRead read;
    const std::optional<FileInfo> entry = Files().StatEntry(path);
    if (!entry)
        return read;
    read.state = RecordRead::State::kForeign;
    if (!entry->isFile || entry->isLink || entry->owner != ProcessUser() || entry->size > kMaxRecordSize)
        return read;
    const std::optional<std::string> text = TextOf(path, *entry);
    const std::string first = std::string(kRecordFirstLine) + "\n";
    if (!text || text->compare(0, first.size(), first) != 0)
        return read;
    read.state = RecordRead::State::kOurs;
    read.record = ParseRecord(*text, first.size());
    return read;
}

std::string RecordText(const NativePath &save, const FileInfo &saveState, const std::vector<History::Copy> &copies,
                       const PendingCopy *pending)
{
    std::string text = std::string(kRecordFirstLine) + "\n";
    text += "save " + NameToHex(save) + "\n";
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(saveState.permissions & 07777));
    text += std::string("mode ") + mode + " " + std::to_string(saveState.owner) + " " +
            std::to_string(saveState.group) + "\n";
    for (const History::Copy &copy : copies)
        text += "copy " + CopyText(copy) + "\n";
    if (pending)
        text += "pending " + CopyText(pending->copy) + " " + NameToHex(pending->temp) + "\n";
    return text;
}

} // namespace savedata
