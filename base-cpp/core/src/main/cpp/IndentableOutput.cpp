#include "base/core/IndentableOutput.h"

namespace base::core {

const IndentationSettings& IndentationSettings::json() noexcept
{
    static const IndentationSettings settings{4, 4, true};
    return settings;
}

IndentableOutput::IndentableOutput(OutputStream* stream, const IndentationSettings* settings)
    : mStream(stream), mSettings(settings)
{
}

IndentableOutput::~IndentableOutput() = default;

void IndentableOutput::close()
{
    mStream->close();
}

void IndentableOutput::flush()
{
    mStream->flush();
}

void IndentableOutput::setSettings(const IndentationSettings* settings)
{
    mSettings = settings;
}

int32_t IndentableOutput::getCharCount() const
{
    return mCharCount;
}

int32_t IndentableOutput::getLine() const
{
    return mLine;
}

int32_t IndentableOutput::getColumn() const
{
    return mColumn;
}

int32_t IndentableOutput::getIndent() const
{
    return mIndent;
}

void IndentableOutput::setIndent(int32_t column)
{
    mIndent = column;
}

void IndentableOutput::indent()
{
    mIndent += mSettings->indentWidth;
}

void IndentableOutput::unindent()
{
    if (mIndent > mSettings->indentWidth) {
        mIndent -= mSettings->indentWidth;
    } else {
        mIndent = 1;
    }
}

int32_t IndentableOutput::nextTabStop(int32_t column) const
{
    const int32_t tabSize = mSettings->tabSize;
    return column + tabSize - (column - 1) % tabSize;
}

int32_t IndentableOutput::getLastCharCount() const
{
    return mLastCharCount;
}

int32_t IndentableOutput::getLastLine() const
{
    return mLastLine;
}

int32_t IndentableOutput::getLastColumn() const
{
    return mLastColumn;
}

uint32_t IndentableOutput::getLastChar() const
{
    return mLastChar;
}

void IndentableOutput::put(char32_t c)
{
    mStream->print(c);
}

void IndentableOutput::write(char32_t c)
{
    switch (c) {
    case U'\t':
        put(c);
        mColumn = nextTabStop(mColumn);
        break;
    case U' ':
        put(c);
        ++mColumn;
        break;
    case U'\n':
        put(c);
        mColumn = 1;
        ++mLine;
        ++mNewlineCount;
        break;
    default:
        if (mColumn < mIndent) {
            if (mSettings->useTabs) {
                while (nextTabStop(mColumn) <= mIndent) {
                    put(U'\t');
                    mColumn = nextTabStop(mColumn);
                    ++mCharCount;
                }
            }
            while (mColumn < mIndent) {
                put(U' ');
                ++mColumn;
                ++mCharCount;
            }
        }
        put(c);
        mLastCharCount = mCharCount;
        mLastLine = mLine;
        mLastColumn = mColumn;
        mLastChar = static_cast<uint32_t>(c);
        ++mColumn;
        mNewlineCount = 0;
        break;
    }
    ++mCharCount;
}

void IndentableOutput::writeRaw(char32_t c)
{
    mStream->print(c);
}

void IndentableOutput::write(const String& text)
{
    for (int i = 0, n = text.length(); i < n; ++i) {
        write(text.charAt(i));
    }
}

void IndentableOutput::writeLine(const String& text)
{
    write(text);
    newline();
}

void IndentableOutput::space()
{
    put(U' ');
    ++mColumn;
    ++mCharCount;
}

void IndentableOutput::spaceIfNeeded()
{
    // lastCharCount is 0 until the first visible character, so the very start
    // (charCount 1) never asks for a space.
    if (mLastCharCount > 0 && mCharCount == mLastCharCount + 1) {
        space();
    }
}

void IndentableOutput::newline()
{
    put(U'\n');
    mColumn = 1;
    ++mLine;
    ++mNewlineCount;
    ++mCharCount;
}

void IndentableOutput::newlines(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        newline();
    }
}

void IndentableOutput::ensureNewlines(int32_t count)
{
    while (mNewlineCount < count) {
        newline();
    }
}

void IndentableOutput::ensureNewline()
{
    if (mNewlineCount == 0) {
        newline();
    }
}

void IndentableOutput::moveToColumn(int32_t column)
{
    if (mColumn >= column) {
        return;
    }
    if (mSettings->useTabs) {
        while (nextTabStop(mColumn) <= column) {
            put(U'\t');
            mColumn = nextTabStop(mColumn);
            ++mCharCount;
        }
    }
    while (mColumn < column) {
        put(U' ');
        ++mColumn;
        ++mCharCount;
    }
}

} // namespace base::core
