#pragma once

// Component nodes: the graph side of components, and the containers that run
// their children one after another or in parallel on the engine's workers.
//
// Threads: built on the model thread (`build`); messages, child edits and the
// process functions run on the audio thread; with parallel execution the
// children's process functions run on worker threads while the audio thread
// waits. A parallel run allocates nothing: the executor lives on the stack of
// the container's process function and its tasks come from a fixed pool.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Processable.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace base::core {
class ThreadPool;
}

namespace engine {
struct Oversampling;
}

namespace tmo::core {

class Component;
class ComponentSettingsNode;
struct VoiceStates;

class ComponentNode : public EngineObjectNode {
public:
    static constexpr uint32_t CHANNEL_COUNT_MESSAGE = 0x10000000;
    static constexpr uint32_t SETTINGS_NODE_MESSAGE = 0x10000001;
    // The port type components answer without ports of their own.
    static constexpr uint32_t DEFAULT_PORT_TYPE = 30;

    explicit ComponentNode(EngineObject* component);
    // Deletes the settings node unless the node manager's deferred deletion owns it.
    ~ComponentNode() override;

    // "Not implemented: This component has no overridden outport!" (null) and
    // "Not implemented: This component has no ports!" when assertions are on.
    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // updateChannelCount.
    void build() override;
    // 0x10000001: a new settings node; 0x10000000: the channel count.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Model thread: the settings object's node (made on demand) replaces the current one.
    void refreshSettingsNode() override;

    // The model side's channel count, computed on the calling thread.
    virtual void updateChannelCount();
    virtual engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice);
    virtual void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport);
    virtual bool hasMultipleChannels() const { return false; }
    virtual bool hasPerVoiceProcessors() const { return false; }
    virtual uint32_t getInputPortCount() const { return 0; }
    virtual uint32_t getOutputPortCount() const { return 0; }
    virtual uint32_t getInputPortType(uint32_t index) const { return DEFAULT_PORT_TYPE; }
    virtual uint32_t getOutputPortType(uint32_t index) const { return DEFAULT_PORT_TYPE; }
    virtual const engine::Oversampling* getInputOversampling() const { return oversampling; }
    virtual const engine::Oversampling* getOutputOversampling() const { return oversampling; }
    virtual void setChannelCount(uint32_t count) { channelCount = count; }
    virtual bool isContainer() const { return false; }
    // The owner tells whether audible audio (port 0) or notes (port 1) reach
    // the node in this block; nodes that can idle without input listen.
    // Audio thread.
    virtual void setInputActive(uint32_t port, bool value) {}
    // Points every input back at nothing (the shared empty outports) before
    // an owner wires the node anew. Nothing by default. Audio thread.
    virtual void disconnectInputs() {}
    // Whether the node takes one input per voice (connectVoiceInport) or
    // offers one output per voice (getVoiceOutport).
    virtual bool hasVoiceInports() const { return false; }
    virtual bool hasVoiceOutports() const { return false; }
    // Whether this node holds `part`, the node of another component, runs
    // it and answers its outports as its own: a module that does not list
    // the part's component wires readers of that component to this node.
    virtual bool answersForPart(const EngineObjectNode* part) const { return false; }
    // A part of this node (see answersForPart) that is a source of the
    // graph, whose outports are this node's. A module that does not list
    // the part's component runs it, and the converters of this node's
    // outports, before all its components, so that a reader hears the
    // part's previous block wherever it runs; null for nodes without one.
    virtual ComponentNode* getSourcePart() const { return nullptr; }
    // The components of the same task list this one must run after.
    virtual ComponentNode* const* getDependencies(int32_t& count) const
    {
        count = 0;
        return nullptr;
    }

    uint32_t getChannelCount() const noexcept { return channelCount; }
    ComponentSettingsNode* getSettingsNode() const noexcept { return settingsNode; }
    // Model thread, before the node is in the graph: holds `node` when it
    // holds none yet.
    void adoptSettingsNode(ComponentSettingsNode* node)
    {
        if (settingsNode == nullptr) {
            replaceSettingsNode(node);
        }
    }

    // Set while the node wants its device kept awake; containers read it from
    // their children and pass it upward. Audio thread.
    bool keepsParentAwake = false;
    // The voice states of the root generic module that executes this node,
    // set by that root (null outside one). Audio thread.
    VoiceStates* voiceStates = nullptr;

protected:
    Component* getComponent() const;
    // Holds `node` in place of the current one. The old node is deleted here
    // unless its deletion is queued with the node manager, which then deletes
    // it once; it is never reached through its engine object, which may be
    // gone already.
    void replaceSettingsNode(ComponentSettingsNode* node);

    uint32_t channelCount = 1;
    const engine::Oversampling* oversampling;
    ComponentSettingsNode* settingsNode = nullptr;

private:
    friend class ComponentSettingsNode;
    // The settings node is being deleted by its own deferred deletion.
    void forgetSettingsNode(const ComponentSettingsNode* node) noexcept
    {
        if (settingsNode == node) {
            settingsNode = nullptr;
        }
    }
};

// One entry of a container's task list.
struct ComponentTask {
    ComponentNode* component;
    const engine::Context* argument;
};

class ComponentNodeWithChildren : public ComponentNode {
public:
    // Class traits the container code tests.
    enum Traits : uint8_t {
        parallelContainer = 1, // children may run in parallel through the task list
        nestedContainer = 2,   // with parallelContainer: a transparent child is expanded into its children
    };
    static constexpr std::size_t TASK_LIST_RESERVE = 2048;

    explicit ComponentNodeWithChildren(EngineObject* component, uint8_t traits = 0);
    ~ComponentNodeWithChildren() override;

    void build() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void dumpTree(uint32_t indent) override;
    // Processed kinds: the child's parent becomes this node and its record is
    // chosen again; then the subclass's container edit.
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    bool isContainer() const override { return true; }

    // Appends {child, argument} for every child with a process function,
    // expanding transparent nested parallel containers.
    virtual void collectTasks(const engine::Context* argument, std::vector<ComponentTask>& tasks);
    // Whether a nested container lets its parent collect its children.
    virtual bool isTransparent() const { return false; }
    // The container of children at `index` (0, 1, ...), null after the last.
    virtual NodeChildContainerBase* getChildContainer(uint32_t index) { return nullptr; }
    virtual bool isProcessedKind(uint32_t kind, EngineObjectNode* child, std::size_t index) { return true; }

    uint8_t getTraits() const noexcept { return traits; }

protected:
    virtual void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) = 0;
    virtual void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) = 0;
    virtual void doClearChildNodes(uint32_t kind) = 0;

    // The container's process function. Audio thread.
    void processChildren(const engine::Context* context);

    std::vector<ComponentTask> tasks;

private:
    void attachChild(EngineObjectNode* child);
    void detachChild(EngineObjectNode* child);

    uint8_t traits;
};

class ComponentExecutor {
public:
    virtual ~ComponentExecutor() = default;
    virtual void add(ComponentNode* component, const engine::Context* argument) = 0;
    virtual void execute() = 0;
};

// Runs a task list on a worker pool, each entry once its dependencies have
// run. Built on the stack of a container's process function.
class ParallelComponentExecutor : public ComponentExecutor {
public:
    static constexpr int32_t MAX_ENTRIES = 1024;

    struct Entry {
        ComponentNode* component = nullptr;
        const engine::Context* argument = nullptr;
        std::atomic<int32_t> remaining{0};
        int32_t dependencyCount = 0;
        ComponentNode* const* dependencies = nullptr;
    };

    explicit ParallelComponentExecutor(base::core::ThreadPool& pool) : pool(pool) {}
    // Audio thread. False when the entry does not fit (the caller then runs
    // the list in order).
    bool tryAdd(ComponentNode* component, const engine::Context* argument);
    void add(ComponentNode* component, const engine::Context* argument) override { tryAdd(component, argument); }
    // Starts the entries without dependencies and waits until every entry ran.
    void execute() override;

    // Worker thread: runs the entry, then every entry it made ready.
    void runFrom(Entry* entry);

private:
    void schedule(Entry* entry);

    base::core::ThreadPool& pool;
    Entry entries[MAX_ENTRIES];
    int32_t entryCount = 0;
    Entry* waiting[MAX_ENTRIES];
    int32_t waitingCount = 0;
};

} // namespace tmo::core
