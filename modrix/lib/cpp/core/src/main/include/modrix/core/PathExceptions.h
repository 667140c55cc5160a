#pragma once

#include <cstdint>

#include "base/core/Exception.h"

namespace modrix::path_scanner {

// The family of errors about model paths.
class ModelPathException : public base::core::Exception {
public:
    explicit ModelPathException(const base::core::String& message = base::core::String(),
                                const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(ModelPathException)
};

} // namespace modrix::path_scanner

namespace modrix::core {

// A path that names nothing in the tree it is resolved against.
class PathLookupException : public modrix::path_scanner::ModelPathException {
public:
    using ModelPathException::ModelPathException;
    BASE_CORE_EXCEPTION_CLONE(PathLookupException)
};

// "Path index out of range": an index at or beyond a to-many relationship's
// size.
class PathIndexOutOfRangeException : public PathLookupException {
public:
    explicit PathIndexOutOfRangeException(uint64_t index)
        : PathLookupException(base::core::String("Path index out of range")), mIndex(index)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(PathIndexOutOfRangeException)

    uint64_t getIndex() const noexcept { return mIndex; }

private:
    uint64_t mIndex;
};

} // namespace modrix::core
