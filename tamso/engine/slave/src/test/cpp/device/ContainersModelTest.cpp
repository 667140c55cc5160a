// The model side of containers of nested chains: what a chain selector tells
// its node and takes from its reports (also between the stand-in server and
// the real protocol client), and the choke table drum pads send.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "engine/core/Arguments.h"
#include "tmo/device/ChainSelector.h"
#include "tmo/core/ChainSelectorMode.h"
#include "tmo/device/DrumChoke.h"
#include "tmo/device/DrumPads.h"
#include "tmo/device/InstrumentSelector.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using Lines = std::vector<std::string>;

// Every setter posts its message, also for an unchanged value; the channel
// travels zero-based, the mode as its ordinal.
TEST(ContainersModelTest, SelectorSettersTellTheNode)
{
    test::engineModel();
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    // The flag decides whether the selector gets a node. The drum pads added with false in the
    // last test record no message at all.
    auto* selector = o.add<InstrumentSelector>("selector", true);
    selector->setMode(ChainSelectorMode::free_voice);
    selector->setMode(ChainSelectorMode::random_other);
    // 16 is sent as 15 and 1 as 0. The repeated 1 is sent again, so a setter doesn't compare with
    // the stored value first.
    selector->setChannel(16);
    selector->setChannel(1);
    selector->setChannel(1);
    selector->setAllChannels(true);
    selector->setCc(7);
    selector->setBaseKey(60);
    selector->setMidiLearn(true);
    selector->setManualOverride(true);
    // The request is a message to the node, while the setter on the next line only stores its
    // value. Twelve calls therefore leave eleven records.
    selector->requestEffectiveIndex(10);
    selector->setEffectiveIndex(3);
    // A line holds the message id and then the argument as type:value; here the type is 1 for
    // whole numbers and 3 for flags. The two modes arrive as 8 and 7.
    EXPECT_EQ(o.describe(manager.records),
              (Lines{"message selector 242 1:8", "message selector 242 1:7", "message selector 246 1:15",
                     "message selector 246 1:0", "message selector 246 1:0", "message selector 245 3:1",
                     "message selector 247 1:7", "message selector 248 1:60", "message selector 249 3:1",
                     "message selector 250 3:1", "message selector 243 1:10"}));
    EXPECT_EQ(selector->getEffectiveIndex(), 3);
}

TEST(ContainersModelTest, SelectorReportsReachTheModel)
{
    test::engineModel();
    test::NamedObjects o;
    auto* selector = o.add<ChainSelector>("selector", false);
    // Switched on first, so that the report that switches it off has something to change.
    selector->setMidiLearn(true);
    // Builds the argument list a node would send and hands it straight to the selector, so neither
    // a node nor a node manager is needed. An empty list makes a report without a value.
    auto report = [selector](uint32_t id, std::initializer_list<int32_t> values) {
        engine::ArgumentsToObject arguments;
        for (int32_t v : values) {
            arguments.addInt(v);
        }
        selector->handleNodeMessage(id, &arguments);
    };
    report(ChainSelector::EFFECTIVE_INDEX_REPORT, {2});
    // The node counts channels from zero and the model from one, so 15 must be read back as 16.
    report(ChainSelector::CHANNEL_REPORT, {15});
    report(ChainSelector::CC_REPORT, {74});
    report(ChainSelector::BASE_KEY_REPORT, {36});
    report(ChainSelector::MIDI_LEARN_OFF_REPORT, {});
    // An id the selector doesn't know must be ignored; none of the values checked below is 5.
    report(999, {5});
    EXPECT_EQ(selector->getEffectiveIndex(), 2);
    EXPECT_EQ(selector->getChannel(), 16);
    EXPECT_EQ(selector->getCc(), 74);
    EXPECT_EQ(selector->getBaseKey(), 36);
    EXPECT_FALSE(selector->getMidiLearn());
}

TEST(ContainersModelTest, TransientSelectorMembersAreNotWritten)
{
    test::engineModel();
    test::NamedObjects o;
    auto* selector = o.add<ChainSelector>("selector", false);
    // Both flags are set to true so that their absence from the text can't come from their being
    // left at a default.
    selector->setMidiLearn(true);
    selector->setManualOverride(true);
    // Written as the protocol client writes every request.
    std::string text;
    base::core::SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    base::core::SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    selector->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // The text is searched only after the flush, so that nothing still held by the output is
    // missed.
    output->flush();
    for (const char* name : {"midi_learn", "manual_override", "indexed_value_atom", "nested_device_chains"}) {
        // The search has the opening quote but no closing one, so it also finds longer keys that
        // begin with the name.
        EXPECT_EQ(text.find(std::string("\"") + name), std::string::npos) << name;
    }
    // Shows that properties were written at all; on an empty text the checks above would pass too.
    EXPECT_NE(text.find("\"effective_index"), std::string::npos);
}

// A selector logged in from the stand-in server: the server's changes reach
// its node as the node reads them (the channel zero-based, the mode as its
// ordinal, every change also when unchanged, the requested index as an
// operation call, effective_index stored only); the node's reports reach the
// server as value changes and send nothing back to the node; the client
// writes the selector without its transient members.
TEST(ContainersModelTest, SelectorTalksBetweenTheServerAndItsNode)
{
    using modrix::protocol::BoolValueChangeRequest;
    using modrix::protocol::EnumValueChangeRequest;
    using modrix::protocol::Int32ValueChangeRequest;
    using base::core::SmartPtr;
    using modrix::core::ModelObject;
    using modrix::testserver::test::onManagerThread;
    // The ids the server side uses for the selector. The last one names an operation and goes to
    // setOperationId; the others name properties.
    const int32_t MODE = 11003, EFFECTIVE_INDEX = 11004, ALL_CHANNELS = 11020, CHANNEL = 11008, BASE_KEY = 11009,
                  CC = 11011, MIDI_LEARN = 11120, MANUAL_OVERRIDE = 11744, REQUEST_EFFECTIVE_INDEX = 11743;

    test::engineModel();
    // Numbering starts at 1, the id that the requests below give as their target.
    uint32_t nextId = 1;
    SmartPtr<ModelObject> tree =
        test::makeWithRequiredTargets(TamsoCoreModule::instance->instrumentSelectorClass.get(), nextId);
    static_cast<InstrumentSelector*>(tree.get())->setMidiLearn(true);
    static_cast<InstrumentSelector*>(tree.get())->setManualOverride(true);
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), tree.get());
    auto* selector = static_cast<InstrumentSelector*>(session.client->getObjectManager()->getRoot());
    // Starts at 0 after the login and counts what `apply` sends. Waiting until the client has
    // processed exactly that many messages finishes one change before the next is sent, which
    // keeps the recorded order fixed.
    int sent = 0;
    auto apply = [&](const SmartPtr<ModelObject>& request) {
        session.connection->send(request.get());
        ++sent;
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return session.client->processed.load() == sent; }));
    };

    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    EngineObjectNode* node = nullptr;
    // The client's objects are used on its manager thread throughout this test. Whatever creating
    // the node recorded is dropped, so that the first list holds just what the server's changes
    // cause.
    onManagerThread(*session.client, [&] {
        node = selector->createNode<EngineObjectNode>();
        manager.records.clear();
    });
    ASSERT_NE(node, nullptr);
    // The requested index travels as an operation call with one argument, 10, and must come out at
    // the node as message 243 with the value 10.
    SmartPtr<modrix::protocol::InvokeOperationRequest> request(new modrix::protocol::InvokeOperationRequest());
    request->initRelationships();
    request->setTargetObjectId(1);
    request->setOperationId(REQUEST_EFFECTIVE_INDEX);
    request->insertIntoArguments(
        modrix::protocol::ProtocolValue::createFromObject(SmartPtr<base::core::Int32>(new base::core::Int32(10)).get(),
                                                          nullptr)
            .get(),
        0);
    // Twelve requests are sent and eleven messages are expected: the effective index of 3 is
    // stored in the model without telling the node. The second request for channel 1 changes
    // nothing and still has to produce a message.
    for (const SmartPtr<ModelObject>& change :
         std::vector<SmartPtr<ModelObject>>{Int32ValueChangeRequest::create(1, CHANNEL, 16),
                                            Int32ValueChangeRequest::create(1, CHANNEL, 1),
                                            Int32ValueChangeRequest::create(1, CHANNEL, 1),
                                            EnumValueChangeRequest::create(1, MODE, ChainSelectorMode::free_voice->getNumber()),
                                            EnumValueChangeRequest::create(1, MODE, ChainSelectorMode::random_other->getNumber()),
                                            BoolValueChangeRequest::create(1, ALL_CHANNELS, false),
                                            Int32ValueChangeRequest::create(1, CC, 7),
                                            Int32ValueChangeRequest::create(1, BASE_KEY, 60),
                                            BoolValueChangeRequest::create(1, MIDI_LEARN, false),
                                            BoolValueChangeRequest::create(1, MANUAL_OVERRIDE, false),
                                            Int32ValueChangeRequest::create(1, EFFECTIVE_INDEX, 3),
                                            request}) {
        apply(change);
    }
    // Takes the records on the manager thread and empties the list, so a call returns what has
    // come in since the one before. A line is the record type, the message id and the arguments.
    auto toNode = [&] {
        Lines out;
        onManagerThread(*session.client, [&] {
            for (const test::NodeRecord& r : manager.records) {
                std::string line = std::to_string(r.type) + " " + std::to_string(r.kindOrMessageId);
                for (const test::RecordedArgument& a : r.arguments) {
                    line += " " + std::to_string(a.integer);
                }
                // Checked for every record, because the lines themselves don't say which node a
                // message was meant for.
                EXPECT_EQ(r.target, node) << line;
                out.push_back(line);
            }
            manager.records.clear();
        });
        return out;
    };
    // The order is that of the requests. Channel 16 arrives as 15, and the flags sent as false
    // arrive as 0.
    EXPECT_EQ(toNode(), (Lines{"3 246 15", "3 246 0", "3 246 0", "3 242 8", "3 242 7", "3 245 0", "3 247 7",
                               "3 248 60", "3 249 0", "3 250 0", "3 243 10"}));

    // The reports, then a flag published last as the marker.
    onManagerThread(*session.client, [&] {
        // The value sent by the server is in the model although it left no line in the list above.
        EXPECT_EQ(selector->getEffectiveIndex(), 3);
        // The server switched the flag off, so it is switched on again to give the off report
        // something to do. The message this causes at the node is cleared on the next line and
        // must not count as an echo of the reports.
        selector->setMidiLearn(true);
        manager.records.clear();
        for (auto [id, value] : std::vector<std::pair<uint32_t, int32_t>>{
                 {ChainSelector::EFFECTIVE_INDEX_REPORT, 2}, {ChainSelector::CHANNEL_REPORT, 15},
                 {ChainSelector::CC_REPORT, 74}, {ChainSelector::BASE_KEY_REPORT, 36},
                 {ChainSelector::MIDI_LEARN_OFF_REPORT, -1}}) {
            engine::ArgumentsToObject arguments;
            // -1 stands for a report without an argument.
            if (value >= 0) {
                arguments.addInt(value);
            }
            selector->handleNodeMessage(id, &arguments);
        }
        // This change is made last, so once the server side sees it, the changes from the reports
        // before it have been sent as well.
        selector->publishAllChannels(true);
    });
    Lines received;
    // Reads until the marker has arrived. Changes may come singly or packed into a composite
    // request, so both are brought into one list of parts.
    for (bool marked = false; !marked;) {
        SmartPtr<ModelObject> message = session.connection->receive();
        // Ends the test when no message comes, where the loop would otherwise go on with a null
        // pointer.
        ASSERT_TRUE(message) << "no marker";
        std::vector<ModelObject*> parts{message.get()};
        if (auto* batch = dynamic_cast<modrix::protocol::CompositeRequest*>(message.get())) {
            parts.clear();
            for (uint64_t i = 0; i < batch->getRequestsCount(); ++i) {
                parts.push_back(batch->getRequestsAt(i));
            }
        }
        for (ModelObject* part : parts) {
            if (auto* flag = dynamic_cast<BoolValueChangeRequest*>(part)) {
                // Once set, the mark stays set, and the remaining parts of the same batch are
                // still collected before the loop ends.
                marked = marked || flag->getPropertyId() == ALL_CHANNELS;
                received.push_back(std::to_string(flag->getPropertyId()) + (flag->getValue() ? " true" : " false"));
            } else if (auto* number = dynamic_cast<Int32ValueChangeRequest*>(part)) {
                received.push_back(std::to_string(number->getPropertyId()) + " " + std::to_string(number->getValue()));
            }
        }
    }
    // Sorting makes the comparison independent of the order of arrival. The ids all have five
    // digits, so text order is also the order of the ids.
    std::sort(received.begin(), received.end());
    // The server gets the channel counted from one, 16 for the reported 15. The flag switched on
    // locally before the reports is not in the list, only its later change to false.
    EXPECT_EQ(received, (Lines{"11004 2", "11008 16", "11009 36", "11011 74", "11020 true", "11120 false"}));
    // A report must be stored without the message a setter would post; otherwise a value coming
    // from the node would be sent straight back to it.
    EXPECT_TRUE(toNode().empty());

    std::string text;
    onManagerThread(*session.client, [&] {
        // Both are set to true again before writing, since the server and the report had switched
        // them off. This time the client's own write options are used.
        selector->setMidiLearn(true);
        selector->setManualOverride(true);
        SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
        SmartPtr<modrix::io::ObjectOutput> output =
            modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
        selector->write(*output, session.client->getWriteOptions());
        output->flush();
    });
    for (const char* name : {"midi_learn", "manual_override", "indexed_value_atom", "nested_device_chains"}) {
        EXPECT_EQ(text.find(std::string("\"") + name), std::string::npos) << name;
    }
    // As in the test above, a property that must be present shows that the text isn't empty.
    EXPECT_NE(text.find("\"channel"), std::string::npos);
    // The test created the node itself, so it also removes it, on the manager thread and while the
    // session and the node manager still exist.
    onManagerThread(*session.client, [&] { test::deleteNodesLeftIn(selector); });
}

// Each table the drum pads send, as "(src,dst) ..."; the tables are the node's
// to free, here the test's.
struct TableRecorder {
    explicit TableRecorder(test::RecordingNodeManager& manager)
    {
        // The function keeps a pointer to this recorder, so the recorder has to stay where it is
        // and outlive whatever may still send a table. The test declares it before the objects
        // that do.
        manager.inspect = [this](uint32_t id, const engine::Arguments& arguments) {
            // The first argument is a choke table only for this message id, so the cast below must
            // not be reached for another one.
            if (id != DrumPads::CHOKE_TABLE_MESSAGE) {
                return;
            }
            auto* table = static_cast<DrumChokeTable*>(arguments.getPointer(0));
            std::string line;
            for (const DrumChokeEntry& e : *table) {
                line += "(" + std::to_string(e.sourceKey) + "," + std::to_string(e.targetKey) + ")";
            }
            tables.push_back(line);
            delete table;
        };
    }
    Lines tables;
};

TEST(ContainersModelTest, EveryChokeEditSendsTheSortedTable)
{
    test::engineModel();
    test::RecordingNodeManager manager;
    TableRecorder recorder(manager);
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    auto* pads = o.add<DrumPads>("pads", true);
    std::vector<base::core::SmartPtr<DrumChoke>> held;
    // Sets both keys before the choke belongs to any pads, so the first insertion sends the
    // finished pair and no half-set one. `held` keeps the choke alive for later edits through the
    // raw pointer.
    auto choke = [&held](int32_t source, int32_t target) {
        held.emplace_back(new DrumChoke());
        held.back()->setSrcKey(source);
        held.back()->setDstKey(target);
        return held.back().get();
    };
    // Source key 38 goes in before 36, yet the second table begins with 36: the table is sorted by
    // source key, not by position in the list.
    DrumChoke* first = choke(38, 46);
    pads->insertIntoChokes(first, 0);
    pads->insertIntoChokes(choke(36, 46), 1);
    // 300 is the byte 44; 200 and -1 name no key and are left out.
    pads->insertIntoChokes(choke(300, 42), 2);
    pads->insertIntoChokes(choke(200, 42), 3);
    pads->insertIntoChokes(choke(36, -1), 4);
    // Editing a choke that is already inserted must reach the table too: (38,46) becomes (38,40).
    first->setDstKey(40);
    first->setDstKey(40);
    // Index 4 is the choke with target -1, which was never part of the table, so the pairs stay
    // the same without it.
    pads->removeFromChokes(pads->getChokesAt(4), 4, false);
    pads->clearChokes();
    // Clearing a list that is already empty still sends a table, which is why the expected lines
    // end with two empty ones.
    pads->clearChokes();
    EXPECT_EQ(recorder.tables, (Lines{"(38,46)", "(36,46)(38,46)", "(36,46)(38,46)(44,42)", "(36,46)(38,46)(44,42)",
                                      "(36,46)(38,46)(44,42)", "(36,46)(38,40)(44,42)", "(36,46)(38,40)(44,42)", "",
                                      ""}));
}

TEST(ContainersModelTest, ChokesWithoutANodeSendNothing)
{
    test::engineModel();
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    test::NamedObjects o;
    auto* pads = o.add<DrumPads>("pads", false);
    base::core::SmartPtr<DrumChoke> choke(new DrumChoke());
    pads->insertIntoChokes(choke.get(), 0);
    pads->clearChokes();
    EXPECT_TRUE(manager.records.empty());
    // The table can be built without a node; after the clear it has no entries.
    EXPECT_EQ(pads->createChokeTable()->size(), 0u);
}

} // namespace
} // namespace tmo::core
