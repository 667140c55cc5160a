#pragma once

// MetronomeProcessor: turns the chunk's beat and tick events into clicks.
//
// Aims: three click waveforms (downbeat 1200 Hz, beat 600 Hz, tick 600 Hz at
// a tenth) are computed once, each a square wave under a half-cosine fade of
// 256/44100 seconds; each chunk the processor queues a click per beat event
// and renders the queue sample by sample: a table read and a multiply per
// frame, the value copied to every channel. Clicks wait in a ring of 2048
// across chunks, so a time-alignment delay longer than a chunk works; a full
// ring drops new clicks (the first drop is reported once) rather than
// lapping itself.
//
// Threads: built on the "Object Manager" thread; messages and processing on
// the audio thread, without allocation, lock or wait.

#include <atomic>
#include <cstdint>

#include "engine/core/Processor.h"
#include "engine/port/Outport.h"

namespace engine {
class Arguments;
}

namespace tmo::core {

class MetronomeProcessor : public engine::Processor {
public:
    enum Message : uint32_t { enabledMessage = 0, levelMessage = 1, playTicksMessage = 2, delayMessage = 3 };
    enum Kind : int32_t { none = 0, downbeat = 1, beat = 2, tick = 4 };
    static constexpr uint32_t QUEUE_SIZE = 2048;
    static constexpr uint32_t QUEUE_MASK = QUEUE_SIZE - 1;

    struct Click {
        int64_t position; // whole frames x 256 from the current chunk start
        int32_t kind;
        float level;
    };
    struct Table {
        float* samples = nullptr; // whole vectors of 8, 32-byte aligned
        uint32_t length = 0;
    };

    // Model thread. Tables for `sampleRate`, an output of `channels`
    // channels and `maxFrames` frames. Throws the standard bad-allocation
    // exception ("bad allocation"); nothing is kept then.
    MetronomeProcessor(double sampleRate, uint32_t channels, uint32_t maxFrames);
    ~MetronomeProcessor() override;

    engine::Outport* getOutport(engine::uint index) override { return index == 0 ? &output : nullptr; }
    engine::Inport* getInport(engine::uint) override { return nullptr; }
    engine::uint getNumInports() override { return 0; }
    engine::uint getNumOutports() override { return 1; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread. 0 enabled, 1 level in dB, 2 play ticks, 3 alignment
    // delay; other ids are ignored.
    void applyMessage(uint32_t id, const engine::Arguments* arguments) noexcept;
    // Audio thread. One chunk (the process function).
    void process(const engine::Context* context);
    // Audio thread. Compressed silence, for the chunks the metronome skips.
    void writeSilence() noexcept;

    // 10^(dB / 20), as exp2(dB x log2(10) / 20).
    static float levelOf(double decibels) noexcept;
    // A click table: length trunc(rate x 256/44100) in single precision.
    static uint32_t clickLength(float sampleRate) noexcept;
    static Table makeClick(float sampleRate, float stepNumerator, float amplitude);
    static void freeTable(Table& table) noexcept;

    uint32_t queuedClicks() const noexcept { return (writeIndex - readIndex) & QUEUE_MASK; }
    // Any thread: set by the first dropped click; the node reports it once.
    std::atomic<bool> overrunPending{false};

    Table clickDownbeat, clickBeat, clickTick;
    bool enabled = false;
    bool playTicks = false;
    float level = 1.0f;
    float currentGain = 0.0f;
    int32_t currentKind = none;
    int32_t playIndex = 0;
    int32_t timeAlignmentDelay = 0;
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
    uint32_t droppedClicks = 0;
    Click clickQueue[QUEUE_SIZE] = {};

private:
    // Frames of the output from `out` on, `stride` floats apart.
    void renderSpan(float* out, uint32_t stride, const float* table, float gain, uint32_t count) const noexcept;
    void clearSpan(float* out, uint32_t stride, uint32_t count) const noexcept;

    engine::AudioOutport output;
    uint32_t channels;
};

} // namespace tmo::core
