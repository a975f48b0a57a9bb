#pragma once

// Reading a save file into its image and writing the image back: in place over the file held,
// or as a new file in place of another.
#include "file_system.h"
#include "new_file.h"
#include "save_image.h"
#include "snapshot.h"

namespace quorvel {

/// What WriteImageInPlace does with bytes of the file beyond the image: the usual save keeps them (the
/// file is the one read, of the image's length); a save that replaces what another program left
/// cuts them off, so that the file holds exactly the image.
enum class Tail { kKeep, kCut };

/// True when `path` may be opened as a save: it leads to an ordinary file that the system shows
/// (not a folder or device, not hidden: a dot-name on POSIX, the hidden or system attribute on
/// Windows), found as the file system finds names and at any length; also when that cannot be
/// known, so that reading the file says what is wrong with it. False when nothing is there.
bool ShownFileAt(const NativePath &path);

/// Empties the image, then reads the whole file at path into `image`, exactly its length, and
/// gives the snapshot of what was read. Throws Failure at Step::kRead (Cause::kTooLarge for a
/// file above kMaxImageSize, before allocating) or std::bad_alloc; the image is empty after a
/// failure. `check` runs once the file is open, before it is read.
Snapshot ReadImageFile(const Place &path, SaveImage &image, const FileCheck &check = {});

/// Writes the whole image over the existing file at path from its first byte, without
/// truncating it or creating it, and flushes it to the disk. Bytes of the file beyond the
/// image's length stay. With `expected`, a file that is no longer in that state is left alone
/// (Cause::kChanged). Space for the whole image is reserved first, so a full disk or the
/// file-size limit refuses the write before any byte changes: a failure until then is at
/// Step::kWriteBefore, one after it at Step::kWriteTouched. With Tail::kCut, bytes beyond the
/// image are cut off once the write is flushed. Gives the file's state after the write (its hash
/// covers the image; bytes beyond it, if any, are not read).
FileInfo WriteImageInPlace(const SaveImage &image, const Place &path, const FileInfo *expected = nullptr,
                           Sync sync = Sync::kFlush, Tail tail = Tail::kKeep);

/// Writes the whole image as a new file in place of whatever entry `path` is now (a link
/// included, whose target is never touched): a NewFile named from `temporaryStem`, flushed,
/// given the permission bits and owner of `like` (where given), then renamed over the entry.
/// Gives the new file's state. Throws Failure at Step::kReplace; the entry is as it was then.
FileInfo WriteImageAsNewFile(const SaveImage &image, const Place &path, const Place &temporaryStem,
                             const FileInfo *like, Sync sync = Sync::kFlush);

/// The snapshot of the file after WriteImageInPlace gave `written`: from the image alone when the
/// file is exactly the image, else read back.
Snapshot SnapshotAfterWrite(const SaveImage &image, const Place &path, const FileInfo &written);

} // namespace quorvel
