#pragma once

// PortObserverNode: watches one outport of another node for the user
// interface (root child kind 6). The root calls `observe` once per chunk,
// after everything else has run; each kind of observer writes its readout
// into the record of its own shared-memory helper node, which it owns.
//
// The observed node is not the observer's: the observer registers as its
// watcher while the root holds the observer (audio thread), and forgets the
// node when the node's delete record is applied, before it can be freed.
// Built on the model thread; observes on the audio thread.

#include <cstdint>

#include "tmo/engine/EngineObjectNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class EngineSharedMemoryHelperNode;
class PortObserver;

class PortObserverNode : public EngineObjectNode, public NodeWatcher {
public:
    // Model thread. Takes the node of the observer's helper (its own from
    // now on; null without one) and the observed object's node as it is now
    // (null without one, or when its deletion is already queued). A null
    // observer observes nothing. Throws BadAllocation.
    explicit PortObserverNode(PortObserver* observer);
    ~PortObserverNode() override;

    // Audio thread, once per chunk, with the root's main context. Nothing
    // here; the observer kinds write their readouts.
    virtual void observe(const engine::Context* context) {}

    // Audio thread, as the root takes or lets go of this observer.
    void startWatching() noexcept;
    void stopWatching() noexcept;
    void onDetach() override;
    void watchedNodeDetached(EngineObjectNode* node) noexcept override;

    // The readout's helper node (owned), the node watched (null once it
    // went) and its outport's index.
    EngineSharedMemoryHelperNode* helper = nullptr;
    EngineObjectNode* observed = nullptr;
    int32_t portIndex = 0;

private:
    bool watching = false;
};

// The observed outport's means, peaks and a waveform of one sample per 100
// frames (1043 bytes: four floats, the write position, 1024 signed bytes,
// the constant flag).
class AudioPortObserverNode final : public PortObserverNode {
public:
    static constexpr uint32_t RECORD_BYTES = 1043;
    static constexpr uint32_t WAVEFORM_SIZE = 1024;

    using PortObserverNode::PortObserverNode;
    void observe(const engine::Context* context) override;

    // 32.32 frames until the next waveform sample.
    int64_t waveformCountdown = 0;
    uint16_t writePosition = 0;
};

// The value in force at the chunk's start of an integer or bool outport (4 bytes).
class DiscreteParameterPortObserverNode final : public PortObserverNode {
public:
    static constexpr uint32_t RECORD_BYTES = 4;
    using PortObserverNode::PortObserverNode;
    void observe(const engine::Context* context) override;
};

// 10 after a chunk with events, counting down to 0 over the quiet chunks (4 bytes).
class EventPortObserverNode final : public PortObserverNode {
public:
    static constexpr uint32_t RECORD_BYTES = 4;
    using PortObserverNode::PortObserverNode;
    void observe(const engine::Context* context) override;

    int32_t counter = 0;
};

} // namespace tmo::core
