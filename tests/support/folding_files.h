#pragma once

// A file layer for tests that finds names whatever their letter case, as FAT, exFAT, NTFS and a
// folder with case folding do: a name that does not exist as given leads to the one entry of its
// folder that differs from it only in the case of ASCII letters. Installed for the lifetime of
// the object; every call goes on to the platform's own.
#include <algorithm>
#include <cctype>

#include "file_system.h"

class FoldingFiles final : public quorvel::FileSystem {
public:
    FoldingFiles() : previous_(quorvel::SetFiles(this)) {}
    ~FoldingFiles() override { quorvel::SetFiles(previous_); }
    FoldingFiles(const FoldingFiles &) = delete;
    FoldingFiles &operator=(const FoldingFiles &) = delete;

    Handle Open(const quorvel::Place &path, Mode mode, std::uint32_t permissions) override
    {
        return real().Open(mode == Mode::kCreateNew ? path : Fold(path), mode, permissions);
    }
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override
    {
        return real().Read(file, into, size);
    }
    quorvel::FileInfo Stat(Handle file) override { return real().Stat(file); }
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override
    {
        return real().WriteAt(file, data, size, offset);
    }
    void Reserve(Handle file, std::int64_t length) override { real().Reserve(file, length); }
    void Sync(Handle file) override { real().Sync(file); }
    void Close(Handle file) override { real().Close(file); }
    void Rename(const quorvel::Place &from, const quorvel::Place &to) override
    {
        real().Rename(Fold(from), Fold(to));
    }
    void Remove(const quorvel::Place &path) override { real().Remove(Fold(path)); }
    void Truncate(Handle file, std::int64_t length) override { real().Truncate(file, length); }
    void Adopt(Handle file, const quorvel::FileInfo &like) override { real().Adopt(file, like); }
    std::optional<quorvel::FileInfo> StatPath(const quorvel::Place &path) override
    {
        return real().StatPath(Fold(path));
    }
    quorvel::NativePath FinalPath(Handle file) override { return real().FinalPath(file); }
    std::vector<quorvel::NativePath> List(const quorvel::Place &folder) override { return real().List(folder); }
    std::size_t NameLimit(const quorvel::Place &folder) override { return real().NameLimit(folder); }
    void MayReplace(const quorvel::Place &path) override { real().MayReplace(Fold(path)); }
    std::optional<quorvel::FileInfo> StatEntry(const quorvel::Place &path) override
    {
        return real().StatEntry(Fold(path));
    }
    void MakeFolder(const quorvel::Place &path) override { real().MakeFolder(path); }
    void RenameNew(const quorvel::Place &from, const quorvel::Place &to) override
    {
        real().RenameNew(Fold(from), to);
    }
    bool IsShownFile(const quorvel::NativePath &path) override { return real().IsShownFile(Fold(path)); }
    // A folder is held by the path it is given; the names in it are folded by the calls on them.
    Handle HoldFolder(const quorvel::Place &path, bool noLink) override { return real().HoldFolder(path, noLink); }
    void ReleaseFolder(Handle folder) noexcept override { real().ReleaseFolder(folder); }
    void RemoveFolder(const quorvel::Place &path) override { real().RemoveFolder(Fold(path)); }
    void SyncFolder(Handle folder) override { real().SyncFolder(folder); }
    std::optional<Handle> LockFolder(const quorvel::Place &path) override { return real().LockFolder(path); }
    void UnlockFolder(Handle lock) noexcept override { real().UnlockFolder(lock); }
    void RenameOver(const quorvel::Place &from, const quorvel::Place &to, const quorvel::FileInfo &was) override
    {
        real().RenameOver(Fold(from), Fold(to), was);
    }

private:
    static quorvel::FileSystem &real() { return quorvel::SystemFiles(); }

    static std::string Lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // The entry the file system would find for `place`: itself when it exists as given.
    static quorvel::Place Fold(const quorvel::Place &place)
    {
        if (real().StatPath(place))
            return place;
        const quorvel::NativePath parent = place.Path().parent_path();
        const quorvel::Place folder = place.InFolder() ? quorvel::Place(place.Folder(), parent, {})
                                                        : quorvel::Place(parent.empty() ? "." : parent);
        const std::string wanted = Lower(place.Path().filename().string());
        for (const quorvel::NativePath &name : real().List(folder))
            if (Lower(name.string()) == wanted)
                return place.Named(name);
        return place;
    }
    static quorvel::NativePath Fold(const quorvel::NativePath &path) { return Fold(quorvel::Place(path)).Path(); }

    quorvel::FileSystem *previous_;
};
