#pragma once

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// The bytes written to another output stream, with another byte order or text encoding.
class DelegatingOutputStream : public OutputStream {
public:
    // The delegate must not be null; a null encoding means UTF-8.
    DelegatingOutputStream(OutputStream* delegate, const TextEncoding* encoding = nullptr,
                           EndianMode mode = BigEndian);

    void write(const void* data, std::size_t count) override;
    void flush() override;
    void close() override;

private:
    SmartPtr<OutputStream> mDelegate;
};

} // namespace base::core
