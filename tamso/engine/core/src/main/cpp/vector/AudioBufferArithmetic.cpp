// Scalar arithmetic, buffer-with-buffer arithmetic and the modulation transfer operations of AudioBuffer:
// each member picks its kernel instance by channel counts once and hands it an element function.

#include "engine/vector/AudioBuffer.h"
#include "vector/kernel/Arithmetic.h"
#include "vector/kernel/Modulation.h"

namespace engine {

using namespace kernel;

namespace {

// Runs a one-operand function over d itself. The channel count reaches the lambda as the type of
// c, so the kernel instance is fixed before the sample loop rather than tested inside it.
template <class Fn>
void inPlace(AudioBuffer& d, const Fn& fn, uint frames) noexcept {
    withChannels(d.channels, [&](auto c) { transformInPlace<decltype(c)::value>(d, fn, frames); });
}

// Dispatches on the source's channel count, not the destination's; d only receives the result.
template <class Fn>
void fromSource(AudioBuffer& d, const Fn& fn, const AudioBuffer& s, uint frames) noexcept {
    withChannels(s.channels, [&](auto c) { transformTo<decltype(c)::value>(d, fn, s, frames); });
}

// Here d is both first operand and result, and the operand's count alone picks the instance.
template <class Fn>
void withOperand(AudioBuffer& d, const Fn& fn, const AudioBuffer& o, uint frames) noexcept {
    withChannels(o.channels, [&](auto c) { combineInPlace<decltype(c)::value>(d, fn, o, frames); });
}

// Both counts are resolved together, as the two sources may differ, for example stereo with mono.
template <class Fn>
void fromTwo(AudioBuffer& d, const Fn& fn, const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    withPair(a.channels, b.channels, [&](auto ca, auto cb) {
        combineTo<decltype(ca)::value, decltype(cb)::value>(d, fn, a, b, frames);
    });
}

} // namespace

// ---- scalar operands ----

void AudioBuffer::multiply(float x, uint frames) noexcept { inPlace(*this, ScaleFn{x}, frames); }
void AudioBuffer::add(float x, uint frames) noexcept { inPlace(*this, OffsetFn{x}, frames); }
void AudioBuffer::subtractFrom(float x, uint frames) noexcept { inPlace(*this, SubtractFromScalarFn{x}, frames); }
void AudioBuffer::max(float x, uint frames) noexcept { inPlace(*this, MaxScalarFn{x}, frames); }
void AudioBuffer::min(float x, uint frames) noexcept { inPlace(*this, MinScalarFn{x}, frames); }
// The braces fill the functor by position, so lo must stay ahead of hi.
void AudioBuffer::clamp(float lo, float hi, uint frames) noexcept { inPlace(*this, ClampFn{lo, hi}, frames); }
void AudioBuffer::multiplyAdd(float factor, float offset, uint frames) noexcept {
    inPlace(*this, MultiplyAddFn{factor, offset}, frames);
}
// Does its own dispatch because ReciprocalFn takes the channel count as a template argument, while
// inPlace expects a functor that is already built.
void AudioBuffer::reciprocal(uint frames) noexcept {
    withChannels(channels, [&](auto c) {
        constexpr unsigned C = decltype(c)::value;
        transformInPlace<C>(*this, ReciprocalFn<C>{}, frames);
    });
}

void AudioBuffer::multiplyTo(const AudioBuffer& source, float x, uint frames) noexcept {
    fromSource(*this, ScaleFn{x}, source, frames);
}
void AudioBuffer::addTo(const AudioBuffer& source, float x, uint frames) noexcept {
    fromSource(*this, OffsetFn{x}, source, frames);
}
// Argument order selects the operation: with the scalar last this uses SubtractScalarFn, with the
// scalar first the overload below uses SubtractFromScalarFn. Swapping the arguments in a call
// still compiles but changes the functor.
void AudioBuffer::subtractTo(const AudioBuffer& source, float x, uint frames) noexcept {
    fromSource(*this, SubtractScalarFn{x}, source, frames);
}
void AudioBuffer::subtractTo(float x, const AudioBuffer& source, uint frames) noexcept {
    fromSource(*this, SubtractFromScalarFn{x}, source, frames);
}
void AudioBuffer::maxTo(const AudioBuffer& source, float x, uint frames) noexcept {
    fromSource(*this, MaxScalarFn{x}, source, frames);
}
void AudioBuffer::multiplyAddTo(const AudioBuffer& source, float factor, float offset, uint frames) noexcept {
    fromSource(*this, MultiplyAddFn{factor, offset}, source, frames);
}
// Dispatches directly for the same reason as reciprocal, but on the source's channel count.
void AudioBuffer::reciprocalTo(const AudioBuffer& source, uint frames) noexcept {
    withChannels(source.channels, [&](auto c) {
        constexpr unsigned C = decltype(c)::value;
        transformTo<C>(*this, ReciprocalFn<C>{}, source, frames);
    });
}

// ---- one buffer operand, in place ----

void AudioBuffer::addBuffer(const AudioBuffer& other, uint frames) noexcept {
    withOperand(*this, AddFn{}, other, frames);
}
void AudioBuffer::multiplyBuffer(const AudioBuffer& other, uint frames) noexcept {
    withOperand(*this, MultiplyFn{}, other, frames);
}
// These overloads differ from the scalar min and max only in the type of the first argument; a
// float goes to the per-sample limit instead.
void AudioBuffer::min(const AudioBuffer& other, uint frames) noexcept { withOperand(*this, MinFn{}, other, frames); }
void AudioBuffer::max(const AudioBuffer& other, uint frames) noexcept { withOperand(*this, MaxFn{}, other, frames); }

// The caller names the channel counts as template arguments, so nothing is looked up at run time
// and the buffers passed must really have those counts.
template <std::uint64_t op1chans, std::uint64_t op2chans>
void AudioBuffer::multiplyAccumulateBuffer(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    static_assert(op2chans == 1, "b is mono");
    combineInPlace<unsigned(op1chans), unsigned(op2chans)>(*this, MultiplyAccumulateFn{}, a, b, frames);
}
// The body is in this source file, so only first operands of 1, 2 or 8 channels link; another
// count needs its own instantiation here.
template void AudioBuffer::multiplyAccumulateBuffer<1, 1>(const AudioBuffer&, const AudioBuffer&, uint) noexcept;
template void AudioBuffer::multiplyAccumulateBuffer<2, 1>(const AudioBuffer&, const AudioBuffer&, uint) noexcept;
template void AudioBuffer::multiplyAccumulateBuffer<8, 1>(const AudioBuffer&, const AudioBuffer&, uint) noexcept;

// ---- two sources ----

void AudioBuffer::addTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    fromTwo(*this, AddFn{}, a, b, frames);
}
void AudioBuffer::multiplyTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    fromTwo(*this, MultiplyFn{}, a, b, frames);
}
void AudioBuffer::maxTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    fromTwo(*this, MaxFn{}, a, b, frames);
}
// Adding and scaling are done by one functor in a single pass, so no intermediate buffer is needed
// for the sum.
void AudioBuffer::addAndMultiplyTo(const AudioBuffer& a, const AudioBuffer& b, float factor, uint frames) noexcept {
    fromTwo(*this, AddAndMultiplyFn{factor}, a, b, frames);
}
// Fixes both counts at 2 and skips the dispatch. The sources' channel fields are not checked here,
// so the caller must pass stereo buffers.
void AudioBuffer::addStereoTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
    combineTo<2, 2>(*this, AddFn{}, a, b, frames);
}
// The order of the sources matters: the template counts 2 and 1 belong to stereo and mono in that
// order.
void AudioBuffer::multiplyStereoByMonoTo(const AudioBuffer& stereo, const AudioBuffer& mono, uint frames) noexcept {
    combineTo<2, 1>(*this, MultiplyFn{}, stereo, mono, frames);
}
// The 8-channel source likewise comes first to match the counts 8 and 1.
void AudioBuffer::multiplyEightByMonoTo(const AudioBuffer& eight, const AudioBuffer& mono, uint frames) noexcept {
    combineTo<8, 1>(*this, MultiplyFn{}, eight, mono, frames);
}

// ---- modulation transfer operations ----

// The in-place form of "linear" is the header's, which calls this one for all but small expanded blocks.
void AudioBuffer::modulateLinearBuffer(const AudioBuffer& source, float amount, uint frames) noexcept {
    ModulationOps<Linear>::inPlace(*this, source, amount, frames);
}
// Like modulateLinearBuffer this updates the buffer in place, with a second buffer, scale, as a
// further input to the kernel.
void AudioBuffer::modulateLinear(const AudioBuffer& source, float amount, const AudioBuffer& scale,
                                 uint frames) noexcept {
    ModulationOps<Linear>::inPlaceScaled(*this, source, amount, scale, frames);
}
// The base is read from its own const buffer and the result goes to this one, so the base is kept
// separate from the destination.
void AudioBuffer::modulateLinearTo(const AudioBuffer& source, float amount, const AudioBuffer& base,
                                   uint frames) noexcept {
    ModulationOps<Linear>::fromBase(*this, source, amount, base, frames);
}
// Combines the two variants above: a separate base and a scale buffer. The two buffers have the
// same type, so swapping base and scale in a call would compile unnoticed.
void AudioBuffer::modulateLinearTo(const AudioBuffer& source, float amount, const AudioBuffer& base,
                                   const AudioBuffer& scale, uint frames) noexcept {
    ModulationOps<Linear>::fromBaseScaled(*this, source, amount, base, scale, frames);
}

} // namespace engine
