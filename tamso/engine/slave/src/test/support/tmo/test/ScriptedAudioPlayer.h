#pragma once

// ScriptedAudioPlayer: a stand-in audio player for tests of the note
// sequencers. While it plays it adds a constant level (its sample's `level`,
// 1.0 unless set) on both channels of every frame it is asked for, and it
// logs what it is told. Its stretch engine stops at once, or after
// `tailFrames` further frames when the test sets them.
//
// `ScriptedAudioPlayers` installs the factory for its lifetime and keeps the
// players made meanwhile, in order (three per note sequencer). `TestSample`
// is a sample handle that reads as loaded and keeps the test's own
// reference, so the count shows what the sequencer still holds.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/media/MediaManager.h"
#include "engine/media/SampleBlocks.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/timestretch/AudioPlayerProcessor.h"

namespace tmo::test {

class ScriptedAudioPlayer final : public core::AudioPlayerProcessor, public core::AbstractTimeStretchEngine {
public:
    void startPlayback(engine::MedaItem* sample, core::EngineObjectNode*, int32_t, const core::AudioNoteFlags& f,
                       int32_t time, float first, float second) override
    {
        playing = true;
        stopping = -1;
        rendered = 0;
        current = sample;
        flags = f;
        place = 0;
        log.push_back("start " + std::to_string(time / 256) + " " + std::to_string(int(first)) + " " +
                      std::to_string(int(second)));
    }
    void advancePlayPosition(const engine::Context* context, int32_t from, int32_t to,
                             engine::AudioBuffer& frames) override
    {
        float* samples = frames.samples();
        for (int32_t i = from; i < to && playing; ++i) {
            samples[2 * i] += level;
            samples[2 * i + 1] += level;
            ++rendered;
            if (stopping > 0 && --stopping == 0) {
                playing = false;
            }
        }
        place += double(to - from) / context->sampleRate;
    }
    void setDelay(int32_t samples) noexcept override { delay = samples; }
    void setPlayPosition(double position, double rate) noexcept override
    {
        place = position;
        log.push_back("position " + std::to_string(position));
    }
    void setParameter(uint32_t value) noexcept override { log.push_back("parameter " + std::to_string(value)); }
    core::AbstractTimeStretchEngine& stretchEngine() noexcept override { return *this; }
    bool isReverse() const noexcept override { return false; }
    double sampleRateFactor() const noexcept override { return 48000.0; }
    bool isTempoSynced() const noexcept override { return tempoSynced; }
    double position() const noexcept override { return place; }

    bool isPlaying() const noexcept override { return playing; }
    void stop(const engine::Context*) noexcept override
    {
        if (!playing) {
            return;
        }
        log.push_back("stop " + std::to_string(rendered));
        if (tailFrames > 0) {
            stopping = tailFrames;
        } else {
            playing = false;
        }
    }
    void setLookahead(int32_t) noexcept override {}
    void setReadPosition(double frames) noexcept override
    {
        place = frames / sampleRateFactor();
        log.push_back("read " + std::to_string(std::llround(frames)));
    }
    void setExpression(int32_t kind, float value, float slope) noexcept override
    {
        log.push_back("expression " + std::to_string(kind) + " " + std::to_string(value));
    }

    float level = 1.0f;
    int32_t tailFrames = 0;
    bool tempoSynced = false;
    bool playing = false;
    int32_t stopping = -1;
    int64_t rendered = 0; // frames added since the start
    engine::MedaItem* current = nullptr;
    core::AudioNoteFlags flags;
    double place = 0; // seconds (or beats when tempo-synced) into the sample
    int32_t delay = 0;
    std::vector<std::string> log;
};

class ScriptedAudioPlayers {
public:
    ScriptedAudioPlayers() : previous(core::AudioPlayerProcessor::setFactory(&make)) { made().clear(); }
    ~ScriptedAudioPlayers()
    {
        core::AudioPlayerProcessor::setFactory(previous);
        made().clear();
    }
    ScriptedAudioPlayers(const ScriptedAudioPlayers&) = delete;
    ScriptedAudioPlayers& operator=(const ScriptedAudioPlayers&) = delete;

    // The players made since, in order of making.
    static std::vector<ScriptedAudioPlayer*>& made()
    {
        static std::vector<ScriptedAudioPlayer*> players;
        return players;
    }

private:
    static core::AudioPlayerProcessor* make()
    {
        auto* player = new ScriptedAudioPlayer();
        made().push_back(player);
        return player;
    }
    core::AudioPlayerProcessor::Factory previous;
};

// A loaded sample handle outside the media manager; the test holds one
// reference for its whole life.
class TestSample {
public:
    TestSample() : blocks(&item)
    {
        item.refCount = 1;
        item.sampleBlocks.store(&blocks);
    }
    ~TestSample() { item.sampleBlocks.store(nullptr); }
    engine::MedaItem* handle() noexcept { return &item; }
    // References held by others than the test.
    int32_t heldElsewhere() const noexcept { return item.refCount.load() - 1; }

private:
    engine::MedaItem item;
    engine::SampleBlocks blocks;
};

} // namespace tmo::test
