/*
 * Prepares search terms as fixed-size records and matches them against UTF-8 bytes without
 * decoding them. make() stores the term and its case forms reversed, and the case forms also
 * forwards. The substring tests anchor on the last byte and walk backwards through the reversed
 * copies, while the word test walks forwards from each word start. Two free comparison functions
 * give texts an order, with or without ASCII case, and share nothing with the records.
 */
#include "host/platform/SearchTerm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace host::platform {
namespace {

enum class ByteClass : uint8_t { none, upper, lower, digit, other };

// Only ASCII letters and digits have classes of their own. Spaces, punctuation and every byte of a
// multi-byte character are "other", so a run of them counts as one stretch.
ByteClass classOf(uint8_t byte) noexcept
{
    if (byte >= 'A' && byte <= 'Z') {
        return ByteClass::upper;
    }
    if (byte >= 'a' && byte <= 'z') {
        return ByteClass::lower;
    }
    if (byte >= '0' && byte <= '9') {
        return ByteClass::digit;
    }
    return ByteClass::other;
}

// n bytes of `form`, completed from `term` where the form is shorter.
void fill(uint8_t* forward, uint8_t* reversed, std::string_view form, std::string_view term, int32_t n) noexcept
{
    // With term "abc" and form "AB", k = 2 lies past the form and takes 'c', which gives "ABc"
    // forwards and "cBA" reversed. Bytes of a form beyond n are ignored. n must not exceed the
    // term's size, and both targets need n + 1 bytes for the closing zero.
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t byte = uint8_t(size_t(k) < form.size() ? form[size_t(k)] : term[size_t(k)]);
        if (forward != nullptr) {
            forward[k] = byte;
        }
        reversed[n - 1 - k] = byte;
    }
    if (forward != nullptr) {
        forward[n] = 0;
    }
    reversed[n] = 0;
}

uint8_t upperAscii(uint8_t c) noexcept { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }
uint8_t lowerAscii(uint8_t c) noexcept { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

} // namespace

SearchTerm* SearchTerm::make(std::string_view term, std::string_view caseFormA, std::string_view caseFormB) noexcept
{
    // Allocated with calloc, so a failure shows as null instead of an exception and the unused
    // tail of each array is zero. The record must therefore be released with free, as destroy()
    // does.
    auto* record = static_cast<SearchTerm*>(std::calloc(1, sizeof(SearchTerm)));
    if (record == nullptr) {
        return nullptr;
    }
    // The limit keeps the closing zero inside the arrays of kMaxLength + 1 bytes. A cut may fall
    // inside a multi-byte character, which the byte-wise tests do not mind.
    const int32_t n = int32_t(std::min<size_t>(term.size(), size_t(kMaxLength)));
    record->length = n;
    // The term itself is kept in reversed order only, so there is no forward target.
    fill(nullptr, record->reversedTerm, term, term, n);
    fill(record->caseFormA, record->reversedCaseFormA, caseFormA, term, n);
    fill(record->caseFormB, record->reversedCaseFormB, caseFormB, term, n);
    return record;
}

void SearchTerm::destroy(SearchTerm* term) noexcept { std::free(term); }

bool SearchTerm::isContainedIn(const uint8_t* text, int32_t textLength) const noexcept
{
    const int32_t n = length;
    if (n == 0 || textLength < n) {
        return false;
    }
    // Scan for the term's last byte, then compare the rest backwards.
    const uint8_t last = reversedTerm[0];
    const uint8_t* end = text + textLength;
    // Starting at offset n - 1 leaves room for the whole term, so candidate[-j] below does not
    // reach before the text. For "lo" in "hello" the search starts at offset 1, finds 'o' at 4,
    // and then compares the 'l' at 3.
    const uint8_t* candidate = text + n - 1;
    while (candidate < end) {
        candidate = static_cast<const uint8_t*>(std::memchr(candidate, last, size_t(end - candidate)));
        if (candidate == nullptr) {
            return false;
        }
        int32_t j = 1;
        while (j < n && candidate[-j] == reversedTerm[j]) {
            ++j;
        }
        if (j == n) {
            return true;
        }
        ++candidate;
    }
    return false;
}

bool SearchTerm::isContainedInIgnoreCase(const uint8_t* text, int32_t textLength) const noexcept
{
    const int32_t n = length;
    if (n == 0 || textLength < n) {
        return false;
    }
    const uint8_t lastA = reversedCaseFormA[0];
    const uint8_t lastB = reversedCaseFormB[0];
    // e is the position of the match's last byte. Each byte may come from either form
    // independently, so forms "AB" and "ab" also find "aB".
    for (int32_t e = n - 1; e < textLength; ++e) {
        const uint8_t byte = text[e];
        if (byte != lastA && byte != lastB) {
            continue;
        }
        int32_t j = 1;
        while (j < n && (text[e - j] == reversedCaseFormA[j] || text[e - j] == reversedCaseFormB[j])) {
            ++j;
        }
        if (j == n) {
            return true;
        }
    }
    return false;
}

bool SearchTerm::isContainedAsWordIn(const uint8_t* text, int32_t textLength) const noexcept
{
    const int32_t n = length;
    if (n == 0 || textLength < n) {
        return false;
    }
    ByteClass previous = ByteClass::none;
    for (int32_t s = 0; s <= textLength - n; ++s) {
        const ByteClass current = classOf(text[s]);
        // In "fooBar" words start at 'f' and 'B' but not at 'a', because lower after upper
        // continues a capitalised word. In "HTTPServer" the 'S' follows another capital and starts
        // nothing.
        const bool wordStart =
            current != previous && !(current == ByteClass::lower && previous == ByteClass::upper);
        // Updated before the test below can skip the rest, since the next position needs the class
        // of this byte in every case.
        previous = current;
        if (!wordStart) {
            continue;
        }
        int32_t k = 0;
        while (k < n && (text[s + k] == caseFormA[k] || text[s + k] == caseFormB[k])) {
            ++k;
        }
        if (k == n) {
            return true;
        }
    }
    return false;
}

int32_t compareUtf8(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) noexcept
{
    const int32_t m = std::min(aLength, bLength);
    for (int32_t i = 0; i < m; ++i) {
        if (a[i] != b[i]) {
            // The signed reading matters beyond ASCII: 'a' (97) against 0xC3 (-61) gives 158, so
            // the text with the multi-byte character comes first.
            return int32_t(int8_t(a[i])) - int32_t(int8_t(b[i]));
        }
    }
    return aLength - bLength;
}

int32_t compareUtf8IgnoreCase(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) noexcept
{
    const int32_t m = std::min(aLength, bLength);
    for (int32_t i = 0; i < m; ++i) {
        if (a[i] != b[i] && upperAscii(a[i]) != upperAscii(b[i])) {
            // Taking the difference of lower-case forms decides where the characters between 'Z'
            // and 'a' go: '_' (95) against either 'A' or 'a' gives 95 - 97 = -2, so the result
            // does not depend on the letter's case.
            return int32_t(int8_t(lowerAscii(upperAscii(a[i])))) - int32_t(int8_t(lowerAscii(upperAscii(b[i]))));
        }
    }
    return aLength - bLength;
}

} // namespace host::platform
