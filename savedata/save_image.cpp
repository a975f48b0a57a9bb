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

// A fresh name beside `to` for the copy in progress: "<to>.<random>.tmp".
NativePath TemporaryName(const NativePath &to, std::mt19937_64 &random)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".";
    for (int k = 0; k < 10; ++k)
        suffix += digits[random() % 36];
    NativePath temp = to;
    temp += suffix + ".tmp";
    return temp;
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

Snapshot ReadSnapshot(const NativePath &path)
{
    FileSystem &files = Files();
    OpenFile file(path, Mode::kRead);
    Snapshot snapshot;
    snapshot.info = StatOfFile(files, file, path);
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

Snapshot SaveImage::LoadImage(const NativePath &path)
{
    Erase();
    FileSystem &files = Files();
    OpenFile file(path, Mode::kRead);
    Snapshot snapshot;
    snapshot.info = StatOfFile(files, file, path);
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

FileInfo SaveImage::StoreImage(const NativePath &path, const FileInfo *expected, Sync sync) const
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
        const FileInfo after = files.Stat(file.get());
        file.Close();
        return after;
    } catch (FileError &error) {
        error.MarkFileTouched();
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

void CopyFile(const NativePath &from, const NativePath &to)
{
    FileSystem &files = Files();
    OpenFile in(from, Mode::kRead);
    const FileInfo source = StatOfFile(files, in, from);

    // A new file of our own: a name that exists (a leftover, or a file of the user's) is never
    // touched; another name is drawn instead.
    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    NativePath temp;
    std::optional<OpenFile> out;
    for (int attempt = 0;; ++attempt) {
        temp = TemporaryName(to, random);
        try {
            out.emplace(temp, Mode::kCreateNew, source.permissions & 0777);
            break;
        } catch (const FileError &error) {
            if (error.reason() != Reason::kExists || attempt == 20)
                throw;
        }
    }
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
        try {
            files.Remove(temp);
        } catch (const FileError &) {
            // The copy failed already; a temporary file that cannot be removed is only clutter.
        }
        throw;
    }
}

} // namespace savedata
