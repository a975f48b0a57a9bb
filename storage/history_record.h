#pragma once

// The history's record, "<save name>.txt" in the history folder: the copies the editor made of one
// save, in the order it made them, as lines of text.
//
//   quorvel history 1
//   save <the save's name>
//   mode <the save's mode, octal> <its owner> <its group>
//   copy <order> <size> <hash> <device> <inode> <name>          one line for each copy
//   pending <order> <size> <hash> <device> <inode> <name> <temporary name>
//
// A name is the hex of each unit of the native name (two digits a byte on POSIX, four a UTF-16
// unit on Windows), so that any name, tabs and line breaks included, fits on its line, and it is
// a bare name, so that nothing in the record leads outside the history folder; the hash is hex,
// the other numbers decimal. The mode line tells the save's mode and owner when its last copy was
// kept. A copy is listed as pending, with the temporary name it is written under, before its
// rename: a stop between the two leaves no copy that the record never names.
#include <optional>
#include <string>
#include <vector>

#include "history.h"

namespace savedata {

/// A copy about to get its name.
struct PendingCopy {
    History::Copy copy;
    NativePath temp; ///< its temporary name, a bare name
};

/// A record as its lines tell it.
struct Record {
    NativePath save;                   ///< the save's bare name
    std::optional<FileInfo> saveState; ///< the save's mode and owner when its last copy was kept
    std::vector<History::Copy> copies;
    std::vector<PendingCopy> pending;
};

/// What stands at a record's name.
struct RecordRead {
    enum class State {
        kNone,    ///< nothing: a record is yet to be written
        kOurs,    ///< the editor's own record (`record` empty when it is garbled or cut off)
        kForeign, ///< a file the editor did not write there: never read on, changed or removed
    } state = State::kNone;
    std::optional<Record> record;
};

/// What stands at `path`. The editor's own record is an ordinary file (not a link), owned by the
/// user it runs as, no larger than a record can be, that begins with the record's first line.
/// Fails with the file layer's FileError.
RecordRead ReadRecord(const NativePath &path);

/// The text of the record of the save named `save` (a bare name), whose mode and owner are those
/// of `saveState`: the copies, and the one about to get its name (if any).
std::string RecordText(const NativePath &save, const FileInfo &saveState, const std::vector<History::Copy> &copies,
                       const PendingCopy *pending);

} // namespace savedata
