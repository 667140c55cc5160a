#pragma once
// engine::FftFilterBank — splits a mono signal into adjacent frequency bands with linear-phase FIR kernels,
// applied by FFT convolution in the overlap-save manner (the band-splitting time-stretch readers, the
// subband stretch engine, the onset detector).
//
// Aims: per input frame of L samples one forward transform and, per band, one spectral product and one
// inverse transform; the bands add up to the input delayed by (N - 1) / 2 samples (N the odd kernel length).
//
// Life cycle: the owner creates the bank's FFT holder (`transform`, a real transform of size L) -> init
// designs the kernels and keeps their spectra -> process once per frame; consecutive frames start
// L - N + 1 samples apart (each repeats the last N - 1 samples of the one before) -> destroyed with the
// owner, which frees the holder and the spectra. One owner, one thread at a time.

#include "dsp/RealFft.h"
#include "engine/vector/AlignedArray.h"

#include <cstdint>
#include <vector>

namespace engine {

struct FftFilterBank {
    std::uint32_t bands = 0;
    std::uint32_t kernelLength = 0; // N
    std::uint32_t ownerValue1 = 0;  // kept for the owner, not read by the bank
    std::uint32_t ownerValue2 = 0;  // kept for the owner, not read by the bank
    dsp::RealFftPtr transform;      // the owner's real transform of size L, set before init; owned from then on
    std::vector<AlignedArray<float>> spectra; // per band its kernel's spectrum, unordered layout, L floats

    // Designs one kernel per band and stores its spectrum. `edges` holds bands - 1 increasing edge frequencies,
    // each divided by `reference` (an edge f puts the cut-off at f / reference of the Nyquist frequency): band 0
    // is the low-pass below edge 0, the last band the high-pass above the last edge, the others band-passes.
    // Not real-time. Throws std::invalid_argument without a transform, for fewer than 2 bands or a kernel
    // length not within 2 .. L; engine::BadAllocation when memory runs out.
    void init(std::uint32_t bands, std::uint32_t ownerValue1, std::uint32_t kernelLength, std::uint32_t ownerValue2,
              const float* edges, float reference);

    // Filters one frame of L samples and appends its L - N + 1 alias-free output samples per band to ring b
    // (rings[b]) at writePosition, writePosition + 1, ... masked with ringSize - 1 (ringSize a power of two).
    // The owner's thread; allocates nothing.
    void process(const float* frame, float* const* rings, std::uint32_t writePosition,
                 std::uint32_t ringSize) noexcept;

    // L, the transform size (0 before a transform is set).
    std::uint32_t transformSize() const noexcept { return transform ? std::uint32_t(transform->size()) : 0; }

private:
    AlignedArray<float> input;   // the frame's spectrum
    AlignedArray<float> product; // one band's product, then its output
};

} // namespace engine
