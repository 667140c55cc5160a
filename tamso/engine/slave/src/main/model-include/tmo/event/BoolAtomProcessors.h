#pragma once

// The processors of the bool AND and OR atoms: the engine's expression
// processor over "a&b" and "a|b". The expression processor serves two to four
// inports and one event outport; a layout of another shape (peer data) gets
// its ports and no expression, and so no routine, instead of stopping the
// process. Built on the model thread; the engine's routine runs them.

#include "engine/processor/BoolExpressionProcessor.h"

namespace tmo::common_atoms {

class BoolAndAtomProcessor final : public engine::BoolExpressionProcessor {
public:
    BoolAndAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

class BoolOrAtomProcessor final : public engine::BoolExpressionProcessor {
public:
    BoolOrAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
};

} // namespace tmo::common_atoms
