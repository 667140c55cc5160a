// Component nodes, containers with their parallel executor, and atom nodes
// swapping processor sets across the model and audio threads.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "tmo/component/AtomNode.h"
#include "tmo/core/AudioPort.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/Oversampling.h"
#include "tmo/component/SharedResourceAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Runs component nodes, containers and atom nodes through test doubles that log their runs or
// count their deletions, then checks thread, order, context and lifetime. A container test calls
// the container's process function on the test thread and compares the logged ids with threadId()
// to tell a worker from the caller. Settings and atom tests hand messages straight to
// processMessage(), or queue them in a local NodeManager installed in currentNodeManager: commit,
// apply, then processNodeToComponentQueue() to free what came back. Those that install a manager
// also set engineIsPresent and put both globals back at the end.
uint32_t threadId()
{
    return uint32_t(::syscall(SYS_gettid));
}

// ---- containers and the executor ----

// Records where and in which order components ran.
struct RunLog {
    std::mutex lock;
    std::vector<std::string> order;
    std::map<std::string, uint32_t> threads;
    void ran(const std::string& name)
    {
        // Components of a parallel container call this from several pool workers, so the vector
        // and the map change under one lock. The tests read both without it, which relies on the
        // container's process function returning after its workers are done.
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(name);
        // A second run under the same name overwrites the thread here but adds another entry to
        // order, so a component that ran twice shows up in order alone.
        threads[name] = threadId();
    }
};

class RunningComponent : public ComponentNode {
public:
    RunningComponent(EngineObject* object, RunLog& log, std::string name, bool runs = true)
        : ComponentNode(object), log(log), name(std::move(name)), runs(runs)
    {
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        // With runs false the empty function tells the container that there is nothing to call,
        // and the component never reaches the log.
        return runs ? engine::ProcessableAndProcessFunc::of(this, &RunningComponent::process)
                    : engine::ProcessableAndProcessFunc{};
    }
    void process(const engine::Context*)
    {
        // Long enough that a second worker would pick up what is queued.
        if (slow) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Logging comes after the sleep, so the order is that of finishing, not of starting.
        log.ran(name);
    }
    // The pointer leads into the vector itself and holds until dependencies is changed, so tests
    // set the dependencies before run() and leave them alone during it. Without dependencies the
    // count is 0.
    ComponentNode* const* getDependencies(int32_t& count) const override
    {
        count = int32_t(dependencies.size());
        return dependencies.data();
    }
    RunLog& log;
    std::string name;
    bool runs;
    // The long list test turns this off: 1025 runs of 2 ms in a row would take over two seconds.
    bool slow = true;
    std::vector<ComponentNode*> dependencies;
};

class TestContainer : public ComponentNodeWithChildren {
public:
    TestContainer(EngineObject* object, uint8_t traits) : ComponentNodeWithChildren(object, traits) {}
    // There is a single child list, at index 0. The add, remove and clear hooks below ignore their
    // container index for that reason, and the tests pass 0.
    NodeChildContainerBase* getChildContainer(uint32_t index) override { return index == 0 ? &children : nullptr; }

protected:
    void doAddChildNode(uint32_t, EngineObjectNode* child, std::size_t index) override
    {
        children.insert(child, index);
    }
    void doRemoveChildNode(uint32_t, EngineObjectNode* child, std::size_t index) override
    {
        children.remove(child, index);
    }
    void doClearChildNodes(uint32_t) override { children.clear(); }

    SharedNodeChildContainer<ComponentNode> children;
};

// An engine with a worker pool of four and parallel processing on.
class WorkerEngine : public engine::Engine {
public:
    WorkerEngine()
    {
        audioPool = std::make_unique<base::core::ThreadPool>(base::core::String("test workers"), 4,
                                                             base::core::Thread::ThreadPriority::Normal);
        parallelProcessing = true;
    }
    void tickDocument() override {}
    int64_t getTransportPosition() override { return 0; }
    void reportOverload() override {}
};

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { tmo::test::engineModel(); }
    void TearDown() override
    {
        // The fixture owns the components through these raw pointers. TearDown() runs before the
        // members are destroyed, so the components go while their containers still exist. A test
        // that deletes components itself has to empty the vector, or they would be deleted twice.
        for (RunningComponent* component : components) {
            delete component;
        }
    }
    RunningComponent* add(TestContainer& container, const char* name, bool runs = true)
    {
        auto* component = new RunningComponent(object.get(), log, name, runs);
        // The insert position is the number of components in the whole fixture, which equals the
        // container's own child count only while one container is in use. A test that moves on to
        // another container must clear components first, so that positions start at 0 again.
        container.addChildNode(0, component, components.size());
        components.push_back(component);
        return component;
    }
    void run(TestContainer& container)
    {
        // The context is zeroed and lives on this stack frame, so it must not be used after the
        // call returns; the processing has to be finished by then.
        engine::Context context{};
        container.processFunc.call(&context);
    }

    // Declared first and therefore destroyed last: the containers, the log and the shared object
    // all go before the engine and its worker pool.
    WorkerEngine engine;
    // A built container with the given traits, its record published.
    TestContainer& makeContainer(uint8_t traits)
    {
        // Held by unique_ptr so that a container keeps its address when the vector grows; the
        // reference returned here stays valid after later calls.
        containers.push_back(std::make_unique<TestContainer>(object.get(), traits));
        containers.back()->build();
        containers.back()->updateProcessFunc();
        return *containers.back();
    }

    SmartPtr<DocumentState> object{new DocumentState()};
    RunLog log;
    std::vector<RunningComponent*> components;
    std::vector<std::unique_ptr<TestContainer>> containers;
};

// When A finishes, B is the one component that became ready, and the same for C after B. The
// worker therefore carries on down the chain without going back to the queue, which the equal
// thread ids show.
TEST_F(ContainerTest, AChainRunsOnTheWorkerThatRanItsFirstLink)
{
    TestContainer& container = makeContainer(ComponentNodeWithChildren::parallelContainer);
    RunningComponent* a = add(container, "A");
    RunningComponent* b = add(container, "B");
    RunningComponent* c = add(container, "C");
    b->dependencies = {a};
    c->dependencies = {b};
    run(container);
    EXPECT_EQ(log.order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_NE(log.threads["A"], threadId()) << "the calling thread only waits";
    EXPECT_EQ(log.threads["B"], log.threads["A"]);
    EXPECT_EQ(log.threads["C"], log.threads["A"]);
}

// A's end makes both B1 and B2 ready. B1 comes first in child order and continues on A's worker.
// B2's thread and its place relative to B1 are left open, since whichever worker is free may take
// it. That nothing ran twice follows from the size of 3 together with the three names found.
TEST_F(ContainerTest, OfTwoReadyDependentsOneContinuesAndOneIsQueued)
{
    TestContainer& container = makeContainer(ComponentNodeWithChildren::parallelContainer);
    RunningComponent* a = add(container, "A");
    RunningComponent* first = add(container, "B1");
    RunningComponent* second = add(container, "B2");
    first->dependencies = {a};
    second->dependencies = {a};
    run(container);
    ASSERT_EQ(log.order.size(), 3u);
    EXPECT_EQ(log.order[0], "A");
    EXPECT_EQ(log.threads["B1"], log.threads["A"]);
    EXPECT_EQ(log.threads.count("B2"), 1u) << "the queued one ran too, once";
}

TEST_F(ContainerTest, SequentialContainersAndOversizedListsRunInOrderOnTheCaller)
{
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel container, 1025 runnable entries" : "sequential container");
        TestContainer& container = makeContainer(parallel ? ComponentNodeWithChildren::parallelContainer : 0);
        // One child, c1, has no process function, so 1026 children leave 1025 runnable ones. In
        // the sequential pass three children give the expected order c0, c2.
        const int count = parallel ? 1026 : 3;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            const std::string name = "c" + std::to_string(i);
            add(container, name.c_str(), i != 1)->slow = false;
            if (i != 1) {
                expected.push_back(name);
            }
        }
        // The log is shared by both passes; without this the second would still hold c0 and c2
        // from the first.
        log.order.clear();
        log.threads.clear();
        run(container);
        EXPECT_EQ(log.order, expected) << "a child without a process function is skipped";
        for (const auto& [name, thread] : log.threads) {
            EXPECT_EQ(thread, threadId()) << name;
        }
        // The children are detached before they are deleted, and the null parent proves it.
        // Emptying components afterwards restarts the insert positions for the next container and
        // keeps TearDown() from deleting them again.
        container.clearChildNodes(0);
        for (RunningComponent* component : components) {
            EXPECT_EQ(component->parent, nullptr);
            delete component;
        }
        components.clear();
    }
}

// The container has a child but no runnable one, so no worker will ever report an end. A container
// that waited for one would hang here.
TEST_F(ContainerTest, AContainerWithNothingToRunReturnsAtOnce)
{
    TestContainer& container = makeContainer(ComponentNodeWithChildren::parallelContainer);
    add(container, "idle", false);
    run(container);
    EXPECT_TRUE(log.order.empty());
}

// ---- settings nodes ----

class CountedSettingsNode : public ComponentSettingsNode {
public:
    // The counter is held by reference and has to outlive the node, because the destructor still
    // writes to it.
    CountedSettingsNode(ComponentSettings* settings, int& deletions)
        : ComponentSettingsNode(settings, false), deletions(deletions)
    {
    }
    ~CountedSettingsNode() override { ++deletions; }
    int& deletions;
};

TEST(ComponentNodeTest, ASettingsNodeUnderDeferredDeletionIsDroppedNotDeleted)
{
    tmo::test::engineModel();
    SmartPtr<DocumentState> owner(new DocumentState());
    SmartPtr<ComponentSettings> released(new ComponentSettings());
    SmartPtr<ComponentSettings> kept(new ComponentSettings());
    int deletions = 0;
    auto* releasedNode = new CountedSettingsNode(released.get(), deletions);
    auto* keptNode = new CountedSettingsNode(kept.get(), deletions);
    {
        ComponentNode node(owner.get());
        engine::ArgumentsToObject first;
        first.addSenderPointer(releasedNode);
        node.processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &first);
        // The pointer sent is the one already held. Treated as a replacement, it would make the
        // node delete the settings node it goes on using.
        node.processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &first);
        EXPECT_EQ(deletions, 0) << "the node already in place changes nothing";

        // The settings object is being released: its node belongs to the
        // node manager's deletion now.
        releasedNode->markDeletionQueued();
        engine::ArgumentsToObject replace;
        replace.addSenderPointer(keptNode);
        // The replaced node is marked as queued for deletion, so the component node lets go of it
        // without deleting it and the count stays 0. The kept node carries no such mark, which is
        // why clearing it below raises the count to 1.
        node.processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &replace);
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(node.getSettingsNode(), keptNode);

        engine::ArgumentsToObject clear;
        clear.addSenderPointer(nullptr);
        node.processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &clear);
        EXPECT_EQ(deletions, 1) << "a cleared settings node of a live object is deleted";
        EXPECT_EQ(node.getSettingsNode(), nullptr);
    }
    delete releasedNode; // what the deferred deletion does
    EXPECT_EQ(deletions, 2);
}

// A settings object whose node counts its deletions.
class CountedSettings : public ComponentSettings {
public:
    explicit CountedSettings(int& deletions) : deletions(deletions) {}
    EngineObjectNode* instantiateNode() override { return new CountedSettingsNode(this, deletions); }
    int& deletions;
};

// An engine object with a plain component node that may own its settings
// object, as a component's relationship does.
class ComponentOwner : public DocumentState {
public:
    EngineObjectNode* instantiateNode() override { return new ComponentNode(this); }
    // A member of the derived class, so its reference is dropped while the component is being
    // destroyed, before the DocumentState part goes.
    SmartPtr<ComponentSettings> settings;
};

TEST(ComponentNodeTest, AComponentNodeAndItsSettingsGoOnTheTickInEitherOrder)
{
    tmo::test::engineModel();
    enum class Order { settingsFirst, componentFirst, settingsWithTheComponent };
    for (Order order : {Order::settingsFirst, Order::componentFirst, Order::settingsWithTheComponent}) {
        SCOPED_TRACE(int(order));
        int deletions = 0;
        NodeManager manager;
        // The manager lives for one pass of the loop, so the global pointer to it is saved here
        // and put back before the pass ends. With engineIsPresent set, releasing an object queues
        // its deletion with the manager instead of simply forgetting its node.
        NodeManager* previous = currentNodeManager.exchange(&manager);
        const bool previousEngine = engineIsPresent.exchange(true);

        SmartPtr<ComponentOwner> component(new ComponentOwner());
        SmartPtr<ComponentSettings> settings(new CountedSettings(deletions));
        component->createNode<ComponentNode>();
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addSenderPointer(settings->createNode<ComponentSettingsNode>());
        component->sendMessageToNode(ComponentNode::SETTINGS_NODE_MESSAGE, arguments);
        manager.commitPendingMessages();
        manager.applyPendingMessageBatches();
        // Both nodes must be linked before anything is released, otherwise the deletion count
        // below would say nothing about the component node letting go of its settings node.
        ASSERT_EQ(static_cast<ComponentNode*>(component->getNode())->getSettingsNode(), settings->getNode());

        // One event releases both; the tick destroys objects and nodes in the
        // order their deletions were queued. Released with the component, the
        // settings object goes at once while the tick destroys the component,
        // before the component's node.
        switch (order) {
        case Order::settingsFirst:
            settings = nullptr;
            component = nullptr;
            break;
        case Order::componentFirst: {
            ComponentSettings* kept = settings.get();
            // The extra reference carries the settings object past the null assignment, so the
            // component is released first and decrementRefCount() releases the settings after it.
            kept->incrementRefCount();
            settings = nullptr;
            component = nullptr;
            kept->decrementRefCount();
            break;
        }
        case Order::settingsWithTheComponent:
            // The component now holds the last reference once the local one is cleared, so the
            // settings object is released by the component's destruction.
            component->settings = settings;
            settings = nullptr;
            component = nullptr;
            break;
        }
        manager.commitPendingMessages();
        manager.applyPendingMessageBatches();
        manager.sendDetachedNodeNotices();
        manager.processNodeToComponentQueue();
        EXPECT_EQ(manager.getPendingDeletionCount(), 0);
        // A count of 0 would mean a leaked node, and 2 would mean that both the component node and
        // the manager had deleted it.
        EXPECT_EQ(deletions, 1) << "the settings node is deleted exactly once";

        currentNodeManager.store(previous);
        engineIsPresent.store(previousEngine);
    }
}

// ---- atom nodes ----

// A processor that records the contexts it runs with.
class VoiceProcessor : public engine::DynamicPortsProcessor {
public:
    VoiceProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
        : voiceIndex(argument != nullptr ? argument->voiceIndex : 0)
    {
        configurePorts(layout, argument);
        ++alive;
    }
    ~VoiceProcessor() override { --alive; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &VoiceProcessor::process);
    }
    void process(const engine::Context* context) { contexts.push_back(context); }
    const int32_t voiceIndex;
    std::vector<const engine::Context*> contexts;
    // A plain int without a lock: the one test with a second thread joins it before reading the
    // count.
    static inline int alive = 0;
};

class VoiceAtom : public SharedResourceAtom {
public:
    explicit VoiceAtom(uint8_t traits = 0) { setClassTraits(traits); }
    // Released outside an engine, the object forgets its node (no graph owns
    // it here), so the test object deletes the node it made.
    ~VoiceAtom() override { delete made; }
    // The node is remembered for the destructor. The pointer holds one node, so an atom is meant
    // to create its node once.
    EngineObjectNode* instantiateNode() override { return made = new AtomNode(this); }
    EngineObjectNode* made = nullptr;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override
    {
        return engine::ProcessorCreatorSingleton<VoiceProcessor>::getInstance();
    }
};

// An atom node inside a polyphonic module with a voice mask of its own.
class MaskedAtomNode : public AtomNode {
public:
    using AtomNode::AtomNode;
    // An empty mask is reported as no mask at all, which means all voices run. Silencing every
    // voice takes a mask of zeros.
    const std::vector<uint8_t>* getVoiceMask() const override { return mask.empty() ? nullptr : &mask; }
    std::vector<uint8_t> mask;
};

// Builds one processor per voice, numbered from 0: a count of 4 passes {4, 0} to {4, 3}. The
// caller owns the list and its processors until a configuration message hands them to a node.
std::vector<engine::Processor*>* makeVoices(const engine::PortLayout* layout, int count)
{
    auto* list = new std::vector<engine::Processor*>();
    for (int i = 0; i < count; ++i) {
        engine::ProcessorCreationArgument argument{count, i};
        list->push_back(new VoiceProcessor(layout, &argument));
    }
    return list;
}

class AtomNodeTest : public ::testing::Test {
protected:
    void SetUp() override { tmo::test::engineModel(); }
    template <class T>
    SmartPtr<T> make()
    {
        SmartPtr<T> object(new T());
        object->initRelationships();
        return object;
    }
    // Hands a new configuration of `voices` processors to the node, as a batch does.
    void configure(AbstractAtomNode& node, Atom& atom, int voices, uint32_t oversamplingType = 0)
    {
        engine::PortLayout* layout = atom.createPortLayout(atom.getProcessorCreator());
        // Set before the processors are made, since they are built from this layout. Type 0 is the
        // engine rate, 1 is 2x and 2 is 4x.
        layout->oversampling = engine::getOversampling(oversamplingType);
        engine::ArgumentsToObject arguments;
        arguments.addPointer(layout);
        arguments.addPointer(makeVoices(layout, voices));
        node.processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &arguments);
        engine::ArgumentsToObject count;
        count.addInt(voices);
        // The count follows the configuration because a count of 1 cuts the voice list down to its
        // first entry. Here it equals the number of voices just delivered, so none is dropped.
        node.processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
    }
};

TEST_F(AtomNodeTest, ASingleVoiceAtTheEngineRateRunsItsProcessorDirectly)
{
    SmartPtr<VoiceAtom> atom = make<VoiceAtom>();
    AtomNode* node = atom->createNode<AtomNode>();
    ASSERT_EQ(node->getVoiceProcessors().size(), 1u);
    engine::Processor* processor = node->getVoiceProcessors()[0];
    EXPECT_TRUE(node->processFunc == processor->processFunc) << "the node adds no call of its own";
    EXPECT_FALSE(node->processFunc.isEmpty());
    EXPECT_EQ(processor->parent, node);
}

TEST_F(AtomNodeTest, ANewConfigurationSendsTheOldOneBackToBeFreedOnTheModelThread)
{
    SmartPtr<VoiceAtom> atom = make<VoiceAtom>();
    NodeManager manager;
    NodeManager* previous = currentNodeManager.exchange(&manager);
    const bool previousEngine = engineIsPresent.exchange(true);
    AtomNode* node = atom->createNode<AtomNode>();
    const engine::PortLayout* firstLayout = node->getLayout();
    // Taken once the node has its first processor. With a count of 1 here, it is 2 after the batch
    // is applied, as old and new both exist, and 1 again after the tick.
    const int aliveBefore = VoiceProcessor::alive;
    // The model side: a 2x configuration in an event.
    engine::PortLayout* layout = atom->createPortLayout(atom->getProcessorCreator());
    layout->oversampling = engine::getOversampling(1);
    auto* configuration = new engine::ArgumentsToNode();
    configuration->addPointer(layout);
    configuration->addPointer(atom->createVoiceProcessors(layout));
    atom->sendMessageToNode(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, configuration);
    manager.commitPendingMessages();
    // The event ends; the audio side applies the batch on its own thread.
    currentNodeManager.store(previous);
    std::thread audio([&] { manager.applyPendingMessageBatches(); });
    // Joining puts the checks below after everything the audio thread wrote, so the node and the
    // counter can be read without a lock.
    audio.join();
    EXPECT_EQ(node->getLayout(), layout);
    EXPECT_EQ(node->getInputOversampling(), engine::getOversampling(1));
    EXPECT_NE(node->getLayout(), firstLayout);
    EXPECT_EQ(VoiceProcessor::alive, aliveBefore + 1) << "the old processor waits for the model thread";
    manager.processNodeToComponentQueue();
    EXPECT_EQ(VoiceProcessor::alive, aliveBefore) << "the tick freed the returned processors";
    currentNodeManager.store(previous);
    // The atom is declared before the manager and so outlives it. Both globals must be back in
    // place by the time the atom is released, or its release would go to a manager that is gone.
    engineIsPresent.store(previousEngine);
}

TEST_F(AtomNodeTest, ChannelCountOneKeepsOnlyTheFirstVoice)
{
    SmartPtr<VoiceAtom> atom = make<VoiceAtom>();
    AtomNode* node = atom->createNode<AtomNode>();
    configure(*node, *atom, 4);
    ASSERT_EQ(node->getVoiceProcessors().size(), 4u);
    const int alive = VoiceProcessor::alive;
    engine::ArgumentsToObject one;
    one.addInt(1);
    node->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &one);
    EXPECT_EQ(node->getVoiceProcessors().size(), 1u);
    // No manager takes part in this test: the three dropped processors are deleted within the
    // processMessage() call itself.
    EXPECT_EQ(VoiceProcessor::alive, alive - 3);
}

TEST_F(AtomNodeTest, TheFourProcessFunctionsPickVoicesAndContexts)
{
    struct Row {
        const char* what;
        std::vector<uint8_t> mask; // empty: no polyphonic module
        uint32_t oversampling;
        std::vector<int> voicesRun;
        bool oversampled;
    };
    const Row rows[] = {
        {"all voices", {}, 0, {0, 1, 2, 3}, false},
        {"all voices, 2x", {}, 1, {0, 1, 2, 3}, true},
        {"masked", {1, 0, 1}, 0, {0, 2}, false},
        {"masked, 4x", {0, 1}, 2, {1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPtr<VoiceAtom> atom = make<VoiceAtom>();
        // The node is built directly rather than through createNode(), so the atom never records
        // it and does not delete it. Declared after the atom, it is also destroyed first.
        MaskedAtomNode node(atom.get());
        node.mask = row.mask;
        configure(node, *atom, 4, row.oversampling);
        if (row.mask.empty()) {
            EXPECT_TRUE(node.runsAllVoices());
        }
        node.activate();
        engine::Context base{};
        engine::Context oversampled[4]{};
        for (int i = 0; i < 4; ++i) {
            base.oversampledContexts[i] = &oversampled[i];
        }
        node.processFunc.call(&base);
        std::vector<int> ran;
        for (engine::Processor* processor : node.getVoiceProcessors()) {
            auto* voice = static_cast<VoiceProcessor*>(processor);
            if (!voice->contexts.empty()) {
                ran.push_back(voice->voiceIndex);
                // Oversampling type n picks slot n - 1: type 2, which is 4x, must run with
                // oversampled[1], while type 0 runs with the base context. The four contexts are
                // separate objects, so comparing addresses tells them apart.
                EXPECT_EQ(voice->contexts[0], row.oversampled ? &oversampled[row.oversampling - 1] : &base);
            }
            if (!row.mask.empty()) {
                // The size is checked before the mask is read. With the mask {1, 0, 1} and four
                // voices, voice 1 is off by its zero and voice 3 is off because the mask ends
                // before it, leaving 0 and 2.
                const bool sounding = std::size_t(voice->voiceIndex) < row.mask.size() && row.mask[voice->voiceIndex];
                EXPECT_EQ(voice->active, sounding) << "a short mask deactivates the voices past its end";
            }
        }
        EXPECT_EQ(ran, row.voicesRun);
    }
}

} // namespace
} // namespace tmo::core
