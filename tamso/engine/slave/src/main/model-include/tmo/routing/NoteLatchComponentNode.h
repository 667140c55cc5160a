#pragma once

// NoteLatchComponentNode: keeps played notes sounding after their keys are
// released, until the player plays again in the way the mode says, the
// transport stops, mono is on with several notes latched, a release is
// requested or the latch is disabled. It sits in a note stream: what it
// exposes (`getOutport(0)`) is its own output while enabled or while notes
// are still latched, else its input as it is.
//
// Modes: chord (a new chord, started while no chord is held, replaces the
// latched notes; notes added while its first key is down join it), toggle (a
// key latches, the same key again releases), velocity (a note-on at or above
// the threshold latches, below it releases). Note-offs never pass while
// enabled. At most 32 notes are latched; a further note-on is dropped. The
// latched count is published to the first int32 of the helper's record.
//
// Messages: 0 enabled, 1 mode (ordinal), 2 mono, 3 velocity threshold (0-127
// scale), 4 release request. Made on the "Object Manager" thread; messages,
// connection and the block on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
struct NoteEvent;
class EventBufferBase;
} // namespace engine

namespace tmo::core {

class EngineSharedMemoryHelperNode;

class NoteLatchComponentNode : public ComponentNode {
public:
    enum Message : uint32_t {
        ENABLED_MESSAGE = 0,
        MODE_MESSAGE = 1,
        MONO_MESSAGE = 2,
        VELOCITY_THRESHOLD_MESSAGE = 3,
        RELEASE_MESSAGE = 4,
    };
    enum Mode : int32_t { CHORD = 0, TOGGLE = 1, VELOCITY = 2 };
    static constexpr uint8_t MAX_LATCHED = 32;
    static constexpr uint16_t OUTPUT_CAPACITY = 32;

    // Reads the model's settings; takes the node of its analysis helper.
    // Throws engine::BadAllocation.
    explicit NoteLatchComponentNode(EngineObject* latch);
    ~NoteLatchComponentNode() override;

    // Port 0: what the latch exposes (see the file note).
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &exposed : nullptr; }
    // Port 0: the notes to latch.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);

    uint8_t getLatchedCount() const noexcept { return latchedCount; }
    bool isEnabled() const noexcept { return enabled; }

private:
    struct Latched {
        int8_t channel = -1;
        int8_t key = -1;
    };

    void route() noexcept;
    int32_t find(int32_t channel, int32_t key) const noexcept;
    // Note-offs at `time` for every latched note; nothing latched afterwards.
    void releaseAll(engine::EventBufferBase& out, int32_t time);
    void latch(engine::EventBufferBase& out, const engine::NoteEvent& event);
    void unlatch(engine::EventBufferBase& out, const engine::NoteEvent& event);
    void publish() noexcept;

    bool enabled = false;
    int32_t mode = CHORD;
    int32_t velocityThreshold = 64;
    bool mono = false;
    EngineSharedMemoryHelperNode* helper = nullptr;
    engine::EventOutport own;
    engine::ProxyEventOutport exposed;
    const engine::Outport* input = nullptr;
    uint8_t latchedCount = 0;
    Latched latched[MAX_LATCHED];
    bool chordHeld = false;
    int8_t chordKey = -1;
    int8_t chordChannel = -1;
    bool releaseRequested = false;
    bool transportWasPlaying = false;
};

} // namespace tmo::core
