#include "save_image.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace savedata {

namespace {

[[noreturn]] void Fail(const char *call, const std::string &path, int code)
{
    throw FileError(std::string(call) + " " + path + ": " + std::strerror(code), code);
}

// Closes the descriptor on every way out; Close() reports the error of an explicit close.
class Fd {
public:
    Fd(const std::string &path, int flags, mode_t mode = 0) : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int Close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// One read(2), retried when a signal interrupts it; 0 at the end of the file.
std::size_t ReadSome(int fd, std::uint8_t *into, std::size_t size, const std::string &path)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            Fail("read", path, errno);
    }
}

void WriteAll(int fd, const std::uint8_t *data, std::size_t size, const std::string &path)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write", path, errno);
        }
        if (n == 0)
            Fail("write", path, EIO);
        done += static_cast<std::size_t>(n);
    }
}

// A write past the file-size limit would stop part-way (EFBIG, or SIGXFSZ): refuse it whole.
void CheckSizeLimit(std::size_t size, const std::string &path)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
        Fail("write", path, EFBIG);
}

// Copies the rest of `in` to `out`: inside the kernel where it can, through a buffer otherwise.
void CopyContents(int in, const std::string &from, int out, const std::string &to)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP)
                Fail("copy", to, errno);
            kernelCopy = false;
        }
        std::vector<std::uint8_t> chunk(std::size_t(128) << 10);
        for (;;) {
            const std::size_t n = ReadSome(in, chunk.data(), chunk.size(), from);
            if (n == 0)
                return;
            for (std::size_t put = 0; put < n;) {
                const ssize_t w = ::write(out, chunk.data() + put, n - put);
                if (w < 0 && errno != EINTR)
                    Fail("write", to, errno);
                if (w > 0)
                    put += static_cast<std::size_t>(w);
            }
        }
    }
}

void FlushAndClose(Fd &fd, const std::string &path, Sync sync = Sync::kFlush)
{
    if (sync == Sync::kFlush && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        Fail("fsync", path, errno);
    if (fd.Close() != 0)
        Fail("close", path, errno);
}

} // namespace

OutOfImage::OutOfImage(std::int64_t offset)
    : std::out_of_range("offset " + std::to_string(offset) + " lies outside the save image"), offset_(offset)
{
}

FileError::FileError(const std::string &what, int errorCode) : std::runtime_error(what), errorCode_(errorCode) {}

void SaveImage::LoadImage(const std::string &path)
{
    Erase();
    Fd fd(path, O_RDONLY);
    if (!fd.ok())
        Fail("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        Fail("stat", path, errno);
    if (S_ISDIR(st.st_mode))
        Fail("read", path, EISDIR);

    // One buffer of exactly the file's length. Reading goes on to the end rather than trusting the
    // size alone, so a file that changes while it is read still gives exactly the bytes read.
    ImageBytes bytes(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t done = 0;
    for (;;) {
        std::uint8_t spill[4096];
        const bool full = done == bytes.size();
        const std::size_t n = full ? ReadSome(fd.get(), spill, sizeof spill, path)
                                   : ReadSome(fd.get(), bytes.data() + done, bytes.size() - done, path);
        if (n == 0)
            break;
        if (full)
            bytes.insert(bytes.end(), spill, spill + n);
        done += n;
    }
    if (done < bytes.size())
        bytes.resize(done);
    bytes_ = std::move(bytes);
}

void SaveImage::StoreImage(const std::string &path, Sync sync) const
{
    Fd fd(path, O_WRONLY);
    if (!fd.ok())
        Fail("open", path, errno);
    CheckSizeLimit(bytes_.size(), path);
    WriteAll(fd.get(), bytes_.data(), bytes_.size(), path);
    FlushAndClose(fd, path, sync);
}

void SaveImage::Erase()
{
    ImageBytes().swap(bytes_);
}

void *MapPopulated(std::size_t bytes)
{
    void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void Unmap(void *p, std::size_t bytes) noexcept
{
    ::munmap(p, bytes);
}

bool SaveImage::Contains(std::int64_t offset, std::int64_t width) const
{
    return offset >= 0 && width >= 0 && offset <= Size() && width <= Size() - offset;
}

std::uint8_t SaveImage::ReadByte(std::int64_t offset) const
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    return bytes_[static_cast<std::size_t>(offset)];
}

void SaveImage::WriteByte(std::int64_t offset, std::uint8_t value)
{
    if (!Contains(offset, 1))
        throw OutOfImage(offset);
    bytes_[static_cast<std::size_t>(offset)] = value;
}

void CopyFile(const std::string &from, const std::string &to)
{
    Fd in(from, O_RDONLY);
    if (!in.ok())
        Fail("open", from, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        Fail("stat", from, errno);

    // A fresh temporary file: a leftover of an interrupted copy is removed, and O_EXCL never
    // follows a link someone left in its place.
    const std::string temp = to + ".tmp";
    ::unlink(temp.c_str());
    Fd out(temp, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (!out.ok())
        Fail("open", temp, errno);
    try {
        CheckSizeLimit(static_cast<std::size_t>(st.st_size), temp);
        CopyContents(in.get(), from, out.get(), temp);
        FlushAndClose(out, temp);
        if (::rename(temp.c_str(), to.c_str()) != 0)
            Fail("rename", to, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

} // namespace savedata
