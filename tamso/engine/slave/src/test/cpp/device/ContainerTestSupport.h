#pragma once

// Test support for containers of nested chains: contents with a state that
// shows the order and the inputs of every block, nested chains holding one
// device with such contents, and a rig that drives a container block by
// block against a chosen "audio" pool.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceChainTestSupport.h"
#include "base/core/ThreadPool.h"
#include "engine/core/Engine.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"
#include "tmo/device/NestedDeviceChainNode.h"

namespace tmo::core::test {

// A one-pole smoother of its audio plus a level for every held note (key
// and channel count), so that a block run twice, out of order or with other
// notes gives other samples. Records the notes it received and the threads
// it ran on.
class StatefulContents : public ComponentNode {
public:
    explicit StatefulContents(float coefficient)
        : ComponentNode(nullptr), coefficient(coefficient), audioOut(1024, 2), noteOut(engine::port_type::kNoteEvents, 64)
    {
    }
    engine::Outport* getOutport(engine::uint port) override
    {
        return port == 0 ? static_cast<engine::Outport*>(&audioOut) : port == 1 ? &noteOut : nullptr;
    }
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        (port == 0 ? audioIn : noteIn) = outport;
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &StatefulContents::process);
    }
    void process(const engine::Context* context)
    {
        threads.push_back(std::this_thread::get_id());
        noteOut.getBuffer()->clear();
        if (const engine::EventBufferBase* events = static_cast<const engine::EventOutport*>(noteIn)->resolveEvents()) {
            for (uint32_t i = 0; i < events->count; ++i) {
                const auto& e = events->event<engine::NoteEvent>(i);
                received.push_back(e);
                noteOut.getBuffer()->append(e);
                if (e.type == engine::NoteEvent::noteOn) {
                    level += float(e.key + 128 * e.channel) / 65536.0f;
                } else if (e.type == engine::NoteEvent::noteOff) {
                    level -= float(e.key + 128 * e.channel) / 65536.0f;
                }
            }
        }
        const engine::AudioBuffer& in = *static_cast<const engine::AudioOutport*>(audioIn)->resolveAudio();
        engine::AudioBuffer& out = *audioOut.getBuffer();
        out.layout = 2;
        lastLeft.resize(context->chunkLength);
        for (uint32_t f = 0; f < context->chunkLength; ++f) {
            for (uint32_t c = 0; c < 2; ++c) {
                const float x = in.isCompressed() ? in.samples()[c] : in.samples()[f * in.frameStride() + c];
                if (c == 0) {
                    lastLeft[f] = x;
                }
                state[c] = state[c] * coefficient + x * (1.0f - coefficient) + level;
                out.samples()[2 * f + c] = state[c];
            }
        }
    }

    float coefficient;
    float state[2] = {};
    float level = 0.0f;
    engine::AudioOutport audioOut;
    engine::EventOutport noteOut;
    const engine::Outport* audioIn = nullptr;
    const engine::Outport* noteIn = nullptr;
    std::vector<engine::NoteEvent> received;
    std::vector<std::thread::id> threads;
    // The left input of the last block.
    std::vector<float> lastLeft;
};

// An index parameter's node: per block the value in force (carried over),
// then one event per change given for the block.
class TestIndexNode : public ComponentNode {
public:
    explicit TestIndexNode(int32_t value) : ComponentNode(nullptr), out(25, 16)
    {
        out.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, value});
    }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &out : nullptr; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &TestIndexNode::process);
    }
    void process(const engine::Context*)
    {
        out.carryOverLastEvent();
        for (const engine::IntEvent& change : changes) {
            out.getBuffer()->append(change);
        }
        changes.clear();
    }
    // Changes for the next block: (frame, value).
    void change(int32_t frame, int32_t value) { changes.push_back({engine::frameToTime(frame), value}); }

    engine::EventOutport out;
    std::vector<engine::IntEvent> changes;
};

// A node of kind `Node` that keeps its reports for the model.
template <class Node>
class Reporting : public Node {
public:
    using Node::Node;
    void reportSelection(uint32_t id, const int32_t* value) override
    {
        reports.push_back(std::to_string(id) + (value != nullptr ? " " + std::to_string(*value) : ""));
    }
    std::vector<std::string> reports;
};

// Nested chains with one stateful device each; the devices live as long as
// the maker (declare it before the container that deletes the chains).
struct ChainMaker {
    NestedDeviceChainNode* make(NestedDeviceChainNode::Setup setup, float coefficient = 0.5f, int32_t delay = 0)
    {
        auto* contents = new StatefulContents(coefficient);
        contentsOf.push_back(contents);
        return make(setup, contents, delay);
    }
    // The same with contents of the caller's, which the device takes.
    NestedDeviceChainNode* make(NestedDeviceChainNode::Setup setup, ComponentNode* contents, int32_t delay = 0)
    {
        auto* embedded = new DeviceChainNode(nullptr);
        embedded->build();
        auto* chain = new NestedDeviceChainNode(nullptr, setup, embedded);
        chain->build();
        DeviceNode::Setup device;
        device.contentsNode = contents;
        device.contentsDelay = delay;
        devices.push_back(std::make_unique<DeviceNode>(nullptr, device));
        devices.back()->build();
        setEnabledEvents(*devices.back(), true);
        embedded->addChildNode(DeviceChainNode::DEVICE_KIND, devices.back().get(), 0);
        return chain;
    }
    std::vector<std::unique_ptr<DeviceNode>> devices;
    std::vector<StatefulContents*> contentsOf;
};

// Runs with `pool` as the engine's "audio" pool (null: none) while it lives,
// and with the containers' minimum work per helper thread at
// `minimumWorkPerThread`: by default none, so that every section of two or
// more items runs on as many threads as the pool has, however light.
class PoolSwap {
public:
    explicit PoolSwap(std::unique_ptr<base::core::ThreadPool> pool, int64_t minimumWorkPerThread = 0)
        : previousMinimum(MultiNestedDeviceChainContainerNode::getMinimumWorkPerThread())
    {
        std::swap(engine::Engine::instance->audioPool, pool);
        previous = std::move(pool);
        MultiNestedDeviceChainContainerNode::setMinimumWorkPerThread(minimumWorkPerThread);
    }
    ~PoolSwap()
    {
        MultiNestedDeviceChainContainerNode::setMinimumWorkPerThread(previousMinimum);
        std::swap(engine::Engine::instance->audioPool, previous);
    }
    base::core::ThreadPool* get() const { return engine::Engine::instance->audioPool.get(); }

private:
    std::unique_ptr<base::core::ThreadPool> previous;
    int64_t previousMinimum;
};

inline std::unique_ptr<base::core::ThreadPool> makePool(uint32_t workers)
{
    return std::make_unique<base::core::ThreadPool>(base::core::String("test-audio"), workers,
                                                    base::core::Thread::ThreadPriority::Normal);
}

// The samples a reader of `port` sees over `frames`, as bytes.
inline void appendBytes(std::vector<uint8_t>& out, engine::Outport* port, uint32_t frames)
{
    const engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(port)->resolveAudio();
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < 2; ++c) {
            const float x = buffer.isCompressed() ? buffer.samples()[c] : buffer.samples()[f * buffer.frameStride() + c];
            uint8_t bytes[4];
            std::memcpy(bytes, &x, 4);
            out.insert(out.end(), bytes, bytes + 4);
        }
    }
}

inline engine::NoteEvent noteOn(int32_t key, int32_t channel = 0, int32_t frame = 0)
{
    engine::NoteEvent event = note(engine::NoteEvent::noteOn, key, 0.5f, frame);
    event.channel = channel;
    return event;
}

inline engine::NoteEvent noteOff(int32_t key, int32_t channel = 0, int32_t frame = 0)
{
    engine::NoteEvent event = note(engine::NoteEvent::noteOff, key, 0.5f, frame);
    event.channel = channel;
    return event;
}

} // namespace tmo::core::test
