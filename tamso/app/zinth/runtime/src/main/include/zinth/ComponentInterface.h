#pragma once

// The engine's handle on one compiled DSP-language component, and the binary
// contract with the compiled code.
//
// Roles, fixed when an interface is made:
//  1. prototype: made empty by the JIT pool, its descriptor set by the compile;
//     never has state; kept by the pool for the life of the process;
//  2. atom instance: createInstance on the prototype; owns a fresh mono
//     context when the component has mono state;
//  3. voice instance: createVoiceInstance on the atom instance; shares its
//     mono context.
// Reference counts are atomic; whoever drops the last reference runs the
// compiled destructors on its own thread. A descriptor never changes after
// its compile has ended.

#include <cstdint>
#include <vector>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"

namespace zinth {

// One event port as compiled code sees it: 40 bytes addressed by offset.
struct EventPortRecord {
    void* data;                                 // events back to back, each elementSize bytes
    void* (*grow)(EventPortRecord* record);     // outputs only: enlarges data, returns it
    void* buffer;                               // outputs only: the engine's event buffer
    uint32_t count;
    uint32_t capacity;
    uint32_t elementSize;
    uint32_t padding;
};
static_assert(sizeof(EventPortRecord) == 40, "compiled code addresses the record by offset");

class ComponentInterface : public base::core::RefCountable {
public:
    using Constructor = void (*)(void* state, void* monoState);
    using Destructor = void (*)(void* state);
    using MonoFunction = void (*)(void* monoState);
    using Start = void (*)(void* state, uint32_t elapsedSamples);
    using Stop = void (*)(void* state);
    using Process = int32_t (*)(void* state, const void* const* audioInputs, uint64_t inputCompressedMask,
                                void* const* audioOutputs, uint64_t* outputCompressedMask,
                                EventPortRecord* eventInputs, EventPortRecord* eventOutputs);
    using InitValueOutports = void (*)(void* state, EventPortRecord* eventOutputs);

    // The compiled entry points and port tables of one component; filled by
    // its compile, read-only afterwards. Port tables are indexed by position
    // in their list, connection bits by inport or outport number.
    class Descriptor : public base::core::RefCountable {
    public:
        int32_t sampleRate = 0;
        int32_t blockSize = 0;
        bool parallelVoiceProcessing = false;
        Constructor constructor = nullptr;
        Destructor destructor = nullptr;
        Start start = nullptr;
        Stop stop = nullptr;
        Process process = nullptr;
        InitValueOutports initValueOutports = nullptr;
        MonoFunction monoConstructor = nullptr;
        MonoFunction monoDestructor = nullptr;
        std::vector<int32_t> audioInputIndices;
        std::vector<int32_t> audioOutputIndices;
        std::vector<int32_t> eventInputIndices;
        std::vector<int32_t> eventOutputIndices;
        std::vector<int32_t> eventInputEventSizes;
        std::vector<int32_t> eventOutputEventSizes;
        std::vector<int32_t> audioInputChannelCounts;
        std::vector<int32_t> audioOutputChannelCounts;
        std::vector<bool> audioInputIsDouble;
        std::vector<bool> audioOutputIsDouble;
        std::vector<bool> isInputConnected;
        std::vector<bool> isOutputConnected;
        std::vector<bool> eventInputIsValue;
        std::vector<bool> eventOutputIsValue;
        uint64_t instanceSize = 0;
        uint64_t monoSize = 0;
    };

    // State shared by all voices of one atom instance.
    class MonoCtx : public base::core::RefCountable {
    public:
        // Allocates the zeroed mono state; throws std::bad_alloc.
        explicit MonoCtx(Descriptor* descriptor);
        ~MonoCtx() override;
        void* monoState() const noexcept { return monoState_; }

    private:
        void* monoState_;
        base::core::SmartPtr<Descriptor> descriptor_;
    };

    // An empty prototype: no descriptor, no state.
    ComponentInterface() = default;
    ~ComponentInterface() override;

    ComponentInterface(const ComponentInterface&) = delete;
    ComponentInterface& operator=(const ComponentInterface&) = delete;

    // The thread that makes it (the object manager's). A new atom instance
    // with fresh state and, when the component has mono state, a fresh mono
    // context whose monoConstructor runs first; then the constructor. Throws
    // std::bad_alloc; nothing has been constructed for state that failed.
    base::core::SmartPtr<ComponentInterface> createInstance() const;
    // The same sharing this interface's mono context (none when it has none).
    base::core::SmartPtr<ComponentInterface> createVoiceInstance() const;

    Descriptor* getDescriptor() const noexcept { return descriptor_.get(); }
    // The compile's thread, before the task's state is published.
    void setDescriptor(Descriptor* descriptor) { descriptor_ = descriptor; }
    MonoCtx* getMonoContext() const noexcept { return monoContext_.get(); }
    void* getInstanceState() const noexcept { return instanceState_; }

    // State blocks: n rounded up to a multiple of 32, 32-byte aligned, the
    // first n bytes zeroed. Throws std::bad_alloc.
    static void* allocateState(uint64_t bytes);
    static void freeState(void* state) noexcept;

private:
    base::core::SmartPtr<MonoCtx> monoContext_;
    base::core::SmartPtr<Descriptor> descriptor_;
    void* instanceState_ = nullptr;
};

} // namespace zinth
