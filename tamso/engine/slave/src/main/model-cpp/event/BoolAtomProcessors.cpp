/*
 * Runs a boolean AND and a boolean OR by handing a fixed expression to the shared expression
 * processor. Each constructor sets its expression just when the port set qualifies, and
 * chooseProcessFunc later reads that expression as the sign that there is something to run.
 */
#include "tmo/event/BoolAtomProcessors.h"

#include "engine/port/Outport.h"

namespace tmo::common_atoms {

namespace {

// Two to four inports and an event outport first.
bool servable(const engine::BoolExpressionProcessor& p) noexcept
{
    // The emptiness test stands before the cast, so outports[0] is not read from an empty list.
    return p.inports.size() >= 2 && p.inports.size() <= 4 && !p.outports.empty() &&
           dynamic_cast<const engine::EventOutport*>(p.outports[0]) != nullptr;
}

} // namespace

BoolAndAtomProcessor::BoolAndAtomProcessor(const engine::PortLayout* layout,
                                           const engine::ProcessorCreationArgument* argument)
    : BoolExpressionProcessor(layout, argument)
{
    if (servable(*this)) {
        setExpression("a&b");
    }
}

engine::ProcessableAndProcessFunc BoolAndAtomProcessor::chooseProcessFunc(engine::ProcessableOptions* options)
{
    // An unset expression yields an empty function, and the base class is not asked at all.
    return expression ? BoolExpressionProcessor::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{};
}

BoolOrAtomProcessor::BoolOrAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : BoolExpressionProcessor(layout, argument)
{
    if (servable(*this)) {
        setExpression("a|b");
    }
}

engine::ProcessableAndProcessFunc BoolOrAtomProcessor::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return expression ? BoolExpressionProcessor::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{};
}

} // namespace tmo::common_atoms
