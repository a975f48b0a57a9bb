#pragma once

// What a file on disk is at one moment: which file, its size and time, and a hash of its whole
// content; and the limit on what the editor reads at all.
#include <cstdint>
#include <functional>
#include <string>

#include "content_hash.h"
#include "failure.h"
#include "file_system.h"

namespace quorvel {

/// The largest file the editor loads: 256 MiB. A real save is a few kilobytes; this is far above
/// any of them, and loading it still takes well under a second.
inline constexpr std::int64_t kMaxImageSize = std::int64_t(256) << 20;

/// A check on a file just opened and stat'ed, before any byte of it is read: throws to refuse it.
using FileCheck = std::function<void(FileSystem::Handle file, const FileInfo &info)>;

/// What the file on disk was when the editor last read or wrote it: which file, its size and
/// modification time, and a hash of its whole content.
struct Snapshot {
    FileInfo info;
    std::uint64_t hash = 0;

    bool operator==(const Snapshot &other) const { return info.SameState(other.info) && hash == other.hash; }
};

/// The state of a file just opened for reading: a folder is refused, then `check` runs, then a
/// file too large to be a save is refused by its size (Cause::kTooLarge), before a byte is read.
FileInfo CheckedState(FileSystem &files, const OpenFile &file, const NativePath &path, const FileCheck &check);

/// The file at path as it is now. Throws Failure at Step::kRead (Cause::kTooLarge beyond
/// kMaxImageSize, or what `check` throws).
Snapshot ReadSnapshot(const Place &path, const FileCheck &check = {});

} // namespace quorvel
