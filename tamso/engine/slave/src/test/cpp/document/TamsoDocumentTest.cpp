// The document on the apply path: what arriving settings and collection
// changes queue for the document's node and copy to the process, with a
// recording node manager.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ReadOptions.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/timestretch/ElastiqueInstanceCache.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/collaboration/PerUserEngineSettings.h"
#include "tmo/control/PortObserver.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/SynthDocument.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Nodes = std::vector<std::unique_ptr<EngineObjectNode>>;

// An engine object of class T whose node is a plain test node, kept in
// `nodes` (the nodes outlive the objects).
template <class T>
class WithNode : public T {
public:
    explicit WithNode(Nodes* nodes) : mNodes(nodes) {}
    EngineObjectNode* instantiateNode() override
    {
        // The vector owns the node and the object gets a plain pointer. Growing the vector moves
        // the unique_ptrs, not the nodes, so earlier pointers stay valid.
        mNodes->push_back(std::make_unique<test::TestNode>(this));
        return mNodes->back().get();
    }

private:
    // Not owned: the vector must outlive this object.
    Nodes* mNodes;
};

template <class T, class... Args>
SmartPtr<T> make(Args... args)
{
    SmartPtr<T> object(new T(args...));
    // Runs once the constructor has finished, so the object already has its final type. The tests
    // create their engine objects through this function.
    object->initRelationships();
    return object;
}

// Also notes the document's list length at every child edit, to tell the
// edit's place against the list change.
class ObservingNodeManager : public test::RecordingNodeManager {
public:
    void queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                           std::size_t index) override
    {
        // The length is taken before the edit is passed on and within the same call, so it shows
        // whether the list had changed when the edit was queued.
        lengths.push_back(observe());
        RecordingNodeManager::queueAddChildNode(parent, kind, child, index);
    }
    void queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                              std::size_t index) override
    {
        lengths.push_back(observe());
        RecordingNodeManager::queueRemoveChildNode(parent, kind, child, index);
    }
    // The default lets tests that don't watch a list queue child edits too; calling an empty
    // std::function would throw.
    std::function<uint64_t()> observe = [] { return uint64_t(0); };
    // One entry per child edit, additions and removals together, in the order they were queued.
    std::vector<uint64_t> lengths;
};

// Four pools that count pairs and log what they were asked.
class CountingCache : public ElastiqueInstanceCache {
public:
    // `pairs` is the present stock, while the other two counters add up the requests. A pool that
    // made six pairs and dropped them has 0 pairs, but 6 created and 6 destroyed.
    struct Pool : InstancePool {
        int32_t getPairCount() const override { return pairs; }
        void createInstances(int32_t count) override
        {
            pairs += count;
            created += count;
        }
        void destroyInstances(int32_t count) override
        {
            pairs -= count;
            destroyed += count;
        }
        int32_t pairs = 0;
        int32_t created = 0;
        int32_t destroyed = 0;
    };
    // at() throws for a quality type outside 0 to 3, negative ones included, so a wrong type ends
    // the test instead of touching other memory.
    InstancePool& getPool(int32_t qualityType) override { return pools.at(qualityType); }
    std::array<Pool, 4> pools;
};

class TamsoDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        document = make<WithNode<TamsoDocument>>(&nodes);
    }

    // Declared first and so destroyed last, after the document that points to it.
    Nodes nodes;
    SmartPtr<WithNode<TamsoDocument>> document;
    // Declared after the document: it goes first, so that releasing the
    // objects queues nothing.
    ObservingNodeManager manager;
    // Built in place from the manager and declared after it, so it is gone before the manager it
    // refers to.
    std::optional<test::ActiveNodeManager> active{std::in_place, manager};
};

struct Message {
    uint32_t id;
    std::vector<int64_t> arguments;  // integer arguments (bools as 0 or 1)
    // Lets whole message lists be compared at once: the number of messages, their order, ids and
    // arguments.
    bool operator==(const Message&) const = default;
};

// Keeps the id and the integer arguments only. The target node is left out, so the settings test
// checks it separately.
std::vector<Message> messagesOf(const test::RecordingNodeManager& manager)
{
    std::vector<Message> out;
    for (const test::NodeRecord& record : manager.messages()) {
        Message message{record.kindOrMessageId, {}};
        for (const test::RecordedArgument& argument : record.arguments) {
            message.arguments.push_back(argument.integer);
        }
        out.push_back(message);
    }
    return out;
}

// Every arrival reacts, changed or not; the messages need the node.
TEST_F(TamsoDocumentTest, SettingsReachTheNodeAndTheProcess)
{
    // `messages` is what the run with a node must queue. `setting` is null for an operation that
    // changes no process-wide value.
    struct Case {
        const char* name;
        std::function<void(TamsoDocument&)> apply;
        std::vector<Message> messages;
        std::function<bool()> setting;  // the process-wide value afterwards
    };
    // Each case takes one of two routes: the first six send messages to the node and have no
    // `setting`, the last six change a process-wide value and send nothing.
    const std::vector<Case> cases = {
        {"launch_quantization bar twice",
         [](TamsoDocument& d) {
             // The message carries the number of the enum value: 5 for bar here, 0 for default_ in
             // the next case.
             d.setLaunchQuantization(LaunchQuantization::bar);
             d.setLaunchQuantization(LaunchQuantization::bar);
         },
         {{0, {5}}, {0, {5}}}, nullptr},
        {"launch_quantization default", [](TamsoDocument& d) { d.setLaunchQuantization(LaunchQuantization::default_); },
         {{0, {0}}}, nullptr},
        {"total_processing_delay twice",
         [](TamsoDocument& d) {
             d.setTotalProcessingDelay(480);
             d.setTotalProcessingDelay(480);
         },
         {{1, {480}}, {1, {480}}}, nullptr},
        {"solo_as_cue twice",
         [](TamsoDocument& d) {
             // The bool reaches the record as the integer 1, hence the {1} expected below.
             d.setSoloAsCue(true);
             d.setSoloAsCue(true);
         },
         {{4, {1}}, {4, {1}}}, nullptr},
        {"crash_engine_audio_thread", [](TamsoDocument& d) { d.crashEngineAudioThread(); }, {{2, {}}}, nullptr},
        {"ask_engine_to_clear_all_buffers", [](TamsoDocument& d) { d.askEngineToClearAllBuffers(); }, {{3, {}}},
         nullptr},
        {"compensate_latency_for_audio_recording",
         [](TamsoDocument& d) { d.setCompensateLatencyForAudioRecording(false); }, {},
         [] { return !compensateLatencyForAudioRecording.load(); }},
        {"is_assigning_preset", [](TamsoDocument& d) { d.setIsAssigningPreset(true); }, {},
         [] { return isAssigningPreset.load() && !isAssigningPluginPreset.load(); }},
        {"is_assigning_plugin_preset", [](TamsoDocument& d) { d.setIsAssigningPluginPreset(true); }, {},
         [] { return isAssigningPluginPreset.load(); }},
        {"clip_launcher_post_recording_action",
         [](TamsoDocument& d) { d.setClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction::stop); }, {},
         [] { return clipLauncherPostRecordingAction.load() == ClipLauncherPostRecordingAction::stop->getNumber(); }},
        {"clip_launcher_post_recording_action_time",
         [](TamsoDocument& d) { d.setClipLauncherPostRecordingActionTime(16.0); }, {},
         [] { return clipLauncherPostRecordingActionTime.load() == 16.0; }},
        {"project_dir_path", [](TamsoDocument& d) { d.setProjectDirPath("/projects/one"); }, {},
         [] { return projectDirectory() == base::core::String("/projects/one"); }},
    };
    // Each case runs twice, since the process-wide copy must not depend on the node while the
    // messages do.
    for (bool withNode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(withNode ? "with the node" : "before the node");
            // These values are shared by the whole process, so each run starts from known ones.
            // The bools, the time and the directory start at something other than what their case
            // sets, so a result left from an earlier run can't pass.
            isAssigningPreset = false;
            isAssigningPluginPreset = false;
            compensateLatencyForAudioRecording = true;
            clipLauncherPostRecordingAction = 0;
            clipLauncherPostRecordingActionTime = 4.0;
            setProjectDirectory("");
            // A new document for each run: once a document has its node, it can't stand for the
            // state before it.
            SmartPtr<WithNode<TamsoDocument>> fresh = make<WithNode<TamsoDocument>>(&nodes);
            if (withNode) {
                fresh->createNode<EngineObjectNode>();
            }
            // Cleared after the node is made, so that only what the operation itself queues is
            // compared.
            manager.records.clear();
            c.apply(*fresh);
            // Before the node, the expected list is empty even for the cases that list messages.
            EXPECT_EQ(messagesOf(manager), withNode ? c.messages : std::vector<Message>{});
            for (const test::NodeRecord& record : manager.messages()) {
                EXPECT_EQ(record.target, fresh->getNode());
            }
            if (c.setting) {
                EXPECT_TRUE(c.setting());
            }
            fresh->takeNode();  // kept by `nodes`; the document goes at once
        }
    }
}

// The values read with the document bypass the setters; the after-read hook
// copies them.
TEST_F(TamsoDocumentTest, AfterReadCopiesTheReadSettings)
{
    // The qualified calls skip the overrides in TamsoDocument and store the value only, as reading
    // a document does.
    document->TamsoDocumentBase::setProjectDirPath("/read/here");
    document->TamsoDocumentBase::setCompensateLatencyForAudioRecording(false);
    document->TamsoDocumentBase::setClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction::play_random);
    document->TamsoDocumentBase::setClipLauncherPostRecordingActionTime(2.5);
    // Reset after the base setters and before the hook, so the directory and the flag expected
    // below can come from afterRead alone.
    setProjectDirectory("");
    compensateLatencyForAudioRecording = true;
    document->afterRead(*modrix::core::ReadOptions::allProperties);
    EXPECT_EQ(projectDirectory(), base::core::String("/read/here"));
    EXPECT_FALSE(compensateLatencyForAudioRecording.load());
    EXPECT_EQ(clipLauncherPostRecordingAction.load(), ClipLauncherPostRecordingAction::play_random->getNumber());
    EXPECT_EQ(clipLauncherPostRecordingActionTime.load(), 2.5);
    // This document has no node, and copying the settings queues nothing.
    EXPECT_TRUE(manager.records.empty());
}

// The nine node-backed collections: an insertion before the node changes the
// list alone; with the node, insert and remove queue one edit each (the port
// observers' edit before the list changes, every removal's too); a clear
// queues none.
TEST_F(TamsoDocumentTest, CollectionsKeepChildNodesInStep)
{
    using Doc = TamsoDocument;
    // The functions take EngineObject, so that one loop can drive nine collections of different
    // element types.
    struct Case {
        const char* name;
        uint32_t kind;
        // True when the edit is queued while the list still has its old length; it decides the
        // first expected length below.
        bool editBeforeInsert;
        std::function<SmartPtr<EngineObject>(Nodes*)> make;
        std::function<void(Doc&, EngineObject*, uint64_t)> insert;
        std::function<void(Doc&, EngineObject*, uint64_t)> remove;
        std::function<uint64_t(const Doc&)> count;
        std::function<void(Doc&)> clear;
    };
// Type and Name are separate because the element class and the collection can be named
// differently, as with HardwareControllerMappings in HardwareControllers. The casts down to Type
// hold because the same case's make function created the object. The temporary SmartPtr in that
// function lives until the returned one holds the object.
#define COLLECTION(kind, before, Type, Name)                                                                    \
    Case{#Name,                                                                                                 \
         kind,                                                                                                  \
         before,                                                                                                \
         [](Nodes* n) { return SmartPtr<EngineObject>(make<WithNode<Type>>(n).get()); },                       \
         [](Doc& d, EngineObject* o, uint64_t i) { d.insertInto##Name(static_cast<Type*>(o), i); },            \
         [](Doc& d, EngineObject* o, uint64_t i) { d.removeFrom##Name(static_cast<Type*>(o), i, false); },      \
         [](const Doc& d) { return d.get##Name##Count(); },                                                    \
         [](Doc& d) { d.clear##Name(); }}
    // The first argument is the child kind that the document must give with each edit of that
    // collection; every collection has its own, 0 to 8.
    const std::vector<Case> cases = {
        COLLECTION(0, false, EngineHardwareAudioSource, EngineHardwareAudioSources),
        COLLECTION(1, false, EngineHardwareAudioDestination, EngineHardwareAudioDestinations),
        COLLECTION(2, false, ControlScriptNoteSource, ControlScriptNoteSources),
        COLLECTION(3, false, DirectMidiNoteDestination, DirectMidiNoteDestinations),
        COLLECTION(4, false, PerUserEngineSettings, PerUserEngineSettings),
        COLLECTION(5, false, EngineRecordedFileNameProvider, RecordedFileNameProviders),
        COLLECTION(6, true, PortObserver, PortObservers),
        COLLECTION(7, false, MidiClockMasterComponent, MidiClockMasterComponents),
        COLLECTION(8, false, HardwareControllerMappings, HardwareControllers),
    };
#undef COLLECTION
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<WithNode<TamsoDocument>> doc = make<WithNode<TamsoDocument>>(&nodes);
        // Reads the list of this round's document, so it is set before the first insertion.
        manager.observe = [&] { return c.count(*doc); };
        manager.records.clear();
        manager.lengths.clear();
        // `early` goes in before the document has its node and `later` after it, which covers both
        // sides of the rule with one list.
        SmartPtr<EngineObject> early = c.make(&nodes);
        SmartPtr<EngineObject> later = c.make(&nodes);

        c.insert(*doc, early.get(), 0);
        EXPECT_TRUE(manager.records.empty()) << "no node yet";
        EXPECT_EQ(c.count(*doc), 1u);

        doc->createNode<EngineObjectNode>();
        // Inserted behind `early`, at 1 rather than 0, so that the index check below would notice
        // an edit that always says 0.
        c.insert(*doc, later.get(), 1);
        c.remove(*doc, later.get(), 1);
        // `early` is still in the list, so this clears a list that isn't empty, and still no edit
        // may follow.
        c.clear(*doc);
        EXPECT_EQ(c.count(*doc), 0u);

        // The records were not cleared since the start of the round. Two in total therefore also
        // means that making the node with `early` in the list queued nothing, and neither did the
        // clear.
        ASSERT_EQ(manager.records.size(), 2u);
        const test::NodeRecord& add = manager.records[0];
        const test::NodeRecord& remove = manager.records[1];
        EXPECT_EQ(add.type, test::NodeRecord::addChild);
        EXPECT_EQ(remove.type, test::NodeRecord::removeChild);
        for (const test::NodeRecord* record : {&add, &remove}) {
            EXPECT_EQ(record->kindOrMessageId, c.kind);
            EXPECT_EQ(record->index, 1u);
            EXPECT_EQ(record->target, doc->getNode());
            // The edit must name the object inserted with the node present, not the one that was
            // there before.
            EXPECT_EQ(record->childObject, later.get());
        }
        // The insertion takes the list from 1 to 2: an edit queued after the change sees 2, the
        // port observers' edit sees 1. The removal's edit is queued before the list shrinks, so it
        // sees 2 in every collection.
        EXPECT_EQ(manager.lengths, (std::vector<uint64_t>{c.editBeforeInsert ? 1u : 2u, 2u}));
        // The first pointer is cast because all elements of the braced list need the same type.
        for (EngineObject* object : {static_cast<EngineObject*>(doc.get()), early.get(), later.get()}) {
            object->takeNode();  // kept by `nodes`; the objects go at once
        }
    }
}

// Per-user settings whose node is made for the edit take their settings node
// once; a node made before is not refreshed again.
TEST_F(TamsoDocumentTest, NewPerUserSettingsNodesRefreshOnce)
{
    struct CountingNode : test::TestNode {
        using TestNode::TestNode;
        // Replaces the real refresh with a count, so the records checked later hold child edits
        // only.
        void refreshSettingsNode() override { ++refreshes; }
        int refreshes = 0;
    };
    struct Settings : PerUserEngineSettings {
        explicit Settings(Nodes* nodes) : mNodes(nodes) {}
        // Counts come from a special node class, so this does what WithNode does but with
        // CountingNode.
        EngineObjectNode* instantiateNode() override
        {
            mNodes->push_back(std::make_unique<CountingNode>(this));
            return mNodes->back().get();
        }
        Nodes* mNodes;
    };
    // The document needs its node first; without it an insertion changes the list alone and makes
    // no node for the settings.
    document->createNode<EngineObjectNode>();
    SmartPtr<Settings> settings = make<Settings>(&nodes);
    document->insertIntoPerUserEngineSettings(settings.get(), 0);
    // The insertion made this node through instantiateNode above, which is why the cast to
    // CountingNode is right.
    auto* node = static_cast<CountingNode*>(settings->getNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->refreshes, 1);
    // Removal leaves the settings their node, so the second insertion finds it in place and the
    // count stays at 1.
    document->removeFromPerUserEngineSettings(settings.get(), 0, false);
    document->insertIntoPerUserEngineSettings(settings.get(), 0);
    EXPECT_EQ(node->refreshes, 1);
    // One add, one remove and one more add: the second insertion still queues its edit, though it
    // skips the refresh.
    EXPECT_EQ(manager.records.size(), 3u);
    document->clearPerUserEngineSettings();
    settings->takeNode();
    document->takeNode();
}

// Three pairs per counted track, in the pool of the count's quality type; a
// negative count holds none.
TEST_F(TamsoDocumentTest, TrackCountsSizeTheirPools)
{
    // `counts` are set one after the other on the same document. `pairs` is the stock left at the
    // end; `created` and `destroyed` are totals over all steps.
    struct Case {
        const char* name;
        void (TamsoDocument::*set)(int32_t);
        int32_t qualityType;
        std::vector<int32_t> counts;
        int32_t pairs, created, destroyed;
    };
    // In "eco", 4 tracks create 12 pairs, and going down to 1 destroys 9 and leaves 3. In
    // "negative", -3 counts as 0, so the 6 pairs made for 2 tracks go and no more; starting from
    // none, nothing is destroyed. The same count again needs no change, so its 6 pairs are created
    // once.
    const std::vector<Case> cases = {
        {"up and down", &TamsoDocument::setElastiqueTrackCount, 1, {2, 0}, 0, 6, 6},
        {"the same count again", &TamsoDocument::setElastiqueTrackCount, 1, {2, 2}, 6, 6, 0},
        {"negative", &TamsoDocument::setElastiqueTrackCount, 1, {2, -3}, 0, 6, 6},
        {"negative from none", &TamsoDocument::setElastiqueTrackCount, 1, {-3}, 0, 0, 0},
        {"pro", &TamsoDocument::setElastiqueProTrackCount, 0, {1}, 3, 3, 0},
        {"eco", &TamsoDocument::setElastiqueEcoTrackCount, 2, {4, 1}, 3, 12, 9},
        {"solo", &TamsoDocument::setElastiqueSoloTrackCount, 3, {5}, 15, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the totals start at 0, and declared before the document, so it
        // outlives the document that points to it.
        CountingCache cache;
        SmartPtr<TamsoDocument> doc = make<TamsoDocument>();
        // Must come before the counts are set, since a document without a cache sizes no pool.
        doc->setElastiqueInstanceCache(&cache);
        for (int32_t count : c.counts) {
            (doc.get()->*c.set)(count);
        }
        for (int32_t type = 0; type < 4; ++type) {
            const CountingCache::Pool& pool = cache.pools[type];
            if (type == c.qualityType) {
                EXPECT_EQ(pool.pairs, c.pairs);
                EXPECT_EQ(pool.created, c.created);
                EXPECT_EQ(pool.destroyed, c.destroyed);
            } else {
                // Checks the totals rather than `pairs`, which would be back at 0 if pairs had
                // been made in the wrong pool and destroyed again.
                EXPECT_EQ(pool.created + pool.destroyed, 0) << "pool " << type;
            }
        }
    }
    // Without a cache only the value is stored.
    SmartPtr<TamsoDocument> doc = make<TamsoDocument>();
    // With no cache set, the setter must get by without asking for a pool.
    doc->setElastiqueTrackCount(2);
    EXPECT_EQ(doc->getElastiqueTrackCount(), 2);
}

// A synth document is a document: its operations reach the same handlers.
TEST_F(TamsoDocumentTest, SynthDocumentBehavesAsTheDocument)
{
    SmartPtr<WithNode<SynthDocument>> synth = make<WithNode<SynthDocument>>(&nodes);
    // Without the node the request below would queue no message.
    synth->createNode<EngineObjectNode>();
    synth->askEngineToClearAllBuffers();
    // The list was not cleared after the node was made, so this one message, id 3 without
    // arguments, is all that was sent. It equals the one a plain document sends.
    EXPECT_EQ(messagesOf(manager), (std::vector<Message>{{3, {}}}));
    synth->takeNode();
}

} // namespace
} // namespace tmo::core
