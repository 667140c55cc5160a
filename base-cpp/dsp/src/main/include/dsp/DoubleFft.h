#pragma once

// dsp::DoubleFft — double-precision complex FFT of a power-of-two size, for
// block convolution where single precision falls short (a steep resampling
// filter that must keep 180 dB of attenuation; the engine FFT in dsp/Fft.h works
// in floats).
//
// Aims: unscaled transforms, forward with e^(−2πi·nk/N) and backward with
// e^(+2πi·nk/N), so backward(forward(x)) = N·x; natural order in and out; no
// allocation and no trigonometry during a transform; the same input gives the
// same bits on every call (fixed order of operations per build).
//
// Layout: split arrays, the real parts in one, the imaginary parts in another,
// each 32-byte aligned (AlignedBuffer gives 64).
//
// How it works: Stockham passes, which sort themselves as they go and ping-pong
// between the data and a work area: radix 4, with a radix-8 pass last when
// log2 N is odd (radix 2 from 8192 points on in the AVX2 build). Passes run a
// vector of values at once (four in the AVX2 build, two in the SSE4.1 build):
// along the stride once it is 4 or more, along the butterflies (transposed on
// the way out) in the first pass. Sizes from 64 to 8192 run passes compiled for
// their lengths and strides, chosen at construction. The backward transform is
// the forward one with real and imaginary parts swapped.
//
// Real signals: realForward/realBackward carry a real signal of 2N samples
// through the N-point complex transform (even samples as real parts, odd ones as
// imaginary parts) and split or join the two spectra. The first pass reads the
// samples and the last pass writes them, so the real transforms take no extra
// trip through memory to sort them. For block convolution, the filter products
// ride in a first pass too: the join and a pair product in the first pass of
// realBackwardOfPairProduct, the split and a product in the first pass of
// backwardOfRealProduct, so no spectrum is written out between them; from samples,
// realBackwardOfPairProductOfPacked also runs the packed forward transform's last
// pass in that first pass, so the spectrum is not written out at all.
//
// Life cycle: construct (allocates the twiddles; any thread); then transforms
// from any number of threads at once, each with its own work area.

#include "dsp/AlignedMemory.h"

#include <cstddef>
#include <vector>

namespace dsp {

class DoubleFft {
public:
    // Any thread; allocates. size is a power of two from 4 to 2^24; throws
    // std::invalid_argument otherwise.
    explicit DoubleFft(std::size_t size);

    // The complex transform size N.
    std::size_t size() const noexcept { return n_; }

    // Real-time safe. Transforms re/im (N values each) in place; work holds 2·N
    // doubles. All three 32-byte aligned and distinct.
    void forward(double* re, double* im, double* work) const noexcept;
    void backward(double* re, double* im, double* work) const noexcept;

    // Real-time safe. The same from (inRe, inIm) into (outRe, outIm); the input is
    // kept unless it is the output. Out of place it copies nothing.
    void forward(const double* inRe, const double* inIm, double* outRe, double* outIm, double* work) const noexcept;
    void backward(const double* inRe, const double* inIm, double* outRe, double* outIm, double* work) const noexcept;

    // Real-time safe. The spectrum of the 2·N real samples x as bins 0 … N (DC to
    // Nyquist) in re/im, which hold N + 1 values each (unscaled, as forward).
    // x must not overlap re or im.
    void realForward(const double* x, double* re, double* im, double* work) const noexcept;

    // Real-time safe. From bins 0 … N of a real signal's spectrum (re/im, used as
    // scratch) to its 2·N samples in x, times 2·N. The imaginary parts of bins 0
    // and N are ignored. x must not overlap re or im.
    void realBackward(double* re, double* im, double* x, double* work) const noexcept;

    // Block convolution with the product folded into the join, so the product
    // spectrum takes no trip through memory of its own.

    // Real-time safe. From a 2·N-bin spectrum Z (zr/zi, kept) to the 2·N real
    // samples x (times 2·N) whose bins 0 … N are Y[k] = Z[k]·a[k] + conj(Z[2N − k])·b[k]
    // (Z[2N] = Z[0]; the imaginary parts of Y[0] and Y[N] are ignored): two real
    // filters on the real and the imaginary part of one complex signal, summed. The
    // filter comes as pairFilter of this transform lays out a and b. x must not
    // overlap zr, zi or work.
    void realBackwardOfPairProduct(const double* zr, const double* zi, const double* filter, double* x,
                                   double* work) const noexcept;

    // Real-time safe. The same as packed.packedForward(x, zr, zi, ·) followed by
    // realBackwardOfPairProduct(zr, zi, filter, y, ·), bit for bit, for packed a
    // transform of size 2·N and x its 4·N samples: where packed ends in a radix-8
    // pass, that pass and this transform's first run as one, and the spectrum takes
    // no trip through memory. work holds 8·N + 8 doubles; x must not overlap y or
    // work.
    void realBackwardOfPairProductOfPacked(const DoubleFft& packed, const double* x, const double* filter, double* y,
                                           double* work) const noexcept;

    // Any thread; allocates. a and b (N + 1 values each) laid out in the order
    // realBackwardOfPairProduct reads them: one stream, the lanes it takes from the
    // top of a run already reversed.
    AlignedBuffer<double> pairFilter(const double* ar, const double* ai, const double* br, const double* bi) const;

    // Real-time safe. The first passes of realForward alone: the N-point transform of
    // the 2·N real samples x packed as complex values (even samples as real parts,
    // odd ones as imaginary parts), into zr/zi, which hold N + 1 values each: the
    // last repeats the first, for the split that reads the bins k and N − k together.
    void packedForward(const double* x, double* zr, double* zi, double* work) const noexcept;

    // Real-time safe. The backward transform (as backward) of the N bins
    // Y[k] = X[k]·g[k], X the spectrum of N real samples given as their packed
    // transform (zr/zi, kept: packedForward of a transform of size N/2), g any N
    // bins: a complex filter on a real signal, as realProductFilter of this transform
    // lays it out. The split of the spectrum and the product are taken in the first
    // pass. None of zr, zi, filter may overlap outRe, outIm or work.
    void backwardOfRealProduct(const double* zr, const double* zi, const double* filter, double* outRe,
                               double* outIm, double* work) const noexcept;

    // Any thread; allocates. g (real parts gr, imaginary parts gi, N values each) laid
    // out in the order backwardOfRealProduct reads it: one stream.
    AlignedBuffer<double> realProductFilter(const double* gr, const double* gi) const;

private:
    // One pass: (n, s, in re, in im, out re, out im, twiddles).
    using PassFunction = void (*)(std::size_t, std::size_t, const double*, const double*, double*, double*,
                                  const double*) noexcept;

    void run(const double* inRe, const double* inIm, double* outRe, double* outIm, double* scratchRe,
             double* scratchIm, PassFunction first = nullptr, PassFunction last = nullptr, std::size_t from = 0,
             std::size_t to = ~std::size_t(0)) const noexcept;
    void transform(const double* inRe, const double* inIm, double* outRe, double* outIm,
                   double* work) const noexcept;

    struct Pass {
        std::size_t n = 0, s = 0;     // sub-transform length and stride
        std::size_t radix = 0;        // 2, 4 or 8
        std::size_t twiddles = 0;     // offset of w1r, w1i, … (radix − 1 pairs of n/radix each)
        PassFunction function = nullptr;
    };

    std::size_t n_ = 0;
    std::vector<Pass> passes_;       // in order
    PassFunction fromSamples_ = nullptr; // the first pass reading real samples (realForward)
    std::size_t sampleTwiddles_ = 0;     // offset of that pass's twiddles (in the order of its lanes)
    PassFunction toSamples_ = nullptr;   // the last pass writing real samples (realBackward)
    PassFunction toSamplesOfLaneOrder_ = nullptr; // the same after the first pass of realBackwardOfPairProduct
    // The first pass of backwardOfRealProduct: (n, Z re, Z im, split cos, split sin, filter, out re, out im,
    // twiddles).
    void (*productPass_)(std::size_t, const double*, const double*, const double*, const double*, const double*,
                         double*, double*, const double*) noexcept = nullptr;
    // The first pass of realBackwardOfPairProduct: (n, Z re, Z im, filter, split cos, split sin, out re, out im,
    // twiddles).
    void (*pairProductPass_)(std::size_t, const double*, const double*, const double*, const double*, const double*,
                             double*, double*, const double*) noexcept = nullptr;
    // The same with the last pass of a transform of twice the size before it (realBackwardOfPairProductOfPacked):
    // (n, that pass's input re, im, filter, split cos, split sin, out re, out im, twiddles).
    void (*packedPairProductPass_)(std::size_t, const double*, const double*, const double*, const double*,
                                   const double*, double*, double*, const double*) noexcept = nullptr;
    AlignedBuffer<double> twiddles_; // per pass, 2·(radix − 1) arrays of n/radix
    // The first pass's twiddles for the product passes: per round, the six vectors (w1r, w1i, w2r, w2i, w3r,
    // w3i) of the butterflies p … p + W − 1, then those of m − p − (W − 1) … m − p, so each reads one stream.
    AlignedBuffer<double> roundTwiddles_;
    AlignedBuffer<double> splitCos_, splitSin_; // cos, sin(πk/N) for k = 0 … N/2
    AlignedBuffer<double> packedCos_, packedSin_; // cos, sin(2πk/N), halved, for k = 0 … N/4 (backwardOfRealProduct)
};

}  // namespace dsp
