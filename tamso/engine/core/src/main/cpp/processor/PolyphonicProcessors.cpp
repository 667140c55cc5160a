/*
 * Creates and owns the ports of two mirrored bases: the expander has one port per kind and voice
 * on its output side, the reducer on its input side. These ports are stored kind by kind, with the
 * voices of a kind next to each other. The expander builds its ports in the constructor, the
 * reducer in a separate createPorts call.
 */
#include "engine/processor/PolyphonicProcessors.h"

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <stdexcept>

namespace engine {

PolyphonicExpanderProcessor::PolyphonicExpanderProcessor(const PortLayout* layout, std::uint16_t voices)
    : portKindCount(std::uint16_t(layout->outportTypes.size())), voiceCount(voices) {
    try {
        inports.reserve(layout->inportTypes.size());
        // Three kinds with four voices make 12 ports, with kind 1, voice 2 at position 6.
        // Reserving first means push_back cannot fail and lose a new port.
        outports.reserve(std::size_t(portKindCount) * voiceCount);
        for (std::uint64_t i = 0; i < layout->inportTypes.size(); ++i)
            inports.push_back(Inport::create(layout->inportTypes[i]));
        const uint capacity = defaultOutportCapacity(layout->oversampling);
        for (std::uint64_t k = 0; k < portKindCount; ++k)
            for (uint v = 0; v < voiceCount; ++v)
                outports.push_back(Outport::create(layout->outportTypes[k], capacity));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the ports made so far are
        // deleted here.
        for (Outport* port : outports)
            delete port;
        for (Inport* port : inports)
            delete port;
        throw;
    }
}

PolyphonicExpanderProcessor::~PolyphonicExpanderProcessor() {
    for (Outport* port : outports)
        delete port;
    for (Inport* port : inports)
        delete port;
}

// An index out of range throws std::out_of_range.
Inport* PolyphonicExpanderProcessor::getInport(uint index) { return inports.at(index); }

PolyphonicReducerProcessor::~PolyphonicReducerProcessor() {
    for (Outport* port : outports)
        delete port;
    for (Inport* port : inports)
        delete port;
}

void PolyphonicReducerProcessor::createPorts(const PortLayout* layout, std::uint16_t voices) {
    portKindCount = std::uint16_t(layout->inportTypes.size());
    voiceCount = voices;
    inports.reserve(std::size_t(portKindCount) * voiceCount);
    outports.reserve(layout->outportTypes.size());
    for (std::uint64_t k = 0; k < portKindCount; ++k)
        for (uint v = 0; v < voiceCount; ++v) {
            // The empty slot comes first: if create throws, it holds null, which delete accepts,
            // and the earlier ports still belong to the vector.
            inports.push_back(nullptr);
            inports.back() = Inport::create(layout->inportTypes[k]);
        }
    const uint capacity = defaultOutportCapacity(layout->oversampling);
    for (std::uint64_t j = 0; j < layout->outportTypes.size(); ++j) {
        outports.push_back(nullptr);
        outports.back() = Outport::create(layout->outportTypes[j], capacity);
    }
}

// Inports here exist per kind and voice, so a single index does not name one.
Inport* PolyphonicReducerProcessor::getInport(uint) {
    BASE_ILLEGAL_STATE(::base::core::String("can only use polyphonic outports on this processor"));
}

} // namespace engine
