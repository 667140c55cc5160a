#pragma once

#include <memory>

#include "base/core/AbstractInputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// Reads its source in blocks of `capacity` bytes. Reads larger than the
// capacity that meet an empty buffer go straight to the source. Takes byte
// order and encoding from the source; closing it closes the source.
class BufferedInputStream : public AbstractInputStream {
public:
    // The source must not be null; capacity above 0.
    BufferedInputStream(InputStream* source, std::uint64_t capacity);

    // Hands out buffered bytes first and never asks the source for more in the same call.
    std::size_t read(void* buffer, std::size_t count) override;
    void skip(std::uint64_t count) override;
    std::size_t available() override;
    bool hasPosition() override { return true; }
    std::uint64_t getPosition() override { return mBufferStart + mReadIndex; }
    bool hasLength() override;
    std::uint64_t getLength() override;
    bool canSeek() override;
    // Inside the buffered window only moves the read index.
    void seek(std::uint64_t position) override;
    void close() override;

private:
    SmartPtr<InputStream> mSource;
    std::uint64_t mBufferStart = 0;
    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::uint64_t mCapacity;
    std::uint64_t mReadIndex = 0;
    std::uint64_t mValidCount = 0;
};

} // namespace base::core
