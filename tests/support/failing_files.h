#pragma once

// A file layer for tests: passes every call on to the platform's own, records it, and can make
// one call of the run fail with a given native error code, as a full disk or a failing device
// would. Installed for the lifetime of the object.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"

class FailingFiles final : public savedata::FileSystem {
public:
    struct Record {
        Call call;
        std::string file;        ///< bare name of the path or of the open file it acts on
        Mode mode = Mode::kRead; ///< for kOpen
    };

    FailingFiles() : previous_(savedata::SetFiles(this)) {}
    ~FailingFiles() override { savedata::SetFiles(previous_); }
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
    /// Stat of a file opened for reading reports this size instead of the real one.
    std::optional<std::int64_t> reportedSize;

    std::vector<Record> records;

    Handle Open(const savedata::NativePath &path, Mode mode, std::uint32_t permissions) override
    {
        Enter(Call::kOpen, Name(path), mode);
        const Handle h = real().Open(path, mode, permissions);
        names_[h] = {Name(path), mode};
        return h;
    }
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        Enter(Call::kRead, file);
        return real().Read(file, into, size);
    }
    savedata::FileInfo Stat(Handle file) override
    {
        Enter(Call::kStat, file);
        savedata::FileInfo info = real().Stat(file);
        if (reportedSize && names_[file].second == Mode::kRead)
            info.size = *reportedSize;
        return info;
    }
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        Enter(Call::kWrite, file);
        return real().WriteAt(file, data, size, offset);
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
        const std::string name = names_[file].first;
        names_.erase(file);
        records.push_back({Call::kClose, name});
        const bool fail = Due(Call::kClose);
        real().Close(file);
        if (fail)
            savedata::ThrowSystemError("close", name, code_);
    }
    void Rename(const savedata::NativePath &from, const savedata::NativePath &to) override
    {
        Enter(Call::kRename, Name(from) + " -> " + Name(to));
        real().Rename(from, to);
    }
    void Remove(const savedata::NativePath &path) override
    {
        Enter(Call::kRemove, Name(path));
        real().Remove(path);
    }

    void Truncate(Handle file, std::int64_t length) override
    {
        Enter(Call::kTruncate, file);
        real().Truncate(file, length);
    }
    void Adopt(Handle file, const savedata::FileInfo &like) override
    {
        Enter(Call::kAdopt, file);
        real().Adopt(file, like);
    }
    std::optional<savedata::FileInfo> StatPath(const savedata::NativePath &path) override
    {
        Enter(Call::kStatPath, Name(path));
        return real().StatPath(path);
    }
    savedata::NativePath FinalPath(Handle file) override
    {
        Enter(Call::kFinalPath, file);
        return real().FinalPath(file);
    }
    std::vector<savedata::NativePath> List(const savedata::NativePath &folder) override
    {
        Enter(Call::kList, Name(folder));
        return real().List(folder);
    }
    std::size_t NameLimit(const savedata::NativePath &folder) override
    {
        Enter(Call::kNameLimit, Name(folder));
        return real().NameLimit(folder);
    }
    void MayReplace(const savedata::NativePath &path) override
    {
        Enter(Call::kMayReplace, Name(path));
        real().MayReplace(path);
    }
    bool IsShownFile(const savedata::NativePath &path) override
    {
        Enter(Call::kShown, Name(path));
        return real().IsShownFile(path);
    }

    /// How many calls have been recorded since the last FailCall (or since the start).
    int count() const { return static_cast<int>(records.size()); }

private:
    static std::string Name(const savedata::NativePath &path) { return path.filename().string(); }
    savedata::FileSystem &real() { return savedata::SystemFiles(); }

    bool Due(Call call)
    {
        const int index = static_cast<int>(records.size()) - 1;
        if (index == failAt_ || (failKind_ && *failKind_ == call)) {
            failAt_ = -1;
            failKind_.reset();
            return true;
        }
        return false;
    }
    void Enter(Call call, const std::string &name, Mode mode = Mode::kRead)
    {
        records.push_back({call, name, mode});
        if (Due(call))
            savedata::ThrowSystemError("injected", name, code_);
    }
    void Enter(Call call, Handle file) { Enter(call, names_[file].first, names_[file].second); }

    savedata::FileSystem *previous_;
    std::map<Handle, std::pair<std::string, Mode>> names_;
    int failAt_ = -1;
    std::optional<Call> failKind_;
    int code_ = 0;
};
