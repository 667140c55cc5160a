#pragma once
// engine::Processor — a DSP unit: a processable with typed inports and outports.
//
// Ports are made with the processor (from a port layout or as members) and connected by the owner without
// copying (a reader reads the writer's buffer in place). An unconnected inport that is not optional keeps the
// processor from being ready; owners connect unused audio inputs to the shared silent outports instead.
// Threads as for every processable: audio thread, between blocks or in the parent's block routine.

#include "engine/core/Processable.h"

namespace engine {

class Inport;

class Processor : public Processable {
public:
    Processor() = default;

    // Connects getInport(index) to `outport` (not null); calls inportConnected when the inport reports a
    // change. Disconnection is the owner's: the inport's disconnect, then inportDisconnected.
    void connectInport(uint index, const Outport* outport) override;

    virtual bool isReady() { return true; }
    // Fans one input out to per-voice outputs.
    virtual bool isVoiceExpander() { return false; }
    // Combines per-voice inputs into one output.
    virtual bool isVoiceCombiner() { return false; }
    // The inport at `index` (callers pass an index below the count).
    virtual Inport* getInport(uint index) = 0;
    virtual void inportConnected(uint index) {}
    virtual void inportDisconnected(uint index) {}
    // The inport may stay unconnected without making the processor not ready.
    virtual bool isInportOptional(uint index) { return false; }
    virtual uint getNumInports() = 0;
    virtual uint getNumOutports() = 0;
};

} // namespace engine
