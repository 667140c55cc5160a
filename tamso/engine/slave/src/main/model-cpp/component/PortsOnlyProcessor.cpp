/*
 * Sets up a processor's ports from the given layout at construction and offers its `process`
 * method as the function to call.
 */
#include "tmo/component/PortsOnlyProcessor.h"

namespace tmo::core {

PortsOnlyProcessor::PortsOnlyProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc PortsOnlyProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &PortsOnlyProcessor::process);
}

} // namespace tmo::core
