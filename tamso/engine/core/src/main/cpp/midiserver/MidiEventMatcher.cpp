/*
 * Builds a tree of expression nodes from a binary stream and evaluates it against one packed MIDI
 * message. The reader recurses in prefix order: each code is followed by its operands, and
 * finished children are handed to their parent node. Evaluation then recurses through the same
 * tree and yields an int32, where zero counts as false and comparisons give 0 or 1. Nodes don't
 * change during evaluation, so the result depends only on the tree and the message.
 */
#include "midiserver/MidiEventMatcher.h"

#include <climits>
#include <string>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/InputStream.h"

namespace {

using base::core::SmartPtr;
using Event = MidiEventExpressionEvent;

// The status sits in the lowest byte, so 0x643C90 splits into status 0x90, data1 0x3C and data2
// 0x64. Data bytes are cut to 7 bits.
int32_t status(const Event& e) noexcept { return int32_t(e.message & 0xFF); }
int32_t data1(const Event& e) noexcept { return int32_t((e.message >> 8) & 0x7F); }
int32_t data2(const Event& e) noexcept { return int32_t((e.message >> 16) & 0x7F); }

class BinaryExpression : public MidiEventExpression {
public:
    BinaryExpression(MidiEventExpression* left, MidiEventExpression* right) : left(left), right(right) {}

protected:
    SmartPtr<MidiEventExpression> left;
    SmartPtr<MidiEventExpression> right;
};

// Evaluates both operands every time, left first, unlike the logical nodes below.
template <class Op>
class OperatorExpression final : public BinaryExpression {
public:
    using BinaryExpression::BinaryExpression;
    int32_t evaluate(const Event& e) const override
    {
        const int32_t a = left->evaluate(e);
        const int32_t b = right->evaluate(e);
        return Op::apply(a, b);
    }
};

// Stops at a false left side and normalises to 0 or 1: operands 2 and 4 give 1 here, while BitAnd
// gives 0.
class AndMidiEventExpression final : public BinaryExpression {
public:
    using BinaryExpression::BinaryExpression;
    int32_t evaluate(const Event& e) const override { return left->evaluate(e) == 0 ? 0 : right->evaluate(e) != 0; }
};

class OrMidiEventExpression final : public BinaryExpression {
public:
    using BinaryExpression::BinaryExpression;
    int32_t evaluate(const Event& e) const override { return left->evaluate(e) != 0 ? 1 : right->evaluate(e) != 0; }
};

class NotMidiEventExpression final : public MidiEventExpression {
public:
    explicit NotMidiEventExpression(MidiEventExpression* operand) : operand(operand) {}
    int32_t evaluate(const Event& e) const override { return operand->evaluate(e) == 0; }

private:
    SmartPtr<MidiEventExpression> operand;
};

class IntLiteralMidiEventExpression final : public MidiEventExpression {
public:
    explicit IntLiteralMidiEventExpression(int32_t value) : value(value) {}
    int32_t evaluate(const Event&) const override { return value; }

private:
    int32_t value;
};

// The accessor is a template argument, so the node needs no field of its own.
template <int32_t (*F)(const Event&)>
class VariableExpression final : public MidiEventExpression {
public:
    int32_t evaluate(const Event& e) const override { return F(e); }
};

// Reverses the byte order of the packed message: status goes on top, so 0x643C90 becomes 0x903C64
// and comparisons rank by status first.
int32_t eventValue(const Event& e) { return status(e) << 16 | data1(e) << 8 | data2(e); }
int32_t statusValue(const Event& e) { return status(e); }
int32_t data1Value(const Event& e) { return data1(e); }
int32_t data2Value(const Event& e) { return data2(e); }
// System statuses from 0xF0 up carry no channel and give 0, the same value as the first channel.
int32_t channelValue(const Event& e) { return status(e) < 0xF0 ? (status(e) & 15) : 0; }

// Arithmetic goes through unsigned because signed overflow is undefined in C++; here INT32_MAX
// plus 1 wraps to INT32_MIN.
uint32_t u(int32_t v) { return uint32_t(v); }

struct Equals { static int32_t apply(int32_t a, int32_t b) { return a == b; } };
struct NotEquals { static int32_t apply(int32_t a, int32_t b) { return a != b; } };
struct Less { static int32_t apply(int32_t a, int32_t b) { return a < b; } };
struct LessEquals { static int32_t apply(int32_t a, int32_t b) { return a <= b; } };
struct Greater { static int32_t apply(int32_t a, int32_t b) { return a > b; } };
struct GreaterEquals { static int32_t apply(int32_t a, int32_t b) { return a >= b; } };
struct BitAnd { static int32_t apply(int32_t a, int32_t b) { return a & b; } };
struct BitOr { static int32_t apply(int32_t a, int32_t b) { return a | b; } };
struct BitXor { static int32_t apply(int32_t a, int32_t b) { return a ^ b; } };
struct Plus { static int32_t apply(int32_t a, int32_t b) { return int32_t(u(a) + u(b)); } };
struct Minus { static int32_t apply(int32_t a, int32_t b) { return int32_t(u(a) - u(b)); } };
struct Multiply { static int32_t apply(int32_t a, int32_t b) { return int32_t(u(a) * u(b)); } };
// Total over all inputs, since the operands come from the stream and the message. Rounds toward
// zero: -7 / 2 gives -3.
struct Divide {
    static int32_t apply(int32_t a, int32_t b)
    {
        if (b == 0) {
            return 0;
        }
        // The true quotient, 2147483648, does not fit in an int32, and the plain division would be
        // undefined.
        if (a == INT32_MIN && b == -1) {
            return INT32_MIN;
        }
        return a / b;
    }
};
struct Remainder {
    static int32_t apply(int32_t a, int32_t b)
    {
        // Any remainder by -1 is 0, but INT32_MIN % -1 is undefined, so it must not reach the
        // operator.
        if (b == 0 || b == -1) {
            return 0;
        }
        return a % b;
    }
};
// Only the low five bits of the count are used, which keeps it in 0..31: 33 shifts by 1, and -1
// shifts by 31.
struct ShiftLeft { static int32_t apply(int32_t a, int32_t b) { return int32_t(u(a) << (b & 31)); } };
struct ShiftRight { static int32_t apply(int32_t a, int32_t b) { return a >> (b & 31); } };

// Reads one node and everything below it. The int32 sequence 3, 23, 21, 144 becomes Equals(status,
// literal 144). The caller has to take hold of the returned raw pointer.
MidiEventExpression* readNode(base::core::InputStream& in, int32_t depth, InvalidExpressionCode invalid)
{
    // Bounds the recursion, and so the stack, before anything more is read; the root counts as
    // depth 1.
    if (depth > maxExpressionDepth) {
        throw base::core::IOException(base::core::String("MIDI event expression nested too deeply"));
    }
    // As unsigned, a negative code becomes huge, so the single upper bound also catches it.
    const uint32_t code = uint32_t(in.readInt32());
    // In refuse mode a bad code is an exception the caller can catch; otherwise it goes to the
    // abort call below.
    if (code > 26 && invalid == InvalidExpressionCode::refuse) {
        throw InvalidMidiEventExpressionException(code);
    }
    if (code > 26) {
        base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String("Invalid MIDI event Expression type"),
                                             __FILE__, __LINE__);
    }
    // Two statements fix the reading order. As arguments of one call the reads could happen in
    // either order and swap the sides of Less or Minus. The smart pointer also holds the left
    // subtree if reading the right one throws.
    auto two = [&](auto make) -> MidiEventExpression* {
        SmartPtr<MidiEventExpression> left(readNode(in, depth + 1, invalid));
        SmartPtr<MidiEventExpression> right(readNode(in, depth + 1, invalid));
        return make(left.get(), right.get());
    };
#define QUONTA_BINARY(Type) two([](MidiEventExpression* l, MidiEventExpression* r) -> MidiEventExpression* { return new Type(l, r); })
    switch (code) {
    case 0:
        return QUONTA_BINARY(AndMidiEventExpression);
    case 1:
        return QUONTA_BINARY(OrMidiEventExpression);
    case 2: {
        SmartPtr<MidiEventExpression> operand(readNode(in, depth + 1, invalid));
        return new NotMidiEventExpression(operand.get());
    }
    case 3:
        return QUONTA_BINARY(OperatorExpression<Equals>);
    case 4:
        return QUONTA_BINARY(OperatorExpression<NotEquals>);
    case 5:
        return QUONTA_BINARY(OperatorExpression<Less>);
    case 6:
        return QUONTA_BINARY(OperatorExpression<LessEquals>);
    case 7:
        return QUONTA_BINARY(OperatorExpression<Greater>);
    case 8:
        return QUONTA_BINARY(OperatorExpression<GreaterEquals>);
    case 9:
        return QUONTA_BINARY(OperatorExpression<BitAnd>);
    case 10:
        return QUONTA_BINARY(OperatorExpression<BitOr>);
    case 11:
        return QUONTA_BINARY(OperatorExpression<BitXor>);
    case 12:
        return QUONTA_BINARY(OperatorExpression<Plus>);
    case 13:
        return QUONTA_BINARY(OperatorExpression<Minus>);
    case 14:
        return QUONTA_BINARY(OperatorExpression<Multiply>);
    case 15:
        return QUONTA_BINARY(OperatorExpression<Divide>);
    case 16:
        return QUONTA_BINARY(OperatorExpression<Remainder>);
    case 17:
        return QUONTA_BINARY(OperatorExpression<ShiftLeft>);
    case 18:
        return QUONTA_BINARY(OperatorExpression<ShiftRight>);
    case 19:
        return new IntLiteralMidiEventExpression(1);
    case 20:
        return new IntLiteralMidiEventExpression(0);
    // The only code with a payload: the literal follows as the next int32.
    case 21:
        return new IntLiteralMidiEventExpression(in.readInt32());
    case 22:
        return new VariableExpression<eventValue>();
    case 23:
        return new VariableExpression<statusValue>();
    case 24:
        return new VariableExpression<data1Value>();
    case 25:
        return new VariableExpression<data2Value>();
    // Code 26. A new code needs both a case here and a higher bound above.
    default:
        return new VariableExpression<channelValue>();
    }
#undef QUONTA_BINARY
}

} // namespace

// The code is printed unsigned, so -1 in the stream shows up as 4294967295.
InvalidMidiEventExpressionException::InvalidMidiEventExpressionException(uint32_t code)
    : base::core::IOException(base::core::String(("Invalid MIDI event Expression type " + std::to_string(code)).c_str()))
{
}

MidiEventExpression* readMidiEventExpression(base::core::InputStream& in, InvalidExpressionCode invalid)
{
    return readNode(in, 1, invalid);
}
