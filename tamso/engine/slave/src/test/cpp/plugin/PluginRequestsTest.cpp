// The user interface's requests about a plug-in and the engine's answers: a
// VST 2 device served by the stand-in server to the real protocol client,
// its contents linked to a recording host proxy. What reaches the proxy, what
// reaches the server and in which order; replies delivered from another
// thread answer on the object-manager thread.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/ContextMenuInfo.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/ByteArrayProtocolValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/Int32ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ProtocolValue.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/testserver/ClientFixture.h"
#include "engine/core/Arguments.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostProxy.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginHostRequests.h"
#include "tmo/plugin/PluginRootGenericModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/plugin/Vst2PluginDeviceParameterAtom.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Lines = std::vector<std::string>;

// A host proxy that keeps what it is asked to send, and the reply handlers.
class RecordingProxy final : public plugin::PluginHostProxy {
public:
    RecordingProxy() : plugin::PluginHostProxy(nullptr) {}
    std::int32_t getHostProcessId() const override { return 4242; }
    bool isLocal() const override { return false; }
    void forgetPluginInstance(std::int32_t) override {}
    // Called on the object-manager thread while tests read from their own, hence the lock. The
    // text is taken at once, and the request and its handler are held in smart pointers, so a test
    // can answer long after the caller has returned.
    void send(plugin::PluginHostRequest* request, plugin::PluginHostAsyncReplyHandler* replyHandler) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(request->toString().toStdString());
        requests.emplace_back(request);
        handlers.emplace_back(replyHandler);
    }
    // Hands over the lines gathered since the last call and leaves the list empty, so each step of
    // a test compares just its own requests. The requests and handlers are not cleared: their
    // indices keep counting from the start of the test.
    Lines take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Lines out;
        out.swap(sent);
        return out;
    }

    std::mutex mutex;
    Lines sent;
    // Filled in step with the handlers: the request at index i is the one that the handler at
    // index i answers.
    std::vector<SmartPtr<plugin::PluginHostRequest>> requests;
    std::vector<SmartPtr<plugin::PluginHostAsyncReplyHandler>> handlers;
};

// Renders one call argument so that its wire type shows as well as its value: an Int32 5 prints as
// 5, an Int64 as l5, a Double as d5 and a String in quotes. A test therefore fails when a value is
// right but was sent as another type.
std::string argument(ModelObject* value)
{
    namespace p = modrix::protocol;
    std::ostringstream out;
    if (auto* b = dynamic_cast<p::BoolProtocolValue*>(value)) {
        out << (b->getValue() ? "true" : "false");
    } else if (auto* i = dynamic_cast<p::Int32ProtocolValue*>(value)) {
        out << i->getValue();
    } else if (auto* l = dynamic_cast<p::Int64ProtocolValue*>(value)) {
        out << "l" << l->getValue();
    } else if (auto* d = dynamic_cast<p::DoubleProtocolValue*>(value)) {
        out << "d" << d->getValue();
    } else if (auto* s = dynamic_cast<p::StringProtocolValue*>(value)) {
        out << '"' << s->getValue().toStdString() << '"';
    } else if (auto* a = dynamic_cast<p::Int32ArrayProtocolValue*>(value)) {
        out << "[";
        for (int v : a->getValue()) {
            // The separator follows every element, so channels 0 and 1 print as [0;1;] and an
            // empty array as [].
            out << v << ";";
        }
        out << "]";
    } else if (auto* bytes = dynamic_cast<p::ByteArrayProtocolValue*>(value)) {
        // For byte arrays just the size is shown; three remote control bytes print as bytes3,
        // whatever they contain.
        out << "bytes" << bytes->getValue().size();
    } else if (dynamic_cast<p::NullProtocolValue*>(value)) {
        out << "null";
    } else {
        // A null pointer lands here too, since dynamic_cast of null yields null in each branch
        // above. The odd mark makes the comparison fail instead of the helper crashing.
        out << "?";
    }
    return out.str();
}

// A logged-in session around a small tree: a chain holds a device, the device its contents, and
// the contents' root module the atom. The tree is built here for the server, while the members
// contents and atom point at the client's own objects with the same ids, and these are what the
// tests call. Both are plain pointers into objects that the client keeps, so they are to be used
// on the object-manager thread and while the session lives.
struct Served {
    // `asParameter`: the atom is the contents' parameter 0 (plug-in index 4)
    // rather than a component of its root module.
    explicit Served(bool asParameter = false)
        : session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        // One counter is handed through all four calls, because the objects are looked up by id
        // below and must not share one.
        uint32_t nextId = 1;
        chain = test::makeWithRequiredTargets(m.deviceChainClass.get(), nextId);
        SmartPtr<ModelObject> device = test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId);
        SmartPtr<ModelObject> contents = test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId);
        SmartPtr<ModelObject> atom = test::makeWithRequiredTargets(m.vst2PluginDeviceParameterAtomClass.get(), nextId);
        if (asParameter) {
            // Index 4 differs on purpose from the position 0 in the contents' list, so an expected
            // request that shows 4 proves that the plug-in's index is sent and not the list
            // position.
            static_cast<Vst2PluginDeviceParameterAtom*>(atom.get())->setPluginParamIndex(4);
        }
        static_cast<Vst2PluginDeviceContents*>(contents.get())
            ->getPluginRootGenericModule()
            ->insertIntoChildComponents(static_cast<Component*>(atom.get()), 0);
        static_cast<Vst2PluginDevice*>(device.get())->setDeviceContents(static_cast<Component*>(contents.get()));
        static_cast<DeviceChain*>(chain.get())->insertIntoDevices(static_cast<Device*>(device.get()), 0);
        // The tree has to be complete by now: the login answer hands the chain to the client,
        // which builds its own objects from it.
        session.acceptLogin(modrix::testserver::LoginAnswer(), chain.get());
        onManagerThread(*session.client, [&] {
            // Two objects go by the name contents here. The captured local is the server's and
            // supplies the id; the member receives the client's object. The cast leaves null when
            // the id is unknown or the class differs, which is why tests assert the pointer before
            // using it.
            this->contents = dynamic_cast<Vst2PluginDeviceContents*>(session.client->getObjectById(contents->getObjectId()));
            this->atom = dynamic_cast<Vst2PluginDeviceParameterAtom*>(session.client->getObjectById(atom->getObjectId()));
            // The list is the engine's own (weak, not sent): filled here as a load would.
            if (asParameter && this->contents != nullptr && this->atom != nullptr) {
                this->contents->insertIntoParameters(this->atom, 0);
            }
        });
    }
    ~Served()
    {
        // Runs before the members are destroyed, and the proxy, declared last, is the first of
        // them to release its reference. Unlinking here makes the contents let go of the proxy
        // while the session can still run an event. It is skipped when the constructor found no
        // contents.
        if (contents) {
            onManagerThread(*session.client, [&] { contents->attachPluginInstance(nullptr, nullptr, -1); });
        }
    }

    void link(int32_t instanceId)
    {
        // From here on requests go to the recording proxy with the instance id as their first
        // number: after link(7), closing the window is recorded as CloseGUI(7).
        onManagerThread(*session.client, [&] { contents->attachPluginInstance(nullptr, proxy.get(), instanceId); });
    }

    // The next `count` invocations and value changes the server receives, as lines.
    Lines receive(std::size_t count)
    {
        // Waits for messages until at least `count` lines exist. A composite is unpacked
        // completely before the count is looked at again, so the result can hold more lines than
        // asked for. If the connection ends first, the failure is recorded and the shorter list is
        // returned.
        Lines lines;
        while (lines.size() < count) {
            // This reference keeps the whole message alive while the queue below holds plain
            // pointers to the requests inside it.
            SmartPtr<ModelObject> received = session.connection->receive();
            if (!received) {
                ADD_FAILURE() << "connection ended after " << lines.size();
                return lines;
            }
            std::deque<ModelObject*> messages{received.get()};
            while (!messages.empty()) {
                ModelObject* message = messages.front();
                messages.pop_front();
                if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                    for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                        // Parts join the back of the queue, so a flat composite keeps its order,
                        // but a nested one is unpacked behind its siblings: A, (B, C), D comes out
                        // as A, D, B, C.
                        messages.push_back(composite->getRequestsAt(i));
                    }
                    continue;
                }
                std::ostringstream line;
                if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                    // A call carries numbers only. The client's object with the target id supplies
                    // the class, and the class the operation's name; if either lookup fails, the
                    // bare operation id is printed.
                    ModelObject* object = session.client->getObjectById(static_cast<uint32_t>(call->getTargetObjectId()));
                    modrix::core::MemberDefinition* operation =
                        object ? object->getClassDefinition()->getMemberById(call->getOperationId()) : nullptr;
                    line << (operation ? operation->getName().toStdString() : std::to_string(call->getOperationId()));
                    for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                        line << " " << argument(call->getArgumentsAt(i));
                    }
                } else if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                    // Property changes are shown by property number, not by name, as in "bool
                    // 10414 true".
                    line << "bool " << flag->getPropertyId() << (flag->getValue() ? " true" : " false");
                } else {
                    // Messages of other kinds become lines as well, so something unexpected upsets
                    // the comparison instead of being passed over.
                    line << "other " << message->getClassDefinition()->getName().toStdString();
                }
                lines.push_back(line.str());
            }
        }
        return lines;
    }

    // Runs `calls` in one object-manager event, then marks its end with a
    // merged call of the atom in another: the client may send both events in
    // one message, whose merged calls come after every ordered one.
    Lines event(const std::function<void(Vst2PluginDeviceContents&)>& calls)
    {
        // Reading up to a marker is what lets a test prove that nothing was sent: waiting for a
        // line that does not come would block, whereas here the marker arrives and the list before
        // it is empty. It also drains the connection, so the next step starts with its own lines.
        onManagerThread(*session.client, [&] { calls(*contents); });
        onManagerThread(*session.client, [&] { atom->setValueFromAutomationPlayback(-99.0); });
        Lines lines;
        for (;;) {
            Lines next = receive(1);
            // Nothing at all means that the connection ended; receive() has already recorded the
            // failure, and returning ends a loop that would otherwise not stop.
            if (next.empty()) {
                return lines;
            }
            for (const std::string& line : next) {
                // This is how argument() prints the marker's -99.0. A test must not send that
                // value itself, or its event would seem to end early. Lines behind the marker in
                // the same batch are dropped.
                if (line == "set_value_from_automation_playback d-99") {
                    return lines;
                }
                lines.push_back(line);
            }
        }
    }

    // The server's side of the tree. Declared before the session and so destroyed after it.
    SmartPtr<ModelObject> chain;
    modrix::testserver::test::Session session;
    Vst2PluginDeviceContents* contents = nullptr;
    Vst2PluginDeviceParameterAtom* atom = nullptr;
    SmartPtr<RecordingProxy> proxy{new RecordingProxy()};
};

TEST(PluginRequestsTest, RequestsReachTheInstanceOnlyWhenOneIsLoaded)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    // One call of each request, run first without and then with an instance, so that both runs
    // differ just in the link. The window handle needs more than 32 bits and is expected back in
    // full, as 4886718345.
    auto everyRequest = [](Vst2PluginDeviceContents& c) {
        c.askEngineToOpenPluginWindow(0x123456789LL, String("Synth"), false, 10, 20, false, 300, 200, 1.5, 0, 0,
                                      1920, 1080);
        c.askEngineToClosePluginWindow();
        c.askEngineToShowPluginWindow();
        c.askEngineToHidePluginWindow();
        c.askEngineToUpdateTrackInfo(String("Bass"), 0xff00ff, 3, String("uuid-1"));
        c.askEngineToUpdateHardwareChannelMapping(4, 5);
        c.askEngineToInvokeDebugAction(String("dump"));
        c.askEngineToLoadPluginPreset(1, String("/presets/a.fxp"));
        c.askEngineToSavePluginState(2, String("/presets/b.fxp"));
        // Going to 0 and then to 6 makes both calls real changes in the second run too, because
        // the first run leaves 6 behind.
        c.setSelectedProgramIndex(0);
        c.setSelectedProgramIndex(6);
        c.setPluginWindowTitle(String("T"));
    };

    // Without an instance only the ping is answered; the program is stored.
    test::RecordingNodeManager manager;
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents& c) {
        // Node messages are recorded while this object is in scope, so the records stem from the
        // calls of this event alone.
        test::ActiveNodeManager active(manager);
        everyRequest(c);
        c.askEngineToPingPluginHost(5);
    }),
              (Lines{"engine_pinged_plugin_host 5"}));
    EXPECT_TRUE(s.proxy->take().empty());
    EXPECT_TRUE(manager.records.empty());
    onManagerThread(*s.session.client, [&] { EXPECT_EQ(s.contents->getSelectedProgramIndex(), 6); });

    // With one: every request in call order, the window's placement as given;
    // the program only when it changes, the title also unchanged.
    s.link(7);
    test::TestNode node(s.contents);
    // The node is a local that the contents merely borrow. It has to be lent and taken back on the
    // object-manager thread, and taken back before it goes out of scope, as the contents outlive
    // it.
    onManagerThread(*s.session.client, [&] { s.contents->lendNode(&node); });
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents& c) {
        test::ActiveNodeManager active(manager);
        everyRequest(c);
        // The program is already 6, so this call sends nothing, while the repeated title below is
        // sent again. The expected list therefore has two SetCurrentProgram lines, 0 and 6, but
        // two SetWindowTitle lines with the same T.
        c.setSelectedProgramIndex(6);
        c.setPluginWindowTitle(String("T"));
    }),
              Lines{});
    onManagerThread(*s.session.client, [&] { s.contents->detachEmbeddedNode(&node); });
    Lines sent = s.proxy->take();
    EXPECT_EQ(sent, (Lines{"OpenGUI(7, 4886718345, Synth, false, 10, 20, false, 300, 200, 1.5, 0, 0, 1920, 1080)",
                          "CloseGUI(7)", "ShowGUI(7)", "HideGUI(7)", "UpdateTrackInfo(7, Bass, 16711935, 3, uuid-1)",
                          "UpdateHardwareChannelMapping(7, 4, 5)", "InvokeDebugAction(7, dump)",
                          "LoadPreset(7, /presets/a.fxp)", "SavePreset(7, /presets/b.fxp)", "SetCurrentProgram(7, 0)",
                          "SetCurrentProgram(7, 6)", "SetWindowTitle(7, T)", "SetWindowTitle(7, T)"}));
    // Of all the window requests, opening is the one that also tells the node; closing, showing
    // and hiding leave no record.
    ASSERT_EQ(manager.records.size(), 1u);
    EXPECT_EQ(manager.records[0].kindOrMessageId, PluginDeviceContents::EDITOR_OPEN_MESSAGE);
}

TEST(PluginRequestsTest, RepliesFromAnotherThreadAnswerWithTheRequestsId)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    s.link(3);
    // Six requests of three kinds, two of each, so that each kind can once succeed and once fail.
    // They are recorded in call order, which makes handler i the one for request id 10 + i.
    onManagerThread(*s.session.client, [&] {
        s.contents->askEngineToPingPluginHost(10);
        s.contents->askEngineToPingPluginHost(11);
        s.contents->askEngineToLoadPluginPreset(12, String("/a"));
        s.contents->askEngineToLoadPluginPreset(13, String("/b"));
        s.contents->askEngineToSavePluginState(14, String("/c"));
        s.contents->askEngineToSavePluginState(15, String("/d"));
    });
    ASSERT_EQ(s.proxy->handlers.size(), 6u);
    for (const auto& handler : s.proxy->handlers) {
        ASSERT_NE(handler.get(), nullptr);
    }
    // Outcomes out of order and from this thread, one of them twice.
    s.proxy->handlers[5]->handleError(String("Disk full"));
    // A ping has no content to return: a null reply and the error below both lead to
    // engine_pinged_plugin_host with the request's own id.
    s.proxy->handlers[0]->handleReply(nullptr);
    s.proxy->handlers[1]->handleError(String("Host gone"));
    // The temporary smart pointer releases the reply at the end of this statement. The answer is
    // made later on another thread, so the handler cannot count on the caller's reference.
    s.proxy->handlers[2]->handleReply(SmartPtr<plugin::PluginHostReply>(new plugin::LoadPresetReply(3, String("/a"))).get());
    s.proxy->handlers[3]->handleError(String("No such file"));
    // The path in the reply differs from the requested /c, so the expected "/c.fxp" shows that the
    // interface is told what the host reports and not what was asked for.
    s.proxy->handlers[4]->handleReply(SmartPtr<plugin::PluginHostReply>(new plugin::SavePresetReply(3, String("/c.fxp"))).get());
    // A second outcome for a request already answered must change nothing. A line caused by it
    // would turn up behind the six expected ones, or in the empty event at the end of the test.
    s.proxy->handlers[4]->handleError(String("late"));
    EXPECT_EQ(s.receive(6), (Lines{"engine_failed_to_save_plugin_state 15 \"Disk full\"", "engine_pinged_plugin_host 10",
                                   "engine_pinged_plugin_host 11", "engine_loaded_preset 12 \"/a\"",
                                   "engine_failed_to_load_preset 13 \"No such file\"",
                                   "engine_saved_plugin_state 14 \"/c.fxp\""}));
    // A detached handler delivers nothing.
    onManagerThread(*s.session.client, [&] { s.contents->askEngineToPingPluginHost(16); });
    // Detaching comes before the reply. Without it the null reply would be answered as ping 16,
    // just as it was for ping 10 above.
    s.proxy->handlers.back()->detach();
    s.proxy->handlers.back()->handleReply(nullptr);
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}), Lines{});
}

TEST(PluginRequestsTest, ParameterQuestionsReachThePluginAndItsAnswersTheInterface)
{
    Served s(true);
    ASSERT_NE(s.atom, nullptr);
    // Filled in the block below, whose end releases the stream before the bytes are used.
    std::vector<unsigned char> menu;
    {
        plugin::ContextMenuInfo items;
        items.getItems().emplace_back(new plugin::TitleContextMenuItemInfo(String("Gain \u00e9")));
        items.getItems().emplace_back(new plugin::ActionContextMenuItemInfo(String("Reset"), true, 12));
        SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(&menu));
        items.write(*out);
    }
    const std::vector<unsigned char> garbled = {0, 0, 0, 3, 0, 0, 0, 9};
    // The same five calls run without and with an instance. The two questions carry ids 1 and 2,
    // by which their answers are told apart further down.
    auto ask = [&](Vst2PluginDeviceContents&) {
        s.atom->askEngineToComputeTextFromNormalizedValue(1, 0.5);
        s.atom->askEngineToComputeNormalizedValueFromText(2, String("0.25"));
        s.atom->createdContextMenu(menu);
        s.atom->createdContextMenu(garbled);
        s.atom->createdContextMenu({});
    };
    EXPECT_EQ(s.event(ask), Lines{}) << "without an instance nothing is asked and nothing answered";
    EXPECT_TRUE(s.proxy->take().empty());

    s.link(7);
    EXPECT_EQ(s.event(ask), Lines{});
    // The 4 is the atom's plug-in index. The requests follow the call order, so entries 0 and 1
    // are the questions and 2 to 4 the menus, which the loop below depends on.
    EXPECT_EQ(s.proxy->take(), (Lines{"ComputeParameterTextFromNormalizedValue(7, 4, 0.5)",
                                      "ComputeParameterNormalizedValueFromText(7, 4, 0.25)", "CreatedContextMenu(7, 2)",
                                      "CreatedContextMenu(7, 0)", "CreatedContextMenu(7, 0)"}));
    // Still five although the calls ran twice: the run without an instance recorded nothing, and
    // take() does not clear this list.
    ASSERT_EQ(s.proxy->requests.size(), 5u);
    std::vector<std::size_t> itemCounts;
    for (std::size_t i = 2; i < 5; ++i) {
        auto* created = dynamic_cast<plugin::CreatedContextMenuRequest*>(s.proxy->requests[i].get());
        ASSERT_NE(created, nullptr);
        // Even bytes that cannot be read as a menu have to give a menu object, an empty one, not a
        // null pointer.
        ASSERT_NE(created->getMenu(), nullptr);
        itemCounts.push_back(created->getMenu()->getItems().size());
    }
    EXPECT_EQ(itemCounts, (std::vector<std::size_t>{2, 0, 0})) << "what does not read is the empty menu";

    // The host's answers, from another thread: the text and the value reach
    // the interface; an answer for another parameter and a failure do not.
    s.proxy->handlers[0]->handleReply(
        SmartPtr<plugin::PluginHostReply>(new plugin::ComputeParameterTextFromNormalizedValueReply(7, 4, 0, 40, String("0.50"))).get());
    s.proxy->handlers[1]->handleError(String("Cannot parse"));
    // The reply names parameter 5 while the atom is parameter 4, so its 0.9 must not be passed on
    // as this atom's value.
    s.proxy->handlers[1]->handleReply(
        SmartPtr<plugin::PluginHostReply>(new plugin::ComputeParameterNormalizedValueFromTextReply(7, 5, 0, 40, 0.9)).get());
    EXPECT_EQ(s.receive(1), (Lines{"engine_computed_text_from_normalized_value 1 \"0.50\""}));
    // Question 2 stays without an answer, so a new one with id 3 shows that a matching reply does
    // get through. The event after it also proves that no late line for id 2 exists.
    onManagerThread(*s.session.client, [&] { s.atom->askEngineToComputeNormalizedValueFromText(3, String("0.25")); });
    s.proxy->handlers.back()->handleReply(
        SmartPtr<plugin::PluginHostReply>(new plugin::ComputeParameterNormalizedValueFromTextReply(7, 4, 0, 40, 0.25)).get());
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}), (Lines{"engine_computed_normalized_value_from_text 3 d0.25"}));
}

TEST(PluginRequestsTest, AnObsoleteParameterReportsNoAutomationPlayback)
{
    Served s(true);
    ASSERT_NE(s.atom, nullptr);
    // Delivers what the node would report when automation plays a value. The arguments stay owned
    // here and are released when the lambda returns.
    auto played = [&](double value) {
        std::unique_ptr<engine::ArgumentsToObject> arguments(new engine::ArgumentsToObject());
        arguments->addDouble(value);
        s.atom->handleNodeMessage(PluginDeviceParameterAtom::AUTOMATION_PLAYBACK_REPORT, arguments.get());
    };
    test::RecordingNodeManager manager;
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents&) {
        test::ActiveNodeManager active(manager);
        // Changing the flag this way sends no line of its own, so the empty result covers both the
        // change and the swallowed 0.25.
        s.atom->setIsObsolete(true);
        played(0.25);
    }),
              Lines{});
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents&) {
        test::ActiveNodeManager active(manager);
        // Clearing the flag restores the reports: the next value, 0.5, reaches the server, and the
        // 0.25 reported meanwhile is not made up for.
        s.atom->setIsObsolete(false);
        played(0.5);
    }),
              (Lines{"set_value_from_automation_playback d0.5"}));
}

TEST(PluginRequestsTest, TheUnloadsFirstHalfMarksItAndTellsTheNode)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    test::RecordingNodeManager manager;
    test::TestNode node(s.contents);
    onManagerThread(*s.session.client, [&] {
        s.contents->lendNode(&node);
        test::ActiveNodeManager active(manager);
        // The request id travels to the node as the message's single argument, so that the node's
        // later report can name the unload it belongs to.
        s.contents->askEngineToUnloadPlugin(21);
        // The restart request shows itself as a line on standard output and adds no second node
        // message here. Capturing has to end before another capture of that stream begins, which
        // GetCapturedStdout does.
        testing::internal::CaptureStdout();
        s.contents->askEngineToRestartProcessingAfterParametersUpdated();
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Restarting processing after parameters updated"),
                  std::string::npos);
        s.contents->detachEmbeddedNode(&node);
    });
    ASSERT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(manager.messages()[0].kindOrMessageId, PluginDeviceContents::UNLOAD_MESSAGE);
    ASSERT_EQ(manager.messages()[0].arguments.size(), 1u);
    EXPECT_EQ(manager.messages()[0].arguments[0].integer, 21);
    EXPECT_TRUE(s.proxy->take().empty());
    // Stays pending because no UNLOADED_REPORT is delivered in this test; the report and the
    // host's reply are what finish an unload.
    onManagerThread(*s.session.client, [&] { EXPECT_TRUE(s.contents->isUnloadPending()); });
}

// The engine's sends in call order, none merged but the parameter value
// from the plug-in; a peer's call of an engine-sent operation comes back.
TEST(PluginRequestsTest, SendsLeaveInCallOrderWithTheirArgumentsTyped)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    // The two values from the plug-in collapse into the later one, 0.5, and leave behind the
    // ordered calls; the document value set after them is expected last of all. The repeated
    // window moves, text answers and obsolete flags each keep a line of their own, equal values
    // included.
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents& c) {
        c.pluginWindowMoved(1, 2);
        c.pluginWindowMoved(3, 4);
        c.endDefinePrograms();
        c.defineParameter(9, 0, String("Gain"), 0.5, String("0 dB"), String("dB"), true, String("Main"), String("G"),
                          false, true, 0, 10, 0.25, false, true, false);
        c.defineAudioOutputBus(String("Out"), {0, 1}, true);
        c.setRemoteControls({1, 2, 3});
        c.beginDefineIo(1, 2, 0, 1);
        c.setKeyNames(false, String());
        s.atom->updateValueFromPlugin(0.25);
        s.atom->updateValueFromPlugin(0.5);
        s.atom->engineComputedTextFromNormalizedValue(1, String("a"));
        s.atom->engineComputedTextFromNormalizedValue(2, String("b"));
        s.atom->setDocumentValueFromEngine(3, 0.75, nullptr);
        s.atom->publishIsObsolete(true);
        s.atom->publishIsObsolete(true);
    }),
              (Lines{"plugin_window_moved 1 2", "plugin_window_moved 3 4", "end_define_programs",
                     "define_parameter 9 0 \"Gain\" d0.5 \"0 dB\" \"dB\" true \"Main\" \"G\" false true 0 10 d0.25 "
                     "false true false",
                     "define_audio_output_bus \"Out\" [0;1;] true", "set_remote_controls bytes3",
                     "begin_define_io 1 2 0 1", "set_key_names false \"\"", "engine_computed_text_from_normalized_value 1 \"a\"",
                     "engine_computed_text_from_normalized_value 2 \"b\"", "bool 10414 true", "bool 10414 true",
                     "update_value_from_plugin d0.5", "set_document_value_from_engine 3 d0.75 null"}));

    SmartPtr<modrix::protocol::InvokeOperationRequest> call(new modrix::protocol::InvokeOperationRequest());
    call->initRelationships();
    // The id is read on the object-manager thread like every other access to the contents; the
    // request itself belongs to this test.
    onManagerThread(*s.session.client, [&] { call->setTargetObjectId(static_cast<int32_t>(s.contents->getObjectId())); });
    // The peer names the operation by number; the expected line shows that it is
    // plugin_window_moved.
    call->setOperationId(7411);
    for (int32_t v : {-5, 6}) {
        SmartPtr<base::core::Int32> boxed(new base::core::Int32(v));
        // Inserting at the current count appends, so the arguments keep the order -5, 6. The
        // negative number also checks that the sign survives the way there and back.
        call->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(boxed.get(), nullptr).get(),
                                  call->getArgumentsCount());
    }
    s.session.connection->send(call.get());
    EXPECT_EQ(s.receive(1), (Lines{"plugin_window_moved -5 6"}));
}

// A batch of the instance's notifications, delivered from this thread as a
// host's reader delivers it, applied in order on the object-manager thread.
TEST(PluginRequestsTest, TheInstancesNotificationsBecomeTheInterfacesOperations)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    s.link(7);
    SmartPtr<PluginDeviceContentsNotificationsHandler> handler;
    onManagerThread(*s.session.client, [&] {
        // This fixture was made without a parameter list, so the atom is entered at position 0
        // here. Notifications for index 0 then find it, and those for 3 or 8 find nothing.
        s.contents->insertIntoParameters(s.atom, 0);
        handler = new PluginDeviceContentsNotificationsHandler(s.contents);
    });
    using namespace plugin;
    // Several entries are there to leave no line: the value -1 for parameter 0, which must not
    // replace 0.25 either, the value for the missing parameter 3, the voice info and the values
    // that cannot be automated. The edit notices are passed on by index even for the missing
    // parameter 5, and clearing both kinds of references gives two operations.
    PluginHostNotificationList list = {
        new UpdateParameterNotification(0, 0.25),
        new UpdateParameterNotification(0, -1.0),
        new UpdateParameterNotification(3, 0.5),
        new BeginOrEndEditParameterNotification(0, true),
        new BeginOrEndEditParameterNotification(5, false),
        new PluginWindowMovedNotification(10, 20),
        new PluginWindowSizedNotification(300, 200, true),
        new PluginWindowRaisedByUserNotification(),
        new PluginModifiedNotification(),
        new PluginMisbehavingNotification(String("slow")),
        new CapsLockStateChangedNotification(true),
        new UpdateNotAutomatableParameterValueNotification(4, 0.5f),
        new UpdateNotAutomatableParameterValueNotification(9, 0.25f),
        new UpdateNotAutomatableParameterValueNotification(4, 0.75f),
        new CreateParameterContextMenuNotification(0),
        new CreateParameterContextMenuNotification(8),
        new ShowParameterContextMenuNotification(0, 5, 6),
        new InvokeParameterMenuItemActionNotification(0, 77),
        new ClearParameterReferencesNotification(0, true, true),
        new PluginVoiceInfoNotification(8, 16, true),
        new PluginWindowClosedNotification(),
    };
    // The batch carries the id given to link(), 7, the instance whose notifications the handler
    // expects.
    SmartPtr<PluginNotifications> batch(new PluginNotifications(7, list));
    handler->sendNotifications(*batch);
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}),
              (Lines{"begin_parameter_edit 0", "end_parameter_edit 5", "plugin_window_moved 10 20",
                     "plugin_window_sized 300 200 true", "plugin_window_raised_by_user", "mark_as_modified",
                     "plugin_is_misbehaving \"slow\"", "caps_lock_state_changed true", "create_context_menu",
                     "show_context_menu 5 6", "invoke_context_menu_item_action 77", "clear_parameter_modulations",
                     "clear_parameter_automations", "plugin_window_closed", "update_value_from_plugin d0.25"}));
    // The menu asked for on the missing parameter 8 is answered at once with an empty one, so the
    // plug-in is not left waiting. The menu for parameter 0 goes to the interface instead, which
    // has not answered yet.
    EXPECT_EQ(s.proxy->take(), (Lines{"CreatedContextMenu(7, 0)"}));
    auto* menu = dynamic_cast<plugin::PluginInstanceRequest*>(s.proxy->requests.back().get());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getInstanceId(), 7);
    onManagerThread(*s.session.client, [&] {
        const auto& values = s.contents->getNotAutomatableValues();
        // Parameter 4 came twice, with 0.5 and then 0.75, and keeps one entry with the later
        // value, so three notifications leave two entries. A failed assertion returns from this
        // lambda only, not from the test.
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].parameterId, 4);
        EXPECT_EQ(values[0].value, 0.75f);
        EXPECT_EQ(values[1].parameterId, 9);
        // The edit of parameter 0 was begun, and the end that followed was for index 5, so this
        // one is still open.
        EXPECT_TRUE(s.atom->isPluginEditInProgress());
    });
    // A forgotten handler delivers nothing more.
    handler->forget();
    handler->sendNotifications(*batch);
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}), Lines{});
}

// The node lets go of the plug-in, the host destroys it, the user interface
// hears of it; a restart asked for meanwhile is ignored. A restart otherwise
// asks the host once the node is ready, and a reply without a new state
// brings the new buses and latency at once.
TEST(PluginRequestsTest, UnloadsAndRestartsRunThroughTheNodeAndTheHost)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    s.link(7);
    test::RecordingNodeManager manager;
    test::TestNode node(s.contents);
    // Plays the node's part: hands the contents a report with integer arguments. They live on the
    // stack, so the contents may use them during the call only.
    auto report = [&](uint32_t id, std::initializer_list<int32_t> values) {
        engine::ArgumentsToObject arguments;
        for (int32_t v : values) {
            arguments.addInt(v);
        }
        s.contents->handleNodeMessage(id, &arguments);
    };
    onManagerThread(*s.session.client, [&] {
        s.contents->lendNode(&node);
        test::ActiveNodeManager active(manager);
        s.contents->requestRestartProcessing();
        // The host is asked on this report and not on the request above it, so the node has
        // stopped using the plug-in before the host restarts it.
        report(PluginDeviceContents::READY_TO_RESTART_REPORT, {});
    });
    EXPECT_EQ(s.proxy->take(), (Lines{"ReadyToRestartProcessing(7)"}));
    // A bus is given by its first channel and its channel count: 0 and 2 become the channel list
    // [0;1;] in the definition that the interface receives.
    plugin::PluginAudioBusList inputs = {new plugin::PluginAudioBus(String("In"), 0, 2, true)};
    plugin::PluginAudioBusList outputs = {new plugin::PluginAudioBus(String("Out"), 0, 2, true)};
    // The one input and one output bus, the two flags and the latency come back below as
    // "begin_define_io 1 1 0 1" and "set_plugin_latency 64".
    SmartPtr<plugin::PluginIOState> io(new plugin::PluginIOState(inputs, outputs, false, true, 64));
    s.proxy->handlers.back()->handleReply(
        SmartPtr<plugin::PluginHostReply>(new plugin::ReadyToRestartProcessingReply(7, nullptr, io.get())).get());
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}),
              (Lines{"begin_define_io 1 1 0 1", "define_audio_input_bus \"In\" [0;1;] true",
                     "define_audio_output_bus \"Out\" [0;1;] true", "end_define_io", "set_plugin_latency 64"}));

    onManagerThread(*s.session.client, [&] {
        test::ActiveNodeManager active(manager);
        s.contents->askEngineToUnloadPlugin(21);
        // Comes between the unload request and the node's report, the span in which a restart must
        // not start. The message list at the end shows that it sent nothing to the node.
        s.contents->requestRestartProcessing();
        report(PluginDeviceContents::UNLOADED_REPORT, {21});
        // The instance is given up as soon as the node has let go, before the host has replied.
        // The interface hears of the unload after the reply, with id 21.
        EXPECT_FALSE(s.contents->hasPluginInstance());
    });
    EXPECT_EQ(s.proxy->take(), (Lines{"UnloadPlugin(7)"}));
    s.proxy->handlers.back()->handleReply(nullptr);
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents&) {}), (Lines{"engine_unloaded_plugin 21"}));
    onManagerThread(*s.session.client, [&] {
        EXPECT_FALSE(s.contents->isUnloadPending());
        s.contents->detachEmbeddedNode(&node);
    });
    Lines messages;
    // Message 12 belongs to the first restart and 15 to the unload. The I/O state was applied
    // while this recorder was not active, so what it told the node is not in the list.
    for (const test::NodeRecord& r : manager.messages()) {
        messages.push_back(std::to_string(r.kindOrMessageId));
    }
    // One restart: the second came during the unload.
    EXPECT_EQ(messages, (Lines{"12", "15"}));
}

// Which plug-in input channels take the main and the sidechain input, by
// the I/O state's input buses.
TEST(PluginRequestsTest, TheInputBusesDecideWhereTheMainAndSidechainInputsGo)
{
    struct Bus {
        int32_t first;
        int32_t count;
        bool main;
    };
    // Expected lines start with the message id, 1 for the main input and 2 for the sidechain,
    // followed by two plug-in channels, with -1 where there is none. A bus starting at channel 4
    // with six channels gives "1 4 5". If the first bus is not the main one, it becomes the
    // sidechain, and the main bus behind it gets no input.
    const struct {
        const char* what;
        std::vector<Bus> inputs;
        Lines expected;
    } cases[] = {
        {"no input", {}, {"1 -1 -1", "2 -1 -1"}},
        {"a stereo main bus", {{0, 2, true}}, {"1 0 1", "2 -1 -1"}},
        {"main and a stereo sidechain", {{0, 2, true}, {2, 2, false}}, {"1 0 1", "2 2 3"}},
        {"a mono main bus and a mono second one", {{0, 1, true}, {1, 1, false}}, {"1 0 -1", "2 1 -1"}},
        {"a first bus that is not the main one is the sidechain, alone", {{0, 2, false}, {2, 2, true}},
         {"1 -1 -1", "2 0 1"}},
        {"more than two channels: the first two", {{4, 6, true}}, {"1 4 5", "2 -1 -1"}},
    };
    Served s;
    ASSERT_NE(s.contents, nullptr);
    test::TestNode node(s.contents);
    onManagerThread(*s.session.client, [&] { s.contents->lendNode(&node); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plugin::PluginAudioBusList inputs;
        for (const Bus& b : c.inputs) {
            inputs.push_back(new plugin::PluginAudioBus(String("in"), b.first, b.count, b.main));
        }
        SmartPtr<plugin::PluginIOState> io(new plugin::PluginIOState(inputs, {}, false, false, 0));
        // A new recorder for each case, so that messages from the case before cannot fill in for
        // missing ones. No instance is linked, so just the two input messages are expected.
        test::RecordingNodeManager manager;
        onManagerThread(*s.session.client, [&] {
            test::ActiveNodeManager active(manager);
            s.contents->applyPluginIOState(io.get());
        });
        Lines seen;
        for (const test::NodeRecord& r : manager.messages()) {
            std::string line = std::to_string(r.kindOrMessageId);
            for (const auto& a : r.arguments) {
                line += " " + std::to_string(a.integer);
            }
            seen.push_back(line);
        }
        EXPECT_EQ(seen, c.expected);
    }
    onManagerThread(*s.session.client, [&] { s.contents->detachEmbeddedNode(&node); });
}

// An instance state's not-automatable values join the batch's list by id,
// the later value winning, as the notifications' do.
TEST(PluginRequestsTest, AnInstanceStatesNotAutomatableValuesMergeIntoTheList)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    plugin::PluginInstanceState state;
    state.setNotAutomatableValues({{4, 0.5f}, {9, 0.25f}});
    onManagerThread(*s.session.client, [&] {
        // Puts parameter 4 into the list beforehand with 0.125. The state then brings 4 and 9: the
        // first overwrites the entry in place, giving 0.5, and the second is added behind it,
        // which leaves two entries.
        s.contents->updateNotAutomatableParameterValue(4, 0.125f);
        s.contents->applyPluginInstanceState(1, state, false, false);
        const auto& values = s.contents->getNotAutomatableValues();
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].parameterId, 4);
        EXPECT_EQ(values[0].value, 0.5f);
        EXPECT_EQ(values[1].parameterId, 9);
    });
}

// With an instance, an I/O state with a second input bus tells the host
// whether the sidechain has a source, and the node gets the link first
// (message 0: proxy, context, note output).
TEST(PluginRequestsTest, ASecondInputBusIsSwitchedByTheSidechainAndTheNodeIsLinkedFirst)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    s.link(7);
    test::TestNode node(s.contents);
    onManagerThread(*s.session.client, [&] { s.contents->lendNode(&node); });
    // The contents stay the same over both rounds. The first round has one bus and must not switch
    // anything; the second adds a bus for channels 2 and 3.
    for (const bool sidechain : {false, true}) {
        SCOPED_TRACE(sidechain ? "main and sidechain" : "main only");
        plugin::PluginAudioBusList inputs;
        inputs.push_back(new plugin::PluginAudioBus(String("in"), 0, 2, true));
        if (sidechain) {
            inputs.push_back(new plugin::PluginAudioBus(String("side"), 2, 2, false));
        }
        SmartPtr<plugin::PluginIOState> io(new plugin::PluginIOState(inputs, {}, false, true, 0));
        test::RecordingNodeManager manager;
        onManagerThread(*s.session.client, [&] {
            test::ActiveNodeManager active(manager);
            s.contents->applyPluginIOState(io.get());
        });
        const Lines sent = s.proxy->take();
        // Counts the requests that begin with this name, as rfind from position 0 can match at the
        // very start only. Other requests may be sent too, and whether the bus is switched on or
        // off is not compared.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const std::string& r) { return r.rfind("SetAudioInputBusActiveState", 0) == 0; }),
                  sidechain ? 1 : 0)
            << ::testing::PrintToString(sent);
        const auto messages = manager.messages();
        ASSERT_FALSE(messages.empty());
        // The link has to come before the messages about the inputs, because the node needs the
        // proxy before it can work with the instance.
        EXPECT_EQ(messages.front().kindOrMessageId, 0u);
        ASSERT_EQ(messages.front().arguments.size(), 3u);
        EXPECT_EQ(messages.front().arguments[0].pointer, s.proxy.get());
        EXPECT_EQ(messages.front().arguments[2].integer, 1) << "note output";
    }
    onManagerThread(*s.session.client, [&] { s.contents->detachEmbeddedNode(&node); });
}

// Moved within the document the device keeps its instance; dropped from it,
// the device forgets the instance and reports nothing more about it.
TEST(PluginRequestsTest, ADeviceThatLeftTheDocumentSendsAndReportsNothingMore)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    s.link(7);
    SmartPtr<ModelObject> document;
    // The instance is dropped only when both things hold: the owner left is the document, and the
    // flag is true. The document with false and the chain with true each keep it.
    EXPECT_EQ(s.event([&](Vst2PluginDeviceContents& c) {
        uint32_t nextId = 70000;
        // Stored outside the event so that it outlives the lambda. It is a bare document, not part
        // of the session's tree, and its ids start far above those of the tree.
        document = test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
        c.detachedFrom(*document, false);
        EXPECT_TRUE(c.hasPluginInstance());
        c.detachedFrom(*s.chain, true);
        EXPECT_TRUE(c.hasPluginInstance());
        c.detachedFrom(*document, true);
        EXPECT_FALSE(c.hasPluginInstance());
        EXPECT_TRUE(c.isDetached());
        c.askEngineToClosePluginWindow();
        c.setProcessingStartTime(1);
        // With a start at 1 and a check at 5000 this would count as hung for a device still in the
        // document. Here it is neither reported nor returned as true.
        EXPECT_FALSE(c.checkPluginIsResponding(5000, 1, false, 1));
        c.onPluginHostDied();
    }),
              Lines{});
    EXPECT_TRUE(s.proxy->take().empty());
}

TEST(PluginRequestsTest, AHungPluginIsReportedOnceAndItsRecoveryOnce)
{
    Served s;
    ASSERT_NE(s.contents, nullptr);
    // Processing starts at 5000. At 5900, after 900, the plug-in still counts as responding; at
    // 6001, after 1001, it is hung and reported with the arguments 11, false and 2. At 9000 it is
    // still hung, but no second line is sent. No instance is linked here, so the check does not
    // depend on one.
    EXPECT_EQ(s.event([](Vst2PluginDeviceContents& c) {
        c.setProcessingStartTime(5000);
        EXPECT_FALSE(c.checkPluginIsResponding(5900, 11, false, 2));
        EXPECT_TRUE(c.checkPluginIsResponding(6001, 11, false, 2));
        EXPECT_TRUE(c.checkPluginIsResponding(9000, 11, false, 2));
        // A start time of 0 means that no processing is under way. The next check therefore finds
        // the plug-in responding and sends the recovery line, and the one after it has nothing
        // left to report.
        c.setProcessingStartTime(0);
        EXPECT_FALSE(c.checkPluginIsResponding(9100, 11, false, 2));
        EXPECT_FALSE(c.checkPluginIsResponding(9200, 11, false, 2));
    }),
              (Lines{"plugin_hung_while_processing_audio 11 false 2", "plugin_no_longer_hung_while_processing_audio"}));
}

} // namespace
} // namespace tmo::core
