#pragma once

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

namespace base::core {

// Collects text into a String. Strings and code points printed on it go
// straight into the text; bytes that reach write (big-endian UTF-32, its own
// encoding) are gathered four at a time into code points. Bytes that do not
// complete a group of four never reach the text.
class StringOutputStream : public OutputStream {
public:
    StringOutputStream();

    void writeByte(std::uint8_t value) override;
    void write(const void* data, std::size_t count) override;
    void print(const String& text) override;
    // The encoding is not used: the code points are taken as they are.
    void print(const String& text, const TextEncoding& encoding) override;
    void print(char32_t codePoint) override;
    void print(char32_t codePoint, const TextEncoding& encoding) override;
    using OutputStream::print;

    // The text so far (the null String when nothing was written).
    String getText() const;

private:
    StringBuilder mBuilder;
    std::uint8_t mPending[4] = {};
    std::int32_t mPendingCount = 0;
};

} // namespace base::core
