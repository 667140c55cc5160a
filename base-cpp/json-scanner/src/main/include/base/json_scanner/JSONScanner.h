#pragma once

// JSONScanner: the lexical layer under the JSON object input.
//
// Aims: JSON text from a stream becomes a sequence of immutable, counted tokens,
// each with the position (line, column, character offset) where it starts and,
// for tokens longer than one character, where it ends, so every error can name
// its place. Numbers become the narrowest integer token that holds their value
// (the integer classes form a chain, so a byte token is also an int16, int32 and
// int64 token) or a real token. Beyond standard JSON, a bare word other than
// null, true and false is a string token.
// Invariants: exactly one current token after every successful step; the
// current character is 0 from the end of the stream on, and every later step
// yields a fresh end-of-stream token at the final position. Nesting of braces
// and brackets is bounded (maxNestingDepth), so hostile text cannot drive the
// recursive reader above into exhausting its stack.
// Lookahead: mark() starts recording the tokens that follow; reset() goes back
// to the marked token and later nextToken() calls replay the recording without
// touching the stream; releaseMark() keeps the current place. Marks nest.
// Life cycle: construct over a stream (the first token is read at once) ->
// getToken / nextToken / mark / reset / releaseMark -> close or release.
// After any exception the scanner has no current token and is not used again.
//
// A scanner and its tokens are used by one thread at a time.

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "base/json_scanner/JSONException.h"

#include <cstdint>
#include <vector>

namespace base::core {
class StringBuilder;
}

namespace base::json_scanner {

class JSONScanner : public base::core::Object {
public:
    using String = base::core::String;

    // A place in the text.
    struct Position {
        // From 1; raised by one after each line feed.
        int32_t line = 1;
        // From 1; back to 1 after a line feed, to the next tab stop after a tab.
        int32_t column = 1;
        // Characters (code points) consumed before this one, from 0.
        int32_t offset = 0;

        bool operator==(const Position& other) const = default;
    };

    static constexpr int32_t TAB_WIDTH = 4;
    // Braces and brackets open at once. Object trees of the system nest a few
    // dozen levels; each level costs the reader above a few stack frames.
    static constexpr int32_t DEFAULT_MAX_NESTING_DEPTH = 512;

    // ---- Tokens -------------------------------------------------------------

    class Token : public base::core::Object {
    public:
        explicit Token(const Position& start) : mStart(start) {}

        // Where the token starts.
        const Position& getStartPosition() const noexcept { return mStart; }
        // Where it ends: the start for one-character tokens; for the others see
        // MultiCharToken.
        virtual Position getEndPosition() const = 0;
        // The token's text (see each class).
        virtual String getText() const = 0;
        // The class's process-wide name, as used in messages.
        virtual const String& getTypeName() const = 0;
        // The text.
        String toString() const override { return getText(); }

    private:
        Position mStart;
    };

    class SingleCharToken : public Token {
    public:
        using Token::Token;
        Position getEndPosition() const override { return getStartPosition(); }
    };

    class MultiCharToken : public Token {
    public:
        MultiCharToken(const Position& start, const Position& end) : Token(start), mEnd(end) {}
        // A string ends at its closing quote; a number or a word at the first
        // character after it (or its last character when the stream ends there).
        Position getEndPosition() const override { return mEnd; }

    private:
        Position mEnd;
    };

    class LiteralToken : public MultiCharToken {
    public:
        using MultiCharToken::MultiCharToken;
    };

    class NumericLiteralToken : public LiteralToken {
    public:
        NumericLiteralToken(const Position& start, const Position& end, const String& text)
            : LiteralToken(start, end), mText(text)
        {
        }
        // "numeric literal": the kind a reader names when any number will do.
        static const String& typeName();

        String getText() const override { return mText; }
        virtual float getFloatValue() const = 0;
        virtual double getDoubleValue() const = 0;

    private:
        String mText;
    };

    class IntegerLiteralToken : public NumericLiteralToken {
    public:
        using NumericLiteralToken::NumericLiteralToken;
        // "integer literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
    };

    // Every integer token holds its value as signed 64-bit; its text is the
    // value in decimal ("%lld"), not the characters read.
    class Int64LiteralToken : public IntegerLiteralToken {
    public:
        Int64LiteralToken(const Position& start, const Position& end, const String& text, int64_t value)
            : IntegerLiteralToken(start, end, text), mValue(value)
        {
        }
        // "int64 literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }

        float getFloatValue() const override { return static_cast<float>(mValue); }
        double getDoubleValue() const override { return static_cast<double>(mValue); }
        virtual int64_t getInt64Value() const { return mValue; }

    private:
        int64_t mValue;
    };

    // -2147483648..2147483647
    class Int32LiteralToken : public Int64LiteralToken {
    public:
        using Int64LiteralToken::Int64LiteralToken;
        // "int32 literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        // The low 32 bits.
        virtual int32_t getInt32Value() const { return static_cast<int32_t>(getInt64Value()); }
    };

    // -32768..32767
    class Int16LiteralToken : public Int32LiteralToken {
    public:
        using Int32LiteralToken::Int32LiteralToken;
        // "int16 literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        // The low 16 bits.
        virtual int16_t getInt16Value() const { return static_cast<int16_t>(getInt64Value()); }
    };

    // -128..127
    class ByteLiteralToken : public Int16LiteralToken {
    public:
        using Int16LiteralToken::Int16LiteralToken;
        // "byte literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        // The low 8 bits.
        virtual int8_t getByteValue() const { return static_cast<int8_t>(getInt64Value()); }
    };

    // Its text is the characters read.
    class RealLiteralToken : public NumericLiteralToken {
    public:
        RealLiteralToken(const Position& start, const Position& end, const String& text, double value)
            : NumericLiteralToken(start, end, text), mValue(value)
        {
        }
        // "real literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }

        float getFloatValue() const override { return static_cast<float>(mValue); }
        double getDoubleValue() const override { return mValue; }

    private:
        double mValue;
    };

    // A quoted string (text: the characters read, quotes and escapes included;
    // value: the decoded string) or a bare word (text and value: the word).
    class StringLiteralToken : public LiteralToken {
    public:
        StringLiteralToken(const Position& start, const Position& end, const String& value, const String& text)
            : LiteralToken(start, end), mValue(value), mText(text)
        {
        }
        // "string literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }

        String getText() const override { return mText; }
        virtual String getValue() const { return mValue; }

    private:
        String mValue;
        String mText;
    };

    class BooleanLiteralToken : public LiteralToken {
    public:
        BooleanLiteralToken(const Position& start, const Position& end, bool value)
            : LiteralToken(start, end), value(value)
        {
        }
        // "boolean literal"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        // "true" or "false"
        String getText() const override;

        const bool value;
    };

    class NullToken : public LiteralToken {
    public:
        using LiteralToken::LiteralToken;
        // "null"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class OpenBraceToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "'{'"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class CloseBraceToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "'}'"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class OpenSquareBracketToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "'['"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class CloseSquareBracketToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "']'"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class ColonToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "':'"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    class CommaToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "','"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    // The end of the stream; its text is empty.
    class EOSToken : public SingleCharToken {
    public:
        using SingleCharToken::SingleCharToken;
        // "end of stream"
        static const String& typeName();
        const String& getTypeName() const override { return typeName(); }
        String getText() const override;
    };

    // ---- Exceptions ---------------------------------------------------------

    // A scanning error with the place it names; never thrown by itself.
    class Exception : public JSONException {
    public:
        Exception(const String& message, int32_t offset, int32_t line)
            : JSONException(message), mOffset(offset), mLine(line)
        {
        }
        Exception(const Exception& other) = default;

        virtual int32_t getOffset() const { return mOffset; }
        virtual int32_t getLine() const { return mLine; }

    private:
        int32_t mOffset;
        int32_t mLine;
    };

    // "Unrecognized token <c> at <line> offset <offset>": a character outside a
    // string that starts no token.
    class UnrecognizedTokenException : public Exception {
    public:
        UnrecognizedTokenException(char32_t character, int32_t offset, int32_t line);
        UnrecognizedTokenException(const UnrecognizedTokenException& other) = default;
        BASE_CORE_EXCEPTION_CLONE(UnrecognizedTokenException)
        virtual char32_t getCharacter() const { return mCharacter; }

    private:
        char32_t mCharacter;
    };

    // "Unterminated string on line <line> offset <offset>": the stream ended
    // inside a string (the place of the end).
    class UnterminatedStringException : public Exception {
    public:
        UnterminatedStringException(int32_t offset, int32_t line);
        UnterminatedStringException(const UnterminatedStringException& other) = default;
        BASE_CORE_EXCEPTION_CLONE(UnterminatedStringException)
    };

    // "Unknown escape character in string literal at <offset> line <line>".
    class UnknownEscapeCharacterException : public Exception {
    public:
        UnknownEscapeCharacterException(char32_t character, int32_t offset, int32_t line);
        UnknownEscapeCharacterException(const UnknownEscapeCharacterException& other) = default;
        BASE_CORE_EXCEPTION_CLONE(UnknownEscapeCharacterException)
        virtual char32_t getCharacter() const { return mCharacter; }

    private:
        char32_t mCharacter;
    };

    // An integer without digits (a lone '-') or outside the signed 64-bit range,
    // at the place where the number starts: "Number without digits on line
    // <line> offset <offset>" or "Integer literal out of range <text> on line
    // <line> offset <offset>". Its characters stay consumed.
    class InvalidNumberException : public Exception {
    public:
        InvalidNumberException(const String& text, int32_t offset, int32_t line);
        InvalidNumberException(const InvalidNumberException& other) = default;
        BASE_CORE_EXCEPTION_CLONE(InvalidNumberException)
        // The characters of the number as read.
        virtual String getText() const { return mText; }

    private:
        String mText;
    };

    // "Nesting deeper than <max> levels on line <line> offset <offset>": one
    // more '{' or '[' than the scanner allows open at once, at its place. The
    // bracket is not consumed.
    class NestingTooDeepException : public Exception {
    public:
        NestingTooDeepException(int32_t maxNestingDepth, int32_t offset, int32_t line);
        NestingTooDeepException(const NestingTooDeepException& other) = default;
        BASE_CORE_EXCEPTION_CLONE(NestingTooDeepException)
        virtual int32_t getMaxNestingDepth() const { return mMaxNestingDepth; }

    private:
        int32_t mMaxNestingDepth;
    };

    // ---- The scanner --------------------------------------------------------

    // Holds a reference to `source` and reads the first token, so a new scanner
    // always has a current token. Throws what nextToken() throws; the stream's
    // exceptions other than EOSException pass on. maxNestingDepth is positive.
    explicit JSONScanner(base::core::InputStream* source, int32_t maxNestingDepth = DEFAULT_MAX_NESTING_DEPTH);
    ~JSONScanner() override;

    // Closes the source stream.
    virtual void close();
    // The current token (borrowed); null only after an exception.
    virtual Token* getToken() const;
    // Moves to the next token: replayed when a recording is pending, else read.
    // Throws the exceptions above, NumberFormatException for bad \u digits, and
    // the stream's exceptions other than EOSException.
    virtual void nextToken();
    // True while at least one mark is open.
    virtual bool isMarked() const;
    // Opens a mark at the current token; the tokens from here on are recorded.
    virtual void mark();
    // Closes the most recent mark and makes its token current again.
    virtual void reset();
    // Closes the most recent mark without moving.
    virtual void releaseMark();

    // The place of the current character (where the next token scan starts
    // looking).
    Position getPosition() const noexcept { return {mLine, mColumn, mOffset}; }

private:
    char32_t readCodePoint(bool& ended);
    void nextChar();
    void advancePosition(char32_t consumed);
    base::core::SmartPtr<Token> scanToken();
    base::core::SmartPtr<Token> readString();
    base::core::SmartPtr<Token> readNumber();
    bool readExponent(base::core::StringBuilder& text);
    base::core::SmartPtr<Token> readWord();
    base::core::SmartPtr<Token> readSymbol();

    base::core::SmartPtr<base::core::InputStream> mSource;
    base::core::DecodedChar mPending;
    uint32_t mPendingIndex = 0;
    char32_t mChar = 0;
    base::core::SmartPtr<Token> mToken;
    int32_t mOffset = 0;
    int32_t mLine = 1;
    int32_t mColumn = 1;
    std::vector<base::core::SmartPtr<Token>> mRecorded;
    std::vector<uint32_t> mMarks;
    uint32_t mRecordIndex = 0;
    int32_t mTabWidth = TAB_WIDTH;
    int32_t mDepth = 0;
    int32_t mMaxNestingDepth;
};

} // namespace base::json_scanner
