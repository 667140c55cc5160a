/*
 * Sets up a real FFT of a given size, and a variant that owns its frame and spectrum buffers. A
 * size below 32, or one newFftSetup turns down, leaves the constructor early without a setup.
 */
#include "dsp/RealFft.h"

#include "dsp/AlignedMemory.h"
#include "dsp/RealFftState.h"

namespace dsp {

RealFft::RealFft(int32_t size)
{
    if (size < 32) {
        return;
    }
    FftSetup* setup = newFftSetup(size, FftKind::Real);
    if (!setup) {
        return;
    }
    if (size > kStackScratchLimit) {
        try {
            scratch_ = static_cast<float*>(alignedAlloc64(static_cast<std::size_t>(size) * sizeof(float)));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the setup is released
            // here.
            destroyFftSetup(setup);
            throw;
        }
    }
    setup_ = setup;
    size_ = size;
}

RealFft::~RealFft()
{
    alignedFree64(scratch_);
    destroyFftSetup(setup_);
}

void deleteFft(RealFft* fft) noexcept
{
    delete fft;
}

namespace {

int32_t sizeOfOrder(int32_t order)
{
    // 2^30 is the largest power of two an int32 holds; the FFT turns it down anyway.
    return (order >= 5 && order <= 30) ? (int32_t{1} << order) : 0;
}

}  // namespace

// The base is built first, so the buffers follow size(), not the order asked for.
RealFftState::RealFftState(int32_t order)
    : RealFft(sizeOfOrder(order)),
      spectrum_(static_cast<std::size_t>(size()) / 2),
      frame_(static_cast<std::size_t>(size()))
{
}

void RealFftState::transformFrame() noexcept
{
    transform(frame_.data(), reinterpret_cast<float*>(spectrum_.data()), FftDirection::Forward, true);
}

}  // namespace dsp
