#pragma once

// The steps that every careful read and write of the editor shares: whole writes, reads in pieces
// up to a limit, the state of a file just opened, and temporary files of the editor's own making,
// named beside their target. They fail with the file layer's FileError.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"

namespace quorvel {

/// The size of the pieces in which a file is read or copied.
inline constexpr std::size_t kChunk = std::size_t(128) << 10;

/// Writes `size` bytes at `offset` on, however many calls that takes.
void WriteAll(FileSystem &files, FileSystem::Handle file, const std::uint8_t *data, std::size_t size,
              std::int64_t offset = 0);

/// What ReadPieces read.
struct PiecesRead {
    std::int64_t size = 0;    ///< the bytes read, the piece that went beyond the limit included
    bool beyondLimit = false; ///< the read stopped at more than `limit` bytes, before the end
};

/// Reads `file` on from its current position to its end, in pieces of at most `piece` bytes, and
/// hands each piece to `take` as it comes; stops as soon as more than `limit` bytes have come,
/// without handing that piece on. A file that grows while it is read is read to its new end, so
/// the limit is what keeps a file that never ends from being read for ever.
PiecesRead ReadPieces(FileSystem &files, FileSystem::Handle file, std::size_t piece, std::int64_t limit,
                      const std::function<void(const std::uint8_t *data, std::size_t size)> &take);

/// The state of a file opened for reading; a folder is refused.
FileInfo StatOfFile(FileSystem &files, const OpenFile &file, const NativePath &path);

/// `value` as `digits` lowercase hex digits, the most significant first.
std::string Hex(std::uint64_t value, int digits);

/// ASCII text as a native name.
NativePath::string_type Widen(const char *text);

/// The longest start of `name` of at most `length` units that ends on a whole character: no
/// UTF-8 sequence and no UTF-16 surrogate pair is split.
NativePath::string_type CutName(const NativePath::string_type &name, std::size_t length);

/// `name` as it is when `room` units are left for what follows it in a longer name made from it
/// within `nameLimit`; else cut to fit, with "~" and 8 hex digits of a hash of the whole name, so
/// that two long names with one beginning never share what is made from them.
NativePath::string_type FitName(const NativePath::string_type &name, std::size_t room, std::size_t nameLimit);

/// The start of the names of the editor's temporary files for `target`: "<stem>.<10 of [0-9a-z]>.tmp"
/// beside it, the stem being the target's name fitted to `nameLimit` (FitName).
NativePath TemporaryStem(const NativePath &target, std::size_t nameLimit);
/// The same beside a place: in its held folder, or beside its path.
Place TemporaryStem(const Place &target, std::size_t nameLimit);

/// True when `name` is one of the temporary names TemporaryStem gives `stem` (a bare name).
bool IsTemporaryOf(const NativePath &name, const NativePath &stem);

/// Creates a new file of the editor's own named from `stem` into `out` and gives its path: a
/// name that exists (a leftover, or a file of the user's) is never touched; another is drawn.
Place CreateTemporary(const Place &stem, std::uint32_t permissions, std::optional<OpenFile> &out);

/// A temporary of the editor's own making that a stop during an earlier save left, as found.
struct Leftover {
    Place path;
    FileInfo info;
};

/// The temporaries in the folder held as `folder` named from one of `stems` (bare names), ordinary files only, sorted
/// by name. Taken before a save makes any of its own, so that what it finds was left by an earlier
/// one: a file that another program puts at such a name during the save is not among them.
/// Failures find nothing (the folder may not exist yet).
std::vector<Leftover> FindLeftovers(const HeldFolder &folder, const std::vector<NativePath> &stems) noexcept;

/// Removes the leftovers found, each only while it is still that file in that state; failures
/// leave only clutter.
void RemoveLeftovers(const std::vector<Leftover> &leftovers) noexcept;

/// True when the file at `whole` begins with every byte of the file at `part` (all of it, or a
/// start of it); false also when either cannot be read.
bool BeginsWithFile(const Place &whole, const Place &part) noexcept;

/// Removes a temporary file of ours after a failure; one that cannot be removed is only clutter.
void RemoveTemporary(FileSystem &files, const Place &temp) noexcept;

} // namespace quorvel
