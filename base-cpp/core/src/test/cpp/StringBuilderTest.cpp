#include "base/core/Exception.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace base::core {
namespace {

std::u32string text(const StringBuilder& b)
{
    return std::u32string(b.getCodePoints(), static_cast<size_t>(b.length()));
}

TEST(StringBuilderTest, MovesToTheHeapAtTheInlineCapacity)
{
    StringBuilder b;
    for (int i = 0; i < 127; ++i) {
        b.append(static_cast<char32_t>(U'a' + i % 26));
    }
    EXPECT_TRUE(b.usesInlineBuffer());
    EXPECT_EQ(b.getCapacity(), 128);
    EXPECT_EQ(b.getCodePoints()[127], 0u);

    b.append(U'!');
    EXPECT_FALSE(b.usesInlineBuffer());
    EXPECT_EQ(b.getCapacity(), 512); // four times 128 beats twice 128
    EXPECT_EQ(b.length(), 128);
    EXPECT_EQ(b.getCodePoints()[0], U'a');
    EXPECT_EQ(b.getCodePoints()[127], U'!');
    EXPECT_EQ(b.getCodePoints()[128], 0u);

    // A large append asks for twice what it needs when that is more.
    String big(std::string(3000, 'x'));
    b.append(big);
    EXPECT_EQ(b.getCapacity(), 2 * (128 + 3000));
    EXPECT_EQ(b.length(), 3128);
    EXPECT_EQ(b.getCodePoints()[3128], 0u);

    String result = b.toString();
    EXPECT_EQ(result.length(), 3128);
    EXPECT_EQ(result.getBuffer()->getCount(), 3129);
    EXPECT_EQ(result.charAt(127), U'!');
}

TEST(StringBuilderTest, EmptyBuilderGivesTheNullHandle)
{
    StringBuilder b;
    EXPECT_EQ(b.toString().getBuffer(), nullptr);
    b.append(String());
    b.append("");
    EXPECT_EQ(b.length(), 0);
}

TEST(StringBuilderTest, AppendedForms)
{
    using Fill = std::function<void(StringBuilder&)>;
    struct Row {
        Fill fill;
        std::u32string expected;
    } rows[] = {
        {[](StringBuilder& b) { b << 3.0; }, U"3.0"},
        {[](StringBuilder& b) { b << 2.5; }, U"2.5"},
        {[](StringBuilder& b) { b << 1e20; }, U"1e+20.0"},
        {[](StringBuilder& b) { b << 0.5f; }, U"0.5"},
        {[](StringBuilder& b) { b << -7; }, U"-7"},
        {[](StringBuilder& b) { b << std::numeric_limits<uint64_t>::max(); }, U"18446744073709551615"},
        {[](StringBuilder& b) { b.appendNumber(0x80000000u, 10); }, U"-2147483648"},
        {[](StringBuilder& b) { b.appendNumber(255, 16); }, U"ff"},
        {[](StringBuilder& b) { b.appendHex32(255); }, U"0x000000ff"},
        {[](StringBuilder& b) { b.appendHex32(0xDEADBEEF); }, U"0xdeadbeef"},
        {[](StringBuilder& b) { b.appendLine(String("line")); }, U"line\n"},
        {[](StringBuilder& b) { b << static_cast<const Object*>(nullptr); }, U"null"},
        {[](StringBuilder& b) { b << std::string("a\0b", 3); }, U"a"},
        {[](StringBuilder& b) { b << L"w\U0001F600"; }, U"w\U0001F600"},
        {[](StringBuilder& b) { b << "x\xC3\xA9y"; }, U"x\u00E9y"},
        {[](StringBuilder& b) { b.append("ab\0cd", 5, TextEncoding::UTF8); }, U"ab"},
        {[](StringBuilder& b) { b.append("\x00\x41\x00\x00\x00\x42", 6, TextEncoding::UTF16_BE); }, U"A"},
        {[](StringBuilder& b) { b.append("\xD8\x3D\x00\x41", 4, TextEncoding::UTF16_BE); }, (std::u32string{0xD83D, U'A'})},
        {[](StringBuilder& b) { b.append("\xE9", 1, TextEncoding::SAFE_ASCII); }, U"?"},
        {[](StringBuilder& b) { b.append("caf\xE9", TextEncoding::LATIN1); }, U"caf\u00E9"},
        {[](StringBuilder& b) { b.append(reinterpret_cast<const char*>(u"h\u00E9"), TextEncoding::UTF16_LE); },
         U"h\u00E9"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        StringBuilder b;
        rows[i].fill(b);
        EXPECT_EQ(text(b), rows[i].expected) << "row " << i;
    }
}

// A number given to append would become a code point ("Hz 48000" as one
// CJK character): only char32_t reaches that overload, numbers take <<.
template <typename T>
constexpr bool appendTakes = requires(StringBuilder& b, T value) { b.append(value); };
static_assert(appendTakes<char32_t>);
static_assert(!appendTakes<int>);
static_assert(!appendTakes<int32_t>);
static_assert(!appendTakes<uint32_t>);
static_assert(!appendTakes<int64_t>);
static_assert(!appendTakes<uint16_t>);
static_assert(!appendTakes<char>);
static_assert(!appendTakes<wchar_t>);
static_assert(!appendTakes<bool>);
static_assert(!appendTakes<double>);
static_assert(appendTakes<const char*>);

TEST(StringBuilderTest, AppendsAnObjectsTextForm)
{
    SmartPtr<Int32> value(new Int32(12));
    StringBuilder b("value=");
    b << value.get();
    EXPECT_EQ(text(b), U"value=12");
}

TEST(StringBuilderTest, MalformedBytesLeaveTheDecodingException)
{
    StringBuilder b;
    EXPECT_THROW(b.append("abc\xFF", 4, TextEncoding::UTF8), TextDecodingException);
    EXPECT_THROW(b.append("\x80", 1, TextEncoding::ASCII), TextDecodingException);
    // Bytes that stop inside a code unit are malformed too.
    EXPECT_THROW(b.append("\x00\x41\x00", 3, TextEncoding::UTF16_BE), TextDecodingException);
    EXPECT_THROW(b.append("\x41\x00\x00", 3, TextEncoding::UTF32_LE), TextDecodingException);
    // A high surrogate cut off at the end stands alone, as on a stream.
    StringBuilder cut;
    cut.append("\xD8\x3D\x00", 3, TextEncoding::UTF16_BE);
    EXPECT_EQ(text(cut), std::u32string{0xD83D});
}

} // namespace
} // namespace base::core
