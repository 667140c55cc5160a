/*
 * Drives SearchTerm and the two UTF-8 comparison functions directly from C++, with no Java VM
 * involved. A term is made from a text and two case forms, held by a smart pointer, and asked
 * three things about a text: whether it occurs byte for byte, ignoring case, or at the start of a
 * word. Texts travel as an address and a byte count, so each one stays in a std::string while it
 * is being searched. Matching and ordering are checked from tables of rows; the empty, over-long
 * and short-form terms have tests of their own.
 */
#include "host/platform/SearchTerm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using host::platform::SearchTerm;

// Terms made by SearchTerm::make go back through SearchTerm::destroy, so this replaces the plain
// delete that unique_ptr would otherwise use.
struct TermDeleter {
    void operator()(SearchTerm* term) const { SearchTerm::destroy(term); }
};
using Term = std::unique_ptr<SearchTerm, TermDeleter>;

Term makeTerm(std::string_view term, std::string_view a, std::string_view b)
{
    return Term(SearchTerm::make(term, a, b));
}

// The pointer is borrowed from the string, so the string must outlive its use and must not be
// changed in size meanwhile.
const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// One row: the term, its two case forms as the caller would supply them, the text to search, and
// the expected answers of the three tests.
struct SearchCase {
    const char* term;
    const char* caseFormA;
    const char* caseFormB;
    const char* text;
    bool contained;
    bool containedIgnoringCase;
    bool containedAsWord;
};

TEST(SearchTerm, FindsTermsByBytesByCaseAndAtWordStarts)
{
    // In "fooBar" the bytes of "bar" are missing because B is 0x42 and b is 0x62, yet B, a, r
    // match through the case forms, and an upper-case letter after a lower-case one starts a word.
    // In "foobar" the b follows another lower-case letter, so the word test fails.
    const SearchCase rows[] = {
        {"bar", "bar", "BAR", "foobar", true, true, false},
        {"bar", "bar", "BAR", "fooBar", false, true, true},
        {"oo", "oo", "OO", "foo", true, true, false},
        {"123", "123", "123", "abc123", true, true, true},
        {"abc", "abc", "ABC", "abc123", true, true, true},
        {"b", "b", "B", "ab", true, true, false},
        // A lower-case letter after an upper-case one starts no word; a blank
        // or punctuation after a letter does, and the word is of class other.
        {"oo", "oo", "OO", "FOO", false, true, false},
        {"ar", "ar", "AR", "BAR bar", true, true, false},
        {" bar", " bar", " BAR", "foo bar", true, true, true},
        {"-x", "-x", "-X", "a-x", true, true, true},
        {"bar", "bar", "BAR", "ba", false, false, false},
        {"bar", "bar", "BAR", "", false, false, false},
        // The match at a word start may end inside a word.
        {"fo", "fo", "FO", "foo", true, true, true},
        // A term whose last character is outside ASCII.
        {"caf\xC3\xA9", "caf\xC3\xA9", "CAF\xC3\x89", "un caf\xC3\xA9 noir", true, true, true},
        {"caf\xC3\xA9", "caf\xC3\xA9", "CAF\xC3\x89", "UN CAF\xC3\x89", false, true, true},
        {"\xC3\xA9", "\xC3\xA9", "\xC3\x89", "caf\xC3\xA9", true, true, true},
    };
    for (const SearchCase& row : rows) {
        Term term = makeTerm(row.term, row.caseFormA, row.caseFormB);
        const std::string text = row.text;
        // Counts bytes and not characters: "caf\xC3\xA9" has length 5.
        const int32_t length = int32_t(text.size());
        EXPECT_EQ(term->isContainedIn(bytes(text), length), row.contained) << row.term << " in " << row.text;
        EXPECT_EQ(term->isContainedInIgnoreCase(bytes(text), length), row.containedIgnoringCase)
            << row.term << " in " << row.text;
        EXPECT_EQ(term->isContainedAsWordIn(bytes(text), length), row.containedAsWord)
            << row.term << " in " << row.text;
    }
}

TEST(SearchTerm, EmptyTermMatchesNothingAndReadsNoText)
{
    Term term = makeTerm("", "", "");
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->length, 0);
    // A text of length 0 at an address that must not be read, and a real text.
    const std::string text = "anything";
    for (int32_t length : {0, int32_t(text.size())}) {
        // With length 0 the address is null, so a single read would crash the test. The second
        // round shows that the empty term is not found even where there is text.
        const uint8_t* address = length == 0 ? nullptr : bytes(text);
        EXPECT_FALSE(term->isContainedIn(address, length));
        EXPECT_FALSE(term->isContainedInIgnoreCase(address, length));
        EXPECT_FALSE(term->isContainedAsWordIn(address, length));
    }
}

TEST(SearchTerm, LongTermsAreCutTo1023Bytes)
{
    std::string term(1500, 'x');
    // Two marks around the cut: y is the last byte kept, at index 1022, and z the first one
    // dropped.
    term[1022] = 'y';
    term[1023] = 'z';
    Term record = makeTerm(term, term, term);
    EXPECT_EQ(record->length, 1023);
    const std::string cut = term.substr(0, 1023);
    std::string text = "." + cut + ".";
    EXPECT_TRUE(record->isContainedIn(bytes(text), int32_t(text.size())));
    // The leading dot shifts the term by one, which puts its byte 1022 at index 1023 of the text.
    // One wrong byte at the very end must be enough to lose the match.
    text[1023] = 'x'; // the cut term's last byte, y
    EXPECT_FALSE(record->isContainedIn(bytes(text), int32_t(text.size())));
    // The reversed form starts with the last byte kept, so the cut has to come before the
    // reversal; reversing the full 1500 bytes would put x here.
    EXPECT_EQ(record->reversedTerm[0], 'y');
    // A zero follows the 1023 bytes, so the form can be read as a C string.
    EXPECT_EQ(record->caseFormA[1023], 0);
    EXPECT_EQ(record->reversedCaseFormB[1023], 0);
}

TEST(SearchTerm, ShortCaseFormsAreCompletedWithTheTermsBytes)
{
    // Case forms whose UTF-8 form is shorter than the term (or missing): every
    // test still finds the term itself and reads nothing past the forms.
    Term term = makeTerm("stra\xC3\x9F" "e", "STRASSE", "");
    // Four bytes for "stra", two for \xC3\x9F and one for "e". The literal is split before the e
    // because a hex escape would swallow it as another digit.
    EXPECT_EQ(term->length, 7);
    const std::string text = "die stra\xC3\x9F" "e";
    EXPECT_TRUE(term->isContainedInIgnoreCase(bytes(text), int32_t(text.size())));
    EXPECT_TRUE(term->isContainedAsWordIn(bytes(text), int32_t(text.size())));
    // The missing form B is filled wholly from the term, while "STRASSE" already has 7 bytes and
    // stays as it is.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(term->caseFormB)), "stra\xC3\x9F" "e");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(term->caseFormA)), "STRASSE");
}

TEST(Utf8Compare, OrdersBytesAsSignedValuesThenByLength)
{
    struct Row {
        const char* a;
        const char* b;
        int32_t compared;
        int32_t comparedIgnoringCase;
    };
    // The result is the difference of the first unequal bytes, or -1 and 1 when one text is the
    // start of the other. 0xC3 as a signed byte is -61, so it sorts before 'a' (97) with -158.
    // Only ASCII letters are folded: \x89 and \xA9 still differ by -32 when case is ignored, and
    // so do '[' and '{', although they lie 32 apart just like a letter pair.
    const Row rows[] = {
        {"abc", "abd", 'c' - 'd', 'c' - 'd'},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"\xC3\xA9", "a", int32_t(int8_t(0xC3)) - 'a', int32_t(int8_t(0xC3)) - 'a'},
        {"ABC", "abd", 'A' - 'a', 'c' - 'd'},
        {"ABC", "abc", 'A' - 'a', 0},
        {"a[", "A{", 'a' - 'A', '[' - '{'},
        {"\xC3\x89", "\xC3\xA9", int32_t(int8_t(0x89)) - int32_t(int8_t(0xA9)),
         int32_t(int8_t(0x89)) - int32_t(int8_t(0xA9))},
    };
    for (const Row& row : rows) {
        const std::string a = row.a, b = row.b;
        EXPECT_EQ(host::platform::compareUtf8(bytes(a), int32_t(a.size()), bytes(b), int32_t(b.size())),
                  row.compared)
            << row.a << " vs " << row.b;
        EXPECT_EQ(host::platform::compareUtf8IgnoreCase(bytes(a), int32_t(a.size()), bytes(b), int32_t(b.size())),
                  row.comparedIgnoringCase)
            << row.a << " vs " << row.b;
    }
}

} // namespace
