#pragma once
// engine::BoolExpressionProcessor — combines two to four boolean event streams into one by a small logical
// expression over one-letter variables (a = inport 0, b = inport 1, ...): "!" binds tightest, then "&", then
// "|"; parentheses group. The text is parsed once into a tree; per block the inputs' events are walked in time
// order, the tree re-evaluated at every event time, and an output event sent whenever the result changes.
//
// Expression texts are the engine's own fixed strings: a text that does not form a complete tree (a missing
// operand, two operands without an operator, "!" after an operand, a letter past the inport count) stops the
// engine with "Illegal state: Parsing error: expected token not found". A ")" missing at the very end is
// accepted.
//
// Threads: built and given its expression on the model side; run on the audio thread without allocating
// (except the output event buffer's own growth).

#include "engine/core/DynamicPortsProcessor.h"

#include <memory>
#include <string>

namespace engine {

class BoolExpression {
public:
    virtual ~BoolExpression() = default;
    virtual bool evaluate() const noexcept = 0;
};

class BoolExpressionProcessor : public DynamicPortsProcessor {
public:
    explicit BoolExpressionProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ~BoolExpressionProcessor() override;

    // Parses `text` (replacing the tree when the text differs), evaluates it and sends the result at time 0.
    void setExpression(const char* text);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processf(const Context* context);

    std::unique_ptr<BoolExpression> expression;
    bool inputValues[8] = {};
    bool outputValue = false;

private:
    std::string text;
};

// "a&b", the bool AND atom's processor.
class BoolAndProcessor : public BoolExpressionProcessor {
public:
    BoolAndProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
};

// "a|b", the bool OR atom's processor.
class BoolOrProcessor : public BoolExpressionProcessor {
public:
    BoolOrProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
};

} // namespace engine
