#include "base/core/StringOutputStream.h"

#include "base/core/String.h"
#include "base/core/TextEncoding.h"

namespace base::core {

StringOutputStream::StringOutputStream() : OutputStream(&TextEncoding::UTF32_BE, BigEndian)
{
}

void StringOutputStream::writeByte(std::uint8_t value)
{
    mPending[mPendingCount++] = value;
    if (mPendingCount == 4) {
        const auto codePoint = static_cast<char32_t>(std::uint32_t{mPending[0]} << 24 | std::uint32_t{mPending[1]} << 16 |
                                                     std::uint32_t{mPending[2]} << 8 | std::uint32_t{mPending[3]});
        mBuilder.append(codePoint);
        mPendingCount = 0;
    }
}

void StringOutputStream::write(const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        writeByte(bytes[i]);
    }
}

void StringOutputStream::print(const String& text)
{
    mBuilder.append(text);
}

void StringOutputStream::print(const String& text, const TextEncoding&)
{
    mBuilder.append(text);
}

void StringOutputStream::print(char32_t codePoint)
{
    mBuilder.append(codePoint);
}

void StringOutputStream::print(char32_t codePoint, const TextEncoding&)
{
    mBuilder.append(codePoint);
}

String StringOutputStream::getText() const
{
    return mBuilder.toString();
}

} // namespace base::core
