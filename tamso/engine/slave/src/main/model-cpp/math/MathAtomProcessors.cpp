/*
 * Computes signal atoms block by block: four one-input functions, a range limiter and the value
 * domain converter. The constructors find out from the port layout whether the shapes fit, and
 * chooseProcessFunc() hands back an empty function when they do not, so process() can rely on an
 * output buffer being there. Each process() first gets its frame count from framesOf(), which also
 * resets the output to constant, and then fetches its sources through inputFor().
 */
#include "tmo/math/MathAtomProcessors.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/core/ValueDomain.h"
#include "tmo/math/AtomPortShapes.h"

namespace tmo::common_atoms {

namespace {

// The block's frames that `out` holds. The output is marked constant first:
// the kernels keep a constant source's result constant only in a constant
// destination, and every routine here writes its whole output.
engine::uint framesOf(const engine::Context* context, engine::AudioBuffer& out) noexcept
{
    out.layout = 0;
    // The context may ask for a longer chunk than the buffer holds; the surplus is not computed.
    return std::min(context->chunkLength, out.frameCapacity());
}

// What `port` brings for `out`: its buffer, or silence when it is
// unconnected or of another shape.
const engine::AudioBuffer& inputFor(const engine::AudioInport& port, const engine::AudioBuffer& out,
                                    engine::uint frames, bool monoAllowed = false)
{
    // monoAllowed is set for the limiter's two limits, which may be one channel wide against a
    // wider output. The silence used instead has the output's own width, and an unconnected limit
    // therefore counts as 0.
    const engine::AudioBuffer* in = port.isConnected() ? port.getBuffer() : nullptr;
    if (!readableFor(in, out, frames, monoAllowed)) {
        in = engine::AudioOutport::getZeroOutport(out.channelCount())->getBuffer();
    }
    return *in;
}

} // namespace

// ---- MathFunctionProcessor ----

template <MathFunction F>
MathFunctionProcessor<F>::MathFunctionProcessor(const engine::PortLayout* layout,
                                                const engine::ProcessorCreationArgument*)
    : output(ownOutputFrames(layout), ownOutputChannels(layout))
    , shapesMatch(output.getBuffer() != nullptr && layoutInputFits(layout, 0))
{
    this->setPorts({&input}, {&output});
}

template <MathFunction F>
engine::ProcessableAndProcessFunc MathFunctionProcessor<F>::chooseProcessFunc(engine::ProcessableOptions*)
{
    return shapesMatch ? engine::ProcessableAndProcessFunc::of(this, &MathFunctionProcessor::process)
                       : engine::ProcessableAndProcessFunc{};
}

template <MathFunction F>
void MathFunctionProcessor<F>::process(const engine::Context* context)
{
    engine::AudioBuffer& out = *output.getBuffer();
    const engine::uint frames = framesOf(context, out);
    const engine::AudioBuffer& in = inputFor(input, out, frames);
    // F is a template constant, so each instance keeps a single branch; the last one is left for
    // reciprocal.
    if constexpr (F == MathFunction::exponential) {
        out.expTo(in, 0, frames);
    } else if constexpr (F == MathFunction::logarithm) {
        out.logTo(in, 0, frames);
    } else if constexpr (F == MathFunction::sine) {
        out.sinTo(in, 0, frames);
    } else {
        out.reciprocalTo(in, frames);
    }
}

// The member bodies are defined in this source, so code elsewhere can link only against the
// functions instantiated here.
template class MathFunctionProcessor<MathFunction::exponential>;
template class MathFunctionProcessor<MathFunction::logarithm>;
template class MathFunctionProcessor<MathFunction::sine>;
template class MathFunctionProcessor<MathFunction::reciprocal>;

// ---- LimitRangeProcessor ----

LimitRangeProcessor::LimitRangeProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : output(ownOutputFrames(layout), ownOutputChannels(layout))
    , shapesMatch(output.getBuffer() != nullptr && layoutInputFits(layout, 0) && layoutInputFits(layout, 1, true) &&
                  layoutInputFits(layout, 2, true))
{
    setPorts({&input, &lowerLimit, &upperLimit}, {&output});
}

engine::ProcessableAndProcessFunc LimitRangeProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return shapesMatch ? engine::ProcessableAndProcessFunc::of(this, &LimitRangeProcessor::process)
                       : engine::ProcessableAndProcessFunc{};
}

void LimitRangeProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer& out = *output.getBuffer();
    const engine::uint frames = framesOf(context, out);
    // The lower limit goes first, so the upper one wins when they cross: 0.5 with a lower limit of
    // 0.8 and an upper one of 0.2 becomes 0.8 and then 0.2.
    out.maxTo(inputFor(input, out, frames), inputFor(lowerLimit, out, frames, true), frames);
    const engine::AudioBuffer& upper = inputFor(upperLimit, out, frames, true);
    if (upper.channelCount() == out.channelCount() || (upper.isCompressed() && out.isCompressed())) {
        out.min(upper, frames);
        return;
    }
    // A mono limit for a wider output: the in-place kernels pair equal
    // channel counts only, so each frame's limit goes to its channels here.
    const std::uint32_t channels = out.channelCount();
    float* samples = out.samples();
    // A constant result has only its first frame filled in, but the limit may differ from frame to
    // frame. That frame is therefore copied over the whole block, starting at frame 1 as frame 0
    // is already there, and the layout is changed to match.
    if (out.isCompressed()) {
        for (engine::uint i = 1; i < frames; ++i) {
            std::copy_n(samples, channels, samples + std::size_t(i) * channels);
        }
        out.layout = channels;
    }
    const float* limits = upper.samples();
    // This is 0 for a constant limit, so that every frame then reads limits[0].
    const std::size_t stride = upper.frameStride();
    for (engine::uint i = 0; i < frames; ++i) {
        // With 2 channels, the limit of frame 3 applies to samples 6 and 7.
        const float limit = limits[stride * i];
        for (std::uint32_t c = 0; c < channels; ++c) {
            float& v = samples[std::size_t(i) * channels + c];
            v = std::min(v, limit);
        }
    }
}

// ---- DomainConverterAtomProcessor ----

engine::ProcessableAndProcessFunc DomainConverterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return shapesMatch ? engine::ProcessableAndProcessFunc::of(this, &DomainConverterAtomProcessor::process)
                       : engine::ProcessableAndProcessFunc{};
}

// The constructor takes both domain numbers from the atom; a message then replaces one of them,
// and process() reads the pair afresh in each block.
void DomainConverterAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    if (id == SOURCE_DOMAIN_MESSAGE) {
        sourceDomain = arguments->getInt(0);
    } else if (id == DESTINATION_DOMAIN_MESSAGE) {
        destinationDomain = arguments->getInt(0);
    }
}

void DomainConverterAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer& out = *output.getBuffer();
    const engine::uint frames = framesOf(context, out);
    // A domain outside the enumeration converts nothing in its step.
    core::convertValueDomain(uint32_t(sourceDomain), uint32_t(destinationDomain), out, inputFor(input, out, frames),
                             frames, float(context->sampleRate));
}

} // namespace tmo::common_atoms
