/*
 * Sends requests, replies and notification batches between the two ends of an in-process pipe pair
 * and compares what arrives with what was sent. Three checks recur: the type or kind, the trace
 * text, and the bytes the received object gives when it is written again. In the request and
 * notification tables a row's position is also its expected type id, so row order matters there.
 * The last test reads single fields through getters, because comparing bytes with bytes can't
 * reveal a field that write itself leaves out.
 */
#include <gtest/gtest.h>

#include "plugin/PluginHostFraming.h"
#include "plugin/PluginHostRequests.h"
#include "PluginHostTestSupport.h"

using namespace base::core;
using namespace plugin;
using namespace plugintest;

namespace {

// T is deduced from the pointer unless it is named. The menu items name the base class, as in
// made<ContextMenuItemInfo>(new ToggleContextMenuItemInfo(...)), so that the pointer converts
// before it is wrapped and the list gets its own element type.
template <class T>
SmartPtr<T> made(T* object)
{
    return SmartPtr<T>(object);
}

// Builds a fresh state on each call, so no two cases share one. CreationReplyKeepsStateAndLayout
// repeats these values as literals, so a change here needs the same change there. The fractions
// 0.5, 0.25 and 0.75 are exact in binary, which lets the tests compare them with plain equality.
SmartPtr<PluginInstanceState> sampleState()
{
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, 0, 11));
    info->setInfo("Gain", "G", "Main", "dB", false, true, false, false, 0, 0, 0.25);
    state->getParameters().push_back({0.5, "-6 dB", info});
    state->setNotAutomatableValues({{11, 0.75f}});
    state->getProgramNames().push_back("Init");
    state->setKeyName(0, 60, "C3");
    // The first flag comes back as supportsMpe, the second as supportsNoteExpressions. They differ
    // so that swapping them on the way would show.
    state->setSupport(false, true);
    return state;
}

// The final 128 is what getLatency of this state returns. The creation replies carry a latency of
// their own, 64 or 32, and the different numbers reveal a mix-up between the two.
SmartPtr<PluginIOState> sampleIOState()
{
    PluginAudioBusList inputs{made(new PluginAudioBus("In", 0, 2, true))};
    PluginAudioBusList outputs{made(new PluginAudioBus("Out", 0, 2, true)), made(new PluginAudioBus("Aux", 2, 1, false))};
    return made(new PluginIOState(inputs, outputs, true, false, 128));
}

// One row of the request table. The trace is the exact toString text expected both from the
// request that is sent and from the one that is read back.
struct RequestCase {
    SmartPtr<PluginHostRequest> request;
    const char* trace;
};

} // namespace

// Every request crosses a real pipe pair: the host reads what the engine
// wrote, with the same fields (its bytes written again are the same) and the
// same trace text.
TEST(PluginHostMessages, EveryRequestRoundTripsThroughAPipe)
{
    // Holds one item of each of four kinds. The trace of the request that carries the menu,
    // "CreatedContextMenu(18, 4)", shows just the item count, so the items themselves are covered
    // by the byte comparison.
    SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    menu->getItems().push_back(made<ContextMenuItemInfo>(new ActionContextMenuItemInfo("Learn", true, 4)));
    menu->getItems().push_back(made<ContextMenuItemInfo>(new ToggleContextMenuItemInfo("Fine", false, 5, true)));
    menu->getItems().push_back(made<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
    menu->getItems().push_back(made<ContextMenuItemInfo>(new TitleContextMenuItemInfo("Gain")));
    // The trace lists these fields in order. The "0, 0" between the scaling factor 1.5 and the
    // display size 1920, 1080 comes from fields that are left at their defaults here.
    OpenGUIPlacement placement;
    placement.parentWindow = -2;
    // The three escapes are the UTF-8 bytes of an en dash, so the title also tests text outside
    // ASCII. The space after \x93 ends the escape; a hex digit in its place would be taken as part
    // of it.
    placement.windowTitle = "Synth \xE2\x80\x93 1";
    placement.positionKnown = true;
    placement.x = 10;
    placement.y = 20;
    placement.sizeKnown = true;
    placement.width = 640;
    placement.height = 480;
    placement.scalingFactor = 1.5;
    placement.displayWidth = 1920;
    placement.displayHeight = 1080;

    // Rows must stand in type id order, since the loop takes the index as the expected id. The
    // handler is null throughout because the requests are written and read but not run. Traces
    // print numbers in decimal, so the colour-like 0xFF00 of UpdateTrackInfo appears as 65280.
    const std::vector<RequestCase> cases = {
        {made(new CreatePluginInstanceRequest(nullptr, 1, 2, "/p/a.clap", "com.x", "", -1, nullptr)),
         "CreatePluginInstance(1, /p/a.clap, , com.x)"},
        {made(new DestroyPluginInstanceRequest(nullptr, 2)), "DestroyPluginInstance(2)"},
        {made(new OpenGUIRequest(nullptr, 3, placement)),
         "OpenGUI(3, -2, Synth \xE2\x80\x93 1, true, 10, 20, true, 640, 480, 1.5, 0, 0, 1920, 1080)"},
        {made(new CloseGUIRequest(nullptr, 4)), "CloseGUI(4)"},
        {made(new ShowGUIRequest(nullptr, 5)), "ShowGUI(5)"},
        {made(new HideGUIRequest(nullptr, 6)), "HideGUI(6)"},
        {made(new LoadPresetRequest(nullptr, 7, "/a.preset")), "LoadPreset(7, /a.preset)"},
        {made(new SavePresetRequest(nullptr, 8, "/b.preset")), "SavePreset(8, /b.preset)"},
        {made(new SetCurrentProgramRequest(nullptr, 9, 3)), "SetCurrentProgram(9, 3)"},
        {made(new ComputeParameterTextFromNormalizedValueRequest(nullptr, 10, 2, -1.0)),
         "ComputeParameterTextFromNormalizedValue(10, 2, -1.0)"},
        {made(new ComputeParameterNormalizedValueFromTextRequest(nullptr, 11, 2, "3 dB")),
         "ComputeParameterNormalizedValueFromText(11, 2, 3 dB)"},
        {made(new SetAudioInputBusActiveStateRequest(nullptr, 12, 1, true)), "SetAudioInputBusActiveState(12, 1, true)"},
        {made(new ActivateAppGUIRequest(nullptr)), "ActivateAppGUI("},
        {made(new DeactivateAppGUIRequest(nullptr)), "DeactivateAppGUI("},
        {made(new SetIsComputerKeyboardNoteInputEnabledRequest(nullptr, true)),
         "SetIsComputerKeyboardNoteInputEnabledRequest(true)"},
        {made(new ShutdownRequest(nullptr)), "Shutdown("},
        {made(new PingRequest(nullptr)), "Ping"},
        {made(new CheckIsRespondingRequest(nullptr)), "CheckIsRespondingRequest"},
        {made(new SetWindowTitleRequest(nullptr, 13, "Title")), "SetWindowTitle(13, Title)"},
        {made(new UpdateTrackInfoRequest(nullptr, 14, "Bass", 0xFF00, 2, "6f1c2a9e-0000-4000-8000-000000000001")),
         "UpdateTrackInfo(14, Bass, 65280, 2, 6f1c2a9e-0000-4000-8000-000000000001)"},
        {made(new ReadyToRestartProcessingRequest(nullptr, 15)), "ReadyToRestartProcessing(15)"},
        {made(new UnloadPluginRequest(nullptr, 16)), "UnloadPlugin(16)"},
        {made(new UpdateHardwareChannelMappingRequest(nullptr, 17, 2, 3)), "UpdateHardwareChannelMapping(17, 2, 3)"},
        {made(new CreatedContextMenuRequest(nullptr, 18, menu.get())), "CreatedContextMenu(18, 4)"},
        {made(new InvokeDebugActionPluginRequest(nullptr, 19, "simulate-crash")), "InvokeDebugAction(19, simulate-crash)"},
        {made(new SetRealtimeRequest(nullptr, false)), "SetRealtime(false)"},
    };
    // A request type added without a row stops the test here, before the loop pairs rows with ids.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(PluginHostRequest::TYPE_COUNT));

    // One pair serves all the requests, so each read must consume its message exactly. A byte left
    // over would be taken as the start of the next message.
    PipePair pipes;
    std::int32_t nextId = 1;
    for (std::size_t type = 0; type < cases.size(); ++type) {
        PluginHostRequest& sent = *cases[type].request;
        ASSERT_EQ(sent.getTypeId(), type);
        if (sent.expectsReply()) {
            // Only requests that expect a reply get a number, and they get it before writing
            // because the id travels with the message. The others keep the id they were built
            // with, which must come back unchanged too.
            sent.setRequestId(nextId++);
        }
        // A single thread plays both ends, so this write has to return before the read starts.
        // Sample messages must therefore stay small enough for the pipe to hold.
        writeRequestMessage(*pipes.engineEnd->getOutputStream(), sent);
        SmartPtr<PluginHostRequest> read = readPluginHostRequest(nullptr, *pipes.hostEnd->getInputStream());
        EXPECT_EQ(read->getTypeId(), type);
        EXPECT_EQ(read->getRequestId(), sent.getRequestId()) << cases[type].trace;
        EXPECT_EQ(text(sent.toString()), cases[type].trace);
        EXPECT_EQ(text(read->toString()), cases[type].trace);
        // Covers fields the trace omits, such as the 2 and the -1 given to
        // CreatePluginInstanceRequest.
        EXPECT_EQ(bytesOf([&](OutputStream& o) { read->write(o); }), bytesOf([&](OutputStream& o) { sent.write(o); }))
            << cases[type].trace;
    }
}

// Every reply crosses the pipe in its envelope and is rebuilt by the request it answers.
TEST(PluginHostMessages, EveryReplyIsRebuiltByItsRequest)
{
    // Pairs a reply with the request it answers, because decoding goes through readReply of that
    // request rather than through a general reader.
    struct ReplyCase {
        SmartPtr<PluginHostRequest> request;
        SmartPtr<PluginHostReply> reply;
        const char* trace;
        PluginHostReply::Kind kind;
    };
    // Rows may stand in any order here, as the loop uses no index. Nothing compares their number
    // with a count of reply kinds, so a new reply needs its row added by hand.
    const std::vector<ReplyCase> cases = {
        {made(new CreatePluginInstanceRequest(nullptr, 1, 0, "a", "b", "", -1, nullptr)),
         made(new CreatePluginInstanceReply(1, 64, true, sampleState().get(), sampleIOState().get())),
         "CreatePluginInstanceReply", PluginHostReply::CREATE_PLUGIN_INSTANCE},
        {made(new SavePresetRequest(nullptr, 2, "/s")), made(new SavePresetReply(2, "/s")), "SavePresetReply",
         PluginHostReply::SAVE_PRESET},
        {made(new LoadPresetRequest(nullptr, 3, "/l")), made(new LoadPresetReply(3, "/l")), "LoadPresetReply",
         PluginHostReply::LOAD_PRESET},
        {made(new SetRealtimeRequest(nullptr, true)), made(new SetRealtimeReply()), "SetRealtimeReply",
         PluginHostReply::Kind(2)},
        {made(new ReadyToRestartProcessingRequest(nullptr, 4)),
         made(new ReadyToRestartProcessingReply(4, sampleState().get(), sampleIOState().get())),
         "ReadyToRestartProcessing", PluginHostReply::READY_TO_RESTART_PROCESSING},
        {made(new ComputeParameterTextFromNormalizedValueRequest(nullptr, 5, 1, 0.5)),
         made(new ComputeParameterTextFromNormalizedValueReply(5, 1, 1, 11, "-6 dB")),
         "ComputeParameterTextFromNormalizedValue(5, 1, 1, 11, -6 dB)",
         PluginHostReply::COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE},
        {made(new ComputeParameterNormalizedValueFromTextRequest(nullptr, 6, 1, "0")),
         made(new ComputeParameterNormalizedValueFromTextReply(6, 1, 1, 11, 1.0)),
         "ComputeParameterNormalizedValueFromText(6, 1, 1, 11, 1.0)",
         PluginHostReply::COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT},
        {made(new UnloadPluginRequest(nullptr, 7)), made(new PluginUnloadedReply(7)), "PluginUnloaded",
         PluginHostReply::PLUGIN_UNLOADED},
    };

    PipePair pipes;
    std::int32_t id = 1;
    for (const ReplyCase& c : cases) {
        writeReplyMessage(*pipes.hostEnd->getOutputStream(), id, *c.reply);
        InputStream& in = *pipes.engineEnd->getInputStream();
        // The envelope is the request id and then a flag, and both must be taken off the stream
        // before readReply sees the body. The increment prepares the id of the next row: after
        // eight rows it is 9, which the void reply below uses.
        EXPECT_EQ(in.readInt32(), id++);
        EXPECT_TRUE(in.readBool());
        SmartPtr<PluginHostReply> read = c.request->readReply(in);
        // Must be an ASSERT, since the lines below dereference the pointer and a null here is how
        // a void reply looks.
        ASSERT_TRUE(read) << c.trace;
        EXPECT_EQ(read->getKind(), c.kind);
        EXPECT_EQ(text(c.reply->toString()), c.trace);
        EXPECT_EQ(text(read->toString()), c.trace);
        EXPECT_EQ(bytesOf([&](OutputStream& o) { read->write(o); }), bytesOf([&](OutputStream& o) { c.reply->write(o); }))
            << c.trace;
    }
    // Ping and the responding check answer with a void reply and no object.
    writeVoidReplyMessage(*pipes.hostEnd->getOutputStream(), id);
    InputStream& in = *pipes.engineEnd->getInputStream();
    EXPECT_EQ(in.readInt32(), id);
    EXPECT_TRUE(in.readBool());
    // The flag is true for a void reply as well, so it is the request that knows no object follows
    // and returns null.
    EXPECT_FALSE(PingRequest(nullptr).readReply(in));
}

// All twenty notifications travel in one batch and come back in order with
// the same fields and trace texts.
TEST(PluginHostMessages, EveryNotificationRoundTripsInABatch)
{
    using N = SmartPtr<PluginHostNotification>;
    // Rows are in type id order again. Some traces leave out content:
    // "BusNamesChangedNotification(2, 1)" counts two input names and one output name, and the
    // names are checked through the bytes of the batch.
    const std::vector<std::pair<N, const char*>> cases = {
        {N(new UpdateParameterNotification(3, 0.25)), "UpdateParameterNotification(3, 0.25)"},
        {N(new UpdateAllParametersNotification(sampleState().get())), "UpdateAllParameterNotification"},
        {N(new BeginOrEndEditParameterNotification(4, true)), "BeginParameterEditNotification(4)"},
        {N(new ClearParameterReferencesNotification(5, true, false)), "ClearReferencesParameterNotification(5, true, false)"},
        {N(new PluginWindowClosedNotification()), "PluginWindowClosedNotification"},
        {N(new PluginWindowMovedNotification(-10, 20)), "PluginWindowMovedNotification(-10, 20)"},
        {N(new PluginWindowSizedNotification(640, 480, true)), "PluginWindowSizedNotification(640, 480, true)"},
        {N(new PluginWindowRaisedByUserNotification()), "PluginWindowRaisedByUserNotification"},
        {N(new PluginModifiedNotification()), "PluginModifiedNotification"},
        {N(new RequestRestartProcessingNotification()), "RequestRestartProcessingNotification"},
        {N(new PluginMisbehavingNotification("called from the wrong thread")),
         "PluginMisbehaving(called from the wrong thread)"},
        {N(new BusNamesChangedNotification({{0, "Main"}, {1, "Side"}}, {{0, "Out"}})), "BusNamesChangedNotification(2, 1)"},
        {N(new UpdateNotAutomatableParameterValueNotification(77, 2.0f)),
         "UpdateNotAutomatableParameterValueNotification(77, 2.0)"},
        {N(new CreateParameterContextMenuNotification(6)), "CreateParameterContextMenuNotification(6)"},
        {N(new ShowParameterContextMenuNotification(6, 100, 200)), "ShowParameterContextMenuNotification(6, 100, 200)"},
        {N(new InvokeParameterMenuItemActionNotification(6, 9)), "InvokeParameterMenuItemActionNotification(6,9)"},
        {N(new CapsLockStateChangedNotification(true)), "CapsLockStateChanged(true)"},
        {N(new TransportPlayRequest()), "TransportPlayRequest()"},
        {N(new PluginProcessRequest()), "PluginProcessRequest()"},
        {N(new PluginVoiceInfoNotification(8, 16, false)), "PluginVoiceInfoNotification(8, 16, false)"},
    };
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(PluginHostNotification::TYPE_COUNT));
    PluginHostNotificationList list;
    // Collects the expected trace of the whole batch: the trace of each notification followed by a
    // line break, the last one included.
    std::string batchText;
    for (std::size_t type = 0; type < cases.size(); ++type) {
        EXPECT_EQ(cases[type].first->getTypeId(), type);
        EXPECT_EQ(text(cases[type].first->toString()), cases[type].second);
        list.push_back(cases[type].first);
        batchText += std::string(cases[type].second) + "\n";
    }
    // A second end-of-gesture notification shows the other trace form.
    list.push_back(N(new BeginOrEndEditParameterNotification(4, false)));
    batchText += "EndParameterEdit(4)\n";
    // The batch now holds 21 entries, one per type plus a second edit notification, so it also
    // shows that a type may occur twice. The 42 is the instance id, which belongs to the batch and
    // not to its entries.
    PluginNotifications batch(42, list);
    EXPECT_EQ(text(batch.toString()), batchText);

    PipePair pipes;
    writeNotificationsMessage(*pipes.hostEnd->getOutputStream(), batch);
    InputStream& in = *pipes.engineEnd->getInputStream();
    // A batch has 0 where a reply has its request id, and the ids these tests assign start at 1.
    // The number must be consumed before PluginNotifications::read.
    EXPECT_EQ(in.readInt32(), 0);
    SmartPtr<PluginNotifications> read = PluginNotifications::read(in);
    EXPECT_EQ(read->getInstanceId(), 42);
    EXPECT_EQ(text(read->toString()), batchText);
    EXPECT_EQ(bytesOf([&](OutputStream& o) { read->write(o); }), bytesOf([&](OutputStream& o) { batch.write(o); }));
}

// The snapshot's fields survive the trip, not only its bytes.
TEST(PluginHostMessages, CreationReplyKeepsStateAndLayout)
{
    // Needed only to decode the reply. Its instance id 1 differs from the 9 in the reply, so the
    // id checked below can only come from the stream.
    CreatePluginInstanceRequest request(nullptr, 1, 0, "a", "b", "", -1, nullptr);
    const Bytes body = bytesOf([&](OutputStream& o) {
        // The reply and both samples are temporaries that live until this statement ends, so they
        // outlast the write. No envelope is written, which is why readReply can start at the first
        // byte.
        CreatePluginInstanceReply(9, 32, true, sampleState().get(), sampleIOState().get()).write(o);
    });
    SmartPtr<PluginHostReply> read = request.readReply(*inputOf(body));
    auto& reply = static_cast<CreatePluginInstanceReply&>(*read);
    EXPECT_EQ(reply.getInstanceId(), 9);
    EXPECT_EQ(reply.getLatency(), 32);
    EXPECT_TRUE(reply.hasEditor());
    const PluginInstanceState& state = *reply.getState();
    // Stops the test before element 0 of an empty list is touched; the check on the values that
    // are not automatable does the same.
    ASSERT_EQ(state.getParameters().size(), 1u);
    EXPECT_EQ(state.getParameters()[0].value, 0.5);
    EXPECT_EQ(text(state.getParameters()[0].text), "-6 dB");
    EXPECT_EQ(text(state.getParameters()[0].info->getName()), "Gain");
    ASSERT_TRUE(state.hasNotAutomatableValues());
    EXPECT_EQ(state.getNotAutomatableValues()[0].value, 0.75f);
    EXPECT_EQ(text(state.getProgramNames()[0]), "Init");
    EXPECT_EQ(text(state.getKeyName(0, 60)), "C3");
    EXPECT_FALSE(state.supportsMpe());
    EXPECT_TRUE(state.supportsNoteExpressions());
    // Compares with a newly built sample. Latency and a bus name are checked separately, so the
    // test doesn't depend on the layout comparison covering them.
    EXPECT_TRUE(reply.getIOState()->hasSameLayout(*sampleIOState()));
    EXPECT_EQ(reply.getIOState()->getLatency(), 128);
    EXPECT_EQ(text(reply.getIOState()->getOutputBuses()[1]->getName()), "Aux");
}
