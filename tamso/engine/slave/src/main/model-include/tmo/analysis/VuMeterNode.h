#pragma once

// VuMeterNode: a level meter of one mono or stereo signal. Inport 0 takes the
// signal; on readout ticks the node publishes, in the power domain (squared
// amplitude), the decaying peak and the smoothed mean square per channel, a
// clip flag and the peak hold into its atom's 24-byte record:
//   0 peak L, 4 peak R, 8 mean square L, 12 mean square R (float32; R is 0
//   for a mono meter), 16 clip flag (uint32 0/1), 20 peak hold (float32).
//
// Aims: one pass over the block per chunk, no division, no allocation; the
// exponential only when the chunk length changes. Peaks fall 25 dB/s, the
// mean square 50 dB/s; a clip shows for four publishes after the last chunk
// whose decayed peak passed full scale; the peak hold in the record only grows
// until the user interface resets it (message 2). A non-finite level resets
// the meter and publishes zeros.
//
// Runs while somebody looks, an input is connected, the meter has 1 or 2
// channels, and its source is active (child flag 0) or it has not yet fallen
// silent. Tracks, mixers and device chains embed meters: they set the source
// flag (`setChildFlag`) and publish zeros when they stop (`resetLevels`).
//
// Made on the "Object Manager" thread; messages and processing on the audio
// thread.

#include <cstdint>

#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/engine/BufferClearing.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class VuMeterNode : public SharedMemoryAnalysisAtomNode, public BufferClearing {
public:
    static constexpr uint32_t RESET_PEAK_HOLD_MESSAGE = 2;
    static constexpr uint32_t CHANNELS_MESSAGE = 3;
    static constexpr uint32_t RECORD_BYTES = 24;

    VuMeterNode(EngineObject* atom, uint32_t channels) : SharedMemoryAnalysisAtomNode(atom), channels(channels) {}

    // The channels shown for the meter atom's channel setting v: 2, 1, 1, 2,
    // 4, 0, 8 for v = 0 to 6, else 0.
    static uint32_t channelsForSetting(int32_t v) noexcept
    {
        constexpr uint32_t table[] = {2, 1, 1, 2, 4, 0, 8};
        return v >= 0 && v < 7 ? table[v] : 0;
    }

    // Audio thread. Inport 0 takes the signal (the process function is chosen
    // anew); other indices are ignored.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    const engine::Outport* getInput() const noexcept { return input; }
    // Mono audio (0) for one channel, stereo (1) for two.
    uint32_t getInputPortType(uint32_t) const override { return inportType(channels); }
    static uint32_t inportType(uint32_t channels) noexcept { return channels == 2 ? 1 : 0; }
    // One: a device's graph wires a meter among its components only up to
    // this count, and a meter left unwired there would never show a level.
    uint32_t getInputPortCount() const override { return 1; }

    // 2: the peak hold is cleared (also in the record); 3 (int32): the meter's
    // channel count. Others as for every analysis node.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Audio thread. Flag 0 says whether the measured source is active; an
    // inactive source lets the meter stop once it has fallen silent. Other
    // indices are ignored.
    void setChildFlag(uint32_t index, bool flag);

    // Inactive, levels zeroed and zeros published (the process function stays).
    void deactivate() override;
    // The document-wide clear: levels zeroed, zeros published.
    void clearAllBuffers() override;
    // The owner stopped: levels zeroed and zeros published, without choosing
    // the process function anew.
    void resetLevels();

    // Publishes levels (squared), the clip flag and the hold into the record:
    // levels at or below 2^-23 as 0, the record's hold as the larger of it and
    // `hold`. A non-finite argument zeroes the meter and publishes zeros
    // instead. With `mayRechoose`, a meter whose four levels are all silent
    // chooses its process function anew. Audio thread; real-time.
    void publishLevels(float peakL, float peakR, float meanL, float meanR, bool clip, float hold,
                       bool mayRechoose);

    uint32_t getMeterChannelCount() const noexcept { return channels; }
    bool isSourceActive() const noexcept { return sourceActive; }
    bool isSilent() const noexcept { return silent; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;
    void writeIdle() override;

private:
    template <uint32_t METERED>
    void process(const engine::Context* context);
    void processMono(const engine::Context* context);
    void processStereo(const engine::Context* context);
    void zeroLevels() noexcept;

    const engine::Outport* input = nullptr;
    uint32_t channels;
    float meanSquare[2] = {0.0f, 0.0f};
    float peak[2] = {0.0f, 0.0f};
    float holdSincePublish = 0.0f;
    int32_t clipCountdown = 0;
    bool hasState = false;
    uint32_t cachedFrames = 0;
    float peakDecay = 0.0f;
    float meanWeight = 0.0f;
    bool sourceActive = true;
    bool silent = false;
};

} // namespace tmo::core
