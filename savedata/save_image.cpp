#include "save_image.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

namespace savedata {

namespace {

using Mode = FileSystem::Mode;

constexpr std::size_t kChunk = std::size_t(128) << 10;

// Reads the rest of `file` into `bytes` from `done` on, to the end of the file: a file that
// changes while it is read still gives exactly the bytes read. No more than kMaxImageSize.
void ReadToEnd(FileSystem &files, FileSystem::Handle file, ImageBytes &bytes)
{
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            std::uint8_t spill[4096];
            const std::size_t n = files.Read(file, spill, sizeof spill);
            if (n == 0)
                return;
            if (static_cast<std::int64_t>(done + n) > kMaxImageSize)
                throw FileTooLarge(static_cast<std::int64_t>(done + n));
            bytes.insert(bytes.end(), spill, spill + n);
            done += n;
            continue;
        }
        const std::size_t n = files.Read(file, bytes.data() + done, bytes.size() - done);
        if (n == 0) {
            bytes.resize(done);
            return;
        }
        done += n;
    }
}

// Writes `size` bytes at `offset` on, however many calls that takes.
void WriteAll(FileSystem &files, FileSystem::Handle file, const std::uint8_t *data, std::size_t size,
              std::int64_t offset = 0)
{
    for (std::size_t done = 0; done < size;)
        done += files.WriteAt(file, data + done, size - done, offset + static_cast<std::int64_t>(done));
}

// The state of a file opened for reading; a folder is refused.
FileInfo StatOfFile(FileSystem &files, const OpenFile &file, const NativePath &path)
{
    const FileInfo info = files.Stat(file.get());
    if (info.isFolder)
        throw FileError("read " + PathText(path) + ": is a folder", Reason::kIsFolder, 0);
    return info;
}

constexpr int kRandomLength = 10;
constexpr char kRandomDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// What follows a temporary name's stem: "." + the random part + ".tmp".
constexpr std::size_t kTemporarySuffix = 1 + kRandomLength + 4;
// What a cut stem gets in place of its end: "~" + 8 hex digits.
constexpr std::size_t kCutMark = 1 + 8;

using NameString = NativePath::string_type;
using NameChar = NameString::value_type;

NameString Widen(const char *text)
{
    NameString out;
    for (; *text; ++text)
        out.push_back(static_cast<NameChar>(*text));
    return out;
}

// The longest start of `name` of at most `length` units that ends on a whole character: no UTF-8
// sequence and no UTF-16 surrogate pair is split.
NameString CutName(const NameString &name, std::size_t length)
{
    if (name.size() <= length)
        return name;
    std::size_t cut = length;
    if constexpr (sizeof(NameChar) == 1) {
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    } else {
        if (cut > 0) {
            const auto unit = static_cast<std::uint32_t>(name[cut - 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF)
                --cut;
        }
    }
    return name.substr(0, cut);
}

// A new file of our own named from `stem`: a name that exists (a leftover, or a file of the
// user's) is never touched, and another one is drawn instead.
NativePath CreateTemporary(const NativePath &stem, std::uint32_t permissions, std::optional<OpenFile> &out)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    for (int attempt = 0;; ++attempt) {
        NameString suffix = Widen(".");
        for (int k = 0; k < kRandomLength; ++k)
            suffix.push_back(static_cast<NameChar>(kRandomDigits[random() % 36]));
        suffix += Widen(".tmp");
        NativePath temp = stem;
        temp += suffix;
        try {
            out.emplace(temp, Mode::kCreateNew, permissions);
            return temp;
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists || attempt == 20)
                throw;
        }
    }
}

// Removes a temporary file of ours after a failure; one that cannot be removed is only clutter.
void RemoveTemporary(FileSystem &files, const NativePath &temp) noexcept
{
    try {
        files.Remove(temp);
    } catch (const FileError &) {
    }
}

} // namespace

OutOfImage::OutOfImage(std::int64_t offset)
    : std::out_of_range("offset " + std::to_string(offset) + " lies outside the save image"), offset_(offset)
{
}

FileTooLarge::FileTooLarge(std::int64_t size)
    : FileError("file of " + std::to_string(size) + " bytes is larger than a save file can be", Reason::kOther, 0),
      size_(size)
{
}

FileChanged::FileChanged(const std::string &what) : FileError(what, Reason::kOther, 0) {}

void ContentHash::Add(const std::uint8_t *data, std::size_t size)
{
    // Blocks of 32 bytes in four independent lanes of eight, so that the multiplications overlap;
    // up to 31 bytes wait for the next piece, so that the hash does not depend on how the content
    // was cut into pieces.
    if (size == 0)
        return; // an empty piece may come with no buffer at all
    length_ += size;
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(kBlock - pendingSize_, size);
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        if (pendingSize_ < kBlock)
            return;
        AddBlocks(pending_, 1);
        pendingSize_ = 0;
    }
    const std::size_t blocks = size / kBlock;
    AddBlocks(data, blocks);
    data += blocks * kBlock;
    size -= blocks * kBlock;
    std::memcpy(pending_, data, size);
    pendingSize_ = size;
}

void ContentHash::AddBlocks(const std::uint8_t *data, std::size_t blocks)
{
    std::uint64_t h0 = lanes_[0], h1 = lanes_[1], h2 = lanes_[2], h3 = lanes_[3];
    for (std::size_t b = 0; b < blocks; ++b, data += kBlock) {
        std::uint64_t w[4];
        std::memcpy(w, data, kBlock);
        h0 = (h0 ^ w[0]) * 0x9E3779B97F4A7C15ull;
        h1 = (h1 ^ w[1]) * 0x9E3779B97F4A7C15ull;
        h2 = (h2 ^ w[2]) * 0x9E3779B97F4A7C15ull;
        h3 = (h3 ^ w[3]) * 0x9E3779B97F4A7C15ull;
        h0 ^= h0 >> 29;
        h1 ^= h1 >> 29;
        h2 ^= h2 >> 29;
        h3 ^= h3 >> 29;
    }
    lanes_[0] = h0;
    lanes_[1] = h1;
    lanes_[2] = h2;
    lanes_[3] = h3;
}

std::uint64_t ContentHash::Value() const
{
    std::uint64_t h = length_;
    for (const std::uint64_t lane : lanes_)
        h = (h ^ lane) * 0xFF51AFD7ED558CCDull, h ^= h >> 31;
    for (std::size_t k = 0; k < pendingSize_; ++k)
        h = (h ^ pending_[k]) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

Snapshot ReadSnapshot(const NativePath &path, const FileCheck &check)
{
    FileSystem &files = Files();
    OpenFile file(path, Mode::kRead);
    Snapshot snapshot;
    snapshot.info = StatOfFile(files, file, path);
    if (check)
        check(file.get(), snapshot.info);
    ContentHash hash;
    std::vector<std::uint8_t> chunk(kChunk);
    std::int64_t total = 0;
    for (;;) {
        const std::size_t n = files.Read(file.get(), chunk.data(), chunk.size());
        if (n == 0)
            break;
        total += static_cast<std::int64_t>(n);
        if (total > kMaxImageSize)
            throw FileTooLarge(total);
        hash.Add(chunk.data(), n);
    }
    file.Close();
    snapshot.hash = hash.Value();
    return snapshot;
}

Snapshot SaveImage::LoadImage(const NativePath &path, const FileCheck &check)
{
    Erase();
    FileSystem &files = Files();
    OpenFile file(path, Mode::kRead);
    Snapshot snapshot;
    snapshot.info = StatOfFile(files, file, path);
    if (check)
        check(file.get(), snapshot.info);
    if (snapshot.info.size > kMaxImageSize)
        throw FileTooLarge(snapshot.info.size);

    // One buffer of exactly the file's length.
    ImageBytes bytes(snapshot.info.size > 0 ? static_cast<std::size_t>(snapshot.info.size) : 0);
    ReadToEnd(files, file.get(), bytes);
    file.Close();
    ContentHash hash;
    hash.Add(bytes.data(), bytes.size());
    snapshot.hash = hash.Value();
    bytes_ = std::move(bytes);
    return snapshot;
}

FileInfo SaveImage::StoreImage(const NativePath &path, const FileInfo *expected, Sync sync, Tail tail) const
{
    FileSystem &files = Files();
    OpenFile file(path, Mode::kWrite);
    const FileInfo before = files.Stat(file.get());
    if (expected && !before.SameState(*expected))
        throw FileChanged("changed since it was checked: " + PathText(path));
    files.Reserve(file.get(), Size());
    try {
        WriteAll(files, file.get(), bytes_.data(), bytes_.size());
        if (sync == Sync::kFlush)
            files.Sync(file.get());
        // The tail goes only once the image is on the disk: a stop before this leaves the whole
        // image followed by the other program's tail, never a cut file without the image.
        if (tail == Tail::kCut && before.size > Size()) {
            files.Truncate(file.get(), Size());
            if (sync == Sync::kFlush)
                files.Sync(file.get());
        }
        const FileInfo after = files.Stat(file.get());
        file.Close();
        return after;
    } catch (FileError &error) {
        error.MarkFileTouched();
        throw;
    }
}

FileInfo SaveImage::WriteNewFile(const NativePath &path, const NativePath &temporaryStem, const FileInfo &like,
                                 Sync sync) const
{
    FileSystem &files = Files();
    std::optional<OpenFile> out;
    const NativePath temp = CreateTemporary(temporaryStem, like.permissions & 0777, out);
    try {
        files.Reserve(out->get(), Size());
        WriteAll(files, out->get(), bytes_.data(), bytes_.size());
        if (sync == Sync::kFlush)
            files.Sync(out->get());
        files.Adopt(out->get(), like);
        const FileInfo written = files.Stat(out->get());
        out->Close();
        files.Rename(temp, path);
        return written;
    } catch (...) {
        out.reset();
        RemoveTemporary(files, temp);
        throw;
    }
}

Snapshot SaveImage::SnapshotAfterStore(const NativePath &path, const FileInfo &written) const
{
    if (written.size != Size())
        return ReadSnapshot(path);
    ContentHash hash;
    hash.Add(bytes_.data(), bytes_.size());
    return {written, hash.Value()};
}

void SaveImage::Erase()
{
    ImageBytes().swap(bytes_);
}

bool SaveImage::Contains(std::int64_t offset, std::int64_t width) const
{
    return offset >= 0 && width >= 0 && offset <= Size() && width <= Size() - offset;
}

std::uint8_t SaveImage::ReadByte(std::int64_t offset) const
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    return bytes_[static_cast<std::size_t>(offset)];
}

void SaveImage::WriteByte(std::int64_t offset, std::uint8_t value)
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    bytes_[static_cast<std::size_t>(offset)] = value;
}

void CopyFile(const NativePath &from, const NativePath &to, std::size_t nameLimit)
{
    FileSystem &files = Files();
    OpenFile in(from, Mode::kRead);
    const FileInfo source = StatOfFile(files, in, from);

    std::optional<OpenFile> out;
    const NativePath temp = CreateTemporary(TemporaryStem(to, nameLimit), source.permissions & 0777, out);
    try {
        files.Reserve(out->get(), source.size);
        std::vector<std::uint8_t> chunk(kChunk);
        std::int64_t done = 0;
        for (;;) {
            const std::size_t n = files.Read(in.get(), chunk.data(), chunk.size());
            if (n == 0)
                break;
            WriteAll(files, out->get(), chunk.data(), n, done);
            done += static_cast<std::int64_t>(n);
        }
        in.Close();
        files.Sync(out->get());
        out->Close();
        files.Rename(temp, to);
    } catch (...) {
        out.reset();
        RemoveTemporary(files, temp);
        throw;
    }
}

NativePath TemporaryStem(const NativePath &target, std::size_t nameLimit)
{
    const NameString name = target.filename().native();
    if (name.size() + kTemporarySuffix <= nameLimit)
        return target;
    ContentHash hash;
    hash.Add(reinterpret_cast<const std::uint8_t *>(name.data()), name.size() * sizeof(NameChar));
    static const char hex[] = "0123456789abcdef";
    NameString mark = Widen("~");
    const std::uint64_t value = hash.Value();
    for (int k = 7; k >= 0; --k)
        mark.push_back(static_cast<NameChar>(hex[(value >> (4 * k)) & 0xF]));
    const std::size_t room = nameLimit > kTemporarySuffix + kCutMark ? nameLimit - kTemporarySuffix - kCutMark : 0;
    return target.parent_path() / NativePath(CutName(name, room) + mark);
}

bool IsTemporaryOf(const NativePath &name, const NativePath &stem)
{
    const NameString &n = name.native();
    const NameString &s = stem.native();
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

} // namespace savedata
