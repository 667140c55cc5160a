#pragma once

// An FFT holder together with the frame it transforms and the spectrum it
// produces, owned by one node or processor and used on its processing thread.
// Fill frame(), call transformFrame(); spectrum()[0] is then (DC, Nyquist) and
// spectrum()[k] bin k.

#include "dsp/AlignedMemory.h"
#include "dsp/RealFft.h"

#include <complex>
#include <cstdint>

namespace dsp {

class RealFftState : public RealFft {
public:
    // Any thread; allocates. Builds a holder of 2^order points with a zeroed
    // frame of 2^order floats and a zeroed spectrum of 2^(order−1) complex values;
    // orders below 5 (and sizes the FFT rejects) give an empty state with empty
    // buffers. Throws std::bad_alloc when memory runs out.
    explicit RealFftState(int32_t order);

    AlignedBuffer<float>& frame() noexcept { return frame_; }
    const AlignedBuffer<float>& frame() const noexcept { return frame_; }
    AlignedBuffer<std::complex<float>>& spectrum() noexcept { return spectrum_; }
    const AlignedBuffer<std::complex<float>>& spectrum() const noexcept { return spectrum_; }

    // Processing thread; never allocates. Ordered forward transform of the frame
    // into the spectrum. Must not be called on an empty state.
    void transformFrame() noexcept;

private:
    AlignedBuffer<std::complex<float>> spectrum_;
    AlignedBuffer<float> frame_;
};

}  // namespace dsp
