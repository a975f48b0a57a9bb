#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace savedata {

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

/// Allocator of the image's bytes. Growing the buffer leaves new bytes uninitialized, since every
/// one of them is read from the file at once; large buffers come from the allocator's PageSource
/// where it has one, which costs far less than taking one page fault after the other while the
/// file is read. The source goes with the buffer when it is moved or swapped.
template <typename T> class ImageAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    ImageAllocator() = default;
    explicit ImageAllocator(PageSource *pages) noexcept : pages_(pages) {}
    template <typename U> ImageAllocator(const ImageAllocator<U> &other) noexcept : pages_(other.pages()) {}

    T *allocate(std::size_t n);
    void deallocate(T *p, std::size_t n) noexcept;

    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    PageSource *pages() const noexcept { return pages_; }
    friend bool operator==(const ImageAllocator &a, const ImageAllocator &b) { return a.pages_ == b.pages_; }

private:
    static constexpr std::size_t kMapped = std::size_t(1) << 20;
    PageSource *pages_ = nullptr;
};

using ImageBytes = std::vector<std::uint8_t, ImageAllocator<std::uint8_t>>;

template <typename T> T *ImageAllocator<T>::allocate(std::size_t n)
{
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T *>(pages_ && bytes >= kMapped ? pages_->Map(bytes) : ::operator new(bytes));
}

template <typename T> void ImageAllocator<T>::deallocate(T *p, std::size_t n) noexcept
{
    const std::size_t bytes = n * sizeof(T);
    if (pages_ && bytes >= kMapped)
        pages_->Unmap(p, bytes);
    else
        ::operator delete(p);
}

} // namespace savedata
