#pragma once

// PluginAudioContext: one plug-in instance's view of the shared-memory audio
// context of the thread that processes it.
//
// Aims: a block costs nothing but pointer reads while an instance stays on one
// audio thread; moving to another thread re-points every shared pointer once.
// Invariants: channels below 128 live in the shared context (input slot i at
// base + i * 4096, output at base + 524288 + i * 4096); channels from 128 on
// have private buffers owned here. Counts read from the shared context are
// clamped to the capacities before use.
// Life cycle: built with the instance's I/O state on the host main thread ->
// bind (audio thread) -> start / process / stop -> unbind -> released with the
// I/O state.
// Threads: one audio thread at a time between bind and unbind; the shared
// memory is ordered by the pipe round trip (remote) or the direct call.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "plugin/PluginEventRecords.h"

namespace plugin {

class PluginInstance;
class PluginIOState;
class PluginAudioContext;

// The format's process record of an instance, re-pointed after every change of
// the context's shared-memory binding.
class PluginNativeAudioContext : public base::core::Object {
public:
    // Audio thread, from bindToAudioThread.
    virtual void bind(PluginAudioContext& context) = 0;
};

class PluginAudioContext : public base::core::Object {
public:
    static constexpr std::int32_t SHARED_CHANNELS = 128;
    static constexpr std::int64_t CHANNEL_BYTES = 4096;
    static constexpr std::int64_t OUTPUT_AUDIO = 524288;
    static constexpr std::int64_t INPUT_EVENTS = 1048576;
    static constexpr std::int64_t OUTPUT_EVENTS = 1179648;
    static constexpr std::int64_t PARAMETER_CHANGES = 1310720;
    static constexpr std::int64_t INPUT_EVENT_COUNT = 2293760;
    static constexpr std::int64_t PARAMETER_CHANGE_COUNT = 2293764;
    static constexpr std::int64_t OUTPUT_EVENT_COUNT = 2293768;
    static constexpr std::int64_t TRANSPORT = 2293772;
    static constexpr std::int32_t EVENT_CAPACITY = 4096;
    static constexpr std::int32_t PARAMETER_CHANGE_CAPACITY = 65536;

    // Host main thread. engineSide / pluginSide only tell the kind's role.
    // Throws std::bad_alloc for the private buffers.
    PluginAudioContext(bool engineSide, bool pluginSide, std::int32_t blockSize, const PluginIOState& ioState);
    ~PluginAudioContext() override;

    // Audio thread. Records the index and re-points when it differs from the
    // mapped one. index must lie in 0 .. contexts - 1 of the manager.
    virtual void bindToAudioThread(std::int32_t index);
    virtual void unbindFromAudioThread();
    // Audio thread, between bind and unbind.
    virtual void startProcessing() = 0;
    virtual std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) = 0;
    virtual void stopProcessing() = 0;

    // Sorts the input events by sample offset when marked, and clears the mark.
    // Audio thread; allocates nothing.
    void sortInputEventsIfNeeded();

    bool isStarted() const { return started; }
    void setStarted(bool value) { started = value; }
    std::int32_t getBlockSize() const { return blockSize; }
    std::int32_t getCurrentAudioThreadIndex() const { return currentIndex; }
    std::int32_t getMappedAudioThreadIndex() const { return mappedIndex; }
    float* const* getInputChannels() const { return inputs.data(); }
    float* const* getOutputChannels() const { return outputs.data(); }
    std::int32_t getInputChannelCount() const { return static_cast<std::int32_t>(inputs.size()); }
    std::int32_t getOutputChannelCount() const { return static_cast<std::int32_t>(outputs.size()); }
    // Counts clamped to 0 .. capacity.
    std::int32_t getInputEventCount() const;
    std::int32_t getParameterChangeCount() const;
    PluginEventRecord* getInputEvents() const { return inputEvents; }
    PluginEventRecord* getOutputEvents() const { return outputEvents; }
    std::int32_t* getOutputEventCountPointer() const { return outputEventCount; }
    std::int32_t* getInputEventCountPointer() const { return inputEventCount; }
    std::int32_t* getParameterChangeCountPointer() const { return parameterChangeCount; }
    PluginParameterChangeRecord* getParameterChanges() const { return parameterChanges; }
    PluginTransportInfo* getTransport() const { return transport; }
    bool inputEventsNeedSorting() const { return needsSorting; }
    void setInputEventsNeedSorting(bool value) { needsSorting = value; }
    PluginNativeAudioContext* getNativeContext() const { return nativeContext.get(); }
    void setNativeContext(PluginNativeAudioContext* context) { nativeContext = context; }

private:
    void repoint(std::int32_t index);

    bool started = false;
    std::int32_t blockSize;
    std::int64_t roundedBlockSize;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    std::vector<float*> privateBuffers;
    std::int32_t* inputEventCount = nullptr;
    PluginEventRecord* inputEvents = nullptr;
    std::int32_t* outputEventCount = nullptr;
    PluginEventRecord* outputEvents = nullptr;
    std::int32_t* parameterChangeCount = nullptr;
    PluginParameterChangeRecord* parameterChanges = nullptr;
    PluginTransportInfo* transport = nullptr;
    std::int32_t currentIndex = -1;
    std::int32_t mappedIndex = -1;
    base::core::SmartPtr<PluginNativeAudioContext> nativeContext;
    bool needsSorting = false;
};

// The kind that runs next to its instance: in the engine for an in-process
// plug-in, in the plug-in host program for the engine's remote one. Each call
// goes through the instance's processing-call protocol.
class DirectPluginAudioContext : public PluginAudioContext {
public:
    // instance is not counted: the instance owns its I/O state, which owns this.
    DirectPluginAudioContext(bool engineSide, std::int32_t blockSize, const PluginIOState& ioState,
                             PluginInstance* instance);
    void startProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;
    PluginInstance* getInstance() const { return instance; }

private:
    PluginInstance* instance;
};

} // namespace plugin
