/*
 * Hosts at most one nested chain behind four fixed outports, so that whatever reads them can stay
 * connected while the chain comes and goes. The audio and note outports are proxies that forward
 * to the chain's own outports or, with no chain, to shared silent ones. A chain is wired up in
 * takeChain(), reached from build() and from CHAIN_MESSAGE, which sets inputs, parent, proxies and
 * activation. During processing the slot reports input activity to the chain and runs the chain's
 * process function; it copies no audio itself.
 */
#include "tmo/device/NestedDeviceChainSlotNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::core {

NestedDeviceChainSlotNode::NestedDeviceChainSlotNode(EngineObject* slot, bool handlePdcSeparately)
    : NestedDeviceChainContainerNode(slot, handlePdcSeparately)
{
    // The proxies get a target at once, so they resolve to silence and no notes until a chain
    // arrives.
    audioProxy.setForward(engine::AudioOutport::getZeroOutport(2));
    notesProxy.setForward(engine::EventOutport::getEmptyNoteOutport());
}

NestedDeviceChainSlotNode::~NestedDeviceChainSlotNode()
{
    deleteHeldPart(chain);
}

engine::Outport* NestedDeviceChainSlotNode::getOutport(engine::uint port)
{
    switch (port) {
    case 0:
        return &audioProxy;
    case 1:
        return &notesProxy;
    case 2:
        return &present;
    case 3:
        return &latency;
    default:
        return nullptr;
    }
}

// build() calls this with the chain already held, so each step has to stand being repeated for the
// same node. A null node puts the proxies back on the shared outports.
void NestedDeviceChainSlotNode::takeChain(NestedDeviceChainNode* node)
{
    chain = node;
    if (chain == nullptr) {
        audioProxy.setForward(engine::AudioOutport::getZeroOutport(2));
        notesProxy.setForward(engine::EventOutport::getEmptyNoteOutport());
        updateProcessFunc();
        return;
    }
    chain->partHolder = this;
    // Inputs connected while the slot was empty were kept in outerAudio and outerNotes and are
    // handed on here.
    chain->connectInport(0, outerAudio);
    chain->connectInport(1, outerNotes);
    chain->setParent(this);
    audioProxy.setForward(chain->getOutport(0));
    notesProxy.setForward(chain->getOutport(1));
    // Brings the chain in line with the slot's own state, and makes no call when the two already
    // agree.
    if (active && !chain->active) {
        chain->activate();
    } else if (!active && chain->active) {
        chain->deactivate();
    }
    updateProcessFunc();
}

void NestedDeviceChainSlotNode::build()
{
    updateChannelCount();
    present.carryOverLastEvent();
    latency.carryOverLastEvent();
    if (chain == nullptr) {
        present.getBuffer()->append(engine::BoolEvent{0, false});
        latency.getBuffer()->append(engine::IntEvent{0, 0});
        return;
    }
    takeChain(chain);
    // A chain that holds no devices is reported as not present: the flag tells of devices, not of
    // the chain.
    const bool devices = chain->getEmbeddedChain().getDeviceCount() > 0;
    present.getBuffer()->append(engine::BoolEvent{0, devices});
    latency.getBuffer()->append(engine::IntEvent{0, latencySum()});
}

void NestedDeviceChainSlotNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != CHAIN_MESSAGE || arguments == nullptr || arguments->count == 0) {
        return;
    }
    auto* node = static_cast<NestedDeviceChainNode*>(arguments->getPointer(0));
    if (node != chain) {
        NestedDeviceChainNode* old = chain;
        // The old node also loses its pointers back to this slot, so it can't call a holder that
        // no longer knows it. A message naming the current chain skips this.
        chain = nullptr;
        if (old != nullptr) {
            old->parent = nullptr;
            old->partHolder = nullptr;
        }
        // The old chain's node goes with its own object through the node
        // manager; the slot only lets go of it.
    }
    if (node != nullptr) {
        // Done before takeChain(), which may activate the node.
        node->refreshSettingsNode();
    }
    takeChain(node);
}

void NestedDeviceChainSlotNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port > 1) {
        return;
    }
    (port == 0 ? outerAudio : outerNotes) = outport;
    // Without a chain the outport is only remembered; takeChain() connects it later.
    if (chain != nullptr) {
        chain->connectInport(port, outport);
        chain->updateProcessFunc();
        if (active != chain->active) {
            active ? chain->activate() : chain->deactivate();
        }
    }
}

void NestedDeviceChainSlotNode::activate()
{
    active = true;
    if (chain != nullptr) {
        chain->activate();
    }
}

void NestedDeviceChainSlotNode::deactivate()
{
    // Mirrors activate(): the chain goes down while the slot still counts as active.
    if (chain != nullptr) {
        chain->deactivate();
    }
    active = false;
}

engine::ProcessableAndProcessFunc NestedDeviceChainSlotNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (chain == nullptr) {
        // processSlot() dereferences chain unchecked and relies on the empty result here. It is
        // also the method that updates keepsParentAwake, so the flag is cleared by hand.
        keepsParentAwake = false;
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &NestedDeviceChainSlotNode::processSlot);
}

void NestedDeviceChainSlotNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    if (chain != nullptr) {
        chain->refreshSettingsNode();
    }
}

void NestedDeviceChainSlotNode::forgetPart(EngineObjectNode* part)
{
    if (part == chain) {
        chain = nullptr;
        audioProxy.setForward(engine::AudioOutport::getZeroOutport(2));
        notesProxy.setForward(engine::EventOutport::getEmptyNoteOutport());
    }
}

int32_t NestedDeviceChainSlotNode::latencySum() const noexcept
{
    if (chain == nullptr) {
        return 0;
    }
    const DeviceChainNode& devices = chain->getEmbeddedChain();
    // A device counts only if both of its active flags are set. An input delay of 10 and devices
    // of 64, 32 (switched off) and 128 give 10 + 64 + 128 = 202.
    int32_t sum = devices.getInputDelay();
    for (std::size_t i = 0; i < devices.getDeviceCount(); ++i) {
        const DeviceNode* device = devices.getDevice(i);
        if (device->effectiveActive && device->active) {
            sum += device->getDelay();
        }
    }
    return sum;
}

void NestedDeviceChainSlotNode::processSlot(const engine::Context* context)
{
    const engine::AudioBuffer* audio =
        outerAudio != nullptr ? static_cast<const engine::AudioOutport*>(outerAudio)->resolveAudio() : nullptr;
    const engine::EventBufferBase* notes =
        outerNotes != nullptr ? static_cast<const engine::EventOutport*>(outerNotes)->resolveEvents() : nullptr;
    // A missing outport counts as silent. The activity is set before the chain runs, so that it
    // applies to this block.
    chain->setInputActivity(audio != nullptr && !audio->isSilent(context->chunkLength),
                            notes != nullptr && notes->count > 0);
    chain->processFunc.call(context);
    keepsParentAwake = !chain->processFunc.isEmpty();
    // In this mode both values are published again each block, so device changes made after
    // build() reach the outports.
    if (handlePdcSeparately) {
        present.carryOverLastEvent();
        latency.carryOverLastEvent();
        const bool devices = chain->getEmbeddedChain().getDeviceCount() > 0;
        present.getBuffer()->append(engine::BoolEvent{0, devices});
        latency.getBuffer()->append(engine::IntEvent{0, devices ? latencySum() : 0});
    }
}

} // namespace tmo::core
