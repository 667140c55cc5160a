#pragma once

// ZinthAtomProcessor: one voice of a DSP-language atom. It makes its own
// voice instance of the atom's current component, builds its inports and
// outports from the component's port tables, and per block hands the
// connected buffers to the compiled process function and publishes what it
// wrote (compressed outputs, event counts). Without an instance it has no
// ports and does nothing.
//
// Threads: built on the model thread; everything else on the audio thread
// (or a voice worker), allocating nothing: an event output grows in the
// room its buffer was made with.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Processor.h"
#include "zinth/ComponentInterface.h"

namespace engine {
class EventBufferBase;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class ZinthAtomNode;

class ZinthAtomProcessor final : public engine::Processor {
public:
    // Events an output's buffer holds at most (its count is 16 bits).
    static constexpr uint32_t MAX_EVENTS = 65535;

    ZinthAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    ~ZinthAtomProcessor() override;

    ZinthAtomProcessor(const ZinthAtomProcessor&) = delete;
    ZinthAtomProcessor& operator=(const ZinthAtomProcessor&) = delete;

    engine::Outport* getOutport(engine::uint index) override;
    engine::Inport* getInport(engine::uint index) override;
    engine::uint getNumInports() override { return engine::uint(inports.size()); }
    engine::uint getNumOutports() override { return engine::uint(outports.size()); }
    bool isInportOptional(engine::uint index) override { return true; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void activate() override;
    void deactivate() override;
    void inportConnected(engine::uint index) override { wirePorts(); }
    void inportDisconnected(engine::uint index) override { wirePorts(); }

    void process(const engine::Context* context);
    // Called by compiled code when an event output is full: doubles the
    // record's storage in the buffer's own room (up to the buffer's largest
    // capacity) and answers it; a full one answers the same storage and
    // counts the dropped event. Allocates nothing.
    static void* growEventBuffer(zinth::EventPortRecord* record);

    zinth::ComponentInterface* getVoiceInstance() const noexcept { return voiceInstance.get(); }
    bool isStarted() const noexcept { return started; }

private:
    void wirePorts();
    engine::EventBufferBase* eventBufferOf(int32_t outport) const;

    ZinthAtomNode* node = nullptr;
    base::core::SmartPtr<zinth::ComponentInterface> voiceInstance;
    std::vector<std::unique_ptr<engine::Inport>> inports;
    std::vector<std::unique_ptr<engine::Outport>> outports;
    std::vector<const void*> audioInputs;
    uint64_t inputMask = 0;
    std::vector<void*> audioOutputs;
    uint64_t outputMask = 0;
    std::vector<zinth::EventPortRecord> eventInputs;
    std::vector<zinth::EventPortRecord> eventOutputs;
    bool started = false;
    uint64_t endSampleCounter = 0;
};

} // namespace tmo::common_atoms
