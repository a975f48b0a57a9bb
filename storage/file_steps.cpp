#include "file_steps.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "content_hash.h"

namespace quorvel {

namespace {

using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

constexpr int kRandomLength = 10;
// CreateTemporary's % 36 and the character ranges in IsTemporaryOf both depend on this alphabet.
constexpr char kRandomDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// What follows a temporary name's stem: "." + the random part + ".tmp".
constexpr std::size_t kTemporarySuffix = 1 + kRandomLength + 4;
// What a cut name gets in place of its end: "~" + 8 hex digits.
constexpr std::size_t kCutMark = 1 + 8;

} // namespace

// Goes on where a partial write stopped: if 4 of 10 bytes at offset 100 were taken, the next call
// writes 6 at 104. It ends only if WriteAt makes progress or throws.
void WriteAll(FileSystem &files, FileSystem::Handle file, const std::uint8_t *data, std::size_t size,
              std::int64_t offset)
{
    for (std::size_t done = 0; done < size;)
        done += files.WriteAt(file, data + done, size - done, offset + static_cast<std::int64_t>(done));
}

PiecesRead ReadPieces(FileSystem &files, FileSystem::Handle file, std::size_t piece, std::int64_t limit,
                      const std::function<void(const std::uint8_t *data, std::size_t size)> &take)
{
    std::vector<std::uint8_t> chunk(piece);
    PiecesRead read;
    for (;;) {
        const std::size_t n = files.Read(file, chunk.data(), chunk.size());
        if (n == 0)
            return read;
        read.size += static_cast<std::int64_t>(n);
        // Checked before take, so the piece that crosses the limit is never handed over, though
        // earlier ones were. With limit 100 and full pieces of 64, take gets 64 bytes and
        // read.size ends at 128, not necessarily the file's size.
        if (read.size > limit) {
            read.beyondLimit = true;
            return read;
        }
        take(chunk.data(), n);
    }
}

// Gives the lowest `digits` hex digits, zero-padded: Hex(0x1234, 2) is "34". More than 16 digits
// would shift by 64 or more, which is undefined.
std::string Hex(std::uint64_t value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int k = digits - 1; k >= 0; --k)
        out += hex[(value >> (4 * k)) & 0xF];
    return out;
}

FileInfo StatOfFile(FileSystem &files, const OpenFile &file, const NativePath &path)
{
    const FileInfo info = files.Stat(file.get());
    if (info.isFolder)
        throw FileError("read " + PathText(path) + ": is a folder", Reason::kIsFolder, 0);
    return info;
}

// Converts char by char, so it suits ASCII text only.
NameString Widen(const char *text)
{
    NameString out;
    for (; *text; ++text)
        out.push_back(static_cast<NameChar>(*text));
    return out;
}

NameString CutName(const NameString &name, std::size_t length)
{
    if (name.size() <= length)
        return name;
    std::size_t cut = length;
    if constexpr (sizeof(NameChar) == 1) {
        // Steps back while the first unit dropped is a UTF-8 continuation byte. Cutting 61 C3 A9
        // to 2 moves the cut to 1, so no half character stays.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    } else {
        if (cut > 0) {
            const auto unit = static_cast<std::uint32_t>(name[cut - 1]);
            // A high surrogate kept last would have lost its partner, so it goes too.
            if (unit >= 0xD800 && unit <= 0xDBFF)
                --cut;
        }
    }
    return name.substr(0, cut);
}

// `room` is what the caller will append. With limit 255 and room 15, a name of 250 is cut to 231,
// and the mark of 9 and the suffix bring it to 255. Hashing the whole name tells apart long names
// that begin alike, and the same name always gives the same result.
NameString FitName(const NameString &name, std::size_t room, std::size_t nameLimit)
{
    if (name.size() + room <= nameLimit)
        return name;
    ContentHash hash;
    hash.Add(reinterpret_cast<const std::uint8_t *>(name.data()), name.size() * sizeof(NameChar));
    const NameString mark = Widen("~") + Widen(Hex(hash.Value(), 8).c_str());
    // The sizes are unsigned, so a small limit must not wrap around; then only the mark is left.
    const std::size_t left = nameLimit > room + kCutMark ? nameLimit - room - kCutMark : 0;
    return CutName(name, left) + mark;
}

NativePath TemporaryStem(const NativePath &target, std::size_t nameLimit)
{
    return target.parent_path() / NativePath(FitName(target.filename().native(), kTemporarySuffix, nameLimit));
}

Place TemporaryStem(const Place &target, std::size_t nameLimit)
{
    return target.Named(TemporaryStem(target.Path(), nameLimit).filename());
}

bool IsTemporaryOf(const NativePath &name, const NativePath &stem)
{
    const NameString &n = name.native();
    const NameString &s = stem.native();
    // The exact length keeps the indexing below in range. It compares plain strings, so a bare
    // name needs a stem without its folder.
    if (n.size() != s.size() + kTemporarySuffix || n.compare(0, s.size(), s) != 0)
        return false;
    if (n[s.size()] != NameChar('.') || n.compare(n.size() - 4, 4, Widen(".tmp")) != 0)
        return false;
    for (std::size_t k = s.size() + 1; k < s.size() + 1 + kRandomLength; ++k) {
        const NameChar c = n[k];
        if (!((c >= NameChar('0') && c <= NameChar('9')) || (c >= NameChar('a') && c <= NameChar('z'))))
            return false;
    }
    return true;
}

Place CreateTemporary(const Place &stem, std::uint32_t permissions, std::optional<OpenFile> &out)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    for (int attempt = 0;; ++attempt) {
        NameString suffix = Widen(".");
        for (int k = 0; k < kRandomLength; ++k)
            suffix.push_back(static_cast<NameChar>(kRandomDigits[random() % 36]));
        suffix += Widen(".tmp");
        const Place temp = stem.Named(NativePath(stem.Path().filename().native() + suffix));
        try {
            out.emplace(temp, FileSystem::Mode::kCreateNew, permissions);
            return temp;
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists || attempt == 20)
                throw;
        }
    }
}

std::vector<Leftover> FindLeftovers(const HeldFolder &folder, const std::vector<NativePath> &stems) noexcept
{
    FileSystem &files = Files();
    std::vector<Leftover> found;
    try {
        std::vector<NativePath> names = files.List(folder.Itself());
        std::sort(names.begin(), names.end());
        for (const NativePath &name : names)
            for (const NativePath &stem : stems)
                if (IsTemporaryOf(name, stem)) {
                    const Place path = folder.At(name);
                    const std::optional<FileInfo> entry = files.StatEntry(path);
                    if (entry && entry->isFile && !entry->isLink)
                        found.push_back({path, *entry});
                    break;
                }
    } catch (const FileError &) {
    } catch (const std::bad_alloc &) {
    }
    return found;
}

void RemoveLeftovers(const std::vector<Leftover> &leftovers) noexcept
{
    FileSystem &files = Files();
    for (const Leftover &leftover : leftovers) {
        try {
            const std::optional<FileInfo> entry = files.StatEntry(leftover.path);
            // The entry may have changed since the search, so it is looked at again. An error
            // skips this one entry and the loop goes on.
            if (entry && entry->isFile && !entry->isLink && entry->SameState(leftover.info))
                RemoveTemporary(files, leftover.path);
        } catch (const FileError &) {
        }
    }
}

namespace {

// Fills `into` from `file` as far as the file goes; gives how many bytes came.
std::size_t ReadFull(FileSystem &files, FileSystem::Handle file, std::vector<std::uint8_t> &into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t n = files.Read(file, into.data() + done, into.size() - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

bool BeginsWithFile(const Place &whole, const Place &part) noexcept
{
    FileSystem &files = Files();
    try {
        OpenFile a(part, FileSystem::Mode::kRead);
        OpenFile b(whole, FileSystem::Mode::kRead);
        std::vector<std::uint8_t> x(kChunk), y(kChunk);
        for (;;) {
            const std::size_t n = ReadFull(files, a.get(), x);
            if (n == 0)
                return true;
            if (ReadFull(files, b.get(), y) < n ||
                !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin()))
                return false;
        }
    } catch (const FileError &) {
    } catch (const std::bad_alloc &) {
    }
    return false;
}

void RemoveTemporary(FileSystem &files, const Place &temp) noexcept
{
    try {
        files.Remove(temp);
    } catch (const FileError &) {
    }
}

} // namespace quorvel
