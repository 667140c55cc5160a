#pragma once

// NoteLaneSequencerChain: the note and audio end of a track's playback chain:
// four note sequencers that play the clips the clip sequencer starts (clip
// events on inport 0), two per playback slot. Outport 0 carries the clips'
// audio (stereo), outport 1 their notes. The track node gives the sequencers
// the transport's fill node and the track's sequencer delay, and runs the
// chain's own block routine each block.
//
// Made on the "Object Manager" thread; settings and the block run on the
// audio thread.

#include <cstdint>

#include "engine/core/Processable.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class BooleanValueAtomNode;

class NoteLaneSequencerChain : public engine::Processable {
public:
    static constexpr uint32_t NOTE_SEQUENCER_COUNT = 4;
    static constexpr engine::PortType CLIP_EVENTS = 22;

    NoteLaneSequencerChain() : notes(engine::port_type::kNoteEvents, 64)
    {
        audio.setForward(engine::AudioOutport::getZeroOutport(2));
    }

    // 0 the clips' audio, 1 their notes.
    engine::Outport* getOutport(engine::uint index) override
    {
        return index == 0 ? static_cast<engine::Outport*>(&audio) : index == 1 ? &notes : nullptr;
    }
    void connectInport(engine::uint index, const engine::Outport* outport) override
    {
        if (index == 0 && outport != nullptr) {
            clipEvents.connect(outport);
        }
    }

    // The transport's "fill_mode" node, whose value the sequencers read.
    void setFillNode(BooleanValueAtomNode* node) noexcept { fillNode = node; }
    // Each sequencer's delay in samples (the track's sequencer delay).
    void setDelay(int32_t samples) noexcept { delay = samples; }

    // The chain's own block routine.
    void process(const engine::Context* context) {}

    engine::EventInport clipEvents;
    engine::ProxyAudioOutport audio;
    engine::EventOutport notes;
    BooleanValueAtomNode* fillNode = nullptr;
    int32_t delay = 0;
};

} // namespace tmo::core
