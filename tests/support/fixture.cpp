/*
 * Builds the bytes of test save files from a description and moves such bytes to and from disk. A
 * described save starts as a patterned buffer, is wrapped in a SaveImage so that the named fields
 * are written through it, then comes back as a plain vector cut or extended to the requested
 * length. No state is kept between calls, so equal descriptions give equal bytes.
 */
#include "fixture.h"

#include <filesystem>

#include <fstream>
#include <stdexcept>

#include "storage.h"

namespace fixture {

using namespace quorvel::layout;

std::uint8_t Pattern(std::size_t offset)
{
    // The remainder is 0 to 254, so adding 1 keeps zero out: offset 0 gives 8, offset 8 gives 255
    // % 255 + 1 = 1.
    return static_cast<std::uint8_t>((offset * 31 + 7) % 255 + 1);
}

std::vector<std::uint8_t> Build(const Save &save)
{
    std::vector<std::uint8_t> bytes(kFullLength);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = Pattern(k);
    quorvel::SaveImage image = Image(bytes);
    // Written as given, even when it disagrees with the number of records in players.
    image.WriteByte(kPlayerCount, save.playerCount);
    for (std::size_t i = 0; i < save.players.size() && i < kMaxPlayers; ++i) {
        const Player &p = save.players[i];
        const std::int64_t base = quorvel::RecordOffset(static_cast<int>(i));
        quorvel::Encode4(image, p.cash, base + kCash);
        quorvel::Encode4(image, p.deposit, base + kDeposit);
        quorvel::Encode2(image, p.points, base + kPoints);
        image.WriteByte(base + kHandCount, p.handCount);
        // Slots past handCount are written too, so their default 0 replaces the pattern.
        for (int k = 0; k < kSlots; ++k)
            image.WriteByte(base + SlotId(k), p.ids[static_cast<std::size_t>(k)]);
    }
    // The length comes last, so the writes above have a full-length buffer even when the result is
    // shorter.
    std::vector<std::uint8_t> out = Vec(image);
    if (save.length)
        out.resize(*save.length, 0xA5);
    return out;
}

Save Typical(int count, int handCount)
{
    Save save;
    save.playerCount = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        Player p;
        p.cash = 1000u * static_cast<std::uint32_t>(i + 1) + 11;
        p.deposit = 20000u * static_cast<std::uint32_t>(i + 1) + 22;
        p.points = static_cast<std::uint16_t>(300 * (i + 1) + 3);
        p.handCount = static_cast<std::uint8_t>(handCount);
        // The second player (i = 1) gets 9, 14, 19. Ids stop at kSlots, though handCount is stored
        // uncapped.
        for (int k = 0; k < handCount && k < kSlots; ++k)
            p.ids[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((i * 8 + k * 5) % 48 + 1);
        save.players.push_back(p);
    }
    return save;
}

quorvel::SaveImage Image(const std::vector<std::uint8_t> &bytes)
{
    quorvel::ImageBytes held;
    held.assign(bytes.data(), bytes.size());
    quorvel::SaveImage image;
    image.Take(std::move(held));
    return image;
}

std::vector<std::uint8_t> Vec(const quorvel::SaveImage &image)
{
    return {image.Bytes().begin(), image.Bytes().end()};
}

namespace {
// The path as given: UTF-8 on every platform (on Windows the narrow form would be the ANSI code
// page, which cannot name a Chinese folder).
std::filesystem::path PathOf(const std::string &path)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}
} // namespace

void WriteFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here reports a failed open or write; the destructor would close the file silently.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    in.seekg(0, std::ios::end);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

} // namespace fixture
