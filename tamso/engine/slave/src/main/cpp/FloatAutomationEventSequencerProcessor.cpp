/*
 * Sets up a processor with one clip input and one event output as its ports.
 */
#include "tmo/core/FloatAutomationEventSequencerProcessor.h"

namespace tmo::core {

FloatAutomationEventSequencerProcessor::FloatAutomationEventSequencerProcessor(
    const engine::PortLayout*, const engine::ProcessorCreationArgument*)
    : output(17, OUTPUT_CAPACITY)
{
    setPorts({&clipInput}, {&output});
}

} // namespace tmo::core
