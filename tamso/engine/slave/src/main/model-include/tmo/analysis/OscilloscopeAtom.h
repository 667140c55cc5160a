#pragma once

// OscilloscopeAtom: "is_frozen" goes to the node as message 3 on every
// arrival; a channel count arrival sends message 2 with 1 (the scope shows
// one channel whatever the count).

#include <cstdint>

#include "tmo/core/OscilloscopeAtomBase.h"

namespace tmo::core {

class OscilloscopeAtom : public OscilloscopeAtomBase {
public:
    static constexpr uint32_t CHANNEL_COUNT_MESSAGE = 2;
    static constexpr uint32_t IS_FROZEN_MESSAGE = 3;

    OscilloscopeAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;

    void setIsFrozen(bool value) override;
    void setChannelCount(ChannelCount* value) override;
};

} // namespace tmo::core
