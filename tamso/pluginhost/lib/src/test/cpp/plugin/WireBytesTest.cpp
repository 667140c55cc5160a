#include <gtest/gtest.h>

#include "plugin/PluginHostFraming.h"
#include "plugin/PluginHostRequests.h"
#include "PluginHostTestSupport.h"

using namespace base::core;
using namespace plugin;
using namespace plugintest;

namespace {

SmartPtr<PluginIOState> emptyIOState(std::int32_t latency)
{
    return SmartPtr<PluginIOState>(new PluginIOState({}, {}, false, false, latency));
}

struct BytesCase {
    const char* what;
    std::function<void(OutputStream&)> write;
    const char* expected;
};

} // namespace

TEST(PluginHostWire, MessagesHaveTheirExactBytes)
{
    SmartPtr<PluginInstanceState> emptyState(new PluginInstanceState());
    emptyState->setSupport(true, false);
    const std::vector<BytesCase> cases = {
        {"ShowGUI for 3", [](OutputStream& o) { writeRequestMessage(o, ShowGUIRequest(nullptr, 3)); }, "04 03 00 00 00"},
        {"Ping with id 1",
         [](OutputStream& o) {
             PingRequest ping(nullptr);
             ping.setRequestId(1);
             writeRequestMessage(o, ping);
         },
         "10 01 00 00 00"},
        {"void reply to 1", [](OutputStream& o) { writeVoidReplyMessage(o, 1); }, "01 00 00 00 01"},
        {"error reply to 7", [](OutputStream& o) { writeErrorReplyMessage(o, 7, "x"); },
         "07 00 00 00 00 01 00 00 00 78"},
        {"TransportPlayRequest batch for 5",
         [](OutputStream& o) {
             writeNotificationsMessage(o, PluginNotifications(5, {SmartPtr<PluginHostNotification>(new TransportPlayRequest())}));
         },
         "00 00 00 00 05 00 00 00 01 00 00 00 11"},
        {"empty instance state", [&](OutputStream& o) { emptyState->write(o); }, "00 00 00 00 00 00 00 00 00 00 01 00"},
        {"I/O state without buses", [](OutputStream& o) { emptyIOState(64)->write(o); },
         "00 00 00 00 00 00 00 00 00 00 40 00 00 00"},
        {"bus names without entries",
         [](OutputStream& o) { BusNamesChangedNotification({}, {}).write(o); }, "0B 00 00 00 00 00 00 00 00"},
        {"restart reply without state",
         [](OutputStream& o) { writeReplyMessage(o, 2, ReadyToRestartProcessingReply(4, nullptr, emptyIOState(0).get())); },
         "02 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"Strings abc, empty, U+00E9",
         [](OutputStream& o) {
             o.writeString("abc");
             o.writeString("");
             o.writeString("\xC3\xA9");
         },
         "03 00 00 00 61 62 63 00 00 00 00 01 00 00 80 00 E9"},
        {"separator and title menu items",
         [](OutputStream& o) {
             SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
             menu->getItems().push_back(SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
             menu->getItems().push_back(SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo("T")));
             menu->write(o);
         },
         "02 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00 54"},
        {"voice info and window size share a layout",
         [](OutputStream& o) {
             PluginVoiceInfoNotification(1, 2, true).write(o);
             PluginWindowSizedNotification(1, 2, true).write(o);
         },
         "13 01 00 00 00 02 00 00 00 01 06 01 00 00 00 02 00 00 00 01"},
    };
    for (const BytesCase& c : cases) {
        EXPECT_EQ(bytesOf(c.write), hex(c.expected)) << c.what;
    }
}

TEST(PluginHostWire, OpenGUIBodyCarriesPositionAndSizeOnlyWhenKnown)
{
    OpenGUIPlacement unknown;
    unknown.windowTitle = "ab";
    OpenGUIPlacement known = unknown;
    known.positionKnown = known.sizeKnown = true;
    const std::size_t base = 4 + 8 + (4 + 2) + 1 + 1 + 8 + 16;
    EXPECT_EQ(bytesOf([&](OutputStream& o) { OpenGUIRequest(nullptr, 1, unknown).write(o); }).size(), base);
    EXPECT_EQ(bytesOf([&](OutputStream& o) { OpenGUIRequest(nullptr, 1, known).write(o); }).size(), base + 16);

    // A reader fills what did not travel with 0, 0 and -1, -1.
    OpenGUIPlacement sent = unknown;
    sent.x = sent.y = 5;
    sent.width = sent.height = 300;
    const Bytes body = bytesOf([&](OutputStream& o) { OpenGUIRequest(nullptr, 1, sent).write(o); });
    OpenGUIRequest read(nullptr);
    read.read(*inputOf(body));
    EXPECT_EQ(text(read.toString()), "OpenGUI(1, 0, ab, false, 0, 0, false, -1, -1, 1.0, 0, 0, 0, 0)");
}

TEST(PluginHostWire, KeyNameTableTravelsWholeOnceOneNameIsSet)
{
    PluginInstanceState state;
    state.setKeyName(9, 36, "Kick");
    const Bytes bytes = bytesOf([&](OutputStream& o) { state.write(o); });
    // 4 + 1 + 4 + 1 + 2,047 empty Strings + "Kick" + 2 flags.
    EXPECT_EQ(bytes.size(), 4u + 1 + 4 + 1 + 2047 * 4 + 8 + 2);
    SmartPtr<PluginInstanceState> read = PluginInstanceState::read(*inputOf(bytes));
    EXPECT_TRUE(read->hasKeyNames());
    EXPECT_EQ(text(read->getKeyName(9, 36)), "Kick");
    EXPECT_TRUE(read->getKeyName(9, 35).isEmpty());
}

TEST(PluginHostWire, ParameterInfoTravelsWithoutHostOnlyBits)
{
    PluginParameterInfo info(nullptr, 3, 7);
    info.setInfo("", "P7", "grp", "dB", true, true, false, true, 0, 10, 0.5);
    info.setFlag(PluginParameterInfo::IN_GESTURE, true);
    info.setFlag(PluginParameterInfo::HIDDEN, true);
    info.setFlag(PluginParameterInfo::MODULATABLE, true);
    info.setPosition(4);
    SmartPtr<PluginParameterInfo> read =
        PluginParameterInfo::read(*inputOf(bytesOf([&](OutputStream& o) { info.write(o); })));
    EXPECT_EQ(text(read->getName()), "Param 7");
    EXPECT_EQ(read->getFlags(), PluginParameterInfo::READ_ONLY | PluginParameterInfo::AUTOMATABLE |
                                    PluginParameterInfo::STEPPED | PluginParameterInfo::MODULATABLE);
    EXPECT_EQ(read->getPosition(), -1);
    EXPECT_EQ(read->getIndex(), 3);
    EXPECT_EQ(read->getId(), 7u);
    EXPECT_EQ(read->getMaximum(), 10);
    EXPECT_EQ(read->getDefaultValue(), 0.5);
    EXPECT_EQ(read->getInstance(), nullptr);
}

TEST(PluginHostWire, LayoutComparesChannelListsOnly)
{
    auto state = [](std::vector<std::pair<const char*, int>> inputs, bool mainFirst) {
        PluginAudioBusList buses;
        int first = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            buses.push_back(SmartPtr<PluginAudioBus>(
                new PluginAudioBus(inputs[i].first, first, inputs[i].second, mainFirst == (i == 0))));
            first += inputs[i].second;
        }
        return SmartPtr<PluginIOState>(new PluginIOState(buses, {}, true, false, 0));
    };
    SmartPtr<PluginIOState> a = state({{"Main", 2}, {"Side", 1}}, true);
    EXPECT_TRUE(a->hasSameLayout(*state({{"In", 2}, {"Aux", 1}}, false)));
    EXPECT_FALSE(a->hasSameLayout(*state({{"Main", 1}, {"Side", 2}}, true)));
    EXPECT_FALSE(a->hasSameLayout(*state({{"Main", 2}}, true)));
    EXPECT_EQ(a->getInputBuses()[1]->getChannelIndices(), (std::vector<std::int32_t>{2}));
}

TEST(PluginHostWire, ReadersRefuseMalformedInputWithTheirTexts)
{
    struct FailureCase {
        const char* what;
        const char* bytes;
        std::function<void(InputStream&)> read;
        const char* message;
    };
    const auto request = [](InputStream& in) { readPluginHostRequest(nullptr, in); };
    const auto notification = [](InputStream& in) { readPluginHostNotification(in); };
    const auto batch = [](InputStream& in) { PluginNotifications::read(in); };
    const std::vector<FailureCase> cases = {
        {"SetRealtime with bool 2", "19 01 00 00 00 02", request, "Unexpected value for bool"},
        {"keyboard input with bool 2", "0E 02", request, "Unexpected value for bool"},
        {"caps lock with bool 2", "10 02", notification, "Unexpected value for bool"},
        {"has key names 2", "01 00 00 00 00 00 00 00 00 00 02", notification, "Unexpected value for bool"},
        {"menu item kind 4", "17 01 00 00 00 01 00 00 00 04 00 00 00", request, "Unknown context menu item info kind"},
        {"request type 26", "1A", request, "Unknown request type 26"},
        {"notification type 20", "14", notification, "Unknown notification type"},
        {"batch count 0x7fffffff", "05 00 00 00 FF FF FF 7F", batch, "Count too large: 2147483647"},
        {"program count above the cap", "01 00 00 00 00 00 01 00 10 00", notification,
         "Count too large: 1048577"},
        {"end of stream in a body", "06 01 00 00 00 02 00", request, "End of stream"},
    };
    for (const FailureCase& c : cases) {
        const Bytes bytes = hex(c.bytes);
        EXPECT_EQ(failureOf([&] { c.read(*inputOf(bytes)); }), c.message) << c.what;
    }
}

TEST(PluginHostWire, NegativeCountsReadAsEmptyLists)
{
    // Bus names: -1 inputs, -5 outputs; a batch of -3.
    SmartPtr<PluginHostNotification> names =
        readPluginHostNotification(*inputOf(hex("0B FF FF FF FF FB FF FF FF")));
    EXPECT_EQ(text(names->toString()), "BusNamesChangedNotification(0, 0)");
    SmartPtr<PluginNotifications> batch = PluginNotifications::read(*inputOf(hex("02 00 00 00 FD FF FF FF")));
    EXPECT_EQ(batch->getInstanceId(), 2);
    EXPECT_TRUE(batch->getNotifications().empty());
}
