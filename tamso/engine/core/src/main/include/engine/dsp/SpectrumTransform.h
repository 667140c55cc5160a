#pragma once
// engine::SpectrumTransform — the power spectrum of one windowed frame: scale x window x frame through a real
// FFT of 2^order points, then the power of every bin, DC to Nyquist (N/2 + 1 values). The readouts that show
// spectra use it; it keeps the FFT and its buffers apart from the engine's level-neutral model.
//
// Life cycle: made (allocates) for an order, used on one processing thread, destroyed (frees). Orders 5 to
// 16 (32 to 65,536 points, the sizes of the FFT and of the window tables) give a transform; any other order
// an empty one.

#include <cstdint>

namespace dsp {
class RealFftState;
}

namespace engine {

class SpectrumTransform {
public:
    static constexpr std::int32_t kMinOrder = 5;
    static constexpr std::int32_t kMaxOrder = 16;

    // Any thread; allocates. Throws std::bad_alloc.
    explicit SpectrumTransform(std::int32_t order);
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform&) = delete;
    SpectrumTransform& operator=(const SpectrumTransform&) = delete;

    // Whether `order` gives a transform.
    static bool accepts(std::int32_t order) noexcept { return order >= kMinOrder && order <= kMaxOrder; }
    bool empty() const noexcept { return fft == nullptr; }
    // N = 2^order points; 0 when empty.
    std::uint32_t size() const noexcept { return points; }

    // Processing thread; no allocation. powers[0 ... N/2] = the power of each bin of the transform of
    // scale x window[k] x frame[k] (a null window is the rectangular one). Not on an empty transform.
    void powers(const float* frame, const float* window, float scale, float* powers) noexcept;
    // The same for a frame whose every sample is `value`.
    void constantPowers(float value, const float* window, float scale, float* powers) noexcept;

private:
    dsp::RealFftState* fft = nullptr;
    std::uint32_t points = 0;
};

} // namespace engine
