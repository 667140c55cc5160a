#pragma once

// 64-byte-aligned blocks shared by the FFT set-ups, holders and states.
//
// A block is taken from the process allocator with 64 spare bytes; its start is
// advanced to the next multiple of 64 and the address the allocator returned is
// kept in the 8 bytes just below that start, so freeing needs nothing else.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace dsp {

// Any thread; allocates. Returns a 64-byte-aligned block of `bytes` bytes;
// throws std::bad_alloc when the allocator fails.
void* alignedAlloc64(std::size_t bytes);

// Any thread. Frees a block from alignedAlloc64; null is ignored.
void alignedFree64(void* block) noexcept;

// An owned, 64-byte-aligned array of trivially copyable values, zeroed at
// construction. A count of 0 holds no memory.
template <typename T>
class AlignedBuffer {
public:
    AlignedBuffer() = default;

    // Any thread; allocates. Throws std::bad_alloc.
    explicit AlignedBuffer(std::size_t count)
        : data_(count ? static_cast<T*>(alignedAlloc64(count * sizeof(T))) : nullptr), size_(count)
    {
        if (data_) {
            std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
        }
    }

    AlignedBuffer(AlignedBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
    }

    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept
    {
        if (this != &other) {
            alignedFree64(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    ~AlignedBuffer() { alignedFree64(data_); }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dsp
