// Device chains end to end: the real engine program in render mode against
// the stand-in session. The master track's chain, observing its input,
// reports the loudest note-on of a block to the user interface
// ("event_played_on_engine"), and nothing for note-offs; the notes come from
// the chain's preview note player, played by the stand-in. A native device
// on the master's chain, its contents a sum atom fed twice by the audio-in
// proxy, doubles the render queue's real-time bounce of the small project;
// switched off, it leaves the bounce as it is without it. A device whose
// contents run a parallel rack of such layers sums what they play. The
// stand-in server edits a modular device's contents through the real
// protocol client: each edit reaches the nodes, carried by the real node
// manager, before the next block a test audio thread runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "startup/EngineProgramPath.h"
#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DeleteItemChangeRequest.h"
#include "modrix/protocol/InsertItemFromDataChangeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/RemoveAllItemsChangeRequest.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TestEngine.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioPort.h"
#include "tmo/component/Atom.h"
#include "tmo/core/AudioSourceAtom.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/routing/ChannelAudioDestination.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainMixerModule.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/device/GroupModule.h"
#include "tmo/core/InportConnection.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/NotePort.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/ParallelNestedDeviceChainContainer.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/core/TrackAudioSourceWithCompensationDelay.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using tmo::test::Bounce;
using tmo::test::ContentsMaker;
using tmo::test::fromFirstSound;
using modrix::core::ModelObject;
using ::tmo::test::member;

// Of "preview_note_player".
constexpr int32_t DO_START_PLAYING_NOTE = 1770;
constexpr int32_t DO_STOP_PLAYING_NOTE = 1771;

struct Note {
    int32_t operation;
    int32_t key;
    float velocity;
};

// The notes as one request, so that the engine plays them in one block.
SmartPtr<ModelObject> playNotes(int32_t player, const std::vector<Note>& notes)
{
    SmartPtr<ModelObject> composite(modrix::protocol::ProtocolModel::getInstance()
                                        ->findClass(base::core::String("modrix_protocol.composite_request"))
                                        ->newInstance());
    composite->initRelationships();
    for (const Note& note : notes) {
        SmartPtr<ModelObject> request = tmo::test::operationCall(player, note.operation);
        auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
        const SmartPtr<base::core::Object> arguments[] = {SmartPtr<base::core::Object>(new base::core::Int32(0)),
                                                          SmartPtr<base::core::Object>(new base::core::Int32(note.key)),
                                                          SmartPtr<base::core::Object>(new base::core::Float(note.velocity))};
        for (uint64_t i = 0; i < 3; ++i) {
            call->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(arguments[i].get(), nullptr).get(),
                                      i);
        }
        static_cast<modrix::protocol::CompositeRequest*>(composite.get())
            ->insertIntoRequests(request.get(), static_cast<modrix::protocol::CompositeRequest*>(composite.get())
                                                    ->getRequestsCount());
    }
    return composite;
}

// Reads until `line` arrived (false after 30 s of waiting).
bool receiveUntil(modrix::testserver::TestServerConnection& connection, const std::map<int32_t, std::string>& names,
                  std::vector<std::string>& lines, const std::string& line)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::find(lines.begin(), lines.end(), line) == lines.end()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        SmartPtr<ModelObject> received = connection.receive(100);
        if (received) {
            tmo::test::appendReportLines(received.get(), names, lines);
        }
    }
    return true;
}

TEST(DeviceChainEndToEnd, AnObservingChainReportsTheLoudestNoteOnOfABlockAndNothingForNoteOffs)
{
    std::map<int32_t, std::string> names;
    int32_t player = 0;
    std::vector<std::string> lines;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
        DeviceChain* chain = group->getMasterTrack()->getDeviceChain();
        member<modrix::core::BoolAttributeDefinition>(chain, "observe_input_events")->storeValue(chain, true);
        names[int32_t(chain->getObjectId())] = "C";
        player = int32_t(chain->getPreviewNotePlayer()->getObjectId());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 60, 0.3f}, {DO_START_PLAYING_NOTE, 62, 0.8f}}).get());
        if (!receiveUntil(connection, names, lines, "C event_played_on_engine 0.8")) {
            return;
        }
        // Note-offs louder than anything after them: a report of theirs would show.
        connection.send(playNotes(player, {{DO_STOP_PLAYING_NOTE, 60, 0.9f}, {DO_STOP_PLAYING_NOTE, 62, 0.9f}}).get());
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 64, 0.5f}}).get());
        receiveUntil(connection, names, lines, "C event_played_on_engine 0.5");
    };
    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);

    EXPECT_EQ(lines, (std::vector<std::string>{"C event_played_on_engine 0.8", "C event_played_on_engine 0.5"}))
        << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

// ---- a native device in the bounce ----

// A native device (played and listed by `chain`) whose contents add their
// stereo audio input to itself: audio-in proxy -> both inports of a sum atom
// -> audio-out proxy.
SumAtom* addDoublingDevice(DeviceChain* chain, bool enabled, uint32_t& nextId)
{
    ContentsMaker maker(nextId);
    auto* sum = maker.make<SumAtom>(TamsoCoreModule::instance->sumAtomClass.get());
    sum->insertIntoInPorts(maker.stereoPort(), 0);
    sum->insertIntoInPorts(maker.stereoPort(), 1);
    sum->insertIntoOutPorts(maker.stereoPort(), 0);
    maker.addDevice(chain, enabled, sum,
                    [&](ProxyInPortComponent* audioIn) { sum->setSettings(maker.settingsFrom({audioIn, audioIn})); });
    return sum;
}

// How each nested chain of a rack is made.
enum class Layer { plain, mutedByItsMixer, fedByItsSummationPoint };

// A native device whose contents run a parallel rack of nested chains, one
// per layer, each holding a doubling device; the rack sums what its chains
// play.
void addRackDevice(DeviceChain* chain, const std::vector<Layer>& layers, uint32_t& nextId)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    ContentsMaker maker(nextId);
    auto* rack = maker.make<ParallelNestedDeviceChainContainer>(m.parallelNestedDeviceChainContainerClass.get());
    for (Layer layer : layers) {
        auto* nested = maker.make<NestedDeviceChain>(m.nestedDeviceChainClass.get());
        member<modrix::core::BoolAttributeDefinition>(nested, "has_dedicated_note_input")->storeValue(nested, true);
        if (layer == Layer::mutedByItsMixer) {
            auto* mixer = maker.make<DeviceChainMixerModule>(m.deviceChainMixerModuleClass.get());
            ModelObject* mute = mixer->getMute();
            member<modrix::core::BoolAttributeDefinition>(mute, "value")->storeValue(mute, true);
            tmo::test::storeRelationship(nested, "mixer", mixer);
        } else if (layer == Layer::fedByItsSummationPoint) {
            // Nothing is routed to its summation point: the chain hears silence.
            member<modrix::core::BoolAttributeDefinition>(nested, "is_for_effect")->storeValue(nested, true);
            auto* sum = maker.make<ChannelAudioDestination>(m.channelAudioDestinationClass.get());
            sum->setAudioBusType(AudioBusType::stereo);
            tmo::test::storeRelationship(nested, "input_summation_point", sum);
        }
        addDoublingDevice(nested->getDeviceChain(), true, nextId);
        rack->insertIntoNestedDeviceChains(nested, rack->getNestedDeviceChainsCount());
    }
    maker.addDevice(chain, true, rack,
                    [&](ProxyInPortComponent* audioIn) { rack->setSettings(maker.settingsFrom({audioIn})); });
}

// The small project bounced in real time by the engine program, with the
// devices `addDevices` puts on the master's chain; the session ran cleanly.
Bounce bounce(const tmo::test::AddDevices& addDevices)
{
    Bounce out = tmo::test::bounce(tmo::test::engineProgram(), addDevices);
    EXPECT_EQ(out.channels, 2) << out.log;
    EXPECT_TRUE(out.finished) << out.log;
    EXPECT_EQ(out.exitStatus, 0) << out.log;
    return out;
}

std::function<void(DeviceChain*, uint32_t&)> doublingDevice(bool enabled)
{
    return [enabled](DeviceChain* chain, uint32_t& nextId) { addDoublingDevice(chain, enabled, nextId); };
}

// The bounce made by `addDevices` is `factor` times the plain one, sample
// for sample from the first sound on.
void expectScaled(const std::vector<float>& heard, const std::function<void(DeviceChain*, uint32_t&)>& addDevices,
                  float factor)
{
    const Bounce scaled = bounce(addDevices);
    std::vector<float> samples = fromFirstSound(scaled.samples);
    const std::size_t length = std::min(heard.size(), samples.size());
    ASSERT_GT(length, 24000u) << scaled.log;
    for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(samples[i], factor * heard[i]) << "sample " << i << "\n" << scaled.log;
    }
}

TEST(DeviceChainEndToEnd, ANativeDeviceOnTheMasterChainDoublesTheBounceAndSwitchedOffLeavesIt)
{
    const Bounce plain = bounce(nullptr);
    const std::vector<float> heard = fromFirstSound(plain.samples);
    ASSERT_FALSE(heard.empty()) << "the plain bounce is silent\n" << plain.log;
    expectScaled(heard, doublingDevice(true), 2.0f);
    expectScaled(heard, doublingDevice(false), 1.0f);
}

// A device's contents running a parallel rack: two doubling layers make the
// bounce four times as loud; a layer muted by its own mixer and an effect
// layer that hears only its (unfed) summation point add nothing.
TEST(DeviceChainEndToEnd, ARackInsideADeviceSumsItsLayers)
{
    const Bounce plain = bounce(nullptr);
    const std::vector<float> heard = fromFirstSound(plain.samples);
    ASSERT_FALSE(heard.empty()) << "the plain bounce is silent\n" << plain.log;
    auto rack = [](std::vector<Layer> layers) {
        return [layers](DeviceChain* chain, uint32_t& nextId) { addRackDevice(chain, layers, nextId); };
    };
    expectScaled(heard, rack({Layer::plain, Layer::plain}), 4.0f);
    expectScaled(heard, rack({Layer::mutedByItsMixer, Layer::plain, Layer::fedByItsSummationPoint}), 2.0f);
}

// ---- a device's contents edited by the stand-in server ----

// A stateless test source: every channel of frame f holds f / 256, so what
// it adds to a block is known exactly whatever ran before.
class TestRampProcessor final : public engine::DynamicPortsProcessor {
public:
    TestRampProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &TestRampProcessor::run);
    }
    void run(const engine::Context* context)
    {
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = out->channels;
        for (uint32_t f = 0; f < context->chunkLength; ++f) {
            for (uint32_t c = 0; c < out->channels; ++c) {
                out->samples()[out->channels * f + c] = float(f) / 256.0f;
            }
        }
    }
};

// The ramp as a model class of its own, so that the server can send it and
// the client reads it like any atom.
class TestRampAtom final : public AudioSourceAtom {
public:
    explicit TestRampAtom(modrix::core::ClassDefinition* c) : mClass(c) {}
    modrix::core::ClassDefinition* getClassDefinition() const override { return mClass; }
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override
    {
        return engine::ProcessorCreatorSingleton<TestRampProcessor>::getInstance();
    }

private:
    modrix::core::ClassDefinition* mClass;
};

class TestRampAtomClass final : public AudioSourceAtomClass {
public:
    TestRampAtomClass() : AudioSourceAtomClass(base::core::String("test_ramp_atom"), 990401) {}
    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override { return new TestRampAtom(this); }
    void linkSuperclass() override { setSuperclass(TamsoCoreModule::instance->audioSourceAtomClass.get()); }
};

// Registered once per test program in the engine's model.
modrix::core::ClassDefinition* testRampAtomClass()
{
    static modrix::core::ClassDefinition* const registered = [] {
        tmo::test::engineModel();
        auto* c = new TestRampAtomClass();
        SmartPtr<modrix::core::ModuleDefinition> module(
            new modrix::core::ModuleDefinition(base::core::String("modular_device_test")));
        module->addClass(c);
        tmo::test::addTestModule(*module);
        module->addRequiredModule(TamsoCoreModule::instance);
        c->linkSuperclass();
        c->defineProperties();
        return c;
    }();
    return registered;
}

// The real node manager, telling what it is asked to queue as lines:
// "<node> <message id> <arguments>" (nodes by the names of their objects;
// the rewiring reserves, 7 and 8, and an atom's port configuration,
// 0x10000002, without the blocks they carry), "add <parent> <kind> <child>
// <index>", "remove ...", "clear <parent> <kind>".
class TappedNodeManager final : public NodeManager {
public:
    TappedNodeManager() : NodeManager(Substitute{}) {}
    void substituteMessageToNode(EngineObjectNode* node, uint32_t messageId,
                                 engine::ArgumentsToNode* arguments) override
    {
        std::string line = nameOf(node) + " " + std::to_string(messageId);
        const bool blocks = messageId == 7 || messageId == 8 || messageId == Atom::PORT_CONFIGURATION_MESSAGE;
        for (uint32_t i = 0; arguments != nullptr && !blocks && i < arguments->count; ++i) {
            line += " " + argument(*arguments, i);
        }
        lines.push_back(line);
        NodeManager::substituteMessageToNode(node, messageId, arguments);
    }
    void queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                           std::size_t index) override
    {
        lines.push_back("add " + nameOf(parent) + " " + std::to_string(kind) + " " + nameOf(child) + " " +
                        std::to_string(index));
        NodeManager::queueAddChildNode(parent, kind, child, index);
    }
    void queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                              std::size_t index) override
    {
        lines.push_back("remove " + nameOf(parent) + " " + std::to_string(kind) + " " + nameOf(child) + " " +
                        std::to_string(index));
        NodeManager::queueRemoveChildNode(parent, kind, child, index);
    }
    void queueClearChildNodes(EngineObjectNode* parent, uint32_t kind) override
    {
        lines.push_back("clear " + nameOf(parent) + " " + std::to_string(kind));
        NodeManager::queueClearChildNodes(parent, kind);
    }

    std::map<const EngineObject*, std::string> names;
    std::vector<std::string> lines;

private:
    std::string nameOf(const EngineObjectNode* node) const
    {
        if (node == nullptr) {
            return "null";
        }
        auto found = names.find(node->getEngineObject());
        return found != names.end() ? found->second : "?";
    }
    std::string argument(const engine::ArgumentsToNode& arguments, uint32_t i) const
    {
        switch (arguments.getTag(i)) {
        case engine::Arguments::int32:
            return std::to_string(arguments.getInt(i));
        case engine::Arguments::boolean:
            return arguments.getBool(i) ? "true" : "false";
        case engine::Arguments::float64: {
            std::ostringstream text;
            text << arguments.getDouble(i);
            return text.str();
        }
        case engine::Arguments::senderPointer: // the source node of a connection
            return nameOf(static_cast<const EngineObjectNode*>(arguments.getPointer(i)));
        default:
            return "tag" + std::to_string(arguments.getTag(i));
        }
    }
};

// What a block of the root's output holds, as a line: "asleep" for a root
// without a process function; else the awake state when it is falling
// asleep, then "constant <v>" for a block of one value in both channels or
// "ramp + <v>" for the ramp over <v>, then the active and allocated voices
// when there are more than one.
std::string heard(RootGenericModuleNode& root)
{
    if (root.getAwakeState() == RootGenericModuleNode::ASLEEP) {
        return "asleep";
    }
    std::ostringstream text;
    if (root.getAwakeState() == RootGenericModuleNode::FALLING_ASLEEP) {
        text << "falling asleep, ";
    }
    const engine::AudioBuffer* buffer = static_cast<engine::AudioOutport*>(root.getOutport(0))->resolveAudio();
    if (buffer == nullptr) {
        text << "no buffer";
    } else {
        const float* s = buffer->samples();
        const uint32_t frames = buffer->isCompressed() ? 1 : 128;
        bool constant = true;
        bool ramp = true;
        for (uint32_t f = 0; f < frames; ++f) {
            constant = constant && s[2 * f] == s[0] && s[2 * f + 1] == s[0];
            ramp = ramp && s[2 * f] == s[0] + float(f) / 256.0f && s[2 * f + 1] == s[2 * f];
        }
        if (constant) {
            text << "constant " << s[0];
        } else if (ramp) {
            text << "ramp + " << s[0];
        } else {
            text << "something else";
        }
    }
    const VoiceStates& voices = root.getVoiceStates();
    if (voices.voiceCount() > 1) {
        text << ", voices " << voices.activeVoices.size() << "/" << voices.voiceCount();
    }
    return text.str();
}

// Requests as the stand-in server sends them.
using Requests = std::vector<SmartPtr<ModelObject>>;

int32_t id(ModelObject* object)
{
    return int32_t(object->getObjectId());
}

int32_t memberId(ModelObject* object, const char* name)
{
    return member<modrix::core::MemberDefinition>(object, name)->getMemberId();
}

SmartPtr<ModelObject> call(ModelObject* target, const char* operation, ModelObject* argument = nullptr)
{
    SmartPtr<ModelObject> request = tmo::test::operationCall(id(target), memberId(target, operation));
    if (argument != nullptr) {
        static_cast<modrix::protocol::InvokeOperationRequest*>(request.get())
            ->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(argument, nullptr).get(), 0);
    }
    return request;
}

SmartPtr<ModelObject> changeTo(ModelObject* object, const char* name, int32_t value)
{
    return modrix::protocol::Int32ValueChangeRequest::create(id(object), memberId(object, name), value);
}

SmartPtr<ModelObject> changeTo(ModelObject* object, const char* name, double value)
{
    return modrix::protocol::DoubleValueChangeRequest::create(id(object), memberId(object, name), value);
}

SmartPtr<ModelObject> changeTo(ModelObject* object, const char* name, bool value)
{
    return modrix::protocol::BoolValueChangeRequest::create(id(object), memberId(object, name), value);
}

SmartPtr<ModelObject> pointTo(ModelObject* object, const char* name, ModelObject* target)
{
    if (target == nullptr) {
        return modrix::protocol::SetPointerValueToNullChangeRequest::create(id(object), memberId(object, name));
    }
    return modrix::protocol::SetPointerValueToObjectChangeRequest::create(id(object), memberId(object, name),
                                                                          id(target));
}

template <class Request>
SmartPtr<Request> listEdit(ModelObject* owner, const char* list)
{
    SmartPtr<Request> request(new Request());
    request->initRelationships();
    request->setTargetObjectId(id(owner));
    request->setRelationshipId(memberId(owner, list));
    return request;
}

SmartPtr<ModelObject> insertNew(ModelObject* owner, const char* list, int32_t index, ModelObject* object)
{
    auto request = listEdit<modrix::protocol::InsertItemFromDataChangeRequest>(owner, list);
    request->setInsertIndex(index);
    request->setObjectData(tmo::test::writeCompactBytes(object));
    return request;
}

SmartPtr<ModelObject> removeAt(ModelObject* owner, const char* list, int32_t index)
{
    auto request = listEdit<modrix::protocol::RemoveItemChangeRequest>(owner, list);
    request->setIndexToRemove(index);
    return request;
}

SmartPtr<ModelObject> clearList(ModelObject* owner, const char* list)
{
    return listEdit<modrix::protocol::RemoveAllItemsChangeRequest>(owner, list);
}

// A chain of two native devices, held by the test as the server's tree. The
// first device's contents: an audio-in, a notes-in and an audio-out proxy, a
// ramp, and a sum atom two group modules deep that adds the audio input and
// the ramp for the audio-out proxy; every component has settings. The second
// device is a doubling one whose contents get no node in this test: its sum
// atom is a source without a node.
struct EditedDevice {
    EditedDevice() : maker(nextId)
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        chain = maker.make<DeviceChain>(m.deviceChainClass.get());
        contents = maker.make<DeviceContents>(m.deviceContentsClass.get());
        audioIn = maker.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        audioIn->setPort(maker.stereoPort());
        notesIn = maker.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
        notesIn->setPort(maker.make<NotePort>(m.notePortClass.get()));
        audioOut = maker.make<ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
        audioOut->setPort(maker.stereoPort());
        ramp = maker.make<TestRampAtom>(testRampAtomClass());
        ramp->insertIntoOutPorts(maker.stereoPort(), 0);
        outer = maker.make<GroupModule>(m.groupModuleClass.get());
        inner = maker.make<GroupModule>(m.groupModuleClass.get());
        sum = maker.make<SumAtom>(m.sumAtomClass.get());
        sum->insertIntoInPorts(maker.stereoPort(), 0);
        sum->insertIntoInPorts(maker.stereoPort(), 1);
        sum->insertIntoOutPorts(maker.stereoPort(), 0);
        contents->insertIntoProxyInPorts(audioIn, 0);
        contents->insertIntoProxyInPorts(notesIn, 1);
        contents->insertIntoProxyOutPorts(audioOut, 0);
        contents->setAudioProxyInPort(audioIn);
        contents->setNoteProxyInPort(notesIn);
        contents->setAudioProxyOutPort(audioOut);
        contents->insertIntoChildComponents(ramp, 0);
        contents->insertIntoChildComponents(outer, 1);
        outer->insertIntoChildComponents(inner, 0);
        inner->insertIntoChildComponents(sum, 0);
        for (Component* component : std::vector<Component*>{audioIn, notesIn, ramp, outer, inner}) {
            component->setSettings(maker.settingsFrom({}));
        }
        sum->setSettings(maker.settingsFrom({audioIn, ramp}));
        audioOut->setSettings(maker.settingsFrom({sum}));
        for (Component* component : std::vector<Component*>{audioIn, notesIn, ramp, sum, audioOut}) {
            contents->insertIntoComponentsToExecute(component, contents->getComponentsToExecuteCount());
        }
        auto* device = maker.make<NativeDevice>(m.nativeDeviceClass.get());
        tmo::test::storeRelationship(device, "device_contents", contents);
        tmo::test::storeRelationship(chain, "devices", device);
        otherSum = addDoublingDevice(chain, true, nextId);
    }
    // A connection of its own for the server to insert (no source yet).
    InportConnection* newConnection(double constant)
    {
        auto* connection = maker.make<InportConnection>(TamsoCoreModule::instance->inportConnectionClass.get());
        connection->setUnconnectedValue(constant);
        return connection;
    }
    // The objects the lines name, by name.
    std::vector<std::pair<ModelObject*, std::string>> named() const
    {
        return {{contents, "root"},
                {audioIn, "in"},
                {notesIn, "notes"},
                {ramp, "ramp"},
                {outer, "outer"},
                {inner, "inner"},
                {sum, "sum"},
                {audioOut, "out"},
                {ramp->getSettings(), "ramp-settings"},
                {sum->getSettings(), "sum-settings"},
                {audioOut->getSettings(), "out-settings"}};
    }

    uint32_t nextId = 1;
    ContentsMaker maker;
    DeviceChain* chain;
    DeviceContents* contents;
    ProxyInPortComponent* audioIn;
    ProxyInPortComponent* notesIn;
    ProxyOutPortComponent* audioOut;
    TestRampAtom* ramp;
    GroupModule* outer;
    GroupModule* inner;
    SumAtom* sum;
    SumAtom* otherSum;
};

// One edit of the table: what the audio thread does first, what the server
// sends, what the engine queues for the nodes, and what the next `blocks`
// blocks end with.
struct Edit {
    const char* what;
    std::function<void(RootGenericModuleNode&)> audio;
    std::function<Requests()> requests;
    std::vector<std::string> queued;
    std::string heard;
    int blocks = 1;
};

// The stand-in server logs the real protocol client in with the chain; the
// first device's contents get their node from the real node manager, and the
// test's thread runs the blocks as the audio thread, each after applying what
// the model committed. Every edit of the table is sent by the server; its
// records reach the nodes before the next block, which sounds accordingly.
TEST(DeviceChainEndToEnd, AModularDevicesEditsFromTheServerReachItsNodesBeforeTheNextBlock)
{
    using modrix::testserver::test::onManagerThread;
    testRampAtomClass();
    engine::test::TestEngine engine(48000, 128);
    EditedDevice d;
    InportConnection* sumFromRamp = d.sum->getSettings()->getInportConnectionsAt(1);
    InportConnection* inserted = d.newConnection(0.25);
    InportConnection* outFromSum = d.newConnection(0.0);
    ComponentSettings* sumSettings = d.sum->getSettings();
    ComponentSettings* outSettings = d.audioOut->getSettings();

    // The outer audio: 0.5 in both channels, one compressed frame.
    engine::AudioOutport outerAudio(128, 2);
    outerAudio.getBuffer()->layout = 0;
    std::fill(outerAudio.getBuffer()->samples(), outerAudio.getBuffer()->samples() + 8, 0.5f);
    auto silenceTheInput = [&](RootGenericModuleNode& root) {
        std::fill(outerAudio.getBuffer()->samples(), outerAudio.getBuffer()->samples() + 8, 0.0f);
        root.setInputActive(0, false);
    };
    auto unchanged = [](RootGenericModuleNode&) {};
    auto none = [] { return Requests{}; };
    // After an edit of the sum's connections: the sum, an atom, resends its
    // port configuration (its channel count, then the configuration), and
    // the root is told to rewire.
    const std::vector<std::string> sumRewired = {"sum 268435456 1", "sum 268435458", "root 0"};
    auto lines = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<Edit> edits = {
        {"the contents sound: the outer audio through the audio-in proxy, plus the ramp", unchanged, none, {},
         "ramp + 0.5"},
        {"a changed connection without a source reads its constant", unchanged,
         [&] {
             return Requests{pointTo(sumFromRamp, "processable_source_component", nullptr),
                             changeTo(sumFromRamp, "unconnected_value", 0.25),
                             call(sumSettings, "inport_connection_changed", sumFromRamp)};
         },
         {"sum-settings 3 1 null 0 0.25", "sum 268435456 1", "sum 268435458", "root 7", "root 0"}, "constant 0.75"},
        {"a source without a node (the other device's sum): null and the constant", unchanged,
         [&] {
             return Requests{pointTo(sumFromRamp, "processable_source_component", d.otherSum),
                             changeTo(sumFromRamp, "unconnected_value", 0.125),
                             call(sumSettings, "inport_connection_changed", sumFromRamp)};
         },
         lines({"sum-settings 3 1 null 0 0.125"}, sumRewired), "constant 0.625"},
        {"a removed connection leaves its inport unconnected", unchanged,
         [&] { return Requests{removeAt(sumSettings, "inport_connections", 1)}; },
         lines({"sum-settings 1 1"}, sumRewired), "constant 0.5"},
        {"an inserted connection without a source reads its constant", unchanged,
         [&] { return Requests{insertNew(sumSettings, "inport_connections", 1, inserted)}; },
         lines({"sum-settings 0 1 null 0 0.25"}, sumRewired), "constant 0.75"},
        {"the inserted connection given the ramp as its source", unchanged,
         [&] {
             return Requests{pointTo(inserted, "processable_source_component", d.ramp),
                             call(sumSettings, "inport_connection_changed", inserted)};
         },
         lines({"sum-settings 3 1 ramp 0 0.25"}, sumRewired), "ramp + 0.5"},
        {"clearing the audio-out proxy's connections silences the device; an empty list clears again", unchanged,
         [&] {
             return Requests{clearList(outSettings, "inport_connections"), clearList(outSettings, "inport_connections")};
         },
         {"out-settings 2", "root 0", "out-settings 2", "root 0"}, "constant 0"},
        {"a connection inserted into the audio-out proxy and pointed at the sum", unchanged,
         [&] {
             return Requests{insertNew(outSettings, "inport_connections", 0, outFromSum),
                             pointTo(outFromSum, "processable_source_component", d.sum),
                             call(outSettings, "inport_connection_changed", outFromSum)};
         },
         {"out-settings 0 0 null 0 0", "root 0", "out-settings 3 0 sum 0 0", "root 0"}, "ramp + 0.5"},
        {"two voices, the ramp polyphonic: its voice outports reach no inport of the sum", unchanged,
         [&] {
             return Requests{changeTo(d.ramp->getSettings(), "is_effectively_polyphonic", true),
                             changeTo(d.contents, "allocated_voices", 2)};
         },
         {"ramp 268435456 1", "ramp 268435458", "ramp-settings 4 true", "root 5 2", "in 268435456 1",
          "notes 268435456 1", "ramp 268435456 2", "ramp 268435458", "out 268435456 1"},
         "constant 0.5, voices 0/2"},
        // Atoms resend their port configuration only where their channel
        // count changed; the other components always send theirs.
        {"the voice count unchanged: message 5 forgets the held voice, every component resends in list order",
         [](RootGenericModuleNode& root) {
             root.getVoiceStates().requested[0] = VoiceStates::HELD;
             root.setVoiceState(0, VoiceStates::HELD);
         },
         [&] { return Requests{changeTo(d.contents, "allocated_voices", 2)}; },
         {"root 5 2", "in 268435456 1", "notes 268435456 1", "out 268435456 1"}, "constant 0.5, voices 0/2"},
        {"one voice again: the ramp is heard", unchanged,
         [&] { return Requests{changeTo(d.contents, "allocated_voices", 1)}; },
         {"root 5 1", "in 268435456 1", "notes 268435456 1", "ramp 268435456 1", "ramp 268435458",
          "out 268435456 1"},
         "ramp + 0.5"},
        {"the ramp's connection back to a constant 0, the input silent and idle: the first silent block",
         silenceTheInput,
         [&] {
             return Requests{pointTo(inserted, "processable_source_component", nullptr),
                             changeTo(inserted, "unconnected_value", 0.0),
                             call(sumSettings, "inport_connection_changed", inserted)};
         },
         lines({"sum-settings 3 1 null 0 0"}, sumRewired), "falling asleep, constant 0"},
        {"18 silent blocks after it", unchanged, none, {}, "falling asleep, constant 0", 18},
        {"the 19th", unchanged, none, {}, "asleep"},
        {"unchanged sleep settings still send their messages; the device sleeps on", unchanged,
         [&] {
             return Requests{changeTo(d.contents, "sleep_level_threshold", -96.0),
                             changeTo(d.contents, "sleep_level_timeout", 0.05)};
         },
         {"root 2 -96", "root 3 0.05"}, "asleep"},
        {"do_wake_up on the group module two levels deep wakes the root", unchanged,
         [&] { return Requests{call(d.inner, "do_wake_up")}; }, {"root 1"}, "falling asleep, constant 0"},
        {"asleep again", unchanged, none, {}, "asleep", 19},
        {"a connection change wakes it", unchanged,
         [&] { return Requests{call(sumSettings, "inport_connection_changed", inserted)}; },
         lines({"sum-settings 3 1 null 0 0"}, sumRewired), "falling asleep, constant 0"},
        {"a threshold of -160 dB with one voice wakes it for good", unchanged,
         [&] { return Requests{changeTo(d.contents, "sleep_level_threshold", -160.0)}; }, {"root 2 -160"},
         "constant 0", 40},
        {"a change of a connection the settings do not list sends nothing", unchanged,
         [&] { return Requests{call(sumSettings, "inport_connection_changed", outFromSum)}; }, {}, "constant 0"},
    };

    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &tmo::test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), d.chain);
    modrix::core::ObjectManager* objects = session.client->getObjectManager();
    TappedNodeManager manager;
    RootGenericModuleNode* root = nullptr;
    {
        tmo::test::ActiveNodeManager active(manager);
        onManagerThread(*session.client, [&] {
            for (const auto& [object, name] : d.named()) {
                ModelObject* mirror = objects->getObjectById(object->getObjectId());
                ASSERT_NE(mirror, nullptr) << name;
                manager.names[dynamic_cast<EngineObject*>(mirror)] = name;
            }
            auto* contents = static_cast<DeviceContents*>(objects->getObjectById(d.contents->getObjectId()));
            root = contents->createNode<RootGenericModuleNode>();
            root->refreshSettingsNode();
            manager.commitPendingMessages();
            manager.lines.clear();
        });
        ASSERT_NE(root, nullptr);
        manager.applyPendingMessageBatches();
        root->connectInport(0, &outerAudio);
        root->setInputActive(0, true);

        int sent = 0;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.what);
            edit.audio(*root);
            for (const SmartPtr<ModelObject>& request : edit.requests()) {
                session.connection->send(request.get());
                ++sent;
            }
            ASSERT_TRUE(modrix::testserver::test::eventually([&] { return session.client->processed.load() == sent; }));
            std::vector<std::string> queued;
            onManagerThread(*session.client, [&] {
                manager.commitPendingMessages();
                queued.swap(manager.lines);
            });
            EXPECT_EQ(queued, edit.queued);
            for (int block = 0; block < edit.blocks; ++block) {
                manager.applyPendingMessageBatches();
                if (!root->processFunc.isEmpty()) {
                    root->processFunc.call(engine.context());
                }
            }
            EXPECT_EQ(heard(*root), edit.heard);
        }
        onManagerThread(*session.client, [&] {
            delete root->getEngineObject()->takeNode();
        });
    }
}

// The index of `item` in `owner`'s list `count`/`at` describe.
template <class Owner, class At>
int32_t indexIn(Owner* owner, uint64_t count, At at, ModelObject* item)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (static_cast<ModelObject*>((owner->*at)(i)) == item) {
            return int32_t(i);
        }
    }
    ADD_FAILURE() << "not listed";
    return -1;
}

// A real-time bounce of the audio track, which the user removes while it
// plays: the bounce stops reading the deleted track's output (the rest of the
// file is silence), the render ends and the engine exits cleanly.
TEST(DeviceChainEndToEnd, RemovingTheRenderedTrackDuringARealtimeBounceEndsItCleanly)
{
    Requests removal;
    tmo::test::WatchedChunk prepared;
    prepared.prepare = [&](ModelObject& document, uint8_t*, uint32_t&) {
        auto& typed = static_cast<TamsoDocument&>(document);
        auto* group = static_cast<TrackGroup*>(typed.getTrackGroup());
        Track* master = group->getMasterTrack();
        Track* audio = nullptr;
        for (uint64_t i = 0; i < group->getOwnedMainTracksCount() && audio == nullptr; ++i) {
            auto* track = dynamic_cast<Track*>(group->getOwnedMainTracksAt(i));
            if (track != nullptr && track->getTrackType() == TrackType::audio) {
                audio = track;
            }
        }
        ASSERT_NE(audio, nullptr);
        RenderingSubTask* output = typed.getQueuedRenderingTasksAt(0)->getSubTasksAt(0);
        output->setSourceObject(audio);
        // What the user interface sends: the references to the track go,
        // then the track itself.
        TrackAudioDestination* sum = master->getInputSummationPoint();
        auto remove = [&](ModelObject* owner, const char* list, int32_t index) {
            auto request = listEdit<modrix::protocol::RemoveItemChangeRequest>(owner, list);
            request->setIndexToRemove(index);
            removal.push_back(request);
        };
        remove(sum, "sources",
               indexIn(sum, sum->getSourcesCount(), &TrackAudioDestination::getSourcesAt,
                       audio->getPostFaderSourceWithDelay()));
        remove(master, "prerequisite_tracks",
               indexIn(master, master->getPrerequisiteTracksCount(), &Track::getPrerequisiteTracksAt, audio));
        remove(group, "tracks", indexIn(group, group->getTracksCount(), &TrackGroup::getTracksAt, audio));
        auto deletion = listEdit<modrix::protocol::DeleteItemChangeRequest>(group, "owned_main_tracks");
        deletion->setIndexToRemove(
            indexIn(group, group->getOwnedMainTracksCount(), &TrackGroup::getOwnedMainTracksAt, audio));
        removal.push_back(deletion);
    };
    tmo::test::EditDuringRender edit;
    edit.when = "T add_warp_marker 1 ";
    edit.send = [&](modrix::testserver::TestServerConnection& connection) {
        SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
        for (const SmartPtr<ModelObject>& request : removal) {
            batch->append(request.get());
        }
        connection.send(batch.get());
    };
    const Bounce out = tmo::test::bounce(
        tmo::test::engineProgram(), [](DeviceChain*, uint32_t&) {}, nullptr, &prepared, &edit);
    ASSERT_TRUE(edit.sent) << out.log;
    EXPECT_EQ(out.exitStatus, 0) << out.log;
    EXPECT_TRUE(out.finished) << out.log;
    EXPECT_EQ(out.channels, 2) << out.log;
    // Beats 0-4 at the project's tempo, every frame written.
    EXPECT_GT(out.samples.size(), 2u * 48000u) << out.log;
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](float x) { return x == 0.0f; }));
}

} // namespace
} // namespace tmo::core
