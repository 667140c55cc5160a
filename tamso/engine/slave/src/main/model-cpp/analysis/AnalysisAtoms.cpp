// The measuring classes' setters: each stores, then tells its node.

#include "engine/core/Arguments.h"
#include "tmo/analysis/AnalysisAtom.h"
#include "tmo/analysis/ArrayReadoutComponent.h"
#include "tmo/analysis/ArrayReadoutComponentNode.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/LightweightOscilloscopeNode.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/OscilloscopeNode.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/SpectrumAnalyserComponentNode.h"
#include "tmo/analysis/SpectrumReadoutComponent.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"
#include "tmo/core/WindowFunction.h"

namespace tmo::core {

namespace {

// The arguments object passes to sendMessageToNode() and must not be used or freed here
// afterwards.
void sendInt(EngineObject& object, uint32_t messageId, int32_t value)
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value);
    object.sendMessageToNode(messageId, arguments);
}

} // namespace

// AnalysisAtomNode replaces its own delay when this message arrives, so a running readout picks it
// up without being set up again.
void AnalysisAtom::setAbsoluteDelayRelativeToInput(int32_t value)
{
    AnalysisAtomBase::setAbsoluteDelayRelativeToInput(value);
    sendInt(*this, ABSOLUTE_DELAY_MESSAGE, value);
}

void OscilloscopeAtom::setIsFrozen(bool value)
{
    OscilloscopeAtomBase::setIsFrozen(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendMessageToNode(IS_FROZEN_MESSAGE, arguments);
}

void OscilloscopeAtom::setChannelCount(ChannelCount* value)
{
    OscilloscopeAtomBase::setChannelCount(value);
    sendInt(*this, CHANNEL_COUNT_MESSAGE, 1);
}

void LightweightOscilloscopeAtom::setSignalsCount(int32_t value)
{
    LightweightOscilloscopeAtomBase::setSignalsCount(value);
    // The whole value is sent, although the port query below uses just its low byte.
    sendInt(*this, SIGNALS_COUNT_MESSAGE, value);
}

EngineObjectNode* OscilloscopeAtom::instantiateNode()
{
    return new OscilloscopeNode(this);
}

EngineObjectNode* LightweightOscilloscopeAtom::instantiateNode()
{
    return new LightweightOscilloscopeNode(this);
}

EngineObjectNode* ArrayReadoutComponent::instantiateNode()
{
    return new ArrayReadoutComponentNode(this);
}

EngineObjectNode* SpectrumReadoutComponent::instantiateNode()
{
    return new SpectrumReadoutComponentNode(this);
}

EngineObjectNode* SpectrumAnalyserComponent::instantiateNode()
{
    return new SpectrumAnalyserComponentNode(this);
}

bool OscilloscopeAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    // The index is checked at its full 64 bits before it is narrowed. Otherwise 4294967296 would
    // become 0 and be taken for the first port. On false, *type is left unwritten.
    if (index >= OscilloscopeNode::INPUTS) {
        return false;
    }
    *type = OscilloscopeNode::inportType(uint32_t(index));
    return true;
}

// As the node takes the count: the low byte, signed.
bool LightweightOscilloscopeAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    // A stored count of 257 gives 1 here, and 200 gives -56. Asking with the unnarrowed count
    // would describe ports that the node does not have.
    const auto signals = int8_t(getSignalsCount());
    if (index >= LightweightOscilloscopeNode::inportCount(signals)) {
        return false;
    }
    *type = LightweightOscilloscopeNode::inportType(signals, uint32_t(index));
    return true;
}

bool ArrayReadoutComponent::nodeInportType(uint64_t index, uint32_t* type) const
{
    // Array and spectrum readouts share this port type, so a change to the constant alters what
    // both accept.
    return singleInport(index, ArrayEventReadoutNode::INPUT_PORT_TYPE, type);
}

bool SpectrumReadoutComponent::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, ArrayEventReadoutNode::INPUT_PORT_TYPE, type);
}

bool SpectrumAnalyserComponent::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, SpectrumAnalyserComponentNode::INPUT_PORT_TYPE, type);
}

// Stored before it is sent: a node made later takes the size from the model.
void ArrayReadoutComponent::setArraySize(int32_t value)
{
    ArrayReadoutComponentBase::setArraySize(value);
    sendInt(*this, ARRAY_SIZE_MESSAGE, value);
}

void SpectrumReadoutComponent::setEffectiveFftOrder(int32_t value)
{
    SpectrumReadoutComponentBase::setEffectiveFftOrder(value);
    sendInt(*this, FFT_ORDER_MESSAGE, value);
}

void SpectrumAnalyserComponent::setOverlap(double value)
{
    SpectrumAnalyserComponentBase::setOverlap(value);
    auto* arguments = new engine::ArgumentsToNode();
    // Sent as a double, so the node has to read argument 0 with the matching getter; the fall
    // speed below goes as a float instead.
    arguments->addDouble(value);
    sendMessageToNode(OVERLAP_MESSAGE, arguments);
}

void SpectrumAnalyserComponent::setWindowFunction(WindowFunction* value)
{
    SpectrumAnalyserComponentBase::setWindowFunction(value);
    // Null is stored on the model but has no number to send, so the node gets no message and is
    // not told of the change.
    if (value != nullptr) {
        sendInt(*this, WINDOW_FUNCTION_MESSAGE, value->getNumber());
    }
}

void SpectrumAnalyserComponent::setEffectiveFftFallSpeed(float value)
{
    SpectrumAnalyserComponentBase::setEffectiveFftFallSpeed(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addFloat(value);
    sendMessageToNode(FALL_SPEED_MESSAGE, arguments);
}

void VuMeterAtom::setChannelCount(ChannelCount* value)
{
    VuMeterAtomBase::setChannelCount(value);
    // The node gets the plain number from meterChannels(), the same conversion used for building
    // the node and for its port type. The three have to agree, or the connected signal would not
    // match the meter's width.
    sendInt(*this, CHANNEL_COUNT_MESSAGE, meterChannels(value));
}

EngineObjectNode* VuMeterAtom::instantiateNode()
{
    // The width comes from the model at creation; later changes reach the node through
    // CHANNEL_COUNT_MESSAGE.
    return new VuMeterNode(this, uint32_t(meterChannels(getChannelCount())));
}

bool VuMeterAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, VuMeterNode::inportType(uint32_t(meterChannels(getChannelCount()))), type);
}

// Turns a channel count into the number of channels to meter. The values are compared by address,
// so each kind must be the one shared instance. A parent count is metered as two channels, like
// stereo, and scalar as one, like mono. Null or another kind gives 0.
int32_t VuMeterAtom::meterChannels(const ChannelCount* value)
{
    if (value == ChannelCount::parent || value == ChannelCount::stereo) {
        return 2;
    }
    if (value == ChannelCount::scalar || value == ChannelCount::mono) {
        return 1;
    }
    if (value == ChannelCount::quad) {
        return 4;
    }
    if (value == ChannelCount::octa) {
        return 8;
    }
    return 0;
}

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    // The reset is a one-time command: nothing is stored on the model, so a node made later knows
    // nothing of it.
    sendMessageToNode(RESET_PEAK_HOLD_MESSAGE, nullptr);
}

} // namespace tmo::core
