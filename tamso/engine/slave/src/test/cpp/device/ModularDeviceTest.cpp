// A native device's contents built from the model and run: proxy ports, a
// sum atom and a test oscillator wired by their settings, their edits
// carried to the audio side by the real node manager, the module's output
// read block by block as the engine's audio thread would; an output
// collector with its sum atom; a native device of the real classes in a
// chain made from the model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/core/AudioPort.h"
#include "tmo/device/AudioSourceAtom.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/device/DeviceAudioOutputCollectorAtom.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/device/DeviceNoteOutputCollectorAtom.h"
#include "tmo/device/DeviceOutputCollectorNode.h"
#include "tmo/device/GroupModule.h"
#include "tmo/core/InportConnection.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/NotePort.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/device/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

constexpr uint32_t FRAMES = 128;

// A stateful oscillator: every channel sin(phase), the phase
// advancing by 0.01 per frame.
class TestOscillatorProcessor final : public engine::DynamicPortsProcessor {
public:
    TestOscillatorProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &TestOscillatorProcessor::run);
    }
    void run(const engine::Context* context)
    {
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = out->channels;
        for (uint32_t f = 0; f < context->chunkLength; ++f) {
            for (uint32_t c = 0; c < out->channels; ++c) {
                out->samples()[out->channels * f + c] = std::sin(phase);
            }
            phase += 0.01f;
        }
    }
    float phase = 0.0f;
};

class TestOscillatorAtom : public AudioSourceAtom {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override
    {
        return engine::ProcessorCreatorSingleton<TestOscillatorProcessor>::getInstance();
    }
};

// Objects of the model, held until the end of the test.
class Tree {
public:
    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        SmartPtr<modrix::core::ModelObject> object(c->newInstance());
        object->initRelationships();
        held.push_back(object);
        return static_cast<T*>(object.get());
    }
    template <class T>
    T* adopt(T* object)
    {
        object->initRelationships();
        held.push_back(SmartPtr<modrix::core::ModelObject>(object));
        return object;
    }
    Port* stereoPort(TamsoCoreModule& m) { return audioPort(m, ChannelCount::stereo); }
    Port* audioPort(TamsoCoreModule& m, ChannelCount* channels)
    {
        auto* port = make<AudioPort>(m.audioPortClass.get());
        port->setChannelCount(channels);
        return port;
    }
    // Settings whose connections come from `sources` (outport 0 each).
    ComponentSettings* settingsFrom(TamsoCoreModule& m, std::vector<Component*> sources)
    {
        auto* settings = make<ComponentSettings>(m.componentSettingsClass.get());
        for (Component* source : sources) {
            auto* connection = make<InportConnection>(m.inportConnectionClass.get());
            connection->setProcessableSourceComponent(source);
            settings->insertIntoInportConnections(connection, settings->getInportConnectionsCount());
        }
        return settings;
    }
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
};

TEST(ModularDeviceTest, ContentsWithProxiesASumAndAnOscillatorSoundThroughTheRealNodeManager)
{
    tmo::test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    engine::test::TestEngine engine(48000, FRAMES);
    Tree tree;
    NodeManager manager;
    RootGenericModuleNode* root = nullptr;
    DeviceContents* contents = nullptr;
    {
        tmo::test::ActiveNodeManager active(manager);
        contents = tree.make<DeviceContents>(m.deviceContentsClass.get());
        contents->setAllocatedVoices(1);
        contents->setSleepLevelThreshold(-96.0);
        contents->setSleepLevelTimeout(0.05);
        auto* audioIn = tree.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        audioIn->setPort(tree.stereoPort(m));
        auto* notesIn = tree.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        notesIn->setPort(tree.make<NotePort>(m.notePortClass.get()));
        auto* audioOut = tree.make<ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
        audioOut->setPort(tree.stereoPort(m));
        auto* oscillator = tree.adopt(new TestOscillatorAtom());
        oscillator->insertIntoOutPorts(tree.stereoPort(m), 0);
        auto* group = tree.make<GroupModule>(m.groupModuleClass.get());
        auto* sum = tree.make<SumAtom>(m.sumAtomClass.get());
        sum->insertIntoInPorts(tree.stereoPort(m), 0);
        sum->insertIntoInPorts(tree.stereoPort(m), 1);
        sum->insertIntoOutPorts(tree.stereoPort(m), 0);
        contents->insertIntoProxyInPorts(audioIn, 0);
        contents->insertIntoProxyInPorts(notesIn, 1);
        contents->insertIntoProxyOutPorts(audioOut, 0);
        contents->insertIntoChildComponents(oscillator, 0);
        contents->insertIntoChildComponents(group, 1);
        group->insertIntoChildComponents(sum, 0);
        sum->setSettings(tree.settingsFrom(m, {audioIn, oscillator}));
        audioOut->setSettings(tree.settingsFrom(m, {sum}));
        for (Component* component : std::vector<Component*>{audioIn, notesIn, oscillator, sum, audioOut}) {
            contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
        }
        root = contents->createNode<RootGenericModuleNode>();
        root->refreshSettingsNode();
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();

    // The outer audio: a constant 0.5 in both channels.
    engine::AudioOutport outer(FRAMES, 2);
    outer.getBuffer()->layout = 0;
    std::fill(outer.getBuffer()->samples(), outer.getBuffer()->samples() + 8, 0.5f);
    root->connectInport(0, &outer);
    root->setInputActive(0, true);
    ASSERT_FALSE(root->processFunc.isEmpty());
    ASSERT_EQ(root->getComponentCount(), 5u);
    const auto* out = static_cast<engine::AudioOutport*>(root->getOutport(0));
    ASSERT_NE(out, nullptr);
    float phase = 0.0f;
    for (int block = 0; block < 3; ++block) {
        root->processFunc.call(engine.context());
        const engine::AudioBuffer* buffer = out->resolveAudio();
        ASSERT_NE(buffer, nullptr);
        ASSERT_FALSE(buffer->isCompressed());
        for (uint32_t f = 0; f < FRAMES; ++f) {
            ASSERT_FLOAT_EQ(buffer->samples()[2 * f], 0.5f + std::sin(phase)) << "block " << block << " frame " << f;
            phase += 0.01f;
        }
    }

    // The sum's second input cleared through the model: only the outer audio remains.
    {
        tmo::test::ActiveNodeManager active(manager);
        auto* settings = static_cast<SumAtom*>(static_cast<GroupModule*>(contents->getChildComponentsAt(1))
                                                   ->getChildComponentsAt(0))
                             ->getSettings();
        InportConnection* second = settings->getInportConnectionsAt(1);
        second->setProcessableSourceComponent(nullptr);
        second->setUnconnectedValue(0.0);
        settings->inportConnectionChanged(second);
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    root->processFunc.call(engine.context());
    // Two constant inputs sum to a constant: one compressed frame.
    const engine::AudioBuffer* buffer = out->resolveAudio();
    ASSERT_TRUE(buffer->isCompressed());
    EXPECT_EQ(buffer->samples()[0], 0.5f);
    EXPECT_EQ(buffer->samples()[1], 0.5f);

    delete contents->takeNode();
}

// What rewiring takes is made on the model thread before the edit is
// published: a constant outport per unconnected inport of a type that has
// one, a converter per connection between ports of other types (one per
// voice where voice ports meet), each counted once per node and topped up
// only by what an edit adds.
TEST(ModularDeviceTest, TheModelReservesTheConstantsAndConvertersThatRewiringTakes)
{
    tmo::test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    engine::test::TestEngine engine(48000, FRAMES);
    Tree tree;
    NodeManager manager;
    DeviceContents* contents = nullptr;
    SumAtom* sum = nullptr;
    RootGenericModuleNode* root = nullptr;
    {
        tmo::test::ActiveNodeManager active(manager);
        contents = tree.make<DeviceContents>(m.deviceContentsClass.get());
        contents->setAllocatedVoices(1);
        auto* mono = tree.adopt(new TestOscillatorAtom());
        mono->insertIntoOutPorts(tree.audioPort(m, ChannelCount::mono), 0);
        auto* stereo = tree.adopt(new TestOscillatorAtom());
        stereo->insertIntoOutPorts(tree.stereoPort(m), 0);
        sum = tree.make<SumAtom>(m.sumAtomClass.get());
        sum->insertIntoInPorts(tree.stereoPort(m), 0);
        sum->insertIntoInPorts(tree.stereoPort(m), 1);
        sum->insertIntoInPorts(tree.audioPort(m, ChannelCount::mono), 2);
        sum->insertIntoOutPorts(tree.stereoPort(m), 0);
        auto* outsider = tree.adopt(new TestOscillatorAtom());
        outsider->insertIntoOutPorts(tree.stereoPort(m), 0);
        for (Component* component : std::vector<Component*>{mono, stereo, sum}) {
            contents->insertIntoChildComponents(component, contents->getChildComponentsCount());
            contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
        }
        // mono into stereo: a converter; stereo into stereo: none; a source
        // that is not executed here: a constant, as is the unconnected one.
        sum->setSettings(tree.settingsFrom(m, {mono, stereo, outsider}));
        const auto oneX = engine::getOversamplingOneX();
        EXPECT_EQ(contents->constantInportTypes(), (std::vector<uint32_t>{0}));
        const std::vector<RootGenericModuleNode::ConverterKind> converters{{0, oneX, 1, oneX}};
        EXPECT_EQ(contents->converterKinds(), converters);

        root = contents->createNode<RootGenericModuleNode>();
        root->refreshSettingsNode();
        EXPECT_EQ(root->getConstantReserveSize(), 1u);
        EXPECT_EQ(root->getConverterReserveSize(), 1u);
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();

    // The same connections again reserve nothing more; a second converter
    // and a second constant arrive with the edit that needs them.
    {
        tmo::test::ActiveNodeManager active(manager);
        ComponentSettings* settings = sum->getSettings();
        settings->inportConnectionChanged(settings->getInportConnectionsAt(0));
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    EXPECT_EQ(root->getConstantReserveSize(), 1u);
    EXPECT_EQ(root->getConverterReserveSize(), 1u);
    {
        tmo::test::ActiveNodeManager active(manager);
        ComponentSettings* settings = sum->getSettings();
        InportConnection* second = settings->getInportConnectionsAt(1);
        second->setProcessableSourceComponent(contents->getComponentsToExecuteAt(0));
        settings->inportConnectionChanged(second);
        auto* extra = tree.make<InportConnection>(m.inportConnectionClass.get());
        settings->insertIntoInportConnections(extra, 3);
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    EXPECT_EQ(root->getConverterReserveSize(), 2u);
    EXPECT_EQ(root->getConstantReserveSize(), 1u) << "the fourth connection has no inport";
    root->setInputActive(0, true);
    ASSERT_FALSE(root->processFunc.isEmpty());
    root->processFunc.call(engine.context());
    EXPECT_EQ(root->getConverterCount(), 1u) << "both mono connections share one converter";

    delete contents->takeNode();
}

// A device's output collector holds the node of the sum atom it owns as its
// part and child: the sum's settings are refreshed with the collector's, and
// the sum node goes with the collector's node. Without a sum atom (peer data
// of the note collector may lack one) it holds none.
TEST(ModularDeviceTest, AnOutputCollectorHoldsItsSumAtomsNode)
{
    tmo::test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    Tree tree;
    auto* collector =
        tree.make<DeviceAudioOutputCollectorAtom>(m.deviceAudioOutputCollectorAtomClass.get());
    auto* sum = tree.make<SumAtom>(m.sumAtomClass.get());
    sum->insertIntoInPorts(tree.stereoPort(m), 0);
    sum->insertIntoOutPorts(tree.stereoPort(m), 0);
    collector->setSumAtom(sum);
    sum->setSettings(tree.settingsFrom(m, {}));

    auto* node = collector->createNode<DeviceOutputCollectorNode>();
    ASSERT_NE(sum->getNode(), nullptr);
    ASSERT_EQ(node->getSumNode(), sum->getNode());
    auto* sumNode = static_cast<ComponentNode*>(sum->getNode());
    EXPECT_EQ(sumNode->parent, node);
    EXPECT_EQ(sumNode->getSettingsNode(), nullptr);
    node->refreshSettingsNode();
    EXPECT_NE(sumNode->getSettingsNode(), nullptr);
    delete collector->takeNode();
    EXPECT_EQ(sum->getNode(), nullptr);

    auto* alone = tree.make<DeviceNoteOutputCollectorAtom>(m.deviceNoteOutputCollectorAtomClass.get());
    auto* aloneNode = alone->createNode<DeviceOutputCollectorNode>();
    EXPECT_EQ(aloneNode->getSumNode(), nullptr);
    aloneNode->refreshSettingsNode();
    delete alone->takeNode();
}

// A native device made of the real classes, in a chain built from the model
// and carried by the real node manager: its contents add the audio input to
// itself (audio-in proxy into both inports of a sum atom, the sum into the
// audio-out proxy), so the chain's output is exactly twice its input; the
// same device switched off passes its input exactly.
TEST(ModularDeviceTest, ANativeDeviceOfRealClassesDoublesItsChainsInputAndSwitchedOffPassesIt)
{
    tmo::test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    engine::test::TestEngine engine(48000, FRAMES);
    engine::AudioOutport input(FRAMES, 2);
    engine::AudioBuffer* in = input.getBuffer();
    in->layout = in->channels;
    for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
        in->samples()[i] = std::sin(0.05f * float(i)) * 0.7f;
    }
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "switched off");
        Tree tree;
        NodeManager manager;
        DeviceChain* chain = nullptr;
        NativeDevice* device = nullptr;
        DeviceChainNode* node = nullptr;
        {
            tmo::test::ActiveNodeManager active(manager);
            auto* contents = tree.make<DeviceContents>(m.deviceContentsClass.get());
            contents->setAllocatedVoices(1);
            contents->setSleepLevelThreshold(-96.0);
            contents->setSleepLevelTimeout(0.05);
            auto* audioIn = tree.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
            audioIn->setPort(tree.stereoPort(m));
            auto* audioOut = tree.make<ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
            audioOut->setPort(tree.stereoPort(m));
            auto* sum = tree.make<SumAtom>(m.sumAtomClass.get());
            sum->insertIntoInPorts(tree.stereoPort(m), 0);
            sum->insertIntoInPorts(tree.stereoPort(m), 1);
            sum->insertIntoOutPorts(tree.stereoPort(m), 0);
            contents->insertIntoProxyInPorts(audioIn, 0);
            contents->insertIntoProxyOutPorts(audioOut, 0);
            contents->insertIntoChildComponents(sum, 0);
            sum->setSettings(tree.settingsFrom(m, {audioIn, audioIn}));
            audioOut->setSettings(tree.settingsFrom(m, {sum}));
            for (Component* component : std::vector<Component*>{audioIn, sum, audioOut}) {
                contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
            }
            device = tree.make<NativeDevice>(m.nativeDeviceClass.get());
            auto* switch_ = tree.make<DeviceEnabledValueAtom>(m.deviceEnabledValueAtomClass.get());
            switch_->setValue(enabled);
            tmo::test::storeRelationship(device, "enabled", switch_);
            device->setDeviceContents(contents);
            device->setHasAudioInput(true);
            device->setHasAudioOutput(true);
            device->setIsEngineReady(true);
            device->setEffectiveActive(true);
            chain = tree.make<DeviceChain>(m.deviceChainClass.get());
            chain->insertIntoDevices(device, 0);
            chain->insertIntoPlaybackDevices(device, 0);
            node = chain->createNode<DeviceChainNode>();
            node->refreshSettingsNode();
            manager.commitPendingMessages();
        }
        manager.applyPendingMessageBatches();
        ASSERT_NE(dynamic_cast<NativeDeviceNode*>(device->getNode()), nullptr);

        node->connectInport(DeviceChainNode::AUDIO_INPORT, &input);
        node->activate();
        node->setAudioPresent(true);
        node->updateProcessFunc();
        ASSERT_FALSE(node->processFunc.isEmpty());
        const float gain = enabled ? 2.0f : 1.0f;
        for (int block = 0; block < 3; ++block) {
            node->processFunc.call(engine.context());
            const engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(node->getOutport(0))->resolveAudio();
            ASSERT_NE(out, nullptr);
            ASSERT_FALSE(out->isCompressed());
            for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
                ASSERT_EQ(out->samples()[i], gain * in->samples()[i]) << "block " << block << " sample " << i;
            }
        }
        node->connectInport(DeviceChainNode::AUDIO_INPORT, nullptr);
        delete chain->takeNode();
        delete device->takeNode();
    }
}

} // namespace
} // namespace tmo::core
