/*
 * Owns one node, sum, which may be null, passes settings refreshes on to it and deletes it on
 * destruction.
 */
#include "tmo/device/DeviceOutputCollectorNode.h"

#include "tmo/engine/HeldParts.h"

namespace tmo::core {

DeviceOutputCollectorNode::~DeviceOutputCollectorNode()
{
    deleteHeldPart(sum);
}

void DeviceOutputCollectorNode::holdSum(EngineObjectNode* node)
{
    sum = node;
    if (sum != nullptr) {
        sum->partHolder = this;
        sum->setParent(this);
    }
}

void DeviceOutputCollectorNode::refreshSettingsNode()
{
    AbstractAtomNode::refreshSettingsNode();
    if (sum != nullptr) {
        sum->refreshSettingsNode();
    }
}

void DeviceOutputCollectorNode::forgetPart(EngineObjectNode* part)
{
    // Clearing sum keeps the destructor from deleting a part that has already gone.
    if (part == sum) {
        sum = nullptr;
    }
}

} // namespace tmo::core
