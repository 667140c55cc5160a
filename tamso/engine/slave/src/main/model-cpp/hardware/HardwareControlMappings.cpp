// The model classes of a project's hardware-control mappings: each makes its node.

#include "engine/core/Arguments.h"
#include "tmo/hardware/HardwareActionMapping.h"
#include "tmo/hardware/HardwareActionMappings.h"
#include "tmo/hardware/HardwareButtonMappings.h"
#include "tmo/hardware/AbsoluteHardwareControlMappings.h"
#include "tmo/hardware/RelativeHardwareControlMappings.h"
#include "tmo/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "tmo/hardware/AbsoluteHardwareControlToBoolParameterMapping.h"
#include "tmo/hardware/RelativeHardwareControlParameterMapping.h"
#include "tmo/hardware/HardwareControlMappingsNode.h"

namespace tmo::core {

// The node gets this object and reads its settings back from it in build(), so constructing it
// copies nothing yet.
EngineObjectNode* HardwareActionMapping::instantiateNode()
{
    return new HardwareActionMappingNode(this);
}

EngineObjectNode* HardwareActionMappings::instantiateNode()
{
    // Makes the list node alone; the nodes of the single actions are created in that node's
    // build().
    return new HardwareActionMappingsNode(this);
}

EngineObjectNode* HardwareButtonMappings::instantiateNode()
{
    return new HardwareButtonMappingsNode(this);
}

EngineObjectNode* AbsoluteHardwareControlMappings::instantiateNode()
{
    return new AbsoluteHardwareControlMappingsNode(this);
}

EngineObjectNode* RelativeHardwareControlMappings::instantiateNode()
{
    return new RelativeHardwareControlMappingsNode(this);
}

EngineObjectNode* AbsoluteHardwareControlParameterMapping::instantiateNode()
{
    return new AbsoluteHardwareControlParameterMappingNode(this);
}

EngineObjectNode* AbsoluteHardwareControlToBoolParameterMapping::instantiateNode()
{
    return new AbsoluteHardwareControlToBoolParameterMappingNode(this);
}

EngineObjectNode* RelativeHardwareControlParameterMapping::instantiateNode()
{
    return new RelativeHardwareControlParameterMappingNode(this);
}

// Receives what AbsoluteHardwareControlParameterMappingNode::reportCaught sends: one bool that
// tells whether the control currently holds the parameter. The arguments are read here and not
// deleted.
void AbsoluteHardwareControlParameterMapping::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // A caught report without arguments carries no state to publish, so it goes on to the base
    // class like any other message id.
    if (messageId == AbsoluteHardwareControlParameterMappingNode::CAUGHT_REPORT && arguments != nullptr &&
        arguments->count > 0) {
        // Publishes the node's state as reported; nothing is worked out on the model's side.
        publishHasBeenCaught(arguments->getBool(0));
        return;
    }
    AbsoluteHardwareControlParameterMappingBase::handleNodeMessage(messageId, arguments);
}

} // namespace tmo::core
