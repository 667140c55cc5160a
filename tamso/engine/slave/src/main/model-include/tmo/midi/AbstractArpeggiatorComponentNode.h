#pragma once

// AbstractArpeggiatorComponentNode: the arpeggiator engine. It sits in a
// note stream, collects the notes held at its input and, instead of passing
// them on, plays them one after another (or all together) as a pattern of
// new notes whose rate, length, order, octaves, velocity and timing follow
// its settings and the transport; everything else passes through.
//
// Settings come through the virtual hooks below, each with a default: the
// note-source arpeggiator answers them from its model's attributes, the
// modular arpeggiator atom from its ports and per-step settings.
//
// Peer values are bounded here: step lengths keep to 0.01-1,000 beats,
// octaves to 0-10 (keys fold above 127 into the top octave and below 0
// into the lowest), and the alignment delay to the transport history's
// depth. Input events between samples are taken at their sample (time >> 8,
// within the block), so no note-on or note-off is lost.
//
// Made on the "Object Manager" thread; messages, connection and the block
// on the audio thread. The pattern and the sounding notes reserve all they
// can hold at construction, so the audio thread allocates nothing.

#include <cstdint>
#include <random>
#include <vector>

#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
class EventBufferBase;
} // namespace engine

namespace tmo::core {

// The C library's rand() as this system defines it: one generator per
// thread, seeded 1, 15 bits a call. Any thread.
int32_t arpeggiatorRand() noexcept;
void seedArpeggiatorRand(uint32_t state) noexcept;

class AbstractArpeggiatorComponentNode : public ComponentNode {
public:
    static constexpr uint32_t RELEASE_MESSAGE = 0;
    static constexpr uint8_t MAX_HELD = 32;
    static constexpr int32_t MAX_OCTAVES = 10;
    static constexpr int64_t ONE_BEAT = int64_t(1) << 32;
    static constexpr int64_t MIN_RATE = ONE_BEAT / 100;  // 0.01 beat
    static constexpr int64_t MAX_RATE = ONE_BEAT * 1000; // 1,000 beats

    enum Mode : uint32_t {
        ALL = 0, UP = 1, DOWN = 2, UP_DOWN = 3, UP_THEN_DOWN = 4, DOWN_UP = 5, DOWN_THEN_UP = 6, RANDOM = 7,
        FLOW = 8, CONVERGE_UP = 9, CONVERGE_DOWN = 10, DIVERGE_UP = 11, DIVERGE_DOWN = 12, THUMB_UP = 13,
        THUMB_DOWN = 14, PINKY_UP = 15, PINKY_DOWN = 16,
    };

    struct HeldNote {
        int8_t channel = -1;
        int8_t key = -1;
        float velocity = 0.0f;
        // Expression values of types 2, 6, 5, 4, 3 and 12.
        float pitch = 0.0f, pressure = 0.0f, timbre = 0.0f, pan = 0.0f, gain = 1.0f, type12 = 0.0f;
    };
    struct PatternEntry {
        int16_t held;
        int16_t key;
    };
    struct SoundingNote {
        uint8_t sourceKey;
        uint8_t outputKey;
        uint8_t channel;
        int64_t noteOff;
    };

    explicit AbstractArpeggiatorComponentNode(EngineObject* component);

    // What the node exposes: its own notes while enabled or draining, else
    // its input as it is.
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &exposed : nullptr; }
    // Port 0: the notes to arpeggiate.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // 0: release every note at the next block; others: the component node's.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread.
    void process(const engine::Context* context);

    // ---- hooks (audio thread) ----
    virtual void requestRelease();
    virtual void resetStepPosition();
    virtual bool isShuffleEnabled() { return false; }
    virtual bool isPressureToVelocityEnabled() { return true; }
    virtual void getRate(engine::BeatTime& rate) { rate = ONE_BEAT / 4; }
    virtual double getGateLength() { return 0.5; }
    virtual double transformVelocity(double velocity) { return velocity; }
    virtual int32_t transformKey(int32_t key) { return key; }
    virtual void advanceStep() {}
    virtual bool isFreeRunning() { return false; }
    virtual bool resetsOnNewNotes() { return false; }
    virtual bool terminatesNotesImmediately() { return false; }
    virtual bool allowsOverlappingNotes() { return true; }
    virtual double getHumanize() { return 0.0; }
    virtual bool realignsStepsToGrid() { return true; }

    // The enabled routing: on, the node plays; off with notes held or
    // sounding, it drains them at the next block; off with none, it passes
    // its input straight on.
    void setEnabled(bool value) noexcept;
    // Octaves within 0 to 10; a change rebuilds the pattern at once.
    void setOctaves(int32_t value);
    // A mode of 0 to 16 for the next block; others are not modes.
    void setPendingMode(int32_t value) noexcept;

    void releaseAll();
    void rebuildPattern();
    int32_t getCycleLength() const;
    double randomHumanizeOffset();

    uint32_t getHeldCount() const noexcept { return heldCount; }
    const HeldNote& getHeld(uint32_t index) const noexcept { return held[index]; }
    const std::vector<PatternEntry>& getPattern() const noexcept { return pattern; }
    const std::vector<SoundingNote>& getSounding() const noexcept { return sounding; }

    bool enabled = false;
    bool draining = false;
    bool sortPatternByKey = false;
    bool removeRepeatedKeys = false;
    bool octavePerCycle = false;
    bool releaseRequested = false;
    bool modeChangePending = false;
    bool transportWasPlaying = false;
    uint32_t mode = FLOW;
    uint32_t pendingMode = FLOW;
    int32_t octaves = 0;
    int32_t stepIndex = -1;
    int32_t octaveIndex = 0;
    int64_t freeRunningPosition = 0;
    int32_t delay = 0; // samples; the modular atom's transport alignment
    int64_t nominalNext = 0;
    int64_t humanizedNext = 0;
    int64_t earliestNoteOff = INT64_MAX;

protected:
    engine::EventOutport own{12, 32};
    engine::ProxyEventOutport exposed;
    const engine::Outport* input = nullptr;
    const engine::EventOutport* inputEvents = nullptr;

    void route() noexcept;

private:
    struct Positions {
        int64_t musical; // M
        int64_t event;   // E
    };

    Positions positionsAt(const engine::Context* context, uint32_t frame, bool playing) const noexcept;
    int64_t shuffleOffset(const engine::Context* context, int64_t x) const noexcept;
    int64_t rate();
    int64_t snapped(const Positions& at, int64_t r);
    void scheduleFrom(const Positions& at, int64_t r);
    void handleInput(const engine::NoteEvent& event, int32_t t, const Positions& at);
    void playStep(int32_t t, const Positions& at);
    void startPatternNote(int32_t t, const PatternEntry& entry, int64_t noteOff);
    void stopMatchingNotes(int32_t sourceKey, int32_t outputKey, int32_t channel, int32_t t);
    void recomputeEarliest() noexcept;
    int32_t findHeld(int32_t channel, int32_t key) const noexcept;
    void noteOff(int32_t t, int32_t channel, int32_t key);
    void emit(const engine::NoteEvent& event);
    void passOn(const engine::NoteEvent& event);

    HeldNote held[MAX_HELD];
    uint8_t heldCount = 0;
    std::vector<PatternEntry> pattern;
    std::vector<SoundingNote> sounding;
    std::mt19937 generator;
    engine::EventBufferBase* out = nullptr; // the block's own buffer
};

} // namespace tmo::core
