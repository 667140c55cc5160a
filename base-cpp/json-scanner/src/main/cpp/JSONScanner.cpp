/*
 * Turns a stream of code points into JSON tokens, one per nextToken() call. mChar holds the next
 * unread character, or 0 once the source has ended; scanToken() picks a reader from it, and the
 * reader leaves mChar on the first character after its token. Tokens read while a mark is open are
 * kept in mRecorded, so reset() can go back and nextToken() can replay them without touching the
 * source. Malformed input is reported by exceptions that carry an offset and a line.
 */
#include "base/json_scanner/JSONScanner.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace base::json_scanner {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isAsciiLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isWordChar(char32_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == U'_' || c == U'.';
}

// The text of a number as the C library reads it: "C" locale whatever the
// user's locale, 0 when the text holds no number.
double toDouble(const StringBuilder& text)
{
    // Built once on first use and kept from then on. In the "C" locale the decimal separator is
    // '.', even where the user's locale has a comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string ascii;
    ascii.reserve(static_cast<size_t>(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        ascii.push_back(static_cast<char>(text.getCodePoints()[i]));
    }
    return strtod_l(ascii.c_str(), nullptr, cLocale);
}

// Signed 64-bit value of an optional '-' and decimal digits. False when there is
// no digit or the value is out of range.
bool toInt64(const StringBuilder& text, int64_t& value)
{
    const char32_t* p = text.getCodePoints();
    const int n = text.length();
    int i = 0;
    const bool negative = n > 0 && p[0] == U'-';
    if (negative) {
        ++i;
    }
    if (i == n) {
        return false;
    }
    // The magnitude is gathered as unsigned so that -2^63 fits.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const uint64_t digit = p[i] - U'0';
        // Tests magnitude * 10 + digit > limit without computing it, as the product could wrap.
        // With the positive limit 9223372036854775807 and magnitude 922337203685477580, digit 7
        // gives (limit - 7) / 10 = 922337203685477580 and passes; digit 8 gives 922337203685477579
        // and fails.
        if (magnitude > (limit - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done in unsigned arithmetic, where 0 - 2^63 wraps to 2^63 and the cast makes
    // it INT64_MIN. Casting first and negating afterwards would overflow for that value.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

String decimalText(int64_t value)
{
    // The longest value, -9223372036854775808, needs 20 characters plus the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return String(buffer);
}

} // namespace

// ---- Token type names and fixed texts ---------------------------------------

#define JSON_SCANNER_TYPE_NAME(Class, text)              \
    const String& JSONScanner::Class::typeName()         \
    {                                                    \
        static const String name(text);                  \
        return name;                                     \
    }

JSON_SCANNER_TYPE_NAME(NumericLiteralToken, "numeric literal")
JSON_SCANNER_TYPE_NAME(IntegerLiteralToken, "integer literal")
JSON_SCANNER_TYPE_NAME(Int64LiteralToken, "int64 literal")
JSON_SCANNER_TYPE_NAME(Int32LiteralToken, "int32 literal")
JSON_SCANNER_TYPE_NAME(Int16LiteralToken, "int16 literal")
JSON_SCANNER_TYPE_NAME(ByteLiteralToken, "byte literal")
JSON_SCANNER_TYPE_NAME(RealLiteralToken, "real literal")
JSON_SCANNER_TYPE_NAME(StringLiteralToken, "string literal")
JSON_SCANNER_TYPE_NAME(BooleanLiteralToken, "boolean literal")
JSON_SCANNER_TYPE_NAME(NullToken, "null")
JSON_SCANNER_TYPE_NAME(OpenBraceToken, "'{'")
JSON_SCANNER_TYPE_NAME(CloseBraceToken, "'}'")
JSON_SCANNER_TYPE_NAME(OpenSquareBracketToken, "'['")
JSON_SCANNER_TYPE_NAME(CloseSquareBracketToken, "']'")
JSON_SCANNER_TYPE_NAME(ColonToken, "':'")
JSON_SCANNER_TYPE_NAME(CommaToken, "','")
JSON_SCANNER_TYPE_NAME(EOSToken, "end of stream")

#undef JSON_SCANNER_TYPE_NAME

#define JSON_SCANNER_FIXED_TEXT(Class, text) \
    String JSONScanner::Class::getText() const \
    {                                          \
        static const String fixed(text);       \
        return fixed;                          \
    }

JSON_SCANNER_FIXED_TEXT(NullToken, "null")
JSON_SCANNER_FIXED_TEXT(OpenBraceToken, "{")
JSON_SCANNER_FIXED_TEXT(CloseBraceToken, "}")
JSON_SCANNER_FIXED_TEXT(OpenSquareBracketToken, "[")
JSON_SCANNER_FIXED_TEXT(CloseSquareBracketToken, "]")
JSON_SCANNER_FIXED_TEXT(ColonToken, ":")
JSON_SCANNER_FIXED_TEXT(CommaToken, ",")

#undef JSON_SCANNER_FIXED_TEXT

String JSONScanner::EOSToken::getText() const
{
    return String();
}

String JSONScanner::BooleanLiteralToken::getText() const
{
    static const String trueText("true");
    static const String falseText("false");
    return value ? trueText : falseText;
}

// ---- Exceptions -------------------------------------------------------------

namespace {

String unrecognizedTokenMessage(char32_t character, int32_t offset, int32_t line)
{
    StringBuilder b("Unrecognized token ");
    b.append(character);
    b << " at " << int(line) << " offset " << int(offset);
    return b.toString();
}

String unterminatedStringMessage(int32_t offset, int32_t line)
{
    StringBuilder b("Unterminated string on line ");
    b << int(line) << " offset " << int(offset);
    return b.toString();
}

String unknownEscapeMessage(int32_t offset, int32_t line)
{
    StringBuilder b("Unknown escape character in string literal at ");
    b << int(offset) << " line " << int(line);
    return b.toString();
}

String invalidNumberMessage(const String& text, int32_t offset, int32_t line)
{
    // toInt64() fails for two reasons only, and the text tells them apart: a lone '-' has no
    // digits, while a longer text is out of range.
    const bool noDigits = text.isEmpty() || (text.length() == 1 && text.charAt(0) == U'-');
    StringBuilder b;
    if (noDigits) {
        b << "Number without digits";
    } else {
        b << "Integer literal out of range " << text;
    }
    b << " on line " << int(line) << " offset " << int(offset);
    return b.toString();
}

String nestingTooDeepMessage(int32_t maxNestingDepth, int32_t offset, int32_t line)
{
    StringBuilder b("Nesting deeper than ");
    b << int(maxNestingDepth) << " levels on line " << int(line) << " offset " << int(offset);
    return b.toString();
}

} // namespace

JSONScanner::UnrecognizedTokenException::UnrecognizedTokenException(char32_t character, int32_t offset, int32_t line)
    : Exception(unrecognizedTokenMessage(character, offset, line), offset, line), mCharacter(character)
{
}

JSONScanner::UnterminatedStringException::UnterminatedStringException(int32_t offset, int32_t line)
    : Exception(unterminatedStringMessage(offset, line), offset, line)
{
}

JSONScanner::UnknownEscapeCharacterException::UnknownEscapeCharacterException(char32_t character, int32_t offset,
                                                                              int32_t line)
    : Exception(unknownEscapeMessage(offset, line), offset, line), mCharacter(character)
{
}

JSONScanner::InvalidNumberException::InvalidNumberException(const String& text, int32_t offset, int32_t line)
    : Exception(invalidNumberMessage(text, offset, line), offset, line), mText(text)
{
}

JSONScanner::NestingTooDeepException::NestingTooDeepException(int32_t maxNestingDepth, int32_t offset,
                                                              int32_t line)
    : Exception(nestingTooDeepMessage(maxNestingDepth, offset, line), offset, line),
      mMaxNestingDepth(maxNestingDepth)
{
}

// ---- The scanner ------------------------------------------------------------

JSONScanner::JSONScanner(base::core::InputStream* source, int32_t maxNestingDepth)
    : mSource(source), mMaxNestingDepth(maxNestingDepth)
{
    // The first character is read without moving the position: it stands at
    // offset 0, line 1, column 1.
    bool ended = false;
    const char32_t c = readCodePoint(ended);
    mChar = ended ? 0 : c;
    // The first token is scanned during construction, so getToken() has one at once, and a
    // malformed first token makes the constructor throw.
    nextToken();
}

JSONScanner::~JSONScanner() = default;

void JSONScanner::close()
{
    mSource->close();
}

JSONScanner::Token* JSONScanner::getToken() const
{
    return mToken.get();
}

bool JSONScanner::isMarked() const
{
    return !mMarks.empty();
}

// Marks nest as a stack of indexes into mRecorded. After a successful nextToken(), a non-empty
// mRecorded has the current token at mRecordIndex, so a further mark only stores that index; the
// first mark starts the recording with the current token as entry 0.
void JSONScanner::mark()
{
    if (mRecordIndex < mRecorded.size()) {
        mMarks.push_back(mRecordIndex);
    } else {
        mRecorded.push_back(mToken);
        mRecordIndex = 0;
        mMarks.push_back(0);
    }
}

// Returns to the latest mark and closes it; going back there again takes a new mark(). For tokens
// A B C with marks at A and B, the first reset() from C gives B and the second gives A, after
// which nextToken() replays B and C. mDepth needs no change, because replayed tokens do not pass
// through readSymbol().
void JSONScanner::reset()
{
    BASE_ASSERT_MSG(!mMarks.empty(), "reset() without an open mark");
    if (mMarks.empty()) {
        return;
    }
    mRecordIndex = mMarks.back();
    mMarks.pop_back();
    mToken = mRecorded[mRecordIndex];
}

void JSONScanner::releaseMark()
{
    BASE_ASSERT_MSG(!mMarks.empty(), "releaseMark() without an open mark");
    if (mMarks.empty()) {
        return;
    }
    mMarks.pop_back();
    // The recording can go only when no mark needs it and the current token is its last entry.
    // Otherwise the later entries must still be replayed, since the source has already moved past
    // them.
    if (mMarks.empty() && mRecordIndex + 1 == mRecorded.size()) {
        mRecorded.clear();
        mRecordIndex = 0;
    }
}

void JSONScanner::nextToken()
{
    if (!mRecorded.empty() && mRecordIndex + 1 < mRecorded.size()) {
        ++mRecordIndex;
        mToken = mRecorded[mRecordIndex];
        return;
    }
    // Dropped before scanning, so that the old token does not stay current when scanToken()
    // throws.
    mToken.reset();
    SmartPtr<Token> token = scanToken();
    // Without an open mark there is no way back, so a replayed recording is thrown away as soon as
    // a fresh token is read.
    if (mMarks.empty()) {
        mRecorded.clear();
        mRecordIndex = 0;
    } else {
        mRecorded.push_back(token);
        ++mRecordIndex;
    }
    mToken = std::move(token);
}

// One source read can deliver two code points. The first is returned at once and the second waits
// in mPending; mPendingIndex 1 means that only the first has been handed out.
char32_t JSONScanner::readCodePoint(bool& ended)
{
    ended = false;
    if (mPending.hasSecond && mPendingIndex == 1) {
        mPendingIndex = 2;
        return static_cast<char32_t>(mPending.second);
    }
    try {
        mPending = mSource->readChar();
    } catch (const base::core::EOSException&) {
        mPending = {};
        mPendingIndex = 0;
        ended = true;
        return 0;
    }
    mPendingIndex = 1;
    return static_cast<char32_t>(mPending.first);
}

void JSONScanner::nextChar()
{
    if (mChar == 0) {
        return;
    }
    bool ended = false;
    const char32_t next = readCodePoint(ended);
    if (ended) {
        // The position stays on the last character.
        mChar = 0;
        return;
    }
    // The step depends on the character being left, so it comes before mChar is overwritten: a
    // line feed still belongs to its own line, and the character after it starts the new one.
    advancePosition(mChar);
    mChar = next;
}

void JSONScanner::advancePosition(char32_t consumed)
{
    ++mOffset;
    if (consumed == U'\n') {
        ++mLine;
        mColumn = 1;
    } else if (consumed == U'\t') {
        // Moves to the column after the next tab stop. With a tab width of 4, columns 1 to 4 all
        // give 5, and column 5 gives 4 * (8 / 4) + 1 = 9.
        mColumn = mTabWidth * ((mColumn + mTabWidth - 1) / mTabWidth) + 1;
    } else {
        ++mColumn;
    }
}

SmartPtr<JSONScanner::Token> JSONScanner::scanToken()
{
    for (;;) {
        const char32_t c = mChar;
        if (c == 0) {
            return new EOSToken(getPosition());
        }
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == U' ') {
            nextChar();
            continue;
        }
        if (c == U'"') {
            return readString();
        }
        if (c == U'-' || isDigit(c)) {
            return readNumber();
        }
        // A '.' cannot start a word, although it may follow inside one; it falls through to
        // readSymbol(), which rejects it.
        if (isAsciiLetter(c) || c == U'_') {
            return readWord();
        }
        return readSymbol();
    }
}

SmartPtr<JSONScanner::Token> JSONScanner::readSymbol()
{
    const Position start = getPosition();
    SmartPtr<Token> token;
    switch (mChar) {
    case U',':
        token = new CommaToken(start);
        break;
    case U':':
        token = new ColonToken(start);
        break;
    case U'[':
    case U'{':
        // Checked before counting, so with a limit of 2 the third open bracket throws. Square
        // brackets and braces share one count.
        if (mDepth >= mMaxNestingDepth) {
            throw NestingTooDeepException(mMaxNestingDepth, mOffset, mLine);
        }
        ++mDepth;
        token = mChar == U'[' ? SmartPtr<Token>(new OpenSquareBracketToken(start))
                              : SmartPtr<Token>(new OpenBraceToken(start));
        break;
    case U']':
    case U'}':
        // Unbalanced closers are the reader's to reject; the count only bounds openers.
        if (mDepth > 0) {
            --mDepth;
        }
        token = mChar == U']' ? SmartPtr<Token>(new CloseSquareBracketToken(start))
                              : SmartPtr<Token>(new CloseBraceToken(start));
        break;
    default:
        throw UnrecognizedTokenException(mChar, mOffset, mLine);
    }
    nextChar();
    return token;
}

// Collects two texts: raw keeps the quotes and escapes as written, value holds the decoded
// characters. A quote, a, backslash, n and a quote give five characters in raw but two in value, a
// and code 10. Line breaks inside the quotes are taken as they are.
SmartPtr<JSONScanner::Token> JSONScanner::readString()
{
    const Position start = getPosition();
    StringBuilder raw;
    StringBuilder value;
    raw.append(mChar);
    nextChar();
    while (mChar != U'"') {
        if (mChar == 0) {
            throw UnterminatedStringException(mOffset, mLine);
        }
        raw.append(mChar);
        if (mChar != U'\\') {
            value.append(mChar);
        } else {
            nextChar();
            if (mChar == 0) {
                throw UnterminatedStringException(mOffset, mLine);
            }
            raw.append(mChar);
            switch (mChar) {
            case U'"':
            case U'/':
            case U'\\':
                value.append(mChar);
                break;
            case U'b':
                value.append(char32_t(8));
                break;
            case U'f':
                value.append(char32_t(12));
                break;
            case U'n':
                value.append(char32_t(10));
                break;
            case U'r':
                value.append(char32_t(13));
                break;
            case U't':
                value.append(char32_t(9));
                break;
            case U'u': {
                // Each escape is one code point; surrogate pairs are not joined.
                StringBuilder hex;
                // Takes the next four characters; 0041 becomes 0x41, the letter A. The loop ends
                // on the fourth, so the shared nextChar() below steps past it.
                for (int i = 0; i < 4; ++i) {
                    nextChar();
                    if (mChar == 0) {
                        throw UnterminatedStringException(mOffset, mLine);
                    }
                    raw.append(mChar);
                    hex.append(mChar);
                }
                value.append(static_cast<char32_t>(hex.toString().parseUnsignedInt(16)));
                break;
            }
            default:
                throw UnknownEscapeCharacterException(mChar, mOffset, mLine);
            }
        }
        nextChar();
    }
    raw.append(mChar);
    // Taken before the closing quote is consumed, so a string token ends at the quote itself,
    // while readNumber() and readWord() take their end after moving on.
    const Position end = getPosition();
    nextChar();
    return new StringLiteralToken(start, end, value.toString(), raw.toString());
}

bool JSONScanner::readExponent(StringBuilder& text)
{
    if (mChar != U'e' && mChar != U'E') {
        return false;
    }
    text.append(mChar);
    nextChar();
    if (mChar == U'+' || mChar == U'-') {
        text.append(mChar);
        nextChar();
    }
    while (isDigit(mChar)) {
        text.append(mChar);
        nextChar();
    }
    return true;
}

SmartPtr<JSONScanner::Token> JSONScanner::readNumber()
{
    const Position start = getPosition();
    StringBuilder text;
    text.append(mChar);
    nextChar();
    while (isDigit(mChar)) {
        text.append(mChar);
        nextChar();
    }
    // An exponent right after the integer digits ends the number: in 1e5.2 the '.' is left for the
    // next token. A '.' by itself makes the number real, so the result of the second
    // readExponent() is not needed.
    bool real = readExponent(text);
    if (!real && mChar == U'.') {
        text.append(mChar);
        nextChar();
        while (isDigit(mChar)) {
            text.append(mChar);
            nextChar();
        }
        readExponent(text);
        real = true;
    }
    // One past the last character, except at the end of input, where the position does not move:
    // at the start of the input, 12 followed by a comma ends at offset 2, but 12 with nothing
    // after it ends at offset 1.
    const Position end = getPosition();
    if (real) {
        return new RealLiteralToken(start, end, text.toString(), toDouble(text));
    }
    int64_t value = 0;
    if (!toInt64(text, value)) {
        throw InvalidNumberException(text.toString(), start.offset, start.line);
    }
    // Rebuilt from the value, so 007 gets the text 7 and -0 gets 0; a real literal keeps its text
    // as written.
    const String decimal = decimalText(value);
    // The narrowest type wins, so the tests must go from small to large: 127 is a byte, 128 an
    // int16, 40000 an int32 and 3000000000 an int64.
    if (value >= -128 && value <= 127) {
        return new ByteLiteralToken(start, end, decimal, value);
    }
    if (value >= -32768 && value <= 32767) {
        return new Int16LiteralToken(start, end, decimal, value);
    }
    if (value >= INT32_MIN && value <= INT32_MAX) {
        return new Int32LiteralToken(start, end, decimal, value);
    }
    return new Int64LiteralToken(start, end, decimal, value);
}

// Reads the whole word before comparing, so nullable is not taken for null. Words other than the
// three literals become string tokens although they have no quotes. '-' is not a word character,
// so a-1 gives the word a and then the number -1.
SmartPtr<JSONScanner::Token> JSONScanner::readWord()
{
    const Position start = getPosition();
    StringBuilder word;
    while (isWordChar(mChar)) {
        word.append(mChar);
        nextChar();
    }
    const Position end = getPosition();
    const String text = word.toString();
    if (text.compareTo("null") == 0) {
        return new NullToken(start, end);
    }
    if (text.compareTo("true") == 0) {
        return new BooleanLiteralToken(start, end, true);
    }
    if (text.compareTo("false") == 0) {
        return new BooleanLiteralToken(start, end, false);
    }
    return new StringLiteralToken(start, end, text, text);
}

} // namespace base::json_scanner
