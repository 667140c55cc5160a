// Containers of nested chains, model side: the chain selector's channel and
// reports, and the drum pads' choke table.

#include <algorithm>
#include <cstdlib>

#include "engine/core/Arguments.h"
#include "tmo/device/ChainSelector.h"
#include "tmo/device/DrumChoke.h"
#include "tmo/device/DrumPads.h"
#include "tmo/device/EffectSelector.h"
#include "tmo/device/InstrumentSelector.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/device/NoteEffectLayer.h"
#include "tmo/device/NoteEffectSelector.h"
#include "tmo/device/ParallelEffectChainContainer.h"
#include "tmo/device/ParallelNestedDeviceChainContainer.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/routing/ChannelAudioDestination.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainMixerModule.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "tmo/core/ChainSelectorIndexedValueAtom.h"
#include "tmo/core/ChainSelectorMode.h"
#include "tmo/device/ChainSelectorNodes.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DrumPadsNode.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/device/NestedDeviceChainNode.h"
#include "tmo/device/NestedDeviceChainSlotNode.h"
#include "tmo/device/NoteEffectNodes.h"
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"

namespace tmo::core {

namespace {

// The selection's starting values from the model (the channel zero-based).
ChainSelection::Settings selectionSettings(const ChainSelector& selector)
{
    ChainSelection::Settings settings;
    // The mode travels as a plain number, so the numbers of the model's modes must agree with the
    // constants in ChainSelection. A selector without a mode starts as MANUAL.
    settings.mode = selector.getMode() != nullptr ? selector.getMode()->getNumber() : ChainSelection::MANUAL;
    settings.allChannels = selector.getAllChannels();
    settings.channel = selector.getChannel() - 1;
    settings.baseKey = selector.getBaseKey();
    settings.cc = selector.getCc();
    settings.midiLearn = selector.getMidiLearn();
    settings.manualOverride = selector.getManualOverride();
    // This index may lie beyond the chains present so far; the node clamps it once its settings
    // are refreshed.
    settings.selection = selector.getEffectiveIndex();
    return settings;
}

// Returns null for a selector without an index atom, which the selector nodes accept. Otherwise
// the node goes to the selector node, which deletes it in its destructor.
ComponentNode* indexNodeOf(const ChainSelector& selector)
{
    ChainSelectorIndexedValueAtom* atom = selector.getIndexedValueAtom();
    return atom != nullptr ? atom->createNode<ComponentNode>() : nullptr;
}

// The generator of each selector starts from the process-wide function.
uint32_t selectorSeed()
{
    // Successive calls give selectors different starting points. Unless std::srand is called,
    // std::rand repeats the same sequence in each run of the process.
    return uint32_t(std::rand());
}

} // namespace

EngineObjectNode* ChainSelector::instantiateNode()
{
    return new ChainSelectorNode(this, getHandlePdcSeparately(), MultiNestedDeviceChainContainerNode::Traits{false, true, true},
                                 selectionSettings(*this), selectorSeed(), indexNodeOf(*this));
}


EngineObjectNode* EffectSelector::instantiateNode()
{
    engine::Engine* engine = engine::Engine::instance;
    // The rate sets the length of the crossfade: the fallback of 48000 gives 240 frames. The node
    // builds its fade table once, in its constructor, so the rate has to be known here.
    const double rate = engine != nullptr && engine->_context != nullptr && engine->_context->sampleRate > 0
                            ? engine->_context->sampleRate
                            : 48000.0;
    return new EffectSelectorNode(this, getHandlePdcSeparately(), selectionSettings(*this), selectorSeed(),
                                  indexNodeOf(*this), rate);
}

EngineObjectNode* InstrumentSelector::instantiateNode()
{
    return new InstrumentSelectorNode(this, getHandlePdcSeparately(), selectionSettings(*this), selectorSeed(),
                                      indexNodeOf(*this));
}

EngineObjectNode* NoteEffectSelector::instantiateNode()
{
    return new NoteEffectSelectorNode(this, getHandlePdcSeparately(), selectionSettings(*this), selectorSeed(),
                                      indexNodeOf(*this));
}

EngineObjectNode* DrumPads::instantiateNode()
{
    // The node starts with a complete choke table; later edits reach it as whole new tables
    // through sendChokeTable.
    return new DrumPadsNode(this, getHandlePdcSeparately(), createChokeTable(),
                            DrumPadsNode::Parts{getNoteObserver(), getPreviewNotePlayer()});
}

// Copies the model's values as they are when the node is made. Later changes do not pass through
// here: the two delay values, for instance, are sent by their setters below.
NestedDeviceChainNode::Setup NestedDeviceChain::nodeSetup()
{
    NestedDeviceChainNode::Setup setup;
    setup.channelActive = getActive();
    setup.filterChannel = getFilterNoteChannel();
    setup.overrideChannel = getOverrideNoteChannel();
    setup.isForDrums = getIsForDrums();
    setup.isForEffect = getIsForEffect();
    setup.hasDedicatedNoteInput = getHasDedicatedNoteInput();
    setup.hasDependencies = getHasDependencies();
    setup.playNote = getPlayNote();
    setup.compensationLatency = getCompensationLatencyInSamples();
    setup.outputAlignmentDelay = getOutputAlignmentCompensationDelay();
    setup.mixer = getMixer();
    setup.summationPoint = getInputSummationPoint();
    return setup;
}

// Yields a built node in each of three cases: the chain already has one, has none yet, or there is
// no chain at all.
DeviceChainNode* NestedDeviceChain::embeddedChainNode()
{
    // The device chain's node lives inside the nested chain's node and
    // stays the chain object's node for its messages and child edits.
    DeviceChain* chain = getDeviceChain();
    DeviceChainNode* embedded = nullptr;
    // An existing node is lent as it is, without building it again.
    if (chain != nullptr && chain->getNode() != nullptr) {
        embedded = static_cast<DeviceChainNode*>(chain->getNode());
        chain->lendNode(embedded);
    } else if (chain != nullptr) {
        embedded = static_cast<DeviceChainNode*>(chain->instantiateNode());
        // The new node is built before it is attached to the chain object.
        embedded->build();
        chain->attachEmbeddedNode(embedded);
    } else {
        // Without a device chain a node that stands for no object takes the place, so the nested
        // chain's node has an embedded chain in this case too.
        embedded = new DeviceChainNode(nullptr);
        embedded->build();
    }
    return embedded;
}

EngineObjectNode* NestedDeviceChain::instantiateNode()
{
    return new NestedDeviceChainNode(this, nodeSetup(), embeddedChainNode());
}

void NestedDeviceChain::setCompensationLatencyInSamples(int32_t value)
{
    NestedDeviceChainBase::setCompensationLatencyInSamples(value);
    reactions::Message message(*this, NestedDeviceChainNode::COMPENSATION_LATENCY_MESSAGE);
    message.addInt32(value);
    // The callback adds the delay parts that the new latency needs to the handover, sized for the
    // clamped value, while the message carries the value as given. The lambda holds its own copy
    // of the value and so does not depend on this call's parameter.
    sendWithDelaysTo<NestedDeviceChainNode>(*this, message, [value](NestedDeviceChainNode& node, DelayHandover& handover) {
        node.getEmbeddedChain().addCompensationParts(handover, clampEngineDelay(value));
    });
}

void NestedDeviceChain::setOutputAlignmentCompensationDelay(int32_t value)
{
    NestedDeviceChainBase::setOutputAlignmentCompensationDelay(value);
    // The cast gives null while there is no node, and the message is then posted without a delay
    // line to refer to.
    auto* node = dynamic_cast<NestedDeviceChainNode*>(getNode());
    postDelayMessage(*this, NestedDeviceChainNode::OUTPUT_ALIGNMENT_DELAY_MESSAGE, value,
                     node != nullptr ? &node->getOutputDelay() : nullptr);
}

EngineObjectNode* NestedDeviceChainSlot::instantiateNode()
{
    auto* node = new NestedDeviceChainSlotNode(this, getHandlePdcSeparately());
    // A slot made with its chain takes the chain's node at build.
    if (NestedDeviceChain* chain = getNestedDeviceChain()) {
        node->holdChainUntilBuild(chain->createNode<NestedDeviceChainNode>());
    }
    return node;
}

EngineObjectNode* ParallelNestedDeviceChainContainer::instantiateNode()
{
    return new ParallelNestedDeviceChainContainerNode(this, getHandlePdcSeparately());
}

// Uses the same node class as ParallelNestedDeviceChainContainer, so a change to that class
// affects both containers.
EngineObjectNode* ParallelEffectChainContainer::instantiateNode()
{
    return new ParallelNestedDeviceChainContainerNode(this, getHandlePdcSeparately());
}

EngineObjectNode* NoteEffectLayer::instantiateNode()
{
    return new NoteEffectLayerNode(this, getHandlePdcSeparately());
}

// Channels count from 1 in the model and from 0 in the node, so channel 1 is sent as 0. The value
// is stored in the model first and then sent, even if it is the same as before.
void ChainSelector::setChannel(int32_t value)
{
    ChainSelectorBase::setChannel(value);
    reactions::Message message(*this, CHANNEL_MESSAGE);
    message.addInt32(value - 1);
    message.send();
}

// Brings the node's reports into the model. It uses the publish methods rather than setters such
// as setChannel, which would send the value back to the node it came from. A report that lacks its
// value is ignored.
void ChainSelector::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case EFFECTIVE_INDEX_REPORT:
        if (hasValue) {
            publishEffectiveIndex(arguments->getInt(0));
        }
        break;
    case CHANNEL_REPORT:
        if (hasValue) {
            // Undoes the shift made in setChannel: a learned channel 9 is shown as 10.
            publishChannel(arguments->getInt(0) + 1);
        }
        break;
    case CC_REPORT:
        if (hasValue) {
            publishCc(arguments->getInt(0));
        }
        break;
    case BASE_KEY_REPORT:
        if (hasValue) {
            publishBaseKey(arguments->getInt(0));
        }
        break;
    case MIDI_LEARN_OFF_REPORT:
        // This report carries no value, since its arrival alone means that learning has ended.
        publishMidiLearn(false);
        break;
    default:
        break;
    }
}

// The base class edits the list first, because the table is built from the list as it then stands.
// The whole table is sent each time, not just the entry that changed.
void DrumPads::insertIntoChokes(DrumChoke* item, uint64_t index)
{
    DrumPadsBase::insertIntoChokes(item, index);
    sendChokeTable();
}

void DrumPads::removeFromChokes(DrumChoke* item, uint64_t index, bool releasing)
{
    DrumPadsBase::removeFromChokes(item, index, releasing);
    sendChokeTable();
}

void DrumPads::clearChokes()
{
    DrumPadsBase::clearChokes();
    sendChokeTable();
}

// Builds a fresh table from the current chokes. Equal pairs are kept, so the table can hold
// duplicates.
std::unique_ptr<DrumChokeTable> DrumPads::createChokeTable() const
{
    auto table = std::make_unique<DrumChokeTable>();
    table->reserve(getChokesCount());
    for (uint64_t i = 0; i < getChokesCount(); ++i) {
        const DrumChoke* choke = getChokesAt(i);
        // The narrowing comes before the range test: a key of -1 becomes 255 and the pair is left
        // out.
        const auto source = uint8_t(choke->getSrcKey());
        const auto target = uint8_t(choke->getDstKey());
        // A key byte above 127 names no key the node keeps sets for.
        if (source <= 127 && target <= 127) {
            table->push_back({source, target});
        }
    }
    // Sorting puts all targets of one source key side by side: 38/40, 36/42, 36/41 become 36/41,
    // 36/42, 38/40.
    std::sort(table->begin(), table->end(), [](const DrumChokeEntry& a, const DrumChokeEntry& b) {
        return a.sourceKey != b.sourceKey ? a.sourceKey < b.sourceKey : a.targetKey < b.targetKey;
    });
    return table;
}

void DrumPads::sendChokeTable()
{
    reactions::Message message(*this, CHOKE_TABLE_MESSAGE);
    // Tested before the table is made, because a table released into a message that cannot be
    // delivered would have no owner.
    if (!message.deliverable()) {
        return;
    }
    // The node owns the table from here on.
    message.addPointer(createChokeTable().release());
    message.send();
}

// Compares the stored key before and after, so the table is rebuilt only when the value kept by
// the base class really differs.
void DrumChoke::setSrcKey(int32_t value)
{
    const int32_t before = getSrcKey();
    DrumChokeBase::setSrcKey(value);
    if (getSrcKey() != before) {
        tellOwner();
    }
}

void DrumChoke::setDstKey(int32_t value)
{
    const int32_t before = getDstKey();
    DrumChokeBase::setDstKey(value);
    // As with the source key, setting the same target again sends nothing.
    if (getDstKey() != before) {
        tellOwner();
    }
}

// A choke that is not in a DrumPads object has nobody to tell, and the cast gives null. Its keys
// reach the node when insertIntoChokes sends the table.
void DrumChoke::tellOwner()
{
    if (auto* pads = dynamic_cast<DrumPads*>(getParent())) {
        pads->sendChokeTable();
    }
}

} // namespace tmo::core
