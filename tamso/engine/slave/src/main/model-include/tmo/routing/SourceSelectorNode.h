#pragma once

// SourceSelectorNode: picks one source of routing for its owner: a track's
// input ("track_source") or a device's routing input. The selected source is
// an audio source (offered on outport 0) or a note source (its notes, passed
// through the owning track's note settings, on outport 1), optionally late by
// a compensation delay.
//
// What readers get: outport 0 follows, each block, the audio delay's output
// while the selector compensates (should compensate set and the delay above
// 0), else the source's own outport, else silence. Outport 1 carries the
// filtered notes of the selected note source (a track owner's filter; empty
// without an owner). `getDelayedNotes` is the note counterpart of outport 0.
//
// The selected node belongs to its source; the selector only points at it.
// Events whose channel or key cannot be a MIDI note are dropped before the
// filter, which would otherwise stop the process.
//
// Threads: made on the "Object Manager" thread; messages 0 (the source's node
// or none), 1 (compensation delay, clamped), 2 (should compensate), each of
// the last two with its delays' memory (DelayLineHandover.h), and the block on
// the audio thread. The owner pointer is written by the track on the audio
// thread.

#include <cstdint>

#include "engine/event/MidiToNoteConverter.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class FixedDelayProcessor;
template <class E, class O>
class GenericPdcDelayProcessor;
} // namespace engine

namespace tmo::core {

class AudioSourceNode;
class DelayHandover;
class HandedDelays;
class NoteSourceNode;
class SourceSelectorOwner;

class SourceSelectorNode : public EngineObjectNode {
public:
    static constexpr engine::uint AUDIO_OUTPORT = 0;
    static constexpr engine::uint NOTE_OUTPORT = 1;
    enum Message : uint32_t { SOURCE_MESSAGE = 0, COMPENSATION_DELAY_MESSAGE = 1, SHOULD_COMPENSATE_MESSAGE = 2 };
    using NoteDelay = engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport>;

    // Model thread. Reads the model's delay settings and its selected
    // source's node (made when missing). Throws std::bad_alloc.
    explicit SourceSelectorNode(EngineObject* selector);
    ~SourceSelectorNode() override;

    void setOwner(SourceSelectorOwner* track) noexcept { owner = track; }
    SourceSelectorOwner* getOwner() const noexcept { return owner; }

    // The selected source's node, or none.
    EngineObjectNode* getSelectedSource() const noexcept { return selected; }
    bool isAudioSourceSelected() const noexcept { return audioSource != nullptr; }
    bool isNoteSourceSelected() const noexcept { return noteSource != nullptr; }
    AudioSourceNode* getAudioSource() const noexcept { return audioSource; }
    NoteSourceNode* getNoteSource() const noexcept { return noteSource; }

    // 0 the selected audio, 1 the filtered notes.
    engine::Outport* getOutport(engine::uint port) override;
    // The selected notes, late by the compensation while it applies; none
    // without a note source.
    engine::Outport* getDelayedNotes() const noexcept;
    // The outport readers of audio take now (see the class note); none
    // without an audio source or when it exposes none.
    engine::Outport* getAudioTarget() const noexcept;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread (the model thread while building). `changed` tells an
    // owning track to re-wire and release what it holds.
    void setSource(EngineObjectNode* node, bool changed);
    // The selector's block: the delays while they apply, and the note filter
    // of an external source. Audio thread.
    void process(const engine::Context* context);
    // Called by the owning track once a source produced inside the graph has
    // its block: filters its notes. Nothing for external sources.
    void filterDeferredNotes(const engine::Context* context);

    // Whether readers get the delayed outputs.
    bool compensates() const noexcept { return shouldCompensate && compensationDelay > 0; }
    int32_t getCompensationDelay() const noexcept { return compensationDelay; }
    bool getShouldCompensate() const noexcept { return shouldCompensate; }

    // The delays that align the selected source with the owner's playback;
    // active with the selector while their kind of source is selected.
    engine::FixedDelayProcessor* getAudioDelay() noexcept { return audioDelay; }
    NoteDelay* getNoteDelay() noexcept { return noteDelay; }
    // Model thread: what messages 1 and 2 bring for the delay `delay` used
    // while `compensate` holds (clamped here): the audio line, then the note
    // ring.
    void addDelayParts(DelayHandover& handover, int32_t delay, bool compensate) const;

protected:
    int32_t delayUsed() const noexcept { return shouldCompensate ? compensationDelay : 0; }
    // `handed`: the parts message 1 or 2 brought; without them the delays
    // make their own.
    void applyDelayTimes(HandedDelays* handed = nullptr);
    void filterNotes();

    SourceSelectorOwner* owner = nullptr;
    EngineObjectNode* selected = nullptr;
    AudioSourceNode* audioSource = nullptr;
    NoteSourceNode* noteSource = nullptr;
    int32_t compensationDelay = 0;
    bool shouldCompensate = false;
    engine::FixedDelayProcessor* audioDelay = nullptr;
    NoteDelay* noteDelay = nullptr;
    engine::NoteInputFilter filter;
    engine::NoteInputFilterSettings filterSettings;
    engine::EventOutport filtered;
    engine::ProxyAudioOutport audio;
};

} // namespace tmo::core
