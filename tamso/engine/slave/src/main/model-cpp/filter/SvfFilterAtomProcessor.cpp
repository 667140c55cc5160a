/*
 * Runs a multichannel state-variable filter over one block of interleaved float audio. When the
 * settings change, chooseProcessFunc picks a processBlock instance for the channel count, sub-step
 * count and limiter; each block, processBlock takes the last type event and calls one kernel of
 * the filter template. The kernel splits the block into passes of at most kPassFrames frames,
 * turns the control signals into mono coefficient buffers on the stack, then steps two integrators
 * per channel through the pass. All types share _filterState, which carries over passes, blocks
 * and type changes until activate, or a NaN or infinity in it, clears it.
 */
#include "tmo/filter/SvfFilterAtomProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <immintrin.h>
#include <new>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/gen/Reactions.h"
#include "tmo/common_atoms/SvfFilterAtomBase.h"
#include "tmo/engine/NodeReactions.h"

namespace tmo::common_atoms {

using engine::AudioBuffer;
using engine::uint;

namespace {

// The filter types with a kernel (tamso_core.svf_filter_type).
enum Type : int {
    // These numbers are compared directly with the values arriving on the type port, so they must
    // not be renumbered. Values missing here, such as 9 and 10, reach the default case of
    // processBlock and pass the input through.
    kLowpass12 = 0,
    kHighpass12 = 1,
    kBandpass = 2,
    kBell = 3,
    kNotch = 4,
    kLoshelf = 5,
    kHishelf = 6,
    kAllpass = 7,
    kLowpass24 = 8,
    kHighpass24 = 11,
    kBandpass12 = 12,
};

// Per sub-step count N: π/N (multiplies the sample period, in double
// precision) and the ceiling of the tangent's argument, 0.99·π/(2N) in
// single precision (0.495·fs at every N; N = 3's values are a hair above
// π/3 and its nearest float, and kept so).
constexpr double kStepAngle[5] = {0.0, 3.141592653589793, 1.5707963267948966, 1.0471975824055166,
                                  0.7853981633974483};
// The ceiling holds the argument short of π/2, where the tangent has its pole and beyond which it
// turns negative. At N = 1 the largest result is tan(1.5550884), about 63.7. Entry 0 only fills
// the array, since the step count runs from 1 to 4.
constexpr float kStepCeiling[5] = {0.0f, 1.5550884f, 0.7775442f, 0.51836282f, 0.3887721f};

// A mono float buffer of one pass on the stack, compressed silence at first.
struct ScratchBuffer {
    alignas(32) unsigned char bytes[AudioBuffer::kHeaderBytes + SvfFilterAtomProcessor::kPassFrames * 4 + 128];

    ScratchBuffer() noexcept {
        // Clears the header and the first eight samples only, which is enough for a compressed
        // buffer. The remaining samples are indeterminate until a pass writes them, so the layout
        // may become per-frame only once those frames have been filled.
        std::memset(bytes, 0, AudioBuffer::kHeaderBytes + 32);
        AudioBuffer* b = get();
        b->channels = 1;
        b->capacity = SvfFilterAtomProcessor::kPassFrames;
        b->sampleSize = 4;
    }
    AudioBuffer* get() noexcept { return std::launder(reinterpret_cast<AudioBuffer*>(bytes)); }
};

// ---- the frame arithmetic -------------------------------------------------
// One pattern in both builds: the AVX2 build fuses each product into the
// multiply-add written here, the SSE4.1 build rounds the product first.

inline __m128 multiplyAdd(__m128 a, __m128 b, __m128 c) noexcept // a·b + c
{
#if defined(QUONTA_ISA_AVX2)
    return _mm_fmadd_ps(a, b, c);
#else
    return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
}

inline __m128 negativeMultiplyAdd(__m128 a, __m128 b, __m128 c) noexcept // c − a·b
{
#if defined(QUONTA_ISA_AVX2)
    return _mm_fnmadd_ps(a, b, c);
#else
    return _mm_sub_ps(c, _mm_mul_ps(a, b));
#endif
}

// √k from the reciprocal-square-root estimate r refined by one Newton step,
// 0.5·(k·r)·(3 − (k·r)·r); 0 for k below the smallest normal float, for a
// negative k (which has no root) and for NaN.
inline float dampingRoot(float k) noexcept
{
    if (!(k >= FLT_MIN)) {
        return 0.0f;
    }
    // The guard above matters because the estimate for 0 is infinity, and 0 · infinity is NaN. For
    // k = 4, r is about 0.5 and kr about 2, so the result is 0.5 · 2 · (3 − 2 · 0.5) = 2.
    const __m128 kv = _mm_set_ss(k);
    const __m128 r = _mm_rsqrt_ss(kv);
    const __m128 kr = _mm_mul_ss(kv, r);
    const __m128 half = _mm_mul_ss(_mm_set_ss(0.5f), kr);
    return _mm_cvtss_f32(_mm_mul_ss(half, negativeMultiplyAdd(kr, r, _mm_set_ss(3.0f))));
}

// One frame's coefficients broadcast to the lanes.
struct Frame {
    // Holds the products subStep needs, computed once per frame and reused by each sub-step: m1 =
    // 2·G·(g + d), G2 = 2·G and a3 = g·G.
    __m128 G, m1, G2, a3;
};

// G must already be g / (1 + g·(g + damping)) as the prepare functions build it. With g = 1 and
// damping 1, G is 1/3, so m1 = 4/3, G2 = 2/3 and a3 = 1/3.
inline Frame frameCoefficients(float g, float G, float d) noexcept
{
    const float gd = g + d;
    return {_mm_set1_ps(G), _mm_set1_ps(G * gd * 2.0f), _mm_set1_ps(G * 2.0f), _mm_set1_ps(g * G)};
}

// The integrator update of one sub-step with the input sum u:
// S1 ← S1 − 2·G·(g + d)·S1 + G·t, S2 ← S2 + 2·G·S1 + g·G·t, t = u − 2·S2.
inline void subStep(const Frame& f, __m128 u, __m128& s1, __m128& s2) noexcept
{
    // With those values, zero states and a first sample of 1, u = 1 gives t = 1 and both states
    // become 1/3. If the next sample is also 1, u = 2 gives t = 4/3, S1 stays at 1/3 and S2
    // reaches 1.
    const __m128 t = _mm_sub_ps(u, _mm_add_ps(s2, s2));
    const __m128 b = multiplyAdd(f.G, t, negativeMultiplyAdd(f.m1, s1, s1));
    // This needs the old s1, so the new one waits in b until s2 is done. Assigning s1 first would
    // change the recursion.
    s2 = multiplyAdd(f.a3, t, multiplyAdd(f.G2, s1, s2));
    s1 = b;
}

// The soft limiter after the first sub-step: the states scaled by the gain
// the previous frame left, then D = max(1 − s·b², 0.1) (0.1 also for NaN).
inline void limit(__m128 s, __m128& s1, __m128& s2, __m128& d) noexcept
{
    s1 = _mm_mul_ps(s1, d);
    s2 = _mm_mul_ps(s2, d);
    // The operand order matters: _mm_max_ps returns its second operand when either one is NaN,
    // which yields the 0.1. The new gain acts on the next frame, not this one. With s = 0.1, a
    // band state of 2 leaves 1 − 0.1 · 4 = 0.6, and a state of 3 or more reaches the floor of 0.1.
    d = _mm_max_ps(negativeMultiplyAdd(s, _mm_mul_ps(s1, s1), _mm_set1_ps(1.0f)), _mm_set1_ps(0.1f));
}

// ---- lanes ----------------------------------------------------------------

// W consecutive floats into the low lanes, the rest zero.
template <int W>
inline __m128 loadLanes(const float* p) noexcept
{
    if constexpr (W == 4) {
        return _mm_loadu_ps(p);
    } else if constexpr (W == 2) {
        // A double load moves two floats as raw bits and zeroes the upper half, with no alignment
        // needed. No arithmetic is done on it as a double.
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    } else {
        return _mm_load_ss(p);
    }
}

// Writes exactly W floats, so in interleaved output and in the state arrays the neighbouring
// channels keep their values.
template <int W>
inline void storeLanes(float* p, __m128 v) noexcept
{
    if constexpr (W == 4) {
        _mm_storeu_ps(p, v);
    } else if constexpr (W == 2) {
        _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
    } else {
        _mm_store_ss(p, v);
    }
}

// The filter state of W channels from channel `first` on: one stage's lanes,
// at `offset` (0 stage 1, 8 stage 2).
struct Lanes {
    // In the order of loadState: the previous input, the band and low integrator states, the
    // limiter gain for the next frame, and the stage output of the last frame. Only the cascaded
    // types change h; the others load it and store it back.
    __m128 u1, s1, s2, d, h;
};

// `at` is the channel index plus the stage offset, so channel 5 is at 5 for stage 1 and at 13 for
// stage 2. A field must therefore hold 16 floats to serve eight channels with both stages.
template <int W>
inline Lanes loadState(const SvfFilterAtomProcessor::FilterState& st, int at) noexcept
{
    return {loadLanes<W>(st.inputHistory + at), loadLanes<W>(st.bandState + at), loadLanes<W>(st.lowState + at),
            loadLanes<W>(st.limiterGain + at), loadLanes<W>(st.stageOutput + at)};
}

template <int W>
inline void storeState(SvfFilterAtomProcessor::FilterState& st, int at, const Lanes& l) noexcept
{
    storeLanes<W>(st.inputHistory + at, l.u1);
    storeLanes<W>(st.bandState + at, l.s1);
    storeLanes<W>(st.lowState + at, l.s2);
    storeLanes<W>(st.limiterGain + at, l.d);
    storeLanes<W>(st.stageOutput + at, l.h);
}

// Both stages of W ≤ 2 channels in one vector: stage 1 in lanes 0 and 1,
// stage 2 in lanes 2 and 3.
template <int W>
inline Lanes loadPacked(const SvfFilterAtomProcessor::FilterState& st, int first) noexcept
{
    const Lanes a = loadState<W>(st, first);
    const Lanes b = loadState<W>(st, 8 + first);
    // movelh takes the low half of each argument, so stage 1 stays in lanes 0 and 1 and stage 2
    // lands above it. With W = 1, lanes 1 and 3 are zero.
    return {_mm_movelh_ps(a.u1, b.u1), _mm_movelh_ps(a.s1, b.s1), _mm_movelh_ps(a.s2, b.s2),
            _mm_movelh_ps(a.d, b.d), _mm_movelh_ps(a.h, b.h)};
}

template <int W>
inline void storePacked(SvfFilterAtomProcessor::FilterState& st, int first, const Lanes& l) noexcept
{
    storeState<W>(st, first, l);
    // movehl brings lanes 2 and 3 down to 0 and 1, because storeState writes from the low lanes
    // up.
    storeState<W>(st, 8 + first, {_mm_movehl_ps(l.u1, l.u1), _mm_movehl_ps(l.s1, l.s1), _mm_movehl_ps(l.s2, l.s2),
                                  _mm_movehl_ps(l.d, l.d), _mm_movehl_ps(l.h, l.h)});
}

// One mono coefficient buffer as read frame by frame.
struct Coefficient {
    const float* v;
    uint stride;
    // A compressed buffer gets stride 0, so each index reads the one value it holds and the
    // kernels need no separate loop for constant controls. Any other layout is read with stride 1,
    // which is right only for mono buffers; controlPass and the scratch buffers provide these.
    explicit Coefficient(const AudioBuffer* b) noexcept : v(b->samples()), stride(b->layout != 0 ? 1u : 0u) {}
    float operator[](uint i) const noexcept { return v[i * stride]; }
};

// The stage tap of the cascaded types from its input v and states.
template <int T>
inline __m128 cascadeTap(__m128 v, __m128 s1, __m128 s2, __m128 d) noexcept
{
    if constexpr (T == kLowpass24) {
        return s2;
    } else if constexpr (T == kHighpass24) {
        // The highpass is what remains of the input after the damped band and the low state are
        // taken away: v − d·s1 − s2.
        return _mm_sub_ps(negativeMultiplyAdd(d, s1, v), s2);
    } else {
        return s1;
    }
}

// ---- inputs ----------------------------------------------------------------

const AudioBuffer* zeroBuffer(uint channels) noexcept
{
    return engine::AudioOutport::getZeroOutport(channels)->getBuffer();
}

// An inport's float buffer of `channels` channels (any count for 0), or
// null.
const AudioBuffer* usable(const engine::AudioInport& port, uint channels) noexcept
{
    const AudioBuffer* b = port.isConnected() ? port.getBuffer() : nullptr;
    // Audio input asks for an exact channel count, while control signals pass 0 and accept any. In
    // both uses null ends up as silence: processBlock substitutes a zero buffer for the input, and
    // controlPass does so for a control.
    if (b == nullptr || b->sampleSize != 4 || (channels != 0 && b->channels != channels)) {
        return nullptr;
    }
    return b;
}

// Frames [from, from + frames) of a control signal's channel 0 as a mono
// buffer: the signal itself when it is mono and the pass is the whole block
// or it is compressed, else a copy in `scratch`. A wider signal is read by its
// channel 0, so the mono coefficient buffers are never written past their
// frames.
const AudioBuffer& controlPass(const AudioBuffer* signal, ScratchBuffer& scratch, uint from, uint frames,
                               bool wholeBlock) noexcept
{
    if (signal == nullptr) {
        return *zeroBuffer(1);
    }
    // A per-frame signal can be handed out directly only for a whole-block pass, because the
    // coefficient steps index from the start of the pass and would otherwise reread frame 0
    // onwards.
    if (signal->channels == 1 && (signal->layout == 0 || wholeBlock)) {
        return *signal;
    }
    AudioBuffer& copy = *scratch.get();
    float* to = copy.samples();
    const float* s = signal->samples();
    if (signal->layout == 0) {
        // Eight floats are the 32 bytes of sample data that ScratchBuffer clears for a compressed
        // buffer, so the whole of that area holds the value.
        std::fill(to, to + 8, s[0]);
        copy.layout = 0;
    } else {
        const uint stride = signal->layout;
        for (uint i = 0; i < frames; ++i) {
            // The source index counts from the start of the block and the target index from the
            // start of the pass. In a stereo signal with from = 256, i = 3 reads s[259 · 2] =
            // s[518].
            to[i] = s[std::size_t(from + i) * stride];
        }
        copy.layout = 1;
    }
    return copy;
}

// The last value a discrete-parameter inport holds for the block; `fallback`
// for an unconnected port or an empty buffer.
std::int32_t lastInteger(const engine::DiscreteParameterInport& port, std::int32_t fallback) noexcept
{
    const engine::EventBufferBase* events = port.isConnected() ? port.getEvents() : nullptr;
    if (events == nullptr || events->count == 0) {
        return fallback;
    }
    // Only the last event counts and it applies to the whole block; earlier events in the same
    // block have no effect.
    return events->event<engine::IntEvent>(events->count - 1u).value;
}

// An unconnected port or an empty buffer means enabled, so the filter runs unless an event
// switches it off.
bool enabled(const engine::DiscreteParameterInport& port) noexcept
{
    const engine::EventBufferBase* events = port.isConnected() ? port.getEvents() : nullptr;
    if (events == nullptr || events->count == 0) {
        return true;
    }
    // The value's low byte, read as a byte: a peer may have set any bits.
    unsigned char value;
    std::memcpy(&value, events->at(events->count - 1u) + offsetof(engine::BoolEvent, value), 1);
    return value != 0;
}

// A gain buffer that holds one frame whose every channel lies within two
// float steps of 1.0 (1 − 2^−23 to 1 + 2^−22).
bool isUnitGain(const AudioBuffer* gain) noexcept
{
    // A per-frame buffer is rejected even if all its frames are 1, which limits the check to one
    // frame. A missing gain is not unity either: controlPass later reads it as 0.
    if (gain == nullptr || gain->layout != 0) {
        return false;
    }
    const float* s = gain->samples();
    for (uint c = 0; c < gain->channels; ++c) {
        // The negated form makes NaN fail the test, so a NaN gain is not taken for unity.
        if (!(s[c] >= 0.99999988f && s[c] <= 1.0000002f)) {
            return false;
        }
    }
    return true;
}

// Whether any value of the state is NaN or infinite (x − x is NaN exactly
// then).
bool hasNonFinite(const SvfFilterAtomProcessor::FilterState& st) noexcept
{
    // Reads the state as a flat array of floats. This requires that FilterState holds nothing but
    // floats, is aligned to 16 bytes and has a size divisible by 16; a new field must keep to
    // that.
    const auto* p = reinterpret_cast<const float*>(&st);
    __m128 sum = _mm_setzero_ps();
    for (std::size_t i = 0; i < sizeof(st) / sizeof(float); i += 4) {
        const __m128 x = _mm_load_ps(p + i);
        // Finite values add 0, while one NaN or infinity turns its lane of the sum into NaN for
        // good, so a single test after the loop is enough.
        sum = _mm_add_ps(sum, _mm_sub_ps(x, x));
    }
    return _mm_movemask_ps(_mm_cmpunord_ps(sum, sum)) != 0;
}

// Picks one setting by number: 0 for the sub-step count, 1 for the nonlinearity, anything else for
// the resonance mode. Without a matching atom the defaults are one sub-step, the soft limiter and
// resonance mode 0.
std::int32_t settingOf(const engine::PortLayout* layout, int which)
{
    auto* atom = layout != nullptr ? dynamic_cast<const SvfFilterAtomBase*>(layout->atom) : nullptr;
    if (atom == nullptr) {
        return which == 0 ? 1 : which == 1 ? SvfFilterAtomProcessor::kSoftLimit : 0;
    }
    if (which == 0) {
        return atom->getInternalOversampling();
    }
    return which == 1 ? modrix::gen::enumNumber(atom->getNonlinearity())
                      : modrix::gen::enumNumber(atom->getResonanceMode());
}

// 0 stands for a missing layout or one without outports. The constructor then creates the output
// with one channel and a capacity of 0.
uint outputChannels(const engine::PortLayout* layout) noexcept
{
    return layout != nullptr && !layout->outportTypes.empty()
               ? engine::port_type::audioChannels(layout->outportTypes[0])
               : 0;
}

} // namespace

// ---- construction and settings ---------------------------------------------

SvfFilterAtomProcessor::SvfFilterAtomProcessor(const engine::PortLayout* layout,
                                               const engine::ProcessorCreationArgument*)
    : _nonlinearity(settingOf(layout, 1))
    , _resonanceMode(settingOf(layout, 2))
    , _internalOversampling(settingOf(layout, 0))
    , output(outputChannels(layout) != 0 ? engine::defaultOutportCapacity(layout->oversampling) : 0,
             outputChannels(layout) != 0 ? outputChannels(layout) : 1)
{
    auto* atom = layout != nullptr ? dynamic_cast<const SvfFilterAtomBase*>(layout->atom) : nullptr;
    // The atom states the clip level in decibels, but the field holds a linear gain. Its
    // reciprocal is what the kernels use, so the two fields must be updated together.
    _clipGain = atom != nullptr ? core::reactions::decibelsToGain(atom->getClipLevel()) : 1.0f;
    _clipGainReciprocal = 1.0f / _clipGain;
    setPorts({&input, &typeInput, &cutoffInput, &gainInput, &resonanceInput, &enabledInput}, {&output});
}

void SvfFilterAtomProcessor::processMessage(uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (id) {
    case kInternalOversamplingMessage:
        _internalOversampling = arguments->getInt(0);
        // The sub-step count and the limiter are template arguments of the chosen process
        // function, so a change takes effect only through a new choice.
        updateProcessFunc();
        break;
    case kNonlinearityMessage:
        _nonlinearity = arguments->getInt(0);
        updateProcessFunc();
        break;
    case kClipGainMessage:
        // This value is stored as a linear gain, without the decibel conversion of the
        // constructor. The kernels read its reciprocal from the field on each call, as they do the
        // resonance mode, so no new process function is needed.
        _clipGain = arguments->getFloat(0);
        _clipGainReciprocal = 1.0f / _clipGain;
        break;
    case kResonanceModeMessage:
        _resonanceMode = arguments->getInt(0);
        break;
    default:
        break;
    }
}

void SvfFilterAtomProcessor::activate()
{
    Processor::activate();
    // Starts from the default state, so nothing from an earlier run rings into the first block.
    _filterState = FilterState{};
}

engine::ProcessableAndProcessFunc SvfFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    const AudioBuffer* out = output.getBuffer();
    if (out == nullptr) {
        return {};
    }
    using Func = void (SvfFilterAtomProcessor::*)(const engine::Context*);
    // Indexed by channel layout, sub-steps minus one, and limiter. Stereo with three sub-steps and
    // the soft limiter takes kTable[1][2][1], which is processBlock<2, 3, true>.
    static constexpr Func kTable[3][4][2] = {
        {{&SvfFilterAtomProcessor::processBlock<1, 1, false>, &SvfFilterAtomProcessor::processBlock<1, 1, true>},
         {&SvfFilterAtomProcessor::processBlock<1, 2, false>, &SvfFilterAtomProcessor::processBlock<1, 2, true>},
         {&SvfFilterAtomProcessor::processBlock<1, 3, false>, &SvfFilterAtomProcessor::processBlock<1, 3, true>},
         {&SvfFilterAtomProcessor::processBlock<1, 4, false>, &SvfFilterAtomProcessor::processBlock<1, 4, true>}},
        {{&SvfFilterAtomProcessor::processBlock<2, 1, false>, &SvfFilterAtomProcessor::processBlock<2, 1, true>},
         {&SvfFilterAtomProcessor::processBlock<2, 2, false>, &SvfFilterAtomProcessor::processBlock<2, 2, true>},
         {&SvfFilterAtomProcessor::processBlock<2, 3, false>, &SvfFilterAtomProcessor::processBlock<2, 3, true>},
         {&SvfFilterAtomProcessor::processBlock<2, 4, false>, &SvfFilterAtomProcessor::processBlock<2, 4, true>}},
        {{&SvfFilterAtomProcessor::processBlock<4, 1, false>, &SvfFilterAtomProcessor::processBlock<4, 1, true>},
         {&SvfFilterAtomProcessor::processBlock<4, 2, false>, &SvfFilterAtomProcessor::processBlock<4, 2, true>},
         {&SvfFilterAtomProcessor::processBlock<4, 3, false>, &SvfFilterAtomProcessor::processBlock<4, 3, true>},
         {&SvfFilterAtomProcessor::processBlock<4, 4, false>, &SvfFilterAtomProcessor::processBlock<4, 4, true>}},
    };
    // An empty result means there is nothing to run. The check also keeps the table index below
    // within its four entries, since the count can come straight from a message.
    if (_internalOversampling < 1 || _internalOversampling > 4) {
        return {};
    }
    // Eight channels use the first row too; filter then widens them to two groups of four.
    const int layoutIndex = out->channels == 4 ? 2 : out->channels == 2 ? 1 : 0;
    return engine::ProcessableAndProcessFunc::of(
        this, kTable[layoutIndex][_internalOversampling - 1][_nonlinearity == kSoftLimit ? 1 : 0]);
}

// ---- coefficient stages ------------------------------------------------------

const AudioBuffer* SvfFilterAtomProcessor::prepareCoefficients(int n, const AudioBuffer& cutoff,
                                                               const AudioBuffer& resonance, std::int32_t mode,
                                                               double samplePeriod, float inverseClipGain,
                                                               bool normalise, AudioBuffer& g, AudioBuffer& k,
                                                               AudioBuffer& G, AudioBuffer* s, uint frames) noexcept
{
    // Each of the n sub-steps covers 1/n of a sample, hence the angle π·cutoff·period/n. At 1000
    // Hz and 48 kHz with n = 2 this is about 0.0327. The clamp has to come before the tangent.
    g.multiplyTo(cutoff, float(samplePeriod * kStepAngle[n]), frames);
    g.min(kStepCeiling[n], frames);
    g.tan(0, frames);
    const AudioBuffer* damping = &resonance;
    // In mode 0 the resonance is a Q and the damping its reciprocal; the floor of 0.1 avoids a
    // division by zero and limits the damping to 10. In other modes the signal is the damping
    // itself and k stays unused, so callers must read the returned buffer and not k.
    if (mode == 0) {
        k.maxTo(resonance, 0.1f, frames);
        k.reciprocal(frames);
        damping = &k;
    }
    // These five steps build G = g / (1 + g·(g + damping)) in place. For g = 1 and damping 1 the
    // buffer goes through 2, 2, 3, 1/3 and 1/3.
    G.addTo(g, *damping, frames);
    G.multiply(g, frames);
    G.add(1.0f, frames);
    G.reciprocal(frames);
    G.multiply(g, frames);
    if (normalise && s != nullptr) {
        // The limiter strength is max(1 − damping, 0.1) · 0.1 · g / clip gain, so it grows as the
        // damping falls. Damping 0.5, clip gain 1 and g = 0.2 give 0.5 · 0.1 · 0.2 = 0.01; any
        // damping above 0.9 uses the floor.
        s->subtractTo(1.0f, *damping, frames);
        s->max(0.1f, frames);
        s->multiply(0.1f * inverseClipGain, frames);
        s->multiply(g, frames);
    }
    return damping;
}

void SvfFilterAtomProcessor::prepareCutoffCoefficients(int n, const AudioBuffer& cutoff, double samplePeriod,
                                                       AudioBuffer& g, AudioBuffer& G, uint frames) noexcept
{
    g.multiplyTo(cutoff, float(samplePeriod * kStepAngle[n]), frames);
    g.min(kStepCeiling[n], frames);
    g.tan(0, frames);
    // The same formula with the damping fixed at 1. The shelf kernels pass 1.0f to
    // frameCoefficients for this reason, and the two must agree. Resonance has no effect on the
    // shelves.
    G.addTo(g, 1.0f, frames);
    G.multiply(g, frames);
    G.add(1.0f, frames);
    G.reciprocal(frames);
    G.multiply(g, frames);
}

void SvfFilterAtomProcessor::prepareGainCoefficients(const AudioBuffer& cutoff, const AudioBuffer& resonance,
                                                     const AudioBuffer& gain, double samplePeriod,
                                                     float inverseClipGain, bool normalise, AudioBuffer& g,
                                                     AudioBuffer& k, AudioBuffer& G, AudioBuffer& q, AudioBuffer* s,
                                                     uint frames) noexcept
{
    // Uses the single-step entries because processBlock runs the bell with one sub-step whatever
    // the setting is.
    g.multiplyTo(cutoff, float(samplePeriod * kStepAngle[1]), frames);
    g.min(kStepCeiling[1], frames);
    g.tan(0, frames);
    // The resonance is read as a Q here in every resonance mode. The damping becomes 1 /
    // (Q·√gain), which makes a cut the mirror image of the boost by the same factor.
    k.maxTo(resonance, 0.1f, frames);
    k.powerOf<1>(2, frames);
    k.multiply(gain, frames);
    k.rsqrt(frames);
    G.addTo(g, k, frames);
    G.multiply(g, frames);
    G.add(1.0f, frames);
    G.reciprocal(frames);
    G.multiply(g, frames);
    // q = (gain − 1)·k scales the input of the bell. With Q = 1 and gain 4, k is 0.5 and q is 1.5;
    // at the centre frequency the band state is q·x / k = 3x, and adding the input gives 4x. It
    // needs the finished k, so it follows the rsqrt.
    q.addTo(gain, -1.0f, frames);
    q.multiply(k, frames);
    if (normalise && s != nullptr) {
        s->subtractTo(1.0f, k, frames);
        s->max(0.1f, frames);
        s->multiply(0.1f * inverseClipGain, frames);
        s->multiply(g, frames);
    }
}

// ---- the kernels -------------------------------------------------------------

// Types 0 to 7 filter each channel in a lane of one vector: four channels of
// a frame at a time, or W = 1 or 2 with the other lanes idle at input 0.
// The cascaded types keep both stages of a channel side by side, which the
// second stage's one-frame lag allows: stage 1 of up to two channels in the
// low lanes and stage 2 in the high ones, or one vector per stage for four.
template <int T, int C, int N, bool L>
void SvfFilterAtomProcessor::filter(const AudioBuffer& in, AudioBuffer& out, const engine::Context* context,
                                    uint frames) noexcept
{
    constexpr bool kCascade = T == kLowpass24 || T == kHighpass24 || T == kBandpass12;
    constexpr bool kShelf = T == kLoshelf || T == kHishelf;
    constexpr bool kBellType = T == kBell;
    const AudioBuffer* gainSignal = usable(gainInput, 0);
    // At unit gain a bell or shelf changes nothing, so the input is copied and the integrator
    // states stay as they were.
    if ((kShelf || kBellType) && isUnitGain(gainSignal)) {
        out.copyFrom(in, frames);
        return;
    }
    const AudioBuffer* cutoffSignal = usable(cutoffInput, 0);
    const AudioBuffer* resonanceSignal = usable(resonanceInput, 0);
    const double period = context->inverseSampleRate;
    const uint channels = out.channels;
    // The layout serves as the distance between frames. It is 0 for compressed input, so the same
    // frame is read again for each output frame, while the output is written in full.
    const uint inStride = in.layout;
    const float* x0 = in.samples();
    float* y0 = out.samples();
    out.layout = channels;

    // The channel groups of the layout: W lanes from channel `first`.
    constexpr int W = C == 4 ? 4 : C == 2 ? 2 : 1;
    // Eight channels arrive in the C = 1 instance and run as two groups of four, with state
    // starting at channels 0 and 4.
    const int groups = C == 1 ? (channels == 8 ? 2 : 1) : 1;
    const int groupWidth = C == 1 && channels == 8 ? 4 : W;

    ScratchBuffer gb, kb, Gb, sb, qb, cutoffCopy, resonanceCopy, gainCopy;
    // Passes keep the coefficients within the fixed scratch buffers. The integrator states are
    // written back after each pass, so a pass boundary does not disturb the signal.
    for (uint from = 0; from < frames; from += kPassFrames) {
        const uint n = std::min(kPassFrames, frames - from);
        const bool whole = from == 0 && n == frames;
        const AudioBuffer& fc = controlPass(cutoffSignal, cutoffCopy, from, n, whole);
        const AudioBuffer& res = controlPass(resonanceSignal, resonanceCopy, from, n, whole);
        const AudioBuffer& A = controlPass(gainSignal, gainCopy, from, n, whole);
        AudioBuffer& g = *gb.get();
        AudioBuffer& G = *Gb.get();
        AudioBuffer& s = *sb.get();
        AudioBuffer& q = *qb.get();
        const AudioBuffer* damping = kb.get();
        // Back to the compressed layout for each pass, since the previous one may have left
        // per-frame layouts in these buffers and Coefficient picks its stride from them.
        g.layout = G.layout = s.layout = q.layout = kb.get()->layout = 0;
        if constexpr (kBellType) {
            prepareGainCoefficients(fc, res, A, period, _clipGainReciprocal, L, g, *kb.get(), G, q, &s, n);
        } else if constexpr (kShelf) {
            prepareCutoffCoefficients(N, fc, period, g, G, n);
        } else {
            // The cascaded types request the limiter strength regardless of L because their loops
            // run limit in every frame.
            damping = prepareCoefficients(N, fc, res, _resonanceMode, period, _clipGainReciprocal, L || kCascade,
                                          g, *kb.get(), G, &s, n);
        }
        const Coefficient gv(&g), Gv(&G), kv(damping), sv(&s), qv(&q), Av(&A);

        for (int group = 0; group < groups; ++group) {
            const int first = group * 4;
            const float* x = x0 + std::size_t(from) * inStride + first;
            float* y = y0 + std::size_t(from) * channels + first;
            // Runs one group for one pass. The width comes in as a type, so it is a compile-time
            // constant for the lane templates although the group width is chosen at run time.
            // State lives in local vectors during the loop and is stored once at the end.
            auto run = [&](auto width) {
                constexpr int V = decltype(width)::value;
                if constexpr (kCascade) {
                    if constexpr (V == 4) {
                        Lanes a = loadState<4>(_filterState, first);
                        Lanes b = loadState<4>(_filterState, 8 + first);
                        for (uint i = 0; i < n; ++i) {
                            const float k = kv[i];
                            const float d = dampingRoot(k);
                            const Frame f = frameCoefficients(gv[i], Gv[i], d);
                            const __m128 dv = _mm_set1_ps(d), sl = _mm_set1_ps(sv[i]);
                            const __m128 va = loadLanes<4>(x + std::size_t(i) * inStride);
                            // The output of stage 1 from the previous frame. It has to be read
                            // before a.h is overwritten below, and it makes the two stages
                            // independent within a frame.
                            const __m128 vb = a.h;
                            // The sum of this input and the previous one must be formed before the
                            // history is replaced. All sub-steps of the frame use the same sum. A
                            // steady input of 1 gives 2, and S2 settles at 1, where u − 2·S2 is 0;
                            // the lowpass thus passes a constant unchanged.
                            __m128 ua = _mm_add_ps(va, a.u1), ub = _mm_add_ps(vb, b.u1);
                            a.u1 = va;
                            b.u1 = vb;
                            subStep(f, ua, a.s1, a.s2);
                            subStep(f, ub, b.s1, b.s2);
                            // Limiting once per frame, between the first sub-step and the rest,
                            // keeps the number of gain applications independent of N.
                            limit(sl, a.s1, a.s2, a.d);
                            limit(sl, b.s1, b.s2, b.d);
                            for (int step = 1; step < N; ++step) {
                                subStep(f, ua, a.s1, a.s2);
                                subStep(f, ub, b.s1, b.s2);
                            }
                            a.h = cascadeTap<T>(va, a.s1, a.s2, dv);
                            b.h = cascadeTap<T>(vb, b.s1, b.s2, dv);
                            storeLanes<4>(y + std::size_t(i) * channels, b.h);
                        }
                        storeState<4>(_filterState, first, a);
                        storeState<4>(_filterState, 8 + first, b);
                    } else {
                        Lanes p = loadPacked<V>(_filterState, first);
                        for (uint i = 0; i < n; ++i) {
                            const float k = kv[i];
                            const float d = dampingRoot(k);
                            const Frame f = frameCoefficients(gv[i], Gv[i], d);
                            const __m128 dv = _mm_set1_ps(d);
                            // Lanes 0 and 1 take the new input and lanes 2 and 3 take last frame's
                            // stage 1 output from the low half of p.h, so one subStep advances
                            // both stages.
                            const __m128 v = _mm_movelh_ps(loadLanes<V>(x + std::size_t(i) * inStride), p.h);
                            const __m128 u = _mm_add_ps(v, p.u1);
                            p.u1 = v;
                            subStep(f, u, p.s1, p.s2);
                            limit(_mm_set1_ps(sv[i]), p.s1, p.s2, p.d);
                            for (int step = 1; step < N; ++step) {
                                subStep(f, u, p.s1, p.s2);
                            }
                            p.h = cascadeTap<T>(v, p.s1, p.s2, dv);
                            // Only stage 2 is the audible result; its lanes are moved down for the
                            // store.
                            storeLanes<V>(y + std::size_t(i) * channels, _mm_movehl_ps(p.h, p.h));
                        }
                        storePacked<V>(_filterState, first, p);
                    }
                } else {
                    Lanes l = loadState<V>(_filterState, first);
                    for (uint i = 0; i < n; ++i) {
                        const float g1 = gv[i];
                        const __m128 xv = loadLanes<V>(x + std::size_t(i) * inStride);
                        __m128 out1;
                        if constexpr (kBellType) {
                            const float k = kv[i];
                            const Frame f = frameCoefficients(g1, Gv[i], k);
                            // The input is scaled before the integrators, so the history holds
                            // scaled samples and the output below only has to add the band state.
                            const __m128 v = _mm_mul_ps(_mm_set1_ps(qv[i]), xv);
                            const __m128 u = _mm_add_ps(v, l.u1);
                            l.u1 = v;
                            subStep(f, u, l.s1, l.s2);
                            if constexpr (L) {
                                limit(_mm_set1_ps(sv[i]), l.s1, l.s2, l.d);
                            }
                            out1 = _mm_add_ps(xv, l.s1);
                        } else if constexpr (kShelf) {
                            const Frame f = frameCoefficients(g1, Gv[i], 1.0f);
                            const __m128 u = _mm_add_ps(xv, l.u1);
                            l.u1 = xv;
                            for (int step = 0; step < N; ++step) {
                                subStep(f, u, l.s1, l.s2);
                            }
                            // The shelf adds (gain − 1) times a filtered part to the input. For
                            // the low shelf this is s1 + s2: at a constant input s1 is 0 and s2
                            // equals the input, so gain 2 turns 1 into 2, while far above the
                            // cutoff both fade and the input passes unchanged.
                            const __m128 gain1 = _mm_set1_ps(Av[i] - 1.0f);
                            if constexpr (T == kLoshelf) {
                                out1 = multiplyAdd(gain1, _mm_add_ps(l.s1, l.s2), xv);
                            } else {
                                // Highpass plus band at damping 1, which is xv − s2 in exact
                                // arithmetic. It is 0 for a constant input and approaches the
                                // input far above the cutoff, where the output becomes gain ·
                                // input. Regrouping the terms can alter the last bits of the
                                // result.
                                const __m128 high = _mm_add_ps(_mm_add_ps(xv, l.s1),
                                                               _mm_sub_ps(_mm_sub_ps(_mm_setzero_ps(), l.s1), l.s2));
                                out1 = multiplyAdd(gain1, high, xv);
                            }
                        } else {
                            const float k = kv[i];
                            const Frame f = frameCoefficients(g1, Gv[i], k);
                            const __m128 u = _mm_add_ps(xv, l.u1);
                            l.u1 = xv;
                            subStep(f, u, l.s1, l.s2);
                            if constexpr (L) {
                                limit(_mm_set1_ps(sv[i]), l.s1, l.s2, l.d);
                            }
                            for (int step = 1; step < N; ++step) {
                                subStep(f, u, l.s1, l.s2);
                            }
                            if constexpr (T == kLowpass12) {
                                out1 = l.s2;
                            } else if constexpr (T == kHighpass12) {
                                out1 = _mm_sub_ps(negativeMultiplyAdd(_mm_set1_ps(k), l.s1, xv), l.s2);
                            } else if constexpr (T == kBandpass) {
                                // At the cutoff frequency the band state is the input divided by
                                // the damping, so a Q of 4 in mode 0 peaks at four times the
                                // input.
                                out1 = l.s1;
                            } else if constexpr (T == kNotch) {
                                out1 = negativeMultiplyAdd(_mm_set1_ps(k), l.s1, xv);
                            } else {
                                // Subtracts the damped band twice where the notch subtracts it
                                // once. At the cutoff k·s1 equals the input, so the notch gives 0
                                // and the allpass gives the inverted input.
                                out1 = negativeMultiplyAdd(_mm_set1_ps(k * 2.0f), l.s1, xv);
                            }
                        }
                        storeLanes<V>(y + std::size_t(i) * channels, out1);
                    }
                    // Idle lanes are not stored: they never reach an output.
                    storeState<V>(_filterState, first, l);
                }
            };
            if (groupWidth == 4) {
                run(std::integral_constant<int, 4>{});
            } else if constexpr (W == 2) {
                run(std::integral_constant<int, 2>{});
            } else {
                run(std::integral_constant<int, 1>{});
            }
        }
    }
}

// Each generated member only fixes the type argument of filter, so behaviour shared by the types
// belongs in filter and its branches.
#define QUONTA_SVF_MODE_LOOP(name, type)                                                                      \
    template <int C, int N, bool L>                                                                            \
    void SvfFilterAtomProcessor::name(const AudioBuffer& in, AudioBuffer& out, const engine::Context* context,   \
                                      uint frames) noexcept                                                    \
    {                                                                                                          \
        filter<type, C, N, L>(in, out, context, frames);                                                       \
    }
QUONTA_SVF_MODE_LOOP(processLowpass12, kLowpass12)
QUONTA_SVF_MODE_LOOP(processHighpass12, kHighpass12)
QUONTA_SVF_MODE_LOOP(processBandpass, kBandpass)
QUONTA_SVF_MODE_LOOP(processBell, kBell)
QUONTA_SVF_MODE_LOOP(processNotch, kNotch)
QUONTA_SVF_MODE_LOOP(processLoshelf, kLoshelf)
QUONTA_SVF_MODE_LOOP(processHishelf, kHishelf)
QUONTA_SVF_MODE_LOOP(processAllpass, kAllpass)
QUONTA_SVF_MODE_LOOP(processLowpass24, kLowpass24)
QUONTA_SVF_MODE_LOOP(processHighpass24, kHighpass24)
QUONTA_SVF_MODE_LOOP(processBandpass12, kBandpass12)
#undef QUONTA_SVF_MODE_LOOP

template <int C, int N, bool L>
void SvfFilterAtomProcessor::processBlock(const engine::Context* context)
{
    AudioBuffer* out = output.getBuffer();
    // Limits the block to what the output can hold. The buffer itself cannot be null here at
    // selection time, as chooseProcessFunc returns nothing without one.
    const uint frames = std::min(context->chunkLength, out->capacity);
    if (frames == 0) {
        return;
    }
    // The channel count must match the output exactly, because the kernels read input lanes by
    // output channel. Otherwise the filter runs on silence, which lets the states decay.
    const AudioBuffer* in = usable(input, out->channels);
    if (in == nullptr) {
        in = zeroBuffer(out->channels);
    }
    // A disabled filter and a type port without events both end up as bypass.
    const std::int32_t type = enabled(enabledInput) ? lastInteger(typeInput, kBypass) : kBypass;
    // The cascaded types take at least two sub-steps and always limit; the
    // bell takes one at every N; the shelves never limit.
    constexpr int kCascadeSteps = N < 2 ? 2 : N;
    switch (type) {
    case kLowpass12:
        processLowpass12<C, N, L>(*in, *out, context, frames);
        break;
    case kHighpass12:
        processHighpass12<C, N, L>(*in, *out, context, frames);
        break;
    case kBandpass:
        processBandpass<C, N, L>(*in, *out, context, frames);
        break;
    case kBell:
        processBell<C, 1, L>(*in, *out, context, frames);
        break;
    case kNotch:
        processNotch<C, N, L>(*in, *out, context, frames);
        break;
    case kLoshelf:
        processLoshelf<C, N, false>(*in, *out, context, frames);
        break;
    case kHishelf:
        processHishelf<C, N, false>(*in, *out, context, frames);
        break;
    case kAllpass:
        processAllpass<C, N, L>(*in, *out, context, frames);
        break;
    case kLowpass24:
        processLowpass24<C, kCascadeSteps, true>(*in, *out, context, frames);
        break;
    case kHighpass24:
        processHighpass24<C, kCascadeSteps, true>(*in, *out, context, frames);
        break;
    case kBandpass12:
        processBandpass12<C, kCascadeSteps, true>(*in, *out, context, frames);
        break;
    default:
        // "bypass", a disabled filter, and the types this filter has no
        // kernel for: the input as it is, the state kept.
        out->copyFrom(*in, frames);
        return;
    }
    // Feedback keeps a NaN or infinity in the integrators, so one scan after the block is enough
    // to find it. The block is then replaced by the dry input and the next one starts from the
    // default state; without the reset all later output would stay broken.
    if (hasNonFinite(_filterState)) {
        _filterState = FilterState{};
        out->copyFrom(*in, frames);
    }
}

} // namespace tmo::common_atoms
