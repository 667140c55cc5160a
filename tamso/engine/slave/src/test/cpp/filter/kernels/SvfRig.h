/*
 * Builds one filter processor, connects it to sources the test can write, and runs it a block at a
 * time. A test fills the sources, sends messages for the settings, calls run() and reads the
 * result through out() or output(). The processor keeps its filter state between runs, so
 * consecutive calls act as consecutive blocks of one signal. The setters are const because they
 * change what the members refer to, which lets helpers take the rig by const reference.
 */
#pragma once

// Test support: a state-variable filter processor with its sources, as a
// node wires it: audio of `channels`, controls of `controlChannels`, the
// filter type and (when asked) the enable input, each `frames` long.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "support/PortFixtures.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"

namespace tmo::common_atoms::test {

// Port type numbers for 1, 2, 4 and 8 channels are 0 to 3; any other count falls back to mono.
inline engine::PortType audioType(uint32_t channels)
{
    return channels == 8 ? 3 : channels == 4 ? 2 : channels == 2 ? 1 : 0;
}

struct SvfRig {
    SvfRig(uint32_t channels, uint32_t frames, bool withEnable = false, uint32_t controlChannels = 1)
        : channels(channels)
        , in(channels, frames)
        , cutoff(controlChannels, frames)
        , gain(controlChannels, frames)
        , resonance(controlChannels, frames)
        , type(25)
        , enable(engine::port_type::kBoolValues)
    {
        engine::PortLayout layout;
        // The order is the port numbering used below: audio, type, cutoff, gain, resonance,
        // enable.
        layout.inportTypes = {audioType(channels), 25, 0, 0, 0, 26};
        layout.outportTypes = {audioType(channels)};
        layout.oversampling = engine::getOversamplingOneX();
        p.reset(engine::ProcessorCreatorSingleton<SvfFilterAtomProcessor>::getInstance()->create(&layout, nullptr));
        p->connectInport(0, in.port.get());
        p->connectInport(1, type.port.get());
        p->connectInport(2, cutoff.port.get());
        p->connectInport(3, gain.port.get());
        p->connectInport(4, resonance.port.get());
        // Left unconnected, the enable input lets the filter run.
        if (withEnable) {
            p->connectInport(5, enable.port.get());
        }
        p->updateProcessFunc();
        p->activate();
    }
    void message(uint32_t id, int32_t value) const
    {
        engine::ArgumentsToNode a;
        a.addInt(value);
        p->processMessage(id, &a);
    }
    void clipGain(float value) const
    {
        engine::ArgumentsToNode a;
        a.addFloat(value);
        p->processMessage(SvfFilterAtomProcessor::kClipGainMessage, &a);
    }
    // The event sits at time 0, the start of the block.
    void setType(int32_t t) const { type.send<engine::IntEvent>({{0, t}}); }
    void setEnabled(bool on) const { enable.send<engine::BoolEvent>({{0, on}}); }
    // processFunc is read at each call, so a routine chosen by a message is used from the next
    // run.
    void run(const engine::Context* context) const { p->processFunc.call(context); }
    const engine::AudioBuffer& out() const
    {
        return *static_cast<engine::AudioOutport*>(p->getOutport(0))->getBuffer();
    }
    // The output's samples of `frames` frames (one frame when compressed).
    std::vector<float> output(uint32_t frames) const
    {
        const float* s = out().samples();
        // Stereo with 600 frames gives 1200 values, or 2 when compressed.
        return std::vector<float>(s, s + std::size_t(out().layout == 0 ? 1 : frames) * channels);
    }

    uint32_t channels;
    engine::test::AudioSource in, cutoff, gain, resonance;
    engine::test::EventSource type, enable;
    // Declared last, so it is destroyed before the sources whose ports it is connected to.
    std::unique_ptr<SvfFilterAtomProcessor> p;
};

} // namespace tmo::common_atoms::test
