/*
 * Connects inports and, for processors with port lists, creates the ports from a layout and tracks
 * readiness. Ready means that every inport that is not optional is connected. onReady and
 * onNotReady run only when that state flips, be it through a connection, a disconnection or newly
 * configured ports. The port lists own their ports.
 */
#include "engine/core/Processor.h"

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <cmath>

namespace engine {

void Processor::connectInport(uint index, const Outport* outport) {
    if (getInport(index)->connect(outport))
        inportConnected(index);
}

// ---- DynamicPortsProcessor ----

DynamicPortsProcessor::~DynamicPortsProcessor() {
    for (Outport* port : outports)
        delete port;
    for (Inport* port : inports)
        delete port;
}

// Frames an outport needs for one internal block at the processing rate: 256 frames at 44100 with
// type 2 give 176400 * 256 / 44100 = 1024. The result can also shrink: at 96000, type 5 processes
// at 48000, so 256 becomes 128. It is 0 without an engine or a positive rate.
uint defaultOutportCapacity(const Oversampling* oversampling) {
    Engine* engine = Engine::instance;
    if (!engine)
        return 0;
    double rate = std::nearbyint(engine->_context->sampleRate);
    if (rate <= 0)
        return 0;
    auto rounded = std::uint32_t(rate);
    std::uint32_t processingRate = oversampling ? getOversampledSampleRate(rounded, oversampling) : rounded;
    return uint(std::floor(double(processingRate) * double(engine->_internalBlockSize) / double(rounded)));
}

void DynamicPortsProcessor::createPorts(const PortLayout* layout, const ProcessorCreationArgument*) {
    // With the room reserved up front, the push_back calls below need no allocation that could
    // throw and leak a port just created.
    inports.reserve(inports.size() + layout->inportTypes.size());
    outports.reserve(outports.size() + layout->outportTypes.size());
    for (std::uint64_t i = 0; i < layout->inportTypes.size(); ++i)
        inports.push_back(Inport::create(layout->inportTypes[i]));
    uint capacity = defaultOutportCapacity(layout->oversampling);
    for (std::uint64_t j = 0; j < layout->outportTypes.size(); ++j) {
        uint frames = getOutportCapacity(uint(j), capacity);
        // Own the port before anything else can throw.
        outports.push_back(nullptr);
        outports.back() = Outport::create(layout->outportTypes[j], frames);
    }
}

bool DynamicPortsProcessor::evaluateReadiness() {
    for (uint i = 0; i < inports.size(); ++i)
        if (!(inports[i] && inports[i]->isConnected()) && !isInportOptional(i))
            return false;
    return true;
}

void DynamicPortsProcessor::configurePorts(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    createPorts(layout, argument);
    // createPorts appends, so a new required inport that is still unconnected can take a ready
    // processor back to not ready.
    bool nowReady = evaluateReadiness();
    if (nowReady && !ready) {
        ready = true;
        onReady();
    } else if (!nowReady && ready) {
        ready = false;
        onNotReady();
    }
}

void DynamicPortsProcessor::inportConnected(uint) {
    if (ready || !evaluateReadiness())
        return;
    ready = true;
    onReady();
}

void DynamicPortsProcessor::inportDisconnected(uint) {
    if (!ready || evaluateReadiness())
        return;
    ready = false;
    onNotReady();
}

} // namespace engine
