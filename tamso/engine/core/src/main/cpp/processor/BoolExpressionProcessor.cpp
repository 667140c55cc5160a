/*
 * Combines two to four bool inputs by a text expression such as a&b and sends an event when the
 * result changes. Parser turns the text into a tree whose leaves point into inputValues, the
 * letter a being the first inport and b the second. processf merges the inports' events in time
 * order, updates inputValues and evaluates the tree after each step. setExpression must have run
 * before it, since processf uses the tree unchecked; inputValues and outputValue keep their state
 * between blocks.
 */
#include "engine/processor/BoolExpressionProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include "vector/detail/NotImplemented.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <cstdint>
#include <limits>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/processor/BoolExpressionProcessor";

[[noreturn, gnu::cold]] void parsingError(int line) {
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String("Parsing error: expected token not found"),
                                         kSourcePath, line);
}

// Holds a pointer, not a value, so the tree sees every later change of the input without being
// rebuilt; the array it points into must outlive the tree.
class ValueBoolExpression final : public BoolExpression {
public:
    explicit ValueBoolExpression(const bool* value) : value(value) {}
    bool evaluate() const noexcept override { return *value; }

private:
    const bool* value;
};

class BoolNotExpression final : public BoolExpression {
public:
    explicit BoolNotExpression(std::unique_ptr<BoolExpression> operand) : operand(std::move(operand)) {}
    bool evaluate() const noexcept override { return !operand->evaluate(); }

private:
    std::unique_ptr<BoolExpression> operand;
};

class TwoOpBoolExpression : public BoolExpression {
public:
    TwoOpBoolExpression(std::unique_ptr<BoolExpression> left, std::unique_ptr<BoolExpression> right)
        : left(std::move(left)), right(std::move(right)) {}
    // Frees right before left, the order in which the members would be destroyed anyway.
    ~TwoOpBoolExpression() override {
        right.reset();
        left.reset();
    }

protected:
    std::unique_ptr<BoolExpression> left;
    std::unique_ptr<BoolExpression> right;
};

class BoolAndExpression final : public TwoOpBoolExpression {
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const noexcept override { return left->evaluate() && right->evaluate(); }
};

class BoolOrExpression final : public TwoOpBoolExpression {
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const noexcept override { return left->evaluate() || right->evaluate(); }
};

// Recursive descent over the text's tokens.
class Parser {
public:
    enum Kind { booleanAnd = 0, booleanOr, openParenthesis, closeParenthesis, exclamationMark, endOfStream,
                identifier, undefined };

    // The first read fills kind, and from then on kind is always the next token not yet used.
    Parser(const char* text, bool* values, std::size_t valueCount) : text(text), values(values), count(valueCount) {
        read();
    }

    // Tokens left after a full expression abort: in "a b" the second letter is found where the end
    // is expected.
    std::unique_ptr<BoolExpression> parse() {
        std::unique_ptr<BoolExpression> tree = expression();
        expect(endOfStream, __LINE__);
        return tree;
    }

private:
    // Only the space is skipped; a tab or a capital letter becomes undefined, which primary or
    // expect turns into an abort.
    void read() {
        while (*text == ' ')
            ++text;
        const char c = *text;
        if (c == '\0') {
            kind = endOfStream; // every further read gives the end again
            return;
        }
        ++text;
        switch (c) {
        case '&': kind = booleanAnd; break;
        case '|': kind = booleanOr; break;
        case '(': kind = openParenthesis; break;
        case ')': kind = closeParenthesis; break;
        case '!': kind = exclamationMark; break;
        default:
            if (c >= 'a' && c <= 'z') {
                kind = identifier;
                letter = c;
            } else {
                kind = undefined;
            }
        }
    }

    // At the end of the text nothing is expected any more, so a ")" missing there is accepted.
    void expect(Kind wanted, int line) {
        if (kind == endOfStream)
            return;
        if (kind != wanted)
            parsingError(line);
        read();
    }

    std::unique_ptr<BoolExpression> operand(int line) {
        std::unique_ptr<BoolExpression> node = primary();
        if (!node)
            parsingError(line);
        return node;
    }

    // Takes the operand already read and adds further ones from the left: a&b&c becomes (a&b)&c.
    std::unique_ptr<BoolExpression> conjunction(std::unique_ptr<BoolExpression> left) {
        while (kind == booleanAnd) {
            read();
            left = std::make_unique<BoolAndExpression>(std::move(left), operand(__LINE__));
        }
        return left;
    }

    // And binds tighter than or, because each side of | is a whole conjunction: a|b&c is read as
    // a|(b&c).
    std::unique_ptr<BoolExpression> expression() {
        std::unique_ptr<BoolExpression> result = conjunction(operand(__LINE__));
        while (kind == booleanOr) {
            read();
            result = std::make_unique<BoolOrExpression>(std::move(result), conjunction(operand(__LINE__)));
        }
        return result;
    }

    std::unique_ptr<BoolExpression> primary() {
        std::unique_ptr<BoolExpression> node;
        switch (kind) {
        case identifier: {
            // The index has to be taken before read(), which may overwrite letter. Letter c gives
            // 2, which aborts when there are only two inports.
            const auto index = std::size_t(letter - 'a');
            if (index >= count)
                parsingError(__LINE__);
            read();
            node = std::make_unique<ValueBoolExpression>(values + index);
            break;
        }
        case openParenthesis:
            read();
            node = expression();
            expect(closeParenthesis, __LINE__);
            break;
        case exclamationMark:
            read();
            // Negates one operand only, so !a&b is (!a)&b, and !!a works by recursion. Returning
            // early does not miss the test below: the inner primary has already made it.
            return std::make_unique<BoolNotExpression>(operand(__LINE__));
        default:
            return nullptr;
        }
        // "!" right after an operand would drop that operand.
        if (kind == exclamationMark)
            parsingError(__LINE__);
        return node;
    }

    const char* text;
    bool* values;
    std::size_t count;
    Kind kind = undefined;
    char letter = 0;
};

// Bool values arrive on discrete-parameter inports; plain event inports are
// accepted too, and the two are distinct classes.
const EventBufferBase* eventsOf(const Inport* inport) noexcept {
    return inport->isValueInport() ? static_cast<const DiscreteParameterInport*>(inport)->getEvents()
                                   : static_cast<const EventInport*>(inport)->getEvents();
}

} // namespace

BoolExpressionProcessor::BoolExpressionProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
}

BoolExpressionProcessor::~BoolExpressionProcessor() = default;

void BoolExpressionProcessor::setExpression(const char* newText) {
    if (!expression || text != newText) {
        // At most the letters a to h are accepted, fewer with fewer inports.
        const std::size_t count = std::min<std::size_t>(inports.size(), 8);
        expression = Parser(newText, inputValues, count).parse();
        text = newText;
    }
    outputValue = expression->evaluate();
    // Gives the output a value at time 0 before any input event arrives; processf then carries it
    // over. It is appended even if the text was the same.
    static_cast<EventOutport*>(outports[0])->getBuffer()->append(BoolEvent{0, outputValue});
}

ProcessableAndProcessFunc BoolExpressionProcessor::chooseProcessFunc(ProcessableOptions*) {
    for (Inport* inport : inports)
        if (!inport->isConnected())
            return {};
    return ProcessableAndProcessFunc::of(this, &BoolExpressionProcessor::processf);
}

void BoolExpressionProcessor::processf(const Context*) {
    auto* out = static_cast<EventOutport*>(outports[0]);
    out->carryOverLastEvent();
    const std::size_t n = inports.size();
    if (n < 2 || n > 4) {
        QUONTA_ENGINE_NOT_IMPLEMENTED("void engine::BoolExpressionProcessor::processf(const engine::Context *)",
                                      kSourcePath);
        return;
    }
    const EventBufferBase* events[4] = {};
    std::uint32_t next[4] = {};
    bool news = false;
    for (std::size_t i = 0; i < n; ++i) {
        events[i] = eventsOf(inports[i]);
        const EventBufferBase* e = events[i];
        if (!e || e->count == 0)
            continue;
        // A lone carried-over event is old; anything else means an input has an event of this
        // block.
        news = news || e->count > 1 || e->timeAt(0) != kCarriedOver;
        // The carried-over value is already in inputValues.
        next[i] = e->timeAt(0) == kCarriedOver ? 1 : 0;
    }
    if (!news)
        return;
    EventBufferBase& output = *out->getBuffer();
    for (;;) {
        // Stands for no pending event on any inport, and ends the loop if it is still there after
        // the search.
        std::int64_t t = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < n; ++i)
            if (events[i] && next[i] < events[i]->count)
                t = std::min<std::int64_t>(t, events[i]->timeAt(next[i]));
        if (t == std::numeric_limits<std::int64_t>::max())
            return;
        // All inports with an event at this time are updated before the tree is evaluated. With
        // a|b, a falling and b rising at 512 leaves the result true and sends nothing, instead of
        // a short false in between.
        for (std::size_t i = 0; i < n; ++i)
            if (events[i] && next[i] < events[i]->count && events[i]->timeAt(next[i]) == t)
                inputValues[i] = events[i]->event<BoolEvent>(next[i]++).value;
        const bool result = expression->evaluate();
        if (result != outputValue) {
            outputValue = result;
            output.append(BoolEvent{time_fx1616(t), result});
        }
    }
}

BoolAndProcessor::BoolAndProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument)
    : BoolExpressionProcessor(layout, argument) {
    // The base constructor has already set up the ports, which setExpression needs to count the
    // letters and to reach the output.
    setExpression("a&b");
}

BoolOrProcessor::BoolOrProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument)
    : BoolExpressionProcessor(layout, argument) {
    setExpression("a|b");
}

} // namespace engine
