/*
 * Plays one sample through a background time-stretch engine and keeps its own estimate of the play
 * position. startPlayback passes the note's sample and settings to the engine, setPlayPosition
 * sets the place and the seconds per beat, and advancePlayPosition renders a span and moves the
 * place by the beats it covers. The player holds a reference to the current sample until another
 * replaces it or the player is destroyed.
 */
#include "tmo/timestretch/TimeStretchAudioPlayer.h"

#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/media/MediaManager.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

namespace {

// Falls back to 48000 when there is no engine, no context or no positive rate. Rounding turns a
// rate such as 44099.99 into 44100.
float runningEngineRate() noexcept
{
    const engine::Engine* running = engine::Engine::instance;
    const double rate = running != nullptr && running->_context != nullptr ? running->_context->sampleRate : 0.0;
    return rate > 0 ? float(std::lround(rate)) : 48000.0f;
}

// The beats (32.32) of frames [from, to): the whole block's advance; else the
// per-frame table; else, while the transport plays, from the tempo.
int64_t spanBeats(const engine::Context* context, int32_t from, int32_t to) noexcept
{
    if (context == nullptr) {
        return 0;
    }
    if (from == 0 && uint32_t(to) == context->chunkLength) {
        return context->chunkAdvance;
    }
    // The table is indexed by to itself, so to is held to the last index of the chunk.
    to = std::min<int32_t>(to, int32_t(context->chunkLength) - 1);
    if (context->beatTimeTable != nullptr) {
        return context->beatTimeTable[to] - context->beatTimeTable[from];
    }
    if (context->advancing && context->tempo != nullptr && context->sampleRate > 0) {
        // At 120 beats per minute and 48000 Hz, 480 frames give 480 * 120 / 60 / 48000 = 0.02
        // beats, scaled by 2^32.
        return int64_t(double(to - from) * *context->tempo * 4294967296.0 / 60.0 / context->sampleRate);
    }
    return 0;
}

} // namespace

TimeStretchAudioPlayer::TimeStretchAudioPlayer() : TimeStretchAudioPlayer(runningEngineRate()) {}

TimeStretchAudioPlayer::TimeStretchAudioPlayer(float engineSampleRate)
    : engine(new BackgroundProcessingTimeStretchEngine(engineSampleRate))
{
}

TimeStretchAudioPlayer::~TimeStretchAudioPlayer()
{
    // The engine was handed this sample in startPlayback, so it is stopped before the player gives
    // up its reference.
    engine->stop(nullptr);
    if (sample != nullptr) {
        std::exchange(sample, nullptr)->releaseReference();
    }
}

void TimeStretchAudioPlayer::startPlayback(engine::MedaItem* item, EngineObjectNode* onsets, int32_t,
                                           const AudioNoteFlags& flags, int32_t, float endSeconds,
                                           float fadeOutSeconds)
{
    warpMode = flags.mode;
    transientsMode = flags.bits4to5;
    transientRate = flags.bits12to15;
    grainSize = flags.bits6to7;
    onsetSegmentsOnly = flags.bit1;
    reverse = flags.bit0;
    formantRelativeToPitch = flags.bit2;
    if (item != nullptr) {
        // The new reference is taken before the old one is released; if the same item is started
        // again, its count cannot fall to zero in between.
        item->addReference();
    }
    if (sample != nullptr) {
        sample->releaseReference();
    }
    sample = item;
    place = 0;
    BackgroundProcessingTimeStretchEngine& e = *engine;
    e.setAlgorithm(warpMode, grainSize);
    e.setSample(sample, reverse, endSeconds, fadeOutSeconds);
    // The record's onset timeline is an onset event timeline's node, or none.
    e.setTransientSettings(dynamic_cast<const OnsetList*>(onsets), transientsMode, transientRate,
                           onsetSegmentsOnly);
    // Pitch, volume, gains and pan go back to neutral values with no slope, so nothing set for an
    // earlier note carries over.
    e.setPitch(0, 0);
    e.setFormantRelativeToPitch(formantRelativeToPitch);
    e.setVolume(1, 0);
    e.setGain1(1, 0);
    e.setGain2(1, 0);
    e.setPan(0, 0);
}

void TimeStretchAudioPlayer::advancePlayPosition(const engine::Context* context, int32_t from, int32_t to,
                                                 engine::AudioBuffer& frames)
{
    engine->process(context, frames.samples(), uint32_t(from), uint32_t(to), true);
    place += double(spanBeats(context, from, to)) * secondsPerBeat / 4294967296.0;
}

void TimeStretchAudioPlayer::setPlayPosition(double seconds, double perBeat) noexcept
{
    place = seconds;
    secondsPerBeat = perBeat;
    // Without tempo sync the engine gets 0 seconds per beat, while place still advances with the
    // real value.
    engine->setPlayPosition(seconds, isTempoSynced() ? perBeat : 0.0);
}

AudioPlayerProcessor* TimeStretchAudioPlayer::create()
{
    return new TimeStretchAudioPlayer();
}

void TimeStretchAudioPlayer::installAsDefault() noexcept
{
    AudioPlayerProcessor::setDefaultFactory(&create);
}

} // namespace tmo::core
