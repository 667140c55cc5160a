#pragma once

// AutoMonitorProcessor: decides whether a track monitors its live input.
// Inport 0 takes the clip sequencer's clip events (which clips start and
// stop); outport 0 carries the decision as bool events, read by the track's
// monitor switch, its live-note gate and its source-meter condition.
//
//   monitoring = canMonitor and (mode "on", or (mode "auto" and armed and
//                (no clip plays while there is an audio input, or the
//                transport records)))
//
// So in "auto" an armed track monitors its input, except while a clip plays
// on it and it has an audio input, unless the transport is recording; "on"
// always monitors and "off" never, and nothing monitors without canMonitor.
// Every change is reported to the owning track's model as message 13.
//
// Made on the "Object Manager" thread; settings and the block on the audio
// thread, allocating nothing.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class TrackNode;

class AutoMonitorProcessor : public engine::DynamicPortsProcessor {
public:
    // Node to model: the new monitoring state (bool).
    static constexpr uint32_t MONITOR_REPORT = 13;
    enum MonitorMode : int32_t { monitorOff = 0, monitorAuto = 1, monitorOn = 2 };

    AutoMonitorProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    void setOwner(TrackNode* track) noexcept { owner = track; }

    bool reevaluate = false;
    bool monitoring = false;
    bool canMonitor = false;
    int32_t monitorMode = monitorAuto;
    bool hasAudioInput = false;
    bool armed = false;
    uint8_t playingIndices = 0;
    bool transportRecording = false;

private:
    void evaluate(int32_t time);

    TrackNode* owner = nullptr;
};

} // namespace tmo::core
