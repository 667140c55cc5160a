// The node manager between the model thread and the audio thread: batches
// applied in order before a chunk, node messages back on the tick, and the
// deferred deletion of engine objects whose nodes the audio thread may run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "engine/ThreadAllocations.h"
#include "engine/core/Arguments.h"
#include "support/FatalStop.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

std::vector<std::string>* theLog = nullptr;

void log(const std::string& line)
{
    if (theLog != nullptr) {
        theLog->push_back(line);
    }
}

// A node that writes what the audio side does to it.
class LoggingNode : public EngineObjectNode {
public:
    LoggingNode(EngineObject* object, std::string name) : EngineObjectNode(object), name(std::move(name)) {}
    ~LoggingNode() override { log("delete node " + name); }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override
    {
        log("add " + std::to_string(kind) + " " + static_cast<LoggingNode*>(child)->name + " at " +
            std::to_string(index) + " to " + name);
    }
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override
    {
        log("remove " + std::to_string(kind) + " " + static_cast<LoggingNode*>(child)->name + " from " + name);
    }
    void clearChildNodes(uint32_t kind) override { log("clear " + std::to_string(kind) + " of " + name); }
    void processMessage(engine::uint id, const engine::Arguments* arguments) override
    {
        log("message " + std::to_string(id) + " (" + std::to_string(arguments ? arguments->getInt(0) : -1) +
            ") to " + name);
    }
    void onDetach() override { log("detach " + name); }
    std::string name;
};

// Any concrete engine object will do; this one logs its end and its node's
// messages, and may name a model parent of its own.
class LoggingObject : public DocumentState {
public:
    explicit LoggingObject(std::string name, LoggingObject* owner = nullptr) : name(std::move(name)), owner(owner) {}
    ~LoggingObject() override { log("destroy object " + name); }
    EngineObjectNode* instantiateNode() override { return new LoggingNode(this, name); }
    void handleNodeMessage(uint32_t id, engine::ArgumentsToObject* arguments) override
    {
        log("object " + name + " hears " + std::to_string(id));
    }
    modrix::core::ModelObject* getParent() const override
    {
        return owner != nullptr ? owner : DocumentState::getParent();
    }
    std::string name;
    LoggingObject* owner;
};

// A reference-counted object whose references the records hold and release.
class Counted : public base::core::Object {};

// Counts messages on the audio side and checks that each arrives in order,
// its arguments (where it has any) carrying its number.
class CountingNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    void processMessage(engine::uint id, const engine::Arguments* arguments) override
    {
        inOrder = inOrder && id == expected && (arguments == nullptr || arguments->getInt(0) == int32_t(expected));
        ++expected;
    }
    uint32_t expected = 0;
    bool inOrder = true;
};

// Publishes the manager with an engine present, as an object-manager event does.
class Event {
public:
    explicit Event(NodeManager& manager)
        : previous(currentNodeManager.exchange(&manager)), previousEngine(engineIsPresent.exchange(true))
    {
    }
    ~Event()
    {
        currentNodeManager.store(previous);
        engineIsPresent.store(previousEngine);
    }

private:
    NodeManager* previous;
    bool previousEngine;
};

// The engine's model, registered once: engine objects name their class.
class NodeManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmo::test::engineModel();
        theLog = &lines;
    }
    void TearDown() override { theLog = nullptr; }

    SmartPtr<LoggingObject> makeWithNode(const char* name, LoggingObject* owner = nullptr)
    {
        SmartPtr<LoggingObject> object(new LoggingObject(name, owner));
        object->createNode<LoggingNode>();
        return object;
    }
    // The audio thread's work around one chunk, then the tick.
    void runChunkAndTick(NodeManager& manager)
    {
        manager.applyPendingMessageBatches();
        manager.sendDetachedNodeNotices();
        manager.processNodeToComponentQueue();
    }

    std::vector<std::string> lines;
};

TEST_F(NodeManagerTest, AnEventThatQueuedNothingPublishesNoBatch)
{
    NodeManager manager;
    manager.commitPendingMessages();
    EXPECT_EQ(manager.takeMessageBatch(), nullptr);
}

TEST_F(NodeManagerTest, RecordsOfEverySortApplyInQueueOrderAndTheirArgumentsAreFreed)
{
    NodeManager manager;
    SmartPtr<LoggingObject> parent = makeWithNode("P");
    SmartPtr<LoggingObject> child = makeWithNode("C");
    SmartPtr<LoggingObject> nodeless(new LoggingObject("N"));
    SmartPtr<Counted> counted(new Counted());
    {
        Event event(manager);
        manager.queueAddChildNode(parent->getNode(), 2, child->getNode(), 1);
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addInt(42);
        arguments->addObject(counted.get());
        child->sendMessageToNode(7, arguments);
        auto* orphanArguments = new engine::ArgumentsToNode();
        orphanArguments->addObject(counted.get());
        nodeless->sendMessageToNode(8, orphanArguments);
        manager.queueRemoveChildNode(parent->getNode(), 2, child->getNode(), 1);
        manager.queueClearChildNodes(parent->getNode(), 3);
        manager.commitPendingMessages();
    }
    EXPECT_EQ(counted->getRefCount(), 3) << "the records hold their references until applied";
    EXPECT_TRUE(lines.empty()) << "nothing reaches a node before the audio thread applies the batch";
    manager.applyPendingMessageBatches();
    EXPECT_EQ(lines, (std::vector<std::string>{"add 2 C at 1 to P", "message 7 (42) to C", "remove 2 C from P",
                                                "clear 3 of P"}));
    EXPECT_EQ(counted->getRefCount(), 1) << "both argument records were released with the batch";
    EXPECT_EQ(manager.takeMessageBatch(), nullptr);
    delete parent->takeNode();
    delete child->takeNode();
    lines.clear();
}

TEST_F(NodeManagerTest, AReleasedObjectLivesUntilTheTickAfterItsNodeWasDetached)
{
    NodeManager manager;
    SmartPtr<LoggingObject> object = makeWithNode("D");
    {
        Event event(manager);
        object = nullptr;
        EXPECT_TRUE(lines.empty()) << "the object waits for its node";
        EXPECT_EQ(manager.getPendingDeletionCount(), 1);
        manager.commitPendingMessages();
    }
    manager.processNodeToComponentQueue();
    EXPECT_TRUE(lines.empty()) << "a tick before the chunk deletes nothing";
    manager.applyPendingMessageBatches();
    EXPECT_EQ(lines, (std::vector<std::string>{"detach D"}));
    manager.sendDetachedNodeNotices();
    manager.processNodeToComponentQueue();
    EXPECT_EQ(lines, (std::vector<std::string>{"detach D", "destroy object D", "delete node D"}));
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
}

// A reader that does not own the node (a port observer) is told as the
// delete record is applied, before the node can be freed.
TEST_F(NodeManagerTest, AWatcherForgetsANodeWhenItsDeleteRecordIsApplied)
{
    struct Watcher final : NodeWatcher {
        void watchedNodeDetached(EngineObjectNode* node) noexcept override
        {
            log("watcher forgets " + static_cast<LoggingNode*>(node)->name);
            watched = nullptr;
        }
        EngineObjectNode* watched = nullptr;
    } watcher, other;
    NodeManager manager;
    SmartPtr<LoggingObject> object = makeWithNode("W");
    watcher.watched = other.watched = object->getNode();
    object->getNode()->addWatcher(&watcher);
    object->getNode()->addWatcher(&watcher); // once only
    object->getNode()->addWatcher(&other);
    object->getNode()->removeWatcher(&other);
    {
        Event event(manager);
        object = nullptr;
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    EXPECT_EQ(lines, (std::vector<std::string>{"detach W", "watcher forgets W"}));
    EXPECT_EQ(watcher.watched, nullptr);
    EXPECT_NE(other.watched, nullptr);
    manager.sendDetachedNodeNotices();
    manager.processNodeToComponentQueue();
    EXPECT_EQ(lines.back(), "delete node W");
}

TEST_F(NodeManagerTest, NodeMessagesBelowAPendingDeletionAreDroppedWithTheirArguments)
{
    NodeManager manager;
    SmartPtr<LoggingObject> owner = makeWithNode("P");
    SmartPtr<LoggingObject> child = makeWithNode("C", owner.get());
    SmartPtr<LoggingObject> other = makeWithNode("O");
    SmartPtr<Counted> counted(new Counted());
    {
        Event event(manager);
        // The owner goes while its child still exists (the test keeps it).
        owner = nullptr;
        manager.commitPendingMessages();
    }
    manager.sendMessageToComponent(child.get(), 5, engine::ArgumentsToObject::createWithObject(counted.get()));
    manager.sendMessageToComponent(other.get(), 6, nullptr);
    EXPECT_EQ(counted->getRefCount(), 2);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(lines, (std::vector<std::string>{"object O hears 6"}));
    EXPECT_EQ(counted->getRefCount(), 1) << "the dropped message's arguments were freed";

    runChunkAndTick(manager);
    EXPECT_EQ(lines, (std::vector<std::string>{"object O hears 6", "detach P", "destroy object P", "delete node P"}));
    manager.sendMessageToComponent(child.get(), 5, nullptr);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(lines.back(), "object C hears 5") << "with no deletion pending, messages reach the object again";
    child->owner = nullptr;
    delete child->takeNode();
    delete other->takeNode();
    lines.clear();
}

// Released with no node manager to take the deletion, the object goes at
// once. At teardown (an engine present, its graph gone) its node goes with
// it unless another node holds it; otherwise (no engine: the caller owns the
// node; a graph may still run it: a release outside an event) the node only
// stops naming the object. A node that goes first tells its object, which
// then frees nothing.
TEST_F(NodeManagerTest, WithoutAnEventOrAnEngineAReleasedObjectIsDeletedAtOnce)
{
    struct Row {
        const char* name;
        bool event;        // a node manager is current (no engine present)
        bool graphRunning; // with an engine present: its graph may run the node
        bool held;         // another node holds the node as a part
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"event, no engine", true, false, false, {"destroy object X"}},
        {"engine, no event, a graph runs", false, true, false, {"destroy object X"}},
        {"teardown: engine, its graph gone", false, false, false, {"delete node X", "destroy object X"}},
        {"teardown, held by another node", false, false, true, {"destroy object X"}},
    };
    LoggingNode holder(nullptr, "H");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NodeManager manager;
        SmartPtr<LoggingObject> object = makeWithNode("X");
        EngineObjectNode* node = object->getNode();
        node->partHolder = row.held ? &holder : nullptr;
        NodeManager* previous = currentNodeManager.exchange(row.event ? &manager : nullptr);
        const bool previousEngine = engineIsPresent.exchange(!row.event);
        const bool previousGraph = engineGraphIsRunning.exchange(row.graphRunning);
        object = nullptr;
        currentNodeManager.store(previous);
        engineIsPresent.store(previousEngine);
        engineGraphIsRunning.store(previousGraph);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(manager.getPendingRecordCount(), 0u);
        if (row.lines.size() == 1) {
            EXPECT_EQ(node->getEngineObject(), nullptr);
            delete node;
        }
        lines.clear();
    }
    // The node goes first (its holder deleted it): the object forgets it.
    SmartPtr<LoggingObject> object = makeWithNode("Y");
    delete object->getNode();
    EXPECT_EQ(object->getNode(), nullptr);
    object = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"delete node Y", "destroy object Y"}));
    lines.clear();
}

TEST_F(NodeManagerTest, AnObjectReleasedOnAnotherThreadIsReportedAndKept)
{
    auto* object = new LoggingObject("W");
    object->incrementRefCount();
    testing::internal::CaptureStderr();
    std::thread([object] { object->decrementRefCount(); }).join();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "EngineObject ref count went to 0 on the wrong thread for an object of type document_state\n");
    EXPECT_TRUE(lines.empty()) << "the object leaks rather than race with the audio thread";
    delete object;
    lines.clear();
}

TEST_F(NodeManagerTest, ACommitWaitsWhileTheRingIsFull)
{
    NodeManager manager;
    SmartPtr<LoggingObject> object = makeWithNode("R");
    for (uint32_t i = 0; i < NodeManager::RING_SIZE; ++i) {
        manager.queueMessageToNode(object->getNode(), i, nullptr);
        manager.commitPendingMessages();
    }
    // The audio thread is held; it takes one batch only after a while. The
    // last commit can only return once that batch is gone.
    std::atomic<bool> taken{false};
    std::thread audio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        taken.store(true);
        NodeManager::MessageBatch* batch = manager.takeMessageBatch();
        manager.freeMessageBatch(batch);
    });
    manager.queueMessageToNode(object->getNode(), 99, nullptr);
    manager.commitPendingMessages();
    EXPECT_TRUE(taken.load()) << "the 65,537th commit returned before a batch was applied";
    audio.join();
    delete object->takeNode();
}

TEST_F(NodeManagerTest, AMillionRecordsCrossTheBatchRingInOrder)
{
    NodeManager manager;
    SmartPtr<DocumentState> object(new DocumentState());
    CountingNode node(object.get());
    constexpr uint32_t batches = 10000;
    constexpr uint32_t perBatch = 100;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load() || node.expected < batches * perBatch) {
            manager.applyPendingMessageBatches();
        }
    });
    for (uint32_t b = 0; b < batches; ++b) {
        for (uint32_t i = 0; i < perBatch; ++i) {
            auto* arguments = new engine::ArgumentsToNode();
            arguments->addInt(int32_t(b * perBatch + i));
            manager.queueMessageToNode(&node, b * perBatch + i, arguments);
        }
        manager.commitPendingMessages();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(node.expected, batches * perBatch);
    EXPECT_TRUE(node.inOrder);
}

TEST_F(NodeManagerTest, FourProducersReachTheTickEachMessageOnceInTheirOrder)
{
    class Receiver : public DocumentState {
    public:
        void handleNodeMessage(uint32_t id, engine::ArgumentsToObject*) override
        {
            const uint32_t producer = id >> 24;
            const uint32_t sequence = id & 0xFFFFFF;
            inOrder = inOrder && sequence == next[producer];
            next[producer] = sequence + 1;
        }
        uint32_t next[4] = {};
        bool inOrder = true;
    };
    NodeManager manager;
    SmartPtr<Receiver> receiver(new Receiver());
    constexpr uint32_t perProducer = 50000;
    std::atomic<int> running{4};
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < perProducer; ++i) {
                manager.sendMessageToComponent(receiver.get(), p << 24 | i, nullptr);
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        manager.processNodeToComponentQueue();
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    manager.processNodeToComponentQueue();
    EXPECT_TRUE(receiver->inOrder);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(receiver->next[p], perProducer) << p;
    }
}

// Batches keep their records inline: one larger than the batch memory made
// up front takes a further chunk on the model side, and the small batches
// around it stay in the first; the audio side applies all three in order and
// frees them without allocating.
TEST_F(NodeManagerTest, ABatchLargerThanTheFirstChunkAppliesInOrderWithoutAudioAllocations)
{
    NodeManager manager;
    SmartPtr<DocumentState> object(new DocumentState());
    SmartPtr<Counted> counted(new Counted());
    CountingNode node(object.get());
    uint32_t next = 0;
    for (uint32_t size : {3u, 40000u, 5u}) {
        for (uint32_t i = 0; i < size; ++i, ++next) {
            engine::ArgumentsToNode* arguments = nullptr;
            if (next % 1000 == 1) {
                arguments = new engine::ArgumentsToNode();
                arguments->addInt(int32_t(next));
                arguments->addObject(counted.get());
            }
            manager.queueMessageToNode(&node, next, arguments);
        }
        manager.commitPendingMessages();
    }
    EXPECT_EQ(counted->getRefCount(), 42);
    EXPECT_EQ(tmo::test::allocationsOnAThreadOfItsOwn([&] { manager.applyPendingMessageBatches(); }), 0u);
    EXPECT_EQ(node.expected, next);
    EXPECT_TRUE(node.inOrder);
    EXPECT_EQ(counted->getRefCount(), 1) << "every batch released its arguments";
    EXPECT_EQ(manager.takeMessageBatch(), nullptr);
}

// Events go through the record ring while they fit its free slots and as
// blocks of their own when they do not; either way every batch applies whole,
// in commit order, releases its arguments and costs the audio side no
// allocation. Each row is a sequence of commits (a record count) and chunks
// (0: the audio side applies what is committed).
TEST_F(NodeManagerTest, BatchesAroundTheRecordRingsEdgesApplyWholeAndInOrder)
{
    constexpr uint32_t ring = NodeManager::RECORD_RING_SIZE;
    struct Row {
        const char* what;
        std::vector<uint32_t> steps;
    };
    const Row rows[] = {
        {"a batch that wraps the ring's end", {ring - 100, 0, 300, 0, ring - 1, 0}},
        {"a batch that fills the ring exactly, then one that finds it full", {ring, 1, 0, 2, 0}},
        {"a batch larger than the ring between small ones", {5, ring + 1000, 7, 0}},
        {"a batch that outgrows the free slots while the audio side lags", {ring / 2, ring / 2 + 10, 3, 0, 4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NodeManager manager;
        SmartPtr<DocumentState> object(new DocumentState());
        SmartPtr<Counted> counted(new Counted());
        CountingNode node(object.get());
        uint32_t next = 0;
        uint64_t audioAllocations = 0;
        for (uint32_t step : row.steps) {
            if (step == 0) {
                audioAllocations += tmo::test::allocationsOnAThreadOfItsOwn([&] { manager.applyPendingMessageBatches(); });
                EXPECT_EQ(node.expected, next) << "a chunk applies every committed batch";
                continue;
            }
            for (uint32_t i = 0; i < step; ++i, ++next) {
                engine::ArgumentsToNode* arguments = nullptr;
                if (next % 97 == 5) {
                    arguments = new engine::ArgumentsToNode();
                    arguments->addInt(int32_t(next));
                    arguments->addObject(counted.get());
                }
                manager.queueMessageToNode(&node, next, arguments);
                if (next % 97 == 50) {
                    auto* orphan = new engine::ArgumentsToNode();
                    orphan->addObject(counted.get());
                    manager.queueArgumentsToFree(orphan);
                }
            }
            EXPECT_GE(manager.getPendingRecordCount(), step);
            manager.commitPendingMessages();
            EXPECT_EQ(manager.getPendingRecordCount(), 0u);
        }
        EXPECT_EQ(audioAllocations, 0u);
        EXPECT_EQ(node.expected, next);
        EXPECT_TRUE(node.inOrder);
        EXPECT_EQ(counted->getRefCount(), 1) << "every batch released its arguments";
        EXPECT_EQ(manager.takeMessageBatch(), nullptr);
    }
}

// A node operation that throws leaves the rest of its batch unapplied, and
// the batch is freed with all its arguments; the batches after it stay
// committed and the next chunk applies them.
TEST_F(NodeManagerTest, ABatchWhoseApplyThrowsIsFreedAndTheNextChunkAppliesTheRest)
{
    class ThrowingNode : public EngineObjectNode {
    public:
        using EngineObjectNode::EngineObjectNode;
        engine::Outport* getOutport(engine::uint) override { return nullptr; }
        void processMessage(engine::uint id, const engine::Arguments*) override
        {
            if (id == 1) {
                throw std::runtime_error("node failed");
            }
            seen.push_back(id);
        }
        std::vector<uint32_t> seen;
    };
    // A batch in the ring and one too large for it.
    for (uint32_t failingSize : {3u, NodeManager::RECORD_RING_SIZE + 5}) {
        SCOPED_TRACE(failingSize);
        NodeManager manager;
        SmartPtr<DocumentState> object(new DocumentState());
        SmartPtr<Counted> counted(new Counted());
        ThrowingNode node(object.get());
        for (uint32_t i = 0; i < failingSize; ++i) {
            auto* arguments = new engine::ArgumentsToNode();
            arguments->addObject(counted.get());
            manager.queueMessageToNode(&node, i == 0 ? 0 : i == 1 ? 1 : 2, arguments);
        }
        manager.commitPendingMessages();
        manager.queueMessageToNode(&node, 3, nullptr);
        manager.commitPendingMessages();
        EXPECT_THROW(manager.applyPendingMessageBatches(), std::runtime_error);
        EXPECT_EQ(node.seen, (std::vector<uint32_t>{0}));
        EXPECT_EQ(counted->getRefCount(), 1) << "the failed batch released every argument";
        EXPECT_EQ(NodeManager::applyingOnThisThread(), nullptr);
        manager.applyPendingMessageBatches();
        EXPECT_EQ(node.seen, (std::vector<uint32_t>{0, 3}));
        EXPECT_EQ(manager.takeMessageBatch(), nullptr);
    }
}

// At teardown the deletions still queued are completed: a node detached but
// not yet noticed, a deletion committed but not applied and one not yet
// committed each free their object and node (both were lost before).
TEST_F(NodeManagerTest, CompletingDeletionsAtTeardownFreesQueuedObjectsAndNodes)
{
    NodeManager manager;
    SmartPtr<LoggingObject> detached = makeWithNode("A");
    SmartPtr<LoggingObject> committed = makeWithNode("C");
    SmartPtr<LoggingObject> pending = makeWithNode("P");
    {
        Event event(manager);
        detached = nullptr;
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    {
        Event event(manager);
        committed = nullptr;
        manager.commitPendingMessages();
        pending = nullptr;
        EXPECT_EQ(manager.getPendingDeletionCount(), 3);
        manager.completeDeletions();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"detach A", "detach C", "detach P", "destroy object A", "delete node A",
                                               "destroy object C", "delete node C", "destroy object P",
                                               "delete node P"}));
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
}

TEST_F(NodeManagerTest, DestructionFreesWhatNeitherSideTook)
{
    SmartPtr<Counted> counted(new Counted());
    SmartPtr<LoggingObject> object = makeWithNode("Z");
    {
        NodeManager manager;
        auto* committed = new engine::ArgumentsToNode();
        committed->addObject(counted.get());
        manager.queueMessageToNode(object->getNode(), 1, committed);
        manager.commitPendingMessages();
        auto* pendingArguments = new engine::ArgumentsToNode();
        pendingArguments->addObject(counted.get());
        manager.queueMessageToNode(object->getNode(), 2, pendingArguments);
        manager.sendMessageToComponent(object.get(), 3, engine::ArgumentsToObject::createWithObject(counted.get()));
        EXPECT_EQ(counted->getRefCount(), 4);
    }
    EXPECT_EQ(counted->getRefCount(), 1);
    EXPECT_TRUE(lines.empty()) << "nothing was applied or delivered";
    delete object->takeNode();
    lines.clear();
}

TEST(NodeManagerDeathTest, ProgrammingErrorsStopTheProcessWithTheirTexts)
{
    struct Row {
        const char* text;
        void (*call)(NodeManager&, EngineObjectNode*, EngineObject*);
    };
    const Row rows[] = {
        {"parent cannot be null",
         [](NodeManager& m, EngineObjectNode* n, EngineObject*) { m.queueAddChildNode(nullptr, 0, n, 0); }},
        {"child cannot be null",
         [](NodeManager& m, EngineObjectNode* n, EngineObject*) { m.queueAddChildNode(n, 0, nullptr, 0); }},
        {"Cannot add node as child to itself",
         [](NodeManager& m, EngineObjectNode* n, EngineObject*) { m.queueAddChildNode(n, 0, n, 0); }},
        {"Cannot remove node as child from itself",
         [](NodeManager& m, EngineObjectNode* n, EngineObject*) { m.queueRemoveChildNode(n, 0, n, 0); }},
        {"parent cannot be null",
         [](NodeManager& m, EngineObjectNode*, EngineObject*) { m.queueClearChildNodes(nullptr, 0); }},
        {"engineObject cannot be null",
         [](NodeManager& m, EngineObjectNode* n, EngineObject*) { m.queueDeleteNode(nullptr, n); }},
        {"node cannot be null",
         [](NodeManager& m, EngineObjectNode*, EngineObject* o) { m.queueDeleteNode(o, nullptr); }},
        {"object cannot be null",
         [](NodeManager& m, EngineObjectNode*, EngineObject*) { m.sendMessageToComponent(nullptr, 1, nullptr); }},
    };
    SmartPtr<DocumentState> object(new DocumentState());
    LoggingNode node(object.get(), "n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        NodeManager manager;
        QUONTA_EXPECT_FATAL_STOP(row.call(manager, &node, object.get()), row.text);
    }
    // With assertions off the calls go on.
    base::core::assertionsEnabled.store(false);
    {
        NodeManager manager;
        manager.queueAddChildNode(&node, 0, &node, 0);
        EXPECT_EQ(manager.getPendingRecordCount(), 1u);
    }
    base::core::assertionsEnabled.store(true);
}

} // namespace
} // namespace tmo::core
