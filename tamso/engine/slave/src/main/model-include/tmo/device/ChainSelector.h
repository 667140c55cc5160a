#pragma once

// ChainSelector: a container of nested chains of which one, the selection,
// receives new notes or audio. The generated base tells the node of mode,
// all channels, base key, cc, midi learn, manual override and a requested
// index; the channel is told here, zero-based. The node reports the
// selection and what it learned; they are published to the user interface.
// Its three kinds (effect, instrument, note effect) make their own nodes.
//
// Threads: the "Object Manager" thread.

#include "tmo/core/ChainSelectorBase.h"

namespace tmo::core {

class ChainSelector : public ChainSelectorBase {
public:
    // Model to node (the generated reactions send the others).
    static constexpr uint32_t CHANNEL_MESSAGE = 246;
    // Node to model.
    enum Report : uint32_t {
        EFFECTIVE_INDEX_REPORT = 244, // int32 selection
        CHANNEL_REPORT = 246,         // int32 zero-based channel
        CC_REPORT = 247,              // int32 controller
        BASE_KEY_REPORT = 248,        // int32 key
        MIDI_LEARN_OFF_REPORT = 251,  // none
    };

    ChainSelector() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    // Stores the channel (1 .. 16) when it differs, then always posts it
    // zero-based as message 246.
    void setChannel(int32_t value) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
