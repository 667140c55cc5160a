/*
 * Checks toJsonStringLiteral row by row: a text becomes a String, is quoted and escaped, and comes
 * back as code points for an exact comparison with the expected literal.
 */
#include "base/core/JsonStringLiteral.h"
#include "base/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace base::core {
namespace {

String fromCodePoints(const std::u32string& codePoints)
{
    StringBuilder b;
    for (char32_t c : codePoints) {
        b.append(c);
    }
    return b.toString();
}

std::u32string codePoints(const String& s)
{
    // A null pointer would be invalid for the u32string constructor, so an empty literal takes its
    // place. Passing the length keeps an embedded U+0000, at which a search for the terminator
    // would stop; the row with that character depends on it.
    return std::u32string(s.getCodePoints() ? s.getCodePoints() : U"", size_t(s.length()));
}

TEST(JsonStringLiteralTest, EscapesAndKeepsCodePoints)
{
    struct Row {
        std::u32string text;
        bool escapeNonLatin1;
        std::u32string expected;
    };
    const Row rows[] = {
        {U"", true, U"\"\""},
        {U"a\"\n", true, U"\"a\\\"\\n\""},
        {U"\b\t\n\f\r", true, U"\"\\b\\t\\n\\f\\r\""},
        {U"\\", true, U"\"\\\\\""},
        // The slash and other control characters are kept as they are.
        {U"/\x01\x1F\x7F\v", true, U"\"/\x01\x1F\x7F\v\""},
        {std::u32string(1, U'\0') + U"x", true, std::u32string(U"\"") + U'\0' + U"x\""},
        {U"\u00E9\u00FF", true, U"\"\u00E9\u00FF\""},
        {U"\u0100", true, U"\"\\u0100\""},
        {U"\u0101", true, U"\"\\u0101\""},
        {U"\u4E2D", true, U"\"\\u4e2d\""},
        {U"\uFFFF", true, U"\"\\uffff\""},
        {U"\u4E2D\u0101", false, U"\"\u4E2D\u0101\""},
        // Beyond U+FFFF one escape cannot carry the code point back, so it stays.
        {U"\U0001F600", true, U"\"\U0001F600\""},
        {U"\U0001F600", false, U"\"\U0001F600\""},
    };
    for (const Row& row : rows) {
        // The trace leaves characters beyond Latin-1 unescaped, so a failing row is shown with its
        // own text.
        SCOPED_TRACE(toJsonStringLiteral(fromCodePoints(row.text), false).toStdString());
        EXPECT_EQ(codePoints(toJsonStringLiteral(fromCodePoints(row.text), row.escapeNonLatin1)), row.expected);
    }
}

} // namespace
} // namespace base::core
