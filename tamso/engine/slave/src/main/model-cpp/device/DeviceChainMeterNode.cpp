/*
 * Combines a level meter and a note indicator into one node that is run as a unit. Both parts are
 * embedded members, registered with their model atoms for as long as this node lives. The owner
 * supplies the audio and note outports through setInputs() and then runs process() once per block,
 * as long as at least one part has something to do.
 */
#include "tmo/device/DeviceChainMeterNode.h"

#include "tmo/engine/EngineObject.h"

namespace tmo::core {

DeviceChainMeterNode::DeviceChainMeterNode(EngineObject* meter, EngineObject* vuMeterAtom, EngineObject* noteLedAtom,
                                           int32_t channelSetting)
    : ComponentNode(meter), levelMeter(vuMeterAtom, VuMeterNode::channelsForSetting(channelSetting)),
      noteLed(noteLedAtom)
{
    levelMeter.build();
    noteLed.build();
    // The atoms keep the embedded nodes as theirs.
    for (EngineObjectNode* part : {static_cast<EngineObjectNode*>(&levelMeter), static_cast<EngineObjectNode*>(&noteLed)}) {
        // A part without an atom has no engine object and still works, but is registered nowhere.
        if (EngineObject* atom = part->getEngineObject()) {
            atom->attachEmbeddedNode(part);
        }
    }
    for (engine::Processable* part : {static_cast<engine::Processable*>(&levelMeter),
                                      static_cast<engine::Processable*>(&noteLed)}) {
        part->updateProcessFunc();
        part->setParent(this);
        part->updateProcessFunc();
    }
}

DeviceChainMeterNode::~DeviceChainMeterNode()
{
    // The atoms hold pointers to members of this node, so they must let go before those members
    // are destroyed.
    for (EngineObjectNode* part : {static_cast<EngineObjectNode*>(&levelMeter), static_cast<EngineObjectNode*>(&noteLed)}) {
        if (EngineObject* atom = part->getEngineObject()) {
            atom->detachEmbeddedNode(part);
        }
    }
}

void DeviceChainMeterNode::activate()
{
    active = true;
    levelMeter.active = true;
    noteLed.activate();
}

void DeviceChainMeterNode::deactivate()
{
    active = false;
    levelMeter.active = false;
    // Levels and held notes are cleared so that an inactive meter does not keep showing its last
    // state.
    levelMeter.resetLevels();
    noteLed.active = false;
    noteLed.clearNoteState();
}

engine::ProcessableAndProcessFunc DeviceChainMeterNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // The choice depends on the functions of both parts, so those have to be up to date before
    // this node's own function is updated.
    if (levelMeter.processFunc.isEmpty() && noteLed.processFunc.isEmpty()) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &DeviceChainMeterNode::process);
}

void DeviceChainMeterNode::setInputs(const engine::Outport* audio, const engine::Outport* notes)
{
    levelMeter.connectInport(0, audio);
    noteLed.connectInport(0, notes);
    levelMeter.updateProcessFunc();
    noteLed.updateProcessFunc();
}

void DeviceChainMeterNode::process(const engine::Context* context)
{
    // One of the two functions may be empty here, since a single busy part is enough to make this
    // node run.
    levelMeter.processFunc.call(context);
    noteLed.processFunc.call(context);
}

} // namespace tmo::core
