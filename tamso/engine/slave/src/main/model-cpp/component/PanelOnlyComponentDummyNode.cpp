/*
 * Creates a node that records its component's inport count once, at construction; an owner that
 * isn't a Component leaves `inportCount` untouched.
 */
#include "tmo/component/PanelOnlyComponentDummyNode.h"

#include "tmo/component/Component.h"

namespace tmo::common_atoms {

PanelOnlyComponentDummyNode::PanelOnlyComponentDummyNode(tmo::core::EngineObject* component)
    : ComponentNode(component)
{
    if (auto* owner = dynamic_cast<tmo::core::Component*>(component)) {
        inportCount = uint32_t(owner->getInPortsCount());
    }
}

} // namespace tmo::common_atoms
