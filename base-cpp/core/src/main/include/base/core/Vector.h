#pragma once

#include "base/core/Object.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace base::core {

// A boxed growable array (byte arrays, number arrays, String and SmartPtr
// arrays); elements that hold references release them when the vector dies.
// Used by one thread at a time while it is being filled.
template <class T>
class Vector : public Object {
public:
    Vector() = default;
    explicit Vector(std::vector<T> elements) : mElements(std::move(elements)) {}

    int size() const noexcept { return static_cast<int>(mElements.size()); }
    bool isEmpty() const noexcept { return mElements.empty(); }
    // 0 <= index < size().
    decltype(auto) get(int index) const { return mElements[static_cast<size_t>(index)]; }
    decltype(auto) operator[](int index) { return mElements[static_cast<size_t>(index)]; }
    decltype(auto) operator[](int index) const { return mElements[static_cast<size_t>(index)]; }
    void add(const T& element) { mElements.push_back(element); }
    void add(T&& element) { mElements.push_back(std::move(element)); }
    void reserve(int count) { mElements.reserve(static_cast<size_t>(count)); }
    void clear() noexcept { mElements.clear(); }

    std::vector<T>& getElements() noexcept { return mElements; }
    const std::vector<T>& getElements() const noexcept { return mElements; }
    auto begin() noexcept { return mElements.begin(); }
    auto end() noexcept { return mElements.end(); }
    auto begin() const noexcept { return mElements.begin(); }
    auto end() const noexcept { return mElements.end(); }

private:
    std::vector<T> mElements;
};

} // namespace base::core
