#pragma once

// A file layer for tests: passes every call on to the platform's own, records it, and can make
// calls fail with a given native error code, as a full disk or a failing device would, cut
// writes short, and let another program act just before a call. Installed for the lifetime of
// the object.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"

class FailingFiles final : public quorvel::FileSystem {
public:
    struct Record {
        Call call;
        std::string file;          ///< bare name of the path or of the open file it acts on
        Mode mode = Mode::kRead;   ///< for kOpen, and the mode of the open file a call acts on
        quorvel::NativePath path; ///< the full path, or the one the file acts on was opened by
    };

    FailingFiles() : previous_(quorvel::SetFiles(this)) {}
    ~FailingFiles() override { quorvel::SetFiles(previous_); }
    FailingFiles(const FailingFiles &) = delete;
    FailingFiles &operator=(const FailingFiles &) = delete;

    /// Makes call number `index` (counting from 0, over all calls from now on) fail with `code`.
    void FailCall(int index, int code)
    {
        failAt_ = index;
        code_ = code;
        records.clear();
    }
    /// Makes the first call of this kind fail with `code`.
    void FailFirst(Call call, int code)
    {
        failKind_ = call;
        code_ = code;
    }
    /// Makes every call for which `when` holds fail with `code`. `when` sees each call in turn
    /// (it may keep state), so a test can name a call by what came before it.
    void FailWhen(std::function<bool(const Record &)> when, int code)
    {
        failWhen_ = std::move(when);
        failWhenCode_ = code;
    }
    /// Stat of a file opened for reading reports this size instead of the real one.
    std::optional<std::int64_t> reportedSize;
    /// Each write passes at most this many bytes on, as a write cut short by a signal does.
    std::optional<std::size_t> writeLimit;
    /// Runs before each call is passed on: what another program does at that moment.
    std::function<void(const Record &)> before;
    /// Closes of a handle that was not open (closed already, or never opened).
    int strayCloses = 0;
    /// Files opened through this layer and not closed yet.
    int openFiles() const { return static_cast<int>(names_.size()); }
    /// Holds of folders through this layer not released yet (a nested hold counts again).
    int heldFolders() const
    {
        int holds = 0;
        for (const auto &folder : folders_)
            holds += folder.second.second;
        return holds;
    }
    /// Releases of a handle that was not held.
    int strayReleases = 0;

    std::vector<Record> records;

    Handle Open(const quorvel::Place &path, Mode mode, std::uint32_t permissions) override
    {
        Enter({Call::kOpen, Name(path), mode, path.Path()});
        const Handle h = real().Open(path, mode, permissions);
        names_[h] = {path.Path(), mode};
        return h;
    }
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        Enter(Call::kRead, file);
        return real().Read(file, into, size);
    }
    quorvel::FileInfo Stat(Handle file) override
    {
        Enter(Call::kStat, file);
        quorvel::FileInfo info = real().Stat(file);
        const auto open = names_.find(file);
        if (reportedSize && open != names_.end() && open->second.second == Mode::kRead)
            info.size = *reportedSize;
        return info;
    }
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        Enter(Call::kWrite, file);
        return real().WriteAt(file, data, writeLimit ? std::min(size, *writeLimit) : size, offset);
    }
    void Reserve(Handle file, std::int64_t length) override
    {
        Enter(Call::kReserve, file);
        real().Reserve(file, length);
    }
    void Sync(Handle file) override
    {
        Enter(Call::kSync, file);
        real().Sync(file);
    }
    void Close(Handle file) override
    {
        // A failed close still releases the file, as on every platform.
        const auto open = names_.find(file);
        Record r{Call::kClose, {}, Mode::kRead, {}};
        if (open == names_.end()) {
            ++strayCloses;
        } else {
            r = {Call::kClose, Name(open->second.first), open->second.second, open->second.first};
            names_.erase(open);
        }
        records.push_back(r);
        if (before)
            before(r);
        const std::optional<int> code = Due(r);
        real().Close(file);
        if (code)
            quorvel::ThrowSystemError("close", r.file, *code);
    }
    void Rename(const quorvel::Place &from, const quorvel::Place &to) override
    {
        Enter({Call::kRename, Name(from) + " -> " + Name(to), Mode::kRead, to.Path()});
        real().Rename(from, to);
    }
    void Remove(const quorvel::Place &path) override
    {
        Enter({Call::kRemove, Name(path), Mode::kRead, path.Path()});
        real().Remove(path);
    }

    void Truncate(Handle file, std::int64_t length) override
    {
        Enter(Call::kTruncate, file);
        real().Truncate(file, length);
    }
    void Adopt(Handle file, const quorvel::FileInfo &like) override
    {
        Enter(Call::kAdopt, file);
        real().Adopt(file, like);
    }
    std::optional<quorvel::FileInfo> StatPath(const quorvel::Place &path) override
    {
        Enter({Call::kStatPath, Name(path), Mode::kRead, path.Path()});
        return real().StatPath(path);
    }
    quorvel::NativePath FinalPath(Handle file) override
    {
        Enter(Call::kFinalPath, file);
        return real().FinalPath(file);
    }
    std::vector<quorvel::NativePath> List(const quorvel::Place &folder) override
    {
        Enter({Call::kList, Name(folder), Mode::kRead, folder.Path()});
        return real().List(folder);
    }
    std::size_t NameLimit(const quorvel::Place &folder) override
    {
        Enter({Call::kNameLimit, Name(folder), Mode::kRead, folder.Path()});
        return real().NameLimit(folder);
    }
    void MayReplace(const quorvel::Place &path) override
    {
        Enter({Call::kMayReplace, Name(path), Mode::kRead, path.Path()});
        real().MayReplace(path);
    }
    bool IsShownFile(const quorvel::NativePath &path) override
    {
        Enter({Call::kShown, Name(path), Mode::kRead, path});
        return real().IsShownFile(path);
    }

    std::optional<quorvel::FileInfo> StatEntry(const quorvel::Place &path) override
    {
        Enter({Call::kStatEntry, Name(path), Mode::kRead, path.Path()});
        return real().StatEntry(path);
    }
    void MakeFolder(const quorvel::Place &path) override
    {
        Enter({Call::kMakeFolder, Name(path), Mode::kRead, path.Path()});
        real().MakeFolder(path);
    }
    void RenameNew(const quorvel::Place &from, const quorvel::Place &to) override
    {
        Enter({Call::kRenameNew, Name(from) + " -> " + Name(to), Mode::kRead, to.Path()});
        real().RenameNew(from, to);
    }

    Handle HoldFolder(const quorvel::Place &path, bool noLink) override
    {
        Enter({Call::kHoldFolder, Name(path), Mode::kRead, path.Path()});
        const Handle h = real().HoldFolder(path, noLink);
        auto &folder = folders_[h];
        folder.first = path.Path();
        ++folder.second;
        return h;
    }
    /// Recorded, and seen by `before` and FailWhen's `when`, but never failed: a release cannot
    /// fail, and a failure due at it is dropped.
    void ReleaseFolder(Handle folder) noexcept override
    {
        const auto held = folders_.find(folder);
        Record r{Call::kReleaseFolder, {}, Mode::kRead, {}};
        if (held == folders_.end()) {
            ++strayReleases;
        } else {
            r = {Call::kReleaseFolder, Name(held->second.first), Mode::kRead, held->second.first};
            if (--held->second.second == 0)
                folders_.erase(held);
        }
        records.push_back(r);
        if (before)
            before(r);
        Due(r);
        real().ReleaseFolder(folder);
    }
    void RemoveFolder(const quorvel::Place &path) override
    {
        Enter({Call::kRemoveFolder, Name(path), Mode::kRead, path.Path()});
        real().RemoveFolder(path);
    }
    void SyncFolder(Handle folder) override
    {
        Enter(Call::kSyncFolder, folder);
        real().SyncFolder(folder);
    }
    std::optional<Handle> LockFolder(const quorvel::Place &path) override
    {
        Enter({Call::kLockFolder, Name(path), Mode::kRead, path.Path()});
        const std::optional<Handle> lock = real().LockFolder(path);
        if (lock)
            locks_[*lock] = path.Path();
        return lock;
    }
    /// Recorded and seen by `before` as a release is, never failed.
    void UnlockFolder(Handle lock) noexcept override
    {
        const auto held = locks_.find(lock);
        Record r{Call::kUnlockFolder, {}, Mode::kRead, {}};
        if (held != locks_.end()) {
            r = {Call::kUnlockFolder, Name(held->second), Mode::kRead, held->second};
            locks_.erase(held);
        }
        records.push_back(r);
        if (before)
            before(r);
        Due(r);
        real().UnlockFolder(lock);
    }
    void RenameOver(const quorvel::Place &from, const quorvel::Place &to, const quorvel::FileInfo &was) override
    {
        Enter({Call::kRenameOver, Name(from) + " -> " + Name(to), Mode::kRead, to.Path()});
        real().RenameOver(from, to, was);
    }
    /// Locks taken through this layer and not ended yet.
    int locks() const { return static_cast<int>(locks_.size()); }

    /// How many calls have been recorded since the last FailCall (or since the start).
    int count() const { return static_cast<int>(records.size()); }

private:
    static std::string Name(const quorvel::NativePath &path) { return path.filename().string(); }
    static std::string Name(const quorvel::Place &place) { return place.Path().filename().string(); }
    quorvel::FileSystem &real() { return quorvel::SystemFiles(); }

    // The code the call `r` fails with, if it is to fail.
    std::optional<int> Due(const Record &r)
    {
        const int index = static_cast<int>(records.size()) - 1;
        if (index == failAt_ || (failKind_ && *failKind_ == r.call)) {
            failAt_ = -1;
            failKind_.reset();
            return code_;
        }
        if (failWhen_ && failWhen_(r))
            return failWhenCode_;
        return std::nullopt;
    }
    void Enter(const Record &r)
    {
        records.push_back(r);
        if (before)
            before(r);
        if (const std::optional<int> code = Due(r))
            quorvel::ThrowSystemError("injected", r.file, *code);
    }
    void Enter(Call call, Handle file)
    {
        const auto open = names_.find(file);
        const auto held = folders_.find(file);
        if (open != names_.end())
            Enter({call, Name(open->second.first), open->second.second, open->second.first});
        else if (held != folders_.end())
            Enter({call, Name(held->second.first), Mode::kRead, held->second.first});
        else
            Enter({call, {}, Mode::kRead, {}});
    }

    quorvel::FileSystem *previous_;
    std::map<Handle, std::pair<quorvel::NativePath, Mode>> names_;
    std::map<Handle, std::pair<quorvel::NativePath, int>> folders_; // path held, and its holds
    std::map<Handle, quorvel::NativePath> locks_;                   // the folder each lock is on
    int failAt_ = -1;
    std::optional<Call> failKind_;
    int code_ = 0;
    std::function<bool(const Record &)> failWhen_;
    int failWhenCode_ = 0;
};
