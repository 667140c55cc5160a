#pragma once
// Small processors for graph tests: a constant source, a gain with an optional modulation input, a sink with
// fixed ports, and a container that calls its children's records and counts the changes that reach it.

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include <vector>

namespace engine::test {

// Writes `value` (compressed) into its mono outport each block.
class ConstantSource : public DynamicPortsProcessor {
public:
    ConstantSource(const PortLayout* layout, const ProcessorCreationArgument* argument) {
        configurePorts(layout, argument);
    }
    float value = 0.5f;
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &ConstantSource::process);
    }
    void process(const Context*) {
        AudioBuffer* out = static_cast<AudioOutport*>(outports[0])->getBuffer();
        for (int i = 0; i < 8; ++i)
            out->samples()[i] = value;
        out->layout = 0;
    }
};

// out = in x factor; inport 1 (a second signal multiplied in) is optional. Chooses nothing until ready.
class Gain : public DynamicPortsProcessor {
public:
    Gain(const PortLayout* layout, const ProcessorCreationArgument* argument)
        : voiceIndex(argument ? argument->voiceIndex : -1), voiceCount(argument ? argument->voiceCount : 0) {
        configurePorts(layout, argument);
    }
    float factor = 2.0f;
    int readyCalls = 0;
    int notReadyCalls = 0;
    int connectedCalls = 0;
    int changedCalls = 0;
    const int voiceIndex;
    const int voiceCount;

    bool isInportOptional(uint index) override { return index == 1; }
    void onReady() override {
        ++readyCalls;
        updateProcessFunc();
    }
    void onNotReady() override {
        ++notReadyCalls;
        updateProcessFunc();
    }
    void inportConnected(uint index) override {
        ++connectedCalls;
        DynamicPortsProcessor::inportConnected(index);
    }
    void processFuncChanged(const ProcessableAndProcessFunc&) override { ++changedCalls; }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        if (!ready)
            return {};
        return ProcessableAndProcessFunc::of(this, &Gain::process);
    }
    void process(const Context* context) {
        auto* in = static_cast<AudioInport*>(inports[0])->getBuffer();
        static_cast<AudioOutport*>(outports[0])->getBuffer()->multiplyTo(*in, factor, context->chunkLength);
    }
};

class Sink : public FixedPortsProcessor<Sink, 1, 0> {
public:
    Sink(const PortLayout*, const ProcessorCreationArgument*) { setPorts({&input}, {}); }
    AudioInport input;
    std::vector<float> seen;
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &Sink::process);
    }
    void process(const Context*) {
        const AudioBuffer* in = input.getBuffer();
        seen.push_back(in->samples()[0]);
    }
};

// Calls its children's records in order; counts how often a child's change reached it.
class Container : public Processable {
public:
    std::vector<Processable*> children;
    int invalidations = 0;

    Outport* getOutport(uint) override { return nullptr; }
    void adopt(Processable* child) {
        children.push_back(child);
        child->setParent(this);
        updateProcessFunc();
    }
    void invalidateProcessFunc(Processable* child) override {
        ++invalidations;
        Processable::invalidateProcessFunc(child);
    }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        for (Processable* child : children)
            if (!child->processFunc.isEmpty())
                return ProcessableAndProcessFunc::of(this, &Container::process);
        return {};
    }
    void process(const Context* context) {
        for (Processable* child : children)
            child->processFunc.call(context);
    }
};

} // namespace engine::test
