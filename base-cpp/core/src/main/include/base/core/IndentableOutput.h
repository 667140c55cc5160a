#pragma once

// IndentableOutput: a text writer that lays out indented text for pretty-printers.
//
// Aims: the caller only says where lines break and how deep the next line is;
// the writer itself puts the indentation (tabs and spaces, as the settings
// allow) in front of the first visible character of each line, and it knows at
// every moment the line, the column and the last visible character, so layout
// steps such as "a space only where one is needed" or "at least two line
// breaks" need no bookkeeping by the caller.
// Invariants: every character, indentation included, reaches the stream through
// its print of one code point (so the stream's text encoding applies) and adds
// one to charCount; a visible character is anything but space, tab and line
// feed; newlineCount counts the line feeds since the last visible character.
// Life cycle: construct over a stream and settings -> write / layout steps ->
// flush or close (closing closes the stream).
//
// One thread uses a writer at a time.

#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

// How a writer indents; a plain record the writer only points to, kept alive by
// its creator. tabSize and indentWidth are positive.
struct IndentationSettings {
    // Distance between tab stops, in columns.
    int32_t tabSize = 4;
    // Columns added or removed by one indentation step.
    int32_t indentWidth = 4;
    // Whether indentation and column moves may use tab characters.
    bool useTabs = true;

    // The one record every JSON writer shares: tab width 4, indent width 4,
    // indentation by tabs. Lives to process exit.
    static const IndentationSettings& json() noexcept;
};

class IndentableOutput : public Object {
public:
    // Holds a reference to `stream`; `settings` is not owned and must outlive the
    // writer. Starts at line 1, column 1, indent 1, charCount 1, as if a line
    // had just begun (newlineCount 1).
    IndentableOutput(OutputStream* stream, const IndentationSettings* settings);
    ~IndentableOutput() override;

    // Closes the stream; its exceptions pass on.
    virtual void close();
    // Flushes the stream; its exceptions pass on.
    virtual void flush();
    // Later indentation and column moves use `settings` (not owned).
    virtual void setSettings(const IndentationSettings* settings);

    // 1 plus the number of characters written, indentation included.
    virtual int32_t getCharCount() const;
    // The current line, from 1.
    virtual int32_t getLine() const;
    // The column of the next character, from 1.
    virtual int32_t getColumn() const;
    // The column at which the first visible character of a line starts.
    virtual int32_t getIndent() const;
    // Sets the indent column (1 is no indentation).
    virtual void setIndent(int32_t column);
    // Deepens the indent by indentWidth.
    virtual void indent();
    // Takes indentWidth off the indent, never below column 1.
    virtual void unindent();
    // The column after a tab written at `column`.
    virtual int32_t nextTabStop(int32_t column) const;

    // charCount, line, column and code point of the last visible character
    // (all 0 before the first one).
    virtual int32_t getLastCharCount() const;
    virtual int32_t getLastLine() const;
    virtual int32_t getLastColumn() const;
    virtual uint32_t getLastChar() const;

    // Writes one code point with its bookkeeping; a visible character at a
    // column below the indent is preceded by the indentation. Stream
    // exceptions pass on.
    virtual void write(char32_t c);
    // Hands the code point to the stream untouched by any bookkeeping.
    virtual void writeRaw(char32_t c);
    // write() of every code point.
    virtual void write(const String& text);
    // write() of every code point, then newline().
    virtual void writeLine(const String& text);
    // One space.
    virtual void space();
    // A space only right after a visible character; nothing at the very start
    // or after a space, tab, line feed or indentation.
    virtual void spaceIfNeeded();
    // One line feed.
    virtual void newline();
    // `count` line feeds.
    virtual void newlines(int32_t count);
    // Line feeds until at least `count` stand since the last visible character.
    virtual void ensureNewlines(int32_t count);
    // A line feed unless one stands since the last visible character.
    virtual void ensureNewline();
    // When the column is below `column`: tabs (if allowed) while the next tab
    // stop is not beyond it, then spaces up to it.
    virtual void moveToColumn(int32_t column);

private:
    void put(char32_t c);

    SmartPtr<OutputStream> mStream;
    const IndentationSettings* mSettings;
    int32_t mCharCount = 1;
    int32_t mColumn = 1;
    int32_t mLine = 1;
    int32_t mIndent = 1;
    int32_t mNewlineCount = 1;
    int32_t mLastCharCount = 0;
    int32_t mLastLine = 0;
    int32_t mLastColumn = 0;
    uint32_t mLastChar = 0;
};

} // namespace base::core
