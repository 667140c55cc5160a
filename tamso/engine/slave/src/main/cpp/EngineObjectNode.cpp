/*
 * Default behaviour for nodes: building, messages and settings refresh do nothing, so a subclass
 * overrides just what it needs, while the child-node operations hit a fatal assertion and must be
 * overridden by nodes that take children.
 */
#include "tmo/core/EngineObjectNode.h"

#include "base/core/Assertions.h"

namespace tmo::core {

EngineObjectNode::~EngineObjectNode() = default;

void EngineObjectNode::build() {}

void EngineObjectNode::processMessage(uint32_t messageId, const engine::Arguments* arguments) {}

void EngineObjectNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    BASE_ASSERT_FATAL(false, "Not implemented: ");
}

void EngineObjectNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    BASE_ASSERT_FATAL(false, "Not implemented: ");
}

void EngineObjectNode::clearChildNodes(uint32_t kind)
{
    BASE_ASSERT_FATAL(false, "Not implemented: ");
}

void EngineObjectNode::refreshSettingsNode() {}

} // namespace tmo::core
