#pragma once

// SpectrumAnalyserComponentNode: the spectrum of an audio signal. Inport 0
// (mono audio) fills a frame of N = 2^order samples; every full frame is
// windowed, scaled by 1/N, transformed, and its bin powers (N/2 + 1, DC to
// Nyquist) written after the record's counter (counter first, then the bins).
// The newest `keepSamples` = N x overlap samples (at most N - 1) start the
// next frame. With a fall speed f > 0 each bin shows max(f x its previous
// value, the new power): a falling display.
//
// A compressed (constant) input costs one transform per change of value;
// once the display has settled no further frames are written until the value
// changes or the input becomes ordinary again.
//
// Orders outside 5 to 16 (the FFT's and the window tables' sizes) have no
// transform and no process function. The transform and its buffers are made
// at creation and again on a changed order (message 2), on that thread.
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "tmo/analysis/ArrayReadoutComponentNode.h"

namespace engine {
class SpectrumTransform;
struct Oversampling;
}

namespace tmo::core {

class SpectrumAnalyserComponentNode : public SpectrumReadoutComponentNode {
public:
    static constexpr uint32_t WINDOW_MESSAGE = 3;
    static constexpr uint32_t OVERLAP_MESSAGE = 4;
    static constexpr uint32_t FALL_SPEED_MESSAGE = 5;
    static constexpr uint32_t INPUT_PORT_TYPE = 0; // mono audio

    // Order, oversampling, overlap, fall speed and window from the model;
    // the transform is set up. Throws "bad allocation".
    explicit SpectrumAnalyserComponentNode(EngineObject* atom);
    ~SpectrumAnalyserComponentNode() override;

    // 3 (int32 window type), 4 (double overlap), 5 (float fall speed); 2 as
    // for every spectrum readout.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    uint32_t getInputPortType(uint32_t) const override { return INPUT_PORT_TYPE; }

    uint32_t getFftSize() const noexcept { return fftSize; }
    uint32_t getKeepSamples() const noexcept { return keepSamples; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;
    void orderChanged() override;

private:
    void setUpTransform();
    void updateKeepSamples() noexcept;
    void process(const engine::Context* context);
    void processConstant(float value, uint32_t frames);
    // Counter, then the display updated from `powers`; answers the sum of the changes.
    float publish(const float* newPowers);

    uint32_t fftSize = 0;
    float inverseSize = 0.0f;
    double overlap = 0.0;
    uint32_t keepSamples = 0;
    float fallSpeed = 0.0f;
    uint32_t windowType = 0;
    const float* window = nullptr;
    std::unique_ptr<engine::SpectrumTransform> transform;
    std::vector<float> frame;
    uint32_t filled = 0;
    std::vector<float> powers;
    std::vector<float> display;
    bool wasConstant = false;
    float lastConstant = 0.0f;
    bool spectrumStale = false;
    bool converged = false;
};

} // namespace tmo::core
