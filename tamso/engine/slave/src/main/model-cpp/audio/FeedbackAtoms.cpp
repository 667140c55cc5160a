/*
 * Carries audio round a loop in the graph through one stored block per voice. FeedbackAtomNode
 * copies its inputs into the buffers, and FeedbackOutNode copies the same buffers to its outputs,
 * so an out node that runs first plays the previous block. The buffers belong to the FeedbackAtom
 * and are shared with both nodes. The atom's node creates, attaches and deletes the out node of
 * its pair, whichever of the two atoms is asked for a node first.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/audio/FeedbackAtom.h"
#include "tmo/audio/FeedbackNodes.h"
#include "tmo/audio/FeedbackOutAtom.h"
#include "tmo/component/Port.h"
#include "tmo/core/ChannelCount.h"

namespace tmo::common_atoms {

namespace {

core::Component* componentOf(core::EngineObject* object) noexcept
{
    return dynamic_cast<core::Component*>(object);
}

// The voices of a component: its polyphonic context's count, else 1.
int32_t voicesOf(core::EngineObject* object)
{
    core::Component* component = componentOf(object);
    // An object that is no component, null included, counts as one voice, and so does a channel
    // count below 1.
    return component != nullptr ? std::max(component->computeChannelCount(), 1) : 1;
}

// The rate the atom's node runs at, as the module wires its neighbours: its
// oversampling setting.
const engine::Oversampling* rateOf(core::EngineObject* object)
{
    auto* atom = dynamic_cast<core::Atom*>(object);
    return atom != nullptr ? atom->getEngineOversampling() : engine::getOversamplingOneX();
}

// The block at `rate`: the module calls every node with the engine's own
// context, and an oversampled node copies the frames of its own rate.
const engine::Context* contextAt(const engine::Context* context, const engine::Oversampling* rate) noexcept
{
    // Type 0 is the engine's own rate and has no entry in the array, hence the index type - 1
    // below. A type out of range or an empty entry falls back to the engine's context.
    if (rate == nullptr || rate->type == 0 || rate->type >= engine::kOversamplingTypeCount) {
        return context;
    }
    const engine::Context* rated = context->oversampledContexts[rate->type - 1];
    return rated != nullptr ? rated : context;
}

engine::PortType inPortType(core::Component* c, std::uint64_t index)
{
    return c != nullptr && index < c->getInPortsCount() ? engine::PortType(c->getInPortsAt(index)->getEnginePortType())
                                                        : engine::PortType(core::ComponentNode::DEFAULT_PORT_TYPE);
}

engine::PortType outPortType(core::Component* c, std::uint64_t index)
{
    return c != nullptr && index < c->getOutPortsCount() ? engine::PortType(c->getOutPortsAt(index)->getEnginePortType())
                                                         : engine::PortType(core::ComponentNode::DEFAULT_PORT_TYPE);
}

const engine::AudioBuffer* inputOf(const engine::Inport* port) noexcept
{
    const auto* audio = dynamic_cast<const engine::AudioInport*>(port);
    // Null for a port that is not audio or not connected; copyFeedback turns that into silence.
    return audio != nullptr && audio->isConnected() ? audio->getBuffer() : nullptr;
}

} // namespace

void copyFeedback(const engine::AudioBuffer* source, engine::AudioBuffer* destination, std::uint32_t frames) noexcept
{
    if (destination == nullptr) {
        return;
    }
    // A shape that differs silences the destination instead of copying bytes that would land in
    // the wrong channels.
    if (source == nullptr || source->channels != destination->channels || source->sampleSize != destination->sampleSize) {
        audio_atoms::silence(destination);
        return;
    }
    const std::size_t frameBytes = std::size_t(destination->channels) * destination->sampleSize;
    // A constant source has one frame that stands for the block, so that frame is copied and then
    // spread, whatever the number of frames asked for.
    if (source->layout == 0) {
        std::memcpy(destination->samples(), source->samples(), frameBytes);
        audio_atoms::spreadConstantFrame(destination, frameBytes);
        return;
    }
    // Neither buffer may be overrun, even if the chunk is longer than one of them.
    frames = std::min({frames, source->capacity, destination->capacity});
    std::memcpy(destination->samples(), source->samples(), frameBytes * frames);
    // The destination may still be marked constant from an earlier block, and readers would then
    // see just its first frame.
    destination->layout = destination->channels;
}

// ---- the atoms ----

std::uint32_t FeedbackAtom::bufferChannels() const
{
    const core::ChannelCount* setting = getChannelCount();
    if (setting == core::ChannelCount::scalar || setting == core::ChannelCount::mono) {
        return 1;
    }
    if (setting == core::ChannelCount::stereo || setting == core::ChannelCount::parent) {
        return 2;
    }
    if (setting == core::ChannelCount::quad) {
        return 4;
    }
    // Settings without a fixed channel count give 0, for which ensureBuffers makes no buffer.
    return setting == core::ChannelCount::octa ? 8u : 0u;
}

void FeedbackAtom::ensureBuffers(std::int32_t voices)
{
    const std::uint32_t channels = bufferChannels();
    const std::uint32_t frames = engine::defaultOutportCapacity(getEngineOversampling());
    // Only grows the list. An entry is added even when it holds no buffer, so that the index
    // remains the voice; the nodes check for null.
    while (std::int32_t(buffers.size()) < voices) {
        // No channels, or no frames without an engine: no buffer, nothing fed back.
        engine::AudioBuffer* made = channels != 0 ? engine::AudioBuffer::create(frames, channels) : nullptr;
        buffers.emplace_back(made, &engine::AudioBuffer::destroy);
    }
}

core::EngineObjectNode* FeedbackAtom::instantiateNode()
{
    return new FeedbackAtomNode(this);
}

core::Component* FeedbackOutAtom::runsWith() const
{
    auto* pair = dynamic_cast<FeedbackAtom*>(getParent());
    // Being a child is not enough: the parent must also name this atom as its out atom.
    return pair != nullptr && pair->getFeedbackOut() == this ? pair : nullptr;
}

core::EngineObjectNode* FeedbackOutAtom::instantiateNode()
{
    // Asked first, the out atom's node is the one its pair embeds.
    auto* pair = dynamic_cast<FeedbackAtom*>(getParent());
    if (pair != nullptr && pair->getFeedbackOut() == this) {
        // The constructor of the pair's node attaches an out node to this atom, so getNode is
        // normally set afterwards. That node must be returned, as a second one would have no link
        // to the buffers.
        pair->createNode<core::EngineObjectNode>();
        if (getNode() != nullptr) {
            return getNode();
        }
    }
    // An out atom without a pair gets a node with no sources, which puts out silence.
    return new FeedbackOutNode(this);
}

// ---- FeedbackOutNode ----

FeedbackOutNode::FeedbackOutNode(core::EngineObject* outAtom)
    : ComponentNode(outAtom)
    , voiceCount(voicesOf(outAtom))
{
    core::Component* component = componentOf(outAtom);
    outportTypes[0] = outPortType(component, 0);
    outportTypes[1] = outPortType(component, 1);
    oversampling = rateOf(outAtom);
    const std::uint32_t frames = engine::defaultOutportCapacity(oversampling);
    // A constructor that throws never reaches its destructor, so the ports made so far have to be
    // deleted here.
    try {
        for (int32_t v = 0; v < voiceCount; ++v) {
            for (engine::PortType type : outportTypes) {
                // The slot is added before the port exists. If the vector cannot grow, no port is
                // lost, and if create throws, the slot holds a null that is harmless to delete.
                // Each voice takes two slots, audio then events.
                outports.push_back(nullptr);
                outports.back() = engine::Outport::create(type, frames);
            }
        }
    } catch (...) {
        for (engine::Outport* port : outports) {
            delete port;
        }
        throw;
    }
    if (auto* atom = dynamic_cast<FeedbackOutAtom*>(outAtom)) {
        latency = atom->getReportedLatency();
    }
}

FeedbackOutNode::~FeedbackOutNode()
{
    for (engine::Outport* port : outports) {
        delete port;
    }
}

engine::Outport* FeedbackOutNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    const std::size_t index = 2 * std::size_t(voice) + port;
    // Voice 3, port 1 is entry 7. The port is checked separately because port 2 of voice 0 would
    // otherwise reach the first port of voice 1.
    return port < 2 && index < outports.size() ? outports[index] : nullptr;
}

uint32_t FeedbackOutNode::getOutputPortType(uint32_t index) const
{
    return index < 2 ? uint32_t(outportTypes[index]) : DEFAULT_PORT_TYPE;
}

void FeedbackOutNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == LATENCY_MESSAGE) {
        if (arguments != nullptr && arguments->count > 0) {
            latency = arguments->getInt(0);
            // Only noted here; the event goes out with the next process call. A second message
            // before that replaces the value, so the last one wins.
            latencyPending = true;
        }
        return;
    }
    ComponentNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc FeedbackOutNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &FeedbackOutNode::process);
}

void FeedbackOutNode::setSources(const std::vector<std::shared_ptr<engine::AudioBuffer>>& buffers)
{
    // Copies the shared pointers, not the samples, so both nodes work on the same blocks.
    sources = buffers;
}

void FeedbackOutNode::process(const engine::Context* context)
{
    context = contextAt(context, oversampling);
    for (int32_t v = 0; v < voiceCount; ++v) {
        auto* audio = dynamic_cast<engine::AudioOutport*>(outports[2 * std::size_t(v)]);
        if (audio != nullptr) {
            // A voice without a stored buffer passes null and is silenced, rather than repeating
            // its last output.
            const engine::AudioBuffer* source = std::size_t(v) < sources.size() ? sources[std::size_t(v)].get() : nullptr;
            copyFeedback(source, audio->getBuffer(), context->chunkLength);
        }
        if (auto* events = dynamic_cast<engine::EventOutport*>(outports[2 * std::size_t(v) + 1])) {
            // Done before a new latency is appended, so that the new event comes after the one
            // carried over.
            events->carryOverLastEvent();
            if (latencyPending && events->getBuffer() != nullptr) {
                events->getBuffer()->append(engine::IntEvent{0, latency});
            }
        }
    }
    // Reset after the loop, so that every voice gets the event and not just the first.
    latencyPending = false;
}

// ---- FeedbackAtomNode ----

FeedbackAtomNode::FeedbackAtomNode(core::EngineObject* feedbackAtom)
    : ComponentNode(feedbackAtom)
    , voiceCount(voicesOf(feedbackAtom))
{
    auto* atom = dynamic_cast<FeedbackAtom*>(feedbackAtom);
    FeedbackOutAtom* pair = atom != nullptr ? atom->getFeedbackOut() : nullptr;
    oversampling = rateOf(feedbackAtom);
    try {
        if (pair != nullptr) {
            // The out node is made and built before it is attached below, so a failure on the way
            // leaves the pair atom without a pointer to a deleted node.
            out = new FeedbackOutNode(pair);
            out->build();
        }
        if (atom != nullptr) {
            // Guarantees at least voiceCount entries, without which the range copied on the next
            // line would run past the end.
            atom->ensureBuffers(voiceCount);
            buffers.assign(atom->buffers.begin(), atom->buffers.begin() + voiceCount);
        }
        const engine::PortType type = inPortType(componentOf(feedbackAtom), 0);
        for (int32_t v = 0; v < voiceCount; ++v) {
            inportTypes.push_back(type);
            inports.push_back(nullptr);
            inports.back() = engine::Inport::create(type);
        }
    } catch (...) {
        for (engine::Inport* port : inports) {
            delete port;
        }
        delete out;
        throw;
    }
    if (out != nullptr) {
        // Sources come first, so the out node already has its buffers when the pair atom exposes
        // it and its routine is chosen.
        out->setSources(buffers);
        pair->attachEmbeddedNode(out);
        out->updateProcessFunc();
    }
}

FeedbackAtomNode::~FeedbackAtomNode()
{
    for (engine::Inport* port : inports) {
        delete port;
    }
    if (out != nullptr) {
        // The pair atom must let go of the node before it is deleted, or it would keep a dangling
        // pointer.
        if (core::EngineObject* pair = out->getEngineObject()) {
            pair->detachEmbeddedNode(out);
        }
        delete out;
    }
}

engine::Outport* FeedbackAtomNode::getOutport(engine::uint port)
{
    // The atom has no outputs of its own: this and the next two methods answer for the embedded
    // out node, and without one give null or the default type.
    return out != nullptr ? out->getOutport(port) : nullptr;
}

engine::Outport* FeedbackAtomNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    return out != nullptr ? out->getVoiceOutport(port, voice) : nullptr;
}

uint32_t FeedbackAtomNode::getOutputPortType(uint32_t index) const
{
    return out != nullptr ? out->getOutputPortType(index) : DEFAULT_PORT_TYPE;
}

uint32_t FeedbackAtomNode::getInputPortType(uint32_t index) const
{
    return index == 0 && !inportTypes.empty() ? uint32_t(inportTypes[0]) : DEFAULT_PORT_TYPE;
}

void FeedbackAtomNode::connectInport(engine::uint, const engine::Outport* outport)
{
    // There is a single input port, so the port number is ignored, and a plain connection goes to
    // voice 0.
    connectVoiceInport(0, 0, outport);
}

void FeedbackAtomNode::connectVoiceInport(uint32_t, uint32_t voice, const engine::Outport* outport)
{
    if (voice >= inports.size() || inports[voice] == nullptr) {
        return;
    }
    if (outport == nullptr) {
        // A null outport is the request to disconnect.
        inports[voice]->disconnect();
    } else {
        inports[voice]->connect(outport);
    }
}

void FeedbackAtomNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    if (out != nullptr) {
        // The embedded node belongs to this one, so a refresh is passed on to it.
        out->refreshSettingsNode();
    }
}

engine::ProcessableAndProcessFunc FeedbackAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Without an out node nothing would play the stored blocks, so there is no routine to run.
    return out != nullptr ? engine::ProcessableAndProcessFunc::of(this, &FeedbackAtomNode::process)
                          : engine::ProcessableAndProcessFunc{};
}

void FeedbackAtomNode::process(const engine::Context* context)
{
    context = contextAt(context, oversampling);
    // Buffers are absent altogether when the object is no FeedbackAtom, hence the second bound.
    for (std::size_t v = 0; v < inports.size() && v < buffers.size(); ++v) {
        if (buffers[v] != nullptr) {
            copyFeedback(inputOf(inports[v]), buffers[v].get(), context->chunkLength);
        }
    }
}

} // namespace tmo::common_atoms
