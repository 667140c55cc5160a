#include "tmo/routing/EngineHardwareAudioSourceNode.h"

#include <algorithm>
#include <string>

#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"
#include "tmo/routing/AudioBusChannels.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/component/ProcessSettings.h"

namespace tmo::core {

EngineHardwareAudioSourceNode::EngineHardwareAudioSourceNode(EngineObject* source)
    : AudioSourceNode(source), output(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 2)
{
}

EngineHardwareAudioSourceNode::~EngineHardwareAudioSourceNode()
{
    deleteHeldPart(meter);
}

void EngineHardwareAudioSourceNode::forgetPart(EngineObjectNode* part)
{
    if (part == meter) {
        meter = nullptr;
    }
}

void EngineHardwareAudioSourceNode::activate()
{
    active = true;
    if (meter != nullptr) {
        meter->activate();
    }
}

void EngineHardwareAudioSourceNode::build()
{
    auto* model = dynamic_cast<EngineHardwareAudioSource*>(getEngineObject());
    if (model == nullptr) {
        return;
    }
    const std::vector<unsigned char>& bytes = model->getChannelRouting();
    routingCount = uint32_t(std::min<std::size_t>(bytes.size(), MAX_ROUTING));
    if (bytes.size() > MAX_ROUTING) {
        base::core::System::logTimestamped(base::core::String("Hardware audio input routes " +
                                                              std::to_string(bytes.size()) +
                                                              " channels; only the first 8 are used"));
    }
    for (uint32_t i = 0; i < routingCount; ++i) {
        routing[i] = bytes[i];
    }
    hasRouting = routingCount > 0;
    busType = model->getAudioBusType() != nullptr ? model->getAudioBusType()->getNumber() : 1;
    channels = audioBusChannels(model->getAudioBusType());
    if (channels == 0) {
        base::core::System::logTimestamped("Hardware audio input of an unsupported bus type: it stays silent");
    }
    holdNodeOf(this, meter, model->getVuMeter());
    if (meter != nullptr) {
        meter->connectInport(0, &output);
        meter->updateProcessFunc();
    }
}

engine::ProcessableAndProcessFunc EngineHardwareAudioSourceNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &EngineHardwareAudioSourceNode::process);
}

void EngineHardwareAudioSourceNode::deactivate()
{
    active = false;
    output.getBuffer()->setSilent();
    if (meter != nullptr) {
        meter->deactivate();
    }
}

int32_t EngineHardwareAudioSourceNode::getRecordingCompensationDelay(uint32_t callerDelay, uint32_t engineDelay) const
{
    if (!compensateLatencyForAudioRecording.load(std::memory_order_relaxed)) {
        return int32_t(callerDelay);
    }
    engine::Engine* engine = engine::Engine::instance;
    engine::IoDevice* device = engine != nullptr ? engine->_audioIoDevice.get() : nullptr;
    int32_t latency = 0;
    if (device != nullptr) {
        const int32_t first = hasRouting ? int32_t(routing[0]) : 0;
        latency = device->getInputLatency(first, 0, 0) + device->getOutputLatency();
    }
    return int32_t(callerDelay) + int32_t(engineDelay) + latency;
}

void EngineHardwareAudioSourceNode::process(const engine::Context* context)
{
    engine::Engine* engine = engine::Engine::instance;
    processFrom(engine != nullptr ? engine->_audioIoDevice.get() : nullptr, context);
    if (meter != nullptr) {
        meter->processFunc.call(context);
    }
}

void EngineHardwareAudioSourceNode::processFrom(engine::IoDevice* device, const engine::Context* context)
{
    engine::AudioBuffer& buffer = *output.getBuffer();
    buffer.layout = buffer.channelCount();
    if (!hasRouting || device == nullptr) {
        buffer.setSilent();
        return;
    }
    const int32_t inputs = device->getInputChannelCount();
    const auto valid = [inputs](uint32_t index) { return int32_t(index) >= 0 && int32_t(index) < inputs; };
    int32_t pair[2] = {-1, -1};
    if (busType == 1) {
        const bool first = routingCount > 0 && valid(routing[0]);
        const bool second = routingCount > 1 && valid(routing[1]);
        if (first && second) {
            pair[0] = int32_t(routing[0]);
            pair[1] = int32_t(routing[1]);
        } else if (first) {
            pair[0] = pair[1] = int32_t(routing[0]);
        } else if (second) {
            pair[0] = pair[1] = int32_t(routing[1]);
        }
    } else if (busType == 0) {
        if (routingCount > 0 && valid(routing[0])) {
            pair[0] = pair[1] = int32_t(routing[0]);
        }
    }
    // A bus without a channel layout leaves the pair unset: silence rather
    // than an old block replayed.
    if (pair[0] < 0 || !device->running.load(std::memory_order_relaxed)) {
        buffer.setSilent();
        return;
    }
    device->readInput(&buffer, pair, 2, std::min(context->chunkLength, buffer.frameCapacity()), context->chunkOffset);
}

} // namespace tmo::core
