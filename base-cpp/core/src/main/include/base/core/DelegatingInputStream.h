#pragma once

#include "base/core/AbstractInputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// The bytes of another input stream seen with another byte order or text
// encoding; every byte operation is the source's own.
class DelegatingInputStream : public AbstractInputStream {
public:
    // The source must not be null; a null encoding means UTF-8.
    DelegatingInputStream(InputStream* source, const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);

    std::uint8_t readByte() override;
    std::size_t read(void* buffer, std::size_t count) override;
    void skip(std::uint64_t count) override;
    std::size_t available() override;
    std::size_t readResident(void* buffer, std::size_t count) override;
    std::size_t readResidentAt(std::uint64_t position, void* buffer, std::size_t count) override;
    void willReadAt(std::uint64_t position, std::size_t count) override;
    bool hasPosition() override;
    std::uint64_t getPosition() override;
    bool hasLength() override;
    std::uint64_t getLength() override;
    bool canSeek() override;
    void seek(std::uint64_t position) override;
    void close() override;

protected:
    InputStream& source() { return *mSource; }

private:
    SmartPtr<InputStream> mSource;
};

} // namespace base::core
