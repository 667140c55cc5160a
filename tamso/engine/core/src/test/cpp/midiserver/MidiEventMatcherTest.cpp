/*
 * Checks how an expression over a MIDI message is read from its byte form and evaluated. `wire`
 * turns codes and literals into bytes, `read` builds the tree from them, and `evaluate` joins both
 * and runs the tree on one message. The tests cover the layout, the arithmetic at its limits and
 * three kinds of bad input: a tree cut short and one nested too deeply throw, while an unknown
 * code ends the process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "midiserver/MidiEventMatcher.h"
#include "support/FatalStop.h"

namespace {

using base::core::SmartPtr;

// A tree in the wire form: int32 codes and literal values, little-endian.
std::vector<uint8_t> wire(std::initializer_list<int32_t> words)
{
    std::vector<uint8_t> bytes;
    for (int32_t word : words) {
        // The lowest byte goes first: 0xB0 becomes B0 00 00 00, and -8 becomes F8 FF FF FF.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(uint32_t(word) >> (8 * i)));
        }
    }
    return bytes;
}

SmartPtr<MidiEventExpression> read(const std::vector<uint8_t>& bytes)
{
    base::core::VectorInputStream in(&bytes, nullptr, base::core::LittleEndian);
    return SmartPtr<MidiEventExpression>(readMidiEventExpression(in));
}

int32_t evaluate(std::initializer_list<int32_t> tree, uint32_t message = 0)
{
    return read(wire(tree))->evaluate({0, message});
}

// The position in this list is the number on the wire, from `And` = 0 to `Channel` = 26, so an
// entry put in between would shift the codes after it. `Lit` is followed by one more word, its
// value.
enum Code : int32_t {
    And = 0, Or, Not, Eq, Ne, Lt, Le, Gt, Ge, BitAnd, BitOr, BitXor, Plus, Minus, Mul, Div, Rem, Shl, Shr,
    One, Zero, Lit, Event, Status, Data1, Data2, Channel
};

TEST(MidiEventMatcher, ReadsLittleEndianPrefixTreeAndComparesTheStatus)
{
    // Spelled out by hand, so the layout is checked without `wire` or `Code`: `Eq` (3), then its
    // operands `Status` (23) and `Lit` (21) with 0xB0. The status keeps its channel bits, so 0xB1
    // is not equal.
    const std::vector<uint8_t> bytes{0x03, 0, 0, 0, 0x17, 0, 0, 0, 0x15, 0, 0, 0, 0xB0, 0, 0, 0};
    SmartPtr<MidiEventExpression> equals = read(bytes);
    EXPECT_EQ(equals->evaluate({0, 0xB0}), 1);
    EXPECT_EQ(equals->evaluate({0, 0xB1}), 0);
}

TEST(MidiEventMatcher, EvaluatesEveryOperatorAndVariable)
{
    struct Row {
        std::initializer_list<int32_t> tree;
        uint32_t message;
        int32_t expected;
    };
    // Messages carry the status in the low byte: 0x643C90 is 90 3C 64, and `Event` turns it round
    // to 0x903C64. A system status such as 0xF8 has channel 0, not 8. Shift counts use their low
    // five bits, so 33 shifts by 1.
    const Row rows[] = {
        {{Channel}, 0x93, 3},
        {{Channel}, 0xF8, 0},
        {{Event}, 0x643C90, 0x903C64},
        // Data bytes are masked to 7 bits, the status is not.
        {{Data1}, 0xFFC390, 0x43},
        {{Data2}, 0xFFC390, 0x7F},
        {{Status}, 0xFFC3F0, 0xF0},
        {{Shl, Lit, 1, Lit, 33}, 0, 2},
        {{Shr, Lit, -8, Lit, 1}, 0, -4},
        {{Plus, Lit, INT_MAX, One}, 0, INT_MIN},
        {{Minus, Lit, INT_MIN, One}, 0, INT_MAX},
        {{Mul, Lit, 0x10000, Lit, 0x10000}, 0, 0},
        {{Div, Lit, -7, Lit, 2}, 0, -3},
        {{Rem, Lit, -7, Lit, 2}, 0, -1},
        // Division never traps.
        {{Div, Lit, 5, Zero}, 0, 0},
        {{Rem, Lit, 5, Zero}, 0, 0},
        {{Div, Lit, INT_MIN, Lit, -1}, 0, INT_MIN},
        {{Rem, Lit, INT_MIN, Lit, -1}, 0, 0},
        {{Lt, Lit, -1, One}, 0, 1},
        {{Le, One, One}, 0, 1},
        {{Gt, Lit, -1, One}, 0, 0},
        {{Ge, Zero, One}, 0, 0},
        {{Ne, Zero, One}, 0, 1},
        {{BitAnd, Lit, 12, Lit, 10}, 0, 8},
        {{BitOr, Lit, 12, Lit, 10}, 0, 14},
        {{BitXor, Lit, 12, Lit, 10}, 0, 6},
        {{Not, Lit, 7}, 0, 0},
        {{And, Lit, 5, Lit, 7}, 0, 1},
        {{Or, Zero, Zero}, 0, 0},
        {{And, Zero, Div, One, Zero}, 0, 0},
        {{Or, One, Div, One, Zero}, 0, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(evaluate(row.tree, row.message), row.expected) << "first code " << *row.tree.begin();
    }
}

TEST(MidiEventMatcher, StreamEndingInsideTheTreeThrowsEndOfStream)
{
    // `Plus` needs two operands and the stream ends after the first.
    EXPECT_THROW(read(wire({Plus, One})), base::core::EOSException);
}

TEST(MidiEventMatcher, TreesDeeperThanTheBoundAreRefusedBeforeTheStackSuffers)
{
    // These `Not`s and the final `One` make a tree exactly as deep as the bound. The count is odd,
    // so the 1 comes out as 0. One more `Not` in front is still well formed, so only its depth can
    // get it refused.
    std::vector<int32_t> words(size_t(maxExpressionDepth) - 1, Not);
    words.push_back(One);
    std::vector<uint8_t> bytes;
    for (int32_t w : words) {
        auto part = wire({w});
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    EXPECT_EQ(read(bytes)->evaluate({0, 0}), 0); // 255 Nots of 1
    auto deeper = wire({Not});
    deeper.insert(deeper.end(), bytes.begin(), bytes.end());
    EXPECT_THROW(read(deeper), base::core::IOException);
}

TEST(MidiEventMatcherDeathTest, UnknownCodeStopsTheProcess)
{
    // The "threadsafe" style runs the test binary anew for the child process instead of going on
    // from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 27 is the first number after `Channel`, the last known code.
    QUONTA_EXPECT_FATAL_STOP(read(wire({27})), "Illegal state: Invalid MIDI event Expression type");
}

} // namespace
