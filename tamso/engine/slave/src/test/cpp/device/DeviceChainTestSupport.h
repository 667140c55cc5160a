#pragma once

// Test support for device and chain nodes: a contents node that doubles its
// audio and passes its notes (and records what the device does to it), a
// block context, and helpers that write audio, notes and switch values.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/device/DeviceNode.h"

namespace tmo::core::test {

constexpr uint32_t CHAIN_FRAMES = 64;

// Contents that multiply their audio by `gain` (expanded output) and copy
// their notes; each block it records whether it was active.
class GainContents : public ComponentNode {
public:
    explicit GainContents(float gain = 2.0f, bool compressedSilence = false)
        : ComponentNode(nullptr), gain(gain), compressedSilence(compressedSilence),
          audioOut(engine::blockBufferFrames(), 2), noteOut(engine::port_type::kNoteEvents, 64)
    {
    }
    engine::Outport* getOutport(engine::uint port) override
    {
        return port == 0 ? static_cast<engine::Outport*>(&audioOut) : port == 1 ? &noteOut : nullptr;
    }
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        (port == 0 ? audioIn : noteIn) = outport;
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &GainContents::process);
    }
    void activate() override
    {
        active = true;
        ++activations;
    }
    void deactivate() override
    {
        active = false;
        ++deactivations;
    }
    void setInputActive(uint32_t port, bool value) override { inputActive[port & 1] = value; }
    void process(const engine::Context* context)
    {
        ++runs;
        ranInactive = ranInactive || !active;
        const engine::AudioBuffer& in = *static_cast<const engine::AudioOutport*>(audioIn)->resolveAudio();
        engine::AudioBuffer& out = *audioOut.getBuffer();
        if (compressedSilence) {
            out.setSilent();
        } else {
            out.layout = 2;
            for (uint32_t f = 0; f < context->chunkLength; ++f) {
                for (uint32_t c = 0; c < 2; ++c) {
                    const float x = in.isCompressed() ? in.samples()[c] : in.samples()[f * in.frameStride() + c];
                    out.samples()[2 * f + c] = x * gain;
                }
            }
        }
        engine::EventBufferBase& notes = *noteOut.getBuffer();
        notes.clear();
        if (const engine::EventBufferBase* events = static_cast<const engine::EventOutport*>(noteIn)->resolveEvents()) {
            for (uint32_t i = 0; i < events->count; ++i) {
                received.push_back(events->event<engine::NoteEvent>(i));
                notes.append(events->event<engine::NoteEvent>(i));
            }
        }
    }

    float gain;
    bool compressedSilence;
    engine::AudioOutport audioOut;
    engine::EventOutport noteOut;
    const engine::Outport* audioIn = nullptr;
    const engine::Outport* noteIn = nullptr;
    int runs = 0;
    int activations = 0;
    int deactivations = 0;
    bool ranInactive = false;
    bool inputActive[2] = {};
    std::vector<engine::NoteEvent> received;
};

struct ChainBlocks {
    explicit ChainBlocks(uint32_t frames = CHAIN_FRAMES)
    {
        context.chunkLength = frames;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
    }
    const engine::Context* next()
    {
        ++context.chunkCount;
        return &context;
    }
    engine::Context context;
};

inline engine::NoteEvent note(int32_t type, int32_t key, float velocity = 0.5f, int32_t frame = 0)
{
    engine::NoteEvent event{};
    event.time = frame << 8;
    event.type = type;
    event.key = key;
    event.velocity = velocity;
    return event;
}

// Frame f of block b: (b x frames + f + 1) / 4096 left, the negative right.
inline float rampAt(uint32_t index)
{
    return float(index + 1) / 4096.0f;
}

inline void writeRamp(engine::AudioOutport& port, uint32_t block, uint32_t frames = CHAIN_FRAMES)
{
    engine::AudioBuffer& buffer = *port.getBuffer();
    buffer.layout = 2;
    for (uint32_t f = 0; f < frames; ++f) {
        buffer.samples()[2 * f] = rampAt(block * frames + f);
        buffer.samples()[2 * f + 1] = -rampAt(block * frames + f);
    }
}

inline float leftAt(engine::Outport* outport, uint32_t frame)
{
    const engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(outport)->resolveAudio();
    return buffer.isCompressed() ? buffer.samples()[0] : buffer.samples()[frame * buffer.frameStride()];
}

// The device's "enabled" values for the next block: the value in force (as
// the switch's earlier blocks left it), then changes at the given frames,
// which the switch plays from a controller buffer lent for the block.
inline void setEnabledEvents(DeviceNode& device, bool inForce, std::initializer_list<std::pair<int32_t, bool>> changes = {})
{
    BooleanValueAtomNode& node = device.getEnabledNode();
    node.userValue = inForce;
    node.automationValue = inForce;
    node.lastOutput = inForce;
    node.forceOutput = false;
    engine::EventBufferBase& events = node.outputEvents();
    events.clear();
    events.append(engine::BoolEvent{engine::kCarriedOver, inForce});
    static std::unique_ptr<engine::EventBufferBase> lent(engine::EventBufferBase::create(19, 16));
    lent->clear();
    for (const auto& [frame, value] : changes) {
        lent->append(engine::AutomationEvent<bool>{frame << 8, value});
    }
    node.controllerBuffer = changes.size() > 0 ? lent.get() : nullptr;
    node.wake();
}

} // namespace tmo::core::test
