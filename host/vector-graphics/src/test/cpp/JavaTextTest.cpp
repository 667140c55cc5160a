/*
 * Compares the text conversion with UTF-8 bytes written out by hand, and the error messages with
 * the texts cairo itself returns.
 */
#include "host/vectorgraphics/CairoErrors.h"
#include "host/vectorgraphics/JavaText.h"

#include <gtest/gtest.h>

#include <string>

namespace host::vectorgraphics {
namespace {

TEST(JavaTextTest, BecomesUtf8WithReplacementsWhereCairoCannotTakeTheText)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Ab\u00e9\u20ac", "Ab\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        // An embedded NUL never cuts the text.
        {std::u16string(u"a\0b", 3), "a\xef\xbf\xbd" "b"},
        // Unpaired surrogates: the rest of the text follows.
        {u"a\xD800z", "a\xef\xbf\xbdz"},
        {u"a\xDC00z", "a\xef\xbf\xbdz"},
        {u"az\xD83D", "az\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        // Passing the length, and not relying on a terminator, is what lets the case with an
        // embedded NUL reach the conversion whole.
        EXPECT_EQ(javaTextToUtf8(c.utf16.data(), c.utf16.size()), c.utf8) << testing::PrintToString(c.utf8);
    }
}

TEST(CairoErrorsTest, MessagesAreCairosOwnExceptOutOfMemory)
{
    EXPECT_EQ(cairoErrorMessage(CAIRO_STATUS_NO_MEMORY, 12), "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: 12");
    // The system error is 12 here too, so this shows that the number is ignored for statuses other
    // than running out of memory.
    EXPECT_EQ(cairoErrorMessage(CAIRO_STATUS_INVALID_STRIDE, 12), cairo_status_to_string(CAIRO_STATUS_INVALID_STRIDE));
    EXPECT_EQ(cairoErrorMessage(CAIRO_STATUS_INVALID_RESTORE, 0), cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE));
}

} // namespace
} // namespace host::vectorgraphics
