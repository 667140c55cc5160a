/*
 * Configures the processor's ports at construction and hands out its `process` method, bound to
 * this object; the options passed to the choice have no effect on it.
 */
#include "tmo/component/SharedResourceAtomProcessor.h"

namespace tmo::core {

SharedResourceAtomProcessor::SharedResourceAtomProcessor(const engine::PortLayout* layout,
                                                         const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc SharedResourceAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &SharedResourceAtomProcessor::process);
}

} // namespace tmo::core
