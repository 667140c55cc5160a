#pragma once

// Byte-level text operations for the Java user interface: UTF-8 texts kept
// outside the Java heap, compared byte by byte, and search terms prepared once
// in every form the three containment tests need, so that matching a term
// against many texts only compares bytes (no allocation, decoding or case
// conversion per test).
//
// A term record is read-only after make(): any number of threads may match
// with it at once. Texts are given by address and byte length; a text address
// may be anything when the length is 0.

#include <cstdint>
#include <string_view>

namespace host::platform {

struct SearchTerm {
    // Longest term in UTF-8 bytes; longer terms are cut to their first bytes.
    static constexpr int32_t kMaxLength = 1023;

    // Heap record of the term and its two case forms (which is which does not
    // matter), each given as UTF-8. n is the term's own byte length, at most
    // kMaxLength; a case form shorter than n is completed with the term's
    // bytes, so the term always matches itself. Null when memory runs out.
    static SearchTerm* make(std::string_view term, std::string_view caseFormA, std::string_view caseFormB) noexcept;
    static void destroy(SearchTerm* term) noexcept;

    // The term occurs in the text byte for byte. An empty term matches nothing.
    bool isContainedIn(const uint8_t* text, int32_t textLength) const noexcept;
    // The term occurs with each byte taken from either case form.
    bool isContainedInIgnoreCase(const uint8_t* text, int32_t textLength) const noexcept;
    // As isContainedInIgnoreCase, but only starting where a word starts: where
    // the byte class (upper, lower, digit, other) changes, except lower after
    // upper; the text's first byte always starts a word.
    bool isContainedAsWordIn(const uint8_t* text, int32_t textLength) const noexcept;

    int32_t length;
    uint8_t reversedTerm[kMaxLength + 1];
    uint8_t reversedCaseFormA[kMaxLength + 1];
    uint8_t reversedCaseFormB[kMaxLength + 1];
    uint8_t caseFormA[kMaxLength + 1];
    uint8_t caseFormB[kMaxLength + 1];
};

// Byte-wise order of two texts: at the first differing byte, a's byte minus
// b's, both read as signed 8-bit values (bytes 0x80 to 0xFF sort first);
// otherwise a's length minus b's.
int32_t compareUtf8(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) noexcept;
// The same with the ASCII letters folded: differing bytes that are the same
// letter count as equal, else the difference of their lower-case forms.
int32_t compareUtf8IgnoreCase(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) noexcept;

} // namespace host::platform
