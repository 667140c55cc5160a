#pragma once

#include <cstdint>

#include "base/core/AbstractInputStream.h"
#include "base/core/String.h"

namespace base::core {

// An input stream over the code points of a String: each code point reads as
// four bytes, most significant first (the text's UTF-32 big-endian form), and
// the character reads answer whole code points, so a text reader such as the
// JSON scanner sees the String's characters unchanged.
//
// Used by one thread at a time; the String is held for the stream's life and
// the position only grows.
class StringInputStream : public AbstractInputStream {
public:
    // Any thread. Holds `text` (the null String is the empty text); position 0.
    explicit StringInputStream(const String& text);

    // Throws EOSException ("End of stream") at the end.
    std::uint8_t readByte() override;
    // Copies up to `count` bytes; answers how many, 0 at the end.
    std::size_t read(void* buffer, std::size_t count) override;
    // The code point containing the current byte, with the other fields 0 and
    // false; advances the position by four. The encoding is not used. Throws
    // EOSException at the end.
    DecodedChar readChar() override;
    DecodedChar readChar(const TextEncoding& encoding) override;

    bool hasPosition() override { return true; }
    std::uint64_t getPosition() override { return mPosition; }
    bool hasLength() override { return true; }
    std::uint64_t getLength() override { return static_cast<std::uint64_t>(mText.length()) * 4; }

private:
    bool atEnd() const noexcept { return mPosition / 4 >= static_cast<std::uint64_t>(mText.length()); }

    String mText;
    std::uint8_t mCurrent[4] = {0, 0, 0, 0};
    std::uint64_t mPosition = 0;
};

} // namespace base::core
