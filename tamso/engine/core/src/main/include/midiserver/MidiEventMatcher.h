#pragma once

// MIDI event expressions: small trees of int32 operations over one MIDI
// event, sent by the user interface in prefix form (an int32 code, then the
// operands' subtrees, little-endian on every stream that carries them). The
// provider's expression test evaluates one once; hardware mappings keep
// theirs for matching incoming MIDI.
//
// Every value is int32; two-operand nodes evaluate left before right; And
// and Or skip the right side when the left decides. Division and remainder
// never trap: x / 0 = x % 0 = 0, INT_MIN / -1 = INT_MIN, INT_MIN % -1 = 0.
// Trees are at most maxExpressionDepth levels deep, so neither reading nor
// evaluating can exhaust the stack.

#include <cstdint>

#include "base/core/Exception.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace base::core {
class InputStream;
}

// The event an expression sees: a first word (0 in the expression test) and
// the packed short message.
struct MidiEventExpressionEvent {
    int32_t first;
    uint32_t message;
};

class MidiEventExpression : public base::core::Object {
public:
    virtual int32_t evaluate(const MidiEventExpressionEvent& event) const = 0;
};

constexpr int32_t maxExpressionDepth = 256;

// What a node code outside 0-26 means: from a live peer, data out of step,
// and the process stops ("Illegal state: Invalid MIDI event Expression
// type"); from a file, a bad file, refused with
// InvalidMidiEventExpressionException.
enum class InvalidExpressionCode { stop, refuse };

class InvalidMidiEventExpressionException : public base::core::IOException {
public:
    explicit InvalidMidiEventExpressionException(uint32_t code);
    BASE_CORE_EXCEPTION_CLONE(InvalidMidiEventExpressionException)
};

// Reads one tree (returned with no reference held: the caller takes one).
// A code outside 0-26 is handled as `invalid` says; a stream that ends inside
// the tree throws EOSException; a tree deeper than maxExpressionDepth throws
// IOException "MIDI event expression nested too deeply".
MidiEventExpression* readMidiEventExpression(base::core::InputStream& in,
                                             InvalidExpressionCode invalid = InvalidExpressionCode::stop);
