#include "onset/OnsetDetector.h"

#include "dsp/Fft.h"

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// The band edges in Hz: a low band, three band-passes and the high band above the last edge.
constexpr float kBandEdges[OnsetDetector::kBands - 1] = {200.0f, 800.0f, 2000.0f, 5000.0f};
// log2(10) / 20: 2^(dB x this) is the amplitude of a level in decibels.
constexpr double kDecibelsToLog2 = 0.16609640474436813;
// Noise floors above this (600 dB) would let the averagers overflow.
constexpr float kLargestNoiseFloor = 1e30f;
constexpr std::uint32_t kStepFrames = onset::OnsetDecision::kStepFrames;

// Copies `count` frames of the signal that runs from `previous` through `block` into `next`, starting at frame
// `first` relative to the block; frames no block holds are zero. Reads only inside the three blocks.
void assembleSegment(float* out, std::int64_t first, std::size_t count, const engine::SampleData& block,
                     const engine::SampleData* previous, const engine::SampleData* next) {
    const std::int64_t frames = std::int64_t(block.frames);
    std::int64_t position = first;
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t wanted = std::int64_t(count - done);
        const float* source = nullptr;
        std::int64_t run;
        if (position < 0) {
            run = std::min(wanted, -position);
            if (previous != nullptr && std::int64_t(previous->frames) + position >= 0)
                source = previous->channel(0, 0) + (std::int64_t(previous->frames) + position);
        } else if (position < frames) {
            run = std::min(wanted, frames - position);
            source = block.channel(0, 0) + position;
        } else {
            const std::int64_t offset = position - frames;
            if (next != nullptr && offset < std::int64_t(next->frames)) {
                run = std::min(wanted, std::int64_t(next->frames) - offset);
                source = next->channel(0, 0) + offset;
            } else {
                run = wanted;
            }
        }
        if (source != nullptr)
            std::memcpy(out + done, source, std::size_t(run) * sizeof(float));
        else
            std::memset(out + done, 0, std::size_t(run) * sizeof(float));
        done += std::size_t(run);
        position += run;
    }
}

} // namespace

OnsetDetector::OnsetDetector(float inputSampleRate)
    : Vamp::Plugin(inputSampleRate), designSampleRate(inputSampleRate), decision(inputSampleRate) {
    filterBank.transform = dsp::RealFftPtr(new dsp::RealFft(std::int32_t(kFftSize)));
    if (filterBank.transform->empty())
        throw std::bad_alloc();
}

OnsetDetector::~OnsetDetector() = default;

std::string OnsetDetector::getMaker() const { return "Quonta"; }

std::string OnsetDetector::getCopyright() const { return "Copyright 2026 Quonta. All rights reserved."; }

OnsetDetector::ParameterList OnsetDetector::getParameterDescriptors() const {
    ParameterList list;
    ParameterDescriptor threshold;
    threshold.identifier = "RaiseThreshold";
    threshold.name = "Attack Threshold";
    threshold.unit = "%";
    threshold.minValue = 0.0f;
    threshold.maxValue = 100.0f;
    threshold.defaultValue = 12.0f;
    threshold.isQuantized = false;
    threshold.quantizeStep = 0.0f;
    list.push_back(threshold);

    ParameterDescriptor floor;
    floor.identifier = "NoiseFloor";
    floor.name = "Noise Floor";
    floor.description = "Level in decibels required for an onset to be considered as detected.";
    floor.unit = "dB";
    floor.minValue = -100.0f;
    floor.maxValue = -20.0f;
    floor.defaultValue = -60.0f;
    floor.isQuantized = false;
    floor.quantizeStep = 0.0f;
    list.push_back(floor);
    return list;
}

float OnsetDetector::getParameter(std::string identifier) const {
    if (identifier == "RaiseThreshold")
        return raiseThreshold;
    if (identifier == "NoiseFloor")
        return noiseFloor;
    return 0.0f;
}

void OnsetDetector::setParameter(std::string identifier, float value) {
    if (identifier == "RaiseThreshold") {
        raiseThreshold = value;
    } else if (identifier == "NoiseFloor") {
        noiseFloor = value;
        // Kept a normal, finite float: below about -758 dB the amplitude
        // would be a denormal or 0, which the averagers' reciprocal takes
        // as 0 and turns silence into NaN.
        const double amplitude = std::pow(2.0, double(value) * kDecibelsToLog2);
        noiseAmplitude = amplitude >= double(std::numeric_limits<float>::min())
                             ? float(std::min(amplitude, double(kLargestNoiseFloor)))
                             : std::numeric_limits<float>::min();
    }
}

OnsetDetector::OutputList OnsetDetector::getOutputDescriptors() const {
    OutputDescriptor output;
    output.identifier = "transients";
    output.name = "Transients";
    output.description = "The locations of transients";
    output.hasFixedBinCount = true;
    output.binCount = 1;
    output.hasKnownExtents = false;
    output.minValue = 0.0f;
    output.maxValue = 2.0f;
    output.isQuantized = false;
    output.quantizeStep = 0.0f;
    output.sampleType = OutputDescriptor::VariableSampleRate;
    output.sampleRate = m_inputSampleRate;
    output.hasDuration = false;
    return {output};
}

void OnsetDetector::clearAnalysis() noexcept {
    blocksProcessed = 0;
    ringSlot = 0;
    std::fill(std::begin(envelope), std::end(envelope), 0.0f);
    std::fill(std::begin(average), std::end(average), 0.0f);
    decision.clear();
}

void OnsetDetector::reset() { clearAnalysis(); }

bool OnsetDetector::initialise(size_t channels, size_t stepSize, size_t blockFrames) {
    clearAnalysis();
    if (channels != 1 || blockFrames < kFftSize)
        return false;
    analysisLength = 0;
    for (StoredBlock& stored : ring) {
        stored.data = new engine::SampleData(0, blockFrames, 1, 1);
        stored.timestamp = Vamp::RealTime::zeroTime;
    }
    bandBuffer = new engine::SampleData(0, blockFrames, 1, kBands);
    segment.allocate(kFftSize);
    spectrum.allocate(kFftSize);
    product.allocate(kFftSize);
    filterBank.init(kBands, 1, kKernelLength, 0, kBandEdges, designSampleRate);
    blockSize = blockFrames;
    analysisLength = std::min(stepSize, blockFrames);
    return true;
}

void OnsetDetector::analyseFrames(const engine::SampleData& block, engine::SampleData& bands,
                                  const engine::SampleData* previous, const engine::SampleData* next) {
    const dsp::RealFft& fft = *filterBank.transform;
    const std::int64_t frames = std::int64_t(block.frames);
    const std::int64_t history = std::int64_t(filterBank.kernelLength) - 1;
    const std::int64_t hop = std::int64_t(kFftSize) - history;
    const float scale = 1.0f / float(kFftSize);
    for (std::int64_t p = 0; p < frames; p += hop) {
        const std::int64_t count = std::min(frames - p, hop);
        const std::int64_t first = p - history + std::int64_t(filterBank.ownerValue2);
        const float* input;
        if (first >= 0 && first + std::int64_t(kFftSize) <= frames) {
            input = block.channel(0, 0) + first;
        } else {
            assembleSegment(segment.get(), first, kFftSize, block, previous, next);
            input = segment.get();
        }
        fft.transform(input, spectrum.get(), dsp::FftDirection::Forward, false);
        for (std::uint32_t b = 0; b < filterBank.bands; ++b) {
            dsp::fftMultiplySpectra(fft.setup(), spectrum.get(), filterBank.spectra[b].get(), product.get(), scale);
            fft.transform(product.get(), product.get(), dsp::FftDirection::Backward, false);
            std::memcpy(bands.channel(b, 0) + p, product.get() + history, std::size_t(count) * sizeof(float));
        }
    }
}

OnsetDetector::FeatureSet OnsetDetector::detectOnsets(const Vamp::RealTime& timestamp,
                                                      const engine::SampleData* previous,
                                                      const engine::SampleData* block,
                                                      const engine::SampleData* next) {
    FeatureSet features;
    if (block == nullptr)
        return features;
    FeatureList& onsets = features[0];
    analyseFrames(*block, *bandBuffer, previous, next);

    const float* band0 = bandBuffer->channel(0, 0);
    const float* band1 = bandBuffer->channel(1, 0);
    const float* band2 = bandBuffer->channel(2, 0);
    const float* band3 = bandBuffer->channel(3, 0);
    const unsigned int rate = m_inputSampleRate >= 1.0f ? (unsigned int)(m_inputSampleRate) : 0u;
    const float threshold = raiseThreshold;
    // The noise floor is read once per block: a change applies from the next block on.
    const __m128 floor = _mm_set1_ps(noiseAmplitude);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 falling = _mm_set1_ps(0.002f), rising = _mm_set1_ps(0.004f);
    const __m128 keep = _mm_set1_ps(0.998f), take = _mm_set1_ps(0.002f), two = _mm_set1_ps(2.0f);
    __m128 fast = _mm_loadu_ps(envelope);
    __m128 slow = _mm_loadu_ps(average);
    for (std::size_t i = 0; i < analysisLength; i += kStepFrames) {
        __m128 x = _mm_set_ps(band3[i], band2[i], band1[i], band0[i]);
        x = _mm_max_ps(_mm_and_ps(x, magnitude), floor);
        const __m128 coefficient = _mm_blendv_ps(falling, rising, _mm_cmpgt_ps(x, fast));
        fast = _mm_add_ps(fast, _mm_mul_ps(coefficient, _mm_sub_ps(x, fast)));
        slow = _mm_add_ps(_mm_mul_ps(keep, slow), _mm_mul_ps(take, x));
        // E / A: the reciprocal estimate refined by one Newton-Raphson step.
        __m128 reciprocal = _mm_rcp_ps(slow);
        reciprocal = _mm_mul_ps(reciprocal, _mm_sub_ps(two, _mm_mul_ps(slow, reciprocal)));
        const __m128 ratio = _mm_mul_ps(fast, reciprocal);
        // Lanes 0 and 1: r0 x r2 and r1 x r3.
        const __m128 pairs = _mm_mul_ps(ratio, _mm_movehl_ps(ratio, ratio));
        const float product4 = _mm_cvtss_f32(_mm_mul_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
        const float detection = std::log(product4);

        onset::OnsetCandidate candidate;
        if (!decision.step(detection, threshold, candidate))
            continue;
        const Vamp::RealTime stepTime = timestamp + Vamp::RealTime::frame2RealTime(long(i), rate);
        Feature feature;
        float value;
        if (decision.accept(stepTime, candidate, feature.timestamp, value)) {
            feature.hasTimestamp = true;
            feature.values.push_back(value);
            onsets.push_back(std::move(feature));
        }
    }
    _mm_storeu_ps(envelope, fast);
    _mm_storeu_ps(average, slow);
    return features;
}

OnsetDetector::FeatureSet OnsetDetector::process(const float* const* inputBuffers, Vamp::RealTime timestamp) {
    if (analysisLength == 0) {
        std::cerr << "ERROR: OnsetDetector::process: " << "OnsetDetector has not been initialised" << std::endl;
        return {};
    }
    StoredBlock& stored = ring[ringSlot];
    std::memcpy(stored.data->channel(0, 0), inputBuffers[0], blockSize * sizeof(float));
    stored.timestamp = timestamp;
    FeatureSet features;
    if (blocksProcessed >= 1) {
        const StoredBlock& current = ring[(ringSlot + 2) % 3];
        const StoredBlock& before = ring[(ringSlot + 1) % 3];
        features = detectOnsets(current.timestamp, blocksProcessed >= 2 ? before.data.get() : nullptr,
                                current.data.get(), stored.data.get());
    }
    ++blocksProcessed;
    ringSlot = (ringSlot + 1) % 3;
    return features;
}

OnsetDetector::FeatureSet OnsetDetector::getRemainingFeatures() {
    if (analysisLength == 0 || blocksProcessed == 0)
        return {};
    const StoredBlock& last = ring[(ringSlot + 2) % 3];
    const StoredBlock& before = ring[(ringSlot + 1) % 3];
    return detectOnsets(last.timestamp, blocksProcessed >= 2 ? before.data.get() : nullptr, last.data.get(),
                        nullptr);
}
