#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace savedata {

/// Allocator of the image's bytes. Growing the buffer leaves new bytes uninitialized, since every
/// one of them is read from the file at once; large buffers are mapped from the kernel with their
/// pages populated in one go, which costs far less than taking one page fault after the other
/// while the file is read.
template <typename T> class ImageAllocator {
public:
    using value_type = T;
    ImageAllocator() = default;
    template <typename U> ImageAllocator(const ImageAllocator<U> &) noexcept {}

    T *allocate(std::size_t n);
    void deallocate(T *p, std::size_t n) noexcept;

    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const ImageAllocator &, const ImageAllocator &) { return true; }

private:
    static constexpr std::size_t kMapped = std::size_t(1) << 20;
};

using ImageBytes = std::vector<std::uint8_t, ImageAllocator<std::uint8_t>>;

/// Pages for a large buffer, populated at once; throws std::bad_alloc. Part of the platform's
/// file layer (file_system_posix.cpp).
void *MapPopulated(std::size_t bytes);
void Unmap(void *p, std::size_t bytes) noexcept;

template <typename T> T *ImageAllocator<T>::allocate(std::size_t n)
{
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T *>(bytes >= kMapped ? MapPopulated(bytes) : ::operator new(bytes));
}

template <typename T> void ImageAllocator<T>::deallocate(T *p, std::size_t n) noexcept
{
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kMapped)
        Unmap(p, bytes);
    else
        ::operator delete(p);
}

} // namespace savedata
