#pragma once

// AudioPlayerProcessor: what the note sequencer asks of the player of one
// audio note (a sample played through a time-stretch engine): start it at a
// block time, let it add its output for a range of the block, re-position it,
// hand it parameters, and read back how it plays.
//
// Players are made by an installed factory: the engine installs its own
// (TimeStretchAudioPlayer) unless a test has installed one. Without one the
// note sequencer has no players and audio notes stay silent.
//
// Audio thread only, except `setFactory`, which is called before any note
// sequencer is made.

#include <cstdint>

namespace engine {
class AudioBuffer;
class MedaItem;
struct Context;
}

namespace tmo::core {

class EngineObjectNode;

// The stretch engine inside a player.
class AbstractTimeStretchEngine {
public:
    virtual ~AbstractTimeStretchEngine() = default;
    // Still sounding.
    virtual bool isPlaying() const noexcept = 0;
    virtual void stop(const engine::Context* context) noexcept = 0;
    // The note sequencer's compensation delay.
    virtual void setLookahead(int32_t samples) noexcept = 0;
    // Sample frames; counted from the end when the sample plays reversed.
    virtual void setReadPosition(double frames) noexcept = 0;
    // A note expression of kind 2 (transpose), 3 (gain), 4 (pan), 10, 12 or
    // 13: its value and its slope per beat.
    virtual void setExpression(int32_t kind, float value, float slope) noexcept = 0;
};

// The fields of an audio note's flag word a player is configured from.
struct AudioNoteFlags {
    int32_t mode = 0;      // bits 8-11; 0: the two start values apply
    int32_t bits4to5 = 0;
    int32_t bits12to15 = 0;
    int32_t bits6to7 = 0;
    bool bit1 = false;
    bool bit0 = false;
    bool bit2 = false;

    static AudioNoteFlags of(uint32_t word) noexcept
    {
        return {int32_t(word >> 8 & 0xF), int32_t(word >> 4 & 0x3), int32_t(word >> 12 & 0xF),
                int32_t(word >> 6 & 0x3), (word & 2) != 0, (word & 1) != 0, (word & 4) != 0};
    }
    bool operator==(const AudioNoteFlags&) const = default;
};

class AudioPlayerProcessor {
public:
    using Factory = AudioPlayerProcessor* (*)();

    virtual ~AudioPlayerProcessor() = default;

    // Takes a reference to `sample`, configures the stretch engine and starts
    // playing at block time `time` (1/256 sample).
    virtual void startPlayback(engine::MedaItem* sample, EngineObjectNode* onsetTimeline, int32_t reserved,
                               const AudioNoteFlags& flags, int32_t time, float first, float second) = 0;
    // Adds the output for frames [from, to) of the block into the stereo
    // `frames` and advances the play position.
    virtual void advancePlayPosition(const engine::Context* context, int32_t from, int32_t to,
                                     engine::AudioBuffer& frames) = 0;
    virtual void setDelay(int32_t samples) noexcept = 0;
    // An audio position record: tempo-synced players take (beats, rate), the
    // others (seconds, rate).
    virtual void setPlayPosition(double position, double rate) noexcept = 0;
    // An audio player parameter record's value.
    virtual void setParameter(uint32_t value) noexcept = 0;

    virtual AbstractTimeStretchEngine& stretchEngine() noexcept = 0;
    virtual bool isReverse() const noexcept = 0;
    virtual double sampleRateFactor() const noexcept = 0;
    virtual bool isTempoSynced() const noexcept = 0;
    virtual double position() const noexcept = 0;

    // A new player from the installed factory; null without one.
    static AudioPlayerProcessor* create();
    // Installs the factory (null removes it); returns the one it replaces.
    static Factory setFactory(Factory factory) noexcept;
    // Installs the factory only where none is installed (a test's stays).
    static void setDefaultFactory(Factory factory) noexcept;
};

} // namespace tmo::core
