/*
 * Keeps a settings object's effectively-polyphonic flag current from messages and, on destruction,
 * has the node that holds it, if there is one, forget it.
 */
#include "tmo/core/ComponentSettingsNode.h"

#include "engine/core/Arguments.h"
#include "tmo/core/ComponentNode.h"
#include "tmo/core/ComponentSettings.h"

namespace tmo::core {

namespace {
// The settings' message that carries the effectively-polyphonic flag.
constexpr uint32_t EFFECTIVELY_POLYPHONIC_MESSAGE = 4;
} // namespace

ComponentSettingsNode::ComponentSettingsNode(ComponentSettings* settings, bool effectivelyPolyphonic)
    : EngineObjectNode(settings), mEffectivelyPolyphonic(effectivelyPolyphonic)
{
}

ComponentSettingsNode::~ComponentSettingsNode()
{
    if (mHolder != nullptr) {
        mHolder->forgetSettingsNode(this);
    }
}

void ComponentSettingsNode::processMessage(uint32_t messageId, const engine::Arguments* arguments)
{
    // Other message ids, null arguments and an empty argument list leave the flag as it was.
    if (messageId == EFFECTIVELY_POLYPHONIC_MESSAGE && arguments != nullptr && arguments->count > 0) {
        mEffectivelyPolyphonic = arguments->getBool(0);
    }
}

} // namespace tmo::core
