/*
 * Records what is done to the files of one folder and works out what the disk may hold if the
 * power fails between two calls. PowerCutFiles installs itself as the file system, passes calls on
 * and writes changes down as Ops, applying each to live_, its picture of the folder now. StatesAt
 * replays the Ops numbered below a given call on initial_, the picture from the start, and lists
 * the possible States. RestartedFiles builds one State as real files and reports them under the
 * identities they had in the trace. An index means the same node in initial_ and live_.
 */
#include "power_cut_files.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "file_steps.h"

namespace power_cut {

namespace {

using quorvel::FileInfo;
using quorvel::FileSystem;
using Node = PowerCutFiles::Node;
using Op = PowerCutFiles::Op;

// The unit in which the bytes of a file reach the disk or not: a sector.
constexpr std::size_t kBlock = 512;
// More combinations than this at one cut are a fault of the test, not states to try.
constexpr std::size_t kMostStates = 200000;

// An inode number is unique only within its device, so the two are kept together.
Identity IdentityOf(const FileInfo &info)
{
    return {info.device, info.inode};
}

std::string NameText(const NativePath &path)
{
    return quorvel::PathText(path.filename());
}

Bytes ReadAll(FileSystem &files, const NativePath &path)
{
    quorvel::OpenFile in(path, FileSystem::Mode::kRead);
    Bytes bytes;
    std::uint8_t piece[4096];
    for (std::size_t n; (n = files.Read(in.get(), piece, sizeof piece)) > 0;)
        bytes.insert(bytes.end(), piece, piece + n);
    in.Close();
    return bytes;
}

// Reads the folder `path` and everything in it into `nodes`, as node `at`.
void Snapshot(FileSystem &files, const NativePath &path, int at, std::vector<Node> &nodes)
{
    std::vector<NativePath> names = files.List(path);
    // Sorted so that the node numbers do not depend on the order in which the system lists the
    // folder.
    std::sort(names.begin(), names.end());
    for (const NativePath &name : names) {
        const std::optional<FileInfo> entry = files.StatEntry(path / name);
        // Links, entries that are neither file nor folder, and names gone since the listing get no
        // node, so they appear in no state.
        if (!entry || entry->isLink || !(entry->isFolder || entry->isFile))
            continue;
        Node node;
        node.folder = entry->isFolder;
        node.permissions = entry->permissions;
        node.identity = IdentityOf(*entry);
        if (!node.folder)
            node.bytes = ReadAll(files, path / name);
        nodes.push_back(std::move(node));
        const int child = static_cast<int>(nodes.size()) - 1;
        // The parent is reached by its index, not by a reference, because each push_back, here or
        // deeper in the recursion, may move the whole vector.
        nodes[static_cast<std::size_t>(at)].entries[name.native()] = child;
        if (nodes.back().folder)
            Snapshot(files, path / name, child, nodes);
    }
}

// With `grow`, 4 bytes at offset 10 of a 5-byte file make it 14 bytes long, with zeros at 5 to 9.
// Without it the length stays: of the same write to a 12-byte file, only the bytes for 10 and 11
// are kept.
void WriteInto(Bytes &bytes, std::int64_t offset, const Bytes &data, bool grow)
{
    const auto at = static_cast<std::size_t>(offset);
    if (grow && bytes.size() < at + data.size())
        bytes.resize(at + data.size(), 0);
    for (std::size_t k = 0; k < data.size() && at + k < bytes.size(); ++k)
        bytes[at + k] = data[k];
}

// What `op` changes in the folder as `nodes` tell it.
void Apply(const Op &op, std::vector<Node> &nodes)
{
    auto node = [&nodes](int n) -> Node & { return nodes[static_cast<std::size_t>(n)]; };
    switch (op.kind) {
    case Op::kCreate:
    case Op::kMakeFolder:
        // The node itself is already in `nodes`, since NewNode adds it to both pictures; until
        // this entry is made no name leads to it.
        node(op.folder).entries[op.name] = op.node;
        break;
    case Op::kRename:
        // The old name goes before the new one is set, so a rename of a name to itself keeps the
        // entry. A file replaced at the new name keeps its node, which this name no longer
        // reaches.
        node(op.folder).entries.erase(op.name);
        node(op.toFolder).entries[op.toName] = op.node;
        break;
    case Op::kUnlink:
        node(op.folder).entries.erase(op.name);
        break;
    case Op::kExtend:
    case Op::kOverwrite:
        // Bytes written over a length that a cut left shorter land nowhere.
        WriteInto(node(op.node).bytes, op.offset, op.bytes, op.kind == Op::kExtend);
        break;
    case Op::kTruncate:
        // `offset` holds the new length here; a longer one is filled up with zeros.
        node(op.node).bytes.resize(static_cast<std::size_t>(op.offset), 0);
        break;
    // A flush changes nothing in the folder as programs see it. PosixStates and Ext4States read
    // these steps themselves to learn what has become durable.
    case Op::kSyncFile:
    case Op::kSyncFolder:
        break;
    }
}

// True for changes of a length as well as of a name: these are the changes that the kExt4 model
// makes strictly in order. Overwrites and flushes are not among them.
bool IsName(Op::Kind kind)
{
    return kind == Op::kCreate || kind == Op::kMakeFolder || kind == Op::kRename || kind == Op::kUnlink ||
           kind == Op::kExtend || kind == Op::kTruncate;
}

// The contents a file may have after a cut, from `was` (on the disk) and `now` (written since),
// block by block: as it was, as it is, its first blocks new, its last block new; where its length
// may be either (`sameLength` false), its length only and the new bytes within the old length.
std::vector<Bytes> Variants(const Bytes &was, const Bytes &now, bool sameLength)
{
    // Rounded up, so a last block that is only partly filled counts: 1200 bytes are 3 blocks, 512
    // are 1.
    const std::size_t blocks = (std::max(was.size(), now.size()) + kBlock - 1) / kBlock;
    auto compose = [&](auto fromNow, std::size_t length) {
        Bytes out(length, 0);
        for (std::size_t k = 0; k < length; ++k) {
            // A position past the end of the chosen source reads as zero, as in a file whose
            // length reached the disk before its bytes.
            const Bytes &from = fromNow(k / kBlock) ? now : was;
            out[k] = k < from.size() ? from[k] : 0;
        }
        return out;
    };
    // For a file that grew from 0 to 1200 bytes, with `sameLength` false, this gives: empty, all
    // new, first block new, first two new, last block new, 1200 zeros, and the new bytes cut to
    // the old length, which is empty again. Six remain once the repeat is dropped.
    std::vector<Bytes> out{was, now};
    for (std::size_t first = 1; first < blocks; ++first)
        out.push_back(compose([first](std::size_t b) { return b < first; }, now.size()));
    if (blocks > 1)
        out.push_back(compose([blocks](std::size_t b) { return b == blocks - 1; }, now.size()));
    if (!sameLength && was.size() != now.size()) {
        out.push_back(compose([](std::size_t) { return false; }, now.size()));
        out.push_back(compose([](std::size_t) { return true; }, was.size()));
    }
    // Repeats are dropped here because the variants of each file multiply with every other choice,
    // and the product counts against kMostStates.
    std::vector<Bytes> distinct;
    for (Bytes &b : out)
        if (std::find(distinct.begin(), distinct.end(), b) == distinct.end())
            distinct.push_back(std::move(b));
    return distinct;
}

// One choice a cut makes: a name as it was or is (`entries` of a folder), or a file's bytes.
struct Slot {
    int folder = -1; ///< for a name
    NameString name;
    // The node the name leads to, first as it was on the disk and then as it is now; -1 means that
    // there is no such name.
    int values[2] = {-1, -1};
    // Also tells the two kinds of slot apart: a slot for a name leaves it at -1, and Size then
    // counts the two `values`.
    int node = -1; ///< for a file's bytes
    std::vector<Bytes> variants;
    std::size_t Size() const { return node >= 0 ? variants.size() : 2; }
};

// The folders reachable from the root through any of `trees`' entries.
std::vector<int> Reachable(const std::vector<const std::vector<Node> *> &trees)
{
    // Starts at the root, node 0, and grows while the loop walks it, so the loop goes by index.
    // Files are collected too; having no entries, they lead no further. All trees must have the
    // same number of nodes.
    std::vector<int> seen{0};
    for (std::size_t k = 0; k < seen.size(); ++k)
        for (const std::vector<Node> *tree : trees)
            for (const auto &[name, child] : (*tree)[static_cast<std::size_t>(seen[k])].entries)
                if (std::find(seen.begin(), seen.end(), child) == seen.end())
                    seen.push_back(child);
    return seen;
}

// The tree a combination of choices gives: `entries(f)` the names of folder f, `bytes(n)` the
// content of file n.
template <typename Entries, typename Content>
void Build(const std::vector<Node> &nodes, int folder, const NativePath &at, const Entries &entries,
           const Content &bytes, State &state)
{
    for (const auto &[name, child] : entries(folder)) {
        const Node &node = nodes[static_cast<std::size_t>(child)];
        const NativePath path = at.empty() ? NativePath(name) : at / NativePath(name);
        if (node.folder) {
            // A folder is listed before anything inside it, the order in which Materialize has to
            // create them.
            state.folders.push_back(path);
            // Old and new names chosen independently can put a folder inside itself. If a/b is
            // moved to b and a then into b, the old entries of a with the new ones of b give
            // a/b/a/b without end; the length of the path stops the descent.
            if (path.native().size() < 4096)
                Build(nodes, child, path, entries, bytes, state);
        } else {
            // A file reached by two names is entered under both, with the same identity.
            state.files[path] = {bytes(child), node.permissions, node.identity};
        }
    }
}

// Every combination of `slots`, in turn; `visit` gets the index chosen for each.
template <typename Visit> void Combinations(const std::vector<Slot> &slots, const Visit &visit)
{
    // The product is checked after each slot, before any state is built, so a test with too many
    // choices fails at once instead of running out of time or memory. With no slots the total is
    // 1, and `visit` runs once with an empty choice.
    std::size_t total = 1;
    for (const Slot &s : slots) {
        total *= s.Size();
        if (total > kMostStates)
            throw std::runtime_error("a power cut with more states than the test tries");
    }
    std::vector<std::size_t> choice(slots.size(), 0);
    for (std::size_t n = 0; n < total; ++n) {
        visit(choice);
        // Counts like an odometer with the first slot turning fastest. For sizes 2 and 3 the
        // choices are 00, 10, 01, 11, 02, 12. A slot that reaches its size goes back to 0 and
        // carries into the next.
        for (std::size_t k = 0; k < slots.size() && ++choice[k] == slots[k].Size(); ++k)
            choice[k] = 0;
    }
}

// Different choices can lead to the same tree, for example when the changed file is under a name
// that the choice leaves out. Each tree is kept once, by its Key.
void AddDistinct(State state, std::set<std::string> &keys, std::vector<State> &out)
{
    if (keys.insert(state.Key()).second)
        out.push_back(std::move(state));
}

// The file slots of the files among `reachable` whose bytes differ between `was` and `now`.
void FileSlots(const std::vector<int> &reachable, const std::vector<Node> &was, const std::vector<Node> &now,
               bool sameLength, std::vector<Slot> &slots)
{
    for (const int n : reachable) {
        const auto k = static_cast<std::size_t>(n);
        // A file whose bytes are equal in both pictures needs no choice; ChosenBytes then takes
        // them from its fallback.
        if (now[k].folder || was[k].bytes == now[k].bytes)
            continue;
        Slot slot;
        slot.node = n;
        slot.variants = Variants(was[k].bytes, now[k].bytes, sameLength);
        slots.push_back(std::move(slot));
    }
}

// The bytes of file `n` under `choice`, `fallback` where no slot chose them.
Bytes ChosenBytes(int n, const std::vector<Slot> &slots, const std::vector<std::size_t> &choice,
                  const std::vector<Node> &fallback)
{
    // Slots for names have node -1 and so never match a file.
    for (std::size_t k = 0; k < slots.size(); ++k)
        if (slots[k].node == n)
            return slots[k].variants[choice[k]];
    return fallback[static_cast<std::size_t>(n)].bytes;
}

} // namespace

std::string State::Key() const
{
    // Two states get the same key only when they agree in names, permissions, identities and
    // bytes. The NUL after a path and the size ahead of the bytes mark where each part ends, so
    // content that looks like another entry is not mistaken for one.
    std::string key;
    auto add = [&key](const NativePath &path) {
        const auto &native = path.native();
        key.append(reinterpret_cast<const char *>(native.data()), native.size() * sizeof(native[0]));
        key.push_back('\0');
    };
    for (const NativePath &folder : folders) {
        key += "d ";
        add(folder);
    }
    for (const auto &[path, file] : files) {
        key += "f ";
        add(path);
        key += std::to_string(file.permissions) + " " + std::to_string(file.identity.device) + " " +
               std::to_string(file.identity.inode) + " " + std::to_string(file.bytes.size()) + " ";
        key.append(file.bytes.begin(), file.bytes.end());
    }
    return key;
}

// The folder is read before SetFiles installs this object, so the trace begins with the first call
// made after that. `root` must exist, as the result of StatEntry is used unchecked.
PowerCutFiles::PowerCutFiles(const NativePath &root) : root_(root)
{
    FileSystem &files = real();
    Node top;
    top.folder = true;
    top.identity = IdentityOf(*files.StatEntry(root));
    // The root is node 0, which Locate, NodeOf, Reachable and Build all rely on.
    initial_.push_back(top);
    Snapshot(files, root, 0, initial_);
    live_ = initial_;
    previous_ = quorvel::SetFiles(this);
}

PowerCutFiles::~PowerCutFiles()
{
    Uninstall();
}

// A second call does nothing, so after an early Uninstall the destructor does not put previous_
// back over whatever has been installed since. The recorded trace is kept and can still be asked
// for its states.
void PowerCutFiles::Uninstall()
{
    if (installed_)
        quorvel::SetFiles(previous_);
    installed_ = false;
}

// Gives the node of the parent folder and the last name, which need not exist yet. With root /t,
// the path /t/a/b.txt gives the node of a and "b.txt". The result is empty for the root itself,
// for a path outside it, and when a folder on the way is unknown. Paths are compared as text, so
// links are not followed.
std::optional<std::pair<int, NameString>> PowerCutFiles::Locate(const NativePath &path) const
{
    const NativePath relative = path.lexically_relative(root_);
    if (relative.empty() || *relative.begin() == NativePath("..") || relative == NativePath("."))
        return std::nullopt;
    int folder = 0;
    NativePath last;
    for (const NativePath &part : relative) {
        // Each part is resolved only when another one follows, which leaves the final name
        // unresolved for the caller.
        if (!last.empty()) {
            const auto &entries = live_[static_cast<std::size_t>(folder)].entries;
            const auto found = entries.find(last.native());
            if (found == entries.end() || !live_[static_cast<std::size_t>(found->second)].folder)
                return std::nullopt;
            folder = found->second;
        }
        last = part;
    }
    return std::pair{folder, last.native()};
}

// The node now at `path`, 0 for the root, or -1 when the path is outside the folder or has no
// entry in live_.
int PowerCutFiles::NodeOf(const NativePath &path) const
{
    if (path.lexically_relative(root_) == NativePath("."))
        return 0;
    const auto at = Locate(path);
    if (!at)
        return -1;
    const auto &entries = live_[static_cast<std::size_t>(at->first)].entries;
    const auto found = entries.find(at->second);
    return found == entries.end() ? -1 : found->second;
}

void PowerCutFiles::Record(Op op)
{
    // Applied first, since the next line moves the op away. Ops must be recorded in the order of
    // their call numbers: the replays stop at the first one that reaches the cut.
    Apply(op, live_);
    ops_.push_back(std::move(op));
}

int PowerCutFiles::NewNode(bool folder, std::uint32_t permissions, const Identity &identity)
{
    Node node;
    node.folder = folder;
    node.permissions = permissions;
    node.identity = identity;
    // Added to both pictures to keep their indexes equal. In initial_ the node has no name and no
    // bytes, so it stays out of a state until a replayed Op gives it a name.
    initial_.push_back(node);
    live_.push_back(node);
    return static_cast<int>(live_.size()) - 1;
}

FileSystem::Handle PowerCutFiles::Open(const quorvel::Place &pathAt, Mode mode, std::uint32_t permissions)
{
    const NativePath path = pathAt.Path();
    const int call = Enter();
    // The real call comes before any record, so when it throws the trace is left as it was. The
    // other methods that record a change keep the same order.
    const Handle h = real().Open(pathAt, mode, permissions);
    names_[h] = NameText(path);
    const auto at = mode == Mode::kCreateNew ? Locate(path) : std::nullopt;
    if (at) {
        const FileInfo made = real().Stat(h);
        const int node = NewNode(false, made.permissions, IdentityOf(made));
        Op op;
        op.kind = Op::kCreate;
        op.call = call;
        op.folder = at->first;
        op.name = at->second;
        op.node = node;
        Record(op);
        files_[h] = node;
    } else {
        // -1 marks a handle whose file is not traced; WriteAt, Sync, Truncate and Adopt pass such
        // calls on and record nothing.
        files_[h] = mode == Mode::kCreateNew ? -1 : NodeOf(path);
    }
    return h;
}

std::size_t PowerCutFiles::Read(Handle file, std::uint8_t *into, std::size_t size)
{
    Enter();
    return real().Read(file, into, size);
}

FileInfo PowerCutFiles::Stat(Handle file)
{
    Enter();
    return real().Stat(file);
}

std::size_t PowerCutFiles::WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset)
{
    const int call = Enter();
    // The trace uses `n`, the bytes actually written, not the size asked for.
    const std::size_t n = real().WriteAt(file, data, size, offset);
    const auto found = files_.find(file);
    if (found == files_.end() || found->second < 0)
        return n;
    const int node = found->second;
    const auto length = static_cast<std::int64_t>(live_[static_cast<std::size_t>(node)].bytes.size());
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    // Bytes over existing ones, then those the file grows by (zeros first where the write leaves
    // a hole), each a change of its own.
    if (offset < length) {
        Op over;
        over.kind = Op::kOverwrite;
        over.call = call;
        over.node = node;
        over.offset = offset;
        over.bytes.assign(data, data + static_cast<std::ptrdiff_t>(std::min(end, length) - offset));
        Record(over);
    }
    if (end > length) {
        Op grow;
        grow.kind = Op::kExtend;
        grow.call = call;
        grow.node = node;
        grow.offset = length;
        // For 3 bytes at offset 15 of a 10-byte file, 5 zeros come first and `from` is 0, so all 3
        // bytes follow them. The extension then starts exactly at the old length.
        grow.bytes.assign(static_cast<std::size_t>(std::max<std::int64_t>(offset - length, 0)), 0);
        const std::int64_t from = std::max(offset, length) - offset;
        grow.bytes.insert(grow.bytes.end(), data + from, data + n);
        Record(grow);
    }
    return n;
}

// No Op is recorded, so a reservation changes neither length nor bytes in the trace.
void PowerCutFiles::Reserve(Handle file, std::int64_t length)
{
    Enter();
    real().Reserve(file, length);
}

void PowerCutFiles::Sync(Handle file)
{
    const int call = Enter();
    real().Sync(file);
    // Noted for every file, traced or not, and only once the real flush has returned; the Op below
    // is for traced files only.
    flushes_.push_back({call, "sync " + names_[file]});
    const auto found = files_.find(file);
    if (found == files_.end() || found->second < 0)
        return;
    Op op;
    op.kind = Op::kSyncFile;
    op.call = call;
    op.node = found->second;
    Record(op);
}

void PowerCutFiles::Close(Handle file)
{
    Enter();
    // Forgotten before the real close, because the system may give the same handle value to the
    // next file opened.
    files_.erase(file);
    names_.erase(file);
    real().Close(file);
}

void PowerCutFiles::Rename(const quorvel::Place &fromAt, const quorvel::Place &toAt)
{
    TraceRename(fromAt, toAt, [&] { real().Rename(fromAt, toAt); });
}

// A rename of any kind (a plain one, one never over an entry, one over the file read): passed
// on, then written down as the entry moved, when both names are in the traced folder and the
// entry is one the trace knows.
void PowerCutFiles::TraceRename(const quorvel::Place &fromAt, const quorvel::Place &toAt,
                                const std::function<void()> &pass)
{
    const NativePath from = fromAt.Path();
    const NativePath to = toAt.Path();
    const int call = Enter();
    const int node = NodeOf(from);
    const auto source = Locate(from);
    const auto target = Locate(to);
    pass();
    if (node < 0 || !source || !target)
        return;
    // The Op carries the node itself, so a replay needs no lookup to know what the new name leads
    // to.
    Op op;
    op.kind = Op::kRename;
    op.call = call;
    op.folder = source->first;
    op.name = source->second;
    op.node = node;
    op.toFolder = target->first;
    op.toName = target->second;
    Record(op);
}

void PowerCutFiles::Remove(const quorvel::Place &pathAt)
{
    TraceUnlink(pathAt, [&] { real().Remove(pathAt); });
}

// A removal of a file or a folder: passed on, then written down as the name gone, when it is in
// the traced folder.
void PowerCutFiles::TraceUnlink(const quorvel::Place &pathAt, const std::function<void()> &pass)
{
    const NativePath path = pathAt.Path();
    const int call = Enter();
    // When the real removal throws, the name stays in the trace.
    pass();
    if (const auto at = Locate(path)) {
        Op op;
        op.kind = Op::kUnlink;
        op.call = call;
        op.folder = at->first;
        op.name = at->second;
        Record(op);
    }
}

void PowerCutFiles::Truncate(Handle file, std::int64_t length)
{
    const int call = Enter();
    real().Truncate(file, length);
    const auto found = files_.find(file);
    if (found == files_.end() || found->second < 0)
        return;
    Op op;
    op.kind = Op::kTruncate;
    op.call = call;
    op.node = found->second;
    op.offset = length;
    Record(op);
}

void PowerCutFiles::Adopt(Handle file, const FileInfo &like)
{
    Enter();
    real().Adopt(file, like);
    const auto found = files_.find(file);
    if (found != files_.end() && found->second >= 0) {
        // Permissions are not a change with a place in the trace: they are set in both pictures,
        // so the states of earlier cuts carry them too. They are read back from the file, as the
        // system may not have taken all that was asked for.
        const std::uint32_t mode = real().Stat(file).permissions;
        live_[static_cast<std::size_t>(found->second)].permissions = mode;
        initial_[static_cast<std::size_t>(found->second)].permissions = mode;
    }
}

std::optional<FileInfo> PowerCutFiles::StatPath(const quorvel::Place &pathAt)
{
    Enter();
    return real().StatPath(pathAt);
}

NativePath PowerCutFiles::FinalPath(Handle file)
{
    Enter();
    return real().FinalPath(file);
}

std::vector<NativePath> PowerCutFiles::List(const quorvel::Place &folderAt)
{
    Enter();
    return real().List(folderAt);
}

std::size_t PowerCutFiles::NameLimit(const quorvel::Place &folderAt)
{
    Enter();
    return real().NameLimit(folderAt);
}

void PowerCutFiles::MayReplace(const quorvel::Place &pathAt)
{
    Enter();
    real().MayReplace(pathAt);
}

std::optional<FileInfo> PowerCutFiles::StatEntry(const quorvel::Place &pathAt)
{
    Enter();
    return real().StatEntry(pathAt);
}

void PowerCutFiles::MakeFolder(const quorvel::Place &pathAt)
{
    const NativePath path = pathAt.Path();
    const int call = Enter();
    real().MakeFolder(pathAt);
    const auto at = Locate(path);
    if (!at)
        return;
    const std::optional<FileInfo> made = real().StatEntry(pathAt);
    Op op;
    op.kind = Op::kMakeFolder;
    op.call = call;
    op.folder = at->first;
    op.name = at->second;
    // The node has to exist before Record applies the Op that names it. Should the new folder not
    // be found again, it gets permissions 0777 and an empty identity.
    op.node = NewNode(true, made ? made->permissions : 0777, made ? IdentityOf(*made) : Identity{});
    Record(op);
}

void PowerCutFiles::RenameNew(const quorvel::Place &fromAt, const quorvel::Place &toAt)
{
    TraceRename(fromAt, toAt, [&] { real().RenameNew(fromAt, toAt); });
}

bool PowerCutFiles::IsShownFile(const NativePath &path)
{
    Enter();
    return real().IsShownFile(path);
}

FileSystem::Handle PowerCutFiles::HoldFolder(const quorvel::Place &pathAt, bool noLink)
{
    const NativePath path = pathAt.Path();
    Enter();
    const Handle h = real().HoldFolder(pathAt, noLink);
    // Holds are counted by handle, in case the file system gives the same handle for a folder held
    // more than once.
    auto &held = folders_[h];
    held.first = NodeOf(path);
    ++held.second;
    // The root gets a fixed text, so the list of flushes reads the same wherever the folder lies.
    names_[h] = held.first == 0 ? std::string("<the folder>") : NameText(path);
    return h;
}

void PowerCutFiles::ReleaseFolder(Handle folder) noexcept
{
    Enter();
    const auto held = folders_.find(folder);
    // Only the last release forgets the handle; until then SyncFolder still needs its node and its
    // name.
    if (held != folders_.end() && --held->second.second == 0) {
        folders_.erase(held);
        names_.erase(folder);
    }
    real().ReleaseFolder(folder);
}

void PowerCutFiles::RemoveFolder(const quorvel::Place &pathAt)
{
    TraceUnlink(pathAt, [&] { real().RemoveFolder(pathAt); });
}

void PowerCutFiles::SyncFolder(Handle folder)
{
    const int call = Enter();
    real().SyncFolder(folder);
    flushes_.push_back({call, "syncfolder " + names_[folder]});
    const auto held = folders_.find(folder);
    if (held == folders_.end() || held->second.first < 0)
        return;
    Op op;
    op.kind = Op::kSyncFolder;
    op.call = call;
    op.node = held->second.first;
    Record(op);
}

std::optional<FileSystem::Handle> PowerCutFiles::LockFolder(const quorvel::Place &pathAt)
{
    Enter();
    return real().LockFolder(pathAt);
}

void PowerCutFiles::UnlockFolder(Handle lock) noexcept
{
    Enter();
    real().UnlockFolder(lock);
}

void PowerCutFiles::RenameOver(const quorvel::Place &fromAt, const quorvel::Place &toAt, const FileInfo &was)
{
    TraceRename(fromAt, toAt, [&] { real().RenameOver(fromAt, toAt, was); });
}

namespace {

// Under kPosix: each changed name as it was at its folder's last flush or as it is, each changed
// file's bytes as Variants gives them.
std::vector<State> PosixStates(const std::vector<Node> &initial, const std::vector<Op> &ops, int call)
{
    // `now` has every change made before the cut, `durable` only what flushes have put on the
    // disk. A flushed file gets its bytes there but not its name, and a flushed folder its names
    // but not the bytes of its files.
    std::vector<Node> now = initial, durable = initial;
    for (const Op &op : ops) {
        if (op.call >= call)
            break;
        Apply(op, now);
        if (op.kind == Op::kSyncFile)
            durable[static_cast<std::size_t>(op.node)].bytes = now[static_cast<std::size_t>(op.node)].bytes;
        if (op.kind == Op::kSyncFolder)
            durable[static_cast<std::size_t>(op.node)].entries = now[static_cast<std::size_t>(op.node)].entries;
    }
    std::vector<Slot> slots;
    const std::vector<int> reachable = Reachable({&now, &durable});
    for (const int f : reachable) {
        if (!now[static_cast<std::size_t>(f)].folder)
            continue;
        std::set<NameString> names;
        for (const auto *tree : {&now, &durable})
            for (const auto &entry : (*tree)[static_cast<std::size_t>(f)].entries)
                names.insert(entry.first);
        for (const NameString &name : names) {
            auto value = [&](const std::vector<Node> &tree) {
                const auto &entries = tree[static_cast<std::size_t>(f)].entries;
                const auto found = entries.find(name);
                return found == entries.end() ? -1 : found->second;
            };
            // Each name is a choice of its own, even the two names of one rename. With a renamed
            // to b and no flush, the slots are a {1, -1} and b {-1, 1}, giving four states: the
            // file under a, under b, under both or under neither.
            if (value(durable) != value(now))
                slots.push_back({f, name, {value(durable), value(now)}, -1, {}});
        }
    }
    // The length of a file is open as well here, so Variants also tries the lengths and the bytes
    // apart.
    FileSlots(reachable, durable, now, false, slots);
    std::vector<State> out;
    std::set<std::string> keys;
    Combinations(slots, [&](const std::vector<std::size_t> &choice) {
        auto entries = [&](int f) {
            // Starts from the names as they are now; names without a slot are equal in both
            // pictures.
            std::map<NameString, int> chosen = now[static_cast<std::size_t>(f)].entries;
            for (std::size_t k = 0; k < slots.size(); ++k)
                if (slots[k].node < 0 && slots[k].folder == f) {
                    const int v = slots[k].values[choice[k]];
                    if (v < 0)
                        chosen.erase(slots[k].name);
                    else
                        chosen[slots[k].name] = v;
                }
            return chosen;
        };
        auto bytes = [&](int n) { return ChosenBytes(n, slots, choice, now); };
        State state;
        Build(now, 0, NativePath(), entries, bytes, state);
        AddDistinct(std::move(state), keys, out);
    });
    return out;
}

// The folder under kExt4 with the first `names` changes of names and lengths made, and the bytes
// written over existing ones where `lands` says so.
template <typename Lands>
std::vector<Node> Ext4Disk(const std::vector<Node> &initial, const std::vector<Op> &ops, int call, std::size_t names,
                           const Lands &lands)
{
    std::vector<Node> disk = initial;
    std::size_t made = 0;
    for (std::size_t k = 0; k < ops.size() && ops[k].call < call; ++k) {
        const Op &op = ops[k];
        // Changes of names and lengths count in order, and those after the first `names` are left
        // out. Overwrites do not count: one made after the last change included may still land,
        // and on a file whose extension was left out it finds no bytes to replace.
        if (IsName(op.kind) ? made++ < names : op.kind == Op::kOverwrite && lands(k))
            Apply(op, disk);
    }
    return disk;
}

std::vector<State> Ext4States(const std::vector<Node> &initial, const std::vector<Op> &ops, int call)
{
    // With create, extend, flush, rename, create before the cut, `committed` is 2 and `names` is
    // 4. The loop below then tries the disk with 2, 3 and 4 of these changes made.
    std::size_t names = 0, committed = 0;
    for (std::size_t k = 0; k < ops.size() && ops[k].call < call; ++k) {
        if (IsName(ops[k].kind))
            ++names;
        // A flush commits every change of names and lengths made before it.
        if (ops[k].kind == Op::kSyncFile || ops[k].kind == Op::kSyncFolder)
            committed = names;
    }
    // Bytes written over existing ones are on the disk once their file has been flushed after them.
    auto flushed = [&](std::size_t k) {
        for (std::size_t j = k + 1; j < ops.size() && ops[j].call < call; ++j)
            if (ops[j].kind == Op::kSyncFile && ops[j].node == ops[k].node)
                return true;
        return false;
    };
    std::vector<State> out;
    std::set<std::string> keys;
    for (std::size_t made = committed; made <= names; ++made) {
        // `all` has every overwrite on the disk and `some` only the flushed ones, so a file that
        // differs between them has bytes that the cut may have lost.
        const std::vector<Node> all = Ext4Disk(initial, ops, call, made, [](std::size_t) { return true; });
        const std::vector<Node> some = Ext4Disk(initial, ops, call, made, flushed);
        std::vector<Slot> slots;
        // The number of changes made fixes names and lengths, which are equal in both trees. Only
        // blocks of overwritten bytes are left to choose, hence `sameLength` is true.
        FileSlots(Reachable({&all}), some, all, true, slots);
        Combinations(slots, [&](const std::vector<std::size_t> &choice) {
            auto entries = [&](int f) { return all[static_cast<std::size_t>(f)].entries; };
            auto bytes = [&](int n) { return ChosenBytes(n, slots, choice, all); };
            State state;
            Build(all, 0, NativePath(), entries, bytes, state);
            AddDistinct(std::move(state), keys, out);
        });
    }
    return out;
}

} // namespace

std::vector<State> PowerCutFiles::StatesAt(int call, Model model) const
{
    // The cut falls just before call number `call`: what that call does is not in the states. Both
    // replays work on copies, so any cut can be asked for, in any order.
    return model == Model::kPosix ? PosixStates(initial_, ops_, call) : Ext4States(initial_, ops_, call);
}

// Restores on destruction the file system it found here, so objects that install themselves must
// be destroyed in the reverse order.
RestartedFiles::RestartedFiles() : previous_(quorvel::SetFiles(this)) {}

RestartedFiles::~RestartedFiles()
{
    quorvel::SetFiles(previous_);
}

void RestartedFiles::Materialize(const State &state, const NativePath &folder)
{
    FileSystem &files = real();
    files.MakeFolder(folder);
    // Works in the order given because `folders` lists parents before the folders inside them.
    for (const NativePath &sub : state.folders)
        files.MakeFolder(folder / sub);
    for (const auto &[path, file] : state.files) {
        const Handle out = files.Open(folder / path, Mode::kCreateNew, file.permissions);
        quorvel::WriteAll(files, out, file.bytes.data(), file.bytes.size());
        files.Close(out);
        // Maps the identity the system has just given the file to the one it had in the trace. A
        // file that the state holds under two names becomes two real files, both mapped to the
        // same traced identity.
        traced_[IdentityOf(*files.StatEntry(folder / path))] = file.identity;
    }
}

FileInfo RestartedFiles::Traced(FileInfo info) const
{
    // Only files are entered by Materialize, so a folder always takes the second branch.
    const auto found = traced_.find(IdentityOf(info));
    if (found != traced_.end()) {
        info.device = found->second.device;
        info.inode = found->second.inode;
    } else {
        // No file of the trace has this device: a file made since is never taken for one of them.
        info.device ^= std::uint64_t(1) << 63;
    }
    return info;
}

std::optional<FileInfo> RestartedFiles::Traced(const std::optional<FileInfo> &info) const
{
    return info ? std::optional(Traced(*info)) : std::nullopt;
}

// Has to run while the entry is still there, since its identity is read from it. The system may
// give a freed inode to a new file, which would otherwise be reported as the traced one. When the
// entry cannot be read, nothing is forgotten.
void RestartedFiles::Forget(const NativePath &path)
{
    try {
        if (const std::optional<FileInfo> entry = real().StatEntry(path))
            traced_.erase(IdentityOf(*entry));
    } catch (const quorvel::FileError &) {
    }
}

FileSystem::Handle RestartedFiles::Open(const quorvel::Place &pathAt, Mode mode, std::uint32_t permissions)
{
    return real().Open(pathAt, mode, permissions);
}
std::size_t RestartedFiles::Read(Handle file, std::uint8_t *into, std::size_t size)
{
    return real().Read(file, into, size);
}
FileInfo RestartedFiles::Stat(Handle file)
{
    // Stat, StatPath and StatEntry all translate in the same way, so identities got from a handle
    // and from a path can be compared.
    return Traced(real().Stat(file));
}
std::size_t RestartedFiles::WriteAt(Handle file, const std::uint8_t *data, std::size_t size, std::int64_t offset)
{
    return real().WriteAt(file, data, size, offset);
}
void RestartedFiles::Reserve(Handle file, std::int64_t length)
{
    real().Reserve(file, length);
}
void RestartedFiles::Sync(Handle file)
{
    real().Sync(file);
}
void RestartedFiles::Close(Handle file)
{
    real().Close(file);
}
void RestartedFiles::Rename(const quorvel::Place &fromAt, const quorvel::Place &toAt)
{
    const NativePath to = toAt.Path();
    // Forgets the file about to be replaced. After the rename this path would lead to the moved
    // file, whose mapping has to stay.
    Forget(to);
    real().Rename(fromAt, toAt);
}
void RestartedFiles::Remove(const quorvel::Place &pathAt)
{
    const NativePath path = pathAt.Path();
    Forget(path);
    real().Remove(pathAt);
}
void RestartedFiles::Truncate(Handle file, std::int64_t length)
{
    real().Truncate(file, length);
}
void RestartedFiles::Adopt(Handle file, const FileInfo &like)
{
    real().Adopt(file, like);
}
std::optional<FileInfo> RestartedFiles::StatPath(const quorvel::Place &pathAt)
{
    return Traced(real().StatPath(pathAt));
}
NativePath RestartedFiles::FinalPath(Handle file)
{
    return real().FinalPath(file);
}
std::vector<NativePath> RestartedFiles::List(const quorvel::Place &folderAt)
{
    return real().List(folderAt);
}
std::size_t RestartedFiles::NameLimit(const quorvel::Place &folderAt)
{
    return real().NameLimit(folderAt);
}
void RestartedFiles::MayReplace(const quorvel::Place &pathAt)
{
    real().MayReplace(pathAt);
}
std::optional<FileInfo> RestartedFiles::StatEntry(const quorvel::Place &pathAt)
{
    // Forget calls real().StatEntry instead of this, because traced_ is keyed by the system's
    // identities.
    return Traced(real().StatEntry(pathAt));
}
void RestartedFiles::MakeFolder(const quorvel::Place &pathAt)
{
    real().MakeFolder(pathAt);
}
void RestartedFiles::RenameNew(const quorvel::Place &fromAt, const quorvel::Place &toAt)
{
    // Nothing to forget: this rename is never over an entry, and the moved file keeps its
    // identity.
    real().RenameNew(fromAt, toAt);
}
bool RestartedFiles::IsShownFile(const NativePath &path)
{
    return real().IsShownFile(path);
}
FileSystem::Handle RestartedFiles::HoldFolder(const quorvel::Place &pathAt, bool noLink)
{
    return real().HoldFolder(pathAt, noLink);
}
void RestartedFiles::ReleaseFolder(Handle folder) noexcept
{
    real().ReleaseFolder(folder);
}
void RestartedFiles::RemoveFolder(const quorvel::Place &pathAt)
{
    // Nothing to forget here either, as folders have no mapping.
    real().RemoveFolder(pathAt);
}
void RestartedFiles::SyncFolder(Handle folder)
{
    real().SyncFolder(folder);
}
std::optional<FileSystem::Handle> RestartedFiles::LockFolder(const quorvel::Place &pathAt)
{
    return real().LockFolder(pathAt);
}
void RestartedFiles::UnlockFolder(Handle lock) noexcept
{
    real().UnlockFolder(lock);
}
void RestartedFiles::RenameOver(const quorvel::Place &fromAt, const quorvel::Place &toAt, const FileInfo &was)
{
    std::optional<FileInfo> replaced;
    try {
        // Read before the rename, while the old entry is still at that name. An entry that cannot
        // be read leaves `replaced` empty, and the rename is tried all the same.
        replaced = real().StatEntry(toAt);
    } catch (const quorvel::FileError &) {
    }
    // `was` comes from the caller with a traced identity, and the real file system knows only its
    // own. The mapping is erased after this call: Untraced needs it, and if the rename throws the
    // old file is still there and must stay known.
    real().RenameOver(fromAt, toAt, Untraced(was));
    if (replaced)
        traced_.erase(IdentityOf(*replaced));
}

// The reverse of Traced. The map is keyed by the system's identity, so the traced one is found by
// looking through all entries.
FileInfo RestartedFiles::Untraced(FileInfo traced) const
{
    for (const auto &[system, trace] : traced_)
        if (trace.device == traced.device && trace.inode == traced.inode) {
            traced.device = system.device;
            traced.inode = system.inode;
            return traced;
        }
    // Flipping the same bit a second time gives back the device number the system reported.
    traced.device ^= std::uint64_t(1) << 63; // as Traced gives a file made since
    return traced;
}

} // namespace power_cut
