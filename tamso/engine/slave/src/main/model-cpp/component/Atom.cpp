/*
 * Builds an atom's port layout and voice processors on the object's side and sends them to its
 * node. Changes of channel count, oversampling or polyphony lead to sendPortConfigurationToNode,
 * which sends the count first and then the layout with new processors. What the node hands back is
 * freed in handleNodeMessage. While there is no node, these changes send nothing.
 */
#include "tmo/component/Atom.h"

#include "tmo/component/AtomNode.h"

#include <memory>

#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"
#include "engine/core/ProcessorCreator.h"
#include "tmo/component/AtomNode.h"
#include "tmo/component/Port.h"
#include "tmo/component/ComponentRoot.h"

namespace tmo::core {

namespace {

// Takes over the list as well as its processors; the list must not be null.
void deleteProcessors(Atom::ProcessorList* processors)
{
    for (engine::Processor* processor : *processors) {
        delete processor;
    }
    delete processors;
}

} // namespace

void Atom::setChannelCount(ChannelCount* value)
{
    AtomBase::setChannelCount(value);
    if (getNode() != nullptr) {
        sendPortConfigurationToNode();
    }
}

void Atom::setOversampling(Oversampling* value)
{
    // Stored before sending, because createPortLayout reads the oversampling back through its
    // getter.
    AtomBase::setOversampling(value);
    if (getNode() != nullptr) {
        sendPortConfigurationToNode();
    }
}

// The number of processors depends on polyphony, so a new set is sent; voiceProcessorCount asks
// the atom itself, not this argument.
void Atom::polyphonyChanged(bool effectivelyPolyphonic)
{
    if (getNode() != nullptr) {
        sendPortConfigurationToNode();
    }
}

void Atom::sendChannelCountToNode()
{
    // Compared with the last count sent: after 8, another 8 does nothing, while 4 sends a new
    // configuration.
    if (getNode() != nullptr && computeChannelCount() != mSentChannelCount) {
        sendPortConfigurationToNode();
    }
}

// Ownership of the pointer comes with the message, so it is deleted here; other ids are ignored.
void Atom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    if (messageId == engine::kMessageFreePortLayout) {
        delete static_cast<engine::PortLayout*>(arguments->getPointer(0));
    } else if (messageId == engine::kMessageDeleteObjectVector) {
        deleteProcessors(static_cast<ProcessorList*>(arguments->getPointer(0)));
    }
}

EngineObjectNode* Atom::instantiateNode()
{
    // Without a processor creator, which is what the base class returns, the atom has no node.
    return getProcessorCreator() != nullptr ? new AtomNode(this) : nullptr;
}

engine::ProcessorCreatorSingletonBase* Atom::getProcessorCreator()
{
    return nullptr;
}

void Atom::portConfigurationSent() {}

// An override returning false limits the configuration to the channel count, and the node then
// builds no processors.
bool Atom::usesProcessors()
{
    return true;
}

void Atom::sendPortConfigurationToNode()
{
    mSentChannelCount = computeChannelCount();
    auto* count = new engine::ArgumentsToNode();
    count->addInt(mSentChannelCount);
    sendMessageToNode(CHANNEL_COUNT_MESSAGE, count);

    engine::ProcessorCreatorSingletonBase* creator = usesProcessors() ? getProcessorCreator() : nullptr;
    if (creator == nullptr) {
        return;
    }
    // Owned here until the processors exist, since creating them can throw. The message then
    // carries the layout at 0 and the processors at 1, the order in which the node reads them.
    std::unique_ptr<engine::PortLayout> layout(createPortLayout(creator));
    ProcessorList* processors = createVoiceProcessors(layout.get());
    auto* configuration = new engine::ArgumentsToNode();
    configuration->addPointer(layout.release());
    configuration->addPointer(processors);
    sendMessageToNode(PORT_CONFIGURATION_MESSAGE, configuration);
    portConfigurationSent();
    // The module rewires this atom's new ports: what that takes is made here.
    if (ComponentRoot* root = findRootGenericModule()) {
        root->reserveForRewiring();
    }
}

const engine::Oversampling* Atom::getEngineOversampling() const
{
    return engineOversamplingOf(getOversampling());
}

const engine::Oversampling* Atom::engineOversamplingOf(const Oversampling* oversampling)
{
    const engine::Oversampling* shared =
        oversampling != nullptr ? engine::getOversampling(static_cast<uint32_t>(oversampling->getNumber())) : nullptr;
    // A missing setting or a number without a shared entry falls back to one-times oversampling.
    return shared != nullptr ? shared : engine::getOversamplingOneX();
}

// The caller owns the result. Types are added in port order, so an index into either list is the
// port's number.
engine::PortLayout* Atom::createPortLayout(engine::ProcessorCreatorSingletonBase* creator)
{
    auto layout = std::make_unique<engine::PortLayout>();
    layout->creator = creator;
    for (uint64_t i = 0; i < getInPortsCount(); ++i) {
        layout->inportTypes.push_back(getInPortsAt(i)->getEnginePortType());
    }
    for (uint64_t i = 0; i < getOutPortsCount(); ++i) {
        layout->outportTypes.push_back(getOutPortsAt(i)->getEnginePortType());
    }
    layout->oversampling = getEngineOversampling();
    layout->atom = this;
    return layout.release();
}

int32_t Atom::voiceProcessorCount() const
{
    // With 8 channels, a per-voice atom that is effectively polyphonic gets 8 processors and any
    // other atom gets 1.
    if ((getClassTraits() & TRAIT_PER_VOICE) != 0 && isEffectivelyPolyphonic()) {
        // A voice count below 0 comes from the peer's data: no voices, no
        // processors, rather than a failure halfway through a change.
        const int32_t contextVoices = computeChannelCount();
        return contextVoices > 0 ? contextVoices : 0;
    }
    return 1;
}

Atom::ProcessorList* Atom::createVoiceProcessors(engine::PortLayout* layout)
{
    const int32_t contextVoices = computeChannelCount();
    const int32_t count = voiceProcessorCount();
    auto processors = std::make_unique<ProcessorList>();
    // Room for all of them is reserved first, so storing a processor just created cannot fail and
    // lose it.
    processors->reserve(static_cast<std::size_t>(count));
    try {
        for (int32_t i = 0; i < count; ++i) {
            // Each processor is told the total and its own index: with 4 voices and 4 processors,
            // {4, 0} to {4, 3}.
            const engine::ProcessorCreationArgument position{contextVoices, i};
            processors->push_back(layout->creator->create(layout, &position));
        }
    } catch (...) {
        // Frees the processors made before the failure, then lets the caller see the exception.
        deleteProcessors(processors.release());
        throw;
    }
    return processors.release();
}

} // namespace tmo::core
