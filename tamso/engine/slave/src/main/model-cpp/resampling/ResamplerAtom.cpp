// The resampler atom, its node and its six processors.

#include "tmo/resampling/ResamplerAtom.h"

#include <algorithm>
#include <cmath>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/OversamplingQuality.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/SignalPort.h"

namespace tmo::common_atoms {

namespace {

// Passed to abortWithMessage together with a line number, so that an abort names its place.
constexpr const char* SOURCE_PATH = "tamso/engine/slave/src/main/model-cpp/resampling/ResamplerAtom";
constexpr std::int32_t DEFAULT_QUALITY = 7; // "LowLatencyFIRDefault"
// Indexed by the quality number minus one, for qualities 1 to 5: quality 1 takes 250, quality 3
// takes 20 and quality 5 takes 5.
constexpr int HIGH_QUALITY_PARAMETERS[] = {250, 40, 20, 10, 5};
// Used when a low-latency or trivial quality is asked for but the ratio of the rates is not 2, 4
// or 8; the same value as quality 3 has.
constexpr int HIGH_QUALITY_DEFAULT = 20;

// Looks the model's value up by its number among the engine's shared objects. Null, or a number
// the engine has no object for, falls back to the one-times object.
const engine::Oversampling* engineOversampling(const core::Oversampling* value)
{
    const engine::Oversampling* shared =
        value != nullptr ? engine::getOversampling(std::uint32_t(value->getNumber())) : nullptr;
    return shared != nullptr ? shared : engine::getOversamplingOneX();
}

// A port that is null or not a SignalPort carries no oversampling of its own and counts as running
// at the engine's rate.
const engine::Oversampling* portOversampling(core::Port* port)
{
    auto* signal = dynamic_cast<core::SignalPort*>(port);
    return signal != nullptr ? engineOversampling(signal->getOversampling()) : engine::getOversamplingOneX();
}

// The engine's rate in whole hertz and its internal block.
struct EngineRate {
    std::uint32_t rate;
    std::uint32_t block;
};

// Without a running engine, a context or a positive sample rate this answers 48000 Hz and blocks
// of 256, so a plan can be made before the engine is up and plan() never divides by zero. The rate
// is rounded because the plan compares and divides whole numbers: 44099.9998 becomes 44100.
EngineRate engineRate()
{
    engine::Engine* running = engine::Engine::instance;
    const double rate =
        running != nullptr && running->_context != nullptr ? std::nearbyint(running->_context->sampleRate) : 0.0;
    if (rate <= 0.0) {
        return {48000u, 256u};
    }
    return {std::uint32_t(rate), std::uint32_t(running->_internalBlockSize)};
}

// True for the ratios 2, 4 and 8 only: 192000 over 48000 sets factor to 4 and returns true, while
// 144000 over 48000 sets it to 3 and returns false. When the division leaves a remainder, factor
// keeps its old value. Read factor only after a true result.
bool isWholeFactor(std::uint32_t high, std::uint32_t low, int& factor)
{
    if (low == 0 || high % low != 0) {
        return false;
    }
    const std::uint32_t ratio = high / low;
    factor = int(ratio);
    return ratio == 2 || ratio == 4 || ratio == 8;
}

// The layout of a processor with its outport at the destination's rate.
engine::PortLayout atDestination(const engine::PortLayout* layout, const ResamplingPlan& plan)
{
    engine::PortLayout copy = *layout;
    copy.oversampling = plan.destination;
    return copy;
}

// Lets a constructor pass a temporary layout to its base by pointer. The temporary lives until the
// base constructor returns, so the pointer must not be used after that.
const engine::PortLayout* address(const engine::PortLayout& layout)
{
    return &layout;
}

// The atom being built for; these processors are made by the resampler
// atom's creators only.
ResamplerAtom& atomOf(const engine::PortLayout* layout)
{
    // A null layout also ends in the abort below. The constructors call this before atDestination
    // dereferences the layout, so that check comes first.
    auto* atom = dynamic_cast<ResamplerAtom*>(layout != nullptr ? layout->atom : nullptr);
    if (atom == nullptr) {
        base::core::abortWithMessage(base::core::String("Unreachable"), SOURCE_PATH, __LINE__);
    }
    return *atom;
}

// The plan of the atom being built for, checked against the processor's own
// family: the creator and the constructor read the same attributes, so a
// mismatch is the program's own fault.
ResamplingPlan planFor(const engine::PortLayout* layout, ResamplingPlan::Kind expected, int line)
{
    // The caller hands in its own line number, so the abort points at the constructor that met the
    // mismatch and not at this helper.
    const ResamplingPlan plan = atomOf(layout).plan();
    if (plan.kind != expected) {
        base::core::abortWithMessage(base::core::String("Unreachable"), SOURCE_PATH, line);
    }
    return plan;
}

void reportLatency(const engine::PortLayout* layout, std::size_t latency)
{
    // Clamped to the largest int32_t first, since a bigger size_t could turn negative in the cast.
    atomOf(layout).setLatencyFromEngine(std::int32_t(std::min<std::size_t>(latency, 0x7fffffff)));
}

// A processor has work only with a connected inport and an outport buffer that has channels; the
// null check must stay before the look at the channels.
bool runnable(const engine::AudioInport& inport, const engine::AudioOutport& outport)
{
    return inport.isConnected() && outport.getBuffer() != nullptr && outport.getBuffer()->channels != 0;
}

} // namespace

// ---- the model side -------------------------------------------------------------------

const engine::Oversampling* ResamplerAtom::inportOversampling() const
{
    return getInPortsCount() > 0 ? portOversampling(getInPortsAt(0)) : engine::getOversamplingOneX();
}

const engine::Oversampling* ResamplerAtom::outportOversampling() const
{
    return getOutPortsCount() > 0 ? portOversampling(getOutPortsAt(0)) : engine::getOversamplingOneX();
}

// Works out afresh, from the ports, the engine's rate and the quality, which family of resampler
// is needed and with what numbers. getProcessorCreator() and the processor constructors each call
// it and must come to the same kind. Example: engine at 48000 with blocks of 256, source at 96000,
// destination at 48000, quality 7: maxInputFrames is 512, the kind is firDown, the factor 2 and
// the kernel 1.
ResamplingPlan ResamplerAtom::plan() const
{
    const EngineRate engine = engineRate();
    ResamplingPlan plan;
    plan.destination = outportOversampling();
    plan.sourceRate = engine::getOversampledSampleRate(engine.rate, inportOversampling());
    plan.destinationRate = engine::getOversampledSampleRate(engine.rate, plan.destination);
    // The longest block the inport can deliver, the engine's block scaled by the source's rate:
    // 256 x 96000 / 48000 = 512 frames.
    plan.maxInputFrames =
        std::uint32_t(std::floor(double(engine.block) * double(plan.sourceRate) / double(engine.rate)));
    // The outport decides the type, then the inport. With no port at all the value lies above 7,
    // so the test below fails without asking audioChannels about a type outside its range.
    const std::uint32_t portType = getOutPortsCount() > 0   ? std::uint32_t(getOutPortsAt(0)->getEnginePortType())
                                   : getInPortsCount() > 0 ? std::uint32_t(getInPortsAt(0)->getEnginePortType())
                                                           : 0xffffffffu;
    const bool audio = portType <= 7 && engine::port_type::audioChannels(engine::PortType(portType)) != 0;
    // Leaving here keeps the plan's initial kind. The quality is not looked at yet, so an unknown
    // quality number aborts only when there is something to convert.
    if (!audio || plan.sourceRate == plan.destinationRate || plan.maxInputFrames == 0) {
        return plan; // nothing to convert (no audio channels: no resampler to ask)
    }
    // No quality object means quality 7, which selects kernel 1 of the FIR family when the ratio
    // is whole.
    OversamplingQuality* quality = getOversamplingQuality();
    const std::int32_t q = quality != nullptr ? quality->getNumber() : DEFAULT_QUALITY;
    const bool down = plan.destinationRate < plan.sourceRate;
    // Ordering the two rates lets one ratio test serve both directions; down remembers which way
    // the conversion goes.
    const std::uint32_t high = down ? plan.sourceRate : plan.destinationRate;
    const std::uint32_t low = down ? plan.destinationRate : plan.sourceRate;
    const bool whole = isWholeFactor(high, low, plan.factor);
    // Qualities 1 to 5 go to the high-quality resampler even when the ratio is whole, because it
    // takes both rates instead of a factor. The order of these branches matters: the catch-all for
    // 0 to 9 must come after the whole-factor cases.
    if (q >= 1 && q <= 5) {
        plan.kind = ResamplingPlan::highQuality;
        plan.parameter = HIGH_QUALITY_PARAMETERS[q - 1];
    } else if (whole && q == 0) {
        plan.kind = down ? ResamplingPlan::trivialDown : ResamplingPlan::trivialUp;
    } else if (whole && q >= 6 && q <= 9) {
        plan.kind = down ? ResamplingPlan::firDown : ResamplingPlan::firUp;
        // Qualities 6 to 9 become kernels 0 to 3.
        plan.kernel = std::uint32_t(q - 6);
    } else if (q >= 0 && q <= 9) {
        // A ratio the whole-factor families cannot take.
        plan.kind = ResamplingPlan::highQuality;
        plan.parameter = HIGH_QUALITY_DEFAULT;
    } else {
        base::core::abortWithMessage(base::core::String("Unreachable"), SOURCE_PATH, __LINE__);
    }
    return plan;
}

core::EngineObjectNode* ResamplerAtom::instantiateNode()
{
    return new ResamplerAtomNode(this);
}

// Each kind has its own processor class, whose constructor aborts if the plan it reads is of
// another kind. A new kind therefore needs a case here and a matching constructor.
engine::ProcessorCreatorSingletonBase* ResamplerAtom::getProcessorCreator()
{
    switch (plan().kind) {
    case ResamplingPlan::trivialDown:
        return engine::ProcessorCreatorSingleton<TrivialDownsamplingAtomProcessor>::getInstance();
    case ResamplingPlan::trivialUp:
        return engine::ProcessorCreatorSingleton<TrivialUpsamplingAtomProcessor>::getInstance();
    case ResamplingPlan::firDown:
        return engine::ProcessorCreatorSingleton<LowLatencyFIRDownsamplingAtomProcessor>::getInstance();
    case ResamplingPlan::firUp:
        return engine::ProcessorCreatorSingleton<LowLatencyFIRUpsamplingAtomProcessor>::getInstance();
    case ResamplingPlan::highQuality:
        return engine::ProcessorCreatorSingleton<HighQualityResamplingAtomProcessor>::getInstance();
    // No conversion needed: the switch is left for the creator below.
    case ResamplingPlan::none:
        break;
    }
    return engine::ProcessorCreatorSingleton<NoResamplingAtomProcessor>::getInstance();
}

void ResamplerAtom::setOversamplingQuality(OversamplingQuality* value)
{
    // Stored before the node is told, because plan() reads the quality back through the getter.
    // Without a node there is nobody to tell.
    ResamplerAtomBase::setOversamplingQuality(value);
    if (getNode() != nullptr) {
        sendPortConfigurationToNode();
    }
}

void ResamplerAtom::setDestinationOversampling(core::Oversampling* value)
{
    // Kept in its own field as well, so that the getter and a publish show
    // what was set.
    ResamplerAtomBase::setDestinationOversampling(value);
    setOversampling(value);
    if (getNode() != nullptr) {
        sendPortConfigurationToNode();
    }
}

// ---- the node --------------------------------------------------------------------------

ResamplerAtomNode::ResamplerAtomNode(ResamplerAtom* atom)
    : AtomNode(atom), inportRate(atom->inportOversampling()), outportRate(atom->outportOversampling())
{
}

// The base class decides whether the node runs at all; an empty answer is passed on. Otherwise its
// function is replaced by processAtInportRate, so that the processors get the context of the
// inport's rate.
engine::ProcessableAndProcessFunc ResamplerAtomNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    if (AtomNode::chooseProcessFunc(options).isEmpty()) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &ResamplerAtomNode::processAtInportRate);
}

void ResamplerAtomNode::processAtInportRate(const engine::Context* context)
{
    // Type 0 is the engine's own rate and uses the context as it came; type n uses entry n - 1, so
    // type 1 reads oversampledContexts[0]. inportRate was read from the atom when the node was
    // constructed.
    const engine::Context* atRate =
        inportRate == nullptr || inportRate->type == 0 ? context : context->oversampledContexts[inportRate->type - 1];
    if (atRate == nullptr) {
        return; // no context at that rate: nothing to run the block with
    }
    // A null mask runs every voice. With a mask, a voice beyond its end is skipped like one whose
    // byte is 0: three processors and a mask of {1, 0} run voice 0 only.
    const std::vector<uint8_t>* mask = runsAllVoices() ? nullptr : getVoiceMask();
    for (std::size_t voice = 0; voice < processors.size(); ++voice) {
        if (mask == nullptr || (voice < mask->size() && (*mask)[voice] != 0)) {
            processors[voice]->processFunc.call(atRate);
        }
    }
}

// ---- the processors --------------------------------------------------------------------

NoResamplingAtomProcessor::NoResamplingAtomProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : NoResamplingProcessor(layout, argument)
{
    // Reported even though it is zero, so that a latency set by an earlier processor does not stay
    // on the atom.
    reportLatency(layout, 0);
}

TrivialDownsamplingAtomProcessor::TrivialDownsamplingAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument* argument)
    : TrivialDownsamplingProcessor(address(atDestination(layout, atomOf(layout).plan())), argument)
{
    // The base was already built with the destination's oversampling; the body now checks the kind
    // before it hands the factor on. The same steps, in the same order, make up the other
    // converting processors.
    const ResamplingPlan plan = planFor(layout, ResamplingPlan::trivialDown, __LINE__);
    createResampler(plan.sourceRate, plan.factor, plan.maxInputFrames);
    reportLatency(layout, 0);
}

TrivialUpsamplingAtomProcessor::TrivialUpsamplingAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument* argument)
    : TrivialUpsamplingProcessor(address(atDestination(layout, atomOf(layout).plan())), argument)
{
    const ResamplingPlan plan = planFor(layout, ResamplingPlan::trivialUp, __LINE__);
    // The factor is valid here because plan() picks this kind only after isWholeFactor returned
    // true.
    createResampler(plan.sourceRate, plan.factor, plan.maxInputFrames);
    reportLatency(layout, 0);
}

LowLatencyFIRDownsamplingAtomProcessor::LowLatencyFIRDownsamplingAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : LowLatencyFIRDownsamplingProcessor(address(atDestination(layout, atomOf(layout).plan())), argument)
{
    const ResamplingPlan plan = planFor(layout, ResamplingPlan::firDown, __LINE__);
    createResampler(plan.sourceRate, plan.factor, plan.maxInputFrames, plan.kernel);
    // Asked of the resampler itself, so this must follow createResampler.
    reportLatency(layout, resampler->getLatency());
}

LowLatencyFIRUpsamplingAtomProcessor::LowLatencyFIRUpsamplingAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : LowLatencyFIRUpsamplingProcessor(address(atDestination(layout, atomOf(layout).plan())), argument)
{
    const ResamplingPlan plan = planFor(layout, ResamplingPlan::firUp, __LINE__);
    // The upsampler takes the source's rate, the lower of the two, and the factor to multiply it
    // by.
    createResampler(plan.sourceRate, plan.factor, plan.maxInputFrames, plan.kernel);
    reportLatency(layout, resampler->getLatency());
}

HighQualityResamplingAtomProcessor::HighQualityResamplingAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : HighQualityResamplingProcessor(address(atDestination(layout, atomOf(layout).plan())), argument)
{
    const ResamplingPlan plan = planFor(layout, ResamplingPlan::highQuality, __LINE__);
    // Takes both rates instead of a factor, so it can serve ratios such as 3 that the other
    // families cannot.
    createResampler(plan.sourceRate, plan.destinationRate, plan.maxInputFrames, plan.parameter);
    reportLatency(layout, resampler->getLatency());
}

// Defines chooseProcessFunc for one processor class: its base chooses the function if the ports
// are ready, otherwise the empty function is returned. The check runs only at the time of
// choosing, so a change of connection or buffer needs a new choice.
#define QUONTA_RESAMPLER_CHOICE(Processor, Base)                                                                  \
    engine::ProcessableAndProcessFunc Processor::chooseProcessFunc(engine::ProcessableOptions* options)           \
    {                                                                                                            \
        return runnable(inport, outport) ? Base::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{}; \
    }
// One line per processor class; a new class that declares chooseProcessFunc needs its own line
// here.
QUONTA_RESAMPLER_CHOICE(NoResamplingAtomProcessor, NoResamplingProcessor)
QUONTA_RESAMPLER_CHOICE(TrivialDownsamplingAtomProcessor, TrivialDownsamplingProcessor)
QUONTA_RESAMPLER_CHOICE(TrivialUpsamplingAtomProcessor, TrivialUpsamplingProcessor)
QUONTA_RESAMPLER_CHOICE(LowLatencyFIRDownsamplingAtomProcessor, LowLatencyFIRDownsamplingProcessor)
QUONTA_RESAMPLER_CHOICE(LowLatencyFIRUpsamplingAtomProcessor, LowLatencyFIRUpsamplingProcessor)
QUONTA_RESAMPLER_CHOICE(HighQualityResamplingAtomProcessor, HighQualityResamplingProcessor)
#undef QUONTA_RESAMPLER_CHOICE

} // namespace tmo::common_atoms
