#include "base/core/IndentableOutput.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace base::core {
namespace {

// A writer over a UTF-8 byte vector; text() is what reached the stream so far.
class IndentableOutputTest : public ::testing::Test {
protected:
    void use(const IndentationSettings& settings)
    {
        mSettings = settings;
        out->setSettings(&mSettings);
    }
    std::string text() const { return std::string(mBytes.begin(), mBytes.end()); }
    void clear() { mBytes.clear(); }

    std::vector<std::uint8_t> mBytes;
    IndentationSettings mSettings = IndentationSettings::json();
    SmartPtr<IndentableOutput> out = new IndentableOutput(new VectorOutputStream(&mBytes), &mSettings);
};

TEST_F(IndentableOutputTest, NewWriterStartsAtLineOneColumnOne)
{
    EXPECT_EQ(out->getCharCount(), 1);
    EXPECT_EQ(out->getLine(), 1);
    EXPECT_EQ(out->getColumn(), 1);
    EXPECT_EQ(out->getIndent(), 1);
    EXPECT_EQ(out->getLastCharCount(), 0);
    EXPECT_EQ(out->getLastLine(), 0);
    EXPECT_EQ(out->getLastColumn(), 0);
    EXPECT_EQ(out->getLastChar(), 0u);
}

TEST_F(IndentableOutputTest, IndentsFirstVisibleCharacterOfALine)
{
    struct Row {
        int32_t indent;
        bool useTabs;
        const char* expected;
    };
    const Row rows[] = {
        {1, true, "x"},
        {5, true, "\tx"},
        {9, true, "\t\tx"},
        {7, true, "\t  x"},
        {5, false, "    x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.indent);
        clear();
        use({4, 4, row.useTabs});
        out->newline();
        out->setIndent(row.indent);
        const int32_t before = out->getCharCount();
        out->write(U'x');
        EXPECT_EQ(text(), std::string("\n") + row.expected);
        EXPECT_EQ(out->getColumn(), row.indent + 1);
        EXPECT_EQ(out->getLastColumn(), row.indent);
        EXPECT_EQ(out->getLastChar(), uint32_t(U'x'));
        // The indentation characters count too, the visible one last.
        EXPECT_EQ(out->getCharCount(), before + int32_t(std::string(row.expected).size()));
        EXPECT_EQ(out->getLastCharCount(), out->getCharCount() - 1);
    }
}

TEST_F(IndentableOutputTest, IndentationOnlyBeforeVisibleCharacters)
{
    out->setIndent(5);
    out->write(String(" \ty"));
    // Space and tab are written where they stand; the tab already reached the
    // indent, so y needs no indentation of its own.
    EXPECT_EQ(text(), " \ty");
    EXPECT_EQ(out->getLastColumn(), 5);

    // Past the indent nothing more is added on the same line.
    out->write(U'z');
    EXPECT_EQ(text(), " \tyz");
}

TEST_F(IndentableOutputTest, TracksLinesColumnsAndTabStops)
{
    out->writeLine(String("ab"));
    EXPECT_EQ(out->getLine(), 2);
    EXPECT_EQ(out->getColumn(), 1);
    out->write(String("abc\t"));
    EXPECT_EQ(out->getColumn(), 5);
    out->write(U'\t');
    EXPECT_EQ(out->getColumn(), 9);
    EXPECT_EQ(out->getLastLine(), 2);
    EXPECT_EQ(out->getLastColumn(), 3);
    EXPECT_EQ(out->getLastChar(), uint32_t(U'c'));
    EXPECT_EQ(out->getCharCount(), 1 + 3 + 5);

    const std::pair<int32_t, int32_t> stops[] = {{1, 5}, {2, 5}, {4, 5}, {5, 9}, {8, 9}, {9, 13}};
    for (auto [column, next] : stops) {
        EXPECT_EQ(out->nextTabStop(column), next) << column;
    }
}

TEST_F(IndentableOutputTest, SpaceOnlyAfterAVisibleCharacter)
{
    out->spaceIfNeeded();
    EXPECT_EQ(text(), "");
    out->write(U'x');
    out->spaceIfNeeded();
    out->spaceIfNeeded();
    EXPECT_EQ(text(), "x ");
    out->write(U'\t');
    out->spaceIfNeeded();
    out->newline();
    out->spaceIfNeeded();
    EXPECT_EQ(text(), "x \t\n");

    // Indentation alone is no visible character either.
    out->setIndent(5);
    out->write(U'y');
    out->space();
    EXPECT_EQ(out->getColumn(), 7);
    out->spaceIfNeeded();
    EXPECT_EQ(text(), "x \t\n\ty ");
}

TEST_F(IndentableOutputTest, EnsuresLineFeedsSinceTheLastVisibleCharacter)
{
    // A new writer counts as standing at the start of a line.
    out->ensureNewline();
    EXPECT_EQ(text(), "");
    out->ensureNewlines(2);
    EXPECT_EQ(text(), "\n");

    clear();
    out->write(U'x');
    out->ensureNewlines(2);
    EXPECT_EQ(text(), "x\n\n");
    out->ensureNewlines(2);
    out->ensureNewline();
    EXPECT_EQ(text(), "x\n\n");

    // Spaces and tabs do not end the count; a visible character does.
    out->write(String(" \t"));
    out->ensureNewline();
    out->write(U'y');
    out->ensureNewline();
    out->newlines(2);
    EXPECT_EQ(text(), "x\n\n \ty\n\n\n");
    EXPECT_EQ(out->getLine(), 7);
}

TEST_F(IndentableOutputTest, IndentAndUnindentByTheIndentWidth)
{
    out->indent();
    EXPECT_EQ(out->getIndent(), 5);
    out->indent();
    EXPECT_EQ(out->getIndent(), 9);
    out->unindent();
    EXPECT_EQ(out->getIndent(), 5);
    out->unindent();
    EXPECT_EQ(out->getIndent(), 1);
    out->unindent();
    EXPECT_EQ(out->getIndent(), 1);
    out->setIndent(4);
    out->unindent();
    EXPECT_EQ(out->getIndent(), 1);
}

TEST_F(IndentableOutputTest, MovesToAColumnWithTabsThenSpaces)
{
    struct Row {
        int32_t from;
        int32_t to;
        bool useTabs;
        const char* expected;
    };
    const Row rows[] = {
        {2, 10, true, "\t\t "},
        {2, 9, true, "\t\t"},
        {2, 4, true, "  "},
        {2, 10, false, "        "},
        {6, 6, true, ""},
        {8, 3, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        use({4, 4, row.useTabs});
        out->newline();
        for (int32_t c = 1; c < row.from; ++c) {
            out->write(U'.');
        }
        clear();
        const int32_t before = out->getCharCount();
        out->moveToColumn(row.to);
        EXPECT_EQ(text(), row.expected);
        EXPECT_EQ(out->getColumn(), std::max(row.from, row.to));
        EXPECT_EQ(out->getCharCount(), before + int32_t(std::string(row.expected).size()));
    }
}

TEST_F(IndentableOutputTest, CharactersReachTheStreamInItsEncoding)
{
    out->write(String("\xC3\xA9\xE4\xB8\xAD")); // U+00E9, U+4E2D
    EXPECT_EQ(text(), "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(out->getCharCount(), 3);
    EXPECT_EQ(out->getColumn(), 3);
    EXPECT_EQ(out->getLastChar(), 0x4E2Du);

    // writeRaw leaves every counter alone.
    out->writeRaw(U'\n');
    EXPECT_EQ(text(), "\xC3\xA9\xE4\xB8\xAD\n");
    EXPECT_EQ(out->getLine(), 1);
    EXPECT_EQ(out->getCharCount(), 3);
}

// The layout a JSON writer makes of an object without properties holding one
// nested empty list: the steps a pretty-printer takes, and the text they give.
TEST_F(IndentableOutputTest, PrettyPrinterLayoutGoldenText)
{
    out->ensureNewline();
    out->write(U'{');
    out->newline();
    out->indent();
    out->write(String("class : \"m.c(3)\","));
    out->newline();
    out->write(String("data :"));
    out->newline();
    out->write(U'{');
    out->newline();
    out->indent();
    out->write(String("\"items\" : "));
    out->ensureNewline();
    out->write(U'[');
    out->newline();
    out->indent();
    out->unindent();
    out->ensureNewline();
    out->write(U']');
    out->unindent();
    out->ensureNewline();
    out->write(U'}');
    out->newline();
    out->unindent();
    out->write(U'}');
    EXPECT_EQ(text(),
              "{\n"
              "\tclass : \"m.c(3)\",\n"
              "\tdata :\n"
              "\t{\n"
              "\t\t\"items\" : \n"
              "\t\t[\n"
              "\t\t]\n"
              "\t}\n"
              "}");
    EXPECT_EQ(out->getLine(), 9);
    EXPECT_EQ(out->getColumn(), 2);
}

} // namespace
} // namespace base::core
