/*
 * Pins down how String builds, shares, compares, cuts, parses and converts text. Content is
 * compared as UTF-32 code points, while getBuffer() shows identity: a null buffer means empty
 * text, and equal pointers mean that no copy was made. Several tests walk a table of rows and
 * print the row's input on failure. The last test copies one String from several threads and then
 * looks at the reference count.
 */
#include "base/core/Exception.h"
#include "base/core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace base::core {
namespace {

// Empty text has a null buffer, so it is answered before getCodePoints() is used. The length is
// passed on, so the result does not depend on a terminator.
std::u32string codePoints(const String& s)
{
    return s.isEmpty() ? std::u32string() : std::u32string(s.getCodePoints(), static_cast<size_t>(s.length()));
}

// The byte count is four times the number of code points. The units are handed over as they lie in
// memory, so the UTF32_LE label fits a little-endian host.
String fromCodePoints(const std::u32string& text)
{
    return String(text.data(), static_cast<int>(text.size() * 4), TextEncoding::UTF32_LE);
}

TEST(StringTest, EmptyTextIsTheNullHandle)
{
    String fromC("");
    EXPECT_EQ(fromC.getBuffer(), nullptr);
    EXPECT_EQ(fromC.length(), 0);
    EXPECT_EQ(fromC, String(std::string()));
    EXPECT_EQ(fromC, String::EMPTY);
    EXPECT_EQ(String(static_cast<const char*>(nullptr)).getBuffer(), nullptr);
    EXPECT_EQ(String("abc").substring(1, 1).getBuffer(), nullptr);
}

TEST(StringTest, ConstructionStopsAtTheFirstNul)
{
    EXPECT_EQ(codePoints(String("a\0b", 3)), U"a");
    EXPECT_EQ(codePoints(String(std::string("ab\0c", 4))), U"ab");
    // The length given with an encoding counts bytes: three 16-bit units make 6.
    const char16_t utf16[] = {u'x', 0, u'y'};
    EXPECT_EQ(codePoints(String(utf16, 6, TextEncoding::UTF16_LE)), U"x");
    // The wide constructor counts elements instead, so the 4 covers the zero and the letter behind
    // it.
    const wchar_t wide[] = {L'p', L'q', 0, L'r'};
    EXPECT_EQ(codePoints(String(wide, 4)), U"pq");
}

TEST(StringTest, ConstructionDecodesItsEncoding)
{
    EXPECT_EQ(codePoints(String("h\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80")), U"h\u00E9 \u20AC\U0001F600");
    EXPECT_EQ(codePoints(String(L"w\u00E9\U0001F600")), U"w\u00E9\U0001F600");
    const unsigned char utf16be[] = {0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41};
    EXPECT_EQ(codePoints(String(utf16be, 6, TextEncoding::UTF16_BE)), U"\U0001F600A");
    EXPECT_EQ(codePoints(String("\xE9t\xE9", 3, TextEncoding::LATIN1)), U"\u00E9t\u00E9");
    EXPECT_EQ(codePoints(String(-42)), U"-42");
    // The magnitude 2147483648 does not fit an int, so a conversion that simply negated the value
    // before taking its digits would overflow.
    EXPECT_EQ(codePoints(String(std::numeric_limits<int>::min())), U"-2147483648");
}

// The message tells two cases apart: a sequence cut short by the end of the text, as in "ok\xC3",
// and a byte that cannot stand where it is, as with '(' after 0xC3.
TEST(StringTest, MalformedBytesThrowTheDecodingException)
{
    struct Row {
        std::string bytes;
        const char* message;
    } rows[] = {
        {"ok\xC3", "Unexpected end of string"},
        {"\xC3(", "Invalid UTF8 encoding"},
        {"\x80", "Invalid UTF8 encoding"},
    };
    for (const Row& row : rows) {
        try {
            String s(row.bytes);
            // ADD_FAILURE records the failure without throwing, so the remaining rows still run.
            ADD_FAILURE() << "no exception for " << row.bytes;
        } catch (const TextDecodingException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), row.message);
        }
    }
}

TEST(StringTest, CopiesShareTheBuffer)
{
    String a("text");
    String b = a;
    EXPECT_EQ(a.getBuffer(), b.getBuffer());
    EXPECT_EQ(a.getBuffer()->getRefCount(), 2);
    // The count is one more than the four code points of the text.
    EXPECT_EQ(a.getBuffer()->getCount(), 5);
    // Assigning over b gives up its share, so the count drops from 2 to 1.
    b = String();
    EXPECT_EQ(a.getBuffer()->getRefCount(), 1);
}

// Order follows code points, not UTF-16 units: U+FFFF sorts below U+10000, although the latter's
// lead surrogate 0xD800 is the smaller unit. compare() answers exactly -1, 0 or 1, which lets the
// swapped call be checked by negation.
TEST(StringTest, EqualityAndOrdering)
{
    struct Row {
        std::u32string a;
        std::u32string b;
        int order;
    } rows[] = {
        {U"", U"", 0},
        {U"abc", U"abc", 0},
        {U"ab", U"abc", -1},
        {U"abd", U"abc", 1},
        {U"\uFFFF", U"\U00010000", -1},
        {U"\U0010FFFF", U"a", 1},
    };
    for (const Row& row : rows) {
        String a = fromCodePoints(row.a);
        String b = fromCodePoints(row.b);
        EXPECT_EQ(a.compare(b), row.order);
        EXPECT_EQ(b.compare(a), -row.order);
        EXPECT_EQ(a == b, row.order == 0);
        EXPECT_EQ(a < b, row.order < 0);
        if (row.order == 0) {
            // Equal texts in separate buffers must hash alike, or hashed lookups would miss them.
            EXPECT_EQ(a.hash(), b.hash());
        }
    }
}

// Unlike compare(), compareTo() answers the difference of the first code points that differ:
// U+00E9 against 'e' is 233 - 101 = 132. If one text is a prefix of the other, the result is 1 or
// -1 by length.
TEST(StringTest, CompareToUtf8CString)
{
    struct Row {
        const char* self;
        const char* other;
        int expected;
        bool ignoreCase;
    } rows[] = {
        {"abc", "abd", 'c' - 'd', false},
        {"abc", "ab", 1, false},
        {"abc", "abc", 0, false},
        {"ab", "abc", -1, false},
        {"", "", 0, false},
        {"", "a", -1, false},
        {"x", "", 1, false},
        {"\xC3\xA9", "e", 0xE9 - 'e', false},
        {"ABC", "abc", 0, true},
        {"abc", "ABD", 'c' - 'd', true},
        {"\xC3\x89", "\xC3\xA9", 0xC9 - 0xE9, true}, // only A-Z fold
        {"", "", 0, true},
        {"x", "", 1, true},
    };
    for (const Row& row : rows) {
        String s(row.self);
        int result = row.ignoreCase ? s.compareToIgnoreCase(row.other) : s.compareTo(row.other);
        EXPECT_EQ(result, row.expected) << row.self << " vs " << row.other;
    }
}

// Bounds are clamped to the text, so -2..2 becomes 0..2 and 0..100 becomes 0..6. A range that is
// empty or reversed after that, such as 4..2 or 9..12, gives the null handle.
TEST(StringTest, Substring)
{
    struct Row {
        int begin;
        int end;
        std::optional<std::u32string> expected; // nullopt: the null handle
    } rows[] = {
        {2, 0x7FFFFFFF, U"cdef"},
        {4, 2, std::nullopt},
        {0, 100, U"abcdef"},
        {6, 6, std::nullopt},
        {9, 12, std::nullopt},
        {1, 3, U"bc"},
        {-2, 2, U"ab"},
    };
    String text("abcdef");
    for (const Row& row : rows) {
        String s = text.substring(row.begin, row.end);
        if (row.expected) {
            EXPECT_EQ(codePoints(s), *row.expected) << row.begin << ".." << row.end;
        } else {
            EXPECT_EQ(s.getBuffer(), nullptr) << row.begin << ".." << row.end;
        }
    }
    // A range that covers the whole text shares the buffer instead of copying it.
    EXPECT_EQ(text.substring(0).getBuffer(), text.getBuffer());
}

// Leading and inner empty pieces are kept, but nothing follows a final separator: "a|" gives one
// piece, and "|a" gives two. Starting at index 2 of "a|b||c" begins with "b".
TEST(StringTest, Split)
{
    struct Row {
        const char* text;
        int start;
        std::vector<std::u32string> pieces;
    } rows[] = {
        {"a|b||c", 0, {U"a", U"b", U"", U"c"}},
        {"a|", 0, {U"a"}},
        {"|a", 0, {U"", U"a"}},
        {"a|b||c", 2, {U"b", U"", U"c"}},
        {"abc", 0, {U"abc"}},
        {"abc", 3, {}},
        {"", 0, {}},
    };
    for (const Row& row : rows) {
        // split() appends, so the entry already present must stay at index 0 and the pieces start
        // at index 1.
        std::vector<String> out{String("kept")};
        String(row.text).split(U'|', row.start, out);
        // ASSERT stops the test here, since the loop below would index past the end of a shorter
        // result.
        ASSERT_EQ(out.size(), row.pieces.size() + 1) << row.text;
        for (size_t i = 0; i < row.pieces.size(); ++i) {
            EXPECT_EQ(codePoints(out[i + 1]), row.pieces[i]) << row.text << " piece " << i;
        }
    }
}

TEST(StringTest, ReplaceSharesTheBufferWhenNothingChanges)
{
    String text("a/b/c");
    EXPECT_EQ(codePoints(text.replace(U'/', U'\\')), U"a\\b\\c");
    EXPECT_EQ(codePoints(text), U"a/b/c");
    // With no match the same buffer comes back. The replacement above had to build a new one,
    // because buffers are shared and the source text must stay as it was.
    EXPECT_EQ(text.replace(U'x', U'y').getBuffer(), text.getBuffer());
}

TEST(StringTest, ContainsAndEndsWith)
{
    String text("plug-in.vst3");
    EXPECT_TRUE(text.contains(String("in.")));
    EXPECT_TRUE(text.contains(String()));
    EXPECT_TRUE(String().contains(String()));
    EXPECT_FALSE(String().contains(String("a")));
    // "vst3" matches up to the last character of the text; the search must not run past the end
    // for the second '3'.
    EXPECT_FALSE(text.contains(String("vst33")));
    EXPECT_TRUE(text.endsWith(String(".vst3")));
    EXPECT_FALSE(text.endsWith(String(".VST3")));
    EXPECT_TRUE(text.endsWith(text));
    EXPECT_FALSE(String("st3").endsWith(text));
}

// Blanks around the number are skipped, and each leading minus flips the sign, even with a blank
// between them: "- -7" is 7. A plus sign is refused. Overflow wraps to 32 bits rather than
// throwing: 4294967296 is 2^32 and gives 0, and 2147483648 gives the smallest int.
TEST(StringTest, ParseInt)
{
    struct Row {
        const char* text;
        int radix;
        std::optional<int32_t> expected; // nullopt: NumberFormatException
    } rows[] = {
        {"  -42  ", 10, -42},
        {"--7", 10, 7},
        {"- -7", 10, 7},
        {"\t7\r\n", 10, 7},
        {"+7", 10, std::nullopt},
        {"4 2", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"-", 10, std::nullopt},
        {"   ", 10, std::nullopt},
        {"12x", 10, std::nullopt},
        {"7-", 10, std::nullopt},
        {"4294967296", 10, 0},
        {"2147483648", 10, std::numeric_limits<int32_t>::min()},
        {"ff", 16, 255},
        {"Z", 36, 35},
        {"a", 10, std::nullopt},
    };
    for (const Row& row : rows) {
        String text(row.text);
        if (row.expected) {
            EXPECT_EQ(text.parseInt(row.radix), *row.expected) << row.text;
        } else {
            try {
                text.parseInt(row.radix);
                ADD_FAILURE() << "parsed " << row.text;
            } catch (const NumberFormatException& e) {
                // The message quotes the text as passed in, with its blanks untrimmed.
                EXPECT_EQ(e.getMessage().toStdString(), std::string("Invalid number: ") + row.text);
            }
        }
    }
}

TEST(StringTest, ParseUnsignedAndLong)
{
    EXPECT_EQ(String("00e9").parseUnsignedInt(16), 233u);
    EXPECT_EQ(String("FFFFFFFF").parseUnsignedInt(16), 0xFFFFFFFFu);
    // The unsigned parser refuses a minus sign, which parseInt accepts.
    EXPECT_THROW(String("-1").parseUnsignedInt(16), NumberFormatException);
    EXPECT_THROW(String("g").parseUnsignedInt(16), NumberFormatException);
    EXPECT_EQ(String("-9223372036854775808").parseLong(10), std::numeric_limits<int64_t>::min());
    // 18446744073709551616 is 2^64, so it wraps to 0 in 64 bits as 2^32 does for parseInt.
    EXPECT_EQ(String("18446744073709551616").parseLong(10), 0);
    EXPECT_EQ(String(" 123456789012 ").parseLong(10), 123456789012LL);
    EXPECT_THROW(String("1 2").parseLong(10), NumberFormatException);
}

TEST(StringTest, ParseDoubleNeverThrows)
{
    // The longest leading number counts and the rest is ignored: "2.5e3" is read and "xyz"
    // dropped. Text without a number gives 0.0, so a caller cannot tell it from a real zero.
    EXPECT_EQ(String(" 2.5e3xyz").parseDouble(), 2500.0);
    EXPECT_EQ(String("-0.5").parseDouble(), -0.5);
    EXPECT_EQ(String("abc").parseDouble(), 0.0);
    EXPECT_EQ(String().parseDouble(), 0.0);
}

TEST(StringTest, ConvertsToUtf8AndWideText)
{
    String text("a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(text.toStdString(), "a\xC3\xA9\xF0\x9F\x98\x80");
    // The default form holds one wchar_t per code point, which needs a 32-bit wchar_t.
    EXPECT_EQ(text.toStdWString(), std::wstring(L"a\u00E9\U0001F600"));
    std::wstring utf16 = text.toStdWString(TextEncoding::UTF16_LE);
    // UTF-16 splits 0x1F600: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D and
    // whose low ten bits 0x200 give 0xDE00.
    EXPECT_EQ(utf16, (std::wstring{L'a', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(String().toStdString(), "");
    EXPECT_EQ(String().toStdWString(), L"");
}

TEST(StringTest, CopiesFromManyThreadsKeepTheCount)
{
    String shared("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The capture is by value, so each thread owns a reference of its own and the copies in
        // the loop raise and lower the same count concurrently.
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                String copy = shared;
                String another(copy);
                ASSERT_EQ(another.length(), 22);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // The count is read after the joins, when the threads' captures are gone. A lost increment or
    // decrement would leave it at something other than 1.
    EXPECT_EQ(shared.getBuffer()->getRefCount(), 1);
}

} // namespace
} // namespace base::core
