#pragma once

// Test support for readout nodes: a readout atom of a schema class made with
// its required helper, its node made through the atom, and a record in plain
// memory handed to the node's helper; block contexts and audio and event
// outports to feed it.

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/ClassDefinition.h"
#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::test {

// A context of `frames` frames at `rate`; `tick` raises the readout tick.
inline engine::Context blockContext(uint32_t frames, bool tick = true, double rate = 48000.0)
{
    engine::Context context;
    context.chunkLength = frames;
    context.inverseChunkLength = frames != 0 ? 1.0f / float(frames) : 0.0f;
    context.sampleRate = rate;
    context.inverseSampleRate = 1.0 / rate;
    context.oversamplingFactor = 1.0;
    context.uiUpdateDue = tick;
    return context;
}

// An audio outport whose buffer holds `frames` frames of `channels`.
struct AudioInput {
    AudioInput(uint32_t frames, uint32_t channels) : port(frames, channels) {}
    engine::AudioBuffer& buffer() { return *port.getBuffer(); }
    // Frame-interleaved samples, the buffer no longer compressed.
    void set(const std::vector<float>& interleaved)
    {
        buffer().layout = buffer().channels;
        std::memcpy(buffer().samples(), interleaved.data(), interleaved.size() * sizeof(float));
    }
    // One frame standing for the whole block.
    void setCompressed(const std::vector<float>& frame)
    {
        buffer().layout = 0;
        std::memcpy(buffer().samples(), frame.data(), frame.size() * sizeof(float));
    }
    engine::AudioOutport port;
};

// The node of a readout atom of class `c`, looking, with a record of `bytes`
// bytes (none for 0) filled with `fill`.
template <class Node>
class Readout {
public:
    Readout(modrix::core::ClassDefinition* c, uint32_t bytes, uint8_t fill = 0)
        : memory(8 + bytes + 8, fill)
    {
        engineModel();
        uint32_t nextId = 1;
        object = makeWithRequiredTargets(c, nextId);
        atom = dynamic_cast<core::EngineObject*>(object.get());
        node = atom->template createNode<Node>();
        uint64_t header = bytes;
        std::memcpy(memory.data(), &header, sizeof header);
        if (bytes != 0) {
            setRecord({memory.data() + 8, bytes});
        }
    }
    ~Readout() { delete atom->takeNode(); }

    void setRecord(core::SharedMemoryRecord record)
    {
        auto* helper = dynamic_cast<core::EngineSharedMemoryHelperNode*>(node->getHelperNode());
        if (helper != nullptr) {
            helper->record = record;
        }
    }
    void look(bool value = true) { send(0, [&](engine::Arguments& a) { a.addBool(value); }); }
    template <class F>
    void send(uint32_t id, F fill)
    {
        engine::Arguments arguments;
        fill(arguments);
        node->processMessage(id, &arguments);
    }
    void sendInt(uint32_t id, int32_t value) { send(id, [&](engine::Arguments& a) { a.addInt(value); }); }

    // Runs the chosen process function; false when there is none.
    bool run(const engine::Context& context)
    {
        if (node->processFunc.isEmpty()) {
            return false;
        }
        node->processFunc.call(&context);
        return true;
    }

    uint8_t* data() { return memory.data() + 8; }
    template <class T>
    T at(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, memory.data() + 8 + offset, sizeof value);
        return value;
    }
    template <class T>
    void put(uint32_t offset, T value)
    {
        std::memcpy(memory.data() + 8 + offset, &value, sizeof value);
    }

    base::core::SmartPtr<modrix::core::ModelObject> object;
    core::EngineObject* atom = nullptr;
    Node* node = nullptr;
    std::vector<uint8_t> memory;
};

} // namespace tmo::test
