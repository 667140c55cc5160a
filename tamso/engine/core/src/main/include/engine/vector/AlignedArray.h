#pragma once
// engine::AlignedArray — owner of one 32-byte-aligned array (null when empty), freed by the destructor.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace engine {

template <class T = float>
class AlignedArray {
public:
    AlignedArray() noexcept = default;
    // Allocates `count` uninitialised elements. Not real-time; throws std::bad_alloc.
    explicit AlignedArray(std::size_t count) { allocate(count); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    AlignedArray(AlignedArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    AlignedArray& operator=(AlignedArray&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    ~AlignedArray() { reset(); }

    // Replaces the array by `count` uninitialised elements (none for 0). Not real-time; throws std::bad_alloc.
    void allocate(std::size_t count) {
        reset();
        if (count == 0)
            return;
        std::size_t bytes = (count * sizeof(T) + 31) / 32 * 32;
        void* p = std::aligned_alloc(32, bytes);
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p);
    }
    // Frees the array; the owner becomes empty.
    void reset() noexcept {
        std::free(data_);
        data_ = nullptr;
    }

    T* get() const noexcept { return data_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

private:
    T* data_ = nullptr;
};

} // namespace engine
