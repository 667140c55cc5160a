#include "base/core/StringInputStream.h"

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"

namespace base::core {

StringInputStream::StringInputStream(const String& text) : AbstractInputStream(&TextEncoding::UTF32_BE), mText(text) {}

std::uint8_t StringInputStream::readByte()
{
    if (atEnd()) {
        throw EOSException();
    }
    const std::uint64_t byteIndex = mPosition % 4;
    if (byteIndex == 0) {
        const auto codePoint = static_cast<std::uint32_t>(mText.charAt(static_cast<int>(mPosition / 4)));
        mCurrent[0] = static_cast<std::uint8_t>(codePoint >> 24);
        mCurrent[1] = static_cast<std::uint8_t>(codePoint >> 16);
        mCurrent[2] = static_cast<std::uint8_t>(codePoint >> 8);
        mCurrent[3] = static_cast<std::uint8_t>(codePoint);
    }
    ++mPosition;
    return mCurrent[byteIndex];
}

std::size_t StringInputStream::read(void* buffer, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t copied = 0;
    while (copied < count && !atEnd()) {
        out[copied++] = readByte();
    }
    return copied;
}

DecodedChar StringInputStream::readChar()
{
    return readChar(*getTextEncoding());
}

DecodedChar StringInputStream::readChar(const TextEncoding&)
{
    if (atEnd()) {
        throw EOSException();
    }
    DecodedChar decoded;
    decoded.first = static_cast<std::uint32_t>(mText.charAt(static_cast<int>(mPosition / 4)));
    mPosition += 4;
    return decoded;
}

} // namespace base::core
