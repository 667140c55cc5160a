#pragma once

// RootGenericModuleNode: the audio side of a root generic module, the top of
// a modular device whose sound is made by a graph of components.
//
// What runs per block (`process`), in this order:
//   1. rewire the components when their connections changed: every inport
//      from its settings node's entry (a source component's outport, through
//      a converter where rates or types differ, or a constant outport);
//   2. rebuild the flat graph when a component's process function changed:
//      first the source parts that no entry lists (a feedback pair's out
//      node), each with its holder's converters; then the components'
//      records in list order, each followed by its converters', with a
//      per-voice mark on polyphonic atoms;
//   3. run the flat graph: in order on this thread ("straight"), or with the
//      marked runs split by voice over the engine's "audio" pool
//      ("parallel_voices"): each voice of a run on one thread, the voices on
//      several at once, at most 16 such sections per block;
//   4. apply the voice ends the allocator asked for during the block;
//   5. sleep detection: after the silence timeout with no voice, no input,
//      no notes output and no keep-awake component, the node falls asleep
//      (no process function: its parent skips it) until woken.
//
// Ownership: it owns its converters, constant outports and voice states; it
// refers to the components to execute (kind 3) without owning them.
//
// Threads: built on the model thread; messages, child edits and `process`
// on the audio thread; only `processVoice` runs on the pool's workers too.
// The steady state allocates nothing: rewiring and rebuilding happen only
// after an edit, with the flat graph reserved for 512 records. The constant
// outports of unconnected inports and the converters between ports of other
// types or rates come from reserves that the model thread makes before it
// publishes the edit (messages 7 and 8): rewiring takes one (writing a
// constant's value, pointing a converter at its source) and gives back what
// no connection uses any more; it never makes or frees either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentRoot.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/device/GenericModuleNode.h"
#include "tmo/engine/BufferClearing.h"

namespace engine {
class OutportConverter;
struct Oversampling;
}

namespace tmo::core {

class AbstractAtomNode;
class RootGenericModule;

class RootGenericModuleNode : public GenericModuleNode, public ComponentRootNode, public BufferClearing {
public:
    enum Message : uint32_t {
        CONNECTIONS_CHANGED_MESSAGE = 0, // none
        WAKE_UP_MESSAGE = 1,             // none
        SLEEP_THRESHOLD_MESSAGE = 2,     // double, dB
        SLEEP_TIMEOUT_MESSAGE = 3,       // double, seconds
        PROCESSING_STRATEGY_MESSAGE = 6, // int32 ordinal
        CONSTANT_RESERVE_MESSAGE = 7,    // pointer: a ConstantReserve the node takes
        CONVERTER_RESERVE_MESSAGE = 8,   // pointer: a ConverterReserve the node takes
    };
    enum Strategy : int32_t {
        STRAIGHT = 0,
        PARALLEL_VOICES = 1,
        PARALLEL_COMPONENTS = 2,
    };
    enum AwakeState : uint8_t {
        ASLEEP = 0,
        AWAKE = 1,
        FALLING_ASLEEP = 2,
    };
    static constexpr uint32_t COMPONENTS_TO_EXECUTE = 3;
    static constexpr std::size_t FLAT_GRAPH_RESERVE = 512;
    static constexpr uint32_t MAX_SECTIONS = 16;
    // The linear value of -160 dB: a threshold at or below it switches the level test off.
    static constexpr double SLEEP_THRESHOLD_OFF = 9.999999999999985e-9;

    // Outports for the constants of unconnected inports, made on the model
    // thread: one per listed type, each as rewiring needs it for that type.
    // The node owns the reserves it is given, chained, until it is deleted.
    struct ConstantReserve {
        std::vector<std::unique_ptr<engine::Outport>> outports;
        std::vector<uint32_t> types;
        std::vector<uint8_t> taken;
        ConstantReserve* next = nullptr;
    };
    // The port types that have a constant outport: audio 0 to 3, integer 25,
    // boolean 26 and 0x18001.
    static bool hasConstantOutport(uint32_t type);
    // Model thread: a reserve with one outport per type (types without a
    // constant outport are skipped); null when none is left. Throws
    // engine::BadAllocation.
    static ConstantReserve* makeConstantReserve(const std::vector<uint32_t>& types);
    // Takes ownership of the reserve. Allocates nothing.
    void addConstantReserve(ConstantReserve* reserve);
    // Constant outports held for each of the types, taken or not.
    std::size_t getConstantReserveSize() const noexcept;

    // What a converter converts: an outport's type and rate into an
    // inport's type and rate.
    struct ConverterKind {
        uint32_t sourceType;
        const engine::Oversampling* sourceRate;
        uint32_t targetType;
        const engine::Oversampling* targetRate;
        bool operator==(const ConverterKind&) const = default;
        bool operator<(const ConverterKind& other) const;
    };
    // Converters made on the model thread without a source; the node points
    // one at its source when a connection needs it and back at none when no
    // connection does. Owned by the node, chained, until it is deleted.
    struct ConverterReserve {
        struct Item {
            std::unique_ptr<engine::OutportConverter> converter;
            ConverterKind kind;
            ComponentNode* source = nullptr; // null while free
            uint32_t outport = 0;
            uint32_t voice = 0;
            bool used = false;
        };
        std::vector<Item> items;
        ConverterReserve* next = nullptr;
    };
    // Whether an outport of this type and rate needs a converter to feed an
    // inport of that type and rate (they differ in rate, or in type beyond
    // what an inport takes as it is). Type 31 inports need none.
    static bool needsConverter(const ConverterKind& kind);
    // Model thread: a reserve with one converter per kind (kinds whose rates
    // cannot be converted, and audio-event pairs, are skipped); null when
    // none is left. Throws engine::BadAllocation.
    static ConverterReserve* makeConverterReserve(const std::vector<ConverterKind>& kinds);
    // Takes ownership of the reserve. Allocates nothing.
    void addConverterReserve(ConverterReserve* reserve);
    // Converters held, in use or not.
    std::size_t getConverterReserveSize() const noexcept;

    // Model thread. Asleep and inactive, no voices, the flat graph stale.
    explicit RootGenericModuleNode(RootGenericModule* module);
    // Deletes the converters and constant outports; waits for helper
    // entries of the voice tasks still queued.
    ~RootGenericModuleNode() override;

    // 0: the audio output proxy's signal (null without one); 1: the notes'.
    engine::Outport* getOutport(engine::uint port) override;
    // 0: outer audio, 1: outer notes; "Not implemented" for other indexes
    // when assertions are on.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void activateVoice(engine::uint voice) override;
    void deactivateVoice(engine::uint voice) override;
    // A component's record changed: the flat graph is rebuilt before the next block.
    void invalidateProcessFunc(engine::Processable* changedChild) override;
    // `process`, unless the module sleeps (or has nothing to run and no
    // rewiring pending) and supports sleep.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;
    // Wakes the node (asleep: awake, active, `process` back), then passes
    // the call to its parent.
    void forwardToParent() override;
    void updateChannelCount() override;
    // The voice count: new voice states for min(count, 128) voices (every
    // voice forgotten, the components not told).
    void setChannelCount(uint32_t count) override;
    void setInputActive(uint32_t port, bool value) override;

    // Whether the node may fall asleep; a plain root module may not.
    virtual bool supportsSleep() const { return false; }
    // Whether the module runs its stereo signal as true mono; true here.
    virtual bool isTrueMono() const { return true; }

    // A component's ports were replaced (new processors): every component
    // is rewired and the flat graph rebuilt before the next block, and an
    // idle module wakes as for an edit. Audio thread.
    void voiceLayoutChanged() override { componentsChanged(); }

    // The components whose outputs are the module's audio and note outputs
    // (the out proxies; null for none). Built from the model's proxy out
    // ports; audio thread or while built.
    void setOutputProxies(ComponentNode* audio, ComponentNode* notes);

    // Audio thread. Sets the voice's state, telling the components when a
    // voice starts or ends; answers the previous state.
    uint8_t setVoiceState(uint32_t voice, uint8_t state);
    // Clears every component's buffers (the device's "clear all buffers").
    void clearAllBuffers() override;

    // The block (see the class comment). Audio thread; allocates nothing in
    // the steady state.
    void process(const engine::Context* context);
    // One item of a parallel section: all marked records of one voice.
    // Audio thread and pool workers.
    void processVoice(uint32_t item);

    VoiceStates& getVoiceStates() noexcept { return voiceStates; }
    AwakeState getAwakeState() const noexcept { return awakeState; }
    int32_t getSleepCountdown() const noexcept { return sleepCountdown; }
    int32_t getSleepTimeout() const noexcept { return sleepTimeout; }
    float getSleepThreshold() const noexcept { return sleepThreshold; }
    int32_t getStrategy() const noexcept { return strategy; }
    std::size_t getFlatGraphSize() const noexcept { return flatGraph.size(); }
    std::size_t getComponentCount() const noexcept { return entries.size(); }
    ComponentNode* getComponent(std::size_t index) const noexcept { return entries[index].component; }
    std::size_t getConverterCount() const noexcept;
    // Parallel sections run in the last block.
    uint32_t getSectionsRun() const noexcept { return sectionsRun; }

protected:
    // Kind 3 is linked by this node itself (the voice states pointer first).
    bool isProcessedKind(uint32_t kind, EngineObjectNode* child, std::size_t index) override { return kind != 3; }
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

private:
    struct ComponentEntry {
        ComponentNode* component;
    };
    using VoiceTask = base::core::ThreadPool::ParallelFor<RootGenericModuleNode, &RootGenericModuleNode::processVoice>;

    void componentsChanged();
    void wakeWhenIdle();
    void setAwakeState(AwakeState state);
    void reconnectComponents();
    engine::Outport* resolveOutport(ComponentEntry* source, uint32_t outport, uint32_t voice, ComponentNode* target,
                                    uint32_t inport);
    ComponentEntry* entryOf(const EngineObjectNode* node);
    // The entry of `node`, else of the entry that answers for it as a part
    // (an embedded node the module does not list); null when neither.
    ComponentEntry* sourceEntryOf(const EngineObjectNode* node);
    // The source part of the entry's component when no entry lists it: it
    // runs first, with the converters of the component's outports.
    ComponentNode* unlistedSourcePartOf(const ComponentEntry& entry);
    // A free reserved outport of the type holding `value`, or null when the
    // reserves have none left. Allocates nothing.
    engine::Outport* takeConstantOutport(uint32_t type, double value);
    void updateOutputProxies();
    void rebuildFlatGraph();
    void runParallelVoices(const engine::Context* context);
    void detectSleep(const engine::Context* context);
    bool keepAwakeRequested() const;
    // Gives the component's converters back to the reserves (no source).
    void releaseConverters(const ComponentNode* component);
    template <class Function>
    void forEachConverterOf(const ComponentNode* component, Function function);
    template <class Function>
    void forEachConverter(Function function);

    std::vector<ComponentEntry> entries;
    ComponentNode* audioInputProxy = nullptr;
    ComponentNode* notesInputProxy = nullptr;
    ComponentNode* audioOutputProxy = nullptr;
    ComponentNode* notesOutputProxy = nullptr;
    const engine::Outport* outerNotes = nullptr;
    const engine::Outport* outerAudio = nullptr;
    engine::ProxyAudioOutport audioInProxy;
    engine::ProxyEventOutport notesInProxy;
    engine::ProxyAudioOutport audioOutProxy;
    engine::ProxyEventOutport notesOutProxy;
    std::vector<engine::ProcessableAndProcessFunc> flatGraph;
    // Per record: the atom node whose voices a section runs, or null (no mark).
    std::vector<AbstractAtomNode*> voiceMarks;
    ConstantReserve* constantReserves = nullptr;
    ConverterReserve* converterReserves = nullptr;
    base::core::Semaphore completion{0};
    std::array<std::unique_ptr<VoiceTask>, MAX_SECTIONS> voiceTasks;
    bool connectionsDirty = false;
    bool flatGraphStale = true;
    AwakeState awakeState = ASLEEP;
    int32_t sleepCountdown = 0;
    VoiceStates voiceStates;
    bool audioInputActive = false;
    bool notesInputActive = false;
    int32_t strategy = STRAIGHT;
    const engine::Context* blockContext = nullptr;
    int32_t sleepTimeout = 0;
    float sleepThreshold = 0.0f;
    uint32_t runStart = 0;
    uint32_t sectionsRun = 0;
};

// The node of a native device's contents: a root generic module node that
// also keeps the contents' true-mono flag and may sleep.
class DeviceContentsNode final : public RootGenericModuleNode {
public:
    DeviceContentsNode(RootGenericModule* contents, bool trueMono);

    // 4: true mono (bool); 5: the voice count (int32); others the root's.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    bool supportsSleep() const override { return true; }
    bool isTrueMono() const override { return trueMono; }

private:
    bool trueMono;
};

} // namespace tmo::core
