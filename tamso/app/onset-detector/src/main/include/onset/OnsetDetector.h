#pragma once
// OnsetDetector — the system's Vamp plug-in: finds the times at which new sound events begin in one channel of
// audio ("transients") and reports each with the size of its rise.
//
// How: a 257-tap linear-phase filter bank (FFT convolution) splits each block into five bands; in the four
// lowest a fast envelope and a slow average are followed, and the logarithm of the product of their ratios is
// the detection value, one per four frames, handed to onset::OnsetDecision.
//
// Feeding: each block is analysed one `process` call after it arrived, with the blocks before and after it as
// the filters' context (silence where there is none); `getRemainingFeatures` analyses the last one.
//
// Life cycle: construction (input sample rate) -> setParameter -> initialise -> process ... ->
// getRemainingFeatures, with reset allowed between runs; the host calls one method at a time.

#include "engine/dsp/FftFilterBank.h"
#include "engine/dsp/SampleData.h"
#include "onset/OnsetDecision.h"

#include "base/core/SmartPtr.h"

#include <vamp-sdk/Plugin.h>

#include <cstddef>
#include <cstdint>
#include <string>

class OnsetDetector : public Vamp::Plugin {
public:
    // Blocks shorter than one filter segment (the FFT size) are refused by initialise.
    static constexpr std::size_t kFftSize = 8192;
    static constexpr std::uint32_t kKernelLength = 257;
    static constexpr std::uint32_t kBands = 5;

    // Throws std::bad_alloc ("bad allocation").
    explicit OnsetDetector(float inputSampleRate);
    ~OnsetDetector() override;

    unsigned int getVampApiVersion() const override { return 2; }
    std::string getIdentifier() const override { return "OnsetDetector"; }
    std::string getName() const override { return "Onset Detector"; }
    std::string getDescription() const override { return "Detect transients"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    float getParameter(std::string identifier) const override;
    void setParameter(std::string identifier, float value) override;
    // The noise floor as an amplitude: 10^(NoiseFloor / 20).
    float noiseFloorAmplitude() const noexcept { return noiseAmplitude; }
    ProgramList getPrograms() const override { return {}; }
    std::string getCurrentProgram() const override { return {}; }
    void selectProgram(std::string) override {}
    std::string getType() const override { return "Feature Extraction Plugin"; }

    // False for a channel count other than 1 or a block shorter than kFftSize.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    // A clean run: everything but the parameters back to the state of construction.
    void reset() override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override { return 65536; }
    size_t getPreferredStepSize() const override { return 0; }
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 1; }
    OutputList getOutputDescriptors() const override;

    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

    // The onsets of `block` (stamped `timestamp`), with its neighbours as context; a missing block gives none,
    // a missing neighbour stands for silence.
    FeatureSet detectOnsets(const Vamp::RealTime& timestamp, const engine::SampleData* previous,
                            const engine::SampleData* block, const engine::SampleData* next);

    // Fills the five groups of `bands` with the band signals of `block` (each lagging the input by 128 frames).
    void analyseFrames(const engine::SampleData& block, engine::SampleData& bands,
                       const engine::SampleData* previous, const engine::SampleData* next);

private:
    struct StoredBlock {
        base::core::SmartPtr<engine::SampleData> data;
        Vamp::RealTime timestamp;
    };

    void clearAnalysis() noexcept;

    float raiseThreshold = 12.0f; // percent
    float noiseFloor = -60.0f;    // dB
    float noiseAmplitude = 0.001f;

    std::size_t analysisLength = 0; // 0: not initialised
    std::size_t blockSize = 0;
    float designSampleRate;
    engine::FftFilterBank filterBank;
    std::int32_t blocksProcessed = 0;
    std::int32_t ringSlot = 0;
    StoredBlock ring[3];
    base::core::SmartPtr<engine::SampleData> bandBuffer;
    // The band split's buffers: one assembled segment, its spectrum, one band's product.
    engine::AlignedArray<float> segment;
    engine::AlignedArray<float> spectrum;
    engine::AlignedArray<float> product;

    float envelope[4] = {};
    float average[4] = {};
    onset::OnsetDecision decision;
};
