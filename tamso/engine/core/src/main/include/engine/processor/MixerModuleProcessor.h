#pragma once
// engine::MixerModuleProcessor — the gain, pan and crossfader stage of a channel's mixer module: a mono or
// stereo input becomes a stereo output, multiplied per frame by an audio-rate gain, spread by an audio-rate pan
// through the engine's pan law and, for a channel assigned to one side of the crossfader, weighted by the
// crossfader curve. No ramps of its own: changes are as smooth as the signals that carry them.
//
// Pan law: left gain P(1 - p), right gain P(1 + p), P(u) = 1.1805121 u - 0.180356 u^2 (P(0) = 0,
// P(1) = 1.000156, P(2) = 1.6396). Crossfader curve: min(1.5 (1 + o x)^2, 1) with x the crossfader position
// (-1 side A .. +1 side B) and o = -1 for side A, +1 for side B.
//
// Ports: inport 0 audio (mono or stereo), inport 1 gain, inport 2 pan (mono audio), inport 3 crossfade
// assignment (int32 events: 0 A, 1 both, 2 B; optional), outport 0 stereo. Audio thread.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

class MixerModuleProcessor : public FixedPortsProcessor<MixerModuleProcessor, 4, 1> {
public:
    // Not real-time; throws BadAllocation.
    MixerModuleProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    bool isInportOptional(uint index) override { return index == 3; }
    // Re-chosen when the crossfade assignment is connected or disconnected.
    void inportConnected(uint index) override { updateProcessFunc(); }
    void inportDisconnected(uint index) override { updateProcessFunc(); }
    // The crossfading routine while inport 3 is connected, else the stereo or mono one.
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;

    // Audio thread; never allocate.
    void processMono(const Context* context);
    void processStereo(const Context* context);
    void processCrossfading(const Context* context);

    static float panLaw(float u) noexcept;

    AudioInport input;
    AudioInport gainInport;
    AudioInport panInport;
    DiscreteParameterInport crossfadeInport;
    AudioOutport output;
    bool stereoInput;
};

} // namespace engine
