// Components and atoms on the apply path: what a change from the user
// interface queues for the engine's nodes, with a recording node manager;
// and a voice-count rebuild through the real node manager, whose old
// processors go back to the model thread to be freed.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "tmo/core/AtomBase.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/core/Oversampling.h"
#include "tmo/component/AtomNode.h"
#include "tmo/component/SharedResourceAtom.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::NodeRecord;

// A processor that keeps the voice position it was built with.
class PositionProcessor : public engine::DynamicPortsProcessor {
public:
    PositionProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
        : voiceCount(argument->voiceCount), voiceIndex(argument->voiceIndex)
    {
        configurePorts(layout, argument);
    }
    const int32_t voiceCount;
    const int32_t voiceIndex;
};

// An atom with a plain node. Its class answers the traits it is given and,
// unless told otherwise, the creator of PositionProcessor.
class TestAtom : public SharedResourceAtom {
public:
    explicit TestAtom(uint8_t traits = 0, bool hasCreator = true) : mHasCreator(hasCreator)
    {
        setClassTraits(traits);
    }
    // Released outside an engine, the object forgets its node (no graph owns
    // it here), so the test object deletes the node it made.
    ~TestAtom() override { delete mMade; }

    EngineObjectNode* instantiateNode() override { return mMade = new test::TestNode(this); }
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override
    {
        return mHasCreator ? engine::ProcessorCreatorSingleton<PositionProcessor>::getInstance() : nullptr;
    }

private:
    bool mHasCreator;
    EngineObjectNode* mMade = nullptr;
};

// The threads its processors were deleted on, one entry each.
std::mutex deletionsMutex;
std::vector<std::thread::id> deletions;

class CountedProcessor : public PositionProcessor {
public:
    using PositionProcessor::PositionProcessor;
    ~CountedProcessor() override
    {
        std::lock_guard<std::mutex> lock(deletionsMutex);
        deletions.push_back(std::this_thread::get_id());
    }
};

// An atom with the node every atom class builds, of CountedProcessor.
class CountedAtom : public SharedResourceAtom {
public:
    CountedAtom() { setClassTraits(Atom::TRAIT_PER_VOICE); }
    EngineObjectNode* instantiateNode() override { return new AtomNode(this); }
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override
    {
        return engine::ProcessorCreatorSingleton<CountedProcessor>::getInstance();
    }
};

// A port of a given engine port type.
class TestPort : public AudioPort {
public:
    explicit TestPort(engine::PortType type) : mType(type) {}
    engine::PortType getEnginePortType() const override { return mType; }

private:
    engine::PortType mType;
};

// A device's root module with a voice count of its own. Its components are
// not modelled yet: `adopt` only makes the module a component's parent.
class VoicesModule : public DeviceContents {
public:
    explicit VoicesModule(int32_t voices) : mVoices(voices) {}
    int32_t getVoiceCount() const override { return mVoices; }
    void setVoices(int32_t voices) { mVoices = voices; }
    void adopt(modrix::core::ModelObject& component) { component.setParentLink(&inPortsMember()); }

private:
    int32_t mVoices;
};

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        module = TamsoCoreModule::instance;
    }
    void TearDown() override
    {
        for (const SmartPtr<ComponentSettings>& s : settingsMade) {
            delete s->getNode();
        }
    }

    template <class T, class... Args>
    SmartPtr<T> make(Args... args)
    {
        SmartPtr<T> object(new T(args...));
        object->initRelationships();
        return object;
    }
    // Settings stored as the reader stores them: no reaction.
    ComponentSettings* giveSettings(Component& component, bool effectivelyPolyphonic)
    {
        SmartPtr<ComponentSettings> settings = make<ComponentSettings>();
        settings->setIsEffectivelyPolyphonic(effectivelyPolyphonic);
        module->componentClass->settingsDefinition->storeReadValue(&component, settings.get());
        settingsMade.push_back(settings);
        return settings.get();
    }
    void applyChannelCount(Atom& atom, ChannelCount* value)
    {
        static_cast<modrix::core::EnumAttributeDefinition*>(
            module->componentWithChannelCountClass->channelCountDefinition.get())
            ->applyValue(&atom, value);
    }
    void applyOversampling(Atom& atom, Oversampling* value)
    {
        static_cast<modrix::core::EnumAttributeDefinition*>(module->atomClass->oversamplingDefinition.get())
            ->applyValue(&atom, value);
    }
    void applySettings(Component& component, ComponentSettings* settings)
    {
        module->componentClass->settingsDefinition->applyValue(&component, settings);
    }

    // Hands a port configuration back as the node does, which frees it.
    static void handBack(Atom& atom, const NodeRecord& configuration)
    {
        for (uint32_t id : {engine::kMessageFreePortLayout, engine::kMessageDeleteObjectVector}) {
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addPointer(const_cast<void*>(
                configuration.arguments[id == engine::kMessageFreePortLayout ? 0 : 1].pointer));
            atom.handleNodeMessage(id, arguments);
            delete arguments;
        }
    }

    TamsoCoreModule* module = nullptr;
    test::RecordingNodeManager manager;
    std::vector<SmartPtr<ComponentSettings>> settingsMade;
};

TEST_F(ComponentTest, AnAtomWithoutANodeOnlyStoresItsChannelCountAndOversampling)
{
    test::ActiveNodeManager active(manager);
    SmartPtr<TestAtom> atom = make<TestAtom>();
    applyChannelCount(*atom, ChannelCount::stereo);
    applyOversampling(*atom, Oversampling::OS4X);
    EXPECT_EQ(atom->getChannelCount(), ChannelCount::stereo);
    EXPECT_EQ(atom->getOversampling(), Oversampling::OS4X);
    EXPECT_TRUE(manager.records.empty());
}

// Channel count first, then the layout and the processors made from it:
// one processor, or one per voice of the context for a per-voice class
// under effectively polyphonic settings, each with (voice count, index).
TEST_F(ComponentTest, AnAtomWithANodeResendsItsPortConfiguration)
{
    struct Row {
        const char* what;
        uint8_t traits;
        bool polyphonic;
        int32_t voices;  // 0: no enclosing module
        int32_t channelCount;
        std::vector<int32_t> indexes;
    };
    const Row rows[] = {
        {"plain", 0, false, 0, 1, {0}},
        {"polyphonic without a module", Atom::TRAIT_PER_VOICE, true, 0, 1, {0}},
        {"per-voice, not polyphonic", Atom::TRAIT_PER_VOICE, false, 4, 1, {0}},
        {"polyphonic, one processor", 0, true, 4, 4, {0}},
        {"per-voice and polyphonic", Atom::TRAIT_PER_VOICE, true, 4, 4, {0, 1, 2, 3}},
        {"a negative voice count", Atom::TRAIT_PER_VOICE, true, -3, -3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (bool viaOversampling : {false, true}) {
            SmartPtr<VoicesModule> voices = make<VoicesModule>(row.voices);
            SmartPtr<TestAtom> atom = make<TestAtom>(row.traits);
            giveSettings(*atom, row.polyphonic);
            if (row.voices != 0) {
                voices->adopt(*atom);
            }
            atom->insertIntoInPorts(make<TestPort>(9).get(), 0);
            atom->insertIntoInPorts(make<TestPort>(26).get(), 1);
            atom->insertIntoOutPorts(make<TestPort>(12).get(), 0);
            atom->createNode<test::TestNode>();
            manager.records.clear();
            {
                test::ActiveNodeManager active(manager);
                if (viaOversampling) {
                    applyOversampling(*atom, Oversampling::OS2X);
                } else {
                    applyChannelCount(*atom, ChannelCount::stereo);
                }
            }
            ASSERT_EQ(manager.records.size(), 2u);
            const NodeRecord& count = manager.records[0];
            EXPECT_EQ(count.type, NodeRecord::message);
            EXPECT_EQ(count.target, atom->getNode());
            EXPECT_EQ(count.kindOrMessageId, 0x10000000u);
            ASSERT_EQ(count.arguments.size(), 1u);
            EXPECT_EQ(count.arguments[0].tag, engine::Arguments::int32);
            EXPECT_EQ(count.arguments[0].integer, row.channelCount);

            const NodeRecord& configuration = manager.records[1];
            EXPECT_EQ(configuration.kindOrMessageId, 0x10000002u);
            ASSERT_EQ(configuration.arguments.size(), 2u);
            const auto* layout = static_cast<const engine::PortLayout*>(configuration.arguments[0].pointer);
            const auto* processors = static_cast<const Atom::ProcessorList*>(configuration.arguments[1].pointer);
            EXPECT_EQ(layout->creator, atom->getProcessorCreator());
            ASSERT_EQ(layout->inportTypes.size(), 2u);
            EXPECT_EQ(layout->inportTypes[0], 9);
            EXPECT_EQ(layout->inportTypes[1], 26);
            ASSERT_EQ(layout->outportTypes.size(), 1u);
            EXPECT_EQ(layout->outportTypes[0], 12);
            EXPECT_EQ(layout->oversampling, engine::getOversampling(viaOversampling ? 1 : 0));
            EXPECT_EQ(layout->atom, atom.get());
            std::vector<int32_t> indexes;
            for (engine::Processor* processor : *processors) {
                auto* made = static_cast<PositionProcessor*>(processor);
                EXPECT_EQ(made->voiceCount, row.channelCount);
                indexes.push_back(made->voiceIndex);
                EXPECT_EQ(made->getNumInports(), 2u);
            }
            EXPECT_EQ(indexes, row.indexes);
            EXPECT_EQ(atom->getSentChannelCount(), row.channelCount);
            handBack(*atom, configuration);
            atom->setParentLink(nullptr);
        }
    }
}

// The module's voice count goes from 2 to 4: the audio side swaps in the new
// processors and lets go of the old ones, which reach the model thread and
// are deleted there, not where the batch was applied.
TEST_F(ComponentTest, AVoiceCountRebuildIsFreedOnTheModelThreadAfterTheAudioSideLetGo)
{
    NodeManager real;
    test::ActiveNodeManager active(real);
    SmartPtr<VoicesModule> voices = make<VoicesModule>(2);
    SmartPtr<CountedAtom> atom = make<CountedAtom>();
    giveSettings(*atom, true);
    voices->adopt(*atom);
    atom->insertIntoInPorts(make<TestPort>(9).get(), 0);
    atom->insertIntoOutPorts(make<TestPort>(12).get(), 0);
    auto* node = atom->createNode<AtomNode>();
    ASSERT_NE(node, nullptr);
    // One batch, applied on a thread of its own as the audio thread does.
    auto applyOnTheAudioThread = [&] {
        real.commitPendingMessages();
        std::thread audio([&] { real.applyPendingMessageBatches(); });
        audio.join();
    };
    atom->sendPortConfigurationToNode();
    applyOnTheAudioThread();
    ASSERT_EQ(node->getVoiceProcessors().size(), 2u);
    real.processNodeToComponentQueue();
    deletions.clear();

    voices->setVoices(4);
    atom->sendPortConfigurationToNode();
    applyOnTheAudioThread();
    ASSERT_EQ(node->getVoiceProcessors().size(), 4u);
    EXPECT_EQ(static_cast<CountedProcessor*>(node->getVoiceProcessors()[3])->voiceCount, 4);
    {
        std::lock_guard<std::mutex> lock(deletionsMutex);
        EXPECT_TRUE(deletions.empty()) << "the audio side deleted the old processors";
    }
    real.processNodeToComponentQueue();
    {
        std::lock_guard<std::mutex> lock(deletionsMutex);
        EXPECT_EQ(deletions, std::vector<std::thread::id>(2, std::this_thread::get_id()));
        deletions.clear();
    }
    // The node goes with its four processors, here.
    delete atom->takeNode();
    EXPECT_EQ(deletions.size(), 4u);
    atom->setParentLink(nullptr);
}

TEST_F(ComponentTest, AnAtomWithoutAProcessorCreatorSendsItsChannelCountOnly)
{
    SmartPtr<TestAtom> atom = make<TestAtom>(0, false);
    atom->createNode<test::TestNode>();
    test::ActiveNodeManager active(manager);
    applyOversampling(*atom, Oversampling::OS8X);
    ASSERT_EQ(manager.records.size(), 1u);
    EXPECT_EQ(manager.records[0].kindOrMessageId, 0x10000000u);
}

// Every application of "settings" sends the settings' node, made once; with
// no settings object the message carries none.
TEST_F(ComponentTest, ApplyingSettingsSendsTheSettingsNodeEveryTime)
{
    SmartPtr<TestAtom> atom = make<TestAtom>();
    atom->createNode<test::TestNode>();
    SmartPtr<ComponentSettings> settings = make<ComponentSettings>();
    settingsMade.push_back(settings);
    test::ActiveNodeManager active(manager);
    applySettings(*atom, settings.get());
    applySettings(*atom, settings.get());
    applySettings(*atom, nullptr);
    const std::vector<NodeRecord> sent = manager.messages();
    ASSERT_EQ(sent.size(), 3u);
    for (const NodeRecord& record : sent) {
        EXPECT_EQ(record.kindOrMessageId, 0x10000001u);
        EXPECT_EQ(record.target, atom->getNode());
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].tag, engine::Arguments::senderPointer);
    }
    ASSERT_NE(settings->getNode(), nullptr);
    EXPECT_EQ(sent[0].arguments[0].pointer, settings->getNode());
    EXPECT_EQ(sent[1].arguments[0].pointer, settings->getNode());
    EXPECT_EQ(sent[2].arguments[0].pointer, nullptr);
    EXPECT_EQ(atom->getSettings(), nullptr);
}

// "is_effectively_polyphonic" from the peer: the component's polyphony hook
// (an atom resends its configuration), its channel count (an atom only when it
// changed), then the flag to the settings' node, changed or not.
TEST_F(ComponentTest, EffectivePolyphonyReachesTheComponentAndTheSettingsNode)
{
    SmartPtr<VoicesModule> voices = make<VoicesModule>(4);
    SmartPtr<TestAtom> atom = make<TestAtom>();
    ComponentSettings* settings = giveSettings(*atom, false);
    voices->adopt(*atom);
    atom->createNode<test::TestNode>();
    settings->createNode<ComponentSettingsNode>();
    auto* flag = static_cast<modrix::core::BoolAttributeDefinition*>(
        module->componentSettingsClass->isEffectivelyPolyphonicDefinition.get());

    struct Step {
        bool value;
        std::vector<uint32_t> ids;
        int32_t channelCount;
    };
    const Step steps[] = {
        {true, {0x10000000, 0x10000002, 4}, 4},
        {true, {0x10000000, 0x10000002, 4}, 4},
        {false, {0x10000000, 0x10000002, 4}, 1},
    };
    for (const Step& step : steps) {
        manager.records.clear();
        {
            test::ActiveNodeManager active(manager);
            flag->applyValue(settings, step.value);
        }
        std::vector<uint32_t> ids;
        for (const NodeRecord& record : manager.records) {
            ids.push_back(record.kindOrMessageId);
        }
        EXPECT_EQ(ids, step.ids);
        ASSERT_EQ(manager.records.size(), 3u);
        EXPECT_EQ(manager.records[0].arguments[0].integer, step.channelCount);
        EXPECT_EQ(manager.records[2].target, settings->getNode());
        EXPECT_EQ(manager.records[2].arguments[0].tag, engine::Arguments::boolean);
        EXPECT_EQ(manager.records[2].arguments[0].integer, step.value ? 1 : 0);
        EXPECT_EQ(settings->getIsEffectivelyPolyphonic(), step.value);
        handBack(*atom, manager.records[1]);
    }
    atom->setParentLink(nullptr);
}

TEST_F(ComponentTest, TheSettingsNodeHoldsTheFlag)
{
    SmartPtr<ComponentSettings> settings = make<ComponentSettings>();
    settingsMade.push_back(settings);
    settings->setIsEffectivelyPolyphonic(true);
    auto* node = settings->createNode<ComponentSettingsNode>();
    EXPECT_TRUE(node->isEffectivelyPolyphonic());
    engine::ArgumentsToObject off;
    off.addBool(false);
    node->processMessage(ComponentSettings::EFFECTIVELY_POLYPHONIC_MESSAGE, &off);
    EXPECT_FALSE(node->isEffectivelyPolyphonic());
    node->processMessage(5, &off);
    EXPECT_FALSE(node->isEffectivelyPolyphonic());
}

} // namespace
} // namespace tmo::core
