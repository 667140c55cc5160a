#pragma once

#include "base/core/Object.h"

namespace base::core {

// A boxed value of any copyable type (String, UUID), set at construction and
// never changed; the default text form of Object.
template <class T>
class Value : public Object {
public:
    explicit Value(const T& value) : mValue(value) {}
    const T& getValue() const noexcept { return mValue; }

private:
    T mValue;
};

} // namespace base::core
