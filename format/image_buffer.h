#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

/// Where the pages of a large image come from: the system, with the pages populated in one go
/// (filesystem/'s SystemPages()). An image without one takes the free store.
class PageSource {
public:
    /// Pages for `bytes`; throws std::bad_alloc.
    virtual void *Map(std::size_t bytes) = 0;
    virtual void Unmap(void *p, std::size_t bytes) noexcept = 0;

protected:
    ~PageSource() = default;
};

/// The bytes of an image: one buffer, as long as the file once it has been read. New bytes are
/// left uninitialized, since every one of them is read from the file at once, and the bytes a
/// buffer holds move to a larger one in one copy: no byte is constructed or moved on its own, as a
/// std::vector with an allocator of its own does it, which a build without optimisation pays for
/// on every byte of a large file. Large buffers come from the buffer's PageSource where it has
/// one, which costs far less than taking one page fault after the other while the file is read.
/// The source goes with the bytes when they are moved or swapped; a copy has the same source.
class ImageBytes {
public:
    ImageBytes() noexcept = default;
    explicit ImageBytes(PageSource *pages) noexcept : pages_(pages) {}
    /// `size` bytes, uninitialized. Throws std::bad_alloc.
    ImageBytes(std::size_t size, PageSource *pages);
    ImageBytes(const ImageBytes &other);
    ImageBytes &operator=(const ImageBytes &other);
    ImageBytes(ImageBytes &&other) noexcept;
    ImageBytes &operator=(ImageBytes &&other) noexcept;
    ~ImageBytes();

    std::uint8_t *data() noexcept { return data_; }
    const std::uint8_t *data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    /// The bytes the buffer has room for.
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t *begin() const noexcept { return data_; }
    const std::uint8_t *end() const noexcept { return data_ + size_; }
    std::uint8_t &operator[](std::size_t k) noexcept { return data_[k]; }
    const std::uint8_t &operator[](std::size_t k) const noexcept { return data_[k]; }

    /// The same bytes, length included.
    friend bool operator==(const ImageBytes &a, const ImageBytes &b) noexcept
    {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

    /// Makes the image `size` bytes long: the bytes up to the old length stay, new ones are
    /// uninitialized. A buffer without room for them is replaced by one of exactly `size` bytes;
    /// a shorter length keeps the room. Throws std::bad_alloc, the bytes as they were.
    void resize(std::size_t size);
    /// Gives back the room beyond the length, in one copy where there is any. Throws
    /// std::bad_alloc, the bytes as they were.
    void shrink_to_fit();
    /// The image is `size` bytes copied from `data`.
    void assign(const std::uint8_t *data, std::size_t size);
    void swap(ImageBytes &other) noexcept;

private:
    // Buffers from this size on come from the PageSource.
    static constexpr std::size_t kMapped = std::size_t(1) << 20;

    std::uint8_t *Allocate(std::size_t bytes) const;
    void Free(std::uint8_t *p, std::size_t bytes) const noexcept;
    /// Puts a buffer with room for exactly `capacity` bytes in place, the first size_ copied.
    void Reallocate(std::size_t capacity);

    PageSource *pages_ = nullptr;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace quorvel
