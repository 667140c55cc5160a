#pragma once

#include <string>

#include "base/core/OutputStream.h"

namespace base::core {

// Appends every byte written to a caller's std::string, which must outlive
// it; print a String with the UTF-8 encoding to get its UTF-8 bytes.
class StdStringOutputStream : public OutputStream {
public:
    explicit StdStringOutputStream(std::string* target, const TextEncoding* encoding = nullptr,
                                   EndianMode mode = BigEndian);

    void write(const void* data, std::size_t count) override;

private:
    std::string* mTarget;
};

} // namespace base::core
