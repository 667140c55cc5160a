#pragma once

// DeviceChainMeterNode: the level meter and note LED that a chain shows for
// its input and every device for its output. The owner points the two inputs
// at outports (`setInputs`) and runs the meter once per block after whatever
// it measures; the meter has a process function only while one of its parts
// has one (somebody looks at it).
//
// Made on the "Object Manager" thread; inputs, process and activation on the
// audio thread.

#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {

class DeviceChainMeterNode : public ComponentNode {
public:
    // The model's meter and its two atoms (each may be null in a test); the
    // level meter's channel count comes from its atom's channel setting
    // through VuMeterNode::channelsForSetting.
    DeviceChainMeterNode(EngineObject* meter, EngineObject* vuMeterAtom, EngineObject* noteLedAtom,
                         int32_t channelSetting = 0);
    ~DeviceChainMeterNode() override;

    // The node's flag and the level meter's flag; the note LED's own activate.
    void activate() override;
    // Both parts inactive, zero levels published once, the LED cleared.
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread (or while the owner is built): the measured outports, then
    // both parts' process functions chosen again.
    void setInputs(const engine::Outport* audio, const engine::Outport* notes);

    VuMeterNode& getLevelMeter() noexcept { return levelMeter; }
    NoteLedAtomNode& getNoteLed() noexcept { return noteLed; }

    // The level meter, then the note LED. Audio thread.
    void process(const engine::Context* context);

private:
    VuMeterNode levelMeter;
    NoteLedAtomNode noteLed;
};

} // namespace tmo::core
