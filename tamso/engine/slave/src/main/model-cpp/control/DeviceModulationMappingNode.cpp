/*
 * Adds a modulation source's signal to the buffer of the value it modulates, shaped by a transfer
 * function and an amount and optionally scaled by an auxiliary source. The mono path reads a
 * source's shared output or voice mix through a delay line, while the voice path reads one voice's
 * outport directly. Both exist at full rate and downsampled, the latter through scratch buffers.
 * Model changes arrive as messages, and links to source nodes are undone on detach.
 */
#include "tmo/control/DeviceModulationMappingNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/control/ModulationSourceAtomNode.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::core {

namespace {

constexpr engine::PortType MONO = 0;

// Both delay lines are constructed with a pointer to this layout, so it is a static that outlives
// every mapping.
const engine::PortLayout& monoDelayLayout()
{
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{MONO}, engine::PortTypeList{MONO}};
    return layout;
}

// The cast is unchecked: callers must pass an audio outport or null. Null gives null, which the
// callers treat as no signal.
const engine::AudioBuffer* bufferOf(engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
}

void startDelay(engine::FixedDelayProcessor& delay, int32_t samples)
{
    delay.enabled = true;
    delay.setDelayTime(samples);
}

// The downsampled half of both kinds of mapping: the source's first channel
// taken down by `step` into the thread's scratch, then the scaling buffer's
// (asked for only when the mapping scales, and after the source), then added.
// Audio thread.
template <class Scaling>
void addDownsampled(const engine::Context* context, uint32_t step, const engine::AudioBuffer& source, bool scales,
                    Scaling scaling, int32_t transferFunction, float amount, engine::AudioBuffer& sourceScratch,
                    engine::AudioBuffer& auxiliaryScratch, engine::AudioBuffer& destination)
{
    // The downsampler reports how many frames it produced; the destination may be shorter, so the
    // smaller count is what gets added.
    const uint32_t frames = std::min(engine::downsampleFirstChannel(source, step, context->chunkLength, sourceScratch),
                                     destination.capacity);
    // Stays null if the mapping does not scale or the auxiliary source has no buffer; the
    // modulation is still added then.
    const engine::AudioBuffer* scale = nullptr;
    if (scales) {
        if (const engine::AudioBuffer* auxiliary = scaling()) {
            engine::downsampleFirstChannel(*auxiliary, step, context->chunkLength, auxiliaryScratch);
            scale = &auxiliaryScratch;
        }
    }
    engine::addModulation(destination, sourceScratch, scale, transferFunction, amount, frames);
}

} // namespace

DeviceModulationMappingNode::DeviceModulationMappingNode(EngineObject* mapping)
    : DeviceModulationMappingNode(mapping, Settings{})
{
}

// Settings are checked again here, since a node can be built from any settings: a non-finite
// amount becomes 0 and the delay is clamped. Both delay lines start with the same time, which
// keeps the source and its scaling signal aligned.
DeviceModulationMappingNode::DeviceModulationMappingNode(EngineObject* mapping, const Settings& settings)
    : EngineObjectNode(mapping), amount(std::isfinite(settings.amount) ? settings.amount : 0.0f),
      transferFunction(settings.transferFunction), modulationEnabled(settings.modulationEnabled),
      auxiliaryActive(settings.auxiliaryActive), sourceDelay(&monoDelayLayout(), nullptr),
      auxiliaryDelay(&monoDelayLayout(), nullptr)
{
    perVoice = settings.polyphonic;
    relativeDelay = clampEngineDelay(settings.relativeDelay);
    startDelay(sourceDelay, relativeDelay);
    startDelay(auxiliaryDelay, relativeDelay);
}

DeviceModulationMappingNode::~DeviceModulationMappingNode()
{
    // Deleted without its delete record (a graph torn down): the same unlinking.
    onDetach();
}

void DeviceModulationMappingNode::onDetach()
{
    if (sourceNode != nullptr) {
        // The pointer is cleared before the source is told, and a cleared pointer is skipped. That
        // makes a second call harmless, as happens when the destructor runs after a regular
        // detach.
        std::exchange(sourceNode, nullptr)->forgetMapping(this);
    }
    if (auxiliarySourceNode != nullptr) {
        std::exchange(auxiliarySourceNode, nullptr)->forgetMapping(this);
    }
}

// With handed delays, the lines come from the message, prepared by addDelayParts; without them
// each delay sets its own time. Both functions take the source line first and the auxiliary second
// and clamp alike, and they must stay in that order together.
void DeviceModulationMappingNode::setRelativeDelay(int32_t samples, HandedDelays* handed)
{
    relativeDelay = clampEngineDelay(samples);
    if (handed != nullptr) {
        handed->line(sourceDelay, relativeDelay);
        handed->line(auxiliaryDelay, relativeDelay);
    } else {
        sourceDelay.setDelayTime(relativeDelay);
        auxiliaryDelay.setDelayTime(relativeDelay);
    }
}

void DeviceModulationMappingNode::addDelayParts(DelayHandover& handover, int32_t samples) const
{
    handover.addLine(sourceDelay, clampEngineDelay(samples));
    handover.addLine(auxiliaryDelay, clampEngineDelay(samples));
}

void DeviceModulationMappingNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case AMOUNT_MESSAGE: {
        // The model posts only numbers; anything else would poison the destination's buffer.
        const double value = arguments->getDouble(0);
        if (std::isfinite(value)) {
            amount = float(value);
        }
        break;
    }
    case TRANSFER_FUNCTION_MESSAGE:
        transferFunction = arguments->getInt(0);
        break;
    case MODULATION_ENABLED_MESSAGE:
        modulationEnabled = arguments->getBool(0);
        break;
    case RELATIVE_DELAY_MESSAGE: {
        // Argument 0 is the delay time, so the handed lines are read from argument 1 on.
        HandedDelays handed(*this, arguments, 1);
        setRelativeDelay(arguments->getInt(0), &handed);
        break;
    }
    case POLYPHONIC_MESSAGE:
        perVoice = arguments->getBool(0);
        // Whether a mapping is per voice decides which path the destination runs, so the parent
        // has to work out its modulation state anew.
        if (auto* destination = dynamic_cast<ValueAtomNode*>(getParentNode())) {
            destination->updateModulationState();
        }
        // Clearing the caches makes the next mono read connect its delay line again, even if the
        // source buffer is the same as before.
        cachedSource = nullptr;
        cachedAuxiliary = nullptr;
        break;
    case AUXILIARY_ACTIVE_MESSAGE:
        auxiliaryActive = arguments->getBool(0);
        break;
    default:
        break;
    }
}

void DeviceModulationMappingNode::activate()
{
    EngineObjectNode::activate();
    sourceDelay.activate();
    auxiliaryDelay.activate();
}

void DeviceModulationMappingNode::deactivate()
{
    EngineObjectNode::deactivate();
    sourceDelay.deactivate();
    auxiliaryDelay.deactivate();
}

// Finds the buffer a mono reader should use for one source: its voice mix if it has per-voice
// outputs, else its output for voice 0. The result is run through the delay line when there is a
// delay to apply. Null means there is no source or it has no buffer.
const engine::AudioBuffer* DeviceModulationMappingNode::delayedBuffer(const engine::Context* context,
                                                                      ModulationSourceAtomNode* node,
                                                                      const engine::AudioBuffer*& cache,
                                                                      engine::FixedDelayProcessor& delay)
{
    if (node == nullptr) {
        return nullptr;
    }
    engine::Outport* outport = nullptr;
    if (node->hasPerVoiceOutputs()) {
        // The mix is brought up to date before its outport is read, otherwise this block could use
        // an old mix.
        node->updateVoiceMix(context);
        outport = &node->getVoiceMixOutport();
    } else {
        outport = node->getVoiceOutport(0, 0);
    }
    const engine::AudioBuffer* buffer = bufferOf(outport);
    if (buffer == nullptr) {
        return nullptr;
    }
    // The delay's inport is connected again when the buffer differs from the cached one, and on
    // each call for a voice mix. A steady source without per-voice outputs therefore costs one
    // pointer comparison per block.
    if (buffer != cache || node->hasPerVoiceOutputs()) {
        cache = buffer;
        delay.connectInport(0, outport);
    }
    // The delay line is mono, like the modulation signals it carries; another
    // channel count is read undelayed rather than mixed up.
    if (relativeDelay == 0 || buffer->channels != 1 || delay.processFunc.isEmpty()) {
        return cache;
    }
    delay.processFunc.call(context);
    return bufferOf(delay.getOutport(0));
}

const engine::AudioBuffer* DeviceModulationMappingNode::getSourceBuffer(const engine::Context* context)
{
    return delayedBuffer(context, sourceNode, cachedSource, sourceDelay);
}

const engine::AudioBuffer* DeviceModulationMappingNode::getScalingSourceBuffer(const engine::Context* context)
{
    return delayedBuffer(context, auxiliarySourceNode, cachedAuxiliary, auxiliaryDelay);
}

// Has no null check on the auxiliary node: callers ask for it only when scales() holds. A source
// without per-voice outputs serves every voice from voice 0.
const engine::AudioBuffer* DeviceModulationMappingNode::voiceScale(uint32_t voice) const
{
    ModulationSourceAtomNode* node = auxiliarySourceNode;
    return bufferOf(node->getVoiceOutport(0, node->hasPerVoiceOutputs() ? voice : 0));
}

// Returns with the destination untouched if the mapping does not apply or its source has no
// buffer, so callers can run it over all mappings without checking first.
void DeviceModulationMappingNode::applyModulation(const engine::Context* context, engine::AudioBuffer& destination)
{
    if (!applies()) {
        return;
    }
    const engine::AudioBuffer* source = getSourceBuffer(context);
    if (source == nullptr) {
        return;
    }
    const engine::AudioBuffer* scale = scales() ? getScalingSourceBuffer(context) : nullptr;
    engine::addModulation(destination, *source, scale, transferFunction, amount, context->chunkLength);
}

void DeviceModulationMappingNode::applyModulationDownsampled(const engine::Context* context, uint32_t step,
                                                             engine::AudioBuffer& destination)
{
    engine::AudioBuffer* sourceScratch = engine::ModulationScratch::source();
    engine::AudioBuffer* auxiliaryScratch = engine::ModulationScratch::auxiliary();
    // Both scratch buffers are required even when the mapping does not scale, because
    // addDownsampled takes them by reference.
    if (!applies() || sourceScratch == nullptr || auxiliaryScratch == nullptr) {
        return;
    }
    const engine::AudioBuffer* source = getSourceBuffer(context);
    if (source == nullptr) {
        return;
    }
    // The scaling buffer is passed as a callback, so it is fetched after the source has been
    // copied down into its scratch.
    addDownsampled(context, step, *source, scales(), [&] { return getScalingSourceBuffer(context); },
                   transferFunction, amount, *sourceScratch, *auxiliaryScratch, destination);
}

// Reads the voice's outport directly: neither the relative delay nor the voice mix of the mono
// path plays a part here.
void DeviceModulationMappingNode::applyVoiceModulation(const engine::Context* context, uint32_t voice,
                                                       engine::AudioBuffer& destination)
{
    if (!applies()) {
        return;
    }
    const engine::AudioBuffer* source = bufferOf(sourceNode->getVoiceOutport(0, voice));
    if (source == nullptr) {
        return;
    }
    const engine::AudioBuffer* scale = scales() ? voiceScale(voice) : nullptr;
    engine::addModulation(destination, *source, scale, transferFunction, amount, context->chunkLength);
}

void DeviceModulationMappingNode::applyVoiceModulationDownsampled(const engine::Context* context, uint32_t voice,
                                                                  uint32_t step, engine::AudioBuffer& destination)
{
    engine::AudioBuffer* sourceScratch = engine::ModulationScratch::source();
    engine::AudioBuffer* auxiliaryScratch = engine::ModulationScratch::auxiliary();
    if (!applies() || sourceScratch == nullptr || auxiliaryScratch == nullptr) {
        return;
    }
    const engine::AudioBuffer* source = bufferOf(sourceNode->getVoiceOutport(0, voice));
    if (source == nullptr) {
        return;
    }
    addDownsampled(context, step, *source, scales(), [&] { return voiceScale(voice); }, transferFunction, amount,
                   *sourceScratch, *auxiliaryScratch, destination);
}

// Does the work of copying the source and then applying the voice modulation, but in a single pass
// where it can. The single pass needs a mapping that applies, a transfer function the kernel knows
// and a modulation buffer; in other cases the copy still gives the destination its base value.
void DeviceModulationMappingNode::applyVoiceModulationTo(const engine::Context* context, uint32_t voice,
                                                         const engine::AudioBuffer& source,
                                                         engine::AudioBuffer& destination)
{
    const engine::AudioBuffer* modulation =
        applies() && engine::isModulationTransfer(transferFunction) ? bufferOf(sourceNode->getVoiceOutport(0, voice))
                                                                    : nullptr;
    if (modulation == nullptr) {
        // Nothing of this mapping's own: the base, plus whatever the voice apply adds.
        destination.copyFrom(source, context->chunkLength);
        applyVoiceModulation(context, voice, destination);
        return;
    }
    const engine::AudioBuffer* scale = scales() ? voiceScale(voice) : nullptr;
    engine::addModulationTo(destination, source, *modulation, scale, transferFunction, amount, context->chunkLength);
}

} // namespace tmo::core
