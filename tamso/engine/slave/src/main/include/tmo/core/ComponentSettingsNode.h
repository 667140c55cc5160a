#pragma once

// ComponentSettingsNode: the node of a component's settings object, a passive
// holder of what the settings say. It is never processed: the component's
// node owns it and the graph reads it on the audio thread.

#include <cstdint>

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class ComponentNode;
class ComponentSettings;

class ComponentSettingsNode : public EngineObjectNode {
public:
    // Model thread: built with the flag the settings hold.
    ComponentSettingsNode(ComponentSettings* settings, bool effectivelyPolyphonic);
    // Model thread, once the audio thread has let go: the component node that
    // still holds this one forgets it, so whichever of the two goes first on
    // the tick, the other never reaches freed memory.
    ~ComponentSettingsNode() override;

    // Audio thread. Message 4 (bool) sets the flag; other ids are ignored.
    void processMessage(uint32_t messageId, const engine::Arguments* arguments) override;

    // Audio thread.
    bool isEffectivelyPolyphonic() const noexcept { return mEffectivelyPolyphonic; }

private:
    friend class ComponentNode;

    bool mEffectivelyPolyphonic;
    // The component node holding this one, kept by that node.
    ComponentNode* mHolder = nullptr;
};

} // namespace tmo::core
