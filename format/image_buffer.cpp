/*
 * Owns one raw byte buffer with a length and a capacity. Whenever a different buffer is needed,
 * Reallocate takes the new one before it releases the old. Allocate and Free choose between page
 * source and free store by the same size test, so capacity_ has to be the exact size that was
 * allocated, and pages_ has to travel with data_.
 */
#include "image_buffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace quorvel {

ImageBytes::ImageBytes(std::size_t size, PageSource *pages) : pages_(pages)
{
    resize(size);
}

ImageBytes::ImageBytes(const ImageBytes &other) : pages_(other.pages_)
{
    assign(other.data_, other.size_);
}

ImageBytes &ImageBytes::operator=(const ImageBytes &other)
{
    if (this != &other) {
        // The copy is complete before the swap, so a failed allocation leaves this image
        // untouched; the old buffer goes with the temporary.
        ImageBytes copy(other);
        swap(copy);
    }
    return *this;
}

ImageBytes::ImageBytes(ImageBytes &&other) noexcept
    : pages_(other.pages_), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

ImageBytes &ImageBytes::operator=(ImageBytes &&other) noexcept
{
    if (this != &other) {
        ImageBytes taken(std::move(other));
        swap(taken);
    }
    return *this;
}

ImageBytes::~ImageBytes()
{
    Free(data_, capacity_);
}

void ImageBytes::resize(std::size_t size)
{
    if (size > capacity_)
        Reallocate(size);
    size_ = size;
}

void ImageBytes::shrink_to_fit()
{
    if (capacity_ > size_)
        Reallocate(size_);
}

void ImageBytes::assign(const std::uint8_t *data, std::size_t size)
{
    if (size > capacity_) {
        // With size_ at 0 Reallocate skips its copy; if the allocation throws, the image is empty
        // but still owns its old buffer.
        size_ = 0; // nothing of the old bytes is kept
        Reallocate(size);
    }
    if (size > 0)
        std::memcpy(data_, data, size);
    size_ = size;
}

void ImageBytes::swap(ImageBytes &other) noexcept
{
    std::swap(pages_, other.pages_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

std::uint8_t *ImageBytes::Allocate(std::size_t bytes) const
{
    if (bytes == 0)
        return nullptr;
    return static_cast<std::uint8_t *>(pages_ && bytes >= kMapped ? pages_->Map(bytes) : ::operator new(bytes));
}

void ImageBytes::Free(std::uint8_t *p, std::size_t bytes) const noexcept
{
    if (p == nullptr)
        return;
    if (pages_ && bytes >= kMapped)
        pages_->Unmap(p, bytes);
    else
        ::operator delete(p);
}

void ImageBytes::Reallocate(std::size_t capacity)
{
    // If this throws, no member has changed yet. `capacity` must be at least size_, since that
    // many bytes are copied.
    std::uint8_t *fresh = Allocate(capacity);
    if (size_ > 0)
        std::memcpy(fresh, data_, size_);
    Free(data_, capacity_);
    data_ = fresh;
    capacity_ = capacity;
}

} // namespace quorvel
