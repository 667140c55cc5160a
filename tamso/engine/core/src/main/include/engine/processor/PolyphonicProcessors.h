#pragma once
// The borders of a polyphonic device's per-voice region.
//
// engine::PolyphonicExpanderProcessor turns one set of inputs into one set of outports per voice: the outports
// are kind-major (kind k of voice v is entry k x voiceCount + v), so a voice's ports of one kind stand side by
// side. engine::PolyphonicReducerProcessor is the opposite border: one set of inports per voice, one outport per
// kind; its subclasses do the merging. Neither chooses a process function; the subclasses do.
//
// Ports are made in the constructor (not real-time; throws BadAllocation) and live as long as the processor.

#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"

#include <cstdint>
#include <vector>

namespace engine {

class PolyphonicExpanderProcessor : public Processor {
public:
    // One inport per inport type, then voiceCount outports of each outport type in layout order, with the
    // engine block's frames at the layout's processing rate.
    PolyphonicExpanderProcessor(const PortLayout* layout, std::uint16_t voiceCount);
    ~PolyphonicExpanderProcessor() override;

    virtual Outport* getVoiceOutport(uint kind, uint voice) { return outports[kind * voiceCount + voice]; }
    virtual uint getVoiceCount() { return voiceCount; }

    // Kind `index` of voice 0.
    Outport* getOutport(uint index) override { return outports[index * voiceCount]; }
    // Throws std::out_of_range past the inport count.
    Inport* getInport(uint index) override;
    uint getNumInports() override { return uint(inports.size()); }
    uint getNumOutports() override { return portKindCount; }
    bool isVoiceExpander() override { return true; }

    std::uint16_t portKindCount = 0;
    std::uint16_t voiceCount = 0;
    std::vector<Inport*> inports;   // owned
    std::vector<Outport*> outports; // owned, kind-major
};

class PolyphonicReducerProcessor : public Processor {
public:
    PolyphonicReducerProcessor() = default;
    ~PolyphonicReducerProcessor() override;

    // voiceCount inports of each inport type (kind-major), then one outport per outport type. Construction only.
    void createPorts(const PortLayout* layout, std::uint16_t voices);

    virtual Inport* getVoiceInport(uint kind, uint voice) { return inports[kind * voiceCount + voice]; }
    virtual uint getVoiceCount() { return voiceCount; }

    Outport* getOutport(uint index) override { return outports[index]; }
    // Per-voice inports only: stops the process ("Illegal state: ").
    Inport* getInport(uint index) override;
    uint getNumInports() override { return portKindCount; }
    uint getNumOutports() override { return uint(outports.size()); }
    bool isVoiceCombiner() override { return true; }

    std::uint16_t portKindCount = 0;
    std::uint16_t voiceCount = 0;
    std::vector<Inport*> inports;   // owned, kind-major
    std::vector<Outport*> outports; // owned
};

} // namespace engine
