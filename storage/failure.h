#pragma once

// How reading and saving fail: one type, Failure, that tells what went wrong (its Cause) and
// where (its Step). The window decides its message from those two alone.
//
// Below the steps, the file calls and the pieces every read and write shares (file_steps.h,
// new_file.h) fail with the file layer's FileError. A FileError never leaves storage/: at the
// boundary of a step it becomes a Failure of that step (RethrowAt).
#include <cstdint>
#include <stdexcept>
#include <string>

#include "file_system.h"

namespace quorvel {

/// The Causes of a failed file call: one line for each Reason of the file layer, which names the
/// Cause of the same name and maps the Reason to it (CauseOf). CauseOf is a switch over every
/// Reason without a default, so that a Reason without its line here fails the build.
#define QUORVEL_FILE_CAUSES(X)                                                                                        \
    X(kAccess)                                                                                                         \
    X(kNoSpace)                                                                                                        \
    X(kTooBig)                                                                                                         \
    X(kReadOnly)                                                                                                       \
    X(kIsFolder)                                                                                                       \
    X(kMissing)                                                                                                        \
    X(kBusy)                                                                                                           \
    X(kSharing)                                                                                                        \
    X(kExists)                                                                                                         \
    X(kNameTooLong)                                                                                                    \
    X(kNotYours)                                                                                                       \
    X(kNotAFolder)                                                                                                     \
    X(kAdminOnly)                                                                                                      \
    X(kOther)

/// What went wrong: what a file call reported (the Reason of the same name), or a rule of reading
/// or saving that the file on disk breaks.
enum class Cause {
#define QUORVEL_CAUSE(name) name,
    QUORVEL_FILE_CAUSES(QUORVEL_CAUSE)
#undef QUORVEL_CAUSE
    // The rules.
    kTooLarge,       ///< larger than a save can be (kMaxImageSize); Failure::size() tells its size
    kChanged,        ///< the file changed again after it was looked at
    kReserved,       ///< the path leads to the game's own save, record_10.sav
    kHistoryBlocked, ///< a file or a link where the history folder should be, or a folder of a third user's
    kRecordNotOurs,  ///< a file at the history record's name that the editor did not write
    kKeptCopy,       ///< a file in a history folder: the editor never writes there but its own copies
    kHistoryLocked,  ///< another editor's keep of the same history went on for longer than a keep waits
};

/// The Cause of a file call's Reason: the one of the same name.
Cause CauseOf(Reason reason);

/// Where in a read or a save it failed.
enum class Step {
    kRead,            ///< reading a file into the editor (open, refresh, a restore's save)
    kLook,            ///< the look at what the save's path leads to now, before the question and again
                      ///< before the save; and whether the entry there may be replaced
    kReadReplacement, ///< the look found another file at the path, and that file cannot be read
    kStart,           ///< the save's start: a kept copy refused, its folder held, its name limit asked
    kHistory,         ///< the history's copy of what is on disk, and its record
    kWriteBefore,     ///< the write in place, before its first byte: the file is as it was
    kWriteTouched,    ///< the write in place, after its first byte: the file may be incomplete
    kReplace,         ///< the new file written beside the path and renamed over what is there
};

/// A read or a save that failed. what() names the call or the rule and the path.
class Failure : public std::runtime_error {
public:
    Failure(Cause cause, Step step, const std::string &what, int nativeCode = 0);
    /// The failure of a file call at `step`.
    Failure(const FileError &error, Step step);
    /// A file of `size` bytes, beyond kMaxImageSize, refused at `step`.
    static Failure TooLarge(std::int64_t size, Step step);
    /// The file at the history record's name `record` (a path), not the editor's, refused.
    static Failure RecordNotOurs(const NativePath &record);

    Cause cause() const { return cause_; }
    Step step() const { return step_; }
    /// errno on POSIX, GetLastError() on Windows, of the file call that failed; 0 for a rule.
    int nativeCode() const { return nativeCode_; }
    /// The size of a file too large (Cause::kTooLarge).
    std::int64_t size() const { return size_; }
    /// The bare name of the file that a rule refuses, where the player is to be told it: the
    /// record that is not the editor's (Cause::kRecordNotOurs).
    const NativePath &name() const { return name_; }
    /// The same failure at `step`: told as the step it leaves.
    Failure At(Step step) const;

private:
    Cause cause_;
    Step step_;
    int nativeCode_;
    std::int64_t size_ = 0;
    NativePath name_;
};

/// Rethrows the exception in flight, from a `catch (...)` at the boundary of `step`: a FileError
/// as the Failure of that step, a Failure at that step, anything else (std::bad_alloc) as it is.
[[noreturn]] void RethrowAt(Step step);

} // namespace quorvel
