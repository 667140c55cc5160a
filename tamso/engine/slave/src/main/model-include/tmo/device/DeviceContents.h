#pragma once

// DeviceContents: the contents of a native device, a root generic module
// with a voice count ("allocated_voices") and a true-mono flag. Its node is
// a DeviceContentsNode.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/DeviceContentsBase.h"

namespace tmo::core {

class DeviceContents : public DeviceContentsBase {
public:
    static constexpr uint32_t TRUE_MONO_MESSAGE = 4;
    static constexpr uint32_t VOICE_COUNT_MESSAGE = 5;

    DeviceContents() { setClassTraits(0); }

    // "allocated_voices" as the engine runs it: the peer allows up to 666,
    // a module runs at most 128 voices (the attribute keeps the peer's value).
    int32_t getVoiceCount() const override;

    // Stores the value when it differs; then, changed or not, message 5 with
    // the value to the node, and, once the event's messages are committed,
    // every component to execute resends its channel count in list order.
    void setAllocatedVoices(int32_t value) override;

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
