#pragma once
// Processors that route one audio signal and avoid work whenever they can: when nothing changes within a
// block their public outport is a proxy forwarding to the chosen source (an input's outport, the shared silent
// one, or their own), so no samples are copied. Only a change inside a block, a running fade or an active
// delay computes the own outport.
//
// - AudioSwitcherProcessor: selector false passes A, true passes B, switching hard at the event's frame.
// - FadingAudioSwitcherProcessor: the same with a 10 ms linear crossfade; after construction or deactivation
//   the first switch is hard.
// - MuteProcessor: gain 1 or 0 with a 20 ms smoothstep fade; a processor that did not run in the chunk before
//   starts at its target without a fade.
// - FixedDelayProcessor: delays by whole frames; bypassed while the delay is 0 or nothing is to be delayed.
//
// The own outport holds the engine's chunk at the processing rate of the layout's oversampling, with the
// channel count of the layout's first outport type (audio types 0..7: 1, 2, 4, 8, 1, 2, 4, 8; others 1).
// Fades apply to every channel whatever the count.
//
// Threads: built on the model side (not real-time; throw BadAllocation); run and told messages on the audio
// thread. The delay builds a new line when its delay time changes, on the thread that delivers the message.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/Processor.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/GainFade.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <memory>

namespace engine {

struct PortLayout;
struct ProcessorCreationArgument;

class AudioSwitcherProcessor : public Processor {
public:
    AudioSwitcherProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    Inport* getInport(uint index) override;
    Outport* getOutport(uint index) override { return index == 0 ? &proxy : nullptr; }
    uint getNumInports() override { return 3; }
    uint getNumOutports() override { return 1; }
    void processBlock(const Context* context);

    AudioInport a;
    AudioInport b;
    DiscreteParameterInport selector;
    ProxyAudioOutport proxy;
    AudioOutport own;
    bool selectB = false;

protected:
    void forwardTo(const Inport& input) noexcept;
    // The selector holds an event stamped inside this block.
    bool selectorChanged() const noexcept;
};

class FadingAudioSwitcherProcessor : public AudioSwitcherProcessor {
public:
    FadingAudioSwitcherProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void deactivate() override;
    // Whether input 0 (A) or 1 (B) is heard in this block.
    bool isInputAudible(uint index) const noexcept;
    void processFading(const Context* context);

    bool jumpNext = true;
    float mix = 0.0f;     // 0 = A, 1 = B
    float mixStep = 0.0f; // signed change of mix per frame; 0 = no fade running
    float fadeRate;

private:
    bool lastSelectsB() const noexcept;
};

class MuteProcessor : public Processor {
public:
    static constexpr uint kInvertMessage = 0;

    MuteProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processMessage(uint id, const Arguments* arguments) override;
    Inport* getInport(uint index) override;
    Outport* getOutport(uint index) override { return index == 0 ? &proxy : nullptr; }
    uint getNumInports() override { return 2; }
    uint getNumOutports() override { return 1; }
    void processBlock(const Context* context);

    AudioInport input;
    DiscreteParameterInport muteSelector;
    AudioOutport own;
    ProxyAudioOutport proxy;
    GainFade fade; // its increment and position are the fade's step and place
    float fadeRate;
    float target = 0.0f;
    std::uint64_t lastChunk = 0;
    bool invert = false;
    bool forceMute = false;

private:
    float targetFor(bool selectorValue) const noexcept;
    void startFadeTo(float newTarget) noexcept;
    void runFade(const AudioBuffer& source, uint from, uint frames) noexcept;
};

class FixedDelayProcessor : public FixedPortsProcessor<FixedDelayProcessor, 1, 1> {
public:
    static constexpr uint kSetDelayMessage = 0;

    FixedDelayProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processMessage(uint id, const Arguments* arguments) override;
    void inportConnected(uint index) override { updateProcessFunc(); }
    // Makes the line itself: not for the audio thread once the processor runs.
    void setDelayTime(std::int32_t frames);
    // Any thread but the audio thread: a zeroed line for a delay of `frames` on `channels` channels (none below 1).
    // Throws BadAllocation.
    static std::unique_ptr<SampleDelay> makeLine(uint channels, std::int32_t frames);
    // Audio thread: setDelayTime with `made`, a line from makeLine for `frames` and this processor's channels, in
    // place of one made here; `made` takes the line it replaces (or keeps its own when the delay is unchanged), for
    // its owner to free elsewhere. Never allocates or frees.
    void setDelayLine(std::int32_t frames, std::unique_ptr<SampleDelay>& made) noexcept;
    void processBlock(const Context* context);

    AudioInport input;
    ProxyAudioOutport proxy;
    std::int32_t delay = 0;
    std::int32_t drainFrames = 0;
    std::unique_ptr<SampleDelay> line;
    AudioOutport own;
    // The layout's channel count; `own` has no buffer while no engine sizes it.
    uint channels;
    bool enabled = false;
};

} // namespace engine
