#include "zinth/Exports.h"

#include <cstring>

#include "dsp/Fft.h"
#include "dsp/WindowTables.h"

namespace {

// One real-transform set-up per size, made during static initialisation in
// size order and kept to process exit; read-only afterwards.
struct FftHolder {
    explicit FftHolder(int32_t n) : setup(dsp::newFftSetup(n, dsp::FftKind::Real)), size(setup ? n : 0) {}
    const dsp::FftSetup* setup;
    int32_t size;
};

// Sizes above this transform with a work area of their own instead of stack
// memory: 8192 floats are 32 KiB.
constexpr int32_t kLargestStackTransform = 4096;

// One area per thread, so concurrent calls of the 8192 transforms never share
// one; thread storage is zeroed memory, not an allocation on the calling thread.
alignas(64) thread_local float largeWorkArea[8192];

template <int32_t N>
const FftHolder& holder()
{
    static const FftHolder instance(N);
    return instance;
}

template <int32_t N>
void transform(const float* input, float* output, dsp::FftDirection direction) noexcept
{
    static_assert(N <= 8192, "the work area holds 8192 floats");
    float* work = N > kLargestStackTransform ? largeWorkArea : nullptr;
    dsp::fftTransform(holder<N>().setup, input, output, work, direction, true);
}

template <int32_t N>
void fillWindow(float* dst, int32_t type, uint32_t set) noexcept
{
    std::memcpy(dst, dsp::WindowTables::get(set & 0xFFu, static_cast<uint32_t>(type), N), N * sizeof(float));
}

#define ZINTH_MAKE_HOLDER(N) [[maybe_unused]] const FftHolder& holder##N = holder<N>();
ZINTH_FOR_EACH_FFT_SIZE(ZINTH_MAKE_HOLDER)
#undef ZINTH_MAKE_HOLDER

} // namespace

extern "C" {

#define ZINTH_DEFINE_EXPORTS(N)                                                                                \
    void zinth_fft_forward_##N(const float* input, float* output)                                             \
    {                                                                                                          \
        transform<N>(input, output, dsp::FftDirection::Forward);                                              \
    }                                                                                                          \
    void zinth_fft_backward_##N(const float* input, float* output)                                            \
    {                                                                                                          \
        transform<N>(input, output, dsp::FftDirection::Backward);                                             \
    }                                                                                                          \
    void zinth_window_fill_buffer_##N(float* dst, int32_t type, uint32_t set)                                 \
    {                                                                                                          \
        fillWindow<N>(dst, type, set);                                                                         \
    }
ZINTH_FOR_EACH_FFT_SIZE(ZINTH_DEFINE_EXPORTS)
#undef ZINTH_DEFINE_EXPORTS
}
