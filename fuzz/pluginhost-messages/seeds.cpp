// Writes the seed corpus of pluginhost-messages with the library's own writers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/PluginHostRequests.h"

using namespace base::core;
using namespace plugin;

namespace {

// Builds three inputs, each a side byte followed by little-endian messages put end to end. Side 0
// leads the fuzzer to read requests; side 1 leads it to readHostMessages, which takes an int32 id
// first and decides from it what follows. state() and io() supply the nested objects that both the
// replies and the notifications carry. The ids written here must therefore agree with the fuzzer's
// pendingFor, or a reply is parsed as another kind.
std::vector<std::uint8_t> input(std::uint8_t side, const std::function<void(OutputStream&)>& write)
{
    std::vector<std::uint8_t> bytes{side};
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes, nullptr, LittleEndian));
    write(*out);
    return bytes;
}

// Puts at least one entry into the parameters, the not automatable values, the program names and
// the key names, so that the seed holds real elements of each and not just empty lists.
SmartPtr<PluginInstanceState> state()
{
    SmartPtr<PluginInstanceState> s(new PluginInstanceState());
    SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, 0, 3));
    info->setInfo("Cutoff", "Cut", "Filter", "Hz", false, true, false, true, 0, 4, 0.5);
    s->getParameters().push_back({0.25, "440 Hz", info});
    s->setNotAutomatableValues({{9, 0.5f}});
    s->getProgramNames().push_back("Init");
    s->setKeyName(9, 36, "Kick");
    return s;
}

SmartPtr<PluginIOState> io()
{
    PluginAudioBusList in{SmartPtr<PluginAudioBus>(new PluginAudioBus("In", 0, 2, true))};
    // The name ends in the two UTF-8 bytes of one character, so it has 6 bytes but 5 characters,
    // and a reader that mixes up the two lengths shows.
    PluginAudioBusList out{SmartPtr<PluginAudioBus>(new PluginAudioBus("Out \xC3\xA9", 0, 2, true))};
    return SmartPtr<PluginIOState>(new PluginIOState(in, out, true, false, 64));
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is accepted; otherwise nothing is written and the exit code is 2.
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    using quonta::fuzz::writeSeed;

    writeSeed(folder, "requests", input(0, [](OutputStream& o) {
        SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
        menu->getItems().push_back(SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo("Fine", true, 2, true)));
        menu->getItems().push_back(SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
        menu->getItems().push_back(SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo("Gain")));
        // One OpenGUIRequest gets this filled placement and the next a default one, so both forms
        // are in the seed.
        OpenGUIPlacement placement;
        placement.positionKnown = placement.sizeKnown = true;
        placement.width = placement.height = 400;
        std::vector<SmartPtr<PluginHostRequest>> requests = {
            new CreatePluginInstanceRequest(nullptr, 1, 2, "/p.clap", "id", "/s.preset", 0, nullptr),
            new OpenGUIRequest(nullptr, 1, placement),
            new OpenGUIRequest(nullptr, 1, OpenGUIPlacement()),
            new ComputeParameterTextFromNormalizedValueRequest(nullptr, 1, 0, 0.5),
            new SetAudioInputBusActiveStateRequest(nullptr, 1, 0, true),
            new UpdateTrackInfoRequest(nullptr, 1, "Bass", 7, 0, "uuid"),
            new CreatedContextMenuRequest(nullptr, 1, menu.get()),
            new SetRealtimeRequest(nullptr, true),
            new PingRequest(nullptr),
            new ShutdownRequest(nullptr),
        };
        // Numbering starts at 1 because 0 announces a notification batch in the other direction.
        // Only requests that expect a reply use up a number: creation gets 1, the parameter text
        // 2, realtime 3 and ping 4, while the requests between them are written without one being
        // set.
        std::int32_t id = 1;
        for (auto& request : requests) {
            if (request->expectsReply()) {
                request->setRequestId(id++);
            }
            writeRequestMessage(o, *request);
        }
    }));

    // Ids pick the pending request: 10 creation, 4 restart, 2 load, 6 ping (void), 3 save (error).
    writeSeed(folder, "replies", input(1, [](OutputStream& o) {
        // pendingFor uses id % 10 as an index into its table, so 10 gives entry 0, the creation; a
        // literal 0 would be read as a batch. In the same way 7 gives restart, 3 text, 4 value, 1
        // load, 5 ping and 2 save. The temporaries behind state().get() and io().get() live until
        // the whole statement ends, so the pointers hold during the write.
        writeReplyMessage(o, 10, CreatePluginInstanceReply(1, 64, true, state().get(), io().get()));
        writeReplyMessage(o, 7, ReadyToRestartProcessingReply(1, state().get(), io().get()));
        writeReplyMessage(o, 3, ComputeParameterTextFromNormalizedValueReply(1, 0, 0, 3, "440 Hz"));
        writeReplyMessage(o, 4, ComputeParameterNormalizedValueFromTextReply(1, 0, 0, 3, 0.25));
        writeReplyMessage(o, 1, LoadPresetReply(1, "/l"));
        writeVoidReplyMessage(o, 5);
        // For an error reply the reader finds a false bool and takes just the text; readReply is
        // not called, so any id other than 0 would parse.
        writeErrorReplyMessage(o, 2, "Could not save preset /s: disk full");
    }));

    writeSeed(folder, "notifications", input(1, [](OutputStream& o) {
        using N = SmartPtr<PluginHostNotification>;
        PluginNotifications batch(
            1, {N(new UpdateParameterNotification(0, 0.5)), N(new UpdateAllParametersNotification(state().get())),
                N(new BeginOrEndEditParameterNotification(0, true)),
                N(new ClearParameterReferencesNotification(0, true, false)), N(new PluginWindowClosedNotification()),
                N(new PluginWindowMovedNotification(1, 2)), N(new PluginWindowSizedNotification(3, 4, true)),
                N(new PluginWindowRaisedByUserNotification()), N(new PluginModifiedNotification()),
                N(new RequestRestartProcessingNotification()), N(new PluginMisbehavingNotification("slow")),
                N(new BusNamesChangedNotification({{0, "Main"}}, {{1, "Aux"}})),
                N(new UpdateNotAutomatableParameterValueNotification(9, 0.5f)),
                N(new CreateParameterContextMenuNotification(0)), N(new ShowParameterContextMenuNotification(0, 5, 6)),
                N(new InvokeParameterMenuItemActionNotification(0, 2)), N(new CapsLockStateChangedNotification(true)),
                N(new TransportPlayRequest()), N(new PluginProcessRequest()),
                N(new PluginVoiceInfoNotification(4, 8, true))});
        // Writes the leading id 0 as well, which is what sends readHostMessages to
        // PluginNotifications::read.
        writeNotificationsMessage(o, batch);
    }));
    return 0;
}
