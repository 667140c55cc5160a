#pragma once
// engine::DynamicPortsProcessor — a processor whose ports are built at run time from a port layout.
//
// Construction order: this base (no ports, not ready), the subclass's own fields, and then the most derived
// constructor calls configurePorts(layout, argument) as its last step, so that an override of
// configurePorts takes the place of the default and the subclass's onReady runs even during construction.
// When its constructor returns, a processor has its ports and its `ready` state.
//
// Readiness: ready while every inport is connected or optional; onReady / onNotReady run only when `ready`
// changes. Outport capacity: the engine's internal block size at the processor's rate (getOutportCapacity may
// enlarge it). A half-built processor frees the ports it already owns (the base destructor does).

#include "engine/core/AlignedClass.h"
#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"

#include <vector>

namespace engine {

class DynamicPortsProcessor : public Processor {
public:
    // Owned, one per port type, in layout order; the lists' storage lies beside the processor in its arena.
    std::vector<Inport*, PartAllocator<Inport*>> inports;
    std::vector<Outport*, PartAllocator<Outport*>> outports;
    bool ready = false;

    DynamicPortsProcessor() = default;
    // Deletes the outports, then the inports, in order.
    ~DynamicPortsProcessor() override;

    Outport* getOutport(uint index) override { return outports[index]; }
    Inport* getInport(uint index) override { return inports[index]; }
    uint getNumInports() override { return uint(inports.size()); }
    uint getNumOutports() override { return uint(outports.size()); }
    bool isReady() override { return ready; }
    // Sets `ready` and calls onReady when the processor becomes ready.
    void inportConnected(uint index) override;
    // Clears `ready` and calls onNotReady when the processor stops being ready.
    void inportDisconnected(uint index) override;

    // createPorts, then the readiness evaluation. Not real-time; throws BadAllocation. `argument` may be null.
    virtual void configurePorts(const PortLayout* layout, const ProcessorCreationArgument* argument);
    virtual void onReady() {}
    virtual void onNotReady() {}
    // The frame capacity of audio outport `index`; the default capacity unless overridden.
    virtual uint getOutportCapacity(uint index, uint defaultCapacity) { return defaultCapacity; }

    // Appends one port per layout type (null for a code that is no port type). Outport capacity: the running
    // engine's internal block size B at the processor's rate r, floor(r x B / R) with R the engine rate
    // rounded. Runs once, from construction. Not real-time; throws BadAllocation.
    void createPorts(const PortLayout* layout, const ProcessorCreationArgument* argument);

private:
    bool evaluateReadiness();
};

// floor(r x B / R) for the running engine (R its rate rounded, B its internal block size, r the rate of
// `oversampling`): the frames a processor at that rate produces per chunk. 0 without a running engine.
uint defaultOutportCapacity(const Oversampling* oversampling);

} // namespace engine
