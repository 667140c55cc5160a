// The convolution atom's model side, its node, and its processor.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/core/Oversampling.h"
#include "tmo/document/EngineImpulse.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/filter/ConvolutionAtom.h"
#include "tmo/filter/ConvolutionAtomProcessor.h"

namespace tmo::common_atoms {

using engine::AudioBuffer;
using engine::uint;

namespace {

// The processing rate and block of an atom at `oversampling`: the running
// engine's (48 kHz and 256 frames without one).
struct Processing {
    std::uint32_t rate;
    std::uint32_t block;
};

Processing processingOf(const engine::Oversampling* oversampling)
{
    engine::Engine* running = engine::Engine::instance;
    const double rate = running != nullptr ? std::nearbyint(running->_context->sampleRate) : 0.0;
    const std::uint32_t base = rate > 0.0 ? std::uint32_t(rate) : 48000u;
    const std::uint32_t processing = oversampling != nullptr ? engine::getOversampledSampleRate(base, oversampling) : base;
    const std::uint32_t block = engine::defaultOutportCapacity(oversampling);
    // Without a capacity from the engine the block is 256 frames scaled by the oversampling: at
    // four times 48 kHz, 256 * 192000 / 48000 = 1,024. Dividing last keeps the integer arithmetic
    // from losing the fraction early.
    return {processing, block != 0 ? block : 256u * processing / base};
}

const engine::Oversampling* oversamplingOf(core::Atom& atom)
{
    core::Oversampling* oversampling = atom.getOversampling();
    const engine::Oversampling* shared =
        oversampling != nullptr ? engine::getOversampling(std::uint32_t(oversampling->getNumber())) : nullptr;
    return shared != nullptr ? shared : engine::getOversamplingOneX();
}

std::uint32_t poolWorkers()
{
    engine::Engine* running = engine::Engine::instance;
    return running != nullptr && running->audioPool != nullptr ? running->audioPool->getWorkerCount() : 1;
}

} // namespace

// ---- the model side -------------------------------------------------------------------

void ConvolutionAtom::setEngineImpulse(core::EngineImpulse* target)
{
    ConvolutionAtomBase::setEngineImpulse(target);
    invalidateImpulse();
}

// Each of these values goes into the ImpulseShape that buildSpectrums fills, so a change makes the
// built spectrums out of date.
#define QUONTA_CONVOLUTION_SETTER(name)                                                                         \
    void ConvolutionAtom::name(double value)                                                                     \
    {                                                                                                            \
        ConvolutionAtomBase::name(value);                                                                        \
        invalidateImpulse();                                                                                     \
    }
QUONTA_CONVOLUTION_SETTER(setTune)
QUONTA_CONVOLUTION_SETTER(setStartLevel)
QUONTA_CONVOLUTION_SETTER(setMidLevel)
QUONTA_CONVOLUTION_SETTER(setEndLevel)
QUONTA_CONVOLUTION_SETTER(setStartTime)
QUONTA_CONVOLUTION_SETTER(setMidTime)
QUONTA_CONVOLUTION_SETTER(setEndTime)
#undef QUONTA_CONVOLUTION_SETTER

void ConvolutionAtom::setMono(bool value)
{
    ConvolutionAtomBase::setMono(value);
    invalidateImpulse();
}

// Many changes in a row lead to one rebuild: the first one sets rebuildPending and posts
// rebuildImpulse, and the later ones return early. The spectrums are dropped before that return,
// so a processor built in between gets the newest values.
void ConvolutionAtom::invalidateImpulse()
{
    // Processors built from now on take the new impulse.
    spectrumsBuilt = false;
    spectrums = nullptr;
    if (rebuildPending) {
        return;
    }
    rebuildPending = true;
    // Makes the processors hold their gain until the new engines come, through the stale flag in
    // processBlock.
    if (getNode() != nullptr && core::activeNodeManager() != nullptr) {
        sendMessageToNode(IMPULSE_CHANGING_MESSAGE, nullptr);
    }
    modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(this);
    if (manager == nullptr) {
        return;
    }
    // The captured pointer holds a reference, so the atom outlives the posted call.
    base::core::SmartPtr<ConvolutionAtom> self(this);
    manager->postLambda([self] { self->rebuildImpulse(); });
}

// Builds one engine per voice and sends them to the node in one message. A second message waits
// for the node's answer: a change made meanwhile returns here with rebuildPending still set, and
// handleNodeMessage calls again when the answer arrives. However many changes fall in that time,
// one rebuild covers them.
void ConvolutionAtom::rebuildImpulse()
{
    if (engineInFlight) {
        return;
    }
    rebuildPending = false;
    // Without a node to answer, nothing would ever clear the in-flight flag:
    // the processors take the new impulse when they are built.
    if (getNode() == nullptr || core::activeNodeManager() == nullptr) {
        return;
    }
    engineInFlight = true;
    base::core::SmartPtr<ConvolutionEngines> engines;
    // Without spectrums the message carries a null object, which the node passes to each voice as
    // a null engine, and the voice fades to silence.
    if (base::core::SmartPtr<ImpulseSpectrums> shared = currentSpectrums()) {
        engines = new ConvolutionEngines();
        engines->spectrums = shared;
        const std::int32_t voices = voiceProcessorCount();
        const std::uint32_t workers = poolWorkers();
        for (std::int32_t i = 0; i < voices; ++i) {
            // The voices share the spectrums, but each needs an engine of its own, because the
            // engine holds the history of the voice's input.
            engines->engines.emplace_back(new ConvolutionProcessor(shared, workers));
        }
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addObject(engines.get());
    sendMessageToNode(ENGINES_MESSAGE, arguments);
}

void ConvolutionAtom::handleNodeMessage(std::uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    switch (messageId) {
    case ENGINES_RECEIVED_MESSAGE:
        engineInFlight = false;
        if (rebuildPending) {
            rebuildImpulse();
        }
        break;
    case RETURNED_ENGINE_MESSAGE:
        // Releasing the message destroys the engine, here.
        break;
    default:
        ConvolutionAtomBase::handleNodeMessage(messageId, arguments);
        break;
    }
}

core::EngineObjectNode* ConvolutionAtom::instantiateNode()
{
    return new ConvolutionAtomNode(this);
}

base::core::SmartPtr<ConvolutionProcessor> ConvolutionAtom::buildEngine()
{
    base::core::SmartPtr<ImpulseSpectrums> shared = currentSpectrums();
    if (shared == nullptr) {
        return nullptr;
    }
    return base::core::SmartPtr<ConvolutionProcessor>(new ConvolutionProcessor(shared, poolWorkers()));
}

// A separate flag marks the result as built, because null is a valid result too: without an
// impulse the loading is tried once and not again for each voice.
base::core::SmartPtr<ImpulseSpectrums> ConvolutionAtom::currentSpectrums()
{
    if (!spectrumsBuilt) {
        spectrumsBuilt = true;
        spectrums = buildSpectrums();
    }
    return spectrums;
}

base::core::SmartPtr<ImpulseSpectrums> ConvolutionAtom::buildSpectrums()
{
    core::EngineImpulse* impulse = getEngineImpulse();
    if (impulse == nullptr) {
        return nullptr;
    }
    const base::core::SmartPtr<engine::SampleData> data = impulse->loadSampleData();
    if (data == nullptr || data->frames == 0 || data->channels == 0) {
        return nullptr;
    }
    ImpulseShape shape;
    shape.mono = getMono();
    shape.tune = getTune();
    shape.startLevel = getStartLevel();
    shape.midLevel = getMidLevel();
    shape.endLevel = getEndLevel();
    shape.startTime = getStartTime();
    shape.midTime = getMidTime();
    shape.endTime = getEndTime();
    // The impulse is converted to the rate the atom runs at, and the block size decides how it is
    // partitioned.
    const Processing processing = processingOf(oversamplingOf(*this));
    const ImpulseFrames frames = shapeImpulse(*data, shape, processing.rate);
    if (frames.length() == 0) {
        return nullptr;
    }
    return base::core::SmartPtr<ImpulseSpectrums>(new ImpulseSpectrums(frames, processing.block));
}

// ---- the node -----------------------------------------------------------------------------

ConvolutionAtomNode::ConvolutionAtomNode(core::EngineObject* atom) : AtomNode(atom), builtUnder(core::activeNodeManager())
{
}

// Hands engine i to voice i; a voice beyond the end of the list, or one in a message without
// engines, receives null.
void ConvolutionAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != ConvolutionAtom::ENGINES_MESSAGE) {
        AtomNode::processMessage(messageId, arguments);
        return;
    }
    auto* engines = arguments != nullptr && arguments->count > 0
                        ? static_cast<ConvolutionEngines*>(arguments->getObject(0))
                        : nullptr;
    static const base::core::SmartPtr<ConvolutionProcessor> none;
    for (std::size_t i = 0; i < processors.size(); ++i) {
        auto* processor = static_cast<ConvolutionAtomProcessor*>(processors[i]);
        processor->receiveEngine(engines != nullptr && i < engines->engines.size() ? engines->engines[i] : none);
    }
    // One answer per message, with the engines, so that what no voice took
    // is destroyed on the model thread too.
    report(ConvolutionAtom::ENGINES_RECEIVED_MESSAGE, engine::ArgumentsToObject::createWithObject(engines));
}

void ConvolutionAtomNode::prepareVoiceProcessor(engine::Processor* processor)
{
    // Gives the processor its way back to the model thread; before this its handBack releases
    // engines directly.
    static_cast<ConvolutionAtomProcessor*>(processor)->node = this;
}

// Sends an engine to the model thread to be destroyed. The message takes its reference before the
// caller's pointer is cleared; the other way round the engine could be destroyed on the spot, in
// the middle of audio processing.
void ConvolutionAtomNode::handBack(base::core::SmartPtr<ConvolutionProcessor>& engine)
{
    if (engine == nullptr) {
        return;
    }
    engine::ArgumentsToObject* arguments = engine::ArgumentsToObject::createWithObject(engine.get());
    engine = nullptr;
    report(ConvolutionAtom::RETURNED_ENGINE_MESSAGE, arguments);
}

void ConvolutionAtomNode::report(std::uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // If no manager is applying on this thread, the one active when the node was built is the
    // fallback.
    core::NodeManager* manager = core::NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        manager = builtUnder;
    }
    if (manager != nullptr && getEngineObject() != nullptr) {
        // The arguments are left to the manager here, while the direct path below deletes them
        // itself.
        manager->sendMessageToComponent(getEngineObject(), messageId, arguments);
        return;
    }
    // No manager: this is the model thread (or a test).
    if (getEngineObject() != nullptr) {
        getEngineObject()->handleNodeMessage(messageId, arguments);
    }
    delete arguments;
}

// ---- the processor ---------------------------------------------------------------------------

ConvolutionAtomProcessor::ConvolutionAtomProcessor(const engine::PortLayout* layout,
                                                   const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    const Processing processing = processingOf(layout->oversampling);
    // The fade from 0 to 1 takes a tenth of a second: 4,800 frames at 48 kHz.
    fadeStep = 10.0f / float(processing.rate);
    capacity = std::max(processing.block, engine::defaultOutportCapacity(layout->oversampling));
    // Each array holds two interleaved channels for a full block, allocated here so that the
    // cross-fade in processBlock needs no allocation.
    scratchA.allocate(2 * std::size_t(capacity) + 16);
    scratchB.allocate(2 * std::size_t(capacity) + 16);
    std::memset(scratchA.get(), 0, (2 * std::size_t(capacity) + 16) * sizeof(float));
    std::memset(scratchB.get(), 0, (2 * std::size_t(capacity) + 16) * sizeof(float));
    if (auto* atom = dynamic_cast<ConvolutionAtom*>(getAtom())) {
        // Takes an engine at once, so a new voice sounds with the current impulse and needs
        // neither a message nor a fade.
        current = atom->buildEngine();
        mono = atom->getMono();
    }
}

ConvolutionAtomProcessor::~ConvolutionAtomProcessor() = default;

void ConvolutionAtomProcessor::handBack(base::core::SmartPtr<ConvolutionProcessor>& engine)
{
    if (node != nullptr) {
        node->handBack(engine);
    } else {
        engine = nullptr;
    }
}

void ConvolutionAtomProcessor::processMessage(uint id, const engine::Arguments* arguments)
{
    switch (id) {
    case ConvolutionAtom::IMPULSE_CHANGING_MESSAGE:
        if (current != nullptr) {
            stale = true;
        }
        break;
    case ConvolutionAtom::MONO_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            mono = arguments->getBool(0);
            updateProcessFunc();
        }
        break;
    default:
        break;
    }
}

// Up to three engines are held. The first becomes current without a fade, the second becomes next
// and is faded in, and further ones wait in queued, where a newer one replaces an older one.
// Example: A sounds, B is fading in, C and then D arrive; C is handed back and D follows when B's
// fade is done. A null engine sets noImpulse, which makes processBlock fade to silence once no
// next is left.
void ConvolutionAtomProcessor::receiveEngine(const base::core::SmartPtr<ConvolutionProcessor>& engine)
{
    if (current == nullptr) {
        current = engine;
    } else if (next != nullptr) {
        // Handed back first, because the assignment alone would drop the old engine's reference on
        // this thread.
        handBack(queued);
        queued = engine;
    } else {
        next = engine;
    }
    noImpulse = engine == nullptr;
    updateProcessFunc();
}

void ConvolutionAtomProcessor::activate()
{
    DynamicPortsAtomProcessor::activate();
    // On activation the newest engine takes over without a fade, and the ones it overtakes go back
    // to the model thread.
    if (queued != nullptr) {
        handBack(next);
        handBack(current);
        current = queued;
        queued = nullptr;
    } else if (next != nullptr) {
        handBack(current);
        current = next;
        next = nullptr;
    }
    if (current != nullptr) {
        // The engine's own state, in place: nothing is freed here.
        current->reset();
    }
    updateProcessFunc();
}

engine::ProcessableAndProcessFunc ConvolutionAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Without an engine the output is made silent once and an empty function is returned, so the
    // choice has to be made again when current changes between null and non-null; hence the calls
    // of updateProcessFunc.
    if (current != nullptr && !outports.empty() && outports[0] != nullptr) {
        return engine::ProcessableAndProcessFunc::of(this, &ConvolutionAtomProcessor::processBlock);
    }
    if (!outports.empty()) {
        if (auto* out = static_cast<engine::AudioOutport*>(outports[0])) {
            if (AudioBuffer* b = out->getBuffer()) {
                b->setSilent();
            }
        }
    }
    return {};
}

namespace {

// An unconnected port, or a buffer whose samples are not 4 bytes wide, is read as zeros. For the
// gain port this means a gain of 0.
const AudioBuffer* audioOf(engine::Inport* port, uint channels) noexcept
{
    auto* in = static_cast<engine::AudioInport*>(port);
    const AudioBuffer* b = in != nullptr && in->isConnected() ? in->getBuffer() : nullptr;
    if (b == nullptr || b->sampleSize != 4) {
        return engine::AudioOutport::getZeroOutport(channels)->getBuffer();
    }
    return b;
}

} // namespace

void ConvolutionAtomProcessor::processBlock(const engine::Context* context)
{
    auto* outport = static_cast<engine::AudioOutport*>(outports[0]);
    AudioBuffer* out = outport->getBuffer();
    if (out == nullptr || out->channels != 2 || current == nullptr) {
        return;
    }
    const uint frames = std::min({context->chunkLength, out->capacity, capacity, current->blockSize()});
    const AudioBuffer* in = audioOf(inports.size() > 0 ? inports[0] : nullptr, 2);
    const AudioBuffer* gain = audioOf(inports.size() > 1 ? inports[1] : nullptr, 1);
    const uint inputChannels = std::min<uint>(in->channels, 2);

    // Input analysis: silent, and whether the channels are identical.
    bool silent = false;
    bool identical = mono || inputChannels == 1;
    if (in->isCompressed()) {
        silent = true;
        for (uint c = 0; c < in->channels; ++c) {
            silent = silent && in->samples()[c] == 0.0f;
        }
        if (!silent && inputChannels == 2) {
            identical = identical || in->samples()[0] == in->samples()[1];
        }
    }
    if (!silent) {
        bool quiet = false, same = false;
        in->detectSilenceAndMono(frames, &quiet, &same);
        silent = quiet;
        identical = identical || same || silent;
    } else {
        identical = true;
    }
    const uint channels = mono || inputChannels == 1 ? 1 : 2;
    const float* x = in->samples();
    // With a layout of 0 every frame reads the same samples, which is how a constant buffer works
    // without a special case; gainAt does the same.
    const uint stride = in->layout;
    base::core::ThreadPool* threads = pool;
    if (threads == nullptr && usePool && engine::Engine::instance != nullptr) {
        threads = engine::Engine::instance->audioPool.get();
    }
    auto gainAt = [&](uint i) { return gain->samples()[std::size_t(i) * gain->layout]; };

    out->layout = 2;
    float* y = out->samples();
    if (next == nullptr && !noImpulse) {
        current->process(x, channels, stride, silent, identical, y, frames,
                                                                  threads);
        // The impulse has changed but its engine is not here yet. The old one goes on at the last
        // gain used, so a gain that changes along with the impulse is not heard on the old one.
        if (stale) {
            for (uint i = 0; i < 2 * frames; ++i) {
                y[i] *= lastGain;
            }
            return;
        }
        for (uint i = 0; i < frames; ++i) {
            const float g = gainAt(i);
            y[2 * i] *= g;
            y[2 * i + 1] *= g;
        }
        if (frames > 0) {
            lastGain = gainAt(frames - 1);
        }
        return;
    }
    // Cross-fade from the current engine to the next (or to silence).
    float* a = scratchA.get();
    float* b = scratchB.get();
    current->process(x, channels, stride, silent, identical, a, frames,
                                                              threads);
    if (next != nullptr) {
        // Both engines get the same input, so the next one fills its history while it fades in.
        next->process(x, channels, stride, silent, identical, b, frames,
                                                               threads);
    } else {
        std::memset(b, 0, 2 * std::size_t(frames) * sizeof(float));
    }
    float o = fade;
    for (uint i = 0; i < frames; ++i) {
        const float g = gainAt(i);
        // Both curves are cubic: halfway, at o = 0.5, each side is at 0.125. The outgoing side
        // keeps the last gain and the incoming one follows the gain port.
        const float incoming = o * o * o * g, outgoing = (1.0f - o) * (1.0f - o) * (1.0f - o) * lastGain;
        y[2 * i] = incoming * b[2 * i] + outgoing * a[2 * i];
        y[2 * i + 1] = incoming * b[2 * i + 1] + outgoing * a[2 * i + 1];
        o = std::min(1.0f, o + fadeStep);
    }
    fade = o;
    if (o >= 1.0f) {
        // Each engine moves up one place: next becomes current and queued becomes next, whose fade
        // begins in the next block. After a fade to silence next is null, so current ends up null.
        handBack(current);
        current = next;
        next = queued;
        queued = nullptr;
        fade = 0.0f;
        stale = false;
        if (frames > 0) {
            lastGain = gainAt(frames - 1);
        }
        if (noImpulse && current == nullptr) {
            noImpulse = false;
        }
        updateProcessFunc();
    }
}

} // namespace tmo::common_atoms
