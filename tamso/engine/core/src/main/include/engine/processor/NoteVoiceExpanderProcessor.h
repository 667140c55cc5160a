#pragma once
// engine::NoteVoiceExpanderProcessor — the voice allocator of polyphonic devices.
//
// It reads one stream of note events, keeps the notes that are held (in press order), gives each note one or
// more voices (stacking), steals voices above a soft limit, glides pitch and velocity, runs mono with or
// without retrigger and legato, and follows the sustain pedal. Per voice it writes (kind: content):
//   0 note triggers  1 pitch (key + glide + pitch expression)  2 velocity, glided  3 gain expression cubed
//   4 pan  5 timbre  6 pressure (plus channel pressure while the note's pressure ramp idles)  7 pitch - key
//   8 the note events that concern the voice  9 stack index  10 stack spread  11 stack count
//
// The owner derives from it: it sets the settings each block from its message handler, answers the voice-state
// hooks from its own per-voice state (started = in use and held, released = in use and not held, ended =
// free) and calls process once per block on the audio thread. The block path allocates nothing but the growth
// of event buffers; the note pool is 128 records inside the object.

#include "engine/event/Events.h"
#include "engine/event/NoteExpressionRamp.h"
#include "engine/processor/PolyphonicProcessors.h"

#include <cstdint>
#include <vector>

namespace engine {

class AudioBuffer;
class EventBufferBase;
struct OutputVoice;

// One held note (a stack member of it).
struct InputVoice {
    NoteEvent event{};                  // the note-on, its stack field the packed stack word
    OutputVoice* outputVoice = nullptr; // null while the note has no voice
    bool active = false;                // false: the record is free
    std::int32_t stackIndex = -1;
    std::int32_t stackCount = 0;
    NoteExpressionRamp ramps[5]; // note event types 2..6: pitch, gain, pan, timbre, pressure
};

struct OutputVoice {
    InputVoice* input = nullptr; // null: no note
    std::uint32_t index = 0;
    std::int32_t key = 60;
    std::int32_t noteId = -1;
    std::uint32_t channel = 0;
    std::int32_t serial = 0; // smaller = older
    float pitch = 60.0f;
    float pitchTarget = 60.0f;
    float pitchDistance = 0.0f;
    float velocity = 0.0f;
    float velocityTarget = 0.0f;
    float velocityDistance = 0.0f;
    float carriedPitchExpression = 0.0f; // pitch expression of the note that left the voice
    bool active = false;                 // in use as far as the allocator knows
};

class NoteVoiceExpanderProcessor : public PolyphonicExpanderProcessor {
public:
    static constexpr std::int32_t kNotePool = 128;

    // Voice records (key 60, note id -1, pitch 60), stack index 0 and count 1 on every voice. Not real-time.
    NoteVoiceExpanderProcessor(const PortLayout* layout, std::uint16_t voiceCount);
    ~NoteVoiceExpanderProcessor() override;

    // The block routine; glideRate = 1 / (glide seconds x processing rate). Returns the voices active in it.
    std::int32_t process(const Context* context, float glideRate);
    // The voice for `note` (see the source for the mono, poly and free-voice rules); sets `busy` when voices
    // still had notes.
    OutputVoice* getOutputVoice(time_fx1616 time, InputVoice& note, bool& busy, bool fromNoteOff);

    virtual void voiceStarted(time_fx1616 time, uint voice, std::int32_t noteId, std::int32_t channel,
                              std::int32_t key) {}
    virtual void voiceReleased(time_fx1616 time, uint voice) = 0;
    virtual void voiceEnded(time_fx1616 time, uint voice, bool otherKey) = 0;
    virtual bool isVoiceReleased(uint voice) = 0;
    virtual bool isVoiceInUse(uint voice) = 0;
    virtual bool isVoiceHeld(uint voice) = 0;

    bool glideOff = false;
    OutputVoice* lastAllocated = nullptr;
    float lastPitch = -1.0f;
    InputVoice inputVoices[kNotePool];
    std::vector<InputVoice*> heldNotes; // press order
    std::vector<OutputVoice*> outputVoices;
    bool alternatingMono = false;
    bool retriggerOnNoteOn = true;
    bool retriggerAlways = true;
    std::int32_t voicePriority = 1; // carried for the owner
    bool legatoGlide = false;
    bool stealSameKey = true;
    std::int32_t stealFadeTime = 10; // carried for the owner
    std::int32_t voiceStacking = 1;
    std::int32_t desiredVoices = 1;
    std::int32_t softVoiceLimit = 1;
    std::int32_t nextSerial = 0;
    std::uint64_t heldKeys[16][2] = {};
    std::uint64_t sustainedKeys[16][2] = {};
    std::uint32_t pedalDown = 0;
    float channelPressure = 0.0f;
    bool isForPluginDevice = false;
    bool allowOverlappingNotes = true;

private:
    bool isMono() const noexcept { return desiredVoices == 1; }
    AudioBuffer& audio(uint kind, uint voice);
    EventBufferBase& events(uint kind, uint voice);
    void sendDiscrete(uint kind, uint voice, std::int32_t value);
    void sendTrigger(OutputVoice& voice, time_fx1616 time, bool gate, std::int32_t key, std::int32_t velocity,
                     std::int32_t channel);
    void sendNoteEvent(OutputVoice& voice, const NoteEvent& event);
    void handleEvent(const NoteEvent& event);
    void noteOn(const NoteEvent& event);
    void noteOff(time_fx1616 time, std::int32_t channel, std::int32_t key, float velocity);
    void release(time_fx1616 time, std::int32_t channel, std::int32_t key, float velocity);
    void noteLeaves(OutputVoice& voice);
    void takeNoteAway(OutputVoice& voice);
    void endVoices(const NoteEvent& event, bool all);
    InputVoice* takeFreeRecord();
    OutputVoice* freeVoice();
    void renderVoice(OutputVoice& voice, std::uint32_t frames, float glideRate);
    void renderMonoIdle(std::uint32_t frames);
    bool monoPitchTaken = false; // within the event being handled
    float monoGlideStart = 0.0f;
};

} // namespace engine
