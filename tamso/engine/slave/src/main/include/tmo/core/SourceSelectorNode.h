#pragma once

// SourceSelectorNode: the input chooser of a track ("track_source"): which
// hardware input, track or device output the track records and monitors.
// The selected source is an audio source (its signal on the selector's audio
// outport 0) or a note source (its notes, filtered by the owning track's
// note settings, on the note outport 1). The track node owns it and rewires
// its inputs whenever the selection changes.
//
// Made on the "Object Manager" thread; selection and the block on the audio
// thread.

#include "engine/core/Processable.h"
#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class TrackNode;

class SourceSelectorNode : public ComponentNode {
public:
    static constexpr engine::uint AUDIO_OUTPORT = 0;
    static constexpr engine::uint NOTE_OUTPORT = 1;

    explicit SourceSelectorNode(EngineObject* selector) : ComponentNode(selector)
    {
        audio.setForward(engine::AudioOutport::getZeroOutport(2));
        notes.setForward(engine::EventOutport::getEmptyNoteOutport());
    }

    void setOwner(TrackNode* track) noexcept { owner = track; }
    TrackNode* getOwner() const noexcept { return owner; }

    // The selected source's node, or none.
    EngineObjectNode* getSelectedSource() const noexcept { return selected; }
    bool isAudioSourceSelected() const noexcept { return selected != nullptr && selectedIsAudio; }
    bool isNoteSourceSelected() const noexcept { return selected != nullptr && !selectedIsAudio; }

    // 0 the selected audio, 1 the selected (filtered) notes.
    engine::Outport* getOutport(engine::uint port) override
    {
        return port == AUDIO_OUTPORT ? static_cast<engine::Outport*>(&audio) : port == NOTE_OUTPORT ? &notes : nullptr;
    }

    // The delays that align the selected source with the track's playback;
    // activated with the selector when their kind of source is selected.
    engine::Processable* getAudioDelay() noexcept { return audioDelay; }
    engine::Processable* getNoteDelay() noexcept { return noteDelay; }

    // After the selector's process function: filters the notes of a source
    // produced inside the graph with the owning track's note settings.
    void filterDeferredNotes(const engine::Context* context) {}

protected:
    TrackNode* owner = nullptr;
    EngineObjectNode* selected = nullptr;
    bool selectedIsAudio = false;
    engine::ProxyAudioOutport audio;
    engine::ProxyEventOutport notes;
    engine::Processable* audioDelay = nullptr;
    engine::Processable* noteDelay = nullptr;
};

} // namespace tmo::core
