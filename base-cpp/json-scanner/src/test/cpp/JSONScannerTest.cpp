/*
 * Runs the JSON scanner over short in-memory texts and checks what comes out: tokens, positions,
 * errors, marks, nesting limits and cloned exceptions. Most lexical cases are rows of a table; a
 * row names the expected tokens and either an error or the end of the stream, and one driver wraps
 * its text in a stream, steps the scanner and compares as it goes. The stream reads bytes it does
 * not own, so in each test the text has to outlive the stream and the scanner that holds it.
 * Behaviour a table can't express, such as replay without reads, reference counts and closing, has
 * separate tests with a held or counting stream.
 */
#include "base/json_scanner/JSONScanner.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace base::json_scanner {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// encloses JSONScanner. Inside the unnamed namespace below it would not be found, and a failed
// position comparison would print raw bytes instead of line, column and offset.
void PrintTo(const JSONScanner::Position& p, std::ostream* os)
{
    *os << "line " << p.line << ", column " << p.column << ", offset " << p.offset;
}

namespace {

using base::core::MemoryInputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::TextEncoding;
using Position = JSONScanner::Position;
using Token = JSONScanner::Token;

std::u32string codePoints(const String& s)
{
    return std::u32string(s.getCodePoints() ? s.getCodePoints() : U"", size_t(s.length()));
}

// The text as its bytes, kept alive with the stream that reads them.
struct Source {
    // The stream gets a pointer into the member `bytes`, not into the parameter, which has been
    // moved from by then and dies with the call.
    explicit Source(std::string text, const TextEncoding* encoding = nullptr)
        : bytes(std::move(text)), stream(new MemoryInputStream(bytes.data(), bytes.size(), encoding))
    {
    }
    // Has to be declared before `stream`: members are initialized in this order, and the stream
    // needs the finished string. A copied Source would share a stream that still points at the
    // first object's bytes.
    std::string bytes;
    SmartPtr<MemoryInputStream> stream;
};

using Value = std::variant<std::monostate, int64_t, double, std::u32string, bool>;

// One expected token. A field left at its default is not compared: an empty value skips the value
// check and an absent end skips the end position, while type, text and start are compared for
// every token.
struct ExpectedToken {
    const char* type;
    std::u32string text;
    Position start;
    // The alternative held selects the check in expectToken: int64_t for integer tokens, double
    // for reals, u32string for the decoded string, bool for true and false. Symbols and null hold
    // monostate.
    Value value = {};
    std::optional<Position> end = {};
};

// The expected failure. The default object, written {} in a row, means that the text scans to its
// end.
struct ExpectedError {
    const char* kind = nullptr; // null: the text ends in an end-of-stream token
    const char* message = "";
    int32_t line = 0;
    int32_t offset = 0;
    // Compared for unrecognized tokens and unknown escapes, the two kinds that carry a character.
    char32_t character = 0;
};

// One case of the table. Rows are filled by position, so a row that needs a later field writes {}
// for the ones it skips, and a new field belongs at the end.
struct Row {
    const char* name;
    std::string input;
    // The tokens before the error or the end; the end-of-stream token itself is not listed.
    std::vector<ExpectedToken> tokens;
    ExpectedError error = {};
    // Where the end-of-stream token starts; when absent, only its repetition is checked, not its
    // place.
    std::optional<Position> eos = {};
    // Handed to the stream as it is. Rows that leave it null and hold bytes beyond ASCII expect
    // them to be decoded as UTF-8.
    const TextEncoding* encoding = nullptr;
};

// The C++ type of `value` matters, because it decides which variant alternative is built: 1
// becomes int64_t, 1.0 double, U"k" u32string and true bool. Writing 1 for a real token would
// therefore demand an integer token and fail.
ExpectedToken tok(const char* type, std::u32string text, Position start, Value value = {},
                  std::optional<Position> end = {})
{
    return {type, std::move(text), start, std::move(value), end};
}

// Columns count from 1 and offsets from 0, so on a first line without tabs the column is the
// offset plus one, as in at(1, 5, 4).
Position at(int32_t line, int32_t column, int32_t offset)
{
    return {line, column, offset};
}

// Turns the dynamic type into a name a row can hold; the reference parameter keeps that type from
// being sliced. The five scanner exceptions are siblings, so the order of their tests does not
// matter.
const char* errorKind(const base::core::Exception& e)
{
    if (dynamic_cast<const JSONScanner::UnrecognizedTokenException*>(&e)) {
        return "UnrecognizedToken";
    }
    if (dynamic_cast<const JSONScanner::UnterminatedStringException*>(&e)) {
        return "UnterminatedString";
    }
    if (dynamic_cast<const JSONScanner::UnknownEscapeCharacterException*>(&e)) {
        return "UnknownEscapeCharacter";
    }
    if (dynamic_cast<const JSONScanner::InvalidNumberException*>(&e)) {
        return "InvalidNumber";
    }
    if (dynamic_cast<const JSONScanner::NestingTooDeepException*>(&e)) {
        return "NestingTooDeep";
    }
    if (dynamic_cast<const base::core::NumberFormatException*>(&e)) {
        return "NumberFormat";
    }
    // No row expects this name, so an exception of another class fails the comparison in checkRow.
    return "other";
}

// Checks one token against its row entry: class (with the integer chain),
// text, positions and value.
void expectToken(const Token& token, const ExpectedToken& expected)
{
    // getTypeName is virtual and differs for each concrete class, so this pins the exact class and
    // not just a base of it.
    EXPECT_EQ(token.getTypeName().toStdString(), expected.type);
    EXPECT_EQ(codePoints(token.getText()), expected.text);
    EXPECT_EQ(codePoints(token.toString()), expected.text);
    EXPECT_EQ(token.getStartPosition(), expected.start);
    if (expected.end) {
        EXPECT_EQ(token.getEndPosition(), *expected.end);
    }
    // Made a std::string because == between two const char* would compare addresses.
    const std::string type = expected.type;
    if (auto* v = std::get_if<int64_t>(&expected.value)) {
        // The width the type name promises, used below to predict which casts succeed. For "int16
        // literal" it is 16: the int32 and int16 casts must work and the byte cast must give null.
        const int width = type == "byte literal" ? 8 : type == "int16 literal" ? 16 : type == "int32 literal" ? 32 : 64;
        auto* i64 = dynamic_cast<const JSONScanner::Int64LiteralToken*>(&token);
        // A fatal assertion returns from this function only; checkRow goes on with the next token.
        ASSERT_NE(i64, nullptr);
        EXPECT_NE(dynamic_cast<const JSONScanner::IntegerLiteralToken*>(&token), nullptr);
        EXPECT_EQ(i64->getInt64Value(), *v);
        // Exact equality holds even where the conversion rounds, since both sides convert the same
        // integer: 9223372036854775807 becomes 2^63 on each.
        EXPECT_EQ(i64->getDoubleValue(), double(*v));
        EXPECT_EQ(i64->getFloatValue(), float(*v));
        // The scanner makes the narrowest class; every narrower one is also the wider ones.
        auto* i32 = dynamic_cast<const JSONScanner::Int32LiteralToken*>(&token);
        auto* i16 = dynamic_cast<const JSONScanner::Int16LiteralToken*>(&token);
        auto* i8 = dynamic_cast<const JSONScanner::ByteLiteralToken*>(&token);
        // Fails in both directions: when the token is wider than promised and when it is narrower.
        EXPECT_EQ(i32 != nullptr, width <= 32);
        EXPECT_EQ(i16 != nullptr, width <= 16);
        EXPECT_EQ(i8 != nullptr, width <= 8);
        // Null for tokens of a wider class, which have no such getter; the line above has already
        // judged whether null is right.
        if (i32) {
            EXPECT_EQ(i32->getInt32Value(), int32_t(*v));
        }
        if (i16) {
            EXPECT_EQ(i16->getInt16Value(), int16_t(*v));
        }
        if (i8) {
            EXPECT_EQ(i8->getByteValue(), int8_t(*v));
        }
    } else if (auto* d = std::get_if<double>(&expected.value)) {
        auto* real = dynamic_cast<const JSONScanner::RealLiteralToken*>(&token);
        ASSERT_NE(real, nullptr);
        // Compared exactly, without a tolerance, so the parsed value has to be the same double as
        // the literal in the row. Infinity equals itself, and 0.0 also accepts a negative zero,
        // which matters for "-e5".
        EXPECT_EQ(real->getDoubleValue(), *d);
        EXPECT_EQ(real->getFloatValue(), float(*d));
    } else if (auto* s = std::get_if<std::u32string>(&expected.value)) {
        auto* str = dynamic_cast<const JSONScanner::StringLiteralToken*>(&token);
        ASSERT_NE(str, nullptr);
        // The decoded value, as opposed to the text checked above: for "k" in quotes the text
        // keeps the quotes and the value is just k.
        EXPECT_EQ(codePoints(str->getValue()), *s);
    } else if (auto* b = std::get_if<bool>(&expected.value)) {
        auto* boolean = dynamic_cast<const JSONScanner::BooleanLiteralToken*>(&token);
        ASSERT_NE(boolean, nullptr);
        EXPECT_EQ(boolean->value, *b);
    }
}

// Scans the row's text to its end or its error and checks every step.
void checkRow(const Row& row)
{
    // Adds the row's name to each failure reported below, including those from expectToken.
    SCOPED_TRACE(row.name);
    // Declared before the scanner and so destroyed after it; the scanner holds the stream, which
    // reads this object's bytes.
    Source source(row.input, row.encoding);
    SmartPtr<JSONScanner> scanner;
    // Lives outside the try block so that the handler can tell how many tokens came before the
    // error.
    size_t index = 0;
    try {
        // Reads the first token already, so a text that starts with an error throws here and
        // leaves `scanner` null.
        scanner = new JSONScanner(source.stream.get());
        for (;;) {
            Token* token = scanner->getToken();
            ASSERT_NE(token, nullptr);
            if (dynamic_cast<JSONScanner::EOSToken*>(token)) {
                break;
            }
            // Guards the subscript below: a surplus token ends this row instead of reading past
            // the vector.
            ASSERT_LT(index, row.tokens.size()) << "extra token " << token->getText().toStdString();
            {
                // The inner braces end this trace with the token, so it does not label failures of
                // later steps.
                SCOPED_TRACE(testing::Message() << "token " << index);
                expectToken(*token, row.tokens[index]);
            }
            // Counted before the next step, which may throw. For "[ -x" the bracket raises the
            // index to 1, then nextToken throws, and 1 matches the single token of the row.
            ++index;
            scanner->nextToken();
        }
    } catch (const base::core::Exception& e) {
        // A row without an expected error fails here and stops, since the comparisons below need a
        // kind.
        ASSERT_NE(row.error.kind, nullptr) << "unexpected " << e.getMessage().toStdString();
        EXPECT_EQ(index, row.tokens.size()) << "tokens before the error";
        EXPECT_STREQ(errorKind(e), row.error.kind);
        EXPECT_EQ(e.getMessage().toStdString(), row.error.message);
        if (auto* scanError = dynamic_cast<const JSONScanner::Exception*>(&e)) {
            EXPECT_EQ(scanError->getLine(), row.error.line);
            EXPECT_EQ(scanError->getOffset(), row.error.offset);
        }
        if (auto* u = dynamic_cast<const JSONScanner::UnrecognizedTokenException*>(&e)) {
            EXPECT_EQ(u->getCharacter(), row.error.character);
        }
        if (auto* u = dynamic_cast<const JSONScanner::UnknownEscapeCharacterException*>(&e)) {
            EXPECT_EQ(u->getCharacter(), row.error.character);
        }
        // Null when the constructor threw, in which case there is no scanner to ask. Otherwise the
        // failed step must have left no current token.
        if (scanner) {
            EXPECT_EQ(scanner->getToken(), nullptr);
        }
        // The checks below need a current token, which does not exist after an error.
        return;
    }
    // Reached when the text scanned to its end, so a row that expects an error fails here.
    EXPECT_EQ(row.error.kind, nullptr) << "expected error " << row.error.message;
    EXPECT_EQ(index, row.tokens.size()) << "tokens before the end";
    // Copied, not bound to a reference: the position lies inside the token, which nextToken
    // replaces.
    const Position eos = scanner->getToken()->getStartPosition();
    if (row.eos) {
        EXPECT_EQ(eos, *row.eos);
    }
    // The end repeats, each time a new token at the same place.
    SmartPtr<Token> first = scanner->getToken();
    scanner->nextToken();
    // `first` still holds the old token, so its address cannot be reused and a different pointer
    // proves a new object.
    EXPECT_NE(scanner->getToken(), first.get());
    EXPECT_EQ(scanner->getToken()->getTypeName().toStdString(), "end of stream");
    EXPECT_EQ(scanner->getToken()->getStartPosition(), eos);
}

// These have to equal the scanner's type names letter for letter, as expectToken compares them and
// derives the integer width from them.
constexpr const char* BYTE = "byte literal";
constexpr const char* INT16 = "int16 literal";
constexpr const char* INT32 = "int32 literal";
constexpr const char* INT64 = "int64 literal";
constexpr const char* REAL = "real literal";
constexpr const char* STRING = "string literal";
constexpr const char* BOOLEAN = "boolean literal";

// Writes the low byte first, so 0xD83D becomes 3D D8. ASCII characters produce zero bytes, which
// is why the result is a std::string with a length and not a C string.
std::string utf16le(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char(u >> 8));
    }
    return bytes;
}

TEST(JSONScannerTest, TokenTable)
{
    // Expected for 1e400: a real too large for a double becomes infinity, while an integer outside
    // 64 bits is an error.
    const double inf = std::numeric_limits<double>::infinity();
    // Values with a zero or a surrogate are built from a braced list of code points, because a
    // literal passed as a pointer would stop at the zero and surrogates can't be written as
    // universal character names. An offset counts characters, not bytes: a four-byte UTF-8
    // sequence moves it by one.
    const Row rows[] = {
        {"empty input", "", {}, {}, at(1, 1, 0)},
        {"white space only; the end stays on the last character", " \t\r\n", {}, {}, at(1, 6, 3)},
        {"positions across white space, tab and line feed",
         "  [1,\n\t2]",
         {tok("'['", U"[", at(1, 3, 2), {}, at(1, 3, 2)), tok(BYTE, U"1", at(1, 4, 3), 1, at(1, 5, 4)),
          tok("','", U",", at(1, 5, 4)), tok(BYTE, U"2", at(2, 5, 7), 2, at(2, 6, 8)),
          tok("']'", U"]", at(2, 6, 8))},
         {},
         at(2, 6, 8)},
        {"tab stops",
         "abc\t1 abcd\t2",
         {tok(STRING, U"abc", at(1, 1, 0), U"abc", at(1, 4, 3)), tok(BYTE, U"1", at(1, 5, 4), 1),
          tok(STRING, U"abcd", at(1, 7, 6), U"abcd"), tok(BYTE, U"2", at(1, 13, 11), 2)}},
        {"symbols and carriage return",
         "{\"k\":[1,{}],\r\n}",
         {tok("'{'", U"{", at(1, 1, 0)), tok(STRING, U"\"k\"", at(1, 2, 1), U"k", at(1, 4, 3)),
          tok("':'", U":", at(1, 5, 4)), tok("'['", U"[", at(1, 6, 5)), tok(BYTE, U"1", at(1, 7, 6), 1),
          tok("','", U",", at(1, 8, 7)), tok("'{'", U"{", at(1, 9, 8)), tok("'}'", U"}", at(1, 10, 9)),
          tok("']'", U"]", at(1, 11, 10)), tok("','", U",", at(1, 12, 11)), tok("'}'", U"}", at(2, 1, 14))},
         {},
         at(2, 1, 14)},
        {"integers take the narrowest class; text is the value",
         "127 128 -32768 40000 3000000000 -0 007 -129 32768 -2147483649 2147483647",
         {tok(BYTE, U"127", at(1, 1, 0), 127, at(1, 4, 3)), tok(INT16, U"128", at(1, 5, 4), 128),
          tok(INT16, U"-32768", at(1, 9, 8), -32768), tok(INT32, U"40000", at(1, 16, 15), 40000),
          tok(INT64, U"3000000000", at(1, 22, 21), 3000000000LL), tok(BYTE, U"0", at(1, 33, 32), 0),
          tok(BYTE, U"7", at(1, 36, 35), 7), tok(INT16, U"-129", at(1, 40, 39), -129),
          tok(INT32, U"32768", at(1, 45, 44), 32768),
          tok(INT64, U"-2147483649", at(1, 51, 50), -2147483649LL),
          tok(INT32, U"2147483647", at(1, 63, 62), 2147483647)}},
        {"integer range limits",
         "9223372036854775807 -9223372036854775808 -128 -2147483648 -32769",
         {tok(INT64, U"9223372036854775807", at(1, 1, 0), std::numeric_limits<int64_t>::max()),
          tok(INT64, U"-9223372036854775808", at(1, 21, 20), std::numeric_limits<int64_t>::min()),
          tok(BYTE, U"-128", at(1, 42, 41), -128), tok(INT32, U"-2147483648", at(1, 47, 46), -2147483648LL),
          tok(INT32, U"-32769", at(1, 59, 58), -32769)}},
        {"reals keep their text",
         "1.5e3 2E-2 1. -.5 1e 0.25 -e5 1E+2 12.50 1e400",
         {tok(REAL, U"1.5e3", at(1, 1, 0), 1500.0, at(1, 6, 5)), tok(REAL, U"2E-2", at(1, 7, 6), 0.02),
          tok(REAL, U"1.", at(1, 12, 11), 1.0), tok(REAL, U"-.5", at(1, 15, 14), -0.5),
          tok(REAL, U"1e", at(1, 19, 18), 1.0), tok(REAL, U"0.25", at(1, 22, 21), 0.25),
          tok(REAL, U"-e5", at(1, 27, 26), 0.0), tok(REAL, U"1E+2", at(1, 31, 30), 100.0),
          tok(REAL, U"12.50", at(1, 36, 35), 12.5), tok(REAL, U"1e400", at(1, 42, 41), inf)}},
        {"a number runs into a word", "12abc", {tok(BYTE, U"12", at(1, 1, 0), 12, at(1, 3, 2)),
                                                 tok(STRING, U"abc", at(1, 3, 2), U"abc")}},
        {"no fraction after an exponent",
         "1e+20.0",
         {tok(REAL, U"1e+20", at(1, 1, 0), 1e20)},
         {"UnrecognizedToken", "Unrecognized token . at 1 offset 5", 1, 5, U'.'}},
        {"a number never starts with a dot", ".5", {}, {"UnrecognizedToken", "Unrecognized token . at 1 offset 0", 1, 0, U'.'}},
        {"a number never starts with a plus", "+1", {}, {"UnrecognizedToken", "Unrecognized token + at 1 offset 0", 1, 0, U'+'}},
        {"escapes decode; the text is the input",
         "\"a\\u0041\\n\" \"\\\"\\/\\\\\\b\\f\\n\\r\\t\" \"\"",
         {tok(STRING, U"\"a\\u0041\\n\"", at(1, 1, 0), U"aA\n", at(1, 11, 10)),
          tok(STRING, U"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", at(1, 13, 12), U"\"/\\\b\f\n\r\t", at(1, 30, 29)),
          tok(STRING, U"\"\"", at(1, 32, 31), U"", at(1, 33, 32))}},
        {"escaped surrogate pair stays two code points",
         "\"\\ud83d\\uDE00\"",
         {tok(STRING, U"\"\\ud83d\\uDE00\"", at(1, 1, 0), std::u32string{0xD83D, 0xDE00})}},
        {"\\u0000 and blanks around \\u digits",
         "\"\\u0000\\u 41 \"",
         {tok(STRING, U"\"\\u0000\\u 41 \"", at(1, 1, 0), std::u32string{0, U'A'})}},
        {"characters beyond the BMP count once",
         "\"\xF0\x9F\x98\x80\xC3\xA9\" x",
         {tok(STRING, U"\"\U0001F600\u00E9\"", at(1, 1, 0), U"\U0001F600\u00E9", at(1, 4, 3)),
          tok(STRING, U"x", at(1, 6, 5), U"x")}},
        {"UTF-16 text: a surrogate pair is one character, a lone high surrogate two with what follows",
         utf16le(u"\"\xD83D\xDE00\xD83Dx\" 7"),
         {tok(STRING, U"\"\U0001F600\xD83Dx\"", at(1, 1, 0), std::u32string{0x1F600, 0xD83D, U'x'}, at(1, 5, 4)),
          tok(BYTE, U"7", at(1, 7, 6), 7)},
         {},
         {},
         &TextEncoding::UTF16_LE},
        {"line feeds and control characters are copied into strings",
         "\"a\nb\x01\" 1",
         {tok(STRING, U"\"a\nb\x01\"", at(1, 1, 0), U"a\nb\x01", at(2, 3, 5)), tok(BYTE, U"1", at(2, 5, 7), 1)}},
        {"words",
         "TRUE true false null a.b_c1 _x",
         {tok(STRING, U"TRUE", at(1, 1, 0), U"TRUE", at(1, 5, 4)), tok(BOOLEAN, U"true", at(1, 6, 5), true),
          tok(BOOLEAN, U"false", at(1, 11, 10), false), tok("null", U"null", at(1, 17, 16), {}, at(1, 21, 20)),
          tok(STRING, U"a.b_c1", at(1, 22, 21), U"a.b_c1"), tok(STRING, U"_x", at(1, 29, 28), U"_x")}},
        {"unrecognized character on line 3",
         "\n\n" + std::string(39, ' ') + "#",
         {},
         {"UnrecognizedToken", "Unrecognized token # at 3 offset 41", 3, 41, U'#'}},
        {"unrecognized character after tokens",
         "[1, \xC3\xA9",
         {tok("'['", U"[", at(1, 1, 0)), tok(BYTE, U"1", at(1, 2, 1), 1), tok("','", U",", at(1, 3, 2))},
         {"UnrecognizedToken", "Unrecognized token \xC3\xA9 at 1 offset 4", 1, 4, 0xE9}},
        {"unterminated string", "\"abc", {}, {"UnterminatedString", "Unterminated string on line 1 offset 3", 1, 3}},
        {"unterminated after a backslash",
         "\n\"ab\\",
         {},
         {"UnterminatedString", "Unterminated string on line 2 offset 4", 2, 4}},
        {"unterminated inside \\u", "\"\\u12", {}, {"UnterminatedString", "Unterminated string on line 1 offset 4", 1, 4}},
        {"unknown escape",
         "\"\\x\"",
         {},
         {"UnknownEscapeCharacter", "Unknown escape character in string literal at 2 line 1", 1, 2, U'x'}},
        {"bad \\u digits", "\"\\u12G4\"", {}, {"NumberFormat", "Invalid number: 12G4"}},
        {"a lone minus", "[ -x", {tok("'['", U"[", at(1, 1, 0))}, {"InvalidNumber", "Number without digits on line 1 offset 2", 1, 2}},
        {"integer above the signed 64-bit range",
         "9223372036854775808",
         {},
         {"InvalidNumber", "Integer literal out of range 9223372036854775808 on line 1 offset 0", 1, 0}},
        {"integer below the signed 64-bit range",
         "1,\n -9223372036854775809",
         {tok(BYTE, U"1", at(1, 1, 0), 1), tok("','", U",", at(1, 2, 1))},
         {"InvalidNumber", "Integer literal out of range -9223372036854775809 on line 2 offset 4", 2, 4}},
        {"integer far out of range",
         "123456789012345678901234567890",
         {},
         {"InvalidNumber", "Integer literal out of range 123456789012345678901234567890 on line 1 offset 0", 1, 0}},
    };
    for (const Row& row : rows) {
        // A fatal failure in one row returns from checkRow only, so the remaining rows still run.
        checkRow(row);
    }
}

TEST(JSONScannerTest, TypeNamesAreTheProcessWideEntries)
{
    EXPECT_EQ(JSONScanner::NumericLiteralToken::typeName().toStdString(), "numeric literal");
    EXPECT_EQ(JSONScanner::IntegerLiteralToken::typeName().toStdString(), "integer literal");
    // Compares addresses, not text: an instance must return the very String object that the static
    // function gives.
    EXPECT_EQ(&JSONScanner::EOSToken::typeName(), &JSONScanner::EOSToken(Position{}).getTypeName());
}

// A stream that counts its reads and knows whether it was closed; the text
// must outlive it.
class CountingStream : public MemoryInputStream {
public:
    // Takes a reference and keeps only the address of its characters, so callers pass a named
    // string, not a temporary.
    explicit CountingStream(const std::string& text) : MemoryInputStream(text.data(), text.size()) {}
    std::size_t read(void* buffer, std::size_t count) override
    {
        ++reads;
        return MemoryInputStream::read(buffer, count);
    }
    // Records the call without passing it to the base class.
    void close() override { closed = true; }
    int reads = 0;
    bool closed = false;
};

// Scans to the comma under a mark, goes back to the bracket and steps forward again, comparing
// token identities and the read count.
TEST(JSONScannerTest, ResetReplaysMarkedTokensWithoutReadingTheStream)
{
    const std::string text = "[1, 2]";
    SmartPtr<CountingStream> stream = new CountingStream(text);
    SmartPtr<JSONScanner> scanner = new JSONScanner(stream.get());
    EXPECT_FALSE(scanner->isMarked());

    // Held so that the later pointer comparisons are between live objects and can't match a new
    // token at a reused address.
    SmartPtr<Token> open = scanner->getToken();
    scanner->mark();
    EXPECT_TRUE(scanner->isMarked());
    scanner->nextToken();
    SmartPtr<Token> one = scanner->getToken();
    scanner->nextToken();
    SmartPtr<Token> comma = scanner->getToken();
    // Ends the mark, yet the recording stays pending: the number and the comma are still to be
    // replayed.
    scanner->reset();
    EXPECT_FALSE(scanner->isMarked());
    EXPECT_EQ(scanner->getToken(), open.get());

    // Taken after the reset, so the reads of the first pass are not counted.
    const int readsBefore = stream->reads;
    scanner->nextToken();
    EXPECT_EQ(scanner->getToken(), one.get());
    scanner->nextToken();
    EXPECT_EQ(scanner->getToken(), comma.get());
    EXPECT_EQ(stream->reads, readsBefore);

    // Past the recording, tokens are read again.
    scanner->nextToken();
    EXPECT_EQ(scanner->getToken()->getText().toStdString(), "2");
    EXPECT_GT(stream->reads, readsBefore);
}

// Follows one recording through nested marks, a reset and two releases, once with tokens left to
// replay and once with none.
TEST(JSONScannerTest, MarksNestAndReleaseKeepsPendingReplay)
{
    Source source("a b c d e");
    SmartPtr<JSONScanner> scanner = new JSONScanner(source.stream.get());
    auto current = [&] { return scanner->getToken()->getText().toStdString(); };

    scanner->mark(); // at a
    scanner->nextToken();
    scanner->mark(); // at b
    scanner->nextToken();
    // Kept to show later that c is replayed as the same object and not scanned anew.
    SmartPtr<Token> c = scanner->getToken();
    // Must leave the outer mark and the recorded a, b and c alone, as the reset below still
    // depends on them.
    scanner->releaseMark(); // b's mark closes, still at c
    EXPECT_EQ(current(), "c");
    EXPECT_TRUE(scanner->isMarked());
    scanner->reset(); // back to a
    EXPECT_EQ(current(), "a");
    EXPECT_FALSE(scanner->isMarked());

    // A mark opened during replay, then released before the end of the
    // recording: the rest of the recording is still replayed.
    scanner->nextToken();
    scanner->mark(); // at b (replayed)
    // Closes the only open mark while c is still waiting; dropping the recording at this point
    // would lose c, since the stream is already past it.
    scanner->releaseMark();
    scanner->nextToken();
    EXPECT_EQ(scanner->getToken(), c.get());
    scanner->nextToken();
    // The recording ended with c, so d comes from the stream.
    EXPECT_EQ(current(), "d");

    // Released at the last recorded token: nothing left to replay.
    scanner->mark();
    scanner->nextToken();
    scanner->releaseMark();
    EXPECT_EQ(current(), "e");
    scanner->nextToken();
    EXPECT_EQ(scanner->getToken()->getTypeName().toStdString(), "end of stream");
}

// When a constructor throws, the destructor of the object does not run but those of its finished
// members do; the scanner's SmartPtr to the stream has to give its reference back that way.
TEST(JSONScannerTest, FirstTokenErrorLeavesFromTheConstructorAndReleasesTheStream)
{
    Source source("  #");
    // The Source holds the one reference; the same count after the throw shows that none leaked.
    EXPECT_EQ(source.stream->getRefCount(), 1);
    EXPECT_THROW(new JSONScanner(source.stream.get()), JSONScanner::UnrecognizedTokenException);
    EXPECT_EQ(source.stream->getRefCount(), 1);
}

TEST(JSONScannerTest, ErrorLeavesNoTokenAndThePositionOfTheFailure)
{
    Source source("1 \"ab");
    SmartPtr<JSONScanner> scanner = new JSONScanner(source.stream.get());
    EXPECT_THROW(scanner->nextToken(), JSONScanner::UnterminatedStringException);
    EXPECT_EQ(scanner->getToken(), nullptr);
    // The quote is at offset 2, a at 3 and b at 4; the position stays on b, the last character,
    // when the stream ends inside the string.
    EXPECT_EQ(scanner->getPosition(), at(1, 5, 4));
}

// Closes with the first token current and the rest unread, so closing does not depend on reaching
// the end.
TEST(JSONScannerTest, CloseClosesTheStream)
{
    const std::string text = "{}";
    SmartPtr<CountingStream> stream = new CountingStream(text);
    SmartPtr<JSONScanner> scanner = new JSONScanner(stream.get());
    scanner->close();
    EXPECT_TRUE(stream->closed);
}

TEST(JSONScannerTest, NestingDepthIsBounded)
{
    // Steps to the end-of-stream token or lets the exception out. The Source is local and declared
    // first, so it outlives the scanner on both paths.
    auto scanAll = [](const std::string& text, int32_t maxDepth) {
        Source source(text);
        SmartPtr<JSONScanner> scanner = new JSONScanner(source.stream.get(), maxDepth);
        while (!dynamic_cast<JSONScanner::EOSToken*>(scanner->getToken())) {
            scanner->nextToken();
        }
    };
    // The default allows 512 open brackets and braces, not 513.
    EXPECT_NO_THROW(scanAll(std::string(256, '[') + std::string(256, '{'), JSONScanner::DEFAULT_MAX_NESTING_DEPTH));
    try {
        scanAll(std::string(512, '[') + "\n {", JSONScanner::DEFAULT_MAX_NESTING_DEPTH);
        // Reached only if nothing was thrown; without it the test would pass when the limit is not
        // enforced.
        ADD_FAILURE() << "no exception";
    } catch (const JSONScanner::NestingTooDeepException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Nesting deeper than 512 levels on line 2 offset 514");
        EXPECT_EQ(e.getLine(), 2);
        EXPECT_EQ(e.getOffset(), 514);
        EXPECT_EQ(e.getMaxNestingDepth(), 512);
    }

    // Closing brackets give depth back; surplus closers do not bank any.
    EXPECT_NO_THROW(scanAll("[{}][{}] {[]}", 2));
    // The four closers must leave the depth at 0, so the third bracket is level 3 and throws. If
    // they counted below zero, the depth would go from -4 to -1 and the text would pass.
    EXPECT_THROW(scanAll("]]}} [[[", 2), JSONScanner::NestingTooDeepException);
    // Balanced text still fails, because the inner bracket would be the third one open at once.
    EXPECT_THROW(scanAll("[{[]}]", 2), JSONScanner::NestingTooDeepException);
}

// Clones are held through the base class and cast back, which shows that clone() keeps the dynamic
// type along with the fields.
TEST(JSONScannerTest, ExceptionsCloneWithTheirFields)
{
    // The constructors take the offset before the line, while the messages name the line first:
    // 41, 3 reads "at 3 offset 41".
    const JSONScanner::UnrecognizedTokenException unrecognized(U'#', 41, 3);
    SmartPtr<base::core::Exception> copy = unrecognized.clone();
    auto* u = dynamic_cast<JSONScanner::UnrecognizedTokenException*>(copy.get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getMessage().toStdString(), "Unrecognized token # at 3 offset 41");
    EXPECT_EQ(u->getCharacter(), U'#');
    EXPECT_EQ(u->getOffset(), 41);
    EXPECT_EQ(u->getLine(), 3);

    const JSONScanner::UnknownEscapeCharacterException escape(U'q', 7, 2);
    // Assigning releases the previous clone, so `u` must not be used from here on; the same holds
    // for `e` after the next assignment.
    copy = escape.clone();
    auto* e = dynamic_cast<JSONScanner::UnknownEscapeCharacterException*>(copy.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCharacter(), U'q');
    EXPECT_EQ(e->getOffset(), 7);

    // The text selects the message: a lone minus gives "Number without digits", where the
    // out-of-range rows of the table get the other wording.
    const JSONScanner::InvalidNumberException number(String("-"), 5, 1);
    copy = number.clone();
    auto* n = dynamic_cast<JSONScanner::InvalidNumberException*>(copy.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getText().toStdString(), "-");
    EXPECT_EQ(n->getMessage().toStdString(), "Number without digits on line 1 offset 5");

    const JSONScanner::UnterminatedStringException unterminated(9, 4);
    copy = unterminated.clone();
    // A handler for JSONException has to catch scanner errors too, so the clone must still be one.
    EXPECT_NE(dynamic_cast<JSONException*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getMessage().toStdString(), "Unterminated string on line 4 offset 9");
}

} // namespace
} // namespace base::json_scanner
