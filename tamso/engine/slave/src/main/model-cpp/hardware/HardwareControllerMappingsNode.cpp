/*
 * Routes the events of one hardware controller to its control nodes. build() creates those nodes
 * in two lists, one addressed by index and one searched by id; applyEvent() finds the control and
 * calls the method that fits the event's kind.
 */
#include "tmo/hardware/HardwareControllerMappingsNode.h"

#include "base/core/Assertions.h"
#include "tmo/core/HardwareControlMappings.h"
#include "tmo/hardware/HardwareControlMappingsNode.h"
#include "tmo/hardware/HardwareControllerEvent.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/hardware/HardwareControllerEventRouter.h"

namespace tmo::core {

namespace {

// Ids from 0 up to just below this limit are indices into `controls`; others are looked up among
// the manually mapped controls.
constexpr int64_t INDEXED_CONTROL_LIMIT = int64_t(1) << 56;

} // namespace

void HardwareControllerMappingsNode::build()
{
    EngineObjectNode::build();
    auto* mappings = dynamic_cast<HardwareControllerMappings*>(getEngineObject());
    if (mappings == nullptr) {
        return;
    }
    controllerId = mappings->getHardwareControllerId();
    controls.reserve(mappings->getHardwareControlsCount());
    for (uint64_t i = 0; i < mappings->getHardwareControlsCount(); ++i) {
        HardwareControlMappings* control = mappings->getHardwareControlsAt(i);
        // Null entries are kept, because dropping one would shift the index of the controls after
        // it.
        controls.push_back(control != nullptr
                               ? dynamic_cast<HardwareControlMappingsNode*>(control->createNode<EngineObjectNode>())
                               : nullptr);
    }
    for (uint64_t i = 0; i < mappings->getManuallyMappedHardwareControlsCount(); ++i) {
        if (HardwareControlMappings* control = mappings->getManuallyMappedHardwareControlsAt(i)) {
            // Missing controls can be skipped here, since this list is searched by id and not by
            // position.
            manuallyMappedControls.insert(control->createNode<EngineObjectNode>(), manuallyMappedControls.size());
        }
    }
}

// Id 3 gives controls[3], or null if there are fewer than four entries; an index out of range does
// not fall back to the search. A negative id goes straight to the manually mapped controls, where
// the first match wins.
HardwareControlMappingsNode* HardwareControllerMappingsNode::findControl(int64_t controlId) const noexcept
{
    if (controlId >= 0 && controlId < INDEXED_CONTROL_LIMIT) {
        return uint64_t(controlId) < controls.size() ? controls[std::size_t(controlId)] : nullptr;
    }
    for (std::size_t i = 0; i < manuallyMappedControls.size(); ++i) {
        auto* control = dynamic_cast<HardwareControlMappingsNode*>(manuallyMappedControls.at(i));
        if (control != nullptr && control->controlId == controlId) {
            return control;
        }
    }
    return nullptr;
}

void HardwareControllerMappingsNode::applyEvent(const HardwareControllerEvent& event, const engine::Context*,
                                                int64_t position)
{
    HardwareControlMappingsNode* control = findControl(event.control);
    if (control == nullptr) {
        return;
    }
    // The document-only bit steers the router's queues and is not part of the source id, so it is
    // masked out.
    const int32_t source = event.argument & ~engine_configuration::HardwareControllerEventRouter::documentOnlyBit;
    const auto time = int32_t(position);
    switch (event.kind) {
    case 0:
        // A repeated touch start is ignored until the touch has ended, while an end is always
        // passed on.
        if (!control->touched) {
            control->touched = true;
            control->beginTouch(time);
        }
        break;
    case 1:
        control->touched = false;
        control->endTouch(time);
        break;
    case 2:
    case 3:
        control->press(source, event.kind == 2, event.value, time);
        break;
    case 4:
        // A non-zero flag makes the value immediate, so it bypasses the take-over modes.
        control->applyAbsolute(source, event.value, event.flag != 0, time);
        break;
    case 5:
        control->applyRelative(source, event.value, time);
        break;
    default:
        BASE_ILLEGAL_STATE("Unknown hardware controller event type");
    }
}

} // namespace tmo::core
