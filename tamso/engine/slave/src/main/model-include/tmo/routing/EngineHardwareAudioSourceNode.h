#pragma once

// EngineHardwareAudioSourceNode: a hardware audio input of the project (the
// document node's child kind 0). Per chunk it reads the device input
// channels its routing names into a stereo buffer (a mono bus carries its
// one input on both channels), before any track runs.
//
// Channel choice, checked against the device's input count every chunk (a
// change of device needs no rebuild): stereo takes (r0, r1), or the one valid
// entry on both channels; mono takes r0 on both; nothing valid, no routing,
// a bus type without channels or a device that is not running give
// compressed silence.
//
// Built on the "Object Manager" thread (routing and bus type are read from
// the model then); run by the document node on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/routing/AudioSourceNode.h"

namespace engine {
class IoDevice;
struct Context;
} // namespace engine

namespace tmo::core {

class VuMeterNode;

class EngineHardwareAudioSourceNode : public AudioSourceNode {
public:
    static constexpr uint32_t MAX_ROUTING = 8;

    // Throws std::bad_alloc.
    explicit EngineHardwareAudioSourceNode(EngineObject* source);

    // Reads "channel_routing" (the first 8 entries; the rest are logged and
    // dropped) and "audio_bus_type".
    ~EngineHardwareAudioSourceNode() override;

    // Also takes the node of the model's "vu_meter" (a different previous
    // meter is deleted), which meters the output after each block.
    void build() override;
    void activate() override;
    void forgetPart(EngineObjectNode* part) override;
    VuMeterNode* getMeter() const noexcept { return meter; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void deactivate() override;

    bool isExternalInput() const override { return true; }
    const engine::AudioBuffer* getAudioBuffer() const override { return output.getBuffer(); }
    engine::AudioOutport* getAudioOutport() const override { return const_cast<engine::AudioOutport*>(&output); }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    // With latency compensation on: the caller's and the engine's delay plus
    // the device's input latency and output latency; else the caller's.
    int32_t getRecordingCompensationDelay(uint32_t callerDelay, uint32_t engineDelay) const override;

    // Audio thread; never allocates. The device is the engine's current one.
    void process(const engine::Context* context);
    // The same against a given device (none: silence).
    void processFrom(engine::IoDevice* device, const engine::Context* context);

    uint32_t channels = 2;
    uint32_t routing[MAX_ROUTING] = {};
    uint32_t routingCount = 0;
    bool hasRouting = false;
    int32_t busType = 1;

protected:
    engine::AudioOutport output;
    VuMeterNode* meter = nullptr;
};

} // namespace tmo::core
