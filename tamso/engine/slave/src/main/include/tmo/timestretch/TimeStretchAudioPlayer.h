#pragma once

// TimeStretchAudioPlayer: the engine's audio player. It plays one audio note
// at a time through its own background time-stretch engine: configures the
// engine for the note's sample and settings, and per block lets it add its
// output into the note sequencer's buffer while it tracks the position in the
// sample (seconds).
//
// The note sequencer's view of it (AudioPlayerProcessor): the position
// record's (value, rate) is (seconds into the sample, seconds of the sample
// per beat); a raw note does not follow the tempo, so its engine gets 0
// seconds per beat; the sample-rate factor is the sample's rate; the delay is
// the engine's look-ahead; the parameter record's value is the engine's
// elastique option; the two start values of a raw note are its end and
// fade-out times in seconds.
//
// Audio thread only; built and destroyed with the note sequencer that owns
// it. The engine outlives the player by its last tasks.

#include "base/core/SmartPtr.h"
#include "tmo/timestretch/AudioPlayerProcessor.h"
#include "tmo/timestretch/BackgroundProcessingTimeStretchEngine.h"

namespace tmo::core {

class TimeStretchAudioPlayer final : public AudioPlayerProcessor {
public:
    // The engine at the running engine's rate (48 kHz without one).
    TimeStretchAudioPlayer();
    explicit TimeStretchAudioPlayer(float engineSampleRate);
    ~TimeStretchAudioPlayer() override;

    void startPlayback(engine::MedaItem* sample, EngineObjectNode* onsetTimeline, int32_t reserved,
                       const AudioNoteFlags& flags, int32_t time, float endSeconds, float fadeOutSeconds) override;
    void advancePlayPosition(const engine::Context* context, int32_t from, int32_t to,
                             engine::AudioBuffer& frames) override;
    void setDelay(int32_t samples) noexcept override { engine->setLookahead(samples); }
    void setPlayPosition(double seconds, double secondsPerBeat) noexcept override;
    void setParameter(uint32_t value) noexcept override { engine->setElastiqueOption(int32_t(value)); }

    AbstractTimeStretchEngine& stretchEngine() noexcept override { return *engine; }
    bool isReverse() const noexcept override { return reverse; }
    double sampleRateFactor() const noexcept override { return engine->getSampleRate(); }
    bool isTempoSynced() const noexcept override { return warpMode != int32_t(WarpMode::raw); }
    double position() const noexcept override { return place; }

    BackgroundProcessingTimeStretchEngine& getEngine() noexcept { return *engine; }

    // The factory the engine installs for its note sequencers (unless one
    // is installed already, as tests do).
    static AudioPlayerProcessor* create();
    static void installAsDefault() noexcept;

private:
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine;
    int32_t warpMode = 0;
    int32_t transientsMode = 0;
    int32_t transientRate = 0;
    int32_t grainSize = 0;
    bool reverse = false;
    bool onsetSegmentsOnly = false;
    bool formantRelativeToPitch = false;
    double place = 0;
    double secondsPerBeat = 0;
    engine::MedaItem* sample = nullptr; // one reference while set
};

} // namespace tmo::core
