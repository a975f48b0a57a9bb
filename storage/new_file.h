#pragma once

// A new file of the editor's: written under a temporary name beside its target, then given the
// target's name in one rename, so that the target is either as it was or the whole new file. The
// one way the editor makes a file: each copy in the history, the history's record, and a save
// written in place of another file.
#include <cstdint>
#include <optional>

#include "file_system.h"

namespace quorvel {

/// Whether a write waits until the bytes are on the disk. The editor's saves and copies always
/// do; the other choice exists to measure what the flush costs (the benchmarks).
enum class Sync { kFlush, kNone };

/// What the rename of a new file does with an entry at the target's name.
enum class Replace {
    kAny,   ///< replaces whatever entry is there in one step (a link included, whose target is never touched)
    kNever, ///< never replaces anything: Reason::kExists, and the new file stays for another name
};

/// A new file under its temporary name "<stem>.<10 of [0-9a-z]>.tmp" (CreateTemporary) from its
/// creation until Rename. Fails with the file layer's FileError. Until it has its name, the
/// temporary is the writer's own: when the writer goes without a rename, after a failure of any
/// of its calls or of the caller's, the file is closed and removed.
class NewFile {
public:
    /// Creates the temporary with `permissions` (as FileSystem::Open takes them).
    NewFile(const Place &stem, std::uint32_t permissions);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    /// The temporary's place.
    const Place &Temporary() const { return temp_; }

    /// Makes sure that `length` bytes fit before any is written (FileSystem::Reserve).
    void Reserve(std::int64_t length);
    /// Writes `size` bytes at `offset` on, however many calls that takes.
    void Write(const std::uint8_t *data, std::size_t size, std::int64_t offset);
    /// Ends the writing: waits until the data is on the disk (Sync::kFlush), gives the file the
    /// mode and owner of `like` where given, and closes it. Gives its state before the close.
    FileInfo Finish(Sync sync, const FileInfo *like = nullptr);
    /// Ends the writing without waiting for the disk or asking the file's state: closes it.
    void Close();
    /// Gives the closed file the name `target`.
    void Rename(const Place &target, Replace replace);
    /// Gives the closed file the name `target` in place of the file `was` alone
    /// (FileSystem::RenameOver): another entry there fails the rename with Reason::kExists.
    void RenameOver(const Place &target, const FileInfo &was);

private:
    FileSystem &files_;
    std::optional<OpenFile> out_;
    Place temp_;
    bool named_ = false;
};

} // namespace quorvel
