#pragma once

#include <memory>

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// Collects writes in a buffer of `capacity` bytes and passes them on when it
// is full, on flush and on close; writes that do not fit and meet an empty
// buffer go straight to the delegate. Releasing it does NOT write waiting
// bytes: owners flush or close it first. Takes byte order and encoding from
// the delegate.
class BufferedOutputStream : public OutputStream {
public:
    // The delegate must not be null; capacity above 0.
    BufferedOutputStream(OutputStream* delegate, std::uint64_t capacity);

    // On a failing delegate the waiting bytes stay as they were before the failing call.
    void write(const void* data, std::size_t count) override;
    // Writes the waiting bytes, then flushes the delegate.
    void flush() override;
    // Flushes, then closes the delegate.
    void close() override;

private:
    SmartPtr<OutputStream> mDelegate;
    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::int32_t mFill = 0;
    std::uint64_t mCapacity;
};

} // namespace base::core
