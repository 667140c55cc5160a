// The model side of modulation: mappings and their source atoms.

#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/ProcessorCreator.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/control/DeviceModulationMappingNode.h"
#include "tmo/core/DeviceModulationTransferFunctionType.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/control/ModulationSourceAtom.h"
#include "tmo/control/ModulationSourceAtomNode.h"

namespace tmo::core {

// The node is built with a copy of the current settings, so it needs no messages to catch up with
// the model.
EngineObjectNode* DeviceModulationMapping::instantiateNode()
{
    DeviceModulationMappingNode::Settings settings;
    settings.amount = std::isfinite(getAmount()) ? float(getAmount()) : 0.0f;
    settings.transferFunction = getTransferFunction() != nullptr ? getTransferFunction()->getNumber() : 0;
    settings.modulationEnabled = getModulationEnabled();
    settings.polyphonic = getIsPolyphonic();
    settings.auxiliaryActive = getIsAuxiliaryModulationSourceActive();
    settings.relativeDelay = getRelativeDelay();
    return new DeviceModulationMappingNode(this, settings);
}

void DeviceModulationMapping::setAmount(double value)
{
    // An amount that is no finite number would turn every modulated buffer into NaN or infinity.
    if (!std::isfinite(value)) {
        // Leaving before the base setter keeps model and node on the same previous amount.
        return;
    }
    DeviceModulationMappingBase::setAmount(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addDouble(value);
    sendMessageToNode(DeviceModulationMappingNode::AMOUNT_MESSAGE, arguments);
}

// The message carries the unclamped delay as argument 0, and the callback adds the node's delay
// lines to the handover for the same value. The node clamps in both places, so the lines match the
// delay it will set.
void DeviceModulationMapping::setRelativeDelay(int32_t value)
{
    DeviceModulationMappingBase::setRelativeDelay(value);
    reactions::Message message(*this, DeviceModulationMappingNode::RELATIVE_DELAY_MESSAGE);
    message.addInt32(value);
    sendWithDelaysTo<DeviceModulationMappingNode>(
        *this, message, [value](DeviceModulationMappingNode& node, DelayHandover& handover) {
            node.addDelayParts(handover, value);
        });
}

EngineObjectNode* ModulationSourceAtom::instantiateNode()
{
    auto* node = new ModulationSourceAtomNode(this);
    // Each child gets its index in the model's list, even where a null entry before it was
    // skipped, so node positions and model positions stay equal.
    for (uint64_t i = 0; i < getModulationMappingsCount(); ++i) {
        if (DeviceModulationMapping* mapping = getModulationMappingsAt(i)) {
            node->addChildNode(ModulationSourceAtomNode::MAPPING_KIND, mapping->createNode<EngineObjectNode>(),
                               std::size_t(i));
        }
    }
    // Auxiliary mappings are children of a separate kind with indices that start at 0 again; the
    // kind is what tells them from the mappings above.
    for (uint64_t i = 0; i < getAuxiliaryModulationMappingsCount(); ++i) {
        if (DeviceModulationMapping* mapping = getAuxiliaryModulationMappingsAt(i)) {
            node->addChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND,
                               mapping->createNode<EngineObjectNode>(), std::size_t(i));
        }
    }
    return node;
}

engine::ProcessorCreatorSingletonBase* ModulationSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<ModulationSourceAtomProcessor>::getInstance();
}

} // namespace tmo::core
