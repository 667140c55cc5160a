#pragma once

// EngineRecordedFileNameProviderNode: names the files a recording writes (root child kind 5).
// Built on the "Object Manager" thread by its engine object with the base name and the recording number as
// they are then; later changes of the two attributes stay on the model side. The track recorders' nodes
// draw the next recording number from it on the audio thread (atomically: several recorders share one
// provider). It processes nothing: its record stays empty, so the root's call costs one test.

#include <atomic>
#include <cstdint>

#include "base/core/String.h"
#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class EngineRecordedFileNameProviderNode : public EngineObjectNode {
public:
    EngineRecordedFileNameProviderNode(EngineObject* provider, const base::core::String& name, int32_t number)
        : EngineObjectNode(provider), baseName(name), recordingNumber(number)
    {
    }
    explicit EngineRecordedFileNameProviderNode(EngineObject* provider) : EngineObjectNode(provider) {}

    // Any thread: the number of the next recorded file (the counter after its increment).
    int32_t takeRecordingNumber() noexcept { return recordingNumber.fetch_add(1) + 1; }

    const base::core::String baseName;
    std::atomic<int32_t> recordingNumber{0};
};

} // namespace tmo::core
