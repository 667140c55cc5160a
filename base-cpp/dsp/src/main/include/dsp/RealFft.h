#pragma once

// FFT holder: a real transform of one size together with the scratch its
// transforms need when the size is too large for stack scratch.
//
// Sizes up to kStackScratchLimit transform with stack scratch, so a holder of
// such a size may be used by several threads at once; a larger holder owns a
// heap scratch and belongs to one thread at a time. Sizes below 32 (or any size
// the FFT does not accept) give an empty holder: size 0, no set-up.

#include "dsp/Fft.h"

#include <cstdint>
#include <memory>

namespace dsp {

class RealFft {
public:
    // The largest size whose transforms take their scratch from the stack.
    static constexpr int32_t kStackScratchLimit = 4096;

    // Any thread; allocates. size is meant to be a power of two. Throws
    // std::bad_alloc when memory runs out.
    explicit RealFft(int32_t size);
    virtual ~RealFft();

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // The transform size, 0 for an empty holder.
    int32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return setup_ == nullptr; }
    int32_t stackScratchLimit() const noexcept { return kStackScratchLimit; }

    // The owned set-up (kind Real), or null when empty.
    const FftSetup* setup() const noexcept { return setup_; }

    // size floats, 64-byte aligned, present only above kStackScratchLimit.
    float* scratch() const noexcept { return scratch_; }

    // Real-time safe; never allocates. One transform with the holder's set-up
    // and scratch (see fftTransform for the layouts). Calling it on an empty
    // holder is the caller's error.
    void transform(const float* input, float* output, FftDirection direction, bool ordered) const noexcept
    {
        fftTransform(setup_, input, output, scratch_, direction, ordered);
    }

private:
    FftSetup* setup_ = nullptr;
    float* scratch_ = nullptr;
    int32_t size_ = 0;
};

// The deleter of owning holder pointers: destroys the holder (and, for a
// RealFftState, its buffers) and frees it; null is ignored.
void deleteFft(RealFft* fft) noexcept;

struct RealFftDeleter {
    void operator()(RealFft* fft) const noexcept { deleteFft(fft); }
};

using RealFftPtr = std::unique_ptr<RealFft, RealFftDeleter>;

}  // namespace dsp
