#pragma once

// A file layer for tests that can lose power, as SQLite's crash test does with its test file
// system and as ALICE judges a program by the crash states of its trace. Every call goes on to the
// platform's own layer, and every change it makes inside one folder is also written down in order:
// names made, renamed and removed, folders made, bytes written, lengths cut, files and folders
// flushed. From that list it gives, for a power cut before any call, the states of the folder that
// a file system may leave on the disk, under one of two models:
//
//   kPosix  what POSIX promises and no more. A file's bytes and length are on the disk once the
//           file is flushed (Sync); a new name, a rename, a removal and a new folder once their
//           folder is flushed (SyncFolder). Each name whose entry changed since its folder's last
//           flush is found as it was then or as it is now, each name on its own; each file whose
//           bytes changed since its last flush holds, in blocks of 512 bytes, its flushed bytes,
//           its new ones, the new ones in its first blocks only (the rest as they were, or zero
//           where nothing was), its length only (zeros), the new bytes cut to the length it had,
//           or its last block only.
//   kExt4   ext4's default (data=ordered): names and lengths reach the disk in the order they were
//           changed, the bytes a file grows by with its length; any flush takes every change made
//           before it along; bytes written over existing ones reach the disk on their own, earlier
//           or later than the names around them (the same block choices), until their file is
//           flushed.
//
// A state is then written into a folder of its own (Materialize), and RestartedFiles puts the
// identity of each file as the trace saw it back in place of the new file's, so that the
// editor, started again on that state, finds the files its record names as the files they were.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_system.h"

namespace power_cut {

using Bytes = std::vector<std::uint8_t>;
using quorvel::NativePath;
using NameString = NativePath::string_type;

enum class Model { kPosix, kExt4 };

/// A file's identity (device and inode, or volume and file index) as the trace saw it.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator<(const Identity &other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

/// The folder as a power cut left it: its folders and files by their path below it.
struct State {
    struct File {
        Bytes bytes;
        std::uint32_t permissions = 0666;
        Identity identity;
    };
    std::vector<NativePath> folders; ///< parents before their children
    std::map<NativePath, File> files;
    /// A text that two states share exactly when they hold the same names, bytes and identities.
    std::string Key() const;
};

/// One flush of a traced run: "sync <file name>" or "syncfolder <folder name>" ("<the folder>"
/// for the traced folder itself).
struct Flush {
    int call = 0;
    std::string what;
};

class PowerCutFiles final : public quorvel::FileSystem {
public:
    /// Takes the folder `root` as it is (all of it on the disk) and puts itself in place.
    explicit PowerCutFiles(const NativePath &root);
    ~PowerCutFiles() override;
    PowerCutFiles(const PowerCutFiles &) = delete;
    PowerCutFiles &operator=(const PowerCutFiles &) = delete;

    /// Puts the layer it replaced back; the trace stays to be asked.
    void Uninstall();
    /// The calls made so far; a cut may come before any of them, or after the last.
    int Calls() const { return calls_; }
    /// The distinct states a power cut just before call `call` may leave, under `model`.
    std::vector<State> StatesAt(int call, Model model) const;
    const std::vector<Flush> &Flushes() const { return flushes_; }

    Handle Open(const quorvel::Place &path, Mode mode, std::uint32_t permissions) override;
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override;
    quorvel::FileInfo Stat(Handle file) override;
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override;
    void Reserve(Handle file, std::int64_t length) override;
    void Sync(Handle file) override;
    void Close(Handle file) override;
    void Rename(const quorvel::Place &from, const quorvel::Place &to) override;
    void Remove(const quorvel::Place &path) override;
    void Truncate(Handle file, std::int64_t length) override;
    void Adopt(Handle file, const quorvel::FileInfo &like) override;
    std::optional<quorvel::FileInfo> StatPath(const quorvel::Place &path) override;
    NativePath FinalPath(Handle file) override;
    std::vector<NativePath> List(const quorvel::Place &folder) override;
    std::size_t NameLimit(const quorvel::Place &folder) override;
    void MayReplace(const quorvel::Place &path) override;
    std::optional<quorvel::FileInfo> StatEntry(const quorvel::Place &path) override;
    void MakeFolder(const quorvel::Place &path) override;
    void RenameNew(const quorvel::Place &from, const quorvel::Place &to) override;
    bool IsShownFile(const NativePath &path) override;
    Handle HoldFolder(const quorvel::Place &path, bool noLink) override;
    void ReleaseFolder(Handle folder) noexcept override;
    void RemoveFolder(const quorvel::Place &path) override;
    void SyncFolder(Handle folder) override;
    std::optional<Handle> LockFolder(const quorvel::Place &path) override;
    void UnlockFolder(Handle lock) noexcept override;
    /// Traced as the rename over the file read that it is when it succeeds.
    void RenameOver(const quorvel::Place &from, const quorvel::Place &to, const quorvel::FileInfo &was) override;

    /// A file or a folder as the trace knows it.
    struct Node {
        bool folder = false;
        Bytes bytes;                       ///< a file's
        std::map<NameString, int> entries; ///< a folder's: name -> node
        std::uint32_t permissions = 0666;
        Identity identity;
    };
    /// One change, in the order made.
    struct Op {
        enum Kind { kCreate, kMakeFolder, kRename, kUnlink, kExtend, kOverwrite, kTruncate, kSyncFile, kSyncFolder };
        Kind kind = kCreate;
        int call = 0;
        int folder = -1; ///< the folder of `name`
        NameString name;
        int node = -1;
        int toFolder = -1; ///< a rename's target
        NameString toName;
        std::int64_t offset = 0; ///< a write's; a cut's length
        Bytes bytes;
    };

private:
    static quorvel::FileSystem &real() { return quorvel::SystemFiles(); }
    int Enter() { return calls_++; }
    /// The folder and name of `path` below the root, or nothing outside it.
    std::optional<std::pair<int, NameString>> Locate(const NativePath &path) const;
    int NodeOf(const NativePath &path) const;
    void Record(Op op);
    void TraceRename(const quorvel::Place &from, const quorvel::Place &to, const std::function<void()> &pass);
    void TraceUnlink(const quorvel::Place &path, const std::function<void()> &pass);
    int NewNode(bool folder, std::uint32_t permissions, const Identity &identity);

    NativePath root_;
    quorvel::FileSystem *previous_;
    bool installed_ = true;
    int calls_ = 0;
    std::vector<Node> initial_; ///< the folder at the start; nodes made later are empty there
    std::vector<Node> live_;    ///< the folder now, to find paths and handles by
    std::vector<Op> ops_;
    std::map<Handle, int> files_;                   ///< open handle -> node
    std::map<Handle, std::pair<int, int>> folders_; ///< held folder -> node, holds
    std::map<Handle, std::string> names_;
    std::vector<Flush> flushes_;
};

/// A file layer over the platform's own for the editor started again on a state written by
/// Materialize: every identity a call reports is the one the trace saw for that file; a file made
/// since gets one that no file of the trace had.
class RestartedFiles final : public quorvel::FileSystem {
public:
    RestartedFiles();
    ~RestartedFiles() override;
    RestartedFiles(const RestartedFiles &) = delete;
    RestartedFiles &operator=(const RestartedFiles &) = delete;

    /// Writes `state` into the new folder `folder` and remembers the identities of its files.
    void Materialize(const State &state, const NativePath &folder);

    Handle Open(const quorvel::Place &path, Mode mode, std::uint32_t permissions) override;
    std::size_t Read(Handle file, std::uint8_t *into, std::size_t size) override;
    quorvel::FileInfo Stat(Handle file) override;
    std::size_t WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset) override;
    void Reserve(Handle file, std::int64_t length) override;
    void Sync(Handle file) override;
    void Close(Handle file) override;
    void Rename(const quorvel::Place &from, const quorvel::Place &to) override;
    void Remove(const quorvel::Place &path) override;
    void Truncate(Handle file, std::int64_t length) override;
    void Adopt(Handle file, const quorvel::FileInfo &like) override;
    std::optional<quorvel::FileInfo> StatPath(const quorvel::Place &path) override;
    NativePath FinalPath(Handle file) override;
    std::vector<NativePath> List(const quorvel::Place &folder) override;
    std::size_t NameLimit(const quorvel::Place &folder) override;
    void MayReplace(const quorvel::Place &path) override;
    std::optional<quorvel::FileInfo> StatEntry(const quorvel::Place &path) override;
    void MakeFolder(const quorvel::Place &path) override;
    void RenameNew(const quorvel::Place &from, const quorvel::Place &to) override;
    bool IsShownFile(const NativePath &path) override;
    Handle HoldFolder(const quorvel::Place &path, bool noLink) override;
    void ReleaseFolder(Handle folder) noexcept override;
    void RemoveFolder(const quorvel::Place &path) override;
    void SyncFolder(Handle folder) override;
    std::optional<Handle> LockFolder(const quorvel::Place &path) override;
    void UnlockFolder(Handle lock) noexcept override;
    /// `was`, as the trace's identity, is the system's again for the call.
    void RenameOver(const quorvel::Place &from, const quorvel::Place &to, const quorvel::FileInfo &was) override;

private:
    static quorvel::FileSystem &real() { return quorvel::SystemFiles(); }
    quorvel::FileInfo Traced(quorvel::FileInfo info) const;
    /// The system's identity of the file the trace knows by `traced`'s.
    quorvel::FileInfo Untraced(quorvel::FileInfo traced) const;
    std::optional<quorvel::FileInfo> Traced(const std::optional<quorvel::FileInfo> &info) const;
    /// A file removed or renamed over lets its identity go: a new file may get it from the system.
    void Forget(const NativePath &path);

    quorvel::FileSystem *previous_;
    std::map<Identity, Identity> traced_; ///< the system's identity -> the trace's
};

} // namespace power_cut
